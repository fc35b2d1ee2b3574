/*
 * Recovers a blur kernel by a regularised division of spectra, built from the gradients of a
 * blurred block and of a masked sharp one. setup sizes the shared maps and zeroes m_denom and
 * m_numer; accumulate adds each image pair to these two sums, and estimate divides them and crops
 * the result. calculateMask leaves the sums alone and only yields the mask that the caller hands
 * to accumulate. The work maps are scratch that the steps overwrite, so no later call may rely on
 * them. setup must come first, and it alone resets the sums.
 */
#include "kvdeblurcv/RobustKernel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "kvdeblurcv/ShockFilter.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"
#include "platform/ipp_stats.h"

// Errors are thrown as string literals, so a caller has to catch const char*. The sizes are stored
// before they are checked, so after a throw the object needs a successful setup before use.
int CRobustKernel::setup(const cv::Size& kSize, const cv::Size& blkSize, const cv::Size& kHalfSize,
                         float regWeight) {
  m_regWeight = regWeight;
  m_kSize = kSize;
  m_blkWidth = blkSize.width;
  m_blkHeight = blkSize.height;
  m_kHalfSize = kHalfSize;
  m_blkSize = blkSize;
  if (m_blkWidth != m_blkHeight) throw "CRobustKernel::setup - m_blkWidth != m_blkHeight";
  m_order = kvFFTOrderOfWidth(m_blkWidth);
  if (m_order == 0) throw "CRobustKernel::setup - size not 64/128/256/512/1024/2048";
  // The kernel is cropped from the block about its origin with one wrap.
  if (kSize.width < 1 || kSize.height < 1 || kSize.width > m_blkWidth || kSize.height > m_blkWidth)
    throw "CRobustKernel::setup - kernel size out of range";
  const int n = m_blkWidth;
  try {
    m_fftSpec.create(m_order, ippAlgHintAccurate);
    m_hist.alloc(260);
    m_histLevels.alloc(260);
    m_cplxDen.alloc(n, n);
    m_cplxNum.alloc(n, n);
    m_cplxQuot.alloc(n, n);
  } catch (int) {
    throw "CRobustKernel::setup - memory allocation failed";
  }
  m_kernel.create(kSize, CV_32FC1);
  for (cv::Mat* m : {&m_ratio, &m_blurCopy, &m_sharpDx, &m_sharpDy, &m_blurDx, &m_blurDy, &m_spatial, &m_work1,
                     &m_work2, &m_work3, &m_work4, &m_work5, &m_work6, &m_denom, &m_numer})
    m->create(n, n, CV_32FC1);
  m_denom.setTo(0);
  m_numer.setTo(0);
  Ipp32f* levels = m_histLevels.get();
#pragma omp parallel for schedule(static)
  // These 257 edges bound 256 bins, bin i covering i/255 up to but not including (i + 1)/255. The
  // last edge, 256/255, lies just above 1 so that a magnitude of exactly 1 still counts, in bin
  // 255.
  for (int i = 0; i <= 256; ++i) levels[i] = (float)i / 255.f;
  return 1;
}

// The integer division keeps both sides odd, so the window has a centre pixel: a 31-tap side gives
// 2·10 + 1 = 21, and a 2-tap side gives 1, raised to 3.
cv::Size CRobustKernel::ratioWindow(const cv::Size& kSize) {
  return cv::Size(std::max(2 * (kSize.width / 3) + 1, 3), std::max(2 * (kSize.height / 3) + 1, 3));
}

// With 3 pixels in bin 255, 4 in bin 254 and minPixels = 5, the sum goes 3, 7 and the result is
// 254. A count equal to minPixels is not enough.
int CRobustKernel::thresholdBin(const Ipp32s* hist, int minPixels) {
  long long sum = 0;
  for (int i = 255; i >= 1; --i) {
    sum += hist[i];
    if (sum > minPixels) return i;
  }
  return 1;
}

