#pragma once
// The group matcher's refinement distances, inline, for the instruction set
// of the unit that includes it (platform/kv_isa.h): BlockMatching.cpp builds
// them for every processor and BlockMatchingAvx2.cpp with AVX2, which the
// matcher takes when the processor has it. Every sum is added up in the
// order of the plain 8 × 8 sum (rows, then columns), so both builds give
// the same distances to the bit.

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvutils/IMG.h"
#include "platform/kv_isa.h"

namespace kvbm {

// The distances from one reference block to the blocks at a corner and its
// right, lower and diagonal neighbours.
struct Quad {
  float d[4];
};

inline namespace KV_ISA {

// Sum of squared differences of the 8 × 8 blocks at (ax, ay) and (bx, by).
inline float ssd8(GIMG<float>& tile, int ax, int ay, int bx, int by) {
  float s = 0.f;
  for (int r = 0; r < 8; ++r) {
    const float* a = tile.roiRow(ay + r) + ax;
    const float* b = tile.roiRow(by + r) + bx;
    for (int c = 0; c < 8; ++c) {
      const float d = a[c] - b[c];
      s += d * d;
    }
  }
  return s;
}

// ssd8 from the block at (ax, ay) to the four blocks at (x, y), (x + 1, y),
// (x, y + 1) and (x + 1, y + 1) for each of n corners, into out[i].d[0 … 3].
// The sums are lanes of vectors, one chain of additions each; several
// corners are taken at once (four with SSE2, eight with AVX2) to hide the
// latency of the additions. All four blocks of every corner lie in the tile.
inline void ssd8Quads(GIMG<float>& tile, int ax, int ay, const int* x, const int* y, int n, Quad* out) {
#if defined(__SSE2__)
#if defined(__AVX2__)
  const int kChunk = 8;  // two corners a vector, four chains
#else
  const int kChunk = 4;  // one corner a vector, four chains
#endif
  const intptr_t pitch = tile.pitch;
  // The samples at p and p + 1 of a row and of the row below.
  auto pair = [pitch](const float* p) {
    const __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(reinterpret_cast<const char*>(p) + pitch));
  };
  for (int i0 = 0; i0 < n; i0 += kChunk) {
    const float* row[kChunk];
    const int m = std::min(kChunk, n - i0);
    for (int i = 0; i < kChunk; ++i) {
      const int j = i0 + std::min(i, m - 1);  // a short chunk repeats its last corner
      row[i] = tile.roiRow(y[j]) + x[j];
    }
    float q[kChunk][4];
#if defined(__AVX2__)
    __m256 s[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int r = 0; r < 8; ++r) {
      const float* a = tile.roiRow(ay + r) + ax;
      const intptr_t off = (intptr_t)r * pitch;
      for (int c = 0; c < 8; ++c) {
        const __m256 va = _mm256_set1_ps(a[c]);
        auto at = [&](int i) {
          return reinterpret_cast<const float*>(reinterpret_cast<const char*>(row[i]) + off) + c;
        };
        for (int k = 0; k < 4; ++k) {
          const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(at(2 * k))), pair(at(2 * k + 1)), 1);
          const __m256 d = _mm256_sub_ps(va, b);
          s[k] = _mm256_add_ps(s[k], _mm256_mul_ps(d, d));
        }
      }
    }
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_ps(q[2 * k], _mm256_castps256_ps128(s[k]));
      _mm_storeu_ps(q[2 * k + 1], _mm256_extractf128_ps(s[k], 1));
    }
#else
    __m128 s[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (int r = 0; r < 8; ++r) {
      const float* a = tile.roiRow(ay + r) + ax;
      const intptr_t off = (intptr_t)r * pitch;
      for (int c = 0; c < 8; ++c) {
        const __m128 va = _mm_set1_ps(a[c]);
        for (int k = 0; k < 4; ++k) {
          const __m128 d =
              _mm_sub_ps(va, pair(reinterpret_cast<const float*>(reinterpret_cast<const char*>(row[k]) + off) + c));
          s[k] = _mm_add_ps(s[k], _mm_mul_ps(d, d));
        }
      }
    }
    for (int k = 0; k < 4; ++k) _mm_storeu_ps(q[k], s[k]);
#endif
    for (int i = 0; i < m; ++i) std::memcpy(out[i0 + i].d, q[i], sizeof q[i]);
  }
#else
  for (int i = 0; i < n; ++i) {
    out[i].d[0] = ssd8(tile, ax, ay, x[i], y[i]);
    out[i].d[1] = ssd8(tile, ax, ay, x[i] + 1, y[i]);
    out[i].d[2] = ssd8(tile, ax, ay, x[i], y[i] + 1);
    out[i].d[3] = ssd8(tile, ax, ay, x[i] + 1, y[i] + 1);
  }
#endif
}

}  // namespace KV_ISA

// The same built with AVX2 (BlockMatchingAvx2.cpp); only for a processor
// that has it.
void ssd8QuadsAvx2(GIMG<float>& tile, int ax, int ay, const int* x, const int* y, int n, Quad* out);

}  // namespace kvbm
