/*
 * Implements IPP-style arithmetic, threshold and comparison routines on images, plus a few on
 * float vectors. A public routine supplies a small per-sample operation, and shared helpers walk
 * the rows and return the status. Integer routines compute in a wider type, divide by a power of
 * two, round and saturate; 8-bit ones choose their rounding once per call. Operand order differs
 * between the in-place and the two-source forms of subtraction and division, so check it before
 * reusing either.
 */
#include "platform/ipp_arith.h"

#include "platform/ipp_detail.h"

#include <algorithm>
#include <cmath>

using namespace kvipp;

namespace {

// In-place element-wise forms: srcDst = op(srcDst, c).
template <int CH, typename T, typename Op>
IppStatus inPlace(T* srcDst, int step, IppiSize roi, Op op) {
  // Source and destination are the same image, so an operation may depend only on the sample it
  // replaces. It also receives the channel index, which lets per-channel constants share this
  // path.
  return mapUnary<CH>(srcDst, step, srcDst, step, roi, [&](T v, int c) { return op(v, c); });
}

// srcDst = op(srcDst, src).
template <int CH, typename S, typename T, typename Op>
IppStatus withSource(const S* src, int srcStep, T* srcDst, int srcDstStep, IppiSize roi, Op op) {
  // The operation receives the destination sample first and the source second, which matters for
  // subtraction and division.
  return mapBinary<CH>(srcDst, srcDstStep, src, srcStep, srcDst, srcDstStep, roi,
                       [&](T d, S s, int) { return op(d, s); });
}

// Integer result r of type T under the scale-factor rule.
template <typename T>
inline T sfs(int64_t r, int scale) {
  // Scaling comes before clamping, so a sum beyond the range of T can still give an exact result
  // once divided. Callers widen to 64 bits first, which keeps even a product of two 16-bit samples
  // from overflowing.
  return clampInt<T>(scaleResult(r, scale));
}

// The scale-factor rule for results of 8-bit operands (they fit 32 bits).
// For scales 0..30 a call-free form replaces the 64-bit divide (same
// results), chosen once per call so the row loops vectorise.
struct Round8Shift {
  int scale;
  // mask selects the bits that the shift drops and half is the tie point: scale 3 gives mask 7 and
  // half 4.
  int32_t mask, half;
  // The scale must lie in 1..30: half shifts by s − 1, and 1 << 31 would not fit an int.
  // withRound8 keeps to this range.
  explicit Round8Shift(int s) : scale(s), mask((1 << s) - 1), half(1 << (s - 1)) {}
  Ipp8u operator()(int32_t r) const {
    // For a negative r the shift rounds down and the masked remainder stays non-negative, so one
    // rounding rule serves both signs.
    const int32_t q = r >> scale, rem = r & mask;
    // Rounds to nearest with ties to even: at scale 1, 5 gives q = 2 with a tie and stays 2, while
    // 7 gives q = 3 with a tie and becomes 4. Plain | and & avoid the branches of the logical
    // operators.
    const int32_t v = q + (int32_t)((rem > half) | ((rem == half) & (q & 1)));
    return (Ipp8u)(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
};
// Scale 0 has nothing to round, and the shift form cannot express it because half would need a
// shift by -1.
struct Round8Clamp {
  Ipp8u operator()(int32_t r) const { return (Ipp8u)(r < 0 ? 0 : (r > 255 ? 255 : r)); }
};
// Takes the scales outside 0..30, negative ones included, through the general 64-bit rule.
struct Round8Any {
  int scale;
  Ipp8u operator()(int32_t r) const { return sfs<Ipp8u>(r, scale); }
};
// run is a generic callable, compiled once for each rounding type, so the scale is tested here and
// not for every pixel. All three instances must return an IppStatus.
template <typename Run>
IppStatus withRound8(int scale, Run&& run) {
  if (scale == 0) return run(Round8Clamp{});
  if (scale >= 1 && scale <= 30) return run(Round8Shift(scale));
  return run(Round8Any{scale});
}

// Vector counterpart of inPlace. A null pointer is reported before a bad length, and a length
// below 1 is an error, not an empty success. The operation gets the element index so that it can
// read a second vector.
template <typename Op>
IppStatus vecMap(Ipp32f* srcDst, int len, Op op) {
  if (!srcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = op(srcDst[i], i);
  return ippStsNoErr;
}

// Any value not listed falls to the greater-than case, so callers check the operator with validOp
// first. For floats, a NaN on either side makes all five comparisons false.
template <typename T>
bool compare(T a, T b, IppCmpOp op) {
  switch (op) {
    case ippCmpLess: return a < b;
    case ippCmpLessEq: return a <= b;
    case ippCmpEq: return a == b;
    case ippCmpGreaterEq: return a >= b;
    default: return a > b;
  }
}

// Relies on the enum placing ippCmpLess first and ippCmpGreater last, with the other operators
// between them.
bool validOp(IppCmpOp op) { return op >= ippCmpLess && op <= ippCmpGreater; }

// The result is a mask of 255 or 0 per pixel, the form in which kvToggleFilter32f hands it to a
// masked copy. The operator is checked before any pixel is touched.
template <typename T>
IppStatus compareImages(const T* src1, int s1, const T* src2, int s2, Ipp8u* dst, int d, IppiSize roi, IppCmpOp op) {
  if (!validOp(op)) return ippStsBadArgErr;
  return mapBinary<1>(src1, s1, src2, s2, dst, d, roi,
                      [op](T a, T b, int) { return compare(a, b, op) ? (Ipp8u)255 : (Ipp8u)0; });
}

// The constant is the right-hand operand: ippCmpLess marks pixels that are below value.
template <typename T>
IppStatus compareValue(const T* src, int s, T value, Ipp8u* dst, int d, IppiSize roi, IppCmpOp op) {
  if (!validOp(op)) return ippStsBadArgErr;
  return mapUnary<1>(src, s, dst, d, roi,
                     [op, value](T a, int) { return compare(a, value, op) ? (Ipp8u)255 : (Ipp8u)0; });
}

// Raises samples below the limit to the limit. t must hold one limit per channel, CH in all, and
// is tested here because the lambda reads it for each sample. A NaN sample compares false and
// passes through unchanged.
template <int CH, typename T>
IppStatus thresholdLT(T* srcDst, int step, IppiSize roi, const T* t) {
  if (!t) return ippStsNullPtrErr;
  return inPlace<CH>(srcDst, step, roi, [t](T v, int c) { return v < t[c] ? t[c] : v; });
}

// The mirror of thresholdLT: lowers samples above the limit, again leaving NaN as it is.
template <int CH, typename T>
IppStatus thresholdGT(T* srcDst, int step, IppiSize roi, const T* t) {
  if (!t) return ippStsNullPtrErr;
  return inPlace<CH>(srcDst, step, roi, [t](T v, int c) { return v > t[c] ? t[c] : v; });
}

}  // namespace

// --- 32f element-wise ---------------------------------------------------------

IppStatus ippiAdd_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi, [](Ipp32f d, Ipp32f s) { return d + s; });
}
IppStatus ippiAdd_32f_C3IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return withSource<3>(src, srcStep, srcDst, srcDstStep, roi, [](Ipp32f d, Ipp32f s) { return d + s; });
}
IppStatus ippiAdd_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi) {
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp32f a, Ipp32f b, int) { return a + b; });
}
IppStatus ippiSub_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  // Computes srcDst − src, so the image being overwritten is the minuend.
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi, [](Ipp32f d, Ipp32f s) { return d - s; });
}
IppStatus ippiSub_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi) {
  // Computes src2 − src1: with 3 in the first image and 10 in the second the result is 7. Swapping
  // the arguments flips the sign.
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp32f a, Ipp32f b, int) { return b - a; });
}
IppStatus ippiMul_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi, [](Ipp32f d, Ipp32f s) { return d * s; });
}
IppStatus ippiMul_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi) {
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp32f a, Ipp32f b, int) { return a * b; });
}
IppStatus ippiDiv_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  // Computes srcDst / src. A zero divisor is not tested here; float division then yields an
  // infinity, or NaN for 0 / 0.
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi, [](Ipp32f d, Ipp32f s) { return d / s; });
}
IppStatus ippiDiv_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi) {
  // The first image is the divisor: src1 = 4 and src2 = 12 give 3.
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp32f a, Ipp32f b, int) { return b / a; });
}

IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return inPlace<1>(srcDst, srcDstStep, roi, [value](Ipp32f v, int) { return v + value; });
}
IppStatus ippiAddC_32f_C3IR(const Ipp32f value[3], Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  // The array is read inside the per-sample lambda, so a null has to be caught before the walk
  // starts.
  if (!value) return ippStsNullPtrErr;
  return inPlace<3>(srcDst, srcDstStep, roi, [value](Ipp32f v, int c) { return v + value[c]; });
}
IppStatus ippiAddC_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f value, Ipp32f* dst, int dstStep, IppiSize roi) {
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [value](Ipp32f v, int) { return v + value; });
}
IppStatus ippiSubC_32f_C1IR(Ipp32f value, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return inPlace<1>(srcDst, srcDstStep, roi, [value](Ipp32f v, int) { return v - value; });
}
IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return inPlace<1>(srcDst, srcDstStep, roi, [value](Ipp32f v, int) { return v * value; });
}
IppStatus ippiMulC_32f_C3IR(const Ipp32f value[3], Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  if (!value) return ippStsNullPtrErr;
  // The channel index picks the factor, so {1, 0.5, 2} leaves the first channel alone, halves the
  // second and doubles the third.
  return inPlace<3>(srcDst, srcDstStep, roi, [value](Ipp32f v, int c) { return v * value[c]; });
}
IppStatus ippiMulC_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f value, Ipp32f* dst, int dstStep, IppiSize roi) {
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [value](Ipp32f v, int) { return v * value; });
}
IppStatus ippiMulC_32f_C3R(const Ipp32f* src, int srcStep, const Ipp32f value[3], Ipp32f* dst, int dstStep,
                           IppiSize roi) {
  if (!value) return ippStsNullPtrErr;
  return mapUnary<3>(src, srcStep, dst, dstStep, roi, [value](Ipp32f v, int c) { return v * value[c]; });
}

