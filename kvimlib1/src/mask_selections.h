#pragma once
// Selections along a thick line (the hair selection from a colour pair,
// the colour selection near a picked colour) and alpha-weighted image
// operations (display blend, desaturation and saturation shift of the free
// pixels, colours multiplied by the alpha). Colour images hold four bytes
// per pixel (blue, green, red, fourth byte); colours passed by pointer are
// red, green, blue. Results beyond a byte saturate. The operations with a
// result give −6 with a line in the error ring for a radius outside 0 … 127
// (or missing colours, or a scratch image that cannot be had) and change
// nothing then; no exception leaves them.

#include "MaskBuffers.h"

// Pixels under the line from (x1, y1) to (x2, y2), 2r + 1 thick, take the
// alpha of their colour between the record's keep colour (255) and cut
// colour (0) where that value is the minimum or maximum of its 3 × 3
// neighbourhood, with the hard flag. A point outside the image: 1, nothing
// changed.
int _kvHairSelect(MaskBuffers* record, int x1, int y1, int x2, int y2, int radius);

// Free pixels under the line whose colour lies closer than `tolerance` to
// `colour` become hard keep (255) or hard cut (1). Returns 1.
int selectColorAlongLine(MaskBuffers* record, int x1, int y1, int x2, int y2, int radius, const unsigned char* colour,
                         int tolerance, unsigned char keep);

// A = (1 − w)·A + w·B on the first three bytes, truncated.
void _kvShowKeepBlend(unsigned char* a, int aBytesPerRow, int width, int height, const unsigned char* b,
                      int bBytesPerRow, int unused1, int unused2, float weight);

// Saturation × (s·a⁴ + 1 − s) for the free pixels (even alpha byte, a its
// value / 255), the first three bytes read as red, green, blue. Returns 1.
int _kvDesaturation(unsigned char* image, int imageBytesPerRow, int width, int height, const unsigned char* alpha,
                    int alphaBytesPerRow, float strength);

// Saturation × factor for the free pixels, the first three bytes read as
// blue, green, red. Returns 1. In both saturation operations only pixels
// whose saturation changes are written back.
int kvAlphaShift(unsigned char* image, int imageBytesPerRow, int width, int height, const unsigned char* alpha,
                 int alphaBytesPerRow, float factor);

// Colour bytes × alpha / 255 (rounded), then the alpha byte 255. Returns 1.
int kvAlphaMerge(unsigned char* image, int imageBytesPerRow, int width, int height, unsigned char* alpha,
                 int alphaBytesPerRow);
