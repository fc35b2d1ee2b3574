#pragma once
// The patch-group filter's pass over the groups of one tile, inline, for
// the instruction set of the unit that includes it (platform/kv_isa.h):
// PatchGroupFilter.cpp builds it for every processor and
// PatchGroupFilterAvx2.cpp with AVX2, which the filter takes when the
// processor has it. Both do the same single-precision operations in the
// same order, so their tiles agree to the bit.

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvenhlib/BlockMatching.h"
#include "kvutils/IMG.h"
#include "platform/ipp_dct_lanes.h"
#include "platform/kv_isa.h"

namespace kvpgf {

// What one pass needs: the record, the source copy, the sums (tile: the
// numerator, weight: the denominator), the thresholds and the cube.
struct Pass {
  const BMResult* groups;
  GIMG<float>* src;
  GIMG<float>* tile;
  GIMG<float>* weight;
  const float* thresholds;  // 64, by in-block frequency
  float* cube;              // 512
  int posX, posY;           // the filter's block positions
  bool withGain;
  float gainStrength, maxGain;
};

const int kBlock = 8;
const int kBlockLen = 64;
const int kGroupLen = 512;
const float kGainApplied = 1.05f;  // gains up to this are not applied

inline namespace KV_ISA {

// Zeroes every coefficient of the cube strictly inside ±thresholds[i] (i its
// in-block frequency) and returns how many were kept (a NaN is kept).
inline int hardThreshold(float* cube, const float* thresholds) {
#if defined(__AVX2__)
  const __m256 sign = _mm256_set1_ps(-0.f);
  int inside = 0;
  for (int i = 0; i < kGroupLen; i += 8) {
    const __m256 v = _mm256_loadu_ps(cube + i), t = _mm256_loadu_ps(thresholds + i % kBlockLen);
    const __m256 in = _mm256_and_ps(_mm256_cmp_ps(_mm256_xor_ps(t, sign), v, _CMP_LT_OQ), _mm256_cmp_ps(v, t, _CMP_LT_OQ));
    _mm256_storeu_ps(cube + i, _mm256_andnot_ps(in, v));
    inside += __builtin_popcount((unsigned)_mm256_movemask_ps(in));
  }
  return kGroupLen - inside;
#elif defined(__SSE2__)
  static const int kLanes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};  // set bits of a lane mask
  const __m128 sign = _mm_set1_ps(-0.f);
  int inside = 0;
  for (int i = 0; i < kGroupLen; i += 4) {
    const __m128 v = _mm_loadu_ps(cube + i), t = _mm_loadu_ps(thresholds + i % kBlockLen);
    const __m128 in = _mm_and_ps(_mm_cmplt_ps(_mm_xor_ps(t, sign), v), _mm_cmplt_ps(v, t));
    _mm_storeu_ps(cube + i, _mm_andnot_ps(in, v));
    inside += kLanes[_mm_movemask_ps(in)];
  }
  return kGroupLen - inside;
#else
  int count = 0;
  for (int i = 0; i < kGroupLen; ++i) {
    const float v = cube[i], t = thresholds[i % kBlockLen];
    if (-t < v && v < t)
      cube[i] = 0.f;
    else
      ++count;
  }
  return count;
#endif
}

// One row of a block estimate into the sums: tile += w · estimate, weight += w.
inline void addWeighted(const float* estimate, float w, float* tile, float* weight) {
#if defined(__AVX2__)
  const __m256 vw = _mm256_set1_ps(w);
  _mm256_storeu_ps(tile, _mm256_add_ps(_mm256_loadu_ps(tile), _mm256_mul_ps(_mm256_loadu_ps(estimate), vw)));
  _mm256_storeu_ps(weight, _mm256_add_ps(_mm256_loadu_ps(weight), vw));
#elif defined(__SSE2__)
  const __m128 vw = _mm_set1_ps(w);
  for (int c = 0; c < kBlock; c += 4) {
    _mm_storeu_ps(tile + c, _mm_add_ps(_mm_loadu_ps(tile + c), _mm_mul_ps(_mm_loadu_ps(estimate + c), vw)));
    _mm_storeu_ps(weight + c, _mm_add_ps(_mm_loadu_ps(weight + c), vw));
  }
#else
  for (int c = 0; c < kBlock; ++c) {
    tile[c] += estimate[c] * w;
    weight[c] += w;
  }
#endif
}

// Every group of the record: gathered into the cube, transformed, hard
// thresholded (and amplified), transformed back and added with its weight.
// A group with an entry outside the block positions is skipped.
inline void filterPass(const Pass& a) {
  const BMResult& groups = *a.groups;
  const int64_t groupCount = std::max<int64_t>(0, (int64_t)groups.refX * groups.refY);
  float* cube = a.cube;
  for (int64_t g = 0; g < groupCount; ++g) {
    const int32_t* entry = groups.indices + g * groups.k;
    int bx[kBlock], by[kBlock];
    bool valid = true;
    for (int j = 0; j < kBlock && valid; ++j) {
      const int32_t p = entry[j];
      bx[j] = p % groups.posX;
      by[j] = p / groups.posX;
      valid = p >= 0 && bx[j] < a.posX && by[j] < a.posY;
    }
    if (!valid) continue;

    for (int j = 0; j < kBlock; ++j)
      for (int r = 0; r < kBlock; ++r)
        std::memcpy(cube + kBlockLen * j + kBlock * r, a.src->roiRow(by[j] + r) + bx[j], kBlock * sizeof(float));
    kvdct::forward8x8x8(cube);

    // Running sums of every coefficient and of the kept ones, in order,
    // before the thresholds zero anything.
    float total = 0.f, kept = 0.f;
    if (a.withGain)
      for (int i = 0; i < kGroupLen; ++i) {
        const float v = cube[i], t = a.thresholds[i % kBlockLen];
        total += v;
        kept += (-t < v && v < t) ? 0.f : v;  // kept is never −0, so adding +0 leaves it
      }
    const int count = hardThreshold(cube, a.thresholds);
    if (a.withGain) {
      const float ratio = total / (kept + 0.001f);
      const float gain = std::min(a.maxGain, (ratio - 1.f) * a.gainStrength + 1.f);
      if (gain > kGainApplied)
        for (int i = 1; i < kGroupLen; ++i) cube[i] *= gain;
    }
    const float w = 1.f / (float)(count + 1);
    kvdct::inverse8x8x8(cube);

    for (int j = 0; j < kBlock; ++j)
      for (int r = 0; r < kBlock; ++r)
        addWeighted(cube + kBlockLen * j + kBlock * r, w, a.tile->roiRow(by[j] + r) + bx[j],
                    a.weight->roiRow(by[j] + r) + bx[j]);
  }
}

}  // namespace KV_ISA

// The same pass built with AVX2 (PatchGroupFilterAvx2.cpp); only for a
// processor that has it.
void filterPassAvx2(const Pass& a);

}  // namespace kvpgf
