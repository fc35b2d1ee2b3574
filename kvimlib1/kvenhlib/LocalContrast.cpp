/*
 * Evens out local contrast on one plane by splitting it into a smooth base and a signed detail
 * layer, adjusting each, and adding them back together. localContrastEnhance drives the order:
 * equalisation and the gamma curve work on the plane, which holds only the base once the split is
 * done, and the reshaped detail goes on last. The gamma and the detail reshaping both run through
 * the same nine-knot power curve.
 */
#include "kvenhlib/LocalContrast.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/BilateralLocalHistEq.h"
#include "kvutils/KvOwned.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_lut.h"
#include "platform/ipp_stats.h"

LocalContrastParams::LocalContrastParams()
    : table0(static_cast<unsigned char*>(std::calloc(1024, 1))),
      table1(static_cast<unsigned char*>(std::calloc(1024, 1))) {
  // The destructor does not run when a constructor throws, so whichever table was obtained is
  // freed here; free accepts the null one.
  if (!table0 || !table1) {
    std::free(table0);
    std::free(table1);
    throw 100;
  }
}

LocalContrastParams::~LocalContrastParams() {
  std::free(table0);
  std::free(table1);
}

namespace {
IppiSize roiOf(const GIMG<float>& img) { return IppiSize{img.roiWidth, img.roiHeight}; }
}  // namespace

void kvApplyPowerKnots(GIMG<float>& plane, float top, float exponent) {
  const double e = std::max((double)exponent, 0.0);
  float levels[9], values[9];
  for (int k = 0; k < 8; ++k) levels[k] = (float)k * (top / 8.0f);
  levels[8] = top;
  // With top 0.8 and exponent 2, knot 4 sits at 0.4 and gets 0.8 × 0.25 = 0.2. Exponent 0 gives
  // every knot the value top, the first included, because pow(0, 0) is 1.
  for (int k = 0; k <= 8; ++k) values[k] = (float)((double)top * std::pow(k / 8.0, e));
  ippiLUT_Cubic_32f_C1IR(plane.data, plane.pitch, roiOf(plane), values, levels, 9);
}

namespace {
// w = |d| + 1e-12 and d = d / w (the sign) in one pass, with the largest w
// as ippiMax_32f_C1R finds it (each row's, then the rows', an equal value
// replacing the one before, NaN passed over; NaN when every w is NaN).
float magnitudesAndSigns(GIMG<float>& detail, GIMG<float>& w) {
  const IppiSize sz = roiOf(detail);
  struct RowMax {
    float m;
    bool any;
  };
  // One slot per row lets the threads record their maxima without sharing a variable; the serial
  // loop below merges them in row order.
  std::vector<RowMax> rows((size_t)sz.height);
#pragma omp parallel for schedule(dynamic, 8)
  for (int y = 0; y < sz.height; ++y) {
    float* d = detail.roiRow(y);
    float* m = w.roiRow(y);
    float top = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (int x = 0; x < sz.width; ++x) {
      // The tiny offset keeps a zero detail from becoming 0 / 0: its sign comes out as 0. For
      // ordinary magnitudes it is lost in rounding, so the sign is exactly ±1.
      m[x] = std::fabs(d[x]) + 1e-12f;
      d[x] = d[x] / m[x];
      const bool up = m[x] >= top;  // false for NaN
      top = up ? m[x] : top;
      any = any || up;
    }
    rows[(size_t)y] = {top, any};
  }
  float top = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (const RowMax& r : rows)
    if (r.any && r.m >= top) {
      top = r.m;
      any = true;
    }
  return any ? top : std::numeric_limits<float>::quiet_NaN();
}
}  // namespace

void kvReshapeDetail(GIMG<float>& detail, float exponent) {
  const IppiSize sz = roiOf(detail);
  GIMG<float> w(sz.width, sz.height);
  // w is filled while the arguments are evaluated, before the curve touches it. For a detail of
  // −0.2 with largest magnitude 0.4 and exponent 2, w goes from 0.2 to 0.1 and the product below
  // gives −0.1.
  kvApplyPowerKnots(w, magnitudesAndSigns(detail, w), exponent);
  ippiMul_32f_C1IR(w.data, w.pitch, detail.data, detail.pitch, sz);
}

