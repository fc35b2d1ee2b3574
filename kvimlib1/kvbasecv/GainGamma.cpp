/*
 * Bends the tones of float matrices. One function remaps values in place through a ten-point table
 * built on each call, the other derives a lightness plane from RGB; they share no state.
 */
#include "kvbasecv/GainGamma.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_arith.h"
#include "platform/ipp_lut.h"

void correct(cv::Mat& image, float gamma, float inMax, float outMax) {
  if (gamma >= 0.999f && gamma <= 1.001f) return;
  constexpr int kPoints = 10;
  float levels[kPoints], values[kPoints];
  const bool steep = gamma > 1.001f;
  const float g = steep ? gamma : 1.0f / gamma;
  for (int i = 0; i < kPoints; ++i) {
    const float t = (float)i / 9.0f;
    // With both maxima 1, gamma 2 puts point 3 at level 0.333 and value 0.111; gamma 0.5 also
    // gives g = 2 but swaps the pair.
    const float curved = powf(t, g);
    levels[i] = inMax * (steep ? t : curved);
    values[i] = outMax * (steep ? curved : t);
  }
  // A value equal to inMax must still fall inside the last segment.
  levels[kPoints - 1] = inMax + 0.0000001f;

  Ipp32f* data = image.ptr<Ipp32f>();
  const int step = (int)image.step;
  const IppiSize size = {image.cols, image.rows};
  // Clamping comes first because the look-up leaves samples outside its levels unmapped.
  ippiThreshold_LT_32f_C1IR(data, step, size, 0.0f);
  ippiThreshold_GT_32f_C1IR(data, step, size, inMax);
  ippiLUT_Linear_32f_C1IR(data, step, size, values, levels, kPoints);
}

void kvLabLightness32f(const cv::Mat& rgb, cv::Mat& dst, float addA, float addB) {
  if (!rgb.data || rgb.empty()) return;
  dst.create(rgb.rows, rgb.cols, CV_32FC1);
  cv::Mat lab;
  cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
  cv::Mat ch[3];
  cv::split(lab, ch);
  ch[0].copyTo(dst);
  const cv::Mat a = ch[1] - 0.5, b = ch[2] - 0.5;
  if (std::fabs(addA) > 0.0001f) cv::add(dst, a, dst);
  if (std::fabs(addB) > 0.0001f) cv::add(dst, b, dst);
}
