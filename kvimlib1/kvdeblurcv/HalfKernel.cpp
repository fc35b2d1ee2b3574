/*
 * Halves square kernels for the coarser scales and refuses those that cannot be normalised.
 */
#include "kvdeblurcv/HalfKernel.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

cv::Mat kvHalfSizeKernel(const cv::Mat& kernel) {
  // pyrDown keeps the even rows and columns, so the centre must sit on an even index: side 7 has
  // centre 3, shifted to 4, which becomes 2 of 5.
  const int k = kernel.rows, at = (k / 2) % 2 == 0 ? 0 : 1;
  cv::Mat padded = cv::Mat::zeros(k + 1 + 2 * at, k + 1 + 2 * at, CV_32FC1), half;
  kernel.copyTo(padded(cv::Rect(at, at, kernel.cols, k)));
  cv::pyrDown(padded, half);
  half /= cv::sum(half)[0];
  return half;
}

void kvCheckHalvableKernel(const cv::Mat& kernel, const char* const texts[3]) {
  if (kernel.empty()) return;
  if (kernel.type() != CV_32FC1) throw texts[0];
  if (kernel.rows != kernel.cols) throw texts[1];
  // A sum lost in the rounding of its terms counts as 0 (NaN too).
  if (!(std::fabs(cv::sum(kernel)[0]) > 1e-6 * cv::norm(kernel, cv::NORM_L1))) throw texts[2];
}