IppStatus ippiAbs_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [](Ipp32f v, int) { return std::fabs(v); });
}
IppStatus ippiAbs_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return inPlace<1>(srcDst, srcDstStep, roi, [](Ipp32f v, int) { return std::fabs(v); });
}
IppStatus ippiSqr_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return mapUnary<1>(src, srcStep, dst, dstStep, roi, [](Ipp32f v, int) { return v * v; });
}
IppStatus ippiSqr_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return inPlace<1>(srcDst, srcDstStep, roi, [](Ipp32f v, int) { return v * v; });
}
IppStatus ippiSqrt_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  // Negative samples become NaN, so clamp them beforehand where that matters.
  return inPlace<1>(srcDst, srcDstStep, roi, [](Ipp32f v, int) { return std::sqrt(v); });
}
IppStatus ippiLn_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  // Natural logarithm: 0 gives minus infinity and a negative sample NaN. Applying
  // ippiThreshold_LT_32f_C1IR first with a small positive level avoids both.
  return inPlace<1>(srcDst, srcDstStep, roi, [](Ipp32f v, int) { return std::log(v); });
}
IppStatus ippiExp_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  // Single precision overflows to infinity for samples above about 88.7.
  return inPlace<1>(srcDst, srcDstStep, roi, [](Ipp32f v, int) { return std::exp(v); });
}

