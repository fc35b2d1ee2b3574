#pragma once
// Keeps a sharpened float plane inside the band its neighbourhood allows:
// the band runs from the smaller to the larger of the local extremes of a
// reference plane and of a cross-median of the sharpened plane itself (both
// on 8-bit copies). A value beyond the band keeps m_overshoot of its
// excursion and is then clamped to [lower·m_lowerGain, upper·m_upperGain],
// the lower bound winning when the two cross. This stops deconvolution and
// sharpening from adding halos beyond the local extremes.

#include <opencv2/core.hpp>

class CSharpLimit {
 public:
  CSharpLimit() = default;
  virtual ~CSharpLimit() = default;
  CSharpLimit(const CSharpLimit&) = delete;
  CSharpLimit& operator=(const CSharpLimit&) = delete;

  // out = imBlur limited against imRef. A side of m_imSize of 0 or less, or
  // m_overshoot of 0.99 or more, makes it a plain copy (out allocated as
  // needed; nothing tested). Otherwise imBlur must be a CV_32FC1 plane of
  // m_imSize (at least 3 × 3, 5 × 5 when m_refIter >= 2), imRef a CV_32FC1
  // plane of its size, and out empty (allocated) or such a plane; any other
  // input throws a text before out is touched. out may share storage with
  // imRef or imBlur.
  void Proc(const cv::Mat& imRef, const cv::Mat& imBlur, cv::Mat& out);

  // Settings, written by the owner.
  cv::Size m_imSize{0, 0};
  int m_blurIter = 1;     // 3 × 3 max / min passes over the median of imBlur
  int m_refIter = 1;      // passes over the reference; >= 2 selects the 5 × 5 cross median
  float m_upperGain = 1.f;
  float m_lowerGain = 1.f;
  float m_overshoot = 0.f;  // the fraction of an excursion beyond the band that remains

  // 8-bit planes of the last limiting call (intensity × 255).
  cv::Mat m_blurMax;
  cv::Mat m_blurMin;
  cv::Mat m_refMax;
  cv::Mat m_refMin;
  cv::Mat m_quant;   // scratch: imBlur, then imRef, quantised
  cv::Mat m_median;  // the cross median of the quantised imBlur
};