int CRobustKernel::diffForwardX(const cv::Mat& src, cv::Mat& dst) { return CShockFilter().diffForwardX(src, dst); }
int CRobustKernel::diffForwardY(const cv::Mat& src, cv::Mat& dst) { return CShockFilter().diffForwardY(src, dst); }

// Before setup the block size is 0 × 0, which an empty image would match, hence the extra width
// test.
void CRobustKernel::checkImages(const cv::Mat& blurred, const cv::Mat& sharp, const char* text) const {
  // The transforms and masks read whole N × N float blocks.
  for (const cv::Mat* m : {&blurred, &sharp})
    if (m->type() != CV_32FC1 || m->size() != m_blkSize || m_blkSize.width == 0) throw text;
}

int CRobustKernel::calculateRatioMap(const cv::Mat& blurred) {
  diffForwardX(blurred, m_blurDx);
  diffForwardY(blurred, m_blurDy);
  m_work5 = cv::abs(m_blurDx);
  m_work6 = cv::abs(m_blurDy);
  cv::add(m_work5, m_work6, m_work4);
  const cv::Size window = ratioWindow(m_kSize);
  cv::Mat sx, sy, q;
  cv::boxFilter(m_blurDx, sx, CV_32F, window, cv::Point(-1, -1), false, cv::BORDER_REFLECT_101);
  cv::boxFilter(m_blurDy, sy, CV_32F, window, cv::Point(-1, -1), false, cv::BORDER_REFLECT_101);
  m_work3 = cv::abs(sx) + cv::abs(sy);
  cv::boxFilter(m_work4, q, CV_32F, window, cv::Point(-1, -1), false, cv::BORDER_REFLECT_101);
  // Keeps flat windows from dividing 0 by 0 and pulls faint ones towards 0. The boxes are sums,
  // not means, so this term weighs less as the window grows.
  q += 0.5 / 255;
  cv::divide(m_work3, q, m_ratio);
  return 1;
}

int CRobustKernel::calculateMask(const cv::Mat& blurred, const cv::Mat& sharp, cv::Mat& mask, int angleBins,
                                 float rRatio, int minPixels) {
  checkImages(blurred, sharp, "CRobustKernel::calculateMask - images are not N x N CV_32FC1");
  // Below 1 the range width divides by zero; above 360 it is 0 and the
  // ranges never advance.
  if (angleBins < 1 || angleBins > 360) throw "CRobustKernel::calculateMask - angleBins not in 1..360";
  calculateRatioMap(blurred);
  diffForwardX(sharp, m_sharpDx);
  diffForwardY(sharp, m_sharpDy);
  const int n = m_blkWidth;
  cv::Mat working = cv::Mat::zeros(n, n, CV_8UC1), result = cv::Mat::zeros(n, n, CV_8UC1), lower;
  double rmax = 0;
  cv::minMaxLoc(m_ratio, nullptr, &rmax);
  // The cut is relative to the largest ratio in this block: with rRatio = 0.5 and a maximum of
  // 0.9, pixels from 0.45 up pass.
  cv::compare(m_ratio, (double)rRatio * rmax, working, cv::CMP_GE);
  cv::phase(m_sharpDx, m_sharpDy, m_work3, true);
  m_work1.setTo(0);
  m_work2.setTo(0);
  m_sharpDx.copyTo(m_work1, working);
  m_sharpDy.copyTo(m_work2, working);
  // From here m_ratio holds the sharp gradient magnitude instead of the ratio, with 0 where the
  // ratio test failed. The ratio map must therefore have been used up before this line.
  cv::magnitude(m_work1, m_work2, m_ratio);
  if (!m_hist.get() || !m_histLevels.get())
    throw "CRobustKernel::calculateMask - ippsMalloc_32s or ippsMalloc_32f failed";
  const int step = 360 / angleBins;
  for (int a = step; a <= 360; a += step) {
    cv::compare(m_work3, (double)a, working, cv::CMP_LE);
    // The first range has no lower bound, so it also takes an angle of exactly 0. The ranges do
    // not overlap; with 8 bins they are 0 … 45, above 45 … 90, and so on.
    if (a > step) {
      cv::compare(m_work3, (double)(a - step), lower, cv::CMP_LE);
      cv::subtract(working, lower, working);  // a − step < θ <= a
    }
    // Pixels of other directions become 0 and fall into bin 0, which thresholdBin does not add up,
    // so they cannot shift the threshold of this range.
    m_work4.setTo(0);
    m_ratio.copyTo(m_work4, working);
    ippiHistogramRange_32f_C1R(m_work4.ptr<float>(), (int)m_work4.step, {n, n}, m_hist.get(), m_histLevels.get(),
                               257);
    // The floor of 0.02 takes over for bins up to 5 (5/255 is about 0.0196). Being above 0, it
    // also keeps the zeroed pixels out of the comparison below.
    const float thr = std::max(0.02f, (float)thresholdBin(m_hist.get(), minPixels) / 255.f);
    cv::compare(m_work4, (double)thr, working, cv::CMP_GE);
    cv::add(result, working, result);
  }
  const int kh = m_kSize.height, kw = m_kSize.width;
  // The Fourier transform treats the block as periodic, so a kernel placed near an edge would
  // reach round to the opposite side; the cleared strips keep such pixels out.
  result(cv::Rect(0, 0, n, kh)).setTo(0);
  result(cv::Rect(0, 0, kw, n)).setTo(0);
  result(cv::Rect(0, n - kh, n, kh)).setTo(0);
  result(cv::Rect(n - kw, 0, kw, n)).setTo(0);
  result.copyTo(mask);
  return 1;
}

