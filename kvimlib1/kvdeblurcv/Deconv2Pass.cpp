/*
 * Deconvolves a block by building a smooth base first and then correcting it at full size. setup
 * refuses an unsuitable kernel or size, then prepares the full-size deconvolver and, for kernels
 * wider than 3, the half-size one. deconvolve takes the base from the half-size pass or from the
 * block itself, and adds the deconvolved difference between the block and the base blurred again.
 * setup must run before it.
 */
#include "kvdeblurcv/Deconv2Pass.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "kvbasecv/kvenhcvFilterRuns.h"
#include "kvdeblurcv/HalfKernel.h"
#include "kvdeblurcv/SimpleFilter.h"

namespace {
const char* const kKernelTexts[3] = {"CDeconv2Pass::setup - kernel.type() != CV_32FC1",
                                     "CDeconv2Pass::setup - kernel.rows != kernel.cols",
                                     "CDeconv2Pass::setup - kernel sums to 0"};
}

void CDeconv2Pass::setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float alpha,
                         float lambdaHalf, float lambdaFull, int medianLevel, float strength) {
  m_smoothStrength = strength;
  // Higher levels give a smaller radius: level 1 gives 5, level 5 and above give 1, and 0 or less
  // turns the clean-up off.
  m_medianRadius = medianLevel > 0 ? std::max(6 - medianLevel, 1) : 0;
  m_kernelWidth = kernel.cols;
  // The half-size kernel needs a square kernel with a sum to divide by, and
  // the half-size block an accepted size: refuse before either deconvolver
  // is set up.
  kvCheckHalvableKernel(kernel, kKernelTexts);
  const bool twoPass = kernel.cols > 3;
  // The half-size deconvolver takes blocks from 64 up, so a 64 block, which would halve to 32, is
  // refused here.
  if (twoPass && size.width == size.height && size.width < 128)
    throw "CDeconvHL::setup - size not 64/128/256/512/1024/2048";
  m_deconvFull.setup(kernel, anchor, size, lambdaFull, alpha, true);
  m_twoPass = twoPass;
  if (!m_twoPass) return;
  const cv::Mat half = kvHalfSizeKernel(kernel);
  m_deconvHalf.setup(half, cv::Point(half.cols / 2, half.rows / 2), cv::Size(size.width / 2, size.height / 2),
                     lambdaHalf, alpha, true);
}

float CDeconv2Pass::smoothingSpatialStep() const {
  // A kernel of width 9 gives 8 · 0.3 + 1 = 3.4, halved to 1.7 with two passes because the base is
  // then smoothed at half size.
  const float x = (m_kernelWidth - 1) * 0.3f + 1.f;
  return m_twoPass ? 0.5f * x : x;
}

float CDeconv2Pass::smoothingRangeStep() const { return std::min(0.1f, m_smoothStrength); }

void CDeconv2Pass::deconvolve(const cv::Mat& in, cv::Mat& out) {
  m_deconvFull.checkBlock(in);
  // Working in place would overwrite the block before its residual is taken.
  const cv::Mat observed = in.data == out.data ? in.clone() : in;
  const bool smooth = m_smoothStrength > 0.005f;
  if (m_twoPass) {
    cv::Mat half, halfSharp;
    cv::pyrDown(observed, half);
    m_deconvHalf.deconvolve(half, halfSharp);
    if (smooth) kvBilateralGridFilter32f(halfSharp, smoothingRangeStep(), smoothingSpatialStep(), 0.f, 1.f);
    if (out.size() != observed.size() || out.type() != CV_32FC1) out.create(observed.size(), CV_32FC1);
    // The size is passed because halving rounds up: 101 columns shrink to 51, which would grow
    // back to 102 by default.
    cv::pyrUp(halfSharp, out, out.size());
  } else {
    observed.copyTo(out);
    if (smooth) kvBilateralGridFilter32f(out, smoothingRangeStep(), smoothingSpatialStep(), 0.f, 1.f);
  }
  CSimpleFilter::extremeFilter(out, 1, m_extremeStrength);

  cv::Mat reblurred(observed.size(), CV_32FC1), residual, correction;
  m_deconvFull.convolve(out, reblurred);
  cv::subtract(observed, reblurred, residual);
  m_deconvFull.deconvolve(residual, correction);
  if (m_medianRadius > 0) {
    cv::Mat smoothPart = correction.clone();
    CSimpleFilter::medianFilter(smoothPart, m_medianRadius, -0.3f, 0.3f);
    // Taking out the median-smoothed part leaves only the fine detail of the correction to be
    // added.
    correction -= smoothPart;
  }
  out += correction;
}
