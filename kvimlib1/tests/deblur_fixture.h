#pragma once
// Helpers of the deblur tests: random and photographic planes, kernels,
// circular blurs computed directly, and the peak signal-to-noise ratio.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

#include "blockproc_ps_fixture.h"

namespace deblur_test {

inline cv::Mat randomPlane(int rows, int cols, unsigned seed, double lo = 0.0, double hi = 1.0) {
  return psfix::randomImage(rows, cols, CV_32FC1, seed, lo, hi);
}

// A grey n × n crop (intensities 0..1) of a photograph from OpenCV's sample
// data, taken from the centre; empty when the sample is not installed.
inline cv::Mat photoPlane(const std::string& name, int n) {
  cv::Mat img = cv::imread("/usr/share/doc/opencv-doc/examples/data/" + name, cv::IMREAD_GRAYSCALE);
  if (img.empty() || img.rows < n || img.cols < n) return cv::Mat();
  cv::Mat crop = img(cv::Rect((img.cols - n) / 2, (img.rows - n) / 2, n, n)), out;
  crop.convertTo(out, CV_32FC1, 1.0 / 255);
  return out;
}

// A kernel whose entries are all distinct (so misplaced taps show), summing to 1.
inline cv::Mat asymmetricKernel(int rows, int cols) {
  cv::Mat k(rows, cols, CV_32FC1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) k.at<float>(i, j) = 1.f + i * cols + j;
  return k / cv::sum(k)[0];
}

// out(y, x) = Σ k(i, j) · in((y − i + kh/2) mod N, (x − j + kw/2) mod M).
inline cv::Mat circularConvolve(const cv::Mat& in, const cv::Mat& k) {
  const int n = in.rows, m = in.cols, kh = k.rows, kw = k.cols;
  cv::Mat out(n, m, CV_32FC1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < m; ++x) {
      double s = 0;
      for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j)
          s += (double)k.at<float>(i, j) * in.at<float>(((y - i + kh / 2) % n + n) % n, ((x - j + kw / 2) % m + m) % m);
      out.at<float>(y, x) = (float)s;
    }
  return out;
}

// An impulse at (0, 0) in an n × n plane.
inline cv::Mat impulse(int n) {
  cv::Mat m = cv::Mat::zeros(n, n, CV_32FC1);
  m.at<float>(0, 0) = 1.f;
  return m;
}

inline double psnr(const cv::Mat& a, const cv::Mat& ref) {
  const double mse = cv::norm(a, ref, cv::NORM_L2SQR) / ((double)a.rows * a.cols);
  return 10.0 * std::log10(1.0 / mse);
}

inline double maxAbsDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

using psfix::thrownText;

}  // namespace deblur_test
