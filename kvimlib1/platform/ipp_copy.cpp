/*
 * Copies, fills, converts, transposes and border-extends images held as a first-pixel pointer plus
 * a row step in bytes, with a few plain vector counterparts. The exported functions are mostly
 * thin wrappers that fix the sample type, channel count or pixel stride of a template in the
 * anonymous namespace. The image templates check their arguments first and return the first
 * failing status before any write, then pass forRows a lambda that handles one row. Since rows may
 * run in parallel, such a lambda writes only to its own destination row. No state is kept between
 * calls.
 */
#include "platform/ipp_copy.h"

#include "platform/ipp_detail.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

using namespace kvipp;

namespace {

// Row-by-row copy of roi.width pixels of `ch` samples of T; rows may be at
// any step and dst may equal src.
template <typename T>
IppStatus copyRows(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, int ch = 1) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, ch), checkImg(dst, dstStep, roi, ch)}))
    return st;
  // Only the pixels are copied, not the padding up to the step: 5 pixels of 3 floats give 60
  // bytes. The cast comes first so that the product is formed in size_t.
  const size_t rowBytes = (size_t)roi.width * ch * sizeof(T);
  // Rows of separate images in parallel; images that share memory row by row
  // from the top, as one thread would.
  auto span = [&](const void* base, int step) {
    // The half-open byte range an image touches. Taking min and max keeps it right for a step of
    // either sign: 4 rows of 50 bytes at step -64 give last = -192 and the range b - 192 to b +
    // 50.
    const char* b = static_cast<const char*>(base);
    const int64_t last = (int64_t)(roi.height - 1) * step;
    return std::make_pair(b + std::min<int64_t>(0, last), b + std::max<int64_t>(0, last) + rowBytes);
  };
  const auto s = span(src, srcStep), d = span(dst, dstStep);
  // Ranges that merely touch count as separate. Two side-by-side regions of one buffer have
  // interleaved ranges, so they take the sequential path below even though no byte is shared.
  if (d.second <= s.first || s.second <= d.first) {
    forRows(roi, [&](int y) { std::memcpy(row(dst, dstStep, y), row(src, srcStep, y), rowBytes); });
    return ippStsNoErr;
  }
  // memmove, because a source row and its destination row may overlap or be the same memory, which
  // memcpy does not allow.
  for (int y = 0; y < roi.height; ++y) std::memmove(row(dst, dstStep, y), row(src, srcStep, y), rowBytes);
  return ippStsNoErr;
}

// Sample x of a row is at x·SP (source) and x·DP (destination): copies one
// channel between a plane and an interleaved image.
template <typename T, int SP, int DP>
IppStatus channelCopy(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  // Each side is checked with its own pixel stride and one sample per pixel, because an
  // interleaved pointer may start at a later channel and the row then ends before a whole last
  // pixel.
  if (IppStatus st = firstError({checkImage(src, srcStep, spanBytes<T>(roi.width, SP, 1), sizeof(T)),
                                 checkImage(dst, dstStep, spanBytes<T>(roi.width, DP, 1), sizeof(T))}))
    return st;
  forRows(roi, [&](int y) {
    const T* s = row(src, srcStep, y);
    T* d = row(dst, dstStep, y);
    // With SP = 1, DP = 3 and width 4 this writes d[0], d[3], d[6] and d[9]; the samples between
    // them keep their values.
    for (int x = 0; x < roi.width; ++x) d[x * DP] = s[x * SP];
  });
  return ippStsNoErr;
}

// Copies the CH samples of every pixel whose mask byte is non-zero.
template <typename T, int CH>
IppStatus maskedCopy(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, const Ipp8u* mask,
                     int maskStep) {
  // Tested before the size, so a null mask is reported as a null pointer even when the region is
  // bad too.
  if (!mask) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  // The mask is a one-channel byte image with its own step, whatever T and CH are.
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, CH), checkImg(dst, dstStep, roi, CH),
                                 checkImg(mask, maskStep, roi)}))
    return st;
  forRows(roi, [&](int y) {
    const T* s = row(src, srcStep, y);
    T* d = row(dst, dstStep, y);
    const Ipp8u* m = row(mask, maskStep, y);
    // The mask is indexed by pixel and the images by sample, so one mask byte decides all CH
    // samples of its pixel.
    for (int x = 0; x < roi.width; ++x)
      if (m[x])
        for (int c = 0; c < CH; ++c) d[x * CH + c] = s[x * CH + c];
  });
  return ippStsNoErr;
}

