#include "platform/ipp_lut.h"

#include "platform/ipp_detail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace kvipp;

namespace {

enum class Kind { Step, Linear, Cubic };

// A curve over knots whose levels and values have type L.
template <typename L>
struct Curve {
  const L* values;
  const L* levels;
  int n;
  Kind kind;

  // Interval k holding v, or −1 when v passes through unchanged.
  int interval(double v) const {
    if (!(v >= (double)levels[0] && v < (double)levels[n - 1])) return -1;  // outside, or NaN
    const int k = (int)(std::upper_bound(levels, levels + n, v, [](double a, L b) { return a < (double)b; }) -
                        levels) - 1;
    return (k >= 0 && k <= n - 2) ? k : -1;  // guards a table whose levels are out of order
  }

  double linear(int k, double v) const {
    const double l0 = levels[k], l1 = levels[k + 1], v0 = values[k], v1 = values[k + 1];
    return v0 + (v - l0) * (v1 - v0) / (l1 - l0);
  }

  // Cubic through knots j … j + 3 (Lagrange form), linear where two of
  // their levels coincide or with fewer than four knots.
  double cubic(int k, double v) const {
    if (n < 4) return linear(k, v);
    const int j = std::min(std::max(k - 1, 0), n - 4);
    double x[4], y[4];
    for (int m = 0; m < 4; ++m) x[m] = levels[j + m], y[m] = values[j + m];
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        if (x[a] == x[b]) return linear(k, v);
    double s = 0;
    for (int m = 0; m < 4; ++m) {
      double w = y[m];
      for (int l = 0; l < 4; ++l)
        if (l != m) w *= (v - x[l]) / (x[m] - x[l]);
      s += w;
    }
    return s;
  }
};

IppStatus checkTable(const void* values, const void* levels, int n) {
  if (!values || !levels) return ippStsNullPtrErr;
  if (n < 2) return ippStsSizeErr;
  return ippStsNoErr;
}

Ipp32f mapFloat(const Curve<Ipp32f>& c, Ipp32f v) {
  const int k = c.interval(v);
  if (k < 0) return v;
  switch (c.kind) {
    case Kind::Step: return c.values[k];
    case Kind::Linear: return (Ipp32f)c.linear(k, v);
    default: return (Ipp32f)c.cubic(k, v);
  }
}

Ipp16s map16s(const Curve<Ipp32s>& c, Ipp16s v) {
  const int k = c.interval(v);
  if (k < 0) return v;
  switch (c.kind) {
    case Kind::Step: return clampInt<Ipp16s>(c.values[k]);
    case Kind::Linear: {
      // Exact: values[k] + round((v − l0)·(v1 − v0) / (l1 − l0)).
      const int64_t l0 = c.levels[k], l1 = c.levels[k + 1], v0 = c.values[k], v1 = c.values[k + 1];
      return clampInt<Ipp16s>(v0 + divRoundEven(((int64_t)v - l0) * (v1 - v0), l1 - l0));
    }
    default:
      if (c.n < 4) return map16s({c.values, c.levels, c.n, Kind::Linear}, v);
      return roundSat<Ipp16s>(c.cubic(k, v));
  }
}


// A step curve of a float table with its levels in order: the same
// intervals and values as mapFloat.
struct OrderedStep {
  Curve<Ipp32f> c;
  OrderedLevels levels;
  Ipp32f map(Ipp32f v) const {
    if (!(v >= c.levels[0] && v < c.levels[c.n - 1])) return v;  // outside, or NaN
    return c.values[levels.interval(v)];
  }
};

// One row of a linear curve with ordered levels (d may be s), in blocks:
// the intervals and operands first, then the block's divisions as one loop
// the compiler can vectorise. The operations are mapFloat's, in double
// precision, so the values are the same bit for bit.
void mapOrderedLinearRow(const Curve<Ipp32f>& c, const OrderedLevels& levels, const Ipp32f* s, Ipp32f* d,
                         int width) {
  constexpr int kBlock = 256;
  double num[kBlock], den[kBlock], base[kBlock];
  Ipp32f in[kBlock];
  bool inside[kBlock];
  const Ipp32f *lv = c.levels, *vv = c.values;
  for (int x0 = 0; x0 < width; x0 += kBlock) {
    const int m = std::min(kBlock, width - x0);
    for (int i = 0; i < m; ++i) {
      const Ipp32f v = in[i] = s[x0 + i];
      inside[i] = v >= lv[0] && v < lv[c.n - 1];  // false outside and for NaN
      const int k = inside[i] ? levels.interval(v) : 0;
      const double l0 = lv[k], v0 = vv[k];
      num[i] = ((double)v - l0) * ((double)vv[k + 1] - v0);
      den[i] = (double)lv[k + 1] - l0;
      base[i] = v0;
    }
    for (int i = 0; i < m; ++i) {
      const Ipp32f mapped = (Ipp32f)(base[i] + num[i] / den[i]);
      d[x0 + i] = inside[i] ? mapped : in[i];
    }
  }
}

// The cubic curve of a float table with its levels in order, prepared once
// per call: for every interval the four knots' levels and the Lagrange
// weights y_m / prod(x_m - x_l), so a sample costs a search and a few
// products instead of twelve divisions. The sums differ from the divided
// form by a few units in the last place of a double, far below a float's.
class PreparedCubic {
 public:
  // False (nothing prepared) for tables the plain curve must serve: fewer
  // than four knots or levels out of order.
  bool prepare(const Curve<Ipp32f>& c) {
    if (c.n < 4 || !inOrder(c.levels, c.n)) return false;
    curve_ = c;
    levels_ = std::make_unique<OrderedLevels>(c.levels, c.n);
    spans_.resize((size_t)c.n - 1);
    for (int k = 0; k <= c.n - 2; ++k) {
      Span& s = spans_[(size_t)k];
      const int j = std::min(std::max(k - 1, 0), c.n - 4);
      for (int m = 0; m < 4; ++m) s.x[m] = c.levels[j + m];
      s.linear = false;
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
          if (s.x[a] == s.x[b]) s.linear = true;
      for (int m = 0; m < 4 && !s.linear; ++m) {
        double d = 1.0;
        for (int l = 0; l < 4; ++l)
          if (l != m) d *= s.x[m] - s.x[l];
        s.weight[m] = (double)c.values[j + m] / d;
      }
    }
    return true;
  }

