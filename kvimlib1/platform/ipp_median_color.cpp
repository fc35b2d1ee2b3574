// Vector median of three-channel images: each pixel becomes the window pixel
// whose summed L1 distance to the other window pixels is least (the first in
// raster order on ties).
//
// Per output row, the window pixels are 25 (or 9) candidates; every pair
// (a, b) of them adds its distance to both sums. The distance of a pair
// depends only on the offset o = b − a and on a's image position, so each
// image row's distances to its neighbours at every offset are computed once
// (40 offsets for 5 × 5) into row rings and shared by the windows above and
// beside it. All loops run along rows over planar copies, and each thread
// sweeps its own contiguous block of rows with its own rings, so the result
// does not depend on the thread count.

#include "platform/ipp_filter.h"

#include "platform/ipp_detail.h"

#include <opencv2/core/hal/intrin.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace kvipp;

namespace {

template <typename T>
struct MedianTraits;
template <>
struct MedianTraits<Ipp32f> {
  using Acc = float;
  using Vec = cv::v_float32x4;
};
template <>
struct MedianTraits<Ipp8u> {
  using Acc = int32_t;
  using Vec = cv::v_int32x4;
};

template <typename T>
class VectorMedian {
 public:
  using Acc = typename MedianTraits<T>::Acc;

  VectorMedian(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, int radius)
      : src_(src), srcStep_(srcStep), dst_(dst), dstStep_(dstStep), roi_(roi), r_(radius), side_(2 * radius + 1),
        n_(side_ * side_), span_(roi.width + 4 * radius + kLanes) {
    // Offsets b − a of the pairs with b after a in raster order.
    for (int oy = 0; oy <= 2 * r_; ++oy)
      for (int ox = -2 * r_; ox <= 2 * r_; ++ox)
        if (oy > 0 || ox > 0) offsets_.push_back({ox, oy});
    // Each pair of candidates, with its offset's index.
    for (int a = 0; a < n_; ++a)
      for (int b = a + 1; b < n_; ++b) {
        const int ax = a % side_ - r_, ay = a / side_ - r_;
        const int bx = b % side_ - r_, by = b / side_ - r_;
        pairs_.push_back({a, b, ax, ay, offsetIndex(bx - ax, by - ay)});
      }
    for (int a = 0; a < n_; ++a) {
      candX_[a] = a % side_ - r_;
      candY_[a] = a / side_ - r_;
    }
    // The pairs of each candidate, in the order of the other candidate.
    for (int a = 0; a < n_; ++a)
      for (int i = 0; i < (int)pairs_.size(); ++i)
        if (pairs_[(size_t)i].a == a || pairs_[(size_t)i].b == a) partners_.push_back(i);
  }

  // Rows [y0, y1) with one thread's scratch.
  void rows(int y0, int y1) {
    const int ring = side_;
    const int rowLen = span_;
    std::vector<T> planar((size_t)ring * 3 * rowLen);
    std::vector<Acc> dist((size_t)offsets_.size() * ring * rowLen);
    auto plane = [&](int r, int c) { return &planar[((size_t)slot(r) * 3 + c) * rowLen]; };
    auto distRow = [&](int o, int r) { return &dist[((size_t)o * ring + slot(r)) * rowLen]; };

    // Planar copy of image row r over columns −2R .. width + 2R − 1 (index 0
    // is column −2R; the window reads only −R .. width + R − 1 of it).
    auto loadRow = [&](int r) {
      const T* s = row(src_, srcStep_, r) - 3 * r_;
      T* p0 = plane(r, 0);
      T* p1 = plane(r, 1);
      T* p2 = plane(r, 2);
      const int w = roi_.width + 2 * r_;
      for (int x = 0; x < w; ++x) {
        p0[x + r_] = s[3 * x];
        p1[x + r_] = s[3 * x + 1];
        p2[x + r_] = s[3 * x + 2];
      }
    };
    // Distances of image row r to row r + oy shifted by ox, at every column
    // whose pair lies inside the window's reach.
    auto distancesOf = [&](int o, int r) {
      const int ox = offsets_[o].x, oy = offsets_[o].y;
      const T* __restrict a0 = plane(r, 0);
      const T* __restrict a1 = plane(r, 1);
      const T* __restrict a2 = plane(r, 2);
      const T* __restrict b0 = plane(r + oy, 0) + ox;
      const T* __restrict b1 = plane(r + oy, 1) + ox;
      const T* __restrict b2 = plane(r + oy, 2) + ox;
      Acc* __restrict d = distRow(o, r);
      const int lo = std::max(r_, r_ - ox), hi = std::min(roi_.width + 3 * r_, roi_.width + 3 * r_ - ox);
      for (int x = lo; x < hi; ++x) d[x] = absDiff(a0[x], b0[x]) + absDiff(a1[x], b1[x]) + absDiff(a2[x], b2[x]);
    };

    for (int r = y0 - r_; r < y0 + r_; ++r) loadRow(r);
    for (int r = y0 - r_; r < y0 + r_; ++r)
      for (int o = 0; o < (int)offsets_.size(); ++o)
        if (r + offsets_[o].y < y0 + r_) distancesOf(o, r);

    for (int y = y0; y < y1; ++y) {
      // The window's last row enters; so do the distances that reach it.
      loadRow(y + r_);
      for (int o = 0; o < (int)offsets_.size(); ++o) distancesOf(o, y + r_ - offsets_[o].y);

      // Candidate a's sum reads the distance rows of its pairs; column
      // blocks keep the running sums and the best candidate in cache.
      const Acc* rowsOf[kMaxCandidates][kMaxCandidates] = {};
      for (int a = 0; a < n_; ++a)
        for (int j = 0; j < n_ - 1; ++j) {
          const Pair& p = pairs_[(size_t)partners_[(size_t)a * (n_ - 1) + j]];
          rowsOf[a][j] = distRow(p.offset, y + p.ay) + 2 * r_ + p.ax;
        }
      T* out = row(dst_, dstStep_, y);
      for (int x0 = 0; x0 < roi_.width; x0 += kLanes) {
        alignas(16) int32_t best[kLanes];
        selectBest(rowsOf, x0, best);
        const int nx = std::min(kLanes, roi_.width - x0);
        for (int i = 0; i < nx; ++i) {
          const int k = best[i], x = x0 + i;
          const int cx = x + 2 * r_ + candX_[k], cy = y + candY_[k];
          out[3 * x] = plane(cy, 0)[cx];
          out[3 * x + 1] = plane(cy, 1)[cx];
          out[3 * x + 2] = plane(cy, 2)[cx];
        }
      }
    }
  }

