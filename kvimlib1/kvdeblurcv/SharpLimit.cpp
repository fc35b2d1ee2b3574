/*
 * Limits a sharpened plane in two stages: 8-bit copies of the reference and of a cross median of
 * the sharpened plane are grown into local maxima and minima, then a float pass pulls pixels
 * outside the resulting band back towards it. m_quant holds first one input and then the other, so
 * the median must be complete before the reference is quantised.
 */
#include "kvdeblurcv/SharpLimit.h"

#include <algorithm>

#include "kvbasecv/kvenhcvutilsBorder.h"
#include "kvdeblurcv/SimpleFilter.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_filter.h"

namespace {

// v × 255, rounded to nearest and saturated, into an 8-bit plane.
void quantise(const cv::Mat& v, cv::Mat& q) { v.convertTo(q, CV_8UC1, 255.0); }

bool isPlaneOf(const cv::Mat& m, cv::Size size) { return m.type() == CV_32FC1 && m.size() == size; }

}  // namespace

void CSharpLimit::Proc(const cv::Mat& imRef, const cv::Mat& imBlur, cv::Mat& out) {
  if (m_imSize.width <= 0 || m_imSize.height <= 0 || m_overshoot >= 0.99f) {
    imBlur.copyTo(out);
    return;
  }
  if (imBlur.type() != CV_32FC1) throw "CSharpLimit::Proc - imBlur.type() != 32FC1";
  if (imBlur.size() != m_imSize) throw "CSharpLimit::Proc - imBlur.size() != m_imSize";
  // frame is the reach of the cross mask, 1 for 3 × 3 and 2 for 5 × 5; a side of 2 · frame + 1 is
  // the least that leaves one interior pixel to filter.
  const int frame = m_refIter < 2 ? 1 : 2;
  if (imBlur.rows < 2 * frame + 1 || imBlur.cols < 2 * frame + 1)
    throw frame == 1 ? "CSharpLimit::Proc - imBlur smaller than 3 x 3"
                     : "CSharpLimit::Proc - imBlur smaller than 5 x 5";
  if (!isPlaneOf(imRef, m_imSize)) throw "CSharpLimit::Proc - imRef is not a 32FC1 plane of imBlur's size";
  if (!out.empty() && !isPlaneOf(out, m_imSize))
    throw "CSharpLimit::Proc - out is not empty nor a 32FC1 plane of imBlur's size";
  const int w = imBlur.cols, h = imBlur.rows;

  // Cross median of the quantised imBlur, its frame unfiltered.
  quantise(imBlur, m_quant);
  m_median.create(h, w, CV_8UC1);
  ippiFilterMedianCross_8u_C1R(m_quant.ptr<Ipp8u>(frame) + frame, (int)m_quant.step,
                               m_median.ptr<Ipp8u>(frame) + frame, (int)m_median.step,
                               {w - 2 * frame, h - 2 * frame}, frame == 1 ? ippMskSize3x3 : ippMskSize5x5);
  kvMatCopyBorder(m_quant, m_median, frame, frame, frame, frame);
  quantise(imRef, m_quant);

  // The four stacks of local extremes, side by side.
  m_median.copyTo(m_blurMax);
  m_median.copyTo(m_blurMin);
  m_quant.copyTo(m_refMax);
  m_quant.copyTo(m_refMin);
  KvOmpRelay relay;
#pragma omp parallel sections num_threads(4)
  {
#pragma omp section
    relay.run([&] { CSimpleFilter::repeatedExtreme3x3(m_blurMax, m_blurIter, true); });
#pragma omp section
    relay.run([&] { CSimpleFilter::repeatedExtreme3x3(m_blurMin, m_blurIter, false); });
#pragma omp section
    relay.run([&] { CSimpleFilter::repeatedExtreme3x3(m_refMax, m_refIter, true); });
#pragma omp section
    relay.run([&] { CSimpleFilter::repeatedExtreme3x3(m_refMin, m_refIter, false); });
  }
  // An exception may not leave an OpenMP section, so the sections run through the relay and a
  // failure surfaces here, before the band is used.
  relay.rethrow();

  // The band and the pull towards it. imBlur is read pixel by pixel before
  // out's pixel is written, so the two may share storage.
  out.create(h, w, CV_32FC1);
  const float c = 1.f / 255.f, overshoot = m_overshoot, upperGain = m_upperGain, lowerGain = m_lowerGain;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const Ipp8u* bMax = m_blurMax.ptr<Ipp8u>(y);
    const Ipp8u* bMin = m_blurMin.ptr<Ipp8u>(y);
    const Ipp8u* rMax = m_refMax.ptr<Ipp8u>(y);
    const Ipp8u* rMin = m_refMin.ptr<Ipp8u>(y);
    const float* src = imBlur.ptr<float>(y);
    float* dst = out.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      // The codes saturate at 0 and 255, so the band stays within about 0 to 1 even where the
      // float planes go beyond it.
      const float upper = std::max(rMax[x] * c, bMax[x] * c), lower = std::min(rMin[x] * c, bMin[x] * c);
      float v = src[x];
      // With upper 0.6 and m_overshoot 0.25, a value of 0.8 becomes 0.65. An m_upperGain of 1.1
      // (bound 0.66) lets that stand, while a gain of 1 cuts it to 0.6.
      if (lower > v)
        v = lower + (v - lower) * overshoot;
      else if (v > upper)
        v = upper + (v - upper) * overshoot;
      dst[x] = std::max(lower * lowerGain, std::min(upper * upperGain, v));
    }
  }
}
