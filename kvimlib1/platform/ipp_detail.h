#pragma once
// Internal helpers shared by the primitive families: argument checks, row
// addressing, the integer rounding rules, OpenCV headers over raw regions and
// the exception fence that turns OpenCV failures into status codes.
// Not part of the layer's interface; include it from platform/*.cpp only.

#include "platform/ipp_core.h"
#include "platform/ipp_types.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <omp.h>
#include <type_traits>
#include <vector>

namespace kvipp {

// Checks one image argument: pointer, and a step that holds `rowBytes` and is
// a whole number of `sampleBytes`. Call after checkSize.
inline IppStatus checkImage(const void* p, int step, int64_t rowBytes, int sampleBytes) {
  if (!p) return ippStsNullPtrErr;
  if (step < rowBytes || step % sampleBytes != 0) return ippStsStepErr;
  return ippStsNoErr;
}

inline IppStatus checkSize(IppiSize roi) {
  return (roi.width < 1 || roi.height < 1) ? ippStsSizeErr : ippStsNoErr;
}

// Null pointers first, then the region size (the order of the refusals).
inline IppStatus checkPtrs(std::initializer_list<const void*> ptrs, IppiSize roi) {
  for (const void* p : ptrs)
    if (!p) return ippStsNullPtrErr;
  return checkSize(roi);
}

// Bytes a row of `width` pixels of `channels` samples of T spans when the
// pointer addresses one channel and steps by `pixelSamples` (pointer rule of
// the channel copies): (pixelSamples·(width − 1) + channels) samples.
template <typename T>
inline int64_t spanBytes(int width, int pixelSamples, int channels = -1) {
  if (channels < 0) channels = pixelSamples;
  return ((int64_t)pixelSamples * (width - 1) + channels) * (int64_t)sizeof(T);
}

// Full check of an interleaved image of `channels` samples of T per pixel.
template <typename T>
inline IppStatus checkImg(const T* p, int step, IppiSize roi, int channels = 1) {
  return checkImage(p, step, (int64_t)roi.width * channels * (int64_t)sizeof(T), (int)sizeof(T));
}

// First non-zero status of a list (checks run left to right).
inline IppStatus firstError(std::initializer_list<IppStatus> list) {
  for (IppStatus s : list)
    if (s != ippStsNoErr) return s;
  return ippStsNoErr;
}

template <typename T>
inline T* row(T* base, int step, int y) {
  using Byte = typename std::conditional<std::is_const<T>::value, const char, char>::type;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + (ptrdiff_t)y * step);
}

template <typename T>
inline T* offset(T* base, int step, int dx, int dy) {
  return row(base, step, dy) + dx;
}

// Integer limits of a destination type.
template <typename T>
struct Lim {
  static constexpr int64_t lo = std::numeric_limits<T>::min();
  static constexpr int64_t hi = std::numeric_limits<T>::max();
};

template <typename T>
inline T clampInt(int64_t v) {
  return (T)(v < Lim<T>::lo ? Lim<T>::lo : (v > Lim<T>::hi ? Lim<T>::hi : v));
}

// Float to integer: nearest with halves to even, then saturated; NaN gives
// the type's minimum for signed types and 0 for unsigned ones (as OpenCV's
// saturating cast does).
template <typename T>
inline T roundSat(double v) {
  if (std::isnan(v)) return std::is_signed<T>::value ? (T)Lim<T>::lo : (T)0;
  if (v <= (double)Lim<T>::lo) return (T)Lim<T>::lo;
  if (v >= (double)Lim<T>::hi) return (T)Lim<T>::hi;
  return (T)std::nearbyint(v);  // default rounding mode: halves to even
}

// Float to integer toward zero, then saturated; NaN as in roundSat.
template <typename T>
inline T truncSat(double v) {
  if (std::isnan(v)) return std::is_signed<T>::value ? (T)Lim<T>::lo : (T)0;
  if (v <= (double)Lim<T>::lo) return (T)Lim<T>::lo;
  if (v >= (double)Lim<T>::hi) return (T)Lim<T>::hi;
  return (T)std::trunc(v);
}

// num / den (den > 0) rounded to nearest, halves to even, exact.
inline int64_t divRoundEven(int64_t num, int64_t den) {
  int64_t q = num / den, r = num % den;
  if (r < 0) { r += den; --q; }  // floor division
  const int64_t twice = 2 * r;
  if (twice > den || (twice == den && (q & 1))) ++q;
  return q;
}

// The scale-factor rule: exact integer r × 2^−scale, halves to even (a
// negative scale multiplies). The caller saturates.
inline int64_t scaleResult(int64_t r, int scale) {
  if (scale == 0 || r == 0) return r;
  if (scale > 0) {
    if (scale > 62) return 0;
    return divRoundEven(r, (int64_t)1 << scale);
  }
  const int up = -scale;
  if (up > 24) return r > 0 ? INT64_C(1) << 40 : -(INT64_C(1) << 40);  // beyond every 16-bit type
  return r * ((int64_t)1 << up);
}

// Threads for the layer's own row loops: none inside a caller's parallel
// region or for small regions, else the stored limit, never more than the
// OpenMP maximum of the moment (OMP_NUM_THREADS, a caller's cap). Results
// never depend on it (each row is computed alone).
inline int rowThreads(IppiSize roi) {
  if (omp_in_parallel() || (int64_t)roi.width * roi.height < (1 << 16)) return 1;
  const int n = ippGetNumThreads(), m = omp_get_max_threads();
  return n < m ? n : m;
}

