#pragma once
// The mask engine's solvers of a whole region: the linear alpha model that
// carries a matte solved on a reduced copy back to full size along the
// colour edges of the full image, the bilateral smoothing of mattes, and the
// pyramid path that joins them around the region solve.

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

// ---- bilateral smoothing of a matte ------------------------------------------
// Kernel side for a W × H map: trunc(max(3, min(0.1·W, 0.1·H))) in single
// precision, made odd.
int maskBilateralKernel(int width, int height);
// Kernel sampling step of the full-size pass: trunc(max(1, k / 9)).
int maskBilateralFullSizeStep(int kernel);
// The Gaussian bilateral filter of an 8UC1 map (value variance 255·strength,
// position variance k, kernel step `step`) on a copy padded by (k + 1) / 2
// replicated pixels, into filtered (a new map). False, filtered untouched,
// when 255·strength ≤ 0.01.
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
