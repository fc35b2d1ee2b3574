#pragma once
// The simple blur models: the anti-aliased disk of an out-of-focus blur, the
// anti-aliased segment of a linear motion blur and a sampled Gaussian. Each
// replaces the caller's matrix by a zero-filled CV_32FC1 one of the result
// size, writes the kernel (entries >= 0, summing to 1) and returns it. Disk
// and line kernels have odd sides with the centre in the middle cell and
// are symmetric under a half turn.
//
// Arguments outside the domain throw a text and leave the matrix alone: a
// disk radius of 0 or less, a Gaussian size below 1 or sigma 0, non-finite
// values, and kernels beyond 4095 × 4095.

#include <opencv2/core.hpp>

// Cells hold the exact area of their unit square inside the circle of
// `radius` about the centre (closed form); the side is 2·trunc(radius + 0.5)
// + 1. Throws "createDisk - radius <= 0 or not finite" or "createDisk -
// kernel larger than 4095 x 4095".
cv::Mat& createDisk(cv::Mat& kernel, float radius);
// A segment of `length` pixels (at least 1) through the centre at `angle`
// degrees counter-clockwise from the x axis (row 0 at the top), each cell
// weighted by 1 − its distance to the segment. Throws "createLine - length
// or angle not finite" or "createLine - kernel larger than 4095 x 4095".
cv::Mat& createLine(cv::Mat& kernel, float length, float angle);
// size × size samples of exp(−(dx² + dy²) / (2σ²)) about the middle.
// Throws "createGaussian - size < 1, or sigma 0 or not finite" or
// "createGaussian - kernel larger than 4095 x 4095".
cv::Mat& createGaussian(cv::Mat& kernel, int size, float sigma);
