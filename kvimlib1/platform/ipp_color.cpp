#include "platform/ipp_color.h"

#include "platform/ipp_detail.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace kvipp;

namespace {

IppStatus checkPair(const void* src, int srcStep, const void* dst, int dstStep, IppiSize roi, int sample, int channels) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  const int64_t rowBytes = (int64_t)roi.width * channels * sample;
  return firstError({checkImage(src, srcStep, rowBytes, sample), checkImage(dst, dstStep, rowBytes, sample)});
}
IppStatus checkPair3(const void* src, int srcStep, const void* dst, int dstStep, IppiSize roi, int sample) {
  return checkPair(src, srcStep, dst, dstStep, roi, sample, 3);
}

// Converts each row through a float HLS conversion, on two row buffers a and
// b of each thread so the conversion may run in place. `in`(y, a) gives the
// row the conversion reads (a, filled from the source row, or a row that
// stays unchanged until the conversion has read it), `into`(y, b) the row it
// writes (b, or the destination row when nothing comes after), and
// `out`(y, converted) finishes the destination row.
template <typename In, typename Into, typename Out>
IppStatus hlsRowsVia(IppiSize roi, int code, In in, Into into, Out out) {
  std::atomic<bool> failed{false};
  const IppStatus st = fence([&] {
    const int nt = rowThreads(roi);
    std::vector<float> scratch((size_t)nt * roi.width * 6);
    forRowsWith(roi, nt, [&](int y, int slot) {
      float* a = &scratch[(size_t)slot * roi.width * 6];
      float* b = a + (size_t)roi.width * 3;
      const float* from = in(y, a);
      float* to = into(y, b);
      try {  // nothing may leave the parallel region
        cv::Mat ma(1, roi.width, CV_32FC3, const_cast<float*>(from)), mb(1, roi.width, CV_32FC3, to);
        cv::cvtColor(ma, mb, code);
      } catch (...) {
        failed = true;
        return;
      }
      out(y, to);
    });
  });
  return (st == ippStsNoErr && failed) ? ippStsNotSupportedErr : st;
}

// hlsRowsVia through both buffers: `in` fills a, `out` writes b.
template <typename In, typename Out>
IppStatus hlsRows(IppiSize roi, int code, In in, Out out) {
  return hlsRowsVia(
      roi, code,
      [&](int y, float* a) {
        in(y, a);
        return static_cast<const float*>(a);
      },
      [](int, float* b) { return b; }, out);
}

// Hue in degrees to a fraction of a turn in [0, 1).
inline float turn(float degrees) {
  float h = degrees / 360.f;
  if (h >= 1.f) h -= 1.f;
  if (h < 0.f) h += 1.f;
  return h;
}

IppStatus twist(Ipp32f* const planes[3], int step, IppiSize roi, const Ipp32f t[3][4]) {
  if (!planes || !t) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({planes[0], planes[1], planes[2]}, roi)) return st;
  for (int c = 0; c < 3; ++c)
    if (IppStatus st = checkImg(planes[c], step, roi)) return st;
  forRows(roi, [&](int y) {
    Ipp32f* p0 = row(planes[0], step, y);
    Ipp32f* p1 = row(planes[1], step, y);
    Ipp32f* p2 = row(planes[2], step, y);
    for (int x = 0; x < roi.width; ++x) {
      const float a = p0[x], b = p1[x], c = p2[x];
      p0[x] = t[0][0] * a + t[0][1] * b + t[0][2] * c + t[0][3];
      p1[x] = t[1][0] * a + t[1][1] * b + t[1][2] * c + t[1][3];
      p2[x] = t[2][0] * a + t[2][1] * b + t[2][2] * c + t[2][3];
    }
  });
  return ippStsNoErr;
}

// Pixel-wise 3 → 3 byte conversion, in place allowed.
template <typename F>
IppStatus bytes3(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, F f) {
  if (IppStatus st = checkPair3(src, srcStep, dst, dstStep, roi, 1)) return st;
  forRows(roi, [&](int y) {
    const Ipp8u* s = row(src, srcStep, y);
    Ipp8u* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const double a = s[3 * x], b = s[3 * x + 1], c = s[3 * x + 2];
      double o[3];
      f(a, b, c, o);
      for (int k = 0; k < 3; ++k) d[3 * x + k] = roundSat<Ipp8u>(o[k]);
    }
  });
  return ippStsNoErr;
}

// Hue of one turn into degrees (modulo one turn; 0 where not finite).
inline float degrees(float turns) {
  const float h = turns - std::floor(turns);
  return std::isfinite(h) ? h * 360.f : 0.f;
}

