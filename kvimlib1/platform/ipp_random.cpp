/*
 * Adds Gaussian or uniform noise to images and fills arrays with uniform values, all from one
 * 32-bit xorshift word. The calls taking a seed pointer load it into a local generator, consume
 * draws in pixel order and store the state back at the end, so a refused call leaves the seed as
 * it was. The two Gaussian forms share a template that draws serially and does the arithmetic on
 * threads. The 8-bit stream keeps its generator in a heap state instead, made by the InitAlloc
 * call and released by the Free call.
 */
#include "platform/ipp_random.h"

#include <cmath>
#include <algorithm>
#include <new>
#include <vector>

#include "platform/ipp_core.h"
#include "platform/ipp_detail.h"

using namespace kvipp;

namespace {
// x is never 0 after construction, since a step maps non-zero words to non-zero words. That keeps
// uniformOf above 0 and the logarithm in gaussOf finite.
struct XorShift32 {
  uint32_t x;
  explicit XorShift32(uint32_t seed) : x(seed ? seed : 0x9E3779B9u) {}
  uint32_t next() { return kvRandNext(&x); }
  // Draw and scale are both exact in double, so the largest result is 1 − 2^−32, still below 1.
  static double uniformOf(uint32_t draw) { return (double)draw * (1.0 / 4294967296.0); }  // never 0
  double uniform() { return uniformOf(next()); }
  // The normal sample of two successive draws.
  static double gaussOf(uint32_t first, uint32_t second) {
    // The smallest first draw, 1, gives √(64 ln 2) ≈ 6.66, which bounds the magnitude of a sample.
    return std::sqrt(-2.0 * std::log(uniformOf(first))) * std::cos(6.283185307179586 * uniformOf(second));
  }
};

// The draws come from the one generator in order, a band of rows at a time;
// turning each pair into its normal sample and adding it runs on the
// threads, so the result is that of a single pass.
template <typename T, typename Store>
IppStatus addGauss(T* srcDst, int step, IppiSize roi, double mean, double stdev, unsigned int* seed, Store store) {
  if (IppStatus st = checkPtrs({srcDst, seed}, roi)) return st;
  if (IppStatus st = checkImg(srcDst, step, roi)) return st;
  XorShift32 g(*seed);
  // A band holds about 2^18 pixels, which bounds the draw buffer: width 1000 gives 262 rows. An
  // image wider than 2^18 goes one row at a time.
  const int band = std::max(1, (1 << 18) / roi.width);
  std::vector<uint32_t> draws((size_t)2 * std::min(band, roi.height) * roi.width);
  for (int y0 = 0; y0 < roi.height; y0 += band) {
    const int rows = std::min(band, roi.height - y0);
    // Must stay serial: pixel i of the band owns draws 2i and 2i + 1, whichever thread later
    // handles its row.
    for (size_t i = 0; i < (size_t)2 * rows * roi.width; ++i) draws[i] = g.next();
    forRows({roi.width, rows}, [&](int r) {
      T* p = row(srcDst, step, y0 + r);
      const uint32_t* d = &draws[(size_t)2 * r * roi.width];
      for (int x = 0; x < roi.width; ++x)
        p[x] = store((double)p[x] + mean + stdev * XorShift32::gaussOf(d[2 * x], d[2 * x + 1]));
    });
  }
  *seed = g.x;
  return ippStsNoErr;
}
}  // namespace

IppStatus ippiAddRandGauss_Direct_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, Ipp16s mean, Ipp16s stdev,
                                           unsigned int* seed) {
  return addGauss(srcDst, srcDstStep, roi, mean, stdev, seed, [](double v) { return roundSat<Ipp16s>(v); });
}

IppStatus ippiAddRandGauss_Direct_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, Ipp32f mean, Ipp32f stdev,
                                           unsigned int* seed) {
  return addGauss(srcDst, srcDstStep, roi, mean, stdev, seed, [](double v) { return (Ipp32f)v; });
}

IppStatus ippiAddRandUniform_Direct_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, Ipp16s low, Ipp16s high,
                                             unsigned int* seed) {
  if (IppStatus st = checkPtrs({srcDst, seed}, roi)) return st;
  if (IppStatus st = checkImg(srcDst, srcDstStep, roi)) return st;
  if (high < low) return ippStsBadArgErr;
  // Subtracting as int avoids 16-bit overflow; the span runs from 1 (low = high) to 65536.
  const uint64_t span = (uint64_t)((int)high - (int)low) + 1;
  XorShift32 g(*seed);
  for (int y = 0; y < roi.height; ++y) {
    Ipp16s* p = row(srcDst, srcDstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      // The top 32 bits of draw × span lie in 0 .. span − 1. For low −2, high 2 the span is 5, and
      // a draw of 2^31 gives 2, so r = 0.
      const int64_t r = (int64_t)low + (int64_t)(((uint64_t)g.next() * span) >> 32);
      p[x] = clampInt<Ipp16s>((int64_t)p[x] + r);
    }
  }
  *seed = g.x;
  return ippStsNoErr;
}

IppStatus ippsRandUniform_Direct_32f(Ipp32f* dst, int len, Ipp32f low, Ipp32f high, unsigned int* seed) {
  if (!dst || !seed) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  XorShift32 g(*seed);
  // Taken in double, because the difference of two large floats can overflow a float.
  const double range = (double)high - (double)low;
  for (int i = 0; i < len; ++i) {
    // Draws lie in (0, 1); a float rounding up to `high` is moved just below.
    Ipp32f v = (Ipp32f)((double)low + range * g.uniform());
    if (range > 0 && v >= high) v = std::nextafter(high, low);
    dst[i] = v;
  }
  *seed = g.x;
  return ippStsNoErr;
}

struct IppsRandUniState_8u {
  XorShift32 g;
  int low;
  uint64_t span;
};

IppStatus ippsRandUniformInitAlloc_8u(IppsRandUniState_8u** state, Ipp8u low, Ipp8u high, unsigned int seed) {
  if (!state) return ippStsNullPtrErr;
  *state = nullptr;
  if (high < low) return ippStsBadArgErr;
  // Tested after *state is cleared, so this refusal too leaves the caller a null state.
  if (kvPlatformTakeInjectedFailure()) return ippStsMemAllocErr;
  *state = new (std::nothrow) IppsRandUniState_8u{XorShift32(seed), low, (uint64_t)(high - low) + 1};
  return *state ? ippStsNoErr : ippStsMemAllocErr;
}

IppStatus ippsRandUniform_8u(Ipp8u* dst, int len, IppsRandUniState_8u* state) {
  if (!dst || !state) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // The offset is at most span − 1, so the sum never passes high and the cast loses nothing: for
  // 10..13 a draw of 0xC0000000 gives offset 3, hence 13.
  for (int i = 0; i < len; ++i) dst[i] = (Ipp8u)(state->low + (int)(((uint64_t)state->g.next() * state->span) >> 32));
  return ippStsNoErr;
}

IppStatus ippsRandUniformFree_8u(IppsRandUniState_8u* state) {
  delete state;
  return ippStsNoErr;
}

