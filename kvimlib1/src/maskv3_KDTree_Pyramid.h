#pragma once
// The mask engine's reduced-resolution machinery: hole filling of float maps
// through a pyramid, constraint-keeping decimation with the scatter of
// coefficient maps back to full size, and the half-size solve of a region on
// the k-d cell tree.

#include <cstdint>
#include <opencv2/core.hpp>

#include "MaskBuffers.h"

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