int CRobustKernel::accumulate(const cv::Mat& blurred, const cv::Mat& sharp, const cv::Mat& mask) {
  checkImages(blurred, sharp, "CRobustKernel::accumulate - images are not N x N CV_32FC1");
  if (mask.type() != CV_8UC1 || mask.size() != m_blkSize) throw "CRobustKernel::accumulate - mask is not N x N CV_8UC1";
  const IppiSize roi = {m_blkWidth, m_blkHeight};
  const auto fwd = [&](const cv::Mat& src, cv::Mat& dst) {
    kvFFTForward(m_fftSpec, src, dst.ptr<float>(), (int)dst.step);
  };
  const auto p = [](cv::Mat& m) { return m.ptr<float>(); };
  const auto s = [](const cv::Mat& m) { return (int)m.step; };
  blurred.copyTo(m_blurCopy);
  diffForwardX(sharp, m_work1);
  diffForwardY(sharp, m_work2);
  // A masked copyTo leaves unselected pixels as they were, so the maps must be cleared first or
  // gradients from an earlier call would leak in.
  m_sharpDx.setTo(0);
  m_sharpDy.setTo(0);
  m_work1.copyTo(m_sharpDx, mask);
  m_work2.copyTo(m_sharpDy, mask);
  diffForwardX(m_blurCopy, m_blurDx);
  diffForwardY(m_blurCopy, m_blurDy);
  // The masked gradients are already in m_sharpDx and m_sharpDy, so m_work1 and m_work2 can be
  // reused for the spectra. Masking has to come before the transform, since it is a per-pixel
  // product in space.
  fwd(m_sharpDx, m_work1);
  fwd(m_sharpDy, m_work2);
  fwd(m_blurDx, m_work5);
  fwd(m_blurDy, m_work6);
  // Denominator += |F(M·∂xS)|² + |F(M·∂yS)|².
  ippiMagnitudePack_32f_C1R(p(m_work1), s(m_work1), p(m_work3), s(m_work3), roi);
  ippiMagnitudePack_32f_C1R(p(m_work2), s(m_work2), p(m_work4), s(m_work4), roi);
  ippiSqr_32f_C1IR(p(m_work3), s(m_work3), roi);
  ippiSqr_32f_C1IR(p(m_work4), s(m_work4), roi);
  // m_spatial carries the partial sum, so neither addition writes to one of its own inputs.
  ippiAdd_32f_C1R(p(m_work3), s(m_work3), p(m_denom), s(m_denom), p(m_spatial), s(m_spatial), roi);
  ippiAdd_32f_C1R(p(m_work4), s(m_work4), p(m_spatial), s(m_spatial), p(m_denom), s(m_denom), roi);
  // Numerator += F(∂xB)·conj(F(M·∂xS)) + F(∂yB)·conj(F(M·∂yS)).
  ippiMulPackConj_32f_C1R(p(m_work5), s(m_work5), p(m_work1), s(m_work1), p(m_work3), s(m_work3), roi);
  ippiMulPackConj_32f_C1R(p(m_work6), s(m_work6), p(m_work2), s(m_work2), p(m_work4), s(m_work4), roi);
  ippiAdd_32f_C1R(p(m_work3), s(m_work3), p(m_numer), s(m_numer), p(m_spatial), s(m_spatial), roi);
  ippiAdd_32f_C1R(p(m_work4), s(m_work4), p(m_spatial), s(m_spatial), p(m_numer), s(m_numer), roi);
  return 1;
}

