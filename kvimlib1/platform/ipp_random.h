#pragma once
// Random-noise primitives on one generator: xorshift32 (x ^= x << 13;
// x ^= x >> 17; x ^= x << 5) whose whole state is the caller's seed word
// (a seed of 0, which the generator cannot leave, is read as 0x9E3779B9).
// A uniform draw in (0, 1) is x · 2^−32; a Gaussian takes two draws (u1, u2)
// by Box–Muller, z = √(−2 ln u1) · cos(2π u2). Pixels are filled row by row
// from the left, serially, so the result depends only on the seed. After a
// call the seed holds the generator's state, so a second call continues the
// sequence.
//
// Refusals (negative status, nothing written, seed kept): null pointers, a
// size below 1, a short step.

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/ipp_types.h"

// v + mean + stdev · z, rounded (halves to even) and saturated.
IppStatus ippiAddRandGauss_Direct_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, Ipp16s mean, Ipp16s stdev,
                                           unsigned int* seed);
// v + mean + stdev · z.
IppStatus ippiAddRandGauss_Direct_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, Ipp32f mean, Ipp32f stdev,
                                           unsigned int* seed);

// v + an integer uniform in low..high (multiply-shift of one draw into the
// range), saturated.
IppStatus ippiAddRandUniform_Direct_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, Ipp16s low, Ipp16s high,
                                             unsigned int* seed);
// len floats uniform in [low, high): low + (high − low)·u. low = high gives
// low.
IppStatus ippsRandUniform_Direct_32f(Ipp32f* dst, int len, Ipp32f low, Ipp32f high, unsigned int* seed);

// Uniform 8-bit generator state (opaque): the seed word and the range. One
// state serves one thread at a time; consecutive calls continue one stream.
typedef struct IppsRandUniState_8u IppsRandUniState_8u;
// Creates a state drawing integers low..high (multiply-shift of one draw into
// the range). Refused: a null state pointer, high below low, no memory.
IppStatus ippsRandUniformInitAlloc_8u(IppsRandUniState_8u** state, Ipp8u low, Ipp8u high, unsigned int seed);
// The next len values of the stream into dst.
IppStatus ippsRandUniform_8u(Ipp8u* dst, int len, IppsRandUniState_8u* state);
// Releases a state; null is ignored.
IppStatus ippsRandUniformFree_8u(IppsRandUniState_8u* state);

// The generator itself, for callers that keep one state per row or per
// thread: the next draw (1 .. 2^32 − 1) from the state, which advances.
// Inline: a noise plane draws twice for every pixel.
inline uint32_t kvRandNext(uint32_t* state) {
  uint32_t x = *state ? *state : 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

#if defined(__AVX2__)
// The same step for eight states at once (none of them 0), for a unit built
// with AVX2: the new states, which are the draws.
inline __m256i kvRandNext8(__m256i x) {
  x = _mm256_xor_si256(x, _mm256_slli_epi32(x, 13));
  x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 17));
  return _mm256_xor_si256(x, _mm256_slli_epi32(x, 5));
}
#endif
