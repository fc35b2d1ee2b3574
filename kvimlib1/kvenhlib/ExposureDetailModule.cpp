/*
 * Adjusts a tile in hue, lightness and saturation planes and hands it back as RGB. An interleaved
 * tile is split into three planes, which then go through the same in-place path that callers with
 * separate planes use. On that path the planes become HLS, lightness is sharpened and given local
 * contrast, saturation is adjusted, hue is rotated, and the planes return to RGB. The order
 * matters: each step reads what the one before it left in the same buffers, and the sharpened
 * lightness is clamped before local contrast sees it.
 */
#include "kvenhlib/ExposureDetailModule.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/core/hal/hal.hpp>

#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_color.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"

int UnsharpMask::apply(GIMG<float>& plane) {
  // An amount of 1 would give the plane back unchanged, so both this and a very narrow blur leave
  // early with the plane untouched.
  if (std::fabs((double)amount - 1.0) <= 0.001 || sigma <= 0.4f) return 0;
  const int w = plane.roiWidth, h = plane.roiHeight;
  const float d = 2.0f * sigma * sigma + 1e-8f;
  float taps[7];
  float sum = 0;
  for (int i = -3; i <= 3; ++i) sum += (taps[i + 3] = std::exp(-(float)(i * i) / d));
  // Taps that sum to 1 keep flat areas at their value. With sigma 1 the raw weights 1, 0.607,
  // 0.135 and 0.011 sum to about 2.506 over both sides, so the centre tap becomes about 0.399.
  for (float& t : taps) t /= sum;
  // The margin of 3 on each side is the reach of a 7-tap filter, so neither pass reads outside its
  // buffer.
  GIMG<float> a(w + 6, h + 6), b(w + 6, h + 6);
  const IppiSize sz{w, h};
  a.offsetROI(3, 3);
  ippiCopy_32f_C1R(plane.data, plane.pitch, a.data, a.pitch, sz);
  a.resetROI();
  kvReplicateBorderBuf32(a.data, a.pitch, w + 6, h + 6, 3, 3, 3, 3);
  a.offsetROI(3, 3);
  b.offsetROI(3, 3);
  ippiFilterColumn_32f_C1R(a.data, a.pitch, b.data, b.pitch, sz, taps, 7, 3);
  b.resetROI();
  // The column pass filled only the inner w × h area of b, so its margin must be replicated before
  // the row pass reads sideways into it.
  kvReplicateBorderBuf32(b.data, b.pitch, w + 6, h + 6, 3, 3, 3, 3);
  b.offsetROI(3, 3);
  ippiFilterRow_32f_C1R(b.data, b.pitch, a.data, a.pitch, sz, taps, 7, 3);
  // a = G; plane = G + (plane − G)·amount, in one pass.
  const float k = amount;
#pragma omp parallel for schedule(dynamic, 8)
  for (int y = 0; y < h; ++y) {
    const float* g = a.roiRow(y);
    float* p = plane.roiRow(y);
    // Amounts above 1 push a sample away from the blur, those below 1 pull it closer: 0.6 over a
    // blur of 0.5 with amount 1.5 gives 0.65.
    for (int x = 0; x < w; ++x) p[x] = g[x] + (p[x] - g[x]) * k;
  }
  return 0;
}

namespace {

// Samples below 0 to 0 and above 1 to 1, a NaN kept (the bound first in
// each comparison, as v < 0 ? 0 : (v > 1 ? 1 : v) has it).
void clampRow01(float* t, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(t + i, _mm_min_ps(one, _mm_max_ps(zero, _mm_loadu_ps(t + i))));
#endif
  for (; i < n; ++i) t[i] = t[i] < 0.0f ? 0.0f : (t[i] > 1.0f ? 1.0f : t[i]);
}

// Three planes of one tile through one of the float HLS pair, in place:
// strips of rows are interleaved into a scratch of each thread, converted
// there (the pair converts row by row, so a strip gives the rows a whole
// tile gives) and split back. With `clamp` every sample is first kept in
// [0, 1] (NaN stays).
void convertPlanes(GIMG<float>* planes[3], bool toHls, bool clamp) {
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  // Rounded up so that a short last strip is covered: 100 rows make 7 strips, the last with 4
  // rows.
  const int strip = 16, strips = (h + strip - 1) / strip;
  const size_t pitch = (size_t)w * 3 * sizeof(float);
  // Inside a parallel region the team is one thread with number 0, so the scratch index below
  // stays within the buffers allocated here.
  const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
  std::vector<float> scratch((size_t)threads * strip * w * 3);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (strips > 1)
  for (int b = 0; b < strips; ++b) {
    float* buf = scratch.data() + (size_t)omp_get_thread_num() * strip * w * 3;
    const int y0 = b * strip, rows = std::min(strip, h - y0);
    for (int r = 0; r < rows; ++r) {
      float* t = buf + (size_t)r * w * 3;
      const int* from[3] = {reinterpret_cast<const int*>(planes[0]->roiRow(y0 + r)),
                            reinterpret_cast<const int*>(planes[1]->roiRow(y0 + r)),
                            reinterpret_cast<const int*>(planes[2]->roiRow(y0 + r))};
      // The 32-bit integer merge only moves words, so float bits, NaN included, arrive unchanged.
      cv::hal::merge32s(from, reinterpret_cast<int*>(t), w, 3);
      if (clamp) clampRow01(t, 3 * w);
    }
    const IppiSize sz{w, rows};
    if (toHls)
      ippiRGBToHLS_32f_C3R(buf, (int)pitch, buf, (int)pitch, sz);
    else
      ippiHLSToRGB_32f_C3R(buf, (int)pitch, buf, (int)pitch, sz);
    for (int r = 0; r < rows; ++r) {
      int* to[3] = {reinterpret_cast<int*>(planes[0]->roiRow(y0 + r)), reinterpret_cast<int*>(planes[1]->roiRow(y0 + r)),
                    reinterpret_cast<int*>(planes[2]->roiRow(y0 + r))};
      cv::hal::split32s(reinterpret_cast<const int*>(buf + (size_t)r * w * 3), to, w, 3);
    }
  }
}

}  // namespace

