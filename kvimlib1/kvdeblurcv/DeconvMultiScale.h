#pragma once
// Coarse-to-fine hyper-Laplacian deconvolution of a square float image: a
// pyramid of the image and of half-size kernels; from the coarsest scale
// up, the estimate is sharpened by the extreme sharpen, corrected by the
// deconvolution of its residual against that scale's observed image, and
// enlarged to start the next scale. The result of scale 0 replaces the input.

#include <opencv2/core.hpp>

class CDeconvMultiScale {
 public:
  static constexpr int kMaxScales = 8;

  CDeconvMultiScale();
  CDeconvMultiScale(const CDeconvMultiScale&) = delete;
  CDeconvMultiScale& operator=(const CDeconvMultiScale&) = delete;

  // kernel: CV_32FC1, square, odd side, not summing to 0; it is normalised
  // to unit sum in place (the caller's matrix changes). size: N × N, N a
  // power of two 64 … 2048. Scales are added while the kernel has more than
  // 5 rows and the image side is above 64 (at most 8); scale s gets
  // λ·2^s and α·1.3^s, each no higher than the value stored before.
  void setup(const cv::Mat& kernel, const cv::Size& size, float lambda, float alpha);
  // inOut: CV_32FC1 of the set-up size, deconvolved in place (written only
  // at the end).
  void deconvolve(cv::Mat& inOut);

  int coarsestScale() const { return m_nScales; }
  const cv::Mat& scaleKernel(int s) const { return m_kernel[s]; }
  float scaleLambda(int s) const { return m_scaleLambda[s]; }
  float scaleAlpha(int s) const { return m_scaleAlpha[s]; }

  // Per-scale settings of the extreme sharpen, written by the owner.
  int m_sharpRadius[kMaxScales];
  float m_sharpAmount[kMaxScales];

 private:
  int m_nScales = 0;
  cv::Mat m_imB[kMaxScales];
  cv::Mat m_kernel[kMaxScales];
  cv::Size m_imSize;
  float m_scaleLambda[kMaxScales];
  float m_scaleAlpha[kMaxScales];
};