  Ipp32f map(Ipp32f v) const {
    const Ipp32f* lv = curve_.levels;
    const int n = curve_.n;
    if (!(v >= lv[0] && v < lv[n - 1])) return v;  // outside, or NaN
    const int k = levels_->interval(v);
    const Span& s = spans_[(size_t)k];
    if (s.linear) return (Ipp32f)curve_.linear(k, v);
    const double t0 = v - s.x[0], t1 = v - s.x[1], t2 = v - s.x[2], t3 = v - s.x[3];
    const double t01 = t0 * t1, t23 = t2 * t3;
    return (Ipp32f)(s.weight[0] * (t1 * t23) + s.weight[1] * (t0 * t23) + s.weight[2] * (t01 * t3) +
                    s.weight[3] * (t01 * t2));
  }

  // map over a row (d may be s): two samples at a time on cubic spans, each
  // with map's double operations in map's order, so the values are the same
  // bit for bit; a pair with a sample outside the knots or on a linear span
  // goes through map.
  void mapRow(const Ipp32f* src, Ipp32f* dst, int width) const {
    int x = 0;
#if defined(__SSE2__)
    const Ipp32f* lv = curve_.levels;
    const Ipp32f lo = lv[0], hi = lv[curve_.n - 1];
    for (; x + 2 <= width; x += 2) {
      const Ipp32f a = src[x], b = src[x + 1];
      if (!(a >= lo && a < hi && b >= lo && b < hi)) {
        dst[x] = map(a);
        dst[x + 1] = map(b);
        continue;
      }
      const Span& sa = spans_[(size_t)levels_->interval(a)];
      const Span& sb = spans_[(size_t)levels_->interval(b)];
      if (sa.linear || sb.linear) {
        dst[x] = map(a);
        dst[x + 1] = map(b);
        continue;
      }
      const __m128d v = _mm_set_pd((double)b, (double)a);
      auto both = [&](const double* pa, const double* pb) { return _mm_loadh_pd(_mm_load_sd(pa), pb); };
      const __m128d t0 = _mm_sub_pd(v, both(&sa.x[0], &sb.x[0])), t1 = _mm_sub_pd(v, both(&sa.x[1], &sb.x[1]));
      const __m128d t2 = _mm_sub_pd(v, both(&sa.x[2], &sb.x[2])), t3 = _mm_sub_pd(v, both(&sa.x[3], &sb.x[3]));
      const __m128d t01 = _mm_mul_pd(t0, t1), t23 = _mm_mul_pd(t2, t3);
      __m128d r = _mm_mul_pd(both(&sa.weight[0], &sb.weight[0]), _mm_mul_pd(t1, t23));
      r = _mm_add_pd(r, _mm_mul_pd(both(&sa.weight[1], &sb.weight[1]), _mm_mul_pd(t0, t23)));
      r = _mm_add_pd(r, _mm_mul_pd(both(&sa.weight[2], &sb.weight[2]), _mm_mul_pd(t01, t3)));
      r = _mm_add_pd(r, _mm_mul_pd(both(&sa.weight[3], &sb.weight[3]), _mm_mul_pd(t01, t2)));
      const __m128 f = _mm_cvtpd_ps(r);
      _mm_storel_pi(reinterpret_cast<__m64*>(dst + x), f);
    }
#endif
    for (; x < width; ++x) dst[x] = map(src[x]);
  }