IppStatus ippiAbsDiff_8u_C1R(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step, Ipp8u* dst,
                             int dstStep, IppiSize roi) {
  // Subtracting the smaller from the larger keeps the result within the unsigned range: 10 and 250
  // give 240, with no wrap and no need to clamp.
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp8u a, Ipp8u b, int) { return (Ipp8u)(a > b ? a - b : b - a); });
}
IppStatus ippiAbsDiff_16u_C1R(const Ipp16u* src1, int src1Step, const Ipp16u* src2, int src2Step, Ipp16u* dst,
                              int dstStep, IppiSize roi) {
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp16u a, Ipp16u b, int) { return (Ipp16u)(a > b ? a - b : b - a); });
}
IppStatus ippiAbsDiff_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                              int dstStep, IppiSize roi) {
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                      [](Ipp32f a, Ipp32f b, int) { return std::fabs(a - b); });
}

namespace {
// Adds a × b to an accumulator image. It has its own loop because three images are read, the
// destination included, which neither mapUnary nor mapBinary covers.
template <typename S>
IppStatus addProduct(const S* src1, int s1, const S* src2, int s2, Ipp32f* srcDst, int sd, IppiSize roi) {
  // Pointers are checked before steps, so a null is reported first when both are wrong. A non-zero
  // status ends the call before any pixel changes.
  if (IppStatus st = checkPtrs({src1, src2, srcDst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src1, s1, roi), checkImg(src2, s2, roi), checkImg(srcDst, sd, roi)}))
    return st;
  forRows(roi, [&](int y) {
    const S* a = row(src1, s1, y);
    const S* b = row(src2, s2, y);
    Ipp32f* d = row(srcDst, sd, y);
    // Both factors become float before the multiplication, as 65535 × 65535 would overflow an int.
    // Float holds integers exactly only up to 2^24, so large 16-bit products and long
    // accumulations are rounded.
    for (int x = 0; x < roi.width; ++x) d[x] += (Ipp32f)a[x] * (Ipp32f)b[x];
  });
  return ippStsNoErr;
}
}  // namespace

IppStatus ippiAddProduct_8u32f_C1IR(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step,
                                    Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return addProduct(src1, src1Step, src2, src2Step, srcDst, srcDstStep, roi);
}
IppStatus ippiAddProduct_16u32f_C1IR(const Ipp16u* src1, int src1Step, const Ipp16u* src2, int src2Step,
                                     Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return addProduct(src1, src1Step, src2, src2Step, srcDst, srcDstStep, roi);
}
IppStatus ippiAddProduct_32f_C1IR(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step,
                                  Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return addProduct(src1, src1Step, src2, src2Step, srcDst, srcDstStep, roi);
}

// --- vectors ------------------------------------------------------------------