// Adds the weight to m_denom itself, so a second call would regularise twice.
cv::Mat& CRobustKernel::estimate(float thr) {
  if (!m_fftSpec) throw "CRobustKernel::estimate - setup has not run";
  const int n = m_blkWidth;
  const IppiSize roi = {n, n};
  // The weight regularises every frequency (not only the N on the diagonal
  // of the N × N layout, which left the others open to division by zero).
  m_denom += m_regWeight;
  m_work3.setTo(0);
  // Treats the three buffers as flat runs of n * n values, which needs rows without padding. The
  // zeroed m_work3 supplies the imaginary part, as the denominator is real.
  ippsRealToCplx_32f(m_denom.ptr<float>(), m_work3.ptr<float>(), m_cplxDen.get(), n * n);
  ippiPackToCplxExtend_32f32fc_C1R(m_numer.ptr<float>(), roi, (int)m_numer.step, m_cplxNum.get(), m_cplxNum.step());
  // IPP divides the second source by the first, so the denominator is passed first.
  ippiDiv_32fc_C1R(m_cplxDen.get(), m_cplxDen.step(), m_cplxNum.get(), m_cplxNum.step(), m_cplxQuot.get(),
                   m_cplxQuot.step(), roi);
  ippiCplxExtendToPack_32fc32f_C1R(m_cplxQuot.get(), m_cplxQuot.step(), roi, m_work3.ptr<float>(),
                                   (int)m_work3.step);
  kvFFTInverse(m_fftSpec, m_work3.ptr<float>(), (int)m_work3.step, m_spatial);
  extractKernel(thr);
  return m_kernel;
}

int CRobustKernel::extractKernel(float thr) {
  const int n = m_blkWidth, kh = m_kernel.rows, kw = m_kernel.cols;
  for (int r = 0; r < kh; ++r) {
    // Tap kh/2 belongs at the block's origin, and the taps before it wrap to the far end: for n =
    // 64 and kh = 5 the rows read are 62, 63, 0, 1, 2.
    const float* src = m_spatial.ptr<float>((r - kh / 2 + n) % n);
    float* dst = m_kernel.ptr<float>(r);
    for (int c = 0; c < kw; ++c) dst[c] = src[(c - kw / 2 + n) % n];
  }
  const cv::Mat t = m_kernel.clone();
  double kmax = 0;
  cv::minMaxLoc(t, nullptr, &kmax);
  cv::Mat keep;
  // With a positive peak and thr from 0 to 1, this also removes negative taps: a peak of 0.5 and
  // thr = 0.05 keep values from 0.025 up.
  cv::compare(t, (double)thr * kmax, keep, cv::CMP_GE);
  m_kernel.setTo(0);
  t.copyTo(m_kernel, keep);
  const double sum = cv::sum(m_kernel)[0];
  if (sum > 0) {
    m_kernel *= 1.0 / sum;
  } else {
    // Nothing to normalise (no energy, or no positive peak): the kernel
    // that blurs nothing.
    m_kernel.setTo(0);
    m_kernel.at<float>(kh / 2, kw / 2) = 1.f;
  }
  return 1;
}
