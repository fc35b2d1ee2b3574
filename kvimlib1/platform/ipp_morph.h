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
IppStatus ippiDilate3x3_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiErode3x3_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi);

// The same 3 × 3 maximum and minimum from src into dst, reading one pixel
// around the source region; src and dst must be disjoint.
IppStatus ippiDilate3x3_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiErode3x3_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);

// Flat erosion (minimum) and dilation (maximum) in place over the cells of a
// maskSize mask (row by row) that are non-zero, the anchor on the output
// pixel: the window of (x, y) covers columns x − ax … x − ax + mw − 1 and
// rows likewise, read from the values before the call, pixels around the
// region included (the caller pads the image). A mask without a non-zero
// cell, a side below 1 or an anchor outside the mask is refused.
IppStatus ippiErode_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, const Ipp8u* mask, IppiSize maskSize,
                            IppiPoint anchor);
IppStatus ippiDilate_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, const Ipp8u* mask, IppiSize maskSize,
                             IppiPoint anchor);

// Non-flat grey-level morphology of bytes with a structuring function of
// maskSize.width × maskSize.height 32-bit values (row by row) whose anchor
// sits on the output pixel:
//   dilation  dst(x, y) = max over (i, j) of src(x + i − ax, y + j − ay) + mask(i, j)
//   erosion   dst(x, y) = min over (i, j) of src(x + i − ax, y + j − ay) − mask(i, j)
// each saturated to 0..255. The state keeps a copy of the mask and serves
// regions up to roiWidth pixels wide. The Border forms read only the region
// and extend it by the border code; only ippBorderRepl is offered (others
// are refused as unsupported). Source and destination must be disjoint.
typedef struct IppiMorphGrayState_8u IppiMorphGrayState_8u;

// Refuses a null mask or state pointer, a width or mask side below 1 and an
// anchor outside the mask; no memory gives ippStsMemAllocErr. *state is
// null after any refusal.
IppStatus ippiMorphGrayInitAlloc_8u_C1R(int roiWidth, const Ipp32s* mask, IppiSize maskSize, IppiPoint anchor,
                                        IppiMorphGrayState_8u** state);
IppStatus ippiMorphGrayFree_8u_C1R(IppiMorphGrayState_8u* state);  // null ignored
IppStatus ippiGrayDilateBorder_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                      IppiBorderType border, IppiMorphGrayState_8u* state);
IppStatus ippiGrayErodeBorder_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                     IppiBorderType border, IppiMorphGrayState_8u* state);

// ---- range flood fill ----------------------------------------------------------
// The connected component a fill made: its pixel count, the seed's value
// (value[0]; the others 0) and its bounding rectangle.
typedef struct {
  Ipp64f area;
  Ipp64f value[3];
  IppiRect rect;
} IppiConnectedComp;

// Bytes of the work buffer of a fill over a region of roi: (width + 2) ×
// (height + 2), the visited map of a fill whose new value lies in its range. Refuses a size below 1, or one
// whose buffer does not fit in an int, with nothing written.
IppStatus ippiFloodFillGetSize(IppiSize roi, int* bufSize);
// From the seed, every pixel 8-connected to it through pixels whose values
// lie within [v − minDelta, v + maxDelta] (v the seed's value) takes newVal,
// newVal inside that range included. region (may be null) receives the
// component. buffer holds at least ippiFloodFillGetSize bytes. Refuses a
// null pointer, a size below 1, a short step or a seed outside the region,
// with nothing written.
IppStatus ippiFloodFill_Range8Con_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, IppiPoint seed,
                                          Ipp8u newVal, Ipp8u minDelta, Ipp8u maxDelta, IppiConnectedComp* region,
                                          Ipp8u* buffer);