IppStatus ippsAdd_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len) {
  if (!src) return ippStsNullPtrErr;
  // The lambda reads src at the same index, so src needs at least len elements; its null test has
  // to come first because vecMap sees srcDst alone.
  return vecMap(srcDst, len, [src](Ipp32f v, int i) { return v + src[i]; });
}
IppStatus ippsDiv_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len) {
  if (!src) return ippStsNullPtrErr;
  // srcDst is the dividend and src the divisor, as in the in-place image form.
  return vecMap(srcDst, len, [src](Ipp32f v, int i) { return v / src[i]; });
}
IppStatus ippsMulC_32f_I(Ipp32f value, Ipp32f* srcDst, int len) {
  return vecMap(srcDst, len, [value](Ipp32f v, int) { return v * value; });
}
IppStatus ippsSubC_32f_I(Ipp32f value, Ipp32f* srcDst, int len) {
  return vecMap(srcDst, len, [value](Ipp32f v, int) { return v - value; });
}
IppStatus ippsAddC_32f_I(Ipp32f value, Ipp32f* srcDst, int len) {
  return vecMap(srcDst, len, [value](Ipp32f v, int) { return v + value; });
}
IppStatus ippsThreshold_LT_32f_I(Ipp32f* srcDst, int len, Ipp32f level) {
  // A lower bound: samples below level become level, and a NaN stays NaN.
  return vecMap(srcDst, len, [level](Ipp32f v, int) { return v < level ? level : v; });
}
IppStatus ippsThreshold_GT_32f_I(Ipp32f* srcDst, int len, Ipp32f level) {
  return vecMap(srcDst, len, [level](Ipp32f v, int) { return v > level ? level : v; });
}
IppStatus ippsSub_16s_I(const Ipp16s* src, Ipp16s* srcDst, int len) {
  // vecMap handles only floats, so this routine repeats its checks and their order. The difference
  // is formed in 64 bits and saturated: -30000 − 10000 gives -32768.
  if (!src || !srcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = clampInt<Ipp16s>((int64_t)srcDst[i] - src[i]);
  return ippStsNoErr;
}

// --- integer, scaled ----------------------------------------------------------

IppStatus ippiAdd_8u_C1IRSfs(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                             int scale) {
  // The lambda is instantiated for the chosen rounding form. 200 + 100 at scale 1 gives 150, while
  // at scale 0 the 300 saturates to 255.
  return withRound8(scale, [&](auto round) {
    return withSource<1>(src, srcStep, srcDst, srcDstStep, roi,
                       [=](Ipp8u d, Ipp8u s) { return round((int32_t)d + s); });
  });
}
IppStatus ippiAdd_16u_C1IRSfs(const Ipp16u* src, int srcStep, Ipp16u* srcDst, int srcDstStep, IppiSize roi,
                              int scale) {
  // The 16-bit forms skip the 8-bit shortcut and go through sfs with a 64-bit sum for every scale.
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi,
                       [scale](Ipp16u d, Ipp16u s) { return sfs<Ipp16u>((int64_t)d + s, scale); });
}
IppStatus ippiAdd_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                              int scale) {
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi,
                       [scale](Ipp16s d, Ipp16s s) { return sfs<Ipp16s>((int64_t)d + s, scale); });
}
IppStatus ippiSub_8u_C1IRSfs(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                             int scale) {
  // srcDst − src may be negative, and an unsigned result then saturates at 0: 10 − 20 gives 0 and
  // not 246.
  return withRound8(scale, [&](auto round) {
    return withSource<1>(src, srcStep, srcDst, srcDstStep, roi,
                       [=](Ipp8u d, Ipp8u s) { return round((int32_t)d - s); });
  });
}
IppStatus ippiSub_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                              int scale) {
  // The signed result keeps negative differences; only what lies outside -32768..32767 after
  // scaling saturates.
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi,
                       [scale](Ipp16s d, Ipp16s s) { return sfs<Ipp16s>((int64_t)d - s, scale); });
}
IppStatus ippiMul_8u_C1IRSfs(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                             int scale) {
  // The largest product, 255 × 255 = 65025, fits easily into 32 bits. Scale 8 brings it back to 8
  // bits: 65025 / 256 = 254.004, stored as 254.
  return withRound8(scale, [&](auto round) {
    return withSource<1>(src, srcStep, srcDst, srcDstStep, roi,
                       [=](Ipp8u d, Ipp8u s) { return round((int32_t)d * s); });
  });
}

