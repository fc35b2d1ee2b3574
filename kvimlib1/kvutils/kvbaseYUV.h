#pragma once
// YUV form of the library's three 16-bit planes: Y the luma, U = (B − Y) ×
// 0.492, V = (R − Y) × 0.877 (signed), and its conversions from and to host
// rows in the centred window of kvutils/kvbaseLayout16.h. Arithmetic is single
// precision, results are truncated toward zero. Nothing is checked; every
// conversion returns 1.

#include "kvutils/IMG.h"

// 8-bit host rows to planes scaled by 128; the plane margins around the
// window then repeat its nearest edge pixels (corners the nearest corner).
int kvRGBToYUV(const unsigned char* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3]);
// 16-bit signed host rows to planes in their own units; margins untouched.
int kvRGBToYUV(const short* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3]);

// Planes scaled by 128 to 8-bit host rows, each channel clamped to 0..255.
int kvYUVToRGB(GIMG<short>* yuv[3], unsigned char* rgb, int rowBytes, int width, int height);
// Planes to 16-bit host rows, each channel clamped to 0..32767.
int kvYUVToRGB(GIMG<short>* yuv[3], short* rgb, int rowBytes, int width, int height);

// In place over plane 0's region: R, G, B to Y, U, V and back (the inverse
// clamped to 0..32767).
int kvP3RGB2YUV(GIMG<short>* planes[3]);
int kvP3YUV2RGB(GIMG<short>* planes[3]);
