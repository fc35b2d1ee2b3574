#include "kvenhlib/PatchGroupFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvutils/DCT.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"

namespace {

const int kBlock = 8;
const int kBlockLen = 64;
const int kGroupLen = 512;
const float kGainFloor = 0.05f;     // gain strengths up to this leave the coefficients alone
const float kGainApplied = 1.05f;   // gains up to this are not applied

IppiSize roiOf(const GIMG<float>& img) { return {img.roiWidth, img.roiHeight}; }

// Zeroes every coefficient of the cube strictly inside ±thresholds[i] (i its
// in-block frequency) and returns how many were kept (a NaN is kept).
int hardThreshold(float* cube, const float* thresholds) {
#if defined(__SSE2__)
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
void addWeighted(const float* estimate, float w, float* tile, float* weight) {
#if defined(__SSE2__)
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

}  // namespace

PatchGroupFilter::~PatchGroupFilter() { release(); }

void PatchGroupFilter::release() {
  delete[] table;
  delete[] thresholds;
  ippsFree(groupBuf);
  table = thresholds = groupBuf = nullptr;
}

int PatchGroupFilter::setup(const BMResult& groups, const float* tableIn, float gain) {
  release();
  width = groups.width;
  height = groups.height;
  blockSize = groups.blockSize;
  step = groups.step;
  groupSize = groups.k;
  gainStrength = gain;
  if (blockSize != kBlock || groupSize != kBlock || !tableIn) return 0;
  posX = width - 7;
  posY = height - 7;
  blockLen = kBlockLen;
  groupLen = kGroupLen;
  table = new (std::nothrow) float[kBlockLen];
  thresholds = new (std::nothrow) float[kBlockLen];
  groupBuf = ippsMalloc_32f(kGroupLen);
  if (!table || !thresholds || !groupBuf) {
    release();
    throw 1;
  }
  std::memcpy(table, tableIn, kBlockLen * sizeof(float));
  return 1;
}

int PatchGroupFilter::filterGroups(GIMG<float>& tile, const BMResult& groups, float sigmaIn) {
  if (!groupBuf || tile.roiWidth != width || tile.roiHeight != height) return 4;
  if (groups.k < groupSize || groups.posX < 1 || !groups.indices) return 4;

  sigma = sigmaIn;
  for (int i = 0; i < kBlockLen; ++i) thresholds[i] = table[i] * sigma;

  // tile becomes the numerator, weight the denominator of the mean.
  const IppiSize roi = roiOf(tile);
  GIMG<float> src(width, height), weight(width, height);
  src.status = ippiCopy_32f_C1R(tile.data, tile.pitch, src.data, src.pitch, roi);
  weight.status = ippiSet_32f_C1R(minWeight, weight.data, weight.pitch, roi);
  tile.status = ippiMulC_32f_C1IR(minWeight, tile.data, tile.pitch, roi);

  const int64_t groupCount = std::max<int64_t>(0, (int64_t)groups.refX * groups.refY);
  const bool withGain = gainStrength > kGainFloor;
  float* cube = groupBuf;
  // A one-thread region: the block transforms then stay on this thread
  // instead of forking a team for every group.
#pragma omp parallel num_threads(1)
  for (int64_t g = 0; g < groupCount; ++g) {
    const int32_t* entry = groups.indices + g * groups.k;
    int bx[kBlock], by[kBlock];
    bool valid = true;
    for (int j = 0; j < kBlock && valid; ++j) {
      const int32_t p = entry[j];
      bx[j] = p % groups.posX;
      by[j] = p / groups.posX;
      valid = p >= 0 && bx[j] < posX && by[j] < posY;
    }
    if (!valid) continue;

    for (int j = 0; j < kBlock; ++j)
      for (int r = 0; r < kBlock; ++r)
        std::memcpy(cube + kBlockLen * j + kBlock * r, src.roiRow(by[j] + r) + bx[j], kBlock * sizeof(float));
    nDCT8x8x8(cube);

    // Running sums of every coefficient and of the kept ones, in order,
    // before the thresholds zero anything.
    float total = 0.f, kept = 0.f;
    if (withGain)
      for (int i = 0; i < kGroupLen; ++i) {
        const float v = cube[i], t = thresholds[i % kBlockLen];
        total += v;
        kept += (-t < v && v < t) ? 0.f : v;  // kept is never −0, so adding +0 leaves it
      }
    const int count = hardThreshold(cube, thresholds);
    if (withGain) {
      const float ratio = total / (kept + 0.001f);
      const float gain = std::min(maxGain, (ratio - 1.f) * gainStrength + 1.f);
      if (gain > kGainApplied) ippsMulC_32f_I(gain, cube + 1, kGroupLen - 1);
    }
    const float w = 1.f / (float)(count + 1);
    nIDCT8x8x8(cube);

    for (int j = 0; j < kBlock; ++j)
      for (int r = 0; r < kBlock; ++r)
        addWeighted(cube + kBlockLen * j + kBlock * r, w, tile.roiRow(by[j] + r) + bx[j],
                    weight.roiRow(by[j] + r) + bx[j]);
  }

  tile.status = ippiDiv_32f_C1IR(weight.data, weight.pitch, tile.data, tile.pitch, roi);
  return 0;
}
