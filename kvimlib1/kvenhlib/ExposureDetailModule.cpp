#include "kvenhlib/ExposureDetailModule.h"

#include <cmath>

#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_color.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"

int UnsharpMask::apply(GIMG<float>& plane) {
  if (std::fabs((double)amount - 1.0) <= 0.001 || sigma <= 0.4f) return 0;
  const int w = plane.roiWidth, h = plane.roiHeight;
  const float d = 2.0f * sigma * sigma + 1e-8f;
  float taps[7];
  float sum = 0;
  for (int i = -3; i <= 3; ++i) sum += (taps[i + 3] = std::exp(-(float)(i * i) / d));
  for (float& t : taps) t /= sum;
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
  kvReplicateBorderBuf32(b.data, b.pitch, w + 6, h + 6, 3, 3, 3, 3);
  b.offsetROI(3, 3);
  ippiFilterRow_32f_C1R(b.data, b.pitch, a.data, a.pitch, sz, taps, 7, 3);
  // a = G; plane = G + (plane − G)·amount, in one pass.
  const float k = amount;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const float* g = a.roiRow(y);
    float* p = plane.roiRow(y);
    for (int x = 0; x < w; ++x) p[x] = g[x] + (p[x] - g[x]) * k;
  }
  return 0;
}

int ExposureDetailModule::process(IMG3<float>& tile) {
  const int w = tile.roiWidth, h = tile.roiHeight;
  const IppiSize sz{w, h};
  // In place: the conversion works row by row through rows of its own.
  ippiRGBToHLS_32f_C3R(tile.data, tile.pitch, tile.data, tile.pitch, sz);
  {
    GIMG<float> p(w, h);
    ippiCopy_32f_C3C1R(tile.data + 1, tile.pitch, p.data, p.pitch, sz);
    if (std::fabs((double)sharpenAmount - 1.0) > 0.001 && sharpenSigma > 0.5f) {
      UnsharpMask usm;
      usm.amount = sharpenAmount;
      usm.sigma = sharpenSigma;
      usm.apply(p);
      // Below 0 to 0, above 1 to 1 (NaN stays), in one pass.
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        float* r = p.roiRow(y);
        for (int x = 0; x < w; ++x) r[x] = r[x] < 0.0f ? 0.0f : (r[x] > 1.0f ? 1.0f : r[x]);
      }
    }
    localContrast.baseFirst = baseFirstSource != 0;
    localContrastEnhance(localContrast, p);
    // Lightness back into the tile and saturation out of it, in one pass.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      float* t = reinterpret_cast<float*>(reinterpret_cast<char*>(tile.data) + (size_t)y * tile.pitch);
      float* r = p.roiRow(y);
      for (int x = 0; x < w; ++x) {
        t[3 * x + 1] = r[x];
        r[x] = t[3 * x + 2];
      }
    }
    saturationEnhance(saturation, p);
    ippiCopy_32f_C1C3R(p.data, p.pitch, tile.data + 2, tile.pitch, sz);
  }
  if (std::fabs(hueShift) > 1e-7f) {
    GIMG<float> u(w, h), v(w, h);
    GIMG<unsigned char> m(w, h);
    ippiCopy_32f_C3C1R(tile.data, tile.pitch, u.data, u.pitch, sz);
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
    ippiCopy_32f_C1C3R(u.data, u.pitch, tile.data, tile.pitch, sz);
  }
  // Every channel to [0, 1] (NaN stays), in one pass.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    float* t = reinterpret_cast<float*>(reinterpret_cast<char*>(tile.data) + (size_t)y * tile.pitch);
    for (int x = 0; x < 3 * w; ++x) t[x] = t[x] < 0.0f ? 0.0f : (t[x] > 1.0f ? 1.0f : t[x]);
  }
  ippiHLSToRGB_32f_C3R(tile.data, tile.pitch, tile.data, tile.pitch, sz);
  return 0;
}
