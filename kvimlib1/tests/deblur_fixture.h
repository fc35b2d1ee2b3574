#pragma once
// Helpers of the deblur tests: random and photographic planes, kernels,
// circular blurs computed directly, and the peak signal-to-noise ratio.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "blockproc_ps_fixture.h"
#include "kvdeblurcv/DeConvFast.h"

namespace deblur_test {

inline cv::Mat randomPlane(int rows, int cols, unsigned seed, double lo = 0.0, double hi = 1.0) {
  return psfix::randomImage(rows, cols, CV_32FC1, seed, lo, hi);
}

// A grey width × height crop of a photograph's centre (intensities 0..1);
// empty when the sample is not installed.
inline cv::Mat photoCrop(const std::string& name, int width, int height) {
  cv::Mat img = cv::imread("/usr/share/doc/opencv-doc/examples/data/" + name, cv::IMREAD_GRAYSCALE);
  if (img.empty() || img.rows < height || img.cols < width) return cv::Mat();
  cv::Mat out;
  img(cv::Rect((img.cols - width) / 2, (img.rows - height) / 2, width, height)).convertTo(out, CV_32FC1, 1.0 / 255);
  return out;
}

// A grey n × n crop of a photograph's centre (intensities 0..1), from
// OpenCV's sample data; empty when the sample is not installed.
inline cv::Mat photoPlane(const std::string& name, int n) { return photoCrop(name, n, n); }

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

// A disc of the given odd side, summing to 1.
inline cv::Mat disc(int side) {
  cv::Mat k = cv::Mat::zeros(side, side, CV_32FC1);
  cv::circle(k, cv::Point(side / 2, side / 2), side / 2, cv::Scalar(1), cv::FILLED);
  return k / cv::sum(k)[0];
}

// A motion blur: an anti-aliased line through the centre of a side × side
// kernel at the given angle (degrees), summing to 1.
inline cv::Mat lineKernel(int side, double angleDeg) {
  cv::Mat k = cv::Mat::zeros(side, side, CV_32FC1);
  const double a = angleDeg * CV_PI / 180, r = side / 2;
  cv::line(k, cv::Point2d(r - r * std::cos(a), r - r * std::sin(a)), cv::Point2d(r + r * std::cos(a), r + r * std::sin(a)),
           cv::Scalar(1), 1, cv::LINE_AA);
  return k / cv::sum(k)[0];
}

// Rectangles and discs of grey levels 0.1 … 0.9 on 0.5.
inline cv::Mat syntheticPicture(int n, int seed = 11) {
  cv::Mat m(n, n, CV_32FC1, cv::Scalar(0.5));
  cv::RNG rng(seed);
  for (int i = 0; i < 40; ++i) {
    const cv::Point p(rng.uniform(0, n), rng.uniform(0, n));
    const float v = (float)rng.uniform(0.1, 0.9);
    if (i % 2)
      cv::rectangle(m, cv::Rect(p, cv::Size(rng.uniform(6, 40), rng.uniform(6, 40))), cv::Scalar(v), cv::FILLED);
    else
      cv::circle(m, p, rng.uniform(4, 25), cv::Scalar(v), cv::FILLED);
  }
  return m;
}

// A picture as a camera records it: blurred by the kernel with the scene
// going on past its edges (mirrored, not wrapped round), plus Gaussian
// noise of the given deviation.
inline cv::Mat recordedBlur(const cv::Mat& sharp, const cv::Mat& kernel, double noise, unsigned seed = 7) {
  cv::Mat blurred, n(sharp.size(), CV_32FC1);
  cv::filter2D(sharp, blurred, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
  cv::RNG(seed).fill(n, cv::RNG::NORMAL, 0, noise);
  return blurred + n;
}

// A sampled Gaussian kernel of the given odd side and deviation, summing to 1.
inline cv::Mat gaussianKernel(int side, double sigma) {
  const cv::Mat g = cv::getGaussianKernel(side, sigma, CV_32F);
  const cv::Mat k = g * g.t();
  return k / cv::sum(k)[0];
}

// The blurs the picture tests record: motion along 9-pixel lines at 0 and
// 45 degrees, and a Gaussian of deviation 2.
struct NamedKernel {
  const char* name;
  cv::Mat kernel;
};
inline std::vector<NamedKernel> cameraBlurs() {
  return {{"line 0", lineKernel(9, 0)}, {"line 45", lineKernel(9, 45)}, {"gaussian 2", gaussianKernel(13, 2)}};
}

// The picture deconvolved by the hyper-Laplacian deconvolver (λ 2000, α
// 0.5) in a block of twice its size, so that it is padded.
inline cv::Mat deblurredPicture(const cv::Mat& picture, const cv::Mat& kernel) {
  const int n = chooseFFTSize(picture.size() * 2).width;
  CDeconvHL hl;
  hl.setup(kernel, cv::Point(), cv::Size(n, n), 2000.f, 0.5f, true);
  cv::Mat out;
  hl.deconvolve(picture, out);
  return out;
}

// The kernel's centre of mass less its middle cell (cols / 2, rows / 2).
inline cv::Point2d offCentre(const cv::Mat& kernel) {
  const cv::Moments m = cv::moments(kernel);
  return {m.m10 / m.m00 - kernel.cols / 2, m.m01 / m.m00 - kernel.rows / 2};
}

// Normalised correlation of two kernels of one size.
inline double kernelCorrelation(const cv::Mat& a, const cv::Mat& b) {
  return a.dot(b) / std::sqrt(a.dot(a) * b.dot(b));
}

// The best normalised correlation of `estimate` with `truth` over shifts of
// up to `reach` pixels (a blind estimate is fixed only up to a shift), and
// the shift.
inline double shiftedKernelCorrelation(const cv::Mat& estimate, const cv::Mat& truth, int reach, cv::Point* shift) {
  cv::Mat padded, scores;
  cv::copyMakeBorder(estimate, padded, reach, reach, reach, reach, cv::BORDER_CONSTANT, 0);
  cv::matchTemplate(padded, truth, scores, cv::TM_CCORR_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
  if (shift) *shift = at - cv::Point(reach, reach);
  return best;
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

// Records every progress value reported and answers 0 (a request to stop,
// which the estimators do not act on).
struct ProgressLog {
  std::vector<int> values;
  static int callback(int current, int, void* user) {
    static_cast<ProgressLog*>(user)->values.push_back(current);
    return 0;
  }
};

using psfix::thrownText;

}  // namespace deblur_test
