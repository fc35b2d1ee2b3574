#pragma once
// Square-pixel resize primitives. Destination pixel (x, y) of dstRect takes
// the source at u = (x - xShift) / xFactor, v = (y - yShift) / yFactor (pixel
// indices, not centres). A destination pixel is written only when u and v lie
// within one pixel of srcRect's pixels (srcRect.x - 1 < u < srcRect.x +
// srcRect.width, likewise v; without a shift the far bound is one pixel more,
// so every unshifted call is written in full); taps are clamped to srcRect. Super-sampling (8)
// takes the area mean of [(x - xShift)/xFactor, (x + 1 - xShift)/xFactor) × the
// same in y, intersected with srcRect. Integer results are rounded to nearest
// (halves to even) and saturated.

#include "platform/ipp_types.h"

IppStatus ippiResizeGetBufSize(IppiRect srcRect, IppiRect dstRect, int nChannel, int interpolation, int* bufSize);

IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* dst,
                                    int dstStep, IppiRect dstRect, double xFactor, double yFactor, double xShift,
                                    double yShift, int interpolation, Ipp8u* buffer);
IppStatus ippiResizeSqrPixel_16s_C1R(const Ipp16s* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp16s* dst,
                                     int dstStep, IppiRect dstRect, double xFactor, double yFactor, double xShift,
                                     double yShift, int interpolation, Ipp8u* buffer);
IppStatus ippiResizeSqrPixel_32f_C1R(const Ipp32f* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp32f* dst,
                                     int dstStep, IppiRect dstRect, double xFactor, double yFactor, double xShift,
                                     double yShift, int interpolation, Ipp8u* buffer);
// Four interleaved 8-bit channels per pixel, each resized as the one-channel
// form would.
IppStatus ippiResizeSqrPixel_8u_C4R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* dst,
                                    int dstStep, IppiRect dstRect, double xFactor, double yFactor, double xShift,
                                    double yShift, int interpolation, Ipp8u* buffer);

// Resize into the whole destination: pixel (x, y) takes the source at
// (x / xFactor, y / yFactor) within srcRect, positions clamped to its edge.
IppStatus ippiResize_8u_C1R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* dst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);

// Rotation of 16-bit unsigned samples by `angle` degrees about (xCenter,
// yCenter) (image coordinates; positive angles turn counter-clockwise on
// screen) from srcRect into dstRect; dst addresses its image's origin.
// Interpolation 1, 2, 4 or 16. Destination pixels whose source falls
// outside srcRect keep their values. src and dst may not overlap.
IppStatus ippiRotateCenter_16u_C1R(const Ipp16u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp16u* dst,
                                   int dstStep, IppiRect dstRect, double angle, double xCenter, double yCenter,
                                   int interpolation);
