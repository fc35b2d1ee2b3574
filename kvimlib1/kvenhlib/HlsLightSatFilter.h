#pragma once
// Lightness contrast and level, saturation gain and saturation curve of three
// float RGB planes in [0, 1], through the HLS colour model. Hue is never
// changed; nothing is clamped between the steps apart from what the
// conversion back to RGB does (it limits H, L and S to 0..1 first).

#include "kvutils/IMG.h"

class HlsLightSatFilter {
 public:
  HlsLightSatFilter() = default;
  ~HlsLightSatFilter() = default;

  // In place on planes of equal size:
  //   L = (L − 0.5) × lightContrast + 0.5 + lightOffset;
  //   S = S × satGain;
  //   when |satGamma − 1| > 0.0001, S through the nine-knot power curve up
  //   to m = min(1, max S): knots k·m/8 valued m·(k/8)^satGamma, cubic
  //   between them (a negative satGamma is taken as 0).
  // Returns 1; a failed work image throws 102 (103 for a damaged guard).
  int apply(GIMG<float>* planes[3], float lightContrast, float lightOffset, float satGain, float satGamma);
};