#if defined(__SSE2__)
// a where the mask m is set, else b.
inline __m128 select(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }

// Channel 0 of four interleaved pixels (twelve floats at s, d may be s)
// through f, a lane form of a one-sample rule; channels 1 and 2 copied.
template <typename F>
inline void hueLanes(const float* s, float* d, F f) {
  // Lanes holding channel 0: 0 and 3 of the first vector, 2 of the second,
  // 1 of the third.
  const __m128 m0 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, -1));
  const __m128 m1 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, 0));
  const __m128 m2 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
  const __m128 masks[3] = {m0, m1, m2};
  for (int k = 0; k < 3; ++k) {
    const __m128 v = _mm_loadu_ps(s + 4 * k);
    _mm_storeu_ps(d + 4 * k, select(masks[k], f(v), v));
  }
}

// turn, four lanes: h = degrees / 360, 1 taken off at or above 1, added
// below 0.
inline __m128 turnLanes(__m128 v) {
  const __m128 one = _mm_set1_ps(1.f);
  __m128 h = _mm_div_ps(v, _mm_set1_ps(360.f));
  h = select(_mm_cmpge_ps(h, one), _mm_sub_ps(h, one), h);
  return select(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(h, one), h);
}

// degrees, four lanes. floor from the truncation, one less where that lies
// above the value; a value the truncation keeps (an integer, a zero of
// either sign) and magnitudes of 2^23 and more (integers, infinities) are
// their own floor, and a NaN stays NaN, so the last two give a non-finite h
// and 0.
inline __m128 degreeLanes(__m128 v) {
  const __m128 big = _mm_set1_ps(8388608.f), sign = _mm_set1_ps(-0.f), one = _mm_set1_ps(1.f);
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  const __m128 truncFloor = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), one));
  const __m128 integral = _mm_or_ps(_mm_cmpge_ps(_mm_andnot_ps(sign, v), big), _mm_cmpeq_ps(t, v));
  const __m128 fl = select(integral, v, truncFloor);
  const __m128 h = _mm_sub_ps(v, fl);
  // Finite: h − h is 0 (it is NaN for an infinity or a NaN).
  const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(h, h), _mm_setzero_ps());
  return _mm_and_ps(finite, _mm_mul_ps(h, _mm_set1_ps(360.f)));
}
#endif

// A row of width pixels: channel 0 through the one-sample rule `one` (its
// lane form `lanes` four pixels at a time), the others copied.
template <typename One, typename Lanes>
void hueRow(const float* s, float* d, int width, One one, Lanes lanes) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= width; x += 4) hueLanes(s + 3 * x, d + 3 * x, lanes);
#else
  (void)lanes;
#endif
  for (; x < width; ++x) {
    d[3 * x] = one(s[3 * x]);
    d[3 * x + 1] = s[3 * x + 1];
    d[3 * x + 2] = s[3 * x + 2];
  }
}

}  // namespace

// The conversion reads the source row itself (it has read the whole row
// before the hue step writes the destination, which may be the source).
IppStatus ippiRGBToHLS_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPair3(src, srcStep, dst, dstStep, roi, 4)) return st;
  return hlsRowsVia(
      roi, cv::COLOR_RGB2HLS, [&](int y, float*) { return row(src, srcStep, y); }, [](int, float* b) { return b; },
      [&](int y, const float* b) {
#if defined(__SSE2__)
        hueRow(b, row(dst, dstStep, y), roi.width, turn, turnLanes);
#else
        hueRow(b, row(dst, dstStep, y), roi.width, turn, 0);
#endif
      });
}

// The conversion writes the destination row itself (it reads the hue step's
// buffer, so the destination may be the source).
IppStatus ippiHLSToRGB_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPair3(src, srcStep, dst, dstStep, roi, 4)) return st;
  return hlsRowsVia(
      roi, cv::COLOR_HLS2RGB,
      [&](int y, float* a) {
#if defined(__SSE2__)
        hueRow(row(src, srcStep, y), a, roi.width, degrees, degreeLanes);
#else
        hueRow(row(src, srcStep, y), a, roi.width, degrees, 0);
#endif
        return static_cast<const float*>(a);
      },
      [&](int y, float*) { return row(dst, dstStep, y); }, [](int, const float*) {});
}

