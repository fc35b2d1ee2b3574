/*
 * Convolves square blocks with a fixed kernel by multiplying packed spectra. setup checks the
 * sizes, allocates the work images and transforms the placed kernel; convolve then reuses all of
 * them for each block.
 */
#include "kvdeblurcv/FDConv.h"

void CFDConv::setup(const cv::Mat& blurKernelIn32F1C, const cv::Point& anchor, const cv::Size& size) {
  (void)anchor;
  m_kernel = blurKernelIn32F1C;
  m_w = size.width;
  m_h = size.height;
  if (m_kernel.type() != CV_32FC1) throw "CFDConv::setup - blurKernelIn32F1C.type() != CV_32FC1";
  m_order = kvFFTOrderOfWidth(m_w);
  if (m_order == 0) throw "CFDConv::setup - size not 64/128/256/512/1024/2048";
  // The spectra are N × N: a taller or shorter block would be read past.
  if (m_h != m_w) throw "CFDConv::setup - m_w != m_h";
  // Only one wrap of negative indices is made.
  if (!kvKernelFits(m_kernel, m_w)) throw "CFDConv::setup - kernel larger than N";

  m_fftSpec.create(m_order, ippAlgHintFast);
  m_kernelSpectrum.alloc(m_w, m_w);
  m_inputSpectrum.alloc(m_w, m_w);
  m_productSpectrum.alloc(m_w, m_w);
  // The work buffer is sized once here and serves both the forward and the inverse transforms.
  int bufSize = 0;
  ippiFFTGetBufSize_R_32f(m_fftSpec.get(), &bufSize);
  m_fftBuffer.alloc(bufSize);

  cv::Mat placed(m_w, m_w, CV_32FC1);
  kvPlaceKernel(m_kernel, placed);
  kvFFTForward(m_fftSpec, placed, m_kernelSpectrum.get(), m_kernelSpectrum.step(), m_fftBuffer.get());
}

// The spectra and the buffer are members written by each call, so one object must not run two
// convolutions at the same time.
int CFDConv::convolve(cv::Mat& inOut) {
  if (inOut.type() != CV_32FC1) throw " CFDConv::convolve - inOut.type() != CV_32FC1";
  // The test of the spec record refuses a call made before setup.
  if (inOut.rows != m_h || inOut.cols != m_w || !m_fftSpec)
    throw "CFDConv::convolve - inOut.rows!=m_h || inOut.cols!=m_w";
  kvFFTForward(m_fftSpec, inOut, m_inputSpectrum.get(), m_inputSpectrum.step(), m_fftBuffer.get());
  ippiMulPack_32f_C1R(m_inputSpectrum.get(), m_inputSpectrum.step(), m_kernelSpectrum.get(),
                      m_kernelSpectrum.step(), m_productSpectrum.get(), m_productSpectrum.step(), {m_w, m_h});
  // The spec divides the inverse by N², so the product needs no further scaling.
  return kvFFTInverse(m_fftSpec, m_productSpectrum.get(), m_productSpectrum.step(), inOut, m_fftBuffer.get());
}
