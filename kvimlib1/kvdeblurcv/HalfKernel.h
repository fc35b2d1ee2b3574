#pragma once
// Kernels of the two- and multi-scale deconvolutions: the half-size kernel
// of a square odd kernel, and the checks a kernel must pass before one is made.

#include <opencv2/core.hpp>

// The kernel (side k) at the top left of a (k + 1)² zero matrix when k/2 is
// even, at row 1, column 1 of a (k + 3)² one when k/2 is odd, reduced by
// pyrDown and divided by its sum: an odd side whose centre is the kernel's
// centre (9 → 5, 11 → 7, 5 → 3, 7 → 5).
cv::Mat kvHalfSizeKernel(const cv::Mat& kernel);

// Throws texts[0] for a kernel that is not CV_32FC1, texts[1] for one that
// is not square, texts[2] for one whose sum is 0 (within 1e−6 of the sum of
// its magnitudes, or not a number); an empty kernel passes.
void kvCheckHalvableKernel(const cv::Mat& kernel, const char* const texts[3]);
