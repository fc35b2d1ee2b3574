#pragma once
// Richardson–Lucy deconvolution with a square k × k kernel K (row major).
//
//   x0 = src,  x(n+1) = x(n) · (K' ∗ (src / max(K ∗ x(n), threshold)))
//
// with ∗ the convolution and K' the kernel mirrored (the same for the
// symmetric kernels every caller passes). Pixels outside the region are the
// nearest edge pixels (replicated border), so nothing outside the region is
// read. A state serves regions up to maxRoi and one call at a time; each
// thread makes its own.
//
// Refusals (negative status, nothing written or allocated): null pointers,
// a kernel size below 1, a size below 1, a short step, a region larger than
// the state's maxRoi, iterations below 1, or no memory (init).

#include "platform/ipp_types.h"

struct IppiDeconvLR_32f_C1R;

IppStatus ippiDeconvLRInitAlloc_32f_C1R(IppiDeconvLR_32f_C1R** state, const Ipp32f* kernel, int kernelSize,
                                        IppiSize maxRoi, Ipp32f threshold);
// src and dst may be the same buffer.
IppStatus ippiDeconvLR_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                               int numIter, IppiDeconvLR_32f_C1R* state);
// Null is ignored.
IppStatus ippiDeconvLRFree_32f_C1R(IppiDeconvLR_32f_C1R* state);