 private:
  struct Span {
    double x[4];
    double weight[4];
    bool linear;
  };
  Curve<Ipp32f> curve_{};
  std::unique_ptr<OrderedLevels> levels_;
  std::vector<Span> spans_;
};

IppStatus lut32f(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi, const Ipp32f* values,
                 const Ipp32f* levels, int n, Kind kind) {
  if (IppStatus st = checkTable(values, levels, n)) return st;
  const Curve<Ipp32f> c{values, levels, n, kind};
  PreparedCubic cubic;
  if (kind == Kind::Cubic && cubic.prepare(c)) {
    if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
    if (IppStatus st = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return st;
    forRows(roi, [&](int y) { cubic.mapRow(row(src, srcStep, y), row(dst, dstStep, y), roi.width); });
    return ippStsNoErr;
  }
  if (kind == Kind::Linear && inOrder(levels, n)) {
    if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
    if (IppStatus st = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return st;
    const OrderedLevels ordered(levels, n);
    forRows(roi, [&](int y) {
      mapOrderedLinearRow(c, ordered, row(src, srcStep, y), row(dst, dstStep, y), roi.width);
    });
    return ippStsNoErr;
  }
  if (kind == Kind::Step && inOrder(levels, n)) {
    const OrderedStep ordered{c, OrderedLevels(levels, n)};
    return mapUnary<1>(src, srcStep, dst, dstStep, roi, [&ordered](Ipp32f v, int) { return ordered.map(v); });
  }
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [&c](Ipp32f v, int) { return mapFloat(c, v); });
}

IppStatus lut16s(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi, const Ipp32s* values,
                 const Ipp32s* levels, int n, Kind kind) {
  if (IppStatus st = checkTable(values, levels, n)) return st;
  const Curve<Ipp32s> c{values, levels, n, kind};
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [&c](Ipp16s v, int) { return map16s(c, v); });
}

template <typename T>
IppStatus palette(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, const T* table, int bits) {
  if (!table) return ippStsNullPtrErr;
  if (bits < 1 || bits > 8 * (int)sizeof(T)) return ippStsBadArgErr;
  const unsigned mask = (1u << bits) - 1u;
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [=](T v, int) { return table[v & mask]; });
}

}  // namespace

IppStatus ippiLUT_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                          const Ipp32s* values, const Ipp32s* levels, int nLevels) {
  return lut16s(src, srcStep, dst, dstStep, roi, values, levels, nLevels, Kind::Step);
}
IppStatus ippiLUT_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, const Ipp32s* values,
                           const Ipp32s* levels, int nLevels) {
  return lut16s(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels, Kind::Step);
}
IppStatus ippiLUT_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                          const Ipp32f* values, const Ipp32f* levels, int nLevels) {
  return lut32f(src, srcStep, dst, dstStep, roi, values, levels, nLevels, Kind::Step);
}
IppStatus ippiLUT_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f* values,
                           const Ipp32f* levels, int nLevels) {
  return lut32f(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels, Kind::Step);
}

IppStatus ippiLUT_Linear_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                 const Ipp32s* values, const Ipp32s* levels, int nLevels) {
  return lut16s(src, srcStep, dst, dstStep, roi, values, levels, nLevels, Kind::Linear);
}
IppStatus ippiLUT_Linear_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, const Ipp32s* values,
                                  const Ipp32s* levels, int nLevels) {
  return lut16s(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels, Kind::Linear);
}
IppStatus ippiLUT_Linear_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                 const Ipp32f* values, const Ipp32f* levels, int nLevels) {
  return lut32f(src, srcStep, dst, dstStep, roi, values, levels, nLevels, Kind::Linear);
}
IppStatus ippiLUT_Linear_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f* values,
                                  const Ipp32f* levels, int nLevels) {
  return lut32f(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels, Kind::Linear);
}

IppStatus ippiLUT_Cubic_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                const Ipp32s* values, const Ipp32s* levels, int nLevels) {
  return lut16s(src, srcStep, dst, dstStep, roi, values, levels, nLevels, Kind::Cubic);
}
IppStatus ippiLUT_Cubic_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, const Ipp32s* values,
                                 const Ipp32s* levels, int nLevels) {
  return lut16s(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels, Kind::Cubic);
}
IppStatus ippiLUT_Cubic_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                const Ipp32f* values, const Ipp32f* levels, int nLevels) {
  return lut32f(src, srcStep, dst, dstStep, roi, values, levels, nLevels, Kind::Cubic);
}
IppStatus ippiLUT_Cubic_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f* values,
                                 const Ipp32f* levels, int nLevels) {
  return lut32f(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels, Kind::Cubic);
}

IppStatus ippiLUTPalette_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                const Ipp8u* table, int nBitSize) {
  return palette(src, srcStep, dst, dstStep, roi, table, nBitSize);
}
IppStatus ippiLUTPalette_16u_C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi,
                                 const Ipp16u* table, int nBitSize) {
  return palette(src, srcStep, dst, dstStep, roi, table, nBitSize);
}
