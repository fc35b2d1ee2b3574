#pragma once
// Colour conversions and colour twists.
//
// Integer results are rounded to nearest (halves to even) and saturated.
// Interleaved conversions accept dst = src. Refusals (null pointer, size
// below 1, short step) return a negative status and write nothing.

#include "platform/ipp_types.h"

// Hexcone HLS on floats in 0..1: channel 0 is the hue as a fraction of a
// turn in [0, 1) (red 0), then lightness and saturation; a grey pixel gives
// H = S = 0 and L = its value. HLS to RGB takes any hue modulo 1.
IppStatus ippiRGBToHLS_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiHLSToRGB_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);

// The same on bytes: H = hue × 256/360 modulo 256, L and S on 0..255.
IppStatus ippiRGBToHLS_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);

// The byte rule on the first three bytes of four-byte pixels, read (and
// written back) in red, green, blue order (RGB forms) or blue, green, red
// order (BGR forms). To HLS the fourth byte is copied into the destination;
// back from HLS the destination's fourth byte is not written.
IppStatus ippiRGBToHLS_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiHLSToRGB_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiBGRToHLS_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiHLSToBGR_8u_AC4R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);

// In place on three float planes sharing one step: out_c = Σ_k twist[c][k]·in_k
// + twist[c][3], from each pixel's original values. The two names compute
// the same.
IppStatus ippiColorTwist32f_32f_IP3R(Ipp32f* const planes[3], int step, IppiSize roi, const Ipp32f twist[3][4]);
IppStatus ippiColorTwist_32f_IP3R(Ipp32f* const planes[3], int step, IppiSize roi, const Ipp32f twist[3][4]);

// BT.601 studio range: Y = 0.257R + 0.504G + 0.098B + 16,
// Cb = −0.148R − 0.291G + 0.439B + 128, Cr = 0.439R − 0.368G − 0.071B + 128;
// back R = 1.164(Y − 16) + 1.596(Cr − 128),
// G = 1.164(Y − 16) − 0.813(Cr − 128) − 0.392(Cb − 128),
// B = 1.164(Y − 16) + 2.017(Cb − 128). Planes share one step.
IppStatus ippiRGBToYCbCr_8u_C3P3R(const Ipp8u* src, int srcStep, Ipp8u* const dst[3], int dstStep, IppiSize roi);
IppStatus ippiYCbCrToRGB_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);

// Y = 0.299R + 0.587G + 0.114B, U = 0.492(B − Y) + 128, V = 0.877(R − Y) + 128;
// back R = Y + 1.140(V − 128), G = Y − 0.394(U − 128) − 0.581(V − 128),
// B = Y + 2.032(U − 128).
IppStatus ippiRGBToYUV_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiYUVToRGB_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);

// 0.299R + 0.587G + 0.114B into one plane.
IppStatus ippiRGBToGray_16u_C3C1R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);

// 16-bit hexcone HLS and HSV: H = round(hue × 65535/360) with the hue in
// [0, 360) and red at 0; L, S and V on 0..65535 (V = max, S = (max − min) /
// max and 0 for black; L = (max + min) / 2, S = (max − min) / (max + min)
// below mid lightness, else (max − min) / (2 − max − min)). The inverses take
// H back to degrees modulo one turn.
IppStatus ippiRGBToHLS_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiHLSToRGB_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiRGBToHSV_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiHSVToRGB_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);

// CIE L*u*v* (D65) of linear RGB in 0..1 (no gamma), stored as
// L·65535/100, (u + 134)·65535/354 and (v + 140)·65535/262; the inverse
// decodes the same and stores R, G, B × 65535.
IppStatus ippiRGBToLUV_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
IppStatus ippiLUVToRGB_16u_C3R(const Ipp16u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);

// Bytes B, G, R (linear, 0..255) to CIE L*a*b* (D65) stored as L·65535/100,
// (a + 128)·256 and (b + 128)·256.
IppStatus ippiBGRToLab_8u16u_C3R(const Ipp8u* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize roi);
