#pragma once
// The bilateral grid filter and the local-contrast pass run in place over a
// one-channel float matrix (viewed without copying).

#include <opencv2/core.hpp>

void kvBilateralGridFilter32f(cv::Mat& image, float rangeStep, float spatialStep, float minValue, float maxValue);

// Settings in the order of the pass's record: equalisation strength, its
// clip, its cell size, its curve, the gamma control, highlight, shadow, the
// detail range step, the detail cell, detail gain, detail exponent.
void kvLocalContrast32f(cv::Mat& image, int forceExposure, float s1, float s2, int s3, float s4, float s5, float s6,
                        float s7, float s8, int s9, float s10, float s11);
