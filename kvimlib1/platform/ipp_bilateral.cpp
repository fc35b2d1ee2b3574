#include "platform/ipp_bilateral.h"

#include "platform/ipp_detail.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace kvipp;

namespace {

// The set-up record at the start of the caller's buffer, followed by the
// 256 value weights and the k × k spatial weights (0 where not sampled).
struct BilateralSpec {
  int side;  // the kernel side the weights were made for
  int step;
};

size_t specBytes(int side) { return sizeof(BilateralSpec) + sizeof(float) * (256 + (size_t)side * side); }

float* valueWeights(Ipp8u* buffer) { return reinterpret_cast<float*>(buffer + sizeof(BilateralSpec)); }
float* spatialWeights(Ipp8u* buffer) { return valueWeights(buffer) + 256; }

bool oddSquare(IppiSize k) { return k.width == k.height && k.width >= 1 && (k.width & 1); }

}  // namespace

IppStatus ippiFilterBilateralGetBufSize_8u_C1R(IppiFilterBilateralType filter, IppiSize maxDstRoi,
                                               IppiSize maxKernel, int* bufferSize) {
  if (!bufferSize) return ippStsNullPtrErr;
  if (filter != ippiFilterBilateralGauss) return ippStsNotSupportedErr;
  if (IppStatus st = checkSize(maxDstRoi)) return st;
  if (!oddSquare(maxKernel) || maxKernel.width > 4095) return ippStsSizeErr;
  *bufferSize = (int)specBytes(maxKernel.width);
  return ippStsNoErr;
}

IppStatus ippiFilterBilateralInit_8u_C1R(IppiFilterBilateralType filter, IppiSize kernel, Ipp32f valSquareSigma,
                                         Ipp32f posSquareSigma, int stepInKernel, Ipp8u* buffer) {
  if (!buffer) return ippStsNullPtrErr;
  if (filter != ippiFilterBilateralGauss) return ippStsNotSupportedErr;
  if (!oddSquare(kernel) || kernel.width > 4095) return ippStsSizeErr;
  if (!(valSquareSigma > 0) || !(posSquareSigma > 0) || stepInKernel < 1) return ippStsBadArgErr;
  const int k = kernel.width, r = k / 2;
  BilateralSpec spec = {k, stepInKernel};
  std::memcpy(buffer, &spec, sizeof spec);
  float* vw = valueWeights(buffer);
  for (int d = 0; d < 256; ++d) vw[d] = (float)std::exp(-(double)d * d / (2.0 * valSquareSigma));
  float* sw = spatialWeights(buffer);
  const auto sampled = [&](int o) { return o == 0 || (o + r) % stepInKernel == 0; };
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      sw[(dy + r) * k + dx + r] =
          sampled(dx) && sampled(dy) ? (float)std::exp(-(double)(dx * dx + dy * dy) / (2.0 * posSquareSigma)) : 0.f;
  return ippStsNoErr;
}

namespace {

struct Tap {
  int dx, dy;
  float w;
};

// Four bytes from anywhere.
int loadWord(const Ipp8u* p) {
  int v;
  std::memcpy(&v, p, 4);
  return v;
}

// The taps' sums over one row, tap by tap along the row (each tap streams
// one source row), every pixel summing its taps in tap order.
void rowSums(const Ipp8u* src, int srcStep, int y, const std::vector<Tap>& taps, const float* vw, size_t from,
             size_t to, double* sum, double* norm) {
  const Ipp8u* centre = row(src, srcStep, y);
  std::fill(sum + from, sum + to, 0.0);
  std::fill(norm + from, norm + to, 0.0);
  for (const Tap& t : taps) {
    const Ipp8u* s = row(src, srcStep, y + t.dy) + t.dx;
    const double tw = t.w;
    for (size_t x = from; x < to; ++x) {
      const int v = s[x], d = v - centre[x];
      const double w = tw * vw[d < 0 ? -d : d];
      sum[x] += w * v;
      norm[x] += w;
    }
  }
}

// The same sums with AVX2, sixteen pixels at a time held in registers over
// all the taps: the same products and additions in the same order (no fused
// multiply-add), so the same bits. Returns the pixels it summed (a multiple
// of 16); rowSums does the rest.
__attribute__((target("avx2"))) size_t rowSumsAvx2(const Ipp8u* src, int srcStep, int y,
                                                   const std::vector<Tap>& taps, const float* vw, size_t width,
                                                   double* sum, double* norm) {
  const Ipp8u* centre = row(src, srcStep, y);
  const size_t blocks = width / 16;
  for (size_t blk = 0; blk < blocks; ++blk) {
    const size_t x0 = blk * 16;
    __m128i c[4];
    for (int q = 0; q < 4; ++q) c[q] = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(loadWord(centre + x0 + 4 * q)));
    __m256d s[4], n[4];
    for (int q = 0; q < 4; ++q) s[q] = n[q] = _mm256_setzero_pd();
    for (const Tap& t : taps) {
      const Ipp8u* r = row(src, srcStep, y + t.dy) + t.dx + x0;
      const __m256d tw = _mm256_set1_pd((double)t.w);
      for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(loadWord(r + 4 * q)));
        const __m128i d = _mm_abs_epi32(_mm_sub_epi32(v, c[q]));
        const __m256d w = _mm256_mul_pd(tw, _mm256_cvtps_pd(_mm_i32gather_ps(vw, d, 4)));
        s[q] = _mm256_add_pd(s[q], _mm256_mul_pd(w, _mm256_cvtepi32_pd(v)));
        n[q] = _mm256_add_pd(n[q], w);
      }
    }
    for (int q = 0; q < 4; ++q) {
      _mm256_storeu_pd(sum + x0 + 4 * q, s[q]);
      _mm256_storeu_pd(norm + x0 + 4 * q, n[q]);
    }
  }
  return blocks * 16;
}

}  // namespace

IppStatus ippiFilterBilateral_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize dstRoi,
                                     IppiSize kernel, Ipp8u* buffer) {
  if (IppStatus st = checkPtrs({src, dst, buffer}, dstRoi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, dstRoi), checkImg(dst, dstStep, dstRoi)})) return st;
  BilateralSpec spec;
  std::memcpy(&spec, buffer, sizeof spec);
  if (!oddSquare(kernel) || kernel.width != spec.side) return ippStsSizeErr;
  const int k = spec.side, r = k / 2;
  const float* vw = valueWeights(buffer);
  const float* sw = spatialWeights(buffer);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return fence([&] {
    // The sampled offsets and their spatial weights, once.
    std::vector<Tap> taps;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (sw[(dy + r) * k + dx + r] > 0.f) taps.push_back({dx, dy, sw[(dy + r) * k + dx + r]});
    // Every pixel sums its taps in the same order as a pixel-by-pixel loop
    // would, so the result does not depend on the layout, the threads or the
    // instruction set. Each thread keeps its two accumulator rows.
    const int nt = rowThreads(dstRoi);
    const size_t W = (size_t)dstRoi.width;
    std::vector<double> scratch((size_t)nt * 2 * W);
    forRowsWith(dstRoi, nt, [&](int y, int slot) {
      double* sum = &scratch[(size_t)slot * 2 * W];
      double* norm = sum + W;
      const size_t done = avx2 ? rowSumsAvx2(src, srcStep, y, taps, vw, W, sum, norm) : 0;
      rowSums(src, srcStep, y, taps, vw, done, W, sum, norm);
      Ipp8u* out = row(dst, dstStep, y);
      for (size_t x = 0; x < W; ++x) out[x] = roundSat<Ipp8u>(sum[x] / norm[x]);
    });
  });
}
