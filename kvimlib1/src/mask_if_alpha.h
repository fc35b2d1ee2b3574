#pragma once
// Alpha operations on plain 8-bit buffers: the feathered merge of a solved
// rectangle into an alpha map, alpha smoothing, and the solve of a soft
// matte from a constraint map (kvMaskAlpha) with its level solve, its
// guided up-sampling to any size and its choice of solve size.

#include <cstdint>

#include "kvutils/IMG.h"

// Blends source into target (both width × height from their first pixels)
// as (M·source + (255 − M)·target) / 255 to the nearest integer, M 255
// inside and ramping down over `feather` rows and columns at the edges
// (fewer on small rectangles; the corners carry both ramps). Returns 1; a
// rectangle under 3 pixels in either direction, or a null buffer, is left
// as it is. 102 / 103 of the work images reach the caller.
int kvMergeAlphaRect(const unsigned char* source, int sourceStep, unsigned char* target, int targetStep, int width,
                     int height, int feather);

// Mode 0: the 3 × 3 cross median of the buffer, then the 5 × 5 Gaussian of
// that, keeping a frame of 3 pixels; mode 1: the 5 × 5 cross median and the
// Gaussian, keeping a frame of 4; other modes change nothing. Returns 1; a
// buffer too small for the mode's filters (under 7 or 9 pixels in either
// direction), or a null buffer, is left as it is. 102 / 103 of the work
// image reach the caller.
int smoothAlphaMap(unsigned char* alpha, int alphaStep, int width, int height, int mode);

// The size kvMaskAlpha solves a width × height map at, for the cost w and a
// pixel budget P: s = √((1920·w + 12·width·height) / (1000·P)) (1920·w in
// single precision; a negative or NaN cost counts as 0); full size when
// s ≤ 1, the map is under 1.5e6 pixels and w < 400,000; else half size
// (width / 2 × height / 2) when s ≤ 2; else width / s × height / s
// (truncated).
struct MaskAlphaPlan {
  enum Level { kFull = 0, kHalf = 1, kReduced = 2 } level;
  int width, height;
  double s;
};
MaskAlphaPlan maskAlphaPlan(int width, int height, float cost, int budgetPixels);

// Solves the map (the size of planes[0]) in place from its constraints:
// hi and lo (low bytes) are its foreground and background codes; the
// trimap solve with the detail refinement, the bilateral smoothing guided
// by the planes, and the stretch of loOut … hiOut onto 0 … 255. A solve the
// matting refuses throws its result; a map without a pixel throws 2. The
// third argument is not read. Returns 1.
int solveMaskAlphaLevel(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* map, int unused, int hi, int lo,
                        int hiOut, int loOut);

// The output stretch of the level solve on the map's region: with r =
// hiOut − loOut (1 when ≤ 0) below 255, v = (v − loOut, saturated at 0) ×
// min(⌊16320 / r⌋, 255) / 64, rounded to nearest and saturated.
void stretchMaskAlphaOutput(GIMG<unsigned char>* map, int hiOut, int loOut);

// CUpSampleKV2X into targets of any size above the sources: straight when
// the sources are half the targets (integer halves), else after a cubic
// resize of each source to half the target. Returns what the up-sampler
// returns.
int upsampleGuidedToSize(const GIMG<unsigned char>* const* sources, GIMG<unsigned char>* const* targets, int mapCount,
                         const GIMG<unsigned char>* const* guides, int guideCount, float weight);
