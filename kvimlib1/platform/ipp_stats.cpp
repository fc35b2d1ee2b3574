/*
 * Reduces an image region to means, sums, extremes or histograms. Each entry point validates its
 * arguments through checkSrc, then walks the region row by row, stepping by srcStep bytes, and
 * writes its result at the end or counts straight into the caller's bins. Means and sums share one
 * integer accumulator, the even histograms share a per-channel counter, and the 8-bit minimum is
 * taken from the min/max scan. Only the float maximum hands its rows to forRows.
 */
#include "platform/ipp_stats.h"

#include "platform/ipp_detail.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace kvipp;

namespace {

// Returns the first failure, testing pointers before size and size before step. Success is 0,
// which is why callers can write "if (IppStatus st = …) return st". CH lets the step check account
// for interleaved channels.
template <int CH, typename T>
IppStatus checkSrc(const T* src, int srcStep, IppiSize roi, std::initializer_list<const void*> outs) {
  if (!src) return ippStsNullPtrErr;
  for (const void* p : outs)
    if (!p) return ippStsNullPtrErr;
  if (IppStatus st = checkSize(roi)) return st;
  return checkImg(src, srcStep, roi, CH);
}

// Integer sums of each channel.
template <int CH>
void sums(const Ipp8u* src, int srcStep, IppiSize roi, int64_t out[CH]) {
  // The 64-bit totals matter: at 255 per pixel a signed 32-bit sum would overflow after about 8.4
  // million pixels.
  for (int c = 0; c < CH; ++c) out[c] = 0;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = row(src, srcStep, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < CH; ++c) out[c] += s[x * CH + c];
  }
}

// Checks one even-histogram channel set.
IppStatus checkEven(const Ipp32s* hist, const Ipp32s* levels, int nLevels, Ipp32s lower, Ipp32s upper) {
  if (!hist || !levels) return ippStsNullPtrErr;
  if (nLevels < 2) return ippStsSizeErr;
  if (lower >= upper) return ippStsBadArgErr;
  return ippStsNoErr;
}

// Fills the levels and counts channel c of CH-sample pixels.
template <int CH>
void evenHistogram(const Ipp8u* src, int srcStep, IppiSize roi, int c, Ipp32s* hist, Ipp32s* levels, int nLevels,
                   Ipp32s lower, Ipp32s upper) {
  // Multiplying before dividing in 64 bits avoids overflow and makes the last level exactly upper.
  // Lower 0, upper 10 and 4 levels give 0, 3, 6, 10.
  for (int k = 0; k < nLevels; ++k)
    levels[k] = (Ipp32s)(lower + (int64_t)k * ((int64_t)upper - lower) / (nLevels - 1));
  // Bin of every 8-bit value, −1 outside the levels.
  int bin[256];
  // The bin is the last level not above v. With levels 0, 3, 6, 10, v = 6 gives k = 2, while v =
  // 10 gives k = 3, past the last bin, hence −1. When levels repeat, as in 0, 0, 1, 1, 2, the
  // value 0 lands in bin 1 and the empty interval 0 stays at zero.
  for (int v = 0; v < 256; ++v) {
    const Ipp32s* up = std::upper_bound(levels, levels + nLevels, v);
    const int k = (int)(up - levels) - 1;
    bin[v] = (k >= 0 && k < nLevels - 1) ? k : -1;
  }
  // There is one bin fewer than levels, so hist needs only nLevels − 1 elements.
  std::fill(hist, hist + nLevels - 1, 0);
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = row(src, srcStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const int k = bin[s[x * CH + c]];
      if (k >= 0) ++hist[k];
    }
  }
}

}  // namespace

IppStatus ippiMean_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp64f* mean) {
  if (IppStatus st = checkSrc<1>(src, srcStep, roi, {mean})) return st;
  int64_t s[1];
  sums<1>(src, srcStep, roi, s);
  *mean = (double)s[0] / ((double)roi.width * roi.height);
  return ippStsNoErr;
}

IppStatus ippiMean_8u_C3R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp64f mean[3]) {
  if (IppStatus st = checkSrc<3>(src, srcStep, roi, {mean})) return st;
  int64_t s[3];
  sums<3>(src, srcStep, roi, s);
  // Width is widened before the product, so the pixel count cannot overflow int.
  for (int c = 0; c < 3; ++c) mean[c] = (double)s[c] / ((double)roi.width * roi.height);
  return ippStsNoErr;
}

IppStatus ippiSum_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp64f* sum) {
  if (IppStatus st = checkSrc<1>(src, srcStep, roi, {sum})) return st;
  int64_t s[1];
  sums<1>(src, srcStep, roi, s);
  *sum = (double)s[0];
  return ippStsNoErr;
}

