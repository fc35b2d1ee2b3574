#pragma once
// The value-noise field's pieces, inline, for the instruction set of the
// unit that includes it (platform/kv_isa.h): the lattice hash, the weights
// of the smooth step, and one octave of the field added along a row of
// integer positions. bw_noise.cpp builds them for every processor and
// bw_noise_avx2.cpp with AVX2, which the field takes when the processor has
// it. Every lane does the operations of PerlinField::smoothed in its order
// (no fused multiply-add), so both builds give its values to the bit.

#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/ipp_random.h"
#include "platform/kv_isa.h"

namespace kvperlin {

// The smooth step's weights of a cell's two ends at t in [0, 1): the start
// gets lo (3s² − 2s³, s = 1 − t), the end hi (3t² − 2t³).
struct CellWeights {
  double lo, hi;
};

// A jitter range d (1 .. 2^30) and its inverse: the remainder of a draw r
// below 2^31 by d is r less d times r · (1/d) in double precision, cut to
// an integer. That estimate is within r · 2^−52 of r / d, so it is the
// quotient, or one below it when r is a multiple of d: a remainder of d is
// put right to 0, and the remainder is exact.
struct JitterRange {
  explicit JitterRange(int32_t range) : d(range), inverse(1.0 / range) {}
  int32_t d;
  double inverse;
};

// What a block of a noise plane's rows samples: the heights (step values
// apart), the plane's size, at which samples wrap, its horizontal offset
// and jitter ranges.
struct SampleSpan {
  const short* heights;
  size_t step;
  int rows, cols;
  int64_t horizontalOffset;
  JitterRange jx, jy;
};

inline namespace KV_ISA {

// N(i, j) for n = i + 57·j (unsigned 32-bit arithmetic): in (−1, 1].
inline double hashValue(uint32_t n) {
  n = (n << 13) ^ n;
  const uint32_t m = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
  return 1.0 - (double)m * 9.313225746154785e-10;
}

inline CellWeights cellWeights(double t) {
  const double s = 1.0 - t;
  return {3.0 * s * s - 2.0 * s * s * s, 3.0 * t * t - 2.0 * t * t * t};
}

// The smoothed lattice value at the centre of a 3 × 3 block of hashes:
// corners (c), sides (s) and middle.
inline double centred(double c0, double c1, double c2, double c3, double s0, double s1, double s2, double s3,
                      double middle) {
  return (c0 + c1 + c2 + c3) / 16.0 + (s0 + s1 + s2 + s3) / 8.0 + middle / 4.0;
}

// The field's value V(u, v) in the cell of lattice row u0 = U − 1 and
// column j57 = 57·(W − 1), blended by the row's weights along u and the
// column's across v.
inline double cellValue(uint32_t u0, uint32_t j57, CellWeights along, double acrossLo, double acrossHi) {
  // g[a][b] = N(U − 1 + a, W − 1 + b).
  double g[4][4];
  for (uint32_t a = 0; a < 4; ++a)
    for (uint32_t b = 0; b < 4; ++b) g[a][b] = hashValue(u0 + a + j57 + 57u * b);
  auto c = [&g](int a, int b) {  // centred on (U + a, W + b)
    return centred(g[a][b], g[a + 2][b], g[a][b + 2], g[a + 2][b + 2], g[a][b + 1], g[a + 2][b + 1], g[a + 1][b],
                   g[a + 1][b + 2], g[a + 1][b + 1]);
  };
  const double first = c(0, 0) * along.lo + c(1, 0) * along.hi;
  const double second = c(0, 1) * along.lo + c(1, 1) * along.hi;
  return first * acrossLo + second * acrossHi;
}

#if defined(__AVX2__)
// hashValue of eight n at once, as two vectors of four.
inline void hashValues8(__m256i n, __m256d& low, __m256d& high) {
  n = _mm256_xor_si256(_mm256_slli_epi32(n, 13), n);
  __m256i t = _mm256_mullo_epi32(_mm256_mullo_epi32(n, n), _mm256_set1_epi32(15731));
  t = _mm256_add_epi32(t, _mm256_set1_epi32(789221));
  t = _mm256_sub_epi32(_mm256_mullo_epi32(n, t), _mm256_set1_epi32(771171059));
  t = _mm256_and_si256(t, _mm256_set1_epi32(0x7fffffff));
  const __m256d scale = _mm256_set1_pd(9.313225746154785e-10), one = _mm256_set1_pd(1.0);
  low = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(t)), scale));
  high = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(t, 1)), scale));
}

