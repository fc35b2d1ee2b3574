#pragma once
// Per-tile processor of the main adaptive-exposure effect: in the HLS model,
// an optional unsharp mask and the local-contrast pass on lightness, the
// saturation pass on saturation, and an optional hue rotation.

#include <cstdint>

#include "kvenhlib/LocalContrast.h"
#include "kvenhlib/SaturationPass.h"
#include "kvutils/IMG.h"

// Gaussian unsharp mask with seven taps on a plane: plane = G + amount·(plane − G).
struct UnsharpMask {
  float amount = 1.0f;
  float sigma = 0.5f;
  int apply(GIMG<float>& plane);
};

class ExposureDetailModule {
 public:
  int32_t baseFirstSource = 0;  // mode
  float sharpenAmount = 1.0f;
  float sharpenSigma = 0.85f;
  float hueShift = 0;  // turns
  LocalContrastParams localContrast;
  SaturationParams saturation;

  ExposureDetailModule() { saturation.toneMode = 0; }
  ExposureDetailModule(const ExposureDetailModule&) = delete;
  ExposureDetailModule& operator=(const ExposureDetailModule&) = delete;

  // Transforms an interleaved RGB float tile in [0, 1] in place; always 0.
  int process(IMG3<float>& tile);
  // The same on a tile held as three planes of one size (R, G, B in and
  // out), the very values process gives; always 0. The planes serve as the
  // H, L and S planes on the way, so no interleaved copy is made.
  int processPlanes(GIMG<float>& p0, GIMG<float>& p1, GIMG<float>& p2);
};
