#pragma once
// Laplacian pyramid of a signed 16-bit plane, built in place.
//
// level[0] is the caller's plane (not owned); level[1 … n] are owned
// images, each half the region of the one below (truncating). With n =
// levelCount, level[i] for i < n holds the band of level i (its Gaussian
// image minus the expansion of level i + 1) and level[n] the Gaussian
// residual.
//
// Reduction and expansion share the 5 × 5 Burt–Adelson kernel (taps 0.05,
// 0.25, 0.4, 0.25, 0.05) in Q14, centre 2620 so that it sums to exactly
// 16384. The reduction reads a 2-pixel replicated border and shifts by 14
// (towards minus infinity); the expansion is the same kernel over 4096
// (rounded to nearest, halves to even) applied to the source with zeros
// inserted between and around its samples, so it darkens towards the image
// edges. It is evaluated only at the taps that meet a sample. Since the pyramid is built and folded with one and the
// same expansion, folding restores the plane bit-exactly wherever no band
// or sum saturates (the subtraction and additions clamp to 16 bits).
//
// Work images throw 102 when they cannot be allocated and 103 when their
// guard row was found damaged (so can the destructor, for an owned level).

#include <cstdint>

#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"

// The 2× reduction of src's region into dst's region (only as much of dst as
// src covers, 2 × dst ≤ src), then src −= expand2x(dst): src becomes its
// band. Rows run in parallel.
void reduce2xLap(GIMG<short>* src, GIMG<short>* dst);
// The 2× expansion of src's region into all of dst's region (only as much of
// src as dst covers). Filters in four parallel row bands when dst has 32
// rows or more.
void expand2x(GIMG<short>* src, GIMG<short>* dst);

class PyramidLap16s {
 public:
  static const int kMaxLevels = 7;

  int32_t levelCount = 0;           // reduced levels n; −1 when more than 7 were asked for
  GIMG<short>* level[8] = {};       // level[0] the caller's plane

  // Builds `levels` reduced levels over the plane's region; the plane, which
  // must outlive the pyramid, becomes band 0. levels > 7: levelCount −1 and
  // nothing is built; levels < 1: nothing is built.
  PyramidLap16s(GIMG<short>* plane, int levels);
  ~PyramidLap16s() noexcept(false) = default;
  PyramidLap16s(const PyramidLap16s&) = delete;
  PyramidLap16s& operator=(const PyramidLap16s&) = delete;

  // Writes the expansion of level min(levelCount, maxLevel) into out, whose
  // region must have the size of the level below it; returns that lower
  // level's index. 0 with nothing written on an empty pyramid or a wrong
  // size. The layers pass maxLevel 999 for "the top".
  int expandTopInto(GIMG<short>* out, int maxLevel);
  // Adds the expansion of the top level into the next lower one and frees
  // the top; levelCount drops by one. Nothing on an empty pyramid.
  void collapseTop();
  // Adds the expansion of level k into level k − 1 and zeroes level k;
  // levelCount stays. Nothing unless 1 ≤ k < levelCount.
  void foldLevel(int k);

 private:
  KvOwned<GIMG<short>> owned_[8];
};
