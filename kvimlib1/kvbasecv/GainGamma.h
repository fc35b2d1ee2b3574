#pragma once
// Tone curves on float matrices.

#include <opencv2/core.hpp>

// In place on a CV_32FC1 matrix: values clamped to [0, inMax], then mapped to
// [0, outMax] along outMax × (v / inMax)^gamma, approximated by a ten-point
// piecewise-linear look-up. Below gamma 0.999 the points are taken at evenly
// spaced outputs (the inverse curve), so they gather where the curve is
// steep. Gamma within 0.001 of 1 leaves the matrix untouched. Expects gamma
// > 0 and inMax > 0.
void correct(cv::Mat& image, float gamma, float inMax, float outMax);

// dst := the CIE L*a*b* lightness (0..100) of a three-channel float RGB
// matrix (0..1), plus a − 0.5 when |addA| > 0.0001 and b − 0.5 when
// |addB| > 0.0001 (the arguments switch the terms, their sizes do not scale
// them). An empty source leaves dst alone. Matrix-library exceptions pass.
void kvLabLightness32f(const cv::Mat& rgb, cv::Mat& dst, float addA, float addB);
