#pragma once
// Blur-kernel estimation from a blurred block B and a sharp prediction S of
// the same N × N scene (N = 64 … 2048), in the Fourier domain:
//   calculateMask  selects the pixels whose edges are useful: where B's
//                  gradients agree in direction over a window of about two
//                  thirds of the kernel, and where S's gradient is among the
//                  strongest of its direction range;
//   accumulate     adds |F(M·∂S)|² to the denominator and F(∂B)·conj(F(M·∂S))
//                  to the numerator (both axes);
//   estimate       divides, transforms back, crops the kernel about the
//                  block's origin, drops entries below a fraction of the peak
//                  and normalises to unit sum.
// Use: setup, calculateMask, accumulate (once or more), estimate, destroy.

#include <opencv2/core.hpp>

#include "kvdeblurcv/FFTCommon.h"

class CRobustKernel {
 public:
  CRobustKernel() = default;
  CRobustKernel(const CRobustKernel&) = delete;
  CRobustKernel& operator=(const CRobustKernel&) = delete;

  // kSize: kernel width and height (1 … N); blkSize: (N, N). Allocates
  // everything and zeroes the accumulators; 1. Throws "CRobustKernel::setup
  // - m_blkWidth != m_blkHeight", "… - size not 64/128/256/512/1024/2048",
  // "… - kernel size out of range", "… - memory allocation failed".
  int setup(const cv::Size& kSize, const cv::Size& blkSize, const cv::Size& kHalfSize, float regWeight);
  // blurred, sharp: N × N CV_32FC1; mask receives the N × N CV_8UC1 selection
  // (255), zero in the kernel-sized strips along the edges. angleBins
  // direction ranges (1 … 360) of 360/angleBins degrees; rRatio the fraction
  // of the largest edge ratio a pixel must reach; minPixels the count the
  // selected pixels of each range should exceed. Returns 1.
  int calculateMask(const cv::Mat& blurred, const cv::Mat& sharp, cv::Mat& mask, int angleBins, float rRatio,
                    int minPixels);
  // Adds one pair: the blurred differences unmasked, the sharp ones masked.
  int accumulate(const cv::Mat& blurred, const cv::Mat& sharp, const cv::Mat& mask);
  // The kernel (kh × kw, non-negative, sum 1); entries below thr × the peak
  // become 0. Where a frequency has no energy the quotient is 0, and a
  // kernel with nothing left to normalise is the centred single tap. Call once.
  cv::Mat& estimate(float thr);

  // The box-sum window of the ratio map for a kernel size:
  // max(2·(k/3) + 1, 3) on each axis.
  static cv::Size ratioWindow(const cv::Size& kSize);
  // The threshold bin of a 256-bin histogram: the first bin, counting down
  // from 255, at which the running sum exceeds minPixels; 1 when none does
  // (bin 0 is never added).
  static int thresholdBin(const Ipp32s* hist, int minPixels);

  // Read by tests: after calculateMask the selected sharp-gradient magnitude
  // (0 where the ratio test failed); the accumulated denominator.
  const cv::Mat& selectedMagnitude() const { return m_ratio; }
  const cv::Mat& denominator() const { return m_denom; }

 private:
  int calculateRatioMap(const cv::Mat& blurred);
  int extractKernel(float thr);
  int diffForwardX(const cv::Mat& src, cv::Mat& dst);
  int diffForwardY(const cv::Mat& src, cv::Mat& dst);
  void checkImages(const cv::Mat& blurred, const cv::Mat& sharp, const char* text) const;

  float m_regWeight = 0.f;
  cv::Size m_kSize = cv::Size(0, 0);
  int m_blkWidth = 0, m_blkHeight = 0;
  cv::Size m_kHalfSize = cv::Size(0, 0);
  cv::Size m_blkSize = cv::Size(0, 0);
  cv::Mat m_kernel;
  cv::Mat m_ratio;
  cv::Mat m_blurCopy;
  cv::Mat m_sharpDx, m_sharpDy;
  cv::Mat m_blurDx, m_blurDy;
  cv::Mat m_spatial;
  cv::Mat m_work1, m_work2, m_work3, m_work4, m_work5, m_work6;
  cv::Mat m_denom;
  cv::Mat m_numer;
  KvIppImage<Ipp32fc> m_cplxDen, m_cplxNum, m_cplxQuot;
  KvIppVector<Ipp32s> m_hist;
  KvIppVector<Ipp32f> m_histLevels;
  int m_order = 0;
  KvFFTSpec m_fftSpec;
};
