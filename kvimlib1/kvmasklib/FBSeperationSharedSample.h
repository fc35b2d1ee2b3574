#pragma once
// Shared-sample foreground and background estimation of a colour image
// whose pixels are partly labelled foreground or background.
//
// Gathering: every undecided pixel casts four rays, keeps the first
// foreground and the first background pixel each ray meets as colour
// samples, scores every foreground/background pair and keeps the colours of
// the best pair with the colour variance around its two samples.
// Refinement: every undecided pixel shares the best pairs of the undecided
// pixels within 7 pixels and decides its foreground and background colour
// and its alpha. sharedSampleForeground runs both on 8-bit buffers and
// replaces the undecided pixels' colours by their foreground colours.
//
// Images (all w × h, addressed from their data pointers with their pitches;
// all arithmetic in single precision): colour C (three float channels, 0 to
// 1); known map K (8-bit, 0 = undecided); label map L (8-bit, 255
// foreground, 1 background, anything else neither); label alpha A0 = L/255.
// Positions are held in 16 bits, so w and h are at most 65536.
//
// Results: 0 when the call ran to the end; −1 for bad arguments (a null
// image or buffer, a size below 1 or above 65536, an image smaller than
// w × h, a list entry outside the image) and for every failure inside
// (allocation 102 or std::bad_alloc, a damaged guard row 103, anything
// else), with all work memory released. Outputs hold what was written
// before a failure.

#include <cstdint>

#include "kvutils/IMG.h"

// An undecided pixel of the list.
struct SSPoint {
  int32_t x, y;
};

// A colour sample: its colour and position.
struct SSSample {
  float r, g, b;
  uint16_t x, y;
};

// For every undecided pixel of the list that obtains a pair: F(p) and B(p)
// = C at the best pair's foreground and background positions, SF(p) and
// SB(p) = 0.04 · Σ‖C(q) − C(s)‖² over the 5 × 5 window around each sample s
// (clipped to the image). Every other pixel keeps what the caller put there;
// so does a pixel whose every pair score is undefined.
int sampleGathering(IMG<float, 3>* F, IMG<float, 3>* B, GIMG<float>* SF, GIMG<float>* SB, int w, int h,
                    const SSPoint* list, int count, const IMG<float, 3>* C, const GIMG<unsigned char>* K,
                    const GIMG<unsigned char>* L, const GIMG<float>* A0);

// For every undecided pixel: the three best of the pairs within the clipped
// 15 × 15 window (neighbours with ‖F − B‖² ≥ 1e−30, scored by ‖C(p) −
// (a·F + (1 − a)·B)‖ with a the alpha input there) are averaged into F̃, B̃,
// S̃F, S̃B; then F̂ = F̃ where S̃F < ‖C − F̃‖² else C(p), B̂ likewise, and
// α̂ = ((C − B̂)·(F̂ − B̂)) / ‖F̂ − B̂‖², not clamped. A pixel without a usable
// neighbour keeps its own colour in F̂ and B̂. Where F̂ and B̂ coincide the
// alpha is undefined and the output takes the alpha input. The first pass
// finishes before the second writes, so alphaOut may be alphaIn.
int sampleRefinement(const IMG<float, 3>* C, const IMG<float, 3>* F, const IMG<float, 3>* B, const GIMG<float>* SF,
                     const GIMG<float>* SB, int w, int h, const SSPoint* list, int count, IMG<float, 3>* Fhat,
                     IMG<float, 3>* Bhat, GIMG<float>* alphaOut, const GIMG<float>* alphaIn);

// The whole pipeline on 8-bit buffers (strides in bytes): the undecided
// pixels (known map 0) of the three-channel colour buffer take their
// estimated foreground colour, rounded and clamped; every other pixel is
// left as it is. Nothing is written on a failure.
int sharedSampleForeground(unsigned char* colour, int colourStride, int w, int h, const unsigned char* known,
                           int knownStride, const unsigned char* label, int labelStride);

// Over the pixels of value 0 in columns x0 … x1 and rows y0 … y1: the
// centre (column and row means, truncated) and axis 0 when their spread
// along the rows exceeds that along the columns (Σ(y − cy)² < Σ(x − cx)²),
// else 1. Without a zero pixel: the rectangle's centre and axis 1.
void zeroPixelAxis(const unsigned char* image, int pitch, int x0, int x1, int y0, int y1, int* centreX, int* centreY,
                   int* axis);

// ---- steps, exposed for their tests ----------------------------------------------
// The ray slopes: slopes[r][9k + j] = tanf(k·π/6 + j·π/18 + r·π/2).
void ssSlopeTables(float slopes[4][27]);
// The table index of pixel (x, y): 9·(y mod 3) + (x mod 9).
inline int ssSlopeIndex(int x, int y) { return 9 * (y % 3) + x % 9; }

// Walks ray `ray` (0 to 3) of slope m from (x, y) over the w × h image:
// along x when |m| < 1 (columns x, x ± 1, … rightwards for rays 0 and 3,
// rows trunc(m·px + c + 0.5) with c = y − m·x), else along y (rows upwards
// for rays 0 and 1, columns trunc((py − c)/m + 0.5)); it ends at the image
// edge or when visit(px, py) returns true.
template <typename Visit>
void ssWalkRay(float m, int ray, int x, int y, int w, int h, Visit visit);

// 0.04 · Σ‖C(q) − C(s)‖² over the 5 × 5 window centred on s, clipped to the
// w × h image.
float ssWindowVariance(const IMG<float, 3>& C, int w, int h, int sx, int sy);

// The result of one operation of this family: what f returns, or −1 for
// any exception (the templates' 102 and 103 included: no failure is
// reported as success).
template <typename F>
int ssGuarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return -1;
  }
}

// ---- inline definitions -----------------------------------------------------------

namespace ss_detail {
// trunc toward zero; values beyond the int range land outside any image.
inline int truncToInt(float v) {
  if (v >= 2.0e9f) return 2000000000;
  if (!(v > -2.0e9f)) return -2000000000;
  return (int)v;
}
}  // namespace ss_detail

template <typename Visit>
void ssWalkRay(float m, int ray, int x, int y, int w, int h, Visit visit) {
  const float c = (float)y - m * (float)x;
  if (m < 1.0f && m > -1.0f) {
    const int sx = ray == 0 || ray == 3 ? 1 : -1;
    for (int px = x; px >= 0 && px < w; px += sx) {
      const int py = ss_detail::truncToInt(m * (float)px + c + 0.5f);
      if (py < 0 || py >= h) return;
      if (visit(px, py)) return;
    }
  } else {
    const int sy = ray == 0 || ray == 1 ? -1 : 1;
    for (int py = y; py >= 0 && py < h; py += sy) {
      const int px = ss_detail::truncToInt(((float)py - c) / m + 0.5f);
      if (px < 0 || px >= w) return;
      if (visit(px, py)) return;
    }
  }
}