// Fills sample x·P of every row (P = 1: a plane; P = 4: one channel of four).
template <typename T, int P>
IppStatus setRows(T value, T* dst, int dstStep, IppiSize roi) {
  if (!dst) return ippStsNullPtrErr;
  if (IppStatus st = checkSize(roi)) return st;
  // The stride P enters the step check as well, so filling one channel of four needs a step that
  // spans four-sample pixels.
  if (IppStatus st = checkImage(dst, dstStep, spanBytes<T>(roi.width, P, 1), sizeof(T))) return st;
  forRows(roi, [&](int y) {
    T* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x * P] = value;
  });
  return ippStsNoErr;
}

// Element-wise conversion of roi.width·CH samples per row through op.
template <typename S, typename D, int CH, typename Op>
IppStatus convertRows(const S* src, int srcStep, D* dst, int dstStep, IppiSize roi, Op op) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, CH), checkImg(dst, dstStep, roi, CH)})) return st;
  // Samples, not pixels, are counted from here on, so op never learns which channel it is given.
  // One op object serves all rows, possibly at the same time, and must therefore not change any
  // state.
  const int n = roi.width * CH;
  forRows(roi, [&](int y) {
    const S* s = row(src, srcStep, y);
    D* d = row(dst, dstStep, y);
    for (int i = 0; i < n; ++i) d[i] = op(s[i]);
  });
  return ippStsNoErr;
}

// Converts with a plain cast and no range check. That is exact for the pairs used below: 8- and
// 16-bit integers fit in a float's 24-bit significand, and a byte fits in 16 bits. A 32-bit
// integer source would lose low bits as float.
template <typename S, typename D, int CH>
IppStatus widen(const S* src, int srcStep, D* dst, int dstStep, IppiSize roi) {
  return convertRows<S, D, CH>(src, srcStep, dst, dstStep, roi, [](S v) { return (D)v; });
}

// Float to 16-bit, nearest with halves to even and saturated, NaN to the
// minimum (roundSat's rule), four samples at a time: clamp (maxps yields the
// lower bound for NaN), convert in the default rounding mode, pack.
void roundRow16s(const Ipp32f* s, Ipp16s* d, int n) {
  // The clamp must come before the conversion: _mm_cvtps_epi32 turns any out-of-range value into
  // the most negative integer, so 1e10 would end as -32768 instead of 32767. The bound must also
  // stay the second operand of _mm_max_ps, since that is the one returned for NaN.
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  int i = 0;
  // Two registers of four floats fill one register of eight 16-bit results. For n = 20 the loop
  // handles 16 samples and leaves 4 to the scalar tail.
  for (; i + 8 <= n; i += 8) {
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(s + i), lo), hi);
    const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(s + i + 4), lo), hi);
    // The pack puts a in the low half and b in the high half, which keeps the sample order. Its
    // own saturation changes nothing after the clamp.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
  // The tail has to follow the same rounding rule as the vector loop, or a sample's result would
  // depend on its position in the row.
  for (; i < n; ++i) d[i] = roundSat<Ipp16s>(s[i]);
}

// Picks the conversion by round mode, with a separate SSE route for rounding to nearest into 16s;
// the remaining cases go through convertRows.
template <typename D, int CH>
IppStatus fromFloat(const Ipp32f* src, int srcStep, D* dst, int dstStep, IppiSize roi, IppRoundMode mode) {
  // This is an ordinary if, so the branch is compiled for every D although it runs for Ipp16s
  // alone. That is why the destination below needs a reinterpret_cast, which changes nothing when
  // the branch is taken.
  if (std::is_same<D, Ipp16s>::value && mode == ippRndNear) {
    if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
    if (IppStatus st = firstError({checkImg(src, srcStep, roi, CH), checkImg(dst, dstStep, roi, CH)})) return st;
    forRows(roi, [&](int y) {
      roundRow16s(row(src, srcStep, y), reinterpret_cast<Ipp16s*>(row(dst, dstStep, y)), roi.width * CH);
    });
    return ippStsNoErr;
  }
  // The mode is resolved once per call rather than per sample, and each lambda gets its own
  // instance of convertRows.
  if (mode == ippRndNear)
    return convertRows<Ipp32f, D, CH>(src, srcStep, dst, dstStep, roi, [](Ipp32f v) { return roundSat<D>(v); });
  if (mode == ippRndZero)
    return convertRows<Ipp32f, D, CH>(src, srcStep, dst, dstStep, roi, [](Ipp32f v) { return truncSat<D>(v); });
  // An unknown mode arrives here before any pointer or size has been looked at, so it yields the
  // bad argument status even with null pointers.
  return ippStsBadArgErr;
}

