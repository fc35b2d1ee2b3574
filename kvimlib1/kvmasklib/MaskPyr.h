#pragma once
// The mask pyramid: the caller's colour planes, known mask (255 constrained,
// 0 to solve) and alpha map at level 0 and up to three halved levels, so
// that alpha can be solved on a reduced copy and carried back to full size
// with the guided 2x up-sampler.
//
// Level l + 1 is ⌈w/2⌉ × ⌈h/2⌉ for a w × h level l (the region of its alpha
// map): every second pixel of every second row, the odd last column and row
// repeating the ones before them (a side of 1 keeps its single column or
// row). Colour planes are smoothed with the 3×3 Gaussian (frame unfiltered)
// before halving; the known mask and the alpha map are not, so the mask
// keeps its values. Level-0 images stay the caller's; levels 1 … 3 are owned
// by the record. Allocation failure throws 102 (images already made stay
// in the record for releaseMaskPyr), a damaged guard row 103.

#include <cstdint>
#include <exception>

#include "kvutils/IMG.h"

struct MaskPyr {
  int32_t levelCount;                       // halved levels 0 … 3; −1 when empty
  GIMG<unsigned char>* colourPlanes[3][4];  // plane k at level l: colourPlanes[k][l]
  GIMG<unsigned char>* knownMask[4];
  GIMG<unsigned char>* alpha[4];
};

// levelCount −1, every image pointer null.
void initMaskPyr(MaskPyr* pyr);

// Releases what the record held and builds `levels` halved levels over the
// caller's images. Returns 0, or 1 with the record untouched for levels
// outside 0 … 3, a null image, or an image smaller than the alpha map.
int build(MaskPyr* pyr, GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* knownMask,
          GIMG<unsigned char>* alpha, int levels);

// Destroys the images of levels 1 … 3 and nulls every pointer, level 0
// included; levelCount is kept. Every image is released even when one of
// them finds its guard row damaged; the first 103 is thrown afterwards.
void releaseMaskPyr(MaskPyr* pyr);

// With L = min(level, levelCount): alpha[L] up-sampled into alpha[L − 1]
// (σ 9) guided by the colour planes of level L − 1. Nothing when L < 1.
void upsampleMaskPyrLevel(MaskPyr* pyr, int level);

// A pyramid initialised on construction and released on every path; a
// damaged guard row found while another exception unwinds is dropped in
// favour of that exception.
struct MaskPyrHold {
  MaskPyr pyr;
  MaskPyrHold() { initMaskPyr(&pyr); }
  ~MaskPyrHold() noexcept(false) {
    if (std::uncaught_exceptions() > 0) {
      try {
        releaseMaskPyr(&pyr);
      } catch (...) {
      }
    } else {
      releaseMaskPyr(&pyr);
    }
  }
  MaskPyrHold(const MaskPyrHold&) = delete;
  MaskPyrHold& operator=(const MaskPyrHold&) = delete;
};
