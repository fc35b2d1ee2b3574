#pragma once
// Neighbourhood filters: linear convolutions, Gaussian, box, Sobel,
// medians and window extremes.
//
// Border reads: these filters read real source pixels outside the region;
// the caller guarantees they exist. An m × n window with anchor (ax, ay)
// covers columns x − ax … x − ax + m − 1 and rows y − ay … y − ay + n − 1.
// Kernels are applied as convolution: element m − 1 − i weighs the source at
// x − ax + i (2-D: element (m − 1 − i, n − 1 − j) weighs (x − ax + i,
// y − ay + j)). Source and destination must be disjoint buffers.
// Integer results are rounded to nearest with halves to even and saturated.
// Refusals (negative status, nothing written): null pointer, size below 1,
// short step, kernel or mask size below 1, an anchor outside the mask, an
// unknown mask code, divisor 0.

#include "platform/ipp_types.h"

// 1-D convolution along rows (xAnchor) or columns (yAnchor).
IppStatus ippiFilterRow_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                const Ipp32f* kernel, int kernelSize, int xAnchor);
IppStatus ippiFilterColumn_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                   const Ipp32f* kernel, int kernelSize, int yAnchor);
IppStatus ippiFilterRow_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                const Ipp32f* kernel, int kernelSize, int xAnchor);
IppStatus ippiFilterColumn_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                   const Ipp32f* kernel, int kernelSize, int yAnchor);
// Integer taps: Σ / divisor, rounded, saturated to 0..255.
IppStatus ippiFilterRow_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               const Ipp32s* kernel, int kernelSize, int xAnchor, int divisor);
IppStatus ippiFilterColumn_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                  const Ipp32s* kernel, int kernelSize, int yAnchor, int divisor);

// Separable pipelines. The row pass filters each source row y (reading only
// the region) into rows[y], extending the row beyond its ends by the border
// code: ippBorderConst (borderValue), ippBorderRepl, ippBorderMirror
// (…c b a | a b c…) or ippBorderWrap. The column pass writes dst row y from
// rows[y … y + kernelSize − 1] (element kernelSize − 1 − i weighs
// rows[y + i]). 16s passes each round Σ / divisor (halves to even) and
// saturate. The work buffer may be null; its size queries return at least 1.
IppStatus ippiFilterRowBorderPipelineGetBufferSize_32f_C1R(IppiSize roi, int kernelSize, int* bufferSize);
IppStatus ippiFilterRowBorderPipelineGetBufferSize_16s_C1R(IppiSize roi, int kernelSize, int* bufferSize);
IppStatus ippiFilterColumnPipelineGetBufferSize_32f_C1R(IppiSize roi, int kernelSize, int* bufferSize);
IppStatus ippiFilterColumnPipelineGetBufferSize_16s_C1R(IppiSize roi, int kernelSize, int* bufferSize);
IppStatus ippiFilterRowBorderPipeline_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f** rows, IppiSize roi,
                                              const Ipp32f* kernel, int kernelSize, int xAnchor,
                                              IppiBorderType border, Ipp32f borderValue, Ipp8u* buffer);
IppStatus ippiFilterRowBorderPipeline_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s** rows, IppiSize roi,
                                              const Ipp16s* kernel, int kernelSize, int xAnchor,
                                              IppiBorderType border, Ipp16s borderValue, int divisor,
                                              Ipp8u* buffer);
IppStatus ippiFilterColumnPipeline_32f_C1R(const Ipp32f** rows, Ipp32f* dst, int dstStep, IppiSize roi,
                                           const Ipp32f* kernel, int kernelSize, Ipp8u* buffer);
IppStatus ippiFilterColumnPipeline_16s_C1R(const Ipp16s** rows, Ipp16s* dst, int dstStep, IppiSize roi,
                                           const Ipp16s* kernel, int kernelSize, int divisor, Ipp8u* buffer);

// 2-D convolution; kernel rows top to bottom, kernelSize.width per row.
IppStatus ippiFilter_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                             const Ipp32f* kernel, IppiSize kernelSize, IppiPoint anchor);
// Σ / divisor, rounded, saturated.
IppStatus ippiFilter_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                             const Ipp32s* kernel, IppiSize kernelSize, IppiPoint anchor, int divisor);

// Gaussian, centred: 3 × 3 is (1 2 1)ᵀ(1 2 1)/16, 5 × 5 is
// (1 4 6 4 1)ᵀ(1 4 6 4 1)/256; the 8u form is exact with ties to even.
IppStatus ippiFilterGauss_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                  IppiMaskSize mask);
IppStatus ippiFilterGauss_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                 IppiMaskSize mask);

// Window mean (8u rounded). A 2 × 2 mask with anchor (0, 0) is the mean of
// x..x+1, y..y+1.
IppStatus ippiFilterBox_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterBox_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               IppiSize maskSize, IppiPoint anchor);

// 3 × 3 Sobel: Horiz is d/dy (row below − row above, smoothed 1 2 1 along
// the row), Vert is d/dx (right − left, smoothed along the column).
IppStatus ippiFilterSobelHoriz_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiFilterSobelVert_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);