// Runs f(y) for every row of the region, in parallel when rowThreads allows.
// f must not throw.
template <typename F>
inline void forRows(IppiSize roi, F&& f) {
  const int nt = rowThreads(roi);
  if (nt <= 1) {
    for (int y = 0; y < roi.height; ++y) f(y);
    return;
  }
#pragma omp parallel for schedule(dynamic, 8) num_threads(nt)
  for (int y = 0; y < roi.height; ++y) f(y);
}

// Runs f(y, slot) over the rows on nt threads (nt from rowThreads); slot is
// 0 … nt − 1, so callers can hand every thread its own scratch row.
template <typename F>
inline void forRowsWith(IppiSize roi, int nt, F&& f) {
  if (nt <= 1) {
    for (int y = 0; y < roi.height; ++y) f(y, 0);
    return;
  }
#pragma omp parallel num_threads(nt)
  {
    const int slot = omp_get_thread_num();
#pragma omp for schedule(dynamic, 8)
    for (int y = 0; y < roi.height; ++y) f(y, slot);
  }
}

// dst = op(src, channel) over roi.width pixels of CH samples; dst may equal
// src. Checks every argument first.
template <int CH, typename S, typename D, typename Op>
IppStatus mapUnary(const S* src, int srcStep, D* dst, int dstStep, IppiSize roi, Op op) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, CH), checkImg(dst, dstStep, roi, CH)})) return st;
  forRows(roi, [&](int y) {
    const S* s = row(src, srcStep, y);
    D* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < CH; ++c) d[x * CH + c] = op(s[x * CH + c], c);
  });
  return ippStsNoErr;
}

// dst = op(a, b, channel); dst may equal a or b.
template <int CH, typename A, typename B, typename D, typename Op>
IppStatus mapBinary(const A* a, int aStep, const B* b, int bStep, D* dst, int dstStep, IppiSize roi, Op op) {
  if (IppStatus st = checkPtrs({a, b, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(a, aStep, roi, CH), checkImg(b, bStep, roi, CH),
                                 checkImg(dst, dstStep, roi, CH)}))
    return st;
  forRows(roi, [&](int y) {
    const A* pa = row(a, aStep, y);
    const B* pb = row(b, bStep, y);
    D* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < CH; ++c) d[x * CH + c] = op(pa[x * CH + c], pb[x * CH + c], c);
  });
  return ippStsNoErr;
}

// OpenCV header over a region (no copy).
template <typename T>
inline cv::Mat wrap(const T* p, int step, int width, int height, int channels = 1) {
  return cv::Mat(height, width, CV_MAKETYPE(cv::DataType<T>::depth, channels),
                 const_cast<T*>(p), (size_t)step);
}

// Header over the region grown by the reach of a neighbourhood operation
// (left, top, right, bottom pixels), and the inner sub-matrix that is the
// region itself. OpenCV filters given the inner matrix read the real pixels
// around it from the parent instead of inventing a border.
template <typename T>
inline cv::Mat wrapGrown(const T* p, int step, IppiSize roi, int left, int top, int right,
                         int bottom, int channels = 1) {
  const T* origin = offset(p, step, -left * channels, -top);
  cv::Mat grown = wrap(origin, step, roi.width + left + right, roi.height + top + bottom, channels);
  return grown(cv::Rect(left, top, roi.width, roi.height));
}

// Runs f, turning exceptions into status codes so nothing escapes the layer.
template <typename F>
inline IppStatus fence(F&& f) {
  try {
    f();
    return ippStsNoErr;
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  } catch (...) {
    return ippStsNotSupportedErr;
  }
}

// Levels in ascending order (equal neighbours allowed).
inline bool inOrder(const Ipp32f* levels, int n) {
  for (int i = 1; i < n; ++i)
    if (!(levels[i - 1] <= levels[i])) return false;
  return true;
}

// The interval of v, levels[0] <= v < levels[n − 1], in ordered levels: the
// count of levels at or below v (their upper bound), less one. Short tables
// count without branches; longer ones start from a bucket of a uniform grid
// over the levels' span and step over the few levels in it, so a sample
// costs neither a branching search nor a comparison with every level.
class OrderedLevels {
 public:
  OrderedLevels(const Ipp32f* lv, int n) : lv_(lv), n_(n) {
    const float span = lv[n - 1] - lv[0];
    if (n <= 8 || !(span > 0.f) || !std::isfinite(span) || !std::isfinite(lv[0])) return;
    scale_ = (float)kBuckets / span;
    // start_[b]: the last level whose bucket lies below b. Buckets never
    // decrease with the value, so such a level lies below every value of
    // bucket b, and the interval of those values starts at or after it.
    start_.assign(kBuckets, 0);
    int i = 0;
    for (int b = 1; b < kBuckets; ++b) {
      while (i + 1 < n && bucket(lv[i + 1]) < b) ++i;
      start_[(size_t)b] = bucket(lv[i]) < b ? i : 0;
    }
  }

  int interval(Ipp32f v) const {
    if (start_.empty()) {
      int k = -1;
      for (int i = 0; i < n_; ++i) k += lv_[i] <= v ? 1 : 0;
      return k;
    }
    int k = start_[(size_t)bucket(v)];
    while (lv_[k + 1] <= v) ++k;  // stops before the last level, which lies above v
    return k;
  }

 private:
  static constexpr int kBuckets = 1024;
  int bucket(Ipp32f v) const {
    const float t = (v - lv_[0]) * scale_;
    return t <= 0.f ? 0 : (t >= (float)(kBuckets - 1) ? kBuckets - 1 : (int)t);
  }

  const Ipp32f* lv_;
  int n_;
  float scale_ = 0.f;
  std::vector<int> start_;
};

}  // namespace kvipp
