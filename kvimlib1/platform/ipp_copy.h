#pragma once
// Copy, set and conversion primitives.

#include "platform/ipp_types.h"

IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi);
