#pragma once
// Blending of whole matrices: a processed block feathered into its
// background, and a constant-weight alpha blend.

#include <opencv2/core.hpp>

// Copies block into the top-left of out, then (overlap >= 2) feathers the
// outer `overlap` rows and columns against background: the outermost row and
// column take the background alone, the block's weight rising by 1/overlap
// inwards. OpenCV's conversion (nearest, saturated) for integer types.
void kvMatMergeBlock(const cv::Mat& block, const cv::Mat& background, cv::Mat& out, int overlap);

// dst = alpha·src + (1 − alpha)·dst in place, alpha clamped to 0..1;
// CV_8UC1 (truncating) or CV_32FC1, else throws "alphaBlend - image type not
// supported".
void alphaBlend(const cv::Mat& src, cv::Mat& dst, float alpha);
