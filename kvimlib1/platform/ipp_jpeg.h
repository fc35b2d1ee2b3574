#pragma once
// JPEG baseline block coding of 8 × 8 blocks of 8-bit samples (our own
// baseline coder in place of the image-primitives library's fused JPEG
// calls): the quality scaling of a raw quantisation table, the forward and
// inverse tables, and the fused level shift + DCT + quantisation and its
// inverse. Raw tables are in zigzag order, as in a JPEG quantisation-table
// segment; the forward and inverse tables are in row-major 8 × 8 order.

#include "platform/ipp_types.h"

// The row-major index of zigzag position k (0 … 63).
extern const int kJpegZigzag[64];

// Scales a raw table in place by the JPEG reference software's rule: quality
// below 1 leaves it unchanged (as quality 50); otherwise f = 5000 / quality
// below 50, else 200 − 2·quality, and every entry t becomes
// (t·f + 50) / 100 (integer division), clamped to 1 … 255. Refuses a null
// table.
IppStatus jpegScaleQuantTable(Ipp8u* raw, int quality);
// Forward and inverse tables from a raw (zigzag) table, reordered into rows:
// both hold the quantiser step of every coefficient (the forward one is
// divided by, the inverse one multiplied by). Refuses null pointers and
// zero steps.
IppStatus jpegQuantTablesInit(const Ipp8u* raw, Ipp16u* fwd, Ipp16u* inv);
// coef = round((DCT(src − 128)) / fwd), the orthonormal 8 × 8 DCT of JPEG,
// rounded to nearest (halves to even), saturated to 16 bits.
IppStatus jpegForward8x8(const Ipp8u* src, int srcStep, Ipp16s* coef, const Ipp16u* fwd);
// dst = clamp(round(IDCT(coef·inv) + 128), 0, 255).
IppStatus jpegInverse8x8(const Ipp16s* coef, Ipp8u* dst, int dstStep, const Ipp16u* inv);