IppStatus ippiAddC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  return withRound8(scale, [&](auto round) {
    return inPlace<1>(srcDst, srcDstStep, roi, [=](Ipp8u v, int) { return round((int32_t)v + value); });
  });
}
IppStatus ippiAddC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  if (!value) return ippStsNullPtrErr;
  // Each channel gets its own constant, while the scale and its rounding form are common to all
  // three.
  return withRound8(scale, [&](auto round) {
    return inPlace<3>(srcDst, srcDstStep, roi,
                    [=](Ipp8u v, int c) { return round((int32_t)v + value[c]); });
  });
}
IppStatus ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  return withRound8(scale, [&](auto round) {
    return inPlace<1>(srcDst, srcDstStep, roi, [=](Ipp8u v, int) { return round((int32_t)v - value); });
  });
}
IppStatus ippiSubC_8u_C1RSfs(const Ipp8u* src, int srcStep, Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi,
                             int scale) {
  return withRound8(scale, [&](auto round) {
    return mapUnary<1>(src, srcStep, dst, dstStep, roi,
                     [=](Ipp8u v, int) { return round((int32_t)v - value); });
  });
}
IppStatus ippiSubC_16u_C1RSfs(const Ipp16u* src, int srcStep, Ipp16u value, Ipp16u* dst, int dstStep,
                              IppiSize roi, int scale) {
  // The difference is widened before subtracting, so a value above the sample gives a negative
  // number that saturates to 0.
  return mapUnary<1>(src, srcStep, dst, dstStep, roi,
                     [=](Ipp16u v, int) { return sfs<Ipp16u>((int64_t)v - value, scale); });
}
IppStatus ippiSubCRev_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  // The constant is the minuend here, so a value of 255 at scale 0 inverts the image: 30 becomes
  // 225.
  return withRound8(scale, [&](auto round) {
    return inPlace<1>(srcDst, srcDstStep, roi, [=](Ipp8u v, int) { return round((int32_t)value - v); });
  });
}
IppStatus ippiMulC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  return withRound8(scale, [&](auto round) {
    return inPlace<1>(srcDst, srcDstStep, roi, [=](Ipp8u v, int) { return round((int32_t)v * value); });
  });
}
IppStatus ippiMulC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  if (!value) return ippStsNullPtrErr;
  return withRound8(scale, [&](auto round) {
    return inPlace<3>(srcDst, srcDstStep, roi,
                    [=](Ipp8u v, int c) { return round((int32_t)v * value[c]); });
  });
}
IppStatus ippiMulC_8u_C4IRSfs(const Ipp8u value[4], Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  if (!value) return ippStsNullPtrErr;
  // All four channels are scaled, the fourth included, so value needs four entries; a factor of 1
  // at scale 0 leaves a channel unchanged.
  return withRound8(scale, [&](auto round) {
    return inPlace<4>(srcDst, srcDstStep, roi,
                    [=](Ipp8u v, int c) { return round((int32_t)v * value[c]); });
  });
}
IppStatus ippiMulC_16u_C1IRSfs(Ipp16u value, Ipp16u* srcDst, int srcDstStep, IppiSize roi, int scale) {
  // A product can reach 65535 × 65535 = 4294836225, beyond a 32-bit int, hence the 64-bit operand.
  return inPlace<1>(srcDst, srcDstStep, roi,
                    [=](Ipp16u v, int) { return sfs<Ipp16u>((int64_t)v * value, scale); });
}
IppStatus ippiMulC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int srcDstStep, IppiSize roi, int scale) {
  return inPlace<1>(srcDst, srcDstStep, roi,
                    [=](Ipp16s v, int) { return sfs<Ipp16s>((int64_t)v * value, scale); });
}

IppStatus ippiAbs_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi) {
  // The negation is done in 64 bits because -32768 has no positive counterpart in 16 bits; it
  // becomes 32768 and saturates to 32767.
  return inPlace<1>(srcDst, srcDstStep, roi, [](Ipp16s v, int) { return clampInt<Ipp16s>(v < 0 ? -(int64_t)v : v); });
}

IppStatus ippiAlphaCompC_8u_C1R(const Ipp8u* src1, int src1Step, Ipp8u alpha1, const Ipp8u* src2, int src2Step,
                                Ipp8u alpha2, Ipp8u* dst, int dstStep, IppiSize roi, IppiAlphaType alphaType) {
  // Other blend modes are turned away before the images are looked at.
  if (alphaType != ippAlphaPlus) return ippStsNotSupportedErr;
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi, [=](Ipp8u a, Ipp8u b, int) {
    // The alphas are weights in 255ths and the sum is divided once, so rounding happens a single
    // time. Two samples of 200 with both alphas 128 give 51200 / 255 = 200.78, stored as 201.
    // Alphas adding up to more than 255 can push the sum past 255, hence the clamp.
    return clampInt<Ipp8u>(divRoundEven((int64_t)alpha1 * a + (int64_t)alpha2 * b, 255));
  });
}

