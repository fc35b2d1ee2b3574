#pragma once
// The mask engine's solvers of a whole region: the linear alpha model that
// carries a matte solved on a reduced copy back to full size along the
// colour edges of the full image, the bilateral smoothing of mattes, and the
// pyramid path that joins them around the region solve; and its
// reduced-resolution machinery: hole filling of float maps through a
// pyramid, constraint-keeping decimation with the scatter of coefficient
// maps back to full size, and the half-size solve of a region on the k-d
// cell tree.

#include <cstdint>
#include <opencv2/core.hpp>

#include "MaskBuffers.h"

// 13 × 13 blend weights, rows top to bottom: 1 at the centre, 0 on the
// outer rows and on the two outer columns of each side. Weighs the smoothed
// matte against the unsmoothed one (and the foreground colours against the
// image's) so that smoothing fades out towards a region's frame.
extern const float centreWeightTable[13 * 13];

// ---- linear alpha model ------------------------------------------------------
// alpha(p) = clamp(a1·B(p) + a2·G(p) + a3·R(p) + b, 0, 1) · 255, rounded to
// even, with B, G, R the pixel's bytes / 255. The coefficients are fitted on
// the reduced level (a 13 × 4 ridge least-squares problem over each pixel's
// 3 × 3 window, shifted inwards at the edges) and enlarged bilinearly one map
// at a time. reducedAlpha: 8UC1, reducedImage: 8UC4 of the same size; image:
// the full 8UC4 region; alpha: the full 8UC1 region, every pixel written.
// Arguments 3, 4, 6 and 8 are not read (the sizes fix the scale). A reduced
// side below 3 uses the pixels it has (the missing window rows stay empty).
// Repeatable: the dither is seeded afresh on every call.
void computeUpsampled_a1a2a3b_memorySave(const cv::Mat& reducedAlpha, const cv::Mat& reducedImage,
                                         const cv::Mat& unused3, const cv::Mat& unused4, const cv::Mat& image,
                                         const cv::Mat& unused6, cv::Mat& alpha, int unused8);

// The model's full-size evaluation from the four reduced coefficient maps
// (a1, a2, a3, b; 32FC1, one size): each map enlarged bilinearly to the
// alpha's size by the primitives' resize, in bands of 64 rows (scale factors
// w / ws and h / hs), the terms added in the order a1·blue, a2·green,
// a3·red, b, clamped, scaled and rounded into alpha (8UC1, every pixel).
void evaluateLinearModel(const cv::Mat coef[4], const cv::Mat& image, cv::Mat& alpha);

// ---- bilateral smoothing of a matte ------------------------------------------
// Kernel side for a W × H map: trunc(max(3, min(0.1·W, 0.1·H))) in single
// precision, made odd.
int maskBilateralKernel(int width, int height);
// Kernel sampling step of the full-size pass: trunc(max(1, k / 9)).
int maskBilateralFullSizeStep(int kernel);
// The Gaussian bilateral filter of an 8UC1 map (value variance 255·strength,
// position variance k, kernel step `step`) on a copy padded by (k + 1) / 2
// replicated pixels, into filtered (written in place when it has the map's
// size and type, as the map itself has; else a new map). False, filtered
// untouched, when 255·strength ≤ 0.01 or the filter refuses the map.
bool maskBilateralFilter(const cv::Mat& map, float strength, int step, cv::Mat& filtered);

// ---- pyramid path --------------------------------------------------------------
// The factor of the reduced copy of a w × h region: trunc(max(2, min(bound,
// w·h / 62500))) in double precision.
int pyramidReductionFactor(int width, int height, int bound);

// Solves the region of the record's alpha map from its hard flags on a copy
// reduced by that factor (bounded by maskReductionFactor, which receives the
// factor used), enlarges it through the linear model and, with smooth, filters
// it before and after the enlargement (the second pass blended in by
// centreWeightTable). Needs a nonzero border. Writes only the region; a region
// under 3 pixels in either direction is left as it is.
void computeAlphaOriginalPyramid(MaskBuffers* record, bool smooth, float strength);

// ---- k-d tree path ---------------------------------------------------------------
// The full-size known mask of the k-d path over the record's region (255
// known, 0 to solve), with the flags split out of the alpha region (the
// alpha becomes its level: (v & 0xFE) + bit 1 of v). With a nonzero border
// the region's frame, 4·border + 3 thick, is known except along sides within
// 10 pixels of the image border and where the stroke map's working copy holds
// 126. With border 0 the region needs 3 pixels to solve and known pixels of
// both 255 and 0: otherwise the alpha region is restored from the working
// copy (recoverBrushInfo) and −5 is thrown.
void kdTreeKnownMask(const MaskBuffers* record, cv::Mat& known);

// Solves the record's region cell by cell on a k-d cell tree over a copy
// reduced by maskReductionFactor (at least 1), with optional bilateral
// smoothing before and after the linear model carries it to full size.
// Writes only the alpha region (opacities without flags). Throws −5 (see
// kdTreeKnownMask) and −1 when a leaf holds more than 500,000 pixels to
// solve, before any solve; failures of the services pass through.
void computeAlphaKDTreeHiRes(MaskBuffers* record, bool smooth, float strength);

