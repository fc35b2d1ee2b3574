#pragma once
// Statistics of a region: mean, sum, extremes and histograms.
//
// Results go to the caller's variables only on success; refusals (null
// pointer, size below 1, short step, fewer than two levels, lower >= upper)
// return a negative status and write nothing.

#include "platform/ipp_types.h"

// Plain mean of each channel.
IppStatus ippiMean_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp64f* mean);
IppStatus ippiMean_8u_C3R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp64f mean[3]);

// Sum of the region.
IppStatus ippiSum_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp64f* sum);

// Extreme values. The float maximum ignores NaN pixels (NaN when every
// pixel is NaN).
IppStatus ippiMax_32f_C1R(const Ipp32f* src, int srcStep, IppiSize roi, Ipp32f* max);
IppStatus ippiMin_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp8u* min);
IppStatus ippiMinMax_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp8u* min, Ipp8u* max);

// Even histogram: levels[k] = lower + floor(k·(upper − lower)/(nLevels − 1))
// is written out, and hist[k] (nLevels − 1 bins) counts
// levels[k] <= v < levels[k + 1]. With 257 levels from 0 to 256, levels[k] = k
// and hist[k] counts the value k. C3: one array set per channel.
IppStatus ippiHistogramEven_8u_C1R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp32s* hist, Ipp32s* levels,
                                   int nLevels, Ipp32s lower, Ipp32s upper);
IppStatus ippiHistogramEven_8u_C3R(const Ipp8u* src, int srcStep, IppiSize roi, Ipp32s* hist[3],
                                   Ipp32s* levels[3], int nLevels[3], Ipp32s lower[3], Ipp32s upper[3]);

// hist[i] counts levels[i] <= v < levels[i + 1] (levels ascending); values
// outside the levels, and NaN, are not counted.
IppStatus ippiHistogramRange_32f_C1R(const Ipp32f* src, int srcStep, IppiSize roi, Ipp32s* hist,
                                     const Ipp32f* levels, int nLevels);