int ExposureDetailModule::process(IMG3<float>& tile) {
  const int w = tile.roiWidth, h = tile.roiHeight;
  const IppiSize sz{w, h};
  GIMG<float> p0(w, h), p1(w, h), p2(w, h);
  GIMG<float>* planes[3] = {&p0, &p1, &p2};
  for (int c = 0; c < 3; ++c) ippiCopy_32f_C3C1R(tile.data + c, tile.pitch, planes[c]->data, planes[c]->pitch, sz);
  processPlanes(p0, p1, p2);
  for (int c = 0; c < 3; ++c) ippiCopy_32f_C1C3R(planes[c]->data, planes[c]->pitch, tile.data + c, tile.pitch, sz);
  return 0;
}

// The planes hold R, G and B on entry and on return; the parameter names fit only between the two
// conversions.
int ExposureDetailModule::processPlanes(GIMG<float>& hue, GIMG<float>& light, GIMG<float>& sat) {
  const int w = hue.roiWidth, h = hue.roiHeight;
  const IppiSize sz{w, h};
  GIMG<float>* planes[3] = {&hue, &light, &sat};
  convertPlanes(planes, true, false);
  if (std::fabs((double)sharpenAmount - 1.0) > 0.001 && sharpenSigma > 0.5f) {
    UnsharpMask usm;
    usm.amount = sharpenAmount;
    usm.sigma = sharpenSigma;
    // Sharpening can overshoot: 0.98 over a blur of 0.9 with amount 2 gives 1.06, which the clamp
    // below brings to 1.
    usm.apply(light);
    // Below 0 to 0, above 1 to 1 (NaN stays), in one pass.
#pragma omp parallel for schedule(dynamic, 8)
    for (int y = 0; y < h; ++y) clampRow01(light.roiRow(y), w);
  }
  localContrast.baseFirst = baseFirstSource != 0;
  localContrastEnhance(localContrast, light);
  saturationEnhance(saturation, sat);
  // Hue is cyclic with period 1. u holds the shifted hue, v the same hue one turn back in range,
  // and the mask picks v where u left the range: 0.9 shifted by 0.2 gives 1.1, then 0.1. Only one
  // turn is corrected, which suffices for shifts within ±1.
  if (std::fabs(hueShift) > 1e-7f) {
    GIMG<float> u(w, h), v(w, h);
    GIMG<unsigned char> m(w, h);
    ippiCopy_32f_C1R(hue.data, hue.pitch, u.data, u.pitch, sz);
    ippiAddC_32f_C1IR(hueShift, u.data, u.pitch, sz);
    ippiCopy_32f_C1R(u.data, u.pitch, v.data, v.pitch, sz);
    if (hueShift <= 0) {
      ippiCompareC_32f_C1R(u.data, u.pitch, 0.0f, m.data, m.pitch, sz, ippCmpLess);
      ippiAddC_32f_C1IR(1.0f, v.data, v.pitch, sz);
    } else {
      ippiCompareC_32f_C1R(u.data, u.pitch, 1.0f, m.data, m.pitch, sz, ippCmpGreater);
      ippiSubC_32f_C1IR(1.0f, v.data, v.pitch, sz);
    }
    ippiCopy_32f_C1MR(v.data, v.pitch, u.data, u.pitch, sz, m.data, m.pitch);
    ippiCopy_32f_C1R(u.data, u.pitch, hue.data, hue.pitch, sz);
  }
  // Every channel to [0, 1] (NaN stays) on the way back to RGB.
  convertPlanes(planes, false, true);
  return 0;
}