IppStatus ippiRGBToHLS_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPair3(src, srcStep, dst, dstStep, roi, 1)) return st;
  return hlsRows(
      roi, cv::COLOR_RGB2HLS,
      [&](int y, float* a) {
        const Ipp8u* s = row(src, srcStep, y);
        for (int i = 0; i < roi.width * 3; ++i) a[i] = s[i] / 255.f;
      },
      [&](int y, const float* b) {
        Ipp8u* d = row(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
          d[3 * x] = (Ipp8u)((int)std::nearbyint(b[3 * x] * (256.0 / 360.0)) & 255);
          d[3 * x + 1] = roundSat<Ipp8u>(b[3 * x + 1] * 255.0);
          d[3 * x + 2] = roundSat<Ipp8u>(b[3 * x + 2] * 255.0);
        }
      });
}

namespace {

// Four-byte pixels to HLS bytes; red is byte `red` of each pixel (0 or 2).
IppStatus toHls8uAC4(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int red) {
  if (IppStatus st = checkPair(src, srcStep, dst, dstStep, roi, 1, 4)) return st;
  return hlsRows(
      roi, cv::COLOR_RGB2HLS,
      [&](int y, float* a) {
        const Ipp8u* s = row(src, srcStep, y);
        for (int x = 0; x < roi.width; ++x) {
          a[3 * x] = s[4 * x + red] / 255.f;
          a[3 * x + 1] = s[4 * x + 1] / 255.f;
          a[3 * x + 2] = s[4 * x + 2 - red] / 255.f;
        }
      },
      [&](int y, const float* b) {
        const Ipp8u* s = row(src, srcStep, y);
        Ipp8u* d = row(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
          const Ipp8u fourth = s[4 * x + 3];
          d[4 * x] = (Ipp8u)((int)std::nearbyint(b[3 * x] * (256.0 / 360.0)) & 255);
          d[4 * x + 1] = roundSat<Ipp8u>(b[3 * x + 1] * 255.0);
          d[4 * x + 2] = roundSat<Ipp8u>(b[3 * x + 2] * 255.0);
          d[4 * x + 3] = fourth;
        }
      });
}

// HLS bytes back to four-byte pixels; the destination's fourth byte stays.
IppStatus fromHls8uAC4(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int red) {
  if (IppStatus st = checkPair(src, srcStep, dst, dstStep, roi, 1, 4)) return st;
  return hlsRows(
      roi, cv::COLOR_HLS2RGB,
      [&](int y, float* a) {
        const Ipp8u* s = row(src, srcStep, y);
        for (int x = 0; x < roi.width; ++x) {
          a[3 * x] = s[4 * x] * (360.f / 256.f);
          a[3 * x + 1] = s[4 * x + 1] / 255.f;
          a[3 * x + 2] = s[4 * x + 2] / 255.f;
        }
      },
      [&](int y, const float* b) {
        Ipp8u* d = row(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
          d[4 * x + red] = roundSat<Ipp8u>(b[3 * x] * 255.0);
          d[4 * x + 1] = roundSat<Ipp8u>(b[3 * x + 1] * 255.0);
          d[4 * x + 2 - red] = roundSat<Ipp8u>(b[3 * x + 2] * 255.0);
        }
      });
}

}  // namespace

IppStatus ippiRGBToHLS_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return toHls8uAC4(src, srcStep, dst, dstStep, roi, 0);
}
IppStatus ippiHLSToRGB_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return fromHls8uAC4(src, srcStep, dst, dstStep, roi, 0);
}
IppStatus ippiBGRToHLS_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return toHls8uAC4(src, srcStep, dst, dstStep, roi, 2);
}
IppStatus ippiHLSToBGR_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return fromHls8uAC4(src, srcStep, dst, dstStep, roi, 2);
}

IppStatus ippiColorTwist32f_32f_IP3R(Ipp32f* const planes[3], int step, IppiSize roi, const Ipp32f t[3][4]) {
  return twist(planes, step, roi, t);
}
IppStatus ippiColorTwist_32f_IP3R(Ipp32f* const planes[3], int step, IppiSize roi, const Ipp32f t[3][4]) {
  return twist(planes, step, roi, t);
}

IppStatus ippiRGBToYCbCr_8u_C3P3R(const Ipp8u* src, int srcStep, Ipp8u* const dst[3], int dstStep, IppiSize roi) {
  if (!dst) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({src, dst[0], dst[1], dst[2]}, roi)) return st;
  if (IppStatus st = checkImg(src, srcStep, roi, 3)) return st;
  for (int c = 0; c < 3; ++c)
    if (IppStatus st = checkImg(dst[c], dstStep, roi)) return st;
  forRows(roi, [&](int y) {
    const Ipp8u* s = row(src, srcStep, y);
    Ipp8u* py = row(dst[0], dstStep, y);
    Ipp8u* pb = row(dst[1], dstStep, y);
    Ipp8u* pr = row(dst[2], dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const double r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
      py[x] = roundSat<Ipp8u>(0.257 * r + 0.504 * g + 0.098 * b + 16);
      pb[x] = roundSat<Ipp8u>(-0.148 * r - 0.291 * g + 0.439 * b + 128);
      pr[x] = roundSat<Ipp8u>(0.439 * r - 0.368 * g - 0.071 * b + 128);
    }
  });
  return ippStsNoErr;
}

