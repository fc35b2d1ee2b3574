#include "kvdeblurcv/SharpenEdge.h"

#include <algorithm>
#include <cmath>

#include "kvbasecv/kvenhcvutilsBorder.h"
#include "kvbasecv/kvenhcvutilsGauss.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_morph.h"

namespace {

const int kTaps = 7, kHalf = kTaps / 2;

// The 7-tap Gaussian of sigma; a sigma of 0 (or NaN) gives 0/0 taps, so it
// becomes the unit tap, the limit of a vanishing sigma.
void kernel7(float* k, float sigma) {
  gaussian1D(k, kTaps, sigma);
  if (!std::isfinite(k[kHalf])) {
    std::fill(k, k + kTaps, 0.f);
    k[kHalf] = 1.f;
  }
}

// dst = the separable 7 × 7 smoothing of src on every pixel at least 3 from
// each edge, through tmp (rows 3 … h − 4 of it); src, tmp and dst are
// pairwise distinct planes of one size. The frame of dst is not written.
void smooth7x7(const cv::Mat& src, cv::Mat& tmp, cv::Mat& dst, const float* k) {
  const int w = src.cols, h = src.rows;
  ippiFilterColumn_32f_C1R(src.ptr<float>(kHalf), (int)src.step, tmp.ptr<float>(kHalf), (int)tmp.step,
                           {w, h - 2 * kHalf}, k, kTaps, kHalf);
  ippiFilterRow_32f_C1R(tmp.ptr<float>(kHalf) + kHalf, (int)tmp.step, dst.ptr<float>(kHalf) + kHalf, (int)dst.step,
                        {w - 2 * kHalf, h - 2 * kHalf}, k, kTaps, kHalf);
}

// 3 × 3 extreme of in on the interior into plane, the 1-pixel frame from in.
void extreme3x3(const cv::Mat& in, cv::Mat& plane, bool maximum) {
  const IppiSize inner = {in.cols - 2, in.rows - 2};
  const float* s = in.ptr<float>(1) + 1;
  float* d = plane.ptr<float>(1) + 1;
  if (maximum)
    ippiDilate3x3_32f_C1R(s, (int)in.step, d, (int)plane.step, inner);
  else
    ippiErode3x3_32f_C1R(s, (int)in.step, d, (int)plane.step, inner);
  kvMatCopyBorder(in, plane, 1, 1, 1, 1);
}

bool overlaps(const cv::Mat& a, const cv::Mat& b) {
  return a.data && b.data && a.datastart < b.dataend && b.datastart < a.dataend;
}

}  // namespace

CSharpenEdge::CSharpenEdge(float radius, float rangeFloor)
    : m_radius(radius), m_rangeFloor(std::max(0.00001f, rangeFloor)) {}

int CSharpenEdge::Proc(const cv::Mat& in, cv::Mat& out) {
  if (in.type() != CV_32FC1) throw "CSharpenEdge::Proc - in.type() != 32FC1";
  // The smoothing passes need a 7-pixel window and the frames 3 pixels.
  if (in.rows < kTaps || in.cols < kTaps) throw "CSharpenEdge::Proc - in.rows < 7 || in.cols < 7";
  const int w = in.cols, h = in.rows;
  m_width = w;
  m_height = h;
  m_base.create(h, w, CV_32FC1);
  m_detail.create(h, w, CV_32FC1);
  m_ratio.create(h, w, CV_32FC1);
  // out doubles as the separable filters' intermediate, unless it shares
  // storage with in, which must stay intact until the base layer is made.
  cv::Mat scratch;
  if (overlaps(in, out))
    scratch.create(h, w, CV_32FC1);
  else
    out.create(h, w, CV_32FC1);
  cv::Mat& tmp = scratch.empty() ? out : scratch;

  // Local 3 × 3 minimum (m_base) and maximum (m_detail).
  KvOmpRelay relay;
#pragma omp parallel sections num_threads(2)
  {
#pragma omp section
    relay.run([&] { extreme3x3(in, m_base, false); });
#pragma omp section
    relay.run([&] { extreme3x3(in, m_detail, true); });
  }
  relay.rethrow();

  // Range R and its smoothing S (the 3-pixel frame keeps the raw range).
  cv::Mat range;
  cv::subtract(m_detail, m_base, range);
  float k[kTaps];
  kernel7(k, 2.f * m_radius);
  smooth7x7(range, tmp, range, k);

  // Ratio E / (S + floor), E = min(max − in, in − min).
  const float floor = m_rangeFloor;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const float* v = in.ptr<float>(y);
    const float* mn = m_base.ptr<float>(y);
    const float* mx = m_detail.ptr<float>(y);
    const float* s = range.ptr<float>(y);
    float* r = m_ratio.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      const float up = mx[x] - v[x], down = v[x] - mn[x];
      r[x] = (up < down ? up : down) / (s[x] + floor);
    }
  }

  // Base and detail layers.
  if ((double)m_radius > 0.4) {
    kernel7(k, m_radius);
    smooth7x7(in, tmp, m_base, k);
    kvMatCopyBorder(in, m_base, kHalf, kHalf, kHalf, kHalf);
    cv::subtract(in, m_base, m_detail);
  } else {
    in.copyTo(m_base);
    m_detail.setTo(0.f);
  }
  if (!scratch.empty()) out.create(h, w, CV_32FC1);
  return ApplyGains(out);
}

int CSharpenEdge::ApplyGains(cv::Mat& out) {
  if (m_width < 1 || m_base.size() != cv::Size(m_width, m_height))
    throw "CSharpenEdge::ApplyGains - no planes of a Proc";
  out.create(m_height, m_width, CV_32FC1);
  const float edgeGain = m_edgeGain, maxGain = m_maxGain, baseGain = m_baseGain;
  const bool limit = maxGain < 99.f;
  const int w = m_width, h = m_height;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const float* r = m_ratio.ptr<float>(y);
    const float* b = m_base.ptr<float>(y);
    const float* d = m_detail.ptr<float>(y);
    float* o = out.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      float g = r[x] * edgeGain;
      if (limit) g = std::min(g, maxGain);
      o[x] = (g + baseGain) * d[x] + b[x];
    }
  }
  return 1;
}
