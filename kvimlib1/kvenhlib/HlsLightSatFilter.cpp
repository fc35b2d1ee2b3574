/*
 * Adjusts three RGB planes by converting them in place to H, L and S, running scalar steps on the
 * L and S planes alone, and converting the same memory back.
 */
#include "kvenhlib/HlsLightSatFilter.h"

#include <algorithm>
#include <cmath>

#include "kvenhlib/LocalContrast.h"
#include "kvutils/kvbaseColor.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_stats.h"

int HlsLightSatFilter::apply(GIMG<float>* planes[3], float lightContrast, float lightOffset, float satGain,
                             float satGamma) {
  kvP3RGBToHLS32f(planes);

  GIMG<float>& l = *planes[1];
  const IppiSize lsz{l.roiWidth, l.roiHeight};
  l.status = ippiSubC_32f_C1IR(0.5f, l.data, l.pitch, lsz);
  l.status = ippiMulC_32f_C1IR(lightContrast, l.data, l.pitch, lsz);
  l.status = ippiAddC_32f_C1IR(0.5f + lightOffset, l.data, l.pitch, lsz);

  GIMG<float>& s = *planes[2];
  const IppiSize ssz{s.roiWidth, s.roiHeight};
  s.status = ippiMulC_32f_C1IR(satGain, s.data, s.pitch, ssz);

  // A negative exponent would put an infinite first knot into the curve.
  const float gamma = std::max(satGamma, 0.0f);
  if (std::fabs(gamma - 1.0f) > 0.0001f) {
    // Measured after the gain so that the knots span the range S now has: a largest S of 0.6 with
    // satGain 1.5 puts the last knot at 0.9.
    Ipp32f top = 0;
    s.status = ippiMax_32f_C1R(s.data, s.pitch, ssz, &top);
    kvApplyPowerKnots(s, std::min(1.0f, top), gamma);
  }

  kvP3HLSToRGB32f(planes);
  return 1;
}