IppStatus ippiYCbCrToRGB_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  if (!src) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({src[0], src[1], src[2], dst}, roi)) return st;
  for (int c = 0; c < 3; ++c)
    if (IppStatus st = checkImg(src[c], srcStep, roi)) return st;
  if (IppStatus st = checkImg(dst, dstStep, roi, 3)) return st;
  forRows(roi, [&](int y) {
    const Ipp8u* py = row(src[0], srcStep, y);
    const Ipp8u* pb = row(src[1], srcStep, y);
    const Ipp8u* pr = row(src[2], srcStep, y);
    Ipp8u* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const double l = 1.164 * (py[x] - 16.0), cb = pb[x] - 128.0, cr = pr[x] - 128.0;
      d[3 * x] = roundSat<Ipp8u>(l + 1.596 * cr);
      d[3 * x + 1] = roundSat<Ipp8u>(l - 0.813 * cr - 0.392 * cb);
      d[3 * x + 2] = roundSat<Ipp8u>(l + 2.017 * cb);
    }
  });
  return ippStsNoErr;
}

IppStatus ippiRGBToYUV_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return bytes3(src, srcStep, dst, dstStep, roi, [](double r, double g, double b, double* o) {
    const double yy = 0.299 * r + 0.587 * g + 0.114 * b;
    o[0] = yy;
    o[1] = 0.492 * (b - yy) + 128;
    o[2] = 0.877 * (r - yy) + 128;
  });
}

IppStatus ippiYUVToRGB_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return bytes3(src, srcStep, dst, dstStep, roi, [](double yy, double u, double v, double* o) {
    o[0] = yy + 1.140 * (v - 128);
    o[1] = yy - 0.394 * (u - 128) - 0.581 * (v - 128);
    o[2] = yy + 2.032 * (u - 128);
  });
}

IppStatus ippiRGBToGray_16u_C3C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, 3), checkImg(dst, dstStep, roi)})) return st;
  forRows(roi, [&](int y) {
    const Ipp16u* s = row(src, srcStep, y);
    Ipp16u* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x)
      d[x] = roundSat<Ipp16u>(0.299 * s[3 * x] + 0.587 * s[3 * x + 1] + 0.114 * s[3 * x + 2]);
  });
  return ippStsNoErr;
}

// ---- 16-bit HLS, HSV, LUV and 8-bit to 16-bit Lab -------------------------------

namespace {

// Through a float conversion row by row: samples × inScale[c] + inOffset[c]
// in, results × outScale[c] + outOffset[c] out (rounded, saturated). A hue
// going into OpenCV in degrees is first reduced modulo one turn.
struct Encoding {
  float inScale[3], inOffset[3];
  float outScale[3], outOffset[3];
  bool wrapHueIn;
};

// roundSat<Ipp16u>(v): NaN and values at or below 0 give 0, values at or
// above 65535 give 65535, the rest round to nearest in the current mode
// (halves to even by default) through the 2^52 shift, exact for 0..65535.
inline Ipp16u round16u(double v) {
  v = v > 0.0 ? v : 0.0;
  v = v < 65535.0 ? v : 65535.0;
  return (Ipp16u)(int)((v + 0x1p52) - 0x1p52);
}

// Per-sample scale and offset of an encoding's side over four pixels (twelve
// samples), so the row loops run over fixed blocks of the same operations as
// one pixel at a time.
struct Block12 {
  float scale[12], offset[12];
  Block12(const float (&s)[3], const float (&o)[3]) {
    for (int j = 0; j < 12; ++j) {
      scale[j] = s[j % 3];
      offset[j] = o[j % 3];
    }
  }
};

// a[i] = s[i] × scale + offset in single precision over n samples.
template <typename S>
void decodeRow(const S* __restrict s, float* __restrict a, int n, const Block12& e) {
  const int blocks = n - n % 12;
  int i = 0;
  for (; i < blocks; i += 12)
    for (int j = 0; j < 12; ++j) a[i + j] = (float)s[i + j] * e.scale[j] + e.offset[j];
  for (; i < n; ++i) a[i] = (float)s[i] * e.scale[i % 3] + e.offset[i % 3];
}

// d[i] = round16u(b[i] × scale + offset), the product and sum in double
// precision, over n samples. The compiler keeps round16u's comparisons as
// branches (they may trap), so the blocks take SSE2's max, min and
// truncation, which give the same results (max(v, 0) and min(v, 65535) with
// v first give 0 for NaN, as round16u does).
void encodeRow(const float* __restrict b, Ipp16u* __restrict d, int n, const Block12& e) {
  int i = 0;
#if defined(__SSE2__)
  __m128d scale[6], offset[6];
  for (int j = 0; j < 6; ++j) {
    scale[j] = _mm_set_pd(e.scale[2 * j + 1], e.scale[2 * j]);
    offset[j] = _mm_set_pd(e.offset[2 * j + 1], e.offset[2 * j]);
  }
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(65535.0), shift = _mm_set1_pd(0x1p52);
  const int blocks = n - n % 12;
  alignas(16) int32_t q[12];
  for (; i < blocks; i += 12) {
    for (int j = 0; j < 6; ++j) {
      __m128d v = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i + 2 * j))));
      v = _mm_add_pd(_mm_mul_pd(v, scale[j]), offset[j]);
      v = _mm_min_pd(_mm_max_pd(v, zero), top);
      v = _mm_sub_pd(_mm_add_pd(v, shift), shift);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 2 * j), _mm_cvttpd_epi32(v));
    }
    for (int j = 0; j < 12; ++j) d[i + j] = (Ipp16u)q[j];
  }
