#pragma once
// Two-pass hyper-Laplacian deconvolution of a square float block: a
// half-size pass (half-size copy, half-size kernel, optional bilateral grid
// smoothing, enlarged, crisped by the extreme filter) gives a clean base;
// a full-size pass deconvolves the residual between the block and the
// re-blurred base, optionally less its median-smoothed part, and adds it.
// A kernel of width 3 or less skips the half-size pass (the base is a copy).

#include <opencv2/core.hpp>

#include "kvdeblurcv/DeConvFast.h"

class CDeconv2Pass {
 public:
  CDeconv2Pass() = default;
  CDeconv2Pass(const CDeconv2Pass&) = delete;
  CDeconv2Pass& operator=(const CDeconv2Pass&) = delete;

  // kernel: CV_32FC1, square, odd side, not summing to 0; size (N, N), N a
  // power of two 64 … 2048, at least 128 when two passes run; alpha the
  // prior exponent of both deconvolvers; lambdaHalf, lambdaFull their data
  // weights; medianLevel > 0 turns on the median clean-up with radius
  // max(6 − medianLevel, 1); strength the bilateral smoothing of the first
  // pass (off at 0.005 or less). Call once. Refusals throw before anything
  // is set up.
  void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float alpha, float lambdaHalf,
             float lambdaFull, int medianLevel, float strength);
  // in: CV_32FC1, an N × N block or a picture no larger (each pass pads it
  // into its block, DeConvFast.h). out: in's size, or empty (allocated); it
  // may be in.
  void deconvolve(const cv::Mat& in, cv::Mat& out);

  bool twoPass() const { return m_twoPass; }
  int medianRadius() const { return m_medianRadius; }
  // The spatial step of the bilateral smoothing of the base for this kernel:
  // 0.5·((w − 1)·0.3 + 1) with two passes, (w − 1)·0.3 + 1 with one.
  float smoothingSpatialStep() const;
  float smoothingRangeStep() const;

 private:
  CDeconvHL m_deconvFull;
  bool m_twoPass = true;
  CDeconvHL m_deconvHalf;
  float m_smoothStrength = 0.f;
  int m_medianRadius = 0;
  float m_extremeStrength = 0.85f;
  int m_kernelWidth = 0;
};
