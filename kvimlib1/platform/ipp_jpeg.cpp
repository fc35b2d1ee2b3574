/*
 * Turns 8 × 8 byte blocks into quantised DCT coefficients and back. A raw table may be scaled
 * first, then is reordered into the step tables the block calls take. Coefficients stay in
 * row-major order, not zigzag.
 */
#include "platform/ipp_jpeg.h"

#include "platform/ipp_dct.h"
#include "platform/ipp_detail.h"

#include <cmath>

using namespace kvipp;

const int kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

IppStatus jpegScaleQuantTable(Ipp8u* raw, int quality) {
  if (!raw) return ippStsNullPtrErr;
  // Leaving here also keeps 5000 / quality from dividing by zero.
  if (quality < 1) return ippStsNoErr;
  // Quality 25 gives f = 200, so a step of 16 becomes 32; at 100 f is 0 and every step ends as 1.
  const int f = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int k = 0; k < 64; ++k) {
    const int t = ((int)raw[k] * f + 50) / 100;
    raw[k] = (Ipp8u)(t < 1 ? 1 : (t > 255 ? 255 : t));
  }
  return ippStsNoErr;
}

IppStatus jpegQuantTablesInit(const Ipp8u* raw, Ipp16u* fwd, Ipp16u* inv) {
  if (!raw || !fwd || !inv) return ippStsNullPtrErr;
  // A separate pass, so a refusal leaves both tables unwritten.
  for (int k = 0; k < 64; ++k)
    if (raw[k] == 0) return ippStsBadArgErr;
  for (int k = 0; k < 64; ++k) fwd[kJpegZigzag[k]] = inv[kJpegZigzag[k]] = raw[k];
  return ippStsNoErr;
}

IppStatus jpegForward8x8(const Ipp8u* src, int srcStep, Ipp16s* coef, const Ipp16u* fwd) {
  if (!src || !coef || !fwd) return ippStsNullPtrErr;
  if (srcStep < 8) return ippStsStepErr;
  Ipp32f b[64];
  for (int r = 0; r < 8; ++r) {
    const Ipp8u* s = row(src, srcStep, r);
    for (int c = 0; c < 8; ++c) b[r * 8 + c] = (Ipp32f)s[c] - 128.f;
  }
  ippiDCT8x8Fwd_32f_C1I(b);
  // Needs nonzero steps in fwd, which jpegQuantTablesInit ensures.
  for (int k = 0; k < 64; ++k) coef[k] = roundSat<Ipp16s>((double)b[k] / fwd[k]);
  return ippStsNoErr;
}

IppStatus jpegInverse8x8(const Ipp16s* coef, Ipp8u* dst, int dstStep, const Ipp16u* inv) {
  if (!coef || !dst || !inv) return ippStsNullPtrErr;
  if (dstStep < 8) return ippStsStepErr;
  Ipp32f b[64];
  for (int k = 0; k < 64; ++k) b[k] = (Ipp32f)coef[k] * (Ipp32f)inv[k];
  ippiDCT8x8Inv_32f_C1I(b);
  for (int r = 0; r < 8; ++r) {
    Ipp8u* d = row(dst, dstStep, r);
    // Quantisation error can carry a sample past 0 or 255, hence the saturation.
    for (int c = 0; c < 8; ++c) d[c] = roundSat<Ipp8u>((double)b[r * 8 + c] + 128.0);
  }
  return ippStsNoErr;
}
