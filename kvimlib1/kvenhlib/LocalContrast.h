#pragma once
// Adaptive exposure and detail pass on one float plane in [0, 1]: local
// histogram equalisation, a brightness gamma curve, and detail enhancement
// on a median + bilateral base/detail split.

#include <cstdint>

#include "kvutils/IMG.h"

struct LocalContrastParams {
  unsigned char* table0;
  unsigned char* table1;
  int32_t count = 4;
  uint8_t medianPrefilter = 1;
  uint8_t baseFirst = 0;  // also called altMode
  float lheAmount = 0;         // equalizeStrength
  float lheClip = 0.05f;       // equalizeDetail
  int32_t lheCell = 50;        // regionSize
  float lheCurve = 1.0f;       // contrast
  float gammaControl = 1.0f;   // brightness
  float highlight = 0.95f;
  float shadow = 0.05f;
  float detailRangeStep = 0;   // threshold
  int32_t detailCell = 16;     // radius
  float detailGain = 1.0f;     // strength
  float detailExponent = 1.0f; // boost

  LocalContrastParams();
  ~LocalContrastParams();
  LocalContrastParams(const LocalContrastParams&) = delete;
  LocalContrastParams& operator=(const LocalContrastParams&) = delete;
};

// Transforms the plane in place; always 0.
int localContrastEnhance(LocalContrastParams& p, GIMG<float>& plane);
// Replaces the plane by its base layer and writes plane − base into detail.
void medianBilateralBaseDetail(LocalContrastParams& p, GIMG<float>& plane, GIMG<float>& detail);
void applyGammaCurve(LocalContrastParams& p, GIMG<float>& plane);

// Helpers shared with the saturation pass.
// Nine knots at levels k·top/8 (k < 8) and top, values top·(k/8)^exponent,
// applied by the cubic LUT; a negative exponent is taken as 0.
void kvApplyPowerKnots(GIMG<float>& plane, float top, float exponent);
// Reshapes detail magnitudes by the power knots (exponent) up to their max.
void kvReshapeDetail(GIMG<float>& detail, float exponent);
// kvReshapeDetail, then into = into + detail · gain, the product and the sum
// in one pass.
void kvReshapeDetailInto(GIMG<float>& detail, float exponent, GIMG<float>& into, float gain);
// One or two bilateral passes (two when rangeStep >= 0.05) turning plane into
// its base layer.
void kvBilateralBase(GIMG<float>& plane, int cell, float rangeStep);
