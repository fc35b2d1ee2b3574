#pragma once
// Copy, set, convert and transpose primitives.
//
// Images are (pointer to the region's first pixel, row step in bytes);
// sources come first, then the region size. Every call returns 0, or a
// negative status and writes nothing (null pointer, size below 1, a step
// shorter than the row or not a whole number of samples, bad round mode).
// Channel copies (C1C3R, C3C1R, C1C4R, C4C1R, C4CR): the interleaved pointer
// already addresses the chosen channel and steps by whole pixels; the other
// channels are never touched. Float to integer: ippRndNear rounds to nearest
// with halves to even, ippRndZero truncates; both then saturate, and NaN
// stores 0 (unsigned) or −32768 (16s).

#include "platform/ipp_types.h"

// Row copies; dst may equal src.
IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16u_C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);

// Plane <-> one channel of an interleaved image.
IppStatus ippiCopy_8u_C1C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_8u_C3C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_8u_C1C4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_8u_C4C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16u_C1C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16u_C3C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16u_C1C4R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16u_C4C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16s_C1C3R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_32f_C1C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_32f_C3C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);

// Masked copies: pixels where the 8-bit mask is non-zero; elsewhere dst is
// untouched (C4: all four bytes of the pixel).
IppStatus ippiCopy_8u_C1MR(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                           const Ipp8u* mask, int maskStep);
IppStatus ippiCopy_32f_C1MR(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                            const Ipp8u* mask, int maskStep);
IppStatus ippiCopy_8u_C4MR(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                           const Ipp8u* mask, int maskStep);

// Fill a region; C4CR fills one channel of four (pointer rule above).
IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_16s_C1R(Ipp16s value, Ipp16s* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_16u_C1R(Ipp16u value, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_32f_C1R(Ipp32f value, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_8u_C4CR(Ipp8u value, Ipp8u* dstChannel, int dstStep, IppiSize roi);

// Vectors: len >= 1.
IppStatus ippsSet_16s(Ipp16s value, Ipp16s* dst, int len);
IppStatus ippsSet_32f(Ipp32f value, Ipp32f* dst, int len);
IppStatus ippsZero_16s(Ipp16s* dst, int len);
IppStatus ippsZero_32f(Ipp32f* dst, int len);
IppStatus ippsCopy_32f(const Ipp32f* src, Ipp32f* dst, int len);
IppStatus ippsConvert_32f64f(const Ipp32f* src, Ipp64f* dst, int len);
IppStatus ippsConvert_64f32f(const Ipp64f* src, Ipp32f* dst, int len);  // nearest float

// Exact widening.
IppStatus ippiConvert_8u32f_C1R(const Ipp8u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiConvert_8u32f_C3R(const Ipp8u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiConvert_16u32f_C1R(const Ipp16u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiConvert_16u32f_C3R(const Ipp16u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiConvert_16s32f_C1R(const Ipp16s* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiConvert_8u16u_C1R(const Ipp8u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);

// Float to integer with a round mode (ippRndNear or ippRndZero), saturated.
IppStatus ippiConvert_32f8u_C1R(const Ipp32f* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                IppRoundMode mode);
IppStatus ippiConvert_32f8u_C3R(const Ipp32f* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                IppRoundMode mode);
IppStatus ippiConvert_32f16u_C1R(const Ipp32f* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi,
                                 IppRoundMode mode);
IppStatus ippiConvert_32f16u_C3R(const Ipp32f* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi,
                                 IppRoundMode mode);
IppStatus ippiConvert_32f16s_C1R(const Ipp32f* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                 IppRoundMode mode);

// Integer narrowing, saturated to 0..255.
IppStatus ippiConvert_16u8u_C1R(const Ipp16u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiConvert_16s8u_C1R(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);

// dst(x, y) = src(y, x); srcRoi is the source size, so dst is srcRoi.height
// wide and srcRoi.width high. Buffers must not overlap.
IppStatus ippiTranspose_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize srcRoi);

// src placed at (leftWidth, topHeight) of dst; every other pixel of dst
// takes the nearest edge pixel of src. dst must hold the whole source there.
IppStatus ippiCopyReplicateBorder_16s_C1R(const Ipp16s* src, int srcStep, IppiSize srcRoi, Ipp16s* dst,
                                          int dstStep, IppiSize dstRoi, int topHeight, int leftWidth);
