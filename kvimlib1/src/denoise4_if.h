#pragma once
// Entry points of the full denoiser and its noise-level estimate.

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"

// Full luma and chroma noise reduction of three 16-bit planes (0..32767) in
// place. 1 done (also when already running), 0 cancelled, n - 1000 for a
// thrown integer n, -1000 otherwise.
int DenoiseDn4(KVProgress* progress, std::vector<cv::Mat>& planes, const float noise[6], float lumaSmooth,
               float sharpen, int medianPasses, float chromaSmooth, float rangeRecovery, float grain, int mode,
               const int* bandRows, const int* bandChannels);

// Measures the six noise levels of an image from its R, G, B 16-bit planes
// (0..32767). Returns 1.
int dn4EstNoise(std::vector<cv::Mat>& planes, float noise[6]);