// centred on four lanes; a division by a power of two is the product with
// its inverse, to the bit.
inline __m256d centred4(__m256d c0, __m256d c1, __m256d c2, __m256d c3, __m256d s0, __m256d s1, __m256d s2,
                        __m256d s3, __m256d middle) {
  const __m256d corners = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(c0, c1), c2), c3);
  const __m256d sides = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s0, s1), s2), s3);
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(corners, _mm256_set1_pd(1.0 / 16.0)),
                                     _mm256_mul_pd(sides, _mm256_set1_pd(1.0 / 8.0))),
                       _mm256_mul_pd(middle, _mm256_set1_pd(1.0 / 4.0)));
}

// cellValue of four columns from their hashes g[a][b].
inline __m256d cellValues4(const __m256d (&g)[4][4], CellWeights along, __m256d acrossLo, __m256d acrossHi) {
  auto c = [&g](int a, int b) {
    return centred4(g[a][b], g[a + 2][b], g[a][b + 2], g[a + 2][b + 2], g[a][b + 1], g[a + 2][b + 1], g[a + 1][b],
                    g[a + 1][b + 2], g[a + 1][b + 1]);
  };
  const __m256d lo = _mm256_set1_pd(along.lo), hi = _mm256_set1_pd(along.hi);
  const __m256d first = _mm256_add_pd(_mm256_mul_pd(c(0, 0), lo), _mm256_mul_pd(c(1, 0), hi));
  const __m256d second = _mm256_add_pd(_mm256_mul_pd(c(0, 1), lo), _mm256_mul_pd(c(1, 1), hi));
  return _mm256_add_pd(_mm256_mul_pd(first, acrossLo), _mm256_mul_pd(second, acrossHi));
}
#endif

// One octave along a row of n columns: sums[x] += weight · V for the row's
// cell U (weights along) and each column's cell W[x] (weights acrossLo[x],
// acrossHi[x]).
inline void addOctaveRow(int32_t U, CellWeights along, const int32_t* W, const double* acrossLo,
                         const double* acrossHi, double weight, double* sums, int n) {
  const uint32_t u0 = (uint32_t)U - 1u;
  int x = 0;
#if defined(__AVX2__)
  const __m256i rowBase = _mm256_set1_epi32((int32_t)u0);
  const __m256d w = _mm256_set1_pd(weight);
  for (; x + 8 <= n; x += 8) {
    const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(W + x));
    const __m256i j57 = _mm256_mullo_epi32(_mm256_sub_epi32(cells, _mm256_set1_epi32(1)), _mm256_set1_epi32(57));
    __m256d g[2][4][4];
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        hashValues8(_mm256_add_epi32(_mm256_add_epi32(rowBase, _mm256_set1_epi32(a)),
                                     _mm256_add_epi32(j57, _mm256_set1_epi32(57 * b))),
                    g[0][a][b], g[1][a][b]);
    for (int h = 0; h < 2; ++h) {
      const int at = x + 4 * h;
      const __m256d v = cellValues4(g[h], along, _mm256_loadu_pd(acrossLo + at), _mm256_loadu_pd(acrossHi + at));
      _mm256_storeu_pd(sums + at, _mm256_add_pd(_mm256_loadu_pd(sums + at), _mm256_mul_pd(w, v)));
    }
  }
#endif
  for (; x < n; ++x)
    sums[x] += weight * cellValue(u0, 57u * ((uint32_t)W[x] - 1u), along, acrossLo[x], acrossHi[x]);
}

inline int32_t remainderOf(uint32_t r, const JitterRange& j) {
  const int32_t rem = (int32_t)r - (int32_t)((double)(int32_t)r * j.inverse) * j.d;
  return rem >= j.d ? rem - j.d : rem;
}

inline int64_t wrapped(int64_t v, int64_t n) {
  const int64_t r = v % n;
  return r < 0 ? r + n : r;
}

