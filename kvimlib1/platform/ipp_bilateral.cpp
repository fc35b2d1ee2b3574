#include "platform/ipp_bilateral.h"

#include "platform/ipp_detail.h"
#include "platform/kv_isa.h"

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

// The fast sums: the taps whose spatial weights matter, in single
// precision. A pixel whose float ratio lies farther than `margin` from a
// rounding tie rounds as its exact sums do; the others are summed again
// exactly.
struct FastTaps {
  std::vector<Tap> taps;    // kept, in tap order
  std::vector<int> blocks;  // end of each block of kept taps (one tap row)
  float margin = 0;         // bound of |float ratio − exact ratio|
};

// Spatial weight that may be left out in all (their share of the ratio is
// at most 255 times their sum, the centre weighing 1).
constexpr double kDropBudget = 1.0 / 256;

FastTaps fastTaps(const std::vector<Tap>& taps) {
  FastTaps f;
  std::vector<size_t> order(taps.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return taps[a].w < taps[b].w; });
  std::vector<char> dropped(taps.size(), 0);
  double left = 0;  // spatial weight left out
  for (size_t i : order) {
    if (255.0 * (left + taps[i].w) > kDropBudget) break;
    left += taps[i].w;
    dropped[i] = 1;
  }
  int longest = 0;
  for (size_t i = 0; i < taps.size(); ++i) {
    if (dropped[i]) continue;
    if (!f.taps.empty() && f.taps.back().dy != taps[i].dy) f.blocks.push_back((int)f.taps.size());
    f.taps.push_back(taps[i]);
  }
  f.blocks.push_back((int)f.taps.size());
  for (size_t b = 0, from = 0; b < f.blocks.size(); from = f.blocks[b++]) longest = std::max(longest, f.blocks[b] - (int)from);
  // The kept sums weigh at least 1 (the centre). Each term is rounded twice,
  // a block sum once per term, the total once per block, and the ratio once:
  // a relative error of (2·longest + 2·blocks + 6)·2⁻²⁴ on a ratio of at
  // most 255; the exact sums are themselves off by far less than 1e-9.
  const double u = std::ldexp(1.0, -24);
  const double rel = (2.0 * longest + 2.0 * (double)f.blocks.size() + 6.0) * u * 1.01;
  f.margin = (float)(255.0 * 1.0001 * left + 255.0 * rel + 1e-6);
  return f;
}

// The ratios Σw·v / Σw of sixteen pixels at a time over the kept taps in
// single precision, into ratio; returns the pixels done (a multiple of 16).
__attribute__((target("avx2"))) size_t rowRatiosAvx2(const Ipp8u* src, int srcStep, int y, const FastTaps& f,
                                                     const float* vw, size_t width, float* ratio) {
  const Ipp8u* centre = row(src, srcStep, y);
  const size_t blocks = width / 16;
  for (size_t blk = 0; blk < blocks; ++blk) {
    const size_t x0 = blk * 16;
    const __m256i c0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + x0)));
    const __m256i c1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + x0 + 8)));
    __m256 S0 = _mm256_setzero_ps(), S1 = S0, N0 = S0, N1 = S0;
    int t = 0;
    for (int end : f.blocks) {
      __m256 s0 = _mm256_setzero_ps(), s1 = s0, n0 = s0, n1 = s0;
      for (; t < end; ++t) {
        const Tap& tap = f.taps[t];
        const Ipp8u* r = row(src, srcStep, y + tap.dy) + tap.dx + x0;
        const __m256 tw = _mm256_set1_ps(tap.w);
        const __m256i v0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)));
        const __m256i v1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 8)));
        // Where all eight neighbours equal their centres (a matte's flat
        // areas) the value weight is 1 (vw[0]) without a table lookup.
        const __m256i d0 = _mm256_abs_epi32(_mm256_sub_epi32(v0, c0));
        const __m256i d1 = _mm256_abs_epi32(_mm256_sub_epi32(v1, c1));
        const __m256 w0 = _mm256_testz_si256(d0, d0) ? tw : _mm256_mul_ps(tw, _mm256_i32gather_ps(vw, d0, 4));
        const __m256 w1 = _mm256_testz_si256(d1, d1) ? tw : _mm256_mul_ps(tw, _mm256_i32gather_ps(vw, d1, 4));
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(w0, _mm256_cvtepi32_ps(v0)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(w1, _mm256_cvtepi32_ps(v1)));
        n0 = _mm256_add_ps(n0, w0);
        n1 = _mm256_add_ps(n1, w1);
      }
      S0 = _mm256_add_ps(S0, s0);
      S1 = _mm256_add_ps(S1, s1);
      N0 = _mm256_add_ps(N0, n0);
      N1 = _mm256_add_ps(N1, n1);
    }
    _mm256_storeu_ps(ratio + x0, _mm256_div_ps(S0, N0));
    _mm256_storeu_ps(ratio + x0 + 8, _mm256_div_ps(S1, N1));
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
  const bool avx2 = kvCpuHasAvx2();
  return fence([&] {
    // The sampled offsets and their spatial weights, once.
    std::vector<Tap> taps;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (sw[(dy + r) * k + dx + r] > 0.f) taps.push_back({dx, dy, sw[(dy + r) * k + dx + r]});
    // Every pixel's result is that of its exact sums, its taps summed in
    // the same order as a pixel-by-pixel loop would, so it does not depend
    // on the layout, the threads or the instruction set. With AVX2 the
    // float ratios of the taps that matter come first; only a pixel near a
    // rounding tie is summed exactly. Each thread keeps its scratch rows.
    const int nt = rowThreads(dstRoi);
    const size_t W = (size_t)dstRoi.width;
    const FastTaps fast = fastTaps(taps);
    std::vector<double> scratch((size_t)nt * 2 * W);
    std::vector<float> ratios(avx2 ? (size_t)nt * W : 0);
    forRowsWith(dstRoi, nt, [&](int y, int slot) {
      double* sum = &scratch[(size_t)slot * 2 * W];
      double* norm = sum + W;
      Ipp8u* out = row(dst, dstStep, y);
      size_t done = 0;
      if (avx2) {
        float* ratio = &ratios[(size_t)slot * W];
        done = rowRatiosAvx2(src, srcStep, y, fast, vw, W, ratio);
        for (size_t x = 0; x < done; ++x) {
          const float r = ratio[x], whole = std::floor(r), part = r - whole;
          if (std::fabs(part - 0.5f) > fast.margin) {
            out[x] = (Ipp8u)std::min(std::max(whole + (part > 0.5f ? 1.0f : 0.0f), 0.0f), 255.0f);
          } else {
            rowSums(src, srcStep, y, taps, vw, x, x + 1, sum, norm);
            out[x] = roundSat<Ipp8u>(sum[x] / norm[x]);
          }
        }
      }
      rowSums(src, srcStep, y, taps, vw, done, W, sum, norm);
      for (size_t x = done; x < W; ++x) out[x] = roundSat<Ipp8u>(sum[x] / norm[x]);
    });
  });
}
