#pragma once
// Block DCT primitives: the orthonormal two-dimensional DCT-II of an 8 × 8
// block of 64 contiguous floats (row major) and its inverse, in place.
//
//   F(u, v) = C(u) C(v) / 4 · Σr Σc f(r, c) cos((2r + 1)uπ / 16) cos((2c + 1)vπ / 16)
//
// with C(0) = 1/√2 and C(k) = 1 otherwise; f(r, c) is the value at index
// r · 8 + c and F(u, v) replaces index u · 8 + v. Refused: a null pointer.

#include "platform/ipp_types.h"

IppStatus ippiDCT8x8Fwd_32f_C1I(Ipp32f* srcDst);
IppStatus ippiDCT8x8Inv_32f_C1I(Ipp32f* srcDst);
