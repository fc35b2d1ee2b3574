#pragma once
// A 32-knot curve applied to a float plane as a cubic look-up table over its
// first 31 knots. Each operation fills the knots from a few parameters,
// clamps the plane to its range and applies the curve in place.

#include "kvutils/IMG.h"

class ToneCurve {
 public:
  int count = 32;
  float* values = nullptr;
  float* levels = nullptr;

  ToneCurve();
  ~ToneCurve();
  ToneCurve(const ToneCurve&) = delete;
  ToneCurve& operator=(const ToneCurve&) = delete;

  void applyContrast(GIMG<float>& plane, float mid, float contrast, float shadows, float highlights);
  void applyGainGamma(GIMG<float>& plane, float gamma, float gain, float pivot, float low, float high, float boost);
  void applyChroma(GIMG<float>& cb, GIMG<float>& cr, float saturation, float satGamma, float hue, float tint,
                   float tintHue);
  void applyBlackGamma(GIMG<float>& plane, float a, float b, float c, float d);
  void applyShadowHighlight(GIMG<float>& plane, float shadows, float highlights);
  void applyChromaHls(GIMG<float>* planes[3], float saturation, float satGamma, float hue);

 private:
  // Clamps the plane to [lo, hi] and applies the first 31 knots.
  void apply(GIMG<float>& plane, float lo, float hi);
  // The saturation curve on a magnitude plane over [0, 1.2].
  void saturationCurve(GIMG<float>& plane, float saturation, float satGamma);
};
