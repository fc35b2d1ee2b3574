#pragma once
// Noise-normalising transform: a forward lookup table F over the 15-bit
// intensities 0..32767 whose step at each intensity is inversely
// proportional to the noise level there, so that noise has about the same
// size everywhere after F, and its inverse table G. Plus the colour
// conversions that pass host pixels through the tables.
//
// Host images are interleaved R, G, B, 8 bits (0..255) or 16 bits
// (0..32768, read unsigned and limited to 32767) per channel, row y at the
// pointer + y × rowBytes. Planes are GIMG<short>. Every conversion places
// the host image in the middle of the region of interest of plane 0
// (W × H): w = min(width, W), h = min(height, H), offsets dx = (W − w) / 2,
// dy = (H − h) / 2 (an odd leftover goes to the right and bottom); host
// pixel (x, y) is plane pixel (dx + x, dy + y) from each plane's data
// pointer with its pitch. A larger host image is cut to the region's size
// from its top-left corner. Conversions into planes fill the margins around
// the window by edge replication.
//
// Nothing is checked: pointers, sizes and tables are trusted, and every
// conversion returns 1. Rows run in an OpenMP loop; several conversions may
// read one record at once, but a record must not be set up meanwhile.

#include "kvutils/IMG.h"

struct NoiseNormalizer {
  short* fwdTable;        // F: 32768 entries, owned by the caller
  short* invTable;        // G: 32768 entries, owned by the caller
  float sigmaBlack;       // noise at black, fraction of full scale, ≥ 0
  float sigmaMid;         // noise at mid-grey, ≥ 0
  float sigmaWhite;       // noise at white, ≥ 0
  float clipFactor;       // factor on the noise in the clipping terms (0.95)
  float sigmaNormalized;  // noise at mid-grey after F (written by setup)
};

// Stores the levels (clamped at 0) and clipFactor, fills both tables and
// returns sigmaNormalized. When all three levels are below 1e-6 both tables
// are the identity and the result is the clamped mid level. Otherwise the
// noise model is linear in √intensity through (0, black), (√0.5, mid) and
// (1, white), lowered near black and white by the clipping terms and kept in
// 0.01..0.1; F is its normalised running sum of 1/σ (F non-decreasing,
// F[32767] = 32767) and G its inverse (G[0] = 0, G[32767] = 32767).
float setup(NoiseNormalizer* nn, float sigmaBlack, float sigmaMid, float sigmaWhite, float clipFactor);

// The noise model σ(i) of a set-up, non-identity record at intensity
// i (0..32767), as setup uses it.
float noiseNormalizerSigma(const NoiseNormalizer* nn, int i);

// Host RGB into Y, U, V planes: R through nn[0]'s forward table, G through
// nn[1]'s, B through nn[2]'s (8-bit samples at index v × 128, 16-bit ones
// limited to 32767), then Y = 0.299 r + 0.587 g + 0.114 b, U = 0.492 (b − Y),
// V = 0.877 (r − Y), each truncated.
int kvRGBToYUV(const unsigned char* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3],
               NoiseNormalizer* nn[3]);
int kvRGBToYUV(const short* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3], NoiseNormalizer* nn[3]);

// Back: R = Y + 1.14 V, G = Y − 0.581 V − 0.394 U, B = Y + 2.032 U, clamped
// to 0..32767, through the inverse tables; 8-bit output takes entry >> 7.
int kvYUVToRGB(GIMG<short>* yuv[3], unsigned char* rgb, int rowBytes, int width, int height,
               NoiseNormalizer* nn[3]);
int kvYUVToRGB(GIMG<short>* yuv[3], short* rgb, int rowBytes, int width, int height, NoiseNormalizer* nn[3]);

// Host RGB (8-bit, or 16-bit unsigned limited to 32767) into G/Db/Dr planes
// through one forward table: F(G), F(B) − F(G), F(R) − F(G).
int kvPSRGBToGDbDr(bool is16, const void* src, int rowBytes, int width, int height, GIMG<short>* gdbdr[3],
                   const NoiseNormalizer* nn);

// G/Db/Dr planes back into host RGB through the inverse table. Without a
// mask the result is written. With a mask (same geometry as the planes) it
// is blended with the unprocessed image that dst holds on entry: per pixel
// m = mask / 255 restores that much of the unprocessed brightness, and
// chromaKeep × m of its colour differences.
int kvGDbDrToPSRGB(GIMG<short>* gdbdr[3], bool is16, void* dst, int rowBytes, int width, int height,
                   const NoiseNormalizer* nn, float chromaKeep, const GIMG<unsigned char>* mask);