// Clamps rather than casts: 300 becomes 255, where a plain cast would wrap it to 44, and -5
// becomes 0.
template <typename S>
IppStatus narrowTo8u(const S* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return convertRows<S, Ipp8u, 1>(src, srcStep, dst, dstStep, roi, [](S v) { return clampInt<Ipp8u>(v); });
}

// len counts samples, not bytes. A null pointer is reported ahead of a bad length, and a length of
// 0 is an error, not an empty fill.
template <typename T>
IppStatus vecSet(T value, T* dst, int len) {
  if (!dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::fill(dst, dst + len, value);
  return ippStsNoErr;
}

// Serves both directions between float and double: widening is exact, narrowing rounds to a
// representable float.
template <typename S, typename D>
IppStatus vecConvert(const S* src, D* dst, int len) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) dst[i] = (D)src[i];
  return ippStsNoErr;
}

}  // namespace

// --- copies -----------------------------------------------------------------

IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16u_C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi);
}
// With three samples per pixel, the row length and the step checks cover 12 bytes per pixel.
IppStatus ippiCopy_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi, 3);
}

// In the channel copies below, the template arguments are the source stride, then the destination
// stride, so C1C3 is 1, 3 and C3C1 is 3, 1.
IppStatus ippiCopy_8u_C1C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp8u, 1, 3>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_8u_C3C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp8u, 3, 1>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_8u_C1C4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp8u, 1, 4>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_8u_C4C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp8u, 4, 1>(src, srcStep, dst, dstStep, roi);
}
// Strides count samples while steps stay in bytes: in a 100-pixel row the last 16-bit sample
// written is d[297], 594 bytes from the row start.
IppStatus ippiCopy_16u_C1C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp16u, 1, 3>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16u_C3C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp16u, 3, 1>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16u_C1C4R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp16u, 1, 4>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16u_C4C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp16u, 4, 1>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16s_C1C3R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp16s, 1, 3>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_32f_C1C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp32f, 1, 3>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_32f_C3C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return channelCopy<Ipp32f, 3, 1>(src, srcStep, dst, dstStep, roi);
}

IppStatus ippiCopy_8u_C1MR(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                           const Ipp8u* mask, int maskStep) {
  return maskedCopy<Ipp8u, 1>(src, srcStep, dst, dstStep, roi, mask, maskStep);
}
// maskStep is the byte step of the 8-bit mask and is independent of the float images' steps.
IppStatus ippiCopy_32f_C1MR(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                            const Ipp8u* mask, int maskStep) {
  return maskedCopy<Ipp32f, 1>(src, srcStep, dst, dstStep, roi, mask, maskStep);
}
IppStatus ippiCopy_8u_C4MR(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                           const Ipp8u* mask, int maskStep) {
  return maskedCopy<Ipp8u, 4>(src, srcStep, dst, dstStep, roi, mask, maskStep);
}

// --- set --------------------------------------------------------------------

IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi) {
  return setRows<Ipp8u, 1>(value, dst, dstStep, roi);
}
IppStatus ippiSet_16s_C1R(Ipp16s value, Ipp16s* dst, int dstStep, IppiSize roi) {
  return setRows<Ipp16s, 1>(value, dst, dstStep, roi);
}
IppStatus ippiSet_16u_C1R(Ipp16u value, Ipp16u* dst, int dstStep, IppiSize roi) {
  return setRows<Ipp16u, 1>(value, dst, dstStep, roi);
}
IppStatus ippiSet_32f_C1R(Ipp32f value, Ipp32f* dst, int dstStep, IppiSize roi) {
  return setRows<Ipp32f, 1>(value, dst, dstStep, roi);
}
// dstChannel points at the channel to fill in the first pixel, so a row writes dstChannel[0], [4],
// [8] and so on.
IppStatus ippiSet_8u_C4CR(Ipp8u value, Ipp8u* dstChannel, int dstStep, IppiSize roi) {
  return setRows<Ipp8u, 4>(value, dstChannel, dstStep, roi);
}

