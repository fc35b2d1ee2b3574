#pragma once
// Helpers of the wavelet transform and wavelet denoiser tests: filled
// planes, differences, a photograph crop, and reading the complex bands of a
// transform back after an inverse.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "kvenhlib/DTCWT2d.h"

namespace dtcwt_test {

inline const std::string kPhotoDir = "/usr/share/doc/opencv-doc/examples/data/";

inline void fillUniform(GIMG<float>& img, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) img.roiRow(y)[x] = u(rng);
}

inline void addGaussian(GIMG<float>& img, unsigned seed, float sigma) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, sigma);
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) img.roiRow(y)[x] += n(rng);
}

inline void copyInto(GIMG<float>& src, GIMG<float>& dst) {
  for (int y = 0; y < src.roiHeight; ++y) std::copy(src.roiRow(y), src.roiRow(y) + src.roiWidth, dst.roiRow(y));
}

inline double maxAbsDiff(GIMG<float>& a, GIMG<float>& b) {
  double worst = 0;
  for (int y = 0; y < a.roiHeight; ++y)
    for (int x = 0; x < a.roiWidth; ++x) worst = std::max(worst, (double)std::fabs(a.roiRow(y)[x] - b.roiRow(y)[x]));
  return worst;
}

inline double rmsDiff(GIMG<float>& a, GIMG<float>& b) {
  double s = 0;
  for (int y = 0; y < a.roiHeight; ++y)
    for (int x = 0; x < a.roiWidth; ++x) {
      const double d = a.roiRow(y)[x] - b.roiRow(y)[x];
      s += d * d;
    }
  return std::sqrt(s / ((double)a.roiWidth * a.roiHeight));
}

inline bool allFinite(GIMG<float>& a) {
  for (int y = 0; y < a.roiHeight; ++y)
    for (int x = 0; x < a.roiWidth; ++x)
      if (!std::isfinite(a.roiRow(y)[x])) return false;
  return true;
}

// A w × h crop at (x, y) of a photograph of the documentation set, 8-bit
// BGR, or an empty matrix when the file is missing.
inline cv::Mat photoCrop(const std::string& name, int x, int y, int w, int h) {
  cv::Mat m = cv::imread(kPhotoDir + name, cv::IMREAD_COLOR);
  if (m.empty() || m.cols < x + w || m.rows < y + h) return cv::Mat();
  return m(cv::Rect(x, y, w, h)).clone();
}

// One channel of an 8-bit or float matrix into a plane, scaled.
inline void matToPlane(const cv::Mat& m, GIMG<float>& dst, float scale = 1.0f) {
  cv::Mat f;
  m.convertTo(f, CV_32F, scale);
  for (int y = 0; y < f.rows; ++y) std::copy(f.ptr<float>(y), f.ptr<float>(y) + f.cols, dst.roiRow(y));
}

// Loads img into a transform of its own and analyses it.
inline void analyse(CDTDWT2d& t, GIMG<float>& img) {
  t.input().load(img.data, img.pitch, {img.roiWidth, img.roiHeight});
  t.forward();
}

// After an inverse without restore the detail bands are in tree form and
// untouched by the synthesis: mixing them again gives the complex bands the
// inverse started from.
inline void remixDetail(CDTDWT2d& t) {
  for (int l = 0; l < t.levels(); ++l)
    for (int k = 1; k < 4; ++k) {
      t.mixPair(*t.m_bands[l][0][0][k], *t.m_bands[l][1][1][k]);
      t.mixPair(*t.m_bands[l][0][1][k], *t.m_bands[l][1][0][k]);
    }
}

}  // namespace dtcwt_test
