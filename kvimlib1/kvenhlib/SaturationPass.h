#pragma once
// Saturation pass on one float plane in [0, 1]: adaptive saturation by local
// histogram equalisation, then a gain and power curve (mode 0), or a
// five-knot contrast curve, optionally in a log2(1 + x) domain and with a
// bilateral base/detail split (modes 1 and 2).

#include <cstdint>

#include "kvutils/IMG.h"

struct SaturationParams {
  float* curveValues;
  float* curveLevels;
  int32_t knotCount = 4;
  float lheAmount = 0;          // equalizeStrength
  float lheBlend = 0.05f;       // equalizeDetail
  int32_t lheCell = 50;         // regionSize
  float unused0 = 0.03f;        // not read by the pass
  float detailRangeStep = 0;    // smoothSigma
  int32_t detailCell = 16;      // smoothSize
  int32_t toneMode = 1;         // curveMode
  float satGain = 1.0f;         // saturation
  float toneOffset = 0;         // curveShift
  float highCut = 0;            // curveTop
  float lowKnee = 0;            // curveBottom
  float detailGain = 1.0f;      // gain
  float satExponent = 1.0f;     // boost
  float unused1 = 0, unused2 = 0;
  int32_t unused3 = 0;

  SaturationParams();
  ~SaturationParams();
  SaturationParams(const SaturationParams&) = delete;
  SaturationParams& operator=(const SaturationParams&) = delete;
};

// Transforms the plane in place; always 0. Modes 1 and 2 write knotCount and
// the tables, so a record must not be shared by two concurrent passes.
int saturationEnhance(SaturationParams& p, GIMG<float>& plane);
void bilateralBaseDetail(SaturationParams& p, GIMG<float>& plane, GIMG<float>& detail);
