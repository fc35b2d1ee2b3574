/*
 * Remaps one float plane in place, region only. saturationEnhance may equalise local histograms
 * first and then follows one of two routes: a multiply and power curve, or a tone table applied to
 * the plane or to its smoothed base, with the detail added back afterwards. The table is rebuilt
 * inside the parameter record during the pass, and the optional log step has to be undone after
 * the detail has been added.
 */
#include "kvenhlib/SaturationPass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kvenhlib/BilateralLocalHistEq.h"
#include "kvenhlib/LocalContrast.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_lut.h"
#include "platform/ipp_stats.h"

SaturationParams::SaturationParams()
    : curveValues(static_cast<float*>(std::calloc(256, sizeof(float)))),
      curveLevels(static_cast<float*>(std::calloc(256, sizeof(float)))) {
  // The destructor does not run for an object whose constructor throws, so whichever table was
  // obtained is freed here.
  if (!curveValues || !curveLevels) {
    std::free(curveValues);
    std::free(curveLevels);
    throw 100;
  }
}

SaturationParams::~SaturationParams() {
  std::free(curveValues);
  std::free(curveLevels);
}

void bilateralBaseDetail(SaturationParams& p, GIMG<float>& plane, GIMG<float>& detail) {
  const IppiSize sz{plane.roiWidth, plane.roiHeight};
  // The copy comes first because the smoothing overwrites plane. The subtraction then leaves
  // detail = original − base, so adding the two restores the input.
  ippiCopy_32f_C1R(plane.data, plane.pitch, detail.data, detail.pitch, sz);
  kvBilateralBase(plane, p.detailCell, p.detailRangeStep);
  ippiSub_32f_C1IR(plane.data, plane.pitch, detail.data, detail.pitch, sz);
}

namespace {
void contrastKnots(SaturationParams& p) {
  const float g = p.satGain, o = p.toneOffset, c = p.highCut, n = p.lowKnee;
  float* L = p.curveLevels;
  float* V = p.curveValues;
  p.knotCount = 5;
  if (g >= 1.0f) {
    const float l[5] = {0, (n - 0.5f - o) / g + 0.5f, 0.5f, (0.5f - c - o) / g + 0.5f, 1.0f};
    const float v[5] = {0.25f * n, n, 0.5f + o, 1 - c, 1 - 0.25f * c};
    std::copy(l, l + 5, L);
    std::copy(v, v + 5, V);
  } else {
    const float l[5] = {0, n, 0.5f, 1 - c, 1.0f};
    const float v[5] = {0, (n - 0.5f) * g + 0.5f + o, 0.5f + o, (0.5f - c) * g + 0.5f + o, 1.0f};
    std::copy(l, l + 5, L);
    std::copy(v, v + 5, V);
  }
}
}  // namespace

int saturationEnhance(SaturationParams& p, GIMG<float>& plane) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  const IppiSize sz{w, h};
  if (p.lheAmount > 0.01f && p.lheCell > 3) {
    BilateralLocalHistEq eq;
    eq.setup(w, h, 0, 1.0f, p.lheCell, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f, 0);
    eq.filter(plane, p.lheAmount, p.lheBlend, 1.0f);
  }
  if (p.toneMode == 0) {
    if (std::fabs(p.satGain - 1.0f) > 0.0001f) ippiMulC_32f_C1IR(p.satGain, plane.data, plane.pitch, sz);
    if (std::fabs(p.satExponent - 1.0f) > 0.0001f) {
      // The maximum is taken after the gain, so a plane pushed above 1 hands the curve a limit of
      // 1.
      float m = 0;
      ippiMax_32f_C1R(plane.data, plane.pitch, sz, &m);
      kvApplyPowerKnots(plane, std::min(m, 1.0f), p.satExponent);
    }
    return 0;
  }
  // highCut and lowKnee are not tested: with these four neutral they have no effect.
  if (!(std::fabs(p.satGain - 1.0f) > 0.00001f || std::fabs(p.toneOffset) > 0.00001f ||
        std::fabs(p.detailGain - 1.0f) > 0.00001f || std::fabs(p.satExponent - 1.0f) > 0.0001f))
    return 0;
  const bool logDomain = p.toneMode == 2;
  if (logDomain) {
    // ln(1 + x) × 1/ln 2 is log2(1 + x), which keeps 0 at 0 and 1 at 1, so the same knots fit both
    // domains.
    ippiAddC_32f_C1IR(1.0f, plane.data, plane.pitch, sz);
    ippiLn_32f_C1IR(plane.data, plane.pitch, sz);
    ippiMulC_32f_C1IR(1.442695f, plane.data, plane.pitch, sz);
  }
  GIMG<float> d(w, h);
  ippiSet_32f_C1R(0.0f, d.data, d.pitch, sz);
  const bool split = p.detailRangeStep > 0.0001f;
  if (split) bilateralBaseDetail(p, plane, d);
  contrastKnots(p);
  ippiLUT_Linear_32f_C1IR(plane.data, plane.pitch, sz, p.curveValues, p.curveLevels, 5);
  if (split) {
    if (std::fabs(p.satExponent - 1.0f) > 0.001f) kvReshapeDetail(d, p.satExponent);
    ippiMulC_32f_C1IR(p.detailGain, d.data, d.pitch, sz);
    ippiAdd_32f_C1IR(d.data, d.pitch, plane.data, plane.pitch, sz);
  }
  if (logDomain) {
    // Multiplying by ln 2 before the exponential gives 2^x, and subtracting 1 completes the
    // inverse.
    ippiMulC_32f_C1IR(0.6931472f, plane.data, plane.pitch, sz);
    ippiExp_32f_C1IR(plane.data, plane.pitch, sz);
    ippiSubC_32f_C1IR(1.0f, plane.data, plane.pitch, sz);
  }
  return 0;
}