// The maximum skipping NaN, the last of equal values (so of −0 and +0 the
// later one). Rows are scanned in parallel and their maxima folded in row
// order by the same rule, which gives what one scan of the whole gives.
IppStatus ippiMax_32f_C1R(const Ipp32f* src, int srcStep, IppiSize roi, Ipp32f* max) {
  if (IppStatus st = checkSrc<1>(src, srcStep, roi, {max})) return st;
  struct RowMax {
    float m;
    bool any;
  };
  // One slot per row, so concurrent rows never write the same element.
  std::vector<RowMax> rows((size_t)roi.height);
  forRows(roi, [&](int y) {
    const Ipp32f* s = row(src, srcStep, y);
    // Starting at −infinity with >= lets a row of −infinity pixels still set any, which tells it
    // apart from a row of NaN.
    float m = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (int x = 0; x < roi.width; ++x) {
      if (s[x] >= m) {  // false for NaN
        m = s[x];
        any = true;
      }
    }
    rows[(size_t)y] = {m, any};
  });
  float m = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (const RowMax& r : rows)
    if (r.any && r.m >= m) {
      m = r.m;
      any = true;
    }
  *max = any ? m : std::numeric_limits<float>::quiet_NaN();
  return ippStsNoErr;
}

IppStatus ippiMin_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp8u* min) {
  // Receives the maximum, which is dropped; the min/max call does the argument checks.
  Ipp8u hi;
  return ippiMinMax_8u_C1R(src, srcStep, roi, min, &hi);
}

IppStatus ippiMinMax_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp8u* min, Ipp8u* max) {
  if (IppStatus st = checkSrc<1>(src, srcStep, roi, {min, max})) return st;
  // Opposite extremes as starting values, so the first pixel replaces them whatever it is.
  Ipp8u lo = 255, hi = 0;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = row(src, srcStep, y);
    for (int x = 0; x < roi.width; ++x) {
      lo = std::min(lo, s[x]);
      hi = std::max(hi, s[x]);
    }
  }
  *min = lo;
  *max = hi;
  return ippStsNoErr;
}

IppStatus ippiHistogramEven_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp32s* hist, Ipp32s* levels,
                                   int nLevels, Ipp32s lower, Ipp32s upper) {
  // The output list is empty because checkEven tests hist and levels next.
  if (IppStatus st = checkSrc<1>(src, srcStep, roi, {})) return st;
  if (IppStatus st = checkEven(hist, levels, nLevels, lower, upper)) return st;
  evenHistogram<1>(src, srcStep, roi, 0, hist, levels, nLevels, lower, upper);
  return ippStsNoErr;
}

IppStatus ippiHistogramEven_8u_C3R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp32s* hist[3],
                                   Ipp32s* levels[3], int nLevels[3], Ipp32s lower[3], Ipp32s upper[3]) {
  // The five arrays themselves must be non-null before their elements are read below.
  if (IppStatus st = checkSrc<3>(src, srcStep, roi, {hist, levels, nLevels, lower, upper})) return st;
  // All channels are checked before the first is counted, so a bad third channel leaves the other
  // two sets unwritten.
  for (int c = 0; c < 3; ++c)
    if (IppStatus st = checkEven(hist[c], levels[c], nLevels[c], lower[c], upper[c])) return st;
  for (int c = 0; c < 3; ++c)
    evenHistogram<3>(src, srcStep, roi, c, hist[c], levels[c], nLevels[c], lower[c], upper[c]);
  return ippStsNoErr;
}

IppStatus ippiHistogramRange_32f_C1R(const Ipp32f* src, int srcStep, IppiSize roi, Ipp32s* hist,
                                     const Ipp32f* levels, int nLevels) {
  if (IppStatus st = checkSrc<1>(src, srcStep, roi, {hist, levels})) return st;
  if (nLevels < 2) return ippStsSizeErr;
  std::fill(hist, hist + nLevels - 1, 0);
  const Ipp32f* end = levels + nLevels;
  // Levels that pass inOrder are looked up through OrderedLevels, built once for the call;
  // otherwise each pixel does its own binary search.
  if (inOrder(levels, nLevels)) {
    const OrderedLevels ordered(levels, nLevels);
    for (int y = 0; y < roi.height; ++y) {
      const Ipp32f* s = row(src, srcStep, y);
      for (int x = 0; x < roi.width; ++x) {
        const float v = s[x];
        if (v >= levels[0] && v < levels[nLevels - 1]) ++hist[ordered.interval(v)];  // not outside, nor NaN
      }
    }
    return ippStsNoErr;
  }
  for (int y = 0; y < roi.height; ++y) {
    const Ipp32f* s = row(src, srcStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const float v = s[x];
      if (!(v >= levels[0] && v < levels[nLevels - 1])) continue;  // outside, or NaN
      const int k = (int)(std::upper_bound(levels, end, v) - levels) - 1;
      // Keeps the index inside the nLevels − 1 bins.
      if (k >= 0 && k < nLevels - 1) ++hist[k];
    }
  }
  return ippStsNoErr;
}