void kvReshapeDetailInto(GIMG<float>& detail, float exponent, GIMG<float>& into, float gain) {
  const IppiSize sz = roiOf(detail);
  GIMG<float> w(sz.width, sz.height);
  kvApplyPowerKnots(w, magnitudesAndSigns(detail, w), exponent);
#pragma omp parallel for schedule(dynamic, 8)
  for (int y = 0; y < sz.height; ++y) {
    const float* m = w.roiRow(y);
    float* d = detail.roiRow(y);
    float* p = into.roiRow(y);
    for (int x = 0; x < sz.width; ++x) {
      // detail is left holding the reshaped values without the gain; only the sum in into carries
      // it.
      d[x] = d[x] * m[x];
      p[x] = p[x] + d[x] * gain;
    }
  }
}

namespace {
// The two bilateral passes of a coarse range step (t holds a copy of the
// plane), or the one pass of a fine one (t unused).
void bilateralBaseWith(GIMG<float>& plane, GIMG<float>* t, int cell, float rangeStep) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  BilateralFilter bf;
  // t must be non-null from this threshold on, so callers allocate it by the same test. The second
  // pass swaps the two images and narrows the range step to a quarter, for example 0.08 to 0.02.
  if (rangeStep >= 0.05f) {
    bf.setup(w, h, 0, 1.0f, cell, rangeStep, 0);
    bf.filter(*t, plane, 0);
    bf.setup(w, h, 0, 1.0f, cell, 0.25f * rangeStep, 0);
    bf.filter(plane, *t, 0);
  } else {
    bf.setup(w, h, 0, 1.0f, cell, rangeStep, 0);
    bf.filter(plane, plane, 0);
  }
}
}  // namespace

void kvBilateralBase(GIMG<float>& plane, int cell, float rangeStep) {
  KvOwned<GIMG<float>> t;
  if (rangeStep >= 0.05f) {
    t.reset(new GIMG<float>(plane.roiWidth, plane.roiHeight));
    ippiCopy_32f_C1R(plane.data, plane.pitch, t->data, t->pitch, roiOf(plane));
  }
  bilateralBaseWith(plane, t.get(), cell, rangeStep);
}

// detail first keeps the untouched plane and has the finished base subtracted at the end, so base
// + detail gives back the input up to rounding, including whatever the median and the 16-bit
// rounding removed.
void medianBilateralBaseDetail(LocalContrastParams& p, GIMG<float>& plane, GIMG<float>& detail) {
  const IppiSize sz = roiOf(plane);
  if (!p.medianPrefilter) {
    ippiCopy_32f_C1R(plane.data, plane.pitch, detail.data, detail.pitch, sz);
    kvBilateralBase(plane, p.detailCell, p.detailRangeStep);
  } else {
    GIMG<short> a(sz.width, sz.height), b(sz.width, sz.height);
    // The plane kept as the detail, and × 32767 rounded into a and copied
    // into b, row by row in one pass.
    const int threads = omp_get_max_threads();
    // One scratch row per thread, picked by thread number; the num_threads clause keeps that
    // number within the buffer.
    std::vector<float> scaled((size_t)threads * sz.width);
#pragma omp parallel for schedule(dynamic, 8) num_threads(threads)
    for (int y = 0; y < sz.height; ++y) {
      const float* r = plane.roiRow(y);
      float* t = scaled.data() + (size_t)omp_get_thread_num() * sz.width;
      std::memcpy(detail.roiRow(y), r, (size_t)sz.width * sizeof(float));
      for (int x = 0; x < sz.width; ++x) t[x] = r[x] * 32767.0f;
      // The conversion saturates, so a value of 1.2 becomes 32767 and its excess ends up in the
      // detail.
      ippiConvert_32f16s_C1R(t, plane.pitch, a.roiRow(y), a.pitch, IppiSize{sz.width, 1}, ippRndNear);
      std::memcpy(b.roiRow(y), a.roiRow(y), (size_t)sz.width * sizeof(short));
    }
    // The 5 × 5 mask reads two pixels to each side, so only the interior is filtered. The
    // two-pixel border, or the whole of a smaller plane, keeps the values copied into b.
    if (sz.width > 4 && sz.height > 4) {
      a.offsetROI(2, 2);
      b.offsetROI(2, 2);
      ippiFilterMedianCross_16s_C1R(a.data, a.pitch, b.data, b.pitch, IppiSize{sz.width - 4, sz.height - 4},
                                    ippMskSize5x5);
      // The loop below reads b over the full size again, so its region has to be restored first.
      b.resetROI();
    }
    // Back to floats, into the plane and (for two bilateral passes) its copy.
    KvOwned<GIMG<float>> t;
    if (p.detailRangeStep >= 0.05f) t.reset(new GIMG<float>(sz.width, sz.height));
    GIMG<float>* copy = t.get();
#pragma omp parallel for schedule(dynamic, 8)
    for (int y = 0; y < sz.height; ++y) {
      const short* s = b.roiRow(y);
      float* r = plane.roiRow(y);
      for (int x = 0; x < sz.width; ++x) r[x] = (float)s[x] * 3.0518509e-05f;
      if (copy) std::memcpy(copy->roiRow(y), r, (size_t)sz.width * sizeof(float));
    }
    bilateralBaseWith(plane, copy, p.detailCell, p.detailRangeStep);
  }
  ippiSub_32f_C1IR(plane.data, plane.pitch, detail.data, detail.pitch, sz);
}

