#pragma once
// Morphology primitives.
//
// The 3 × 3 forms work in place: every pixel of the region takes the maximum
// (dilate) or minimum (erode) of its 3 × 3 neighbourhood as it was before
// the call, reading one pixel around the region (the caller guarantees those
// pixels exist; they are never written). Refusals (null pointer, size below
// 1, short step) return a negative status and write nothing.

#include "platform/ipp_types.h"

IppStatus ippiDilate3x3_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiErode3x3_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);
