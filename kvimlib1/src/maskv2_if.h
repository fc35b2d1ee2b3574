#pragma once
// Internal operations of the mask engine's line, count and display units.

#include <cstdint>

#include "kvutils/IMG.h"

// Pixels of the image's region (roiWidth × roiHeight from data, rows one
// pitch apart) whose value is even: the pixels a solve has to compute.
int numCompPixels(const IMG<unsigned char, 1>& image);
// Pixels of a map whose value is even and within 6..249.
int numCompPixels(const unsigned char* map, int bytesPerRow, int width, int height);

// The stretch of kvScaleAlpha on a map in place; throws a text when a
// primitive refuses and 102 when the keep-odd copy cannot be allocated.
void scaleAlphaLevels(unsigned char* map, int bytesPerRow, int width, int height, unsigned char high,
                      unsigned char low, bool keepOdd);

// The stroke code kvDrawLine8u draws for a label.
unsigned char strokeCodeForLabel(unsigned char label, unsigned char level);