#endif
  for (; i < n; ++i) d[i] = round16u((double)b[i] * e.scale[i % 3] + e.offset[i % 3]);
}

template <typename S>
IppStatus convert16(const S* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi, int code, const Encoding& e) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, 3), checkImg(dst, dstStep, roi, 3)})) return st;
  const Block12 in(e.inScale, e.inOffset), out(e.outScale, e.outOffset);
  const int n = roi.width * 3;
  return hlsRows(
      roi, code,
      [&](int y, float* a) {
        decodeRow(row(src, srcStep, y), a, n, in);
        // Hues from samples lie on 0..360, where the floor is the integer part.
        if (e.wrapHueIn)
          for (int x = 0; x < roi.width; ++x) a[3 * x] -= 360.f * (float)(int)(a[3 * x] / 360.f);
      },
      [&](int y, const float* b) { encodeRow(b, row(dst, dstStep, y), n, out); });
}

constexpr float k16 = 65535.f, kInv16 = 1.f / 65535.f;
// Hue in degrees ↔ 0..65535; the other two channels on 0..1 ↔ 0..65535.
constexpr Encoding kToHexcone{{kInv16, kInv16, kInv16}, {0, 0, 0}, {k16 / 360.f, k16, k16}, {0, 0, 0}, false};
constexpr Encoding kFromHexcone{{360.f / k16, kInv16, kInv16}, {0, 0, 0}, {k16, k16, k16}, {0, 0, 0}, true};
// L 0..100, u −134..220, v −140..122.
constexpr Encoding kToLuv{{kInv16, kInv16, kInv16},
                          {0, 0, 0},
                          {k16 / 100.f, k16 / 354.f, k16 / 262.f},
                          {0, 134.f * k16 / 354.f, 140.f * k16 / 262.f},
                          false};
constexpr Encoding kFromLuv{{100.f / k16, 354.f / k16, 262.f / k16}, {0, -134.f, -140.f}, {k16, k16, k16},
                            {0, 0, 0}, false};
// Bytes in; L 0..100, a and b about −128..127.
constexpr Encoding kToLab{{1.f / 255.f, 1.f / 255.f, 1.f / 255.f}, {0, 0, 0}, {k16 / 100.f, 256.f, 256.f},
                          {0, 128.f * 256.f, 128.f * 256.f}, false};

}  // namespace

IppStatus ippiRGBToHLS_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_RGB2HLS, kToHexcone);
}
IppStatus ippiHLSToRGB_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_HLS2RGB, kFromHexcone);
}
IppStatus ippiRGBToHSV_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_RGB2HSV, kToHexcone);
}
IppStatus ippiHSVToRGB_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_HSV2RGB, kFromHexcone);
}
IppStatus ippiRGBToLUV_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_LRGB2Luv, kToLuv);
}
IppStatus ippiLUVToRGB_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_Luv2LRGB, kFromLuv);
}
IppStatus ippiBGRToLab_8u16u_C3R(const Ipp8u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi) {
  return convert16(src, srcStep, dst, dstStep, roi, cv::COLOR_LBGR2Lab, kToLab);
}