IppStatus ippsSet_16s(Ipp16s value, Ipp16s* dst, int len) { return vecSet(value, dst, len); }
IppStatus ippsSet_32f(Ipp32f value, Ipp32f* dst, int len) { return vecSet(value, dst, len); }
// The explicit template argument is needed: the literal 0 would deduce T as int and clash with the
// Ipp16s pointer.
IppStatus ippsZero_16s(Ipp16s* dst, int len) { return vecSet<Ipp16s>(0, dst, len); }
IppStatus ippsZero_32f(Ipp32f* dst, int len) { return vecSet<Ipp32f>(0.f, dst, len); }

// The two vectors may overlap, since memmove copies as if through a temporary buffer.
IppStatus ippsCopy_32f(const Ipp32f* src, Ipp32f* dst, int len) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::memmove(dst, src, (size_t)len * sizeof(Ipp32f));
  return ippStsNoErr;
}

IppStatus ippsConvert_32f64f(const Ipp32f* src, Ipp64f* dst, int len) { return vecConvert(src, dst, len); }
IppStatus ippsConvert_64f32f(const Ipp64f* src, Ipp32f* dst, int len) { return vecConvert(src, dst, len); }

// --- conversions ------------------------------------------------------------

IppStatus ippiConvert_8u32f_C1R(const Ipp8u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return widen<Ipp8u, Ipp32f, 1>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiConvert_8u32f_C3R(const Ipp8u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return widen<Ipp8u, Ipp32f, 3>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiConvert_16u32f_C1R(const Ipp16u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return widen<Ipp16u, Ipp32f, 1>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiConvert_16u32f_C3R(const Ipp16u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return widen<Ipp16u, Ipp32f, 3>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiConvert_16s32f_C1R(const Ipp16s* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return widen<Ipp16s, Ipp32f, 1>(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiConvert_8u16u_C1R(const Ipp8u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return widen<Ipp8u, Ipp16u, 1>(src, srcStep, dst, dstStep, roi);
}

IppStatus ippiConvert_32f8u_C1R(const Ipp32f* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                IppRoundMode mode) {
  return fromFloat<Ipp8u, 1>(src, srcStep, dst, dstStep, roi, mode);
}
IppStatus ippiConvert_32f8u_C3R(const Ipp32f* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                IppRoundMode mode) {
  return fromFloat<Ipp8u, 3>(src, srcStep, dst, dstStep, roi, mode);
}
IppStatus ippiConvert_32f16u_C1R(const Ipp32f* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi,
                                 IppRoundMode mode) {
  return fromFloat<Ipp16u, 1>(src, srcStep, dst, dstStep, roi, mode);
}
IppStatus ippiConvert_32f16u_C3R(const Ipp32f* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi,
                                 IppRoundMode mode) {
  return fromFloat<Ipp16u, 3>(src, srcStep, dst, dstStep, roi, mode);
}
// The one conversion here that reaches the SSE route of fromFloat, and only with ippRndNear;
// ippRndZero goes sample by sample through truncSat.
IppStatus ippiConvert_32f16s_C1R(const Ipp32f* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                 IppRoundMode mode) {
  return fromFloat<Ipp16s, 1>(src, srcStep, dst, dstStep, roi, mode);
}

IppStatus ippiConvert_16u8u_C1R(const Ipp16u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return narrowTo8u(src, srcStep, dst, dstStep, roi);
}
// Both ends of the clamp matter for signed input, whereas the unsigned form above can exceed only
// the upper one.
IppStatus ippiConvert_16s8u_C1R(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return narrowTo8u(src, srcStep, dst, dstStep, roi);
}

// --- transpose and border ---------------------------------------------------

IppStatus ippiTranspose_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize srcRoi) {
  if (IppStatus st = checkPtrs({src, dst}, srcRoi)) return st;
  // The destination is checked with width and height swapped: a source 640 wide and 480 high needs
  // a dstStep of at least 480 floats, or 1920 bytes.
  const IppiSize dstRoi = {srcRoi.height, srcRoi.width};
  if (IppStatus st = firstError({checkImg(src, srcStep, srcRoi), checkImg(dst, dstStep, dstRoi)})) return st;
  // Blocks of 32 × 32 keep both sides in cache; inside them 4 × 4 squares
  // go through SSE registers, the rest sample by sample. Bands of blocks in
  // parallel for a large image.
  const int B = 32;
  // Rounded up so that a partial last band counts: 100 rows give 4 bands, the last holding rows 96
  // to 99.
  const int bands = (srcRoi.height + B - 1) / B;
  const int nt = rowThreads(srcRoi);
#pragma omp parallel for schedule(dynamic, 1) num_threads(nt) if (nt > 1 && bands > 1)
  // Each band of source rows fills its own range of destination columns. Threads share destination
  // rows but never write the same sample, so no locking is needed.
  for (int band = 0; band < bands; ++band) {
    const int by = band * B;
    for (int bx = 0; bx < srcRoi.width; bx += B) {
      const int ey = std::min(by + B, srcRoi.height), ex = std::min(bx + B, srcRoi.width);
      // Declared outside the SSE part because the scalar loop at the end resumes from it. Without
      // SSE2 it stays at by and that loop does the whole block.
      int y0 = by;
#if defined(__SSE2__)
      for (; y0 + 4 <= ey; y0 += 4) {
        int x = bx;
        for (; x + 4 <= ex; x += 4) {
          __m128 r0 = _mm_loadu_ps(row(src, srcStep, y0) + x), r1 = _mm_loadu_ps(row(src, srcStep, y0 + 1) + x);
          __m128 r2 = _mm_loadu_ps(row(src, srcStep, y0 + 2) + x), r3 = _mm_loadu_ps(row(src, srcStep, y0 + 3) + x);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          // After the transpose r0 holds column x of source rows y0 to y0 + 3, which are four
          // consecutive samples of destination row x starting at column y0.
          _mm_storeu_ps(row(dst, dstStep, x) + y0, r0);
          _mm_storeu_ps(row(dst, dstStep, x + 1) + y0, r1);
          _mm_storeu_ps(row(dst, dstStep, x + 2) + y0, r2);
          _mm_storeu_ps(row(dst, dstStep, x + 3) + y0, r3);
        }
        // Up to three columns remain at the right edge when the block's width is not a multiple of
        // 4.
        for (; x < ex; ++x)
          for (int y = y0; y < y0 + 4; ++y) row(dst, dstStep, x)[y] = row(src, srcStep, y)[x];
      }
#endif
      // Takes the source rows left below the last group of four, over the block's full width. With
      // 102 rows, the last band starts at 96, so rows 100 and 101 are done here.
      for (int x = bx; x < ex; ++x) {
        Ipp32f* d = row(dst, dstStep, x);
        for (int y = y0; y < ey; ++y) d[y] = row(src, srcStep, y)[x];
      }
    }
  }
  return ippStsNoErr;
}

IppStatus ippiCopyReplicateBorder_16s_C1R(const Ipp16s* src, int srcStep, IppiSize srcRoi, Ipp16s* dst,
                                          int dstStep, IppiSize dstRoi, int topHeight, int leftWidth) {
  if (IppStatus st = checkPtrs({src, dst}, srcRoi)) return st;
  if (IppStatus st = checkSize(dstRoi)) return st;
  // The sums are formed in 64 bits so that large offsets cannot overflow int and slip past the
  // test. Passing it also guarantees that right, computed below, is not negative.
  if (topHeight < 0 || leftWidth < 0 || (int64_t)topHeight + srcRoi.height > dstRoi.height ||
      (int64_t)leftWidth + srcRoi.width > dstRoi.width)
    return ippStsSizeErr;
  if (IppStatus st = firstError({checkImg(src, srcStep, srcRoi), checkImg(dst, dstStep, dstRoi)})) return st;
  const int right = dstRoi.width - leftWidth - srcRoi.width;
  forRows(dstRoi, [&](int y) {
    // Clamps the destination row to a source row. With topHeight 2 and 3 source rows, y = 0, 1, 2
    // read row 0, y = 3 reads row 1, and y = 4 onwards reads row 2.
    const int sy = std::min(std::max(y - topHeight, 0), srcRoi.height - 1);
    const Ipp16s* s = row(src, srcStep, sy);
    Ipp16s* d = row(dst, dstStep, y);
    // Since s is already the clamped row, the side fills also give the corners their nearest
    // corner pixel. A zero leftWidth makes this an empty fill.
    std::fill(d, d + leftWidth, s[0]);
    // memcpy requires that the source row does not overlap the destination, so this call cannot
    // extend an image in place.
    std::memcpy(d + leftWidth, s, (size_t)srcRoi.width * sizeof(Ipp16s));
    std::fill(d + leftWidth + srcRoi.width, d + leftWidth + srcRoi.width + right, s[srcRoi.width - 1]);
  });
  return ippStsNoErr;
}
