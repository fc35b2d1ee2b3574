#pragma once
// Entry points of the full denoiser and its noise-level estimate.

#include <vector>

#include <opencv2/core.hpp>

// Measures the six noise levels of an image from its R, G, B 16-bit planes
// (0..32767). Returns 1.
int dn4EstNoise(std::vector<cv::Mat>& planes, float noise[6]);
