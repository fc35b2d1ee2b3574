#pragma once
// The Gaussian bilateral filter of 8-bit images, in three calls: the size of
// the work buffer, its set-up (which keeps the weight tables in that
// buffer), and the filter.
//
// Over a square k × k window (k odd, r = k / 2) centred on each pixel of
// the region, every sampled neighbour v at offset (dx, dy) weighs
//   exp(−(v − c)² / (2·valSquareSigma) − (dx² + dy²) / (2·posSquareSigma)),
// c the centre pixel; the output is Σ w·v / Σ w rounded to nearest (halves
// to even). With a step s above 1 the offsets −r, −r + s, … (up to r) are
// sampled along each axis, plus the centre (our rule). The filter reads the
// k / 2 pixels around the region (the caller guarantees they exist); source
// and destination must be disjoint. Refusals (negative status, nothing
// written): null pointers, a region below 1, a short step, a kernel that is
// not square and odd (or, when filtering, not the one set up), a variance
// that is not positive, a step below 1, another filter kind. The buffer must
// hold the size the query gave for a kernel at least as large.

#include "platform/ipp_types.h"

typedef enum : int { ippiFilterBilateralGauss = 100 } IppiFilterBilateralType;

IppStatus ippiFilterBilateralGetBufSize_8u_C1R(IppiFilterBilateralType filter, IppiSize maxDstRoi,
                                               IppiSize maxKernel, int* bufferSize);
IppStatus ippiFilterBilateralInit_8u_C1R(IppiFilterBilateralType filter, IppiSize kernel, Ipp32f valSquareSigma,
                                         Ipp32f posSquareSigma, int stepInKernel, Ipp8u* buffer);
IppStatus ippiFilterBilateral_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize dstRoi,
                                     IppiSize kernel, Ipp8u* buffer);