// Sobel derivatives of bytes into 16-bit images with a virtual border:
// NegVert is d/dx (right − left), Horiz is d/dy (row below − row above), with
// the mask ippMskSize3x3 (taps −1 0 1 smoothed by 1 2 1) or ippMskSize5x5
// (−1 −2 0 2 1 smoothed by 1 4 6 4 1) — the derivatives an edge detector
// takes as its gradient pair. They read only the region and extend it by the
// border code (ippBorderConst with borderValue, ippBorderRepl, ippBorderMirror,
// ippBorderWrap). The buffer may be null; the size queries give at least 1.
IppStatus ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(IppiSize roi, IppiMaskSize mask, int* bufferSize);
IppStatus ippiFilterSobelHorizGetBufferSize_8u16s_C1R(IppiSize roi, IppiMaskSize mask, int* bufferSize);
IppStatus ippiFilterSobelNegVertBorder_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                                                 IppiSize roi, IppiMaskSize mask, IppiBorderType border,
                                                 Ipp8u borderValue, Ipp8u* buffer);
IppStatus ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                                               IppiSize roi, IppiMaskSize mask, IppiBorderType border,
                                               Ipp8u borderValue, Ipp8u* buffer);

// Edges from a gradient pair: 255 on edge pixels, 0 elsewhere. The L1
// magnitude |dx| + |dy| is thinned to its local maxima across the gradient
// direction; a maximum above highThresh is an edge, and one above lowThresh
// is an edge when it connects (8-neighbours) to an edge. The thresholds are
// used as their integer parts; a low threshold above the high one is taken as
// the high one and vice versa. The buffer may be null; the size query gives
// at least 1.
IppStatus ippiCannyGetSize(IppiSize roi, int* bufferSize);
IppStatus ippiCanny_16s8u_C1R(const Ipp16s* srcDx, int srcDxStep, const Ipp16s* srcDy, int srcDyStep,
                              Ipp8u* dstEdges, int dstEdgeStep, IppiSize roi, Ipp32f lowThresh, Ipp32f highThresh,
                              Ipp8u* buffer);

// Rectangular median: the element of rank ⌊m·n/2⌋ of the sorted window.
IppStatus ippiFilterMedian_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                   IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterMedian_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                   IppiSize maskSize, IppiPoint anchor);

// Median of the centred cross: 5 points (ippMskSize3x3) or 9 points
// (ippMskSize5x5).
IppStatus ippiFilterMedianCross_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                        IppiMaskSize mask);
IppStatus ippiFilterMedianCross_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                       IppiMaskSize mask);

// Centred 1-D medians: along rows (ippMskSize3x1, ippMskSize5x1) or along
// columns (ippMskSize1x3, ippMskSize1x5).
IppStatus ippiFilterMedianHoriz_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                       IppiMaskSize mask);
IppStatus ippiFilterMedianVert_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                      IppiMaskSize mask);

// 1-D median of odd length maskSize over a vector; the end samples are
// repeated beyond the ends. dst must not overlap src.
IppStatus ippsFilterMedian_16s(const Ipp16s* src, Ipp16s* dst, int len, int maskSize);

// Window maximum and minimum.
IppStatus ippiFilterMax_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterMin_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterMax_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterMin_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               IppiSize maskSize, IppiPoint anchor);

// Vector median of three interleaved channels over the centred 3 × 3 or
// 5 × 5 window: each pixel takes the colour of the window pixel whose summed
// L1 distance (over the three channels) to the other window pixels is least,
// the first in raster order on ties. Sums are in single precision (32f) or
// exact integers (8u), formed in a fixed order, so results do not depend on
// the thread count. Another mask refuses.
IppStatus ippiFilterMedianColor_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                        IppiMaskSize mask);
IppStatus ippiFilterMedianColor_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                       IppiMaskSize mask);

// Full 2-D convolution of src1 (src1Size) with src2 (src2Size) into dst of
// (src1Size.width + src2Size.width - 1) x (src1Size.height + src2Size.height
// - 1): dst(x, y) = sum of src1(x - i, y - j) * src2(i, j) over the pixels
// that exist.
IppStatus ippiConvFull_32f_C1R(const Ipp32f* src1, int src1Step, IppiSize src1Size, const Ipp32f* src2, int src2Step,
                               IppiSize src2Size, Ipp32f* dst, int dstStep);
// Valid 2-D convolution (src2 rotated by 180 degrees) into dst of
// (src1Size - src2Size + 1) in both directions: dst(x, y) = sum of
// src1(x + w2 - 1 - i, y + h2 - 1 - j) * src2(i, j), divided by the divisor,
// rounded (halves to even) and saturated. Refused with dst untouched: an
// empty src2, one larger than src1 in either direction, divisor 0.
IppStatus ippiConvValid_16s_C1R(const Ipp16s* src1, int src1Step, IppiSize src1Size, const Ipp16s* src2, int src2Step,
                                IppiSize src2Size, Ipp16s* dst, int dstStep, int divisor);
