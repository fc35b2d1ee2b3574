#pragma once
// Pixel pipeline of the main adaptive-exposure effect: reads the three input
// planes, writes the three output planes. 1 done, 0 cancelled through the
// progress record, negative for a caught failure (n - 1000 for a thrown
// integer n, -1000 otherwise).

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"

int ambrelCore(KVProgress* progress, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int mode, float adaptExp,
               float regions, float contrast, float brightness, float highlight, float shadow, float threshold,
               float radius, float boost, float strength, float sharpen, float adaptSat, float satRegions,
               float saturation, float satBoost, float hue, const float* noise, float suppression, float amount,
               int useDenoise, int decimation);