IppStatus ippiAndC_8u_C1IR(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi) {
  return inPlace<1>(srcDst, srcDstStep, roi, [value](Ipp8u v, int) { return (Ipp8u)(v & value); });
}
IppStatus ippiOr_8u_C1IR(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi) {
  return withSource<1>(src, srcStep, srcDst, srcDstStep, roi, [](Ipp8u d, Ipp8u s) { return (Ipp8u)(d | s); });
}

// --- thresholds -----------------------------------------------------------------

IppStatus ippiThreshold_LT_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, Ipp32f threshold) {
  // The address of the by-value parameter serves as a one-element limit array; it stays valid
  // because the walk finishes before this function returns.
  return thresholdLT<1>(srcDst, srcDstStep, roi, &threshold);
}
IppStatus ippiThreshold_LT_32f_C3IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f threshold[3]) {
  return thresholdLT<3>(srcDst, srcDstStep, roi, threshold);
}
IppStatus ippiThreshold_LT_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, Ipp16s threshold) {
  return thresholdLT<1>(srcDst, srcDstStep, roi, &threshold);
}
IppStatus ippiThreshold_GT_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, Ipp32f threshold) {
  return thresholdGT<1>(srcDst, srcDstStep, roi, &threshold);
}
IppStatus ippiThreshold_GT_32f_C3IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f threshold[3]) {
  return thresholdGT<3>(srcDst, srcDstStep, roi, threshold);
}
IppStatus ippiThreshold_GT_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, Ipp8u threshold) {
  return thresholdGT<1>(srcDst, srcDstStep, roi, &threshold);
}
IppStatus ippiThreshold_GT_16u_C1IR(Ipp16u* srcDst, int srcDstStep, IppiSize roi, Ipp16u threshold) {
  return thresholdGT<1>(srcDst, srcDstStep, roi, &threshold);
}
IppStatus ippiThreshold_GT_16u_C3IR(Ipp16u* srcDst, int srcDstStep, IppiSize roi, const Ipp16u threshold[3]) {
  return thresholdGT<3>(srcDst, srcDstStep, roi, threshold);
}
IppStatus ippiThreshold_GT_16u_AC4IR(Ipp16u* srcDst, int srcDstStep, IppiSize roi, const Ipp16u threshold[3]) {
  // The limits cover three channels of a four-channel image, which the shared helper cannot
  // express, so this routine checks and walks the rows itself.
  if (!threshold) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({srcDst}, roi)) return st;
  // The trailing 4 has the step checked against four samples per pixel, although only three are
  // changed.
  if (IppStatus st = checkImg(srcDst, srcDstStep, roi, 4)) return st;
  forRows(roi, [&](int y) {
    Ipp16u* p = row(srcDst, srcDstStep, y);
    // Samples of pixel x start at 4 × x, and c stops at 2, so the fourth sample of each pixel
    // keeps its value.
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < 3; ++c)
        if (p[4 * x + c] > threshold[c]) p[4 * x + c] = threshold[c];
  });
  return ippStsNoErr;
}

// --- comparisons ----------------------------------------------------------------

IppStatus ippiCompare_8u_C1R(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step, Ipp8u* dst,
                             int dstStep, IppiSize roi, IppCmpOp op) {
  return compareImages(src1, src1Step, src2, src2Step, dst, dstStep, roi, op);
}
IppStatus ippiCompare_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp8u* dst,
                              int dstStep, IppiSize roi, IppCmpOp op) {
  // Pixels where either image holds NaN get 0 under every operator, so a mask and the mask of the
  // opposite operator need not add up to the full image.
  return compareImages(src1, src1Step, src2, src2Step, dst, dstStep, roi, op);
}
IppStatus ippiCompareC_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi,
                              IppCmpOp op) {
  return compareValue(src, srcStep, value, dst, dstStep, roi, op);
}
IppStatus ippiCompareC_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f value, Ipp8u* dst, int dstStep,
                               IppiSize roi, IppCmpOp op) {
  // The test is exact, without a tolerance, so ippCmpEq on computed floats marks only samples
  // equal to value, with -0.0 and 0.0 counting as equal.
  return compareValue(src, srcStep, value, dst, dstStep, roi, op);
}
