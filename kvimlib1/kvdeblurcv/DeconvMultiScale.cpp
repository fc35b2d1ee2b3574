/*
 * Deconvolves an image from its coarsest scale up to full size. setup normalises the kernel,
 * derives the smaller kernels and fixes the weights of each scale. deconvolve builds the matching
 * image pyramid and carries one estimate through it, so it relies on the scale count and size left
 * by setup.
 */
#include "kvdeblurcv/DeconvMultiScale.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "kvdeblurcv/DeConvFast.h"
#include "kvdeblurcv/ExtremeSharpen.h"
#include "kvdeblurcv/HalfKernel.h"

namespace {
const char* const kKernelTexts[3] = {"CDeconvMultiScale::setup - kernel.type() != CV_32FC1",
                                     "CDeconvMultiScale::setup - kernel.rows != kernel.cols",
                                     "CDeconvMultiScale::setup - kernel sums to 0"};
}

CDeconvMultiScale::CDeconvMultiScale() {
  std::fill(m_sharpRadius, m_sharpRadius + kMaxScales, 1);
  std::fill(m_sharpAmount, m_sharpAmount + kMaxScales, 1.0f);
  // These start values are ceilings: setup only ever lowers the stored λ and α, so a later setup
  // on the same object cannot raise them.
  std::fill(m_scaleLambda, m_scaleLambda + kMaxScales, 100000.0f);
  std::fill(m_scaleAlpha, m_scaleAlpha + kMaxScales, 1.0f);
}

void CDeconvMultiScale::setup(const cv::Mat& kernel, const cv::Size& size, float lambda, float alpha) {
  // Checked before the caller's kernel is divided by its sum.
  kvCheckHalvableKernel(kernel, kKernelTexts);
  m_imSize = size;
  m_kernel[0] = kernel;
  if (m_kernel[0].rows > 0) m_kernel[0].convertTo(m_kernel[0], -1, 1.0 / cv::sum(m_kernel[0])[0]);
  m_nScales = 0;
  int m = std::min(size.width, size.height), k = m_kernel[0].rows;
  // An 11-row kernel on a 256 image goes 11, 7, 5 while the image goes 256, 128, 64, which gives
  // m_nScales = 2.
  while (k > 5) {
    const int s = m_nScales + 1;
    if (s >= kMaxScales || m <= 64) break;
    m_kernel[s] = kvHalfSizeKernel(m_kernel[s - 1]);
    m_nScales = s;
    m /= 2;
    k = m_kernel[s].rows;
  }
  float l = lambda, a = alpha;
  for (int s = 0; s <= m_nScales; ++s, l *= 2.f, a *= 1.3f) {
    m_scaleLambda[s] = std::min(m_scaleLambda[s], l);
    m_scaleAlpha[s] = std::min(m_scaleAlpha[s], a);
  }
}

void CDeconvMultiScale::deconvolve(cv::Mat& inOut) {
  if (inOut.cols != m_imSize.width || inOut.rows != m_imSize.height)
    throw "CDeconvMultiScale::deconvolve inOut size is not the same as in setup";
  if (inOut.type() != CV_32FC1) throw "CDeconvMultiScale::deconvolve inOut is not CV_32FC1";
  // This header shares the caller's pixels, so inOut must stay unwritten until scale 0 has taken
  // its residual.
  m_imB[0] = inOut;
  for (int i = 1; i <= m_nScales; ++i) cv::pyrDown(m_imB[i - 1], m_imB[i]);
  // The clone keeps the sharpening below from altering the observed image of the coarsest scale.
  cv::Mat estimate = m_imB[m_nScales].clone();
  for (int s = m_nScales; s >= 0; --s) {
    CDeconvHL d;
    d.setup(m_kernel[s], cv::Point(0, 0), m_imB[s].size(), m_scaleLambda[s], m_scaleAlpha[s], true);
    ExtremeSharpen::proc(estimate, m_sharpRadius[s], m_sharpAmount[s]);
    cv::Mat reblurred(estimate.size(), CV_32FC1), residual, correction;
    d.convolve(estimate, reblurred);
    cv::subtract(m_imB[s], reblurred, residual);
    d.deconvolve(residual, correction);
    cv::Mat corrected = estimate + correction;
    if (s > 0)
      cv::pyrUp(corrected, estimate, m_imB[s - 1].size());
    else
      corrected.copyTo(inOut);
  }
}
