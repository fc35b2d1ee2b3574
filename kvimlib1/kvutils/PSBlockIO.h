#pragma once
// Moves pixels between the host layout (one interleaved 8- or 16-bit buffer
// with a host type code, see KVPSImage.h) and float work images.
//
// Accepted codes: 1 (3 × 8-bit), 3 (3 × 16-bit), 5 (4 × 8-bit) and 6
// (4 × 16-bit), whose colours are samples 1, 2, 3 (sample 0 is skipped when
// reading and left alone when writing), 7 and 8 (8- and 16-bit grey). Each
// function names the codes it takes and returns 0 for any other code before
// touching anything.
//
// Values: f = s × k (+ 0.49 × k for the readers with offset), k = 1/256 for
// 8-bit and 1/32768 for 16-bit samples. Writers multiply the float data in
// place by 1/k (the caller's floats stay multiplied), round to nearest with
// saturation and clamp 16-bit colour samples to at most 32768.
//
// Float images are used through their regions of interest (a fresh image's
// region is the whole image). Clipping block readers take the host size and
// complete the part of the block past the right or bottom edge by repeating
// the last column and row; the block's origin must lie inside the image.
// Every other region is trusted to lie inside both images. Work images may
// throw 102 (allocation) and 103 (damaged guard row).

#include "kvutils/IMG.h"

// ---- readers ------------------------------------------------------------------
// Codes 1, 3, 5, 6; block.roiWidth × roiHeight pixels at (x, y); with offset.
int kvPSReadRectC3(int type, const void* data, int rowBytes, int x, int y, IMG3<float>& block);
// Codes 1, 3; clipped to width × height; with offset.
int kvPSReadBlockC3(int type, const void* data, int rowBytes, int width, int height, int x, int y, IMG3<float>& block);
// Codes 1, 3; colour c into planes[c], block size from plane 0; with offset.
int kvPSReadBlockP3(int type, const void* data, int rowBytes, int width, int height, int x, int y,
                    GIMG<float>* planes[3]);
// Codes 1, 3, 5, 6; as kvPSReadBlockP3 without offset.
int kvPSReadBlockP3Ext(int type, const void* data, int rowBytes, int width, int height, int x, int y,
                       GIMG<float>* planes[3]);
// Codes 7, 8; clipped; without offset.
int kvPSReadBlockGray(int type, const void* data, int rowBytes, int width, int height, int x, int y,
                      GIMG<float>& block);
// Codes 7, 8; the image's size from the top-left pixel; with offset.
int kvPSReadGray(int type, const void* data, int rowBytes, GIMG<float>& image);
// Codes 1, 3, 5, 6; plane 0's size from the top-left pixel; with offset.
int kvPSReadP3(int type, const void* data, int rowBytes, GIMG<float>* planes[3]);
// Codes 1, 3, 5, 6: makes every slot hold a w × h plane (an empty slot gets
// a new one, a plane of another size is deleted and replaced; the slots own
// what they hold), reads the w × h rectangle at (x, y) and returns 3. width
// and height are not used. Returns 0 for another code, slots untouched.
int kvPSReadRectP3(int type, const void* data, int rowBytes, int width, int height, int x, int y, int w, int h,
                   GIMG<float>* planes[3]);

// ---- writers --------------------------------------------------------------------
// Codes 1, 3, 5, 6 (grey: 7, 8); return 1.
int kvPSWriteC3(IMG3<float>& image, int type, void* dst, int dstRowBytes);
// Size from plane 0.
int kvPSWriteP3(GIMG<float>* planes[3], int type, void* dst, int dstRowBytes);
// size = {width, height}; step in bytes per plane.
int kvPSWriteP3Ptr(float* data[3], int step[3], int size[2], int type, void* dst, int dstRowBytes);
int kvPSWriteGray(GIMG<float>& image, int type, void* dst, int dstRowBytes);

// ---- memory probe ---------------------------------------------------------------
// Creates min(count, 8) three-channel float images of width × height at once
// and releases them: throws 102 when they do not fit. Returns 1.
int kvBlockMemoryProbe(int width, int height, int count);
