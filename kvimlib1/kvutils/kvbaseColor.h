#pragma once
// Luma, YCbCr and HLS conversions of three float planes (R, G, B in planes
// 0, 1, 2), and the library's one table of YCbCr colour twists.
//
// Each twist row c gives out_c = m0·in0 + m1·in1 + m2·in2 + m3. The forward
// twists turn R, G, B into Y, Cb, Cr, the inverse ones back; the plain forms
// have no offsets, the offset forms shift the chroma into positive values
// (for 16-bit data m3 is scaled by 32767). The chroma rows are BT.601's
// scaled by about 0.774 (Cb) and 0.746 (Cr), so forward and inverse agree to
// about 1e-4 only, and a grey pixel gets chroma of about 0.0001 × its value.

#include "kvutils/IMG.h"

typedef float KvColorTwist[3][4];

// forward: RGB → YCbCr, else YCbCr → RGB; plain: without offsets.
const KvColorTwist& kvYCbCrTwist(bool forward, bool plain);

// out = 0.299 r + 0.587 g + 0.114 b over out's region; planes are read from
// their data origins (g and b at least r's full size). One work plane of r's
// full size.
void kvP3RGBToLuma32f(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* out);
void kvP3RGBToLuma32f(GIMG<float>* rgb[3], GIMG<float>* out);

// In place over the first plane's full size, with its pitch for all three.
// Return 1.
int kvP3RGBToYCbCr32f(GIMG<float>* planes[3], bool plain);
int kvP3YCbCrToRGB32f(GIMG<float>* planes[3], bool plain);

// In place, through an interleaved work image of plane 0's full size:
// planes become hue / 360 (0 <= H < 1), lightness, saturation and back. The
// inverse first limits every value to 0..1. Return 1; a failed work-image
// allocation throws 102.
int kvP3RGBToHLS32f(GIMG<float>* planes[3]);
int kvP3HLSToRGB32f(GIMG<float>* planes[3]);