void applyGammaCurve(LocalContrastParams& p, GIMG<float>& plane) {
  const float g = p.gammaControl;
  // Positive settings brighten and negative ones darken, meeting at exponent 1 for 0: a setting of
  // 1 gives 3.5 / 4.5 ≈ 0.78, lifting 0.5 to about 0.58, while −1 gives 2. Above 4.5 the exponent
  // turns negative and the curve helper takes it as 0.
  const double gamma = g > 0 ? (4.5 - g) / 4.5 : 1.0 - g;
  // A top slightly above 1 keeps a pixel of exactly 1.0 inside the last knot interval.
  kvApplyPowerKnots(plane, 1.001f, (float)gamma);
}

int localContrastEnhance(LocalContrastParams& p, GIMG<float>& plane) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  // Without baseFirst, the split is skipped when gain and exponent are both 1, since adding the
  // detail back unchanged would only restore the plane.
  const bool detailOn = p.baseFirst || (p.detailRangeStep > 0.0001f && (std::fabs(p.detailGain - 1.0f) > 0.00001f ||
                                                                         std::fabs(p.detailExponent - 1.0f) > 0.0001f));
  KvOwned<GIMG<float>> detail;
  if (detailOn) {
    detail.reset(new GIMG<float>(w, h));
    // Splitting here leaves the detail out of the equalisation, which then changes the base alone.
    if (p.baseFirst) medianBilateralBaseDetail(p, plane, *detail);
  }
  if (p.lheAmount > 0.01f && p.lheCell > 3) {
    BilateralLocalHistEq eq;
    eq.setup(w, h, 0, 1.0f, p.lheCell, 0.01f, p.shadow, 1.0f - p.highlight, p.lheCurve, 0.4f, 0);
    eq.filter(plane, p.lheAmount, 0, p.lheClip);
  }
  if (detailOn) {
    // In this order the detail is taken from the equalised plane and carries its changed contrast.
    if (!p.baseFirst) medianBilateralBaseDetail(p, plane, *detail);
    // The curve has to run before the detail is added, so that it bends the base only.
    if (std::fabs(p.gammaControl) > 0.0001f) applyGammaCurve(p, plane);
    // The reshaped detail × gain onto the plane.
    kvReshapeDetailInto(*detail, p.detailExponent, plane, p.detailGain);
  } else if (std::fabs(p.gammaControl) > 0.0001f) {
    applyGammaCurve(p, plane);
  }
  return 0;
}
