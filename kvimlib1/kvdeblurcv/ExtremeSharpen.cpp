/*
 * Sharpens a plane in place by pushing each pixel up by its distance to the nearer local extreme.
 */
#include "kvdeblurcv/ExtremeSharpen.h"

#include <algorithm>

#include "kvdeblurcv/SimpleFilter.h"

void ExtremeSharpen::proc(cv::Mat& image, int radius, float amount) {
  // The negated test also turns away a NaN amount.
  if (radius < 1 || !(amount > 0.01f)) return;
  if (image.type() != CV_32FC1) throw "ExtremeSharpen::proc - input image is not 32FC1";
  cv::Mat mx, mn;
  CSimpleFilter::localExtremes(image, radius, mx, mn, false);
  const int rows = image.rows, cols = image.cols;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < rows; ++r) {
    float* v = image.ptr<float>(r);
    const float* hi = mx.ptr<float>(r);
    const float* lo = mn.ptr<float>(r);
    // With amount 1, 0.4 between 0.1 and 0.5 gains min(0.3, 0.1) and reaches 0.5.
    for (int c = 0; c < cols; ++c) v[c] += amount * std::min(v[c] - lo[c], hi[c] - v[c]);
  }
}