// ---- hole filling of float maps ----------------------------------------------
// Maps are CV_32FC1. A value v is a hole when v <= kFillEmptyLimit; new
// levels and scatter targets start at kFillEmptyMarker. A level of R × C has
// a parent of trunc(R·0.5 + 0.51) × trunc(C·0.5 + 0.51) (double precision).
// Parent pixel (i, j) covers rows r, r + 1 with r = 2i, or 2i − 1 for the
// last block of an odd size (so it shares a row with the block before it),
// and columns likewise; on a level one pixel high or wide the block is its
// single row or column, counted once. Other map types throw a text.
constexpr float kFillEmptyMarker = -1e20f;   // bits E0AD78EC
constexpr float kFillEmptyLimit = -9.9e19f;  // bits E0ABBCD5

// The holes of the map (rows in parallel, exact).
int countEmptyPixels_32f(const cv::Mat& map);
// target = the parent level of source: each pixel the single-precision mean
// of the non-empty values of its block, the marker when there is none. The
// target is (re)made at the parent size unless it already has it; it may be
// the source.
void pyramidFillD_32f(const cv::Mat& source, cv::Mat& target);
// Every hole of child takes the value of its lowest-index block's parent
// pixel, (y / 2, x / 2): what a run over the blocks in row order leaves at a
// pixel two blocks share, whatever the thread count. Other pixels keep their
// values. The parent must have the child's parent size (else a text is
// thrown).
void pyramidFillU_32f(const cv::Mat& parent, cv::Mat& child);
// Fills every hole of the map in place: halved levels are made until one has
// no hole, then each level fills the one below it, coarsest first, and is
// released. A map without holes allocates nothing; a map without any sample
// (its 1 × 1 level still empty) is left unchanged.
void pyramidFill_32f(cv::Mat& map);

// ---- constraint-keeping decimation and coefficient scatter ---------------------
// Reduces an image (CV_8UC4: B, G, R, fourth byte), its alpha and its
// constraint map (CV_8UC1, 0 = unconstrained) by the factor f into the
// caller's outputs, all of the output image's size: output pixel (i, j)
// samples (f·i, f·j). A constrained sample is copied (alpha, constraint,
// three colour bytes). An unconstrained one searches the offsets
// [−f/2, f/2) around it, clipped to the image, for constrained background
// (alpha < 10) and foreground (alpha > 245) pixels: with none it is copied;
// otherwise it becomes a hard pixel (constraint 255, alpha 0 or 255) of the
// class found, or when both occur of the class with fewer pixels (a tie goes
// to foreground), with the colour of that class's nearest pixel (the first
// met on equal distances) and its offsets. Copies write offsets 0. The
// fourth output byte is never written; output pixels whose sample lies
// outside the source stay as they are. Other types or sizes, or f < 1,
// throw a text.
void downSampleAIC(const cv::Mat& srcImage, const cv::Mat& srcAlpha, const cv::Mat& srcConstraint, cv::Mat& outImage,
                   cv::Mat& outAlpha, cv::Mat& outConstraint, cv::Mat& offsetX, cv::Mat& offsetY, int f);
// T (CV_32FC1, the caller's, full size) = the marker, then each V(i, j)
// (CV_32FC1) at row f·i + f/2 + offsetY(i, j), column f·j + f/2 +
// offsetX(i, j) (offsets CV_32SC1, V's size), then pyramidFill_32f(T).
// Positions outside T, and rows outside the band f·i … f·i + f − 1 that
// row i owns (downSampleAIC never gives such offsets), are skipped, so rows
// never write one pixel twice; within a row a later column wins. Other types
// or sizes, or f < 1, throw a text.
void upsampleRecover_a1a2a3bPyramidMemorySave(const cv::Mat& V, const cv::Mat& offsetX, const cv::Mat& offsetY,
                                              cv::Mat& T, int f);

// ---- half-size solve on the k-d cell tree -------------------------------------
// Solves the alpha of the record's region at half resolution cell by cell
// (the hard flags in its alpha map are the constraints) and carries it back
// with the guided 2x up-sampler. Afterwards a hard input pixel keeps its byte
// (a hard 1 or 255 also copies the image's four bytes into `foreground`,
// when given) and every other pixel holds the up-sampled alpha without the
// hard flag. border 0: the region is a whole matte and needs, at half size,
// at least 3 unconstrained pixels and one hard keep and one hard cut, else
// −5 is thrown; border ≠ 0: a frame of border + 1 half-size pixels keeps its
// alpha. Throws −1 for a cell with more than 500,000 pixels to solve, 102 /
// 103 from the image buffers and a text for a record without buffers or with
// a region outside the image. Every failure leaves the alpha region and
// `foreground` as they came in.
void computeAlphaKDTreePyramid(MaskBuffers* record);
