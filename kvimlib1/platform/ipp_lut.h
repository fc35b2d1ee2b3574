#pragma once
// Look-up tables: step, linear and cubic curves through (levels, values)
// knots, and palettes.
//
// The knots are nLevels pairs, levels ascending (32-bit: Ipp32s for the 16s
// forms, Ipp32f for the 32f forms). A pixel v with levels[k] <= v <
// levels[k + 1] is mapped on that interval; an interval whose two levels are
// equal is never chosen. Pixels below levels[0], at or above
// levels[nLevels − 1], or NaN stay as they are (copied into a separate
// destination). Mappings:
//   step:   values[k];
//   linear: values[k] + (v − levels[k])·(values[k+1] − values[k]) /
//           (levels[k+1] − levels[k]);
//   cubic:  with 4 or more knots, the cubic through the four knots j … j + 3,
//           j = clamp(k − 1, 0, nLevels − 4), and the linear result on an
//           interval where two of those four levels coincide; with 2 or 3
//           knots, the linear result.
// 16s results are rounded (halves to even; the linear form exactly) and
// saturated. Fewer than two levels, a null table, a size below 1 or a short
// step are refused (negative status, nothing written).

#include "platform/ipp_types.h"

IppStatus ippiLUT_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                          const Ipp32s* values, const Ipp32s* levels, int nLevels);
IppStatus ippiLUT_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, const Ipp32s* values,
                           const Ipp32s* levels, int nLevels);
IppStatus ippiLUT_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                          const Ipp32f* values, const Ipp32f* levels, int nLevels);
IppStatus ippiLUT_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f* values,
                           const Ipp32f* levels, int nLevels);

IppStatus ippiLUT_Linear_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                 const Ipp32s* values, const Ipp32s* levels, int nLevels);
IppStatus ippiLUT_Linear_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, const Ipp32s* values,
                                  const Ipp32s* levels, int nLevels);
IppStatus ippiLUT_Linear_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                 const Ipp32f* values, const Ipp32f* levels, int nLevels);
IppStatus ippiLUT_Linear_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f* values,
                                  const Ipp32f* levels, int nLevels);

IppStatus ippiLUT_Cubic_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                const Ipp32s* values, const Ipp32s* levels, int nLevels);
IppStatus ippiLUT_Cubic_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, const Ipp32s* values,
                                 const Ipp32s* levels, int nLevels);
IppStatus ippiLUT_Cubic_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                const Ipp32f* values, const Ipp32f* levels, int nLevels);
IppStatus ippiLUT_Cubic_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f* values,
                                 const Ipp32f* levels, int nLevels);

// dst = table[src & (2^nBitSize − 1)]; the table has 2^nBitSize entries
// (nBitSize 1..8 for 8u, 1..16 for 16u).
IppStatus ippiLUTPalette_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                const Ipp8u* table, int nBitSize);
IppStatus ippiLUTPalette_16u_C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi,
                                 const Ipp16u* table, int nBitSize);