// The pixel at column x of a row: two draws from its generator, for the
// jitter across and down; the position wraps at the plane's size (rowAt is
// the row's place in the plane, wrapped).
inline short samplePixel(const SampleSpan& s, uint32_t* state, int64_t rowAt, int x) {
  const uint32_t r1 = kvRandNext(state) >> 1, r2 = kvRandNext(state) >> 1;
  int64_t X = remainderOf(r1, s.jx) + s.horizontalOffset + x, Y = remainderOf(r2, s.jy) + rowAt;
  if (X < 0 || X >= s.cols) X = wrapped(X, s.cols);
  if (Y >= s.rows) Y = wrapped(Y, s.rows);
  return s.heights[(size_t)Y * s.step + (size_t)X];
}

#if defined(__AVX2__)
inline __m256i remainders8(__m256i r, const JitterRange& j) {
  const __m256d inverse = _mm256_set1_pd(j.inverse);
  const __m128i low = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(r)), inverse));
  const __m128i high =
      _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(r, 1)), inverse));
  const __m256i d = _mm256_set1_epi32(j.d);
  const __m256i rem = _mm256_sub_epi32(r, _mm256_mullo_epi32(_mm256_set_m128i(high, low), d));
  return _mm256_sub_epi32(rem, _mm256_andnot_si256(_mm256_cmpgt_epi32(d, rem), d));
}
#endif

// n rows of a noise plane, column by column: row i draws from state[i]
// (two draws a pixel, in the order of its columns), rowAt[i] is its place
// in the plane and out[i] its pixels. With AVX2, eight rows are drawn at
// once where no sample can wrap twice (no horizontal offset, jitter ranges
// within the plane).
inline void sampleRows(const SampleSpan& s, uint32_t* state, const int64_t* rowAt, short* const* out, int n) {
  int first = 0;
#if defined(__AVX2__)
  const bool onceAtMost = s.jx.d <= s.cols && s.jy.d <= s.rows && s.horizontalOffset == 0 &&
                          (int64_t)s.rows * (int64_t)s.step < INT32_MAX;
  for (; onceAtMost && first + 8 <= n && s.cols > 1; first += 8) {
    // The first draw of each row by itself: a zero seed is replaced there.
    for (int i = first; i < first + 8; ++i) out[i][0] = samplePixel(s, &state[i], rowAt[i], 0);
    __m256i st = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + first));
    const __m256i rows = _mm256_set1_epi32(s.rows), cols = _mm256_set1_epi32(s.cols);
    alignas(32) int32_t rowBase[8], at[8];
    for (int i = 0; i < 8; ++i) rowBase[i] = (int32_t)rowAt[first + i];
    const __m256i base = _mm256_load_si256(reinterpret_cast<const __m256i*>(rowBase));
    for (int x = 1; x < s.cols; ++x) {
      st = kvRandNext8(st);
      const __m256i r1 = _mm256_srli_epi32(st, 1);
      st = kvRandNext8(st);
      const __m256i r2 = _mm256_srli_epi32(st, 1);
      __m256i X = _mm256_add_epi32(remainders8(r1, s.jx), _mm256_set1_epi32(x));
      __m256i Y = _mm256_add_epi32(remainders8(r2, s.jy), base);
      X = _mm256_sub_epi32(X, _mm256_andnot_si256(_mm256_cmpgt_epi32(cols, X), cols));
      Y = _mm256_sub_epi32(Y, _mm256_andnot_si256(_mm256_cmpgt_epi32(rows, Y), rows));
      _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                         _mm256_add_epi32(_mm256_mullo_epi32(Y, _mm256_set1_epi32((int32_t)s.step)), X));
      for (int i = 0; i < 8; ++i) out[first + i][x] = s.heights[at[i]];
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + first), st);
  }
#endif
  for (int x = 0; x < s.cols; ++x)
    for (int i = first; i < n; ++i) out[i][x] = samplePixel(s, &state[i], rowAt[i], x);
}

}  // namespace KV_ISA

// sampleRows built with AVX2 (bw_noise_avx2.cpp); only for a processor that
// has it.
void sampleRowsAvx2(const SampleSpan& s, uint32_t* state, const int64_t* rowAt, short* const* out, int n);

// addOctaveRow built with AVX2 (bw_noise_avx2.cpp); only for a processor
// that has it.
void addOctaveRowAvx2(int32_t U, CellWeights along, const int32_t* W, const double* acrossLo,
                      const double* acrossHi, double weight, double* sums, int n);

}  // namespace kvperlin
