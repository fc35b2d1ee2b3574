/*
 * Builds a lookup table from a fixed curve scaled by the noise strength and applies it in place to
 * a 16-bit plane. proc limits the strength, has knots fill levels and values once, then runs these
 * shared, read-only tables over the whole region or over row bands.
 */
#include "kvenhlib/DRRecover.h"

#include <algorithm>

#include "platform/ipp_lut.h"

// B runs from −2.0 to 2.5 in steps of 0.1; A[i] is the mean of
// max(0, B[i] + z) for a standard normal z, the ends set to 0 and 2.5.
const float DRRecover::kLevels[kKnots] = {
    0.0f,    0.011f,  0.0143f, 0.0183f, 0.0232f, 0.0293f, 0.0367f, 0.0455f, 0.0562f, 0.0687f, 0.0833f, 0.1005f,
    0.1202f, 0.1428f, 0.1685f, 0.1977f, 0.2307f, 0.2665f, 0.3066f, 0.3507f, 0.3992f, 0.4509f, 0.5071f, 0.5671f,
    0.6307f, 0.698f,  0.7687f, 0.8427f, 0.9197f, 1.0005f, 1.0836f, 1.1691f, 1.2559f, 1.3462f, 1.4365f, 1.5289f,
    1.6229f, 1.7178f, 1.8144f, 1.911f,  2.0082f, 2.1066f, 2.2048f, 2.3035f, 2.4027f, 2.5f};
const float DRRecover::kValues[kKnots] = {
    -2.0f, -1.9f, -1.8f, -1.7f, -1.6f, -1.5f, -1.4f, -1.3f, -1.2f, -1.1f, -1.0f, -0.9f, -0.8f, -0.7f, -0.6f, -0.5f,
    -0.4f, -0.3f, -0.2f, -0.1f, 0.0f,  0.1f,  0.2f,  0.3f,  0.4f,  0.5f,  0.6f,  0.7f,  0.8f,  0.9f,  1.0f,  1.1f,
    1.2f,  1.3f,  1.4f,  1.5f,  1.6f,  1.7f,  1.8f,  1.9f,  2.0f,  2.1f,  2.2f,  2.3f,  2.4f,  2.5f};

void DRRecover::knots(float s, int levels[48], int values[48]) {
  levels[0] = values[0] = -32768;
  for (int k = 1; k <= kKnots; ++k) {
    // Truncation toward zero after adding 0.5, also for negative values.
    levels[k] = (int)(kLevels[k - 1] * s + 0.5f);
    // With s = 100 the first curve knot maps level 0 to (int)(−199.5) = −199, and the last maps
    // 250 to 250.
    values[k] = (int)(kValues[k - 1] * s + 0.5f);
  }
  // Equal coordinates at both ends make the last segment the identity; 32768 instead of 32767
  // keeps the largest sample inside the half-open last interval.
  levels[47] = values[47] = 32768;
}

int DRRecover::proc(IMG<short, 1>& plane, int strength) {
  if (strength < 1) return 0;
  int levels[48], values[48];
  knots((float)std::min(strength, 10922), levels, values);
  const int h = plane.roiHeight, w = plane.roiWidth, q = h / 4;
  if (q < 5) {
    ippiLUT_Linear_16s_C1IR(plane.data, plane.pitch, IppiSize{w, h}, values, levels, 48);
    return 0;
  }
#pragma omp parallel for schedule(static)
  for (int band = 0; band < 4; ++band) {
    // The last band also takes the rows left by the division: 22 rows give q = 5 and bands of 5,
    // 5, 5 and 7. Samples are mapped independently, so bands need no overlap.
    const int y0 = band * q, y1 = band == 3 ? h : y0 + q;
    short* row = reinterpret_cast<short*>(reinterpret_cast<char*>(plane.data) + (intptr_t)y0 * plane.pitch);
    ippiLUT_Linear_16s_C1IR(row, plane.pitch, IppiSize{w, y1 - y0}, values, levels, 48);
  }
  return 0;
}
