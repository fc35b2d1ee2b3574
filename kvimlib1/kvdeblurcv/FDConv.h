#pragma once
// FFT convolution of N × N float images with one fixed kernel: the kernel
// spectrum is computed once by setup, and every convolve costs one forward
// transform, one spectrum product and one inverse transform, allocating
// nothing. The result is circular at the image edges.

#include <opencv2/core.hpp>

#include "kvdeblurcv/FFTCommon.h"

class CFDConv {
 public:
  CFDConv() = default;
  CFDConv(const CFDConv&) = delete;
  CFDConv& operator=(const CFDConv&) = delete;

  // Prepares the kernel spectrum for N = size.width (64 … 2048, square).
  // The kernel (CV_32FC1, at most N × N) is kept as a shared reference; its
  // centre is (cols/2, rows/2), the anchor is not consulted. Throws a text
  // on a wrong kernel or size; a failed setup leaves nothing to convolve with.
  void setup(const cv::Mat& blurKernelIn32F1C, const cv::Point& anchor, const cv::Size& size);

  // Replaces inOut (CV_32FC1, N × N, any row step) by its circular
  // convolution with the kernel: out(y, x) = Σ k(i, j) · in(y − i + kh/2,
  // x − j + kw/2). Returns the inverse transform's status (0).
  int convolve(cv::Mat& inOut);

 private:
  int m_w = 0;
  int m_h = 0;
  KvFFTSpec m_fftSpec;
  KvIppImage<Ipp32f> m_productSpectrum;
  KvIppImage<Ipp32f> m_inputSpectrum;
  KvIppImage<Ipp32f> m_kernelSpectrum;
  KvIppBuffer m_fftBuffer;
  cv::Mat m_kernel;
  int m_order = 0;
};