 private:
  struct Offset {
    int x, y;
  };
  struct Pair {
    int a, b, ax, ay, offset;
  };

  static constexpr int kMaxCandidates = 25;
  static constexpr int kLanes = 8;  // windows per selection step

  // For kLanes windows from column x0: the candidate with the least sum of
  // its pair distances (added in the order of its partners), the first on
  // ties. Two vectors of four lanes run side by side.
  void selectBest(const Acc* const (*rowsOf)[kMaxCandidates], int x0, int32_t* best) const {
    using V = typename MedianTraits<T>::Vec;
    V bestLo, bestHi;
    cv::v_int32x4 idxLo = cv::v_setzero_s32(), idxHi = cv::v_setzero_s32();
    for (int a = 0; a < n_; ++a) {
      const Acc* const* pr = rowsOf[a];
      V lo = cv::v_load(pr[0] + x0), hi = cv::v_load(pr[0] + x0 + 4);
      for (int j = 1; j < n_ - 1; ++j) {
        lo = lo + cv::v_load(pr[j] + x0);
        hi = hi + cv::v_load(pr[j] + x0 + 4);
      }
      if (a == 0) {
        bestLo = lo, bestHi = hi;
        continue;
      }
      const V lessLo = lo < bestLo, lessHi = hi < bestHi;
      const cv::v_int32x4 k = cv::v_setall_s32(a);
      bestLo = cv::v_select(lessLo, lo, bestLo);
      bestHi = cv::v_select(lessHi, hi, bestHi);
      idxLo = cv::v_select(cv::v_reinterpret_as_s32(lessLo), k, idxLo);
      idxHi = cv::v_select(cv::v_reinterpret_as_s32(lessHi), k, idxHi);
    }
    cv::v_store(best, idxLo);
    cv::v_store(best + 4, idxHi);
  }

  // Branch-free, so the distance loops vectorise.
  static Acc absDiff(Ipp32f a, Ipp32f b) { return std::fabs(a - b); }
  static Acc absDiff(Ipp8u a, Ipp8u b) { return std::abs((int32_t)a - (int32_t)b); }

  int slot(int r) const { return ((r % side_) + side_) % side_; }

  int offsetIndex(int ox, int oy) const {
    for (int i = 0; i < (int)offsets_.size(); ++i)
      if (offsets_[i].x == ox && offsets_[i].y == oy) return i;
    std::abort();  // every pair's offset is listed
  }

  const T* src_;
  int srcStep_;
  T* dst_;
  int dstStep_;
  IppiSize roi_;
  int r_, side_, n_, span_;
  std::vector<Offset> offsets_;
  std::vector<Pair> pairs_;
  std::vector<int> partners_;  // n_ − 1 pair indices per candidate
  int candX_[kMaxCandidates], candY_[kMaxCandidates];  // window offsets
};

template <typename T>
IppStatus colorMedian(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, IppiMaskSize mask) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, 3), checkImg(dst, dstStep, roi, 3)})) return st;
  int radius = 0;
  if (mask == ippMskSize3x3)
    radius = 1;
  else if (mask == ippMskSize5x5)
    radius = 2;
  else
    return ippStsBadArgErr;
  return fence([&] {
    VectorMedian<T> median(src, srcStep, dst, dstStep, roi, radius);
    const int nt = std::min(rowThreads(roi), roi.height);
    if (nt <= 1) {
      median.rows(0, roi.height);
      return;
    }
    // Contiguous blocks of rows, one per thread; a failed allocation in a
    // thread is reported after the region.
    std::vector<char> failed((size_t)nt, 0);
#pragma omp parallel num_threads(nt)
    {
      const int t = omp_get_thread_num(), n = omp_get_num_threads();
      const int y0 = (int)((int64_t)roi.height * t / n), y1 = (int)((int64_t)roi.height * (t + 1) / n);
      try {
        if (y0 < y1) median.rows(y0, y1);
      } catch (...) {
        failed[(size_t)t] = 1;
      }
    }
    for (char f : failed)
      if (f) throw std::bad_alloc();
  });
}

}  // namespace

IppStatus ippiFilterMedianColor_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                        IppiMaskSize mask) {
  return colorMedian(src, srcStep, dst, dstStep, roi, mask);
}

IppStatus ippiFilterMedianColor_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                       IppiMaskSize mask) {
  return colorMedian(src, srcStep, dst, dstStep, roi, mask);
}
