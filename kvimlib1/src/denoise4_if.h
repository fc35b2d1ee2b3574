#pragma once
// Entry points of the full denoiser and its noise-level estimate.

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"
#include "KVPSImage.h"

// Full luma and chroma noise reduction of three 16-bit planes (0..32767) in
// place. 1 done (also when already running), 0 cancelled, n - 1000 for a
// thrown integer n, -1000 otherwise.
int DenoiseDn4(KVProgress* progress, std::vector<cv::Mat>& planes, const float noise[6], float lumaSmooth,
               float sharpen, int medianPasses, float chromaSmooth, float rangeRecovery, float grain, int mode,
               const int* bandRows, const int* bandChannels);

// Measures the six noise levels of an image from its R, G, B 16-bit planes
// (0..32767). Returns 1.
int dn4EstNoise(std::vector<cv::Mat>& planes, float noise[6]);

// Reduced copies by point sampling from (16, 16) every dec samples: size
// trunc((w - 16)/dec) - 1 by trunc((h - 16)/dec) - 1, at least 32 each, else
// 0 and nothing made. dn4DecPSImage reads a three-channel host image into a
// new interleaved 16-bit buffer (released with delete[]); 8-bit samples are
// shifted left by 7, 16-bit ones limited to 32767.
int dn4DecPSImage(const KVPSImage* image, int dec, unsigned char** output, int* step, int* outWidth,
                  int* outHeight);
int dn4DecMat(const std::vector<cv::Mat>& source, std::vector<cv::Mat>& destination, int dec);
