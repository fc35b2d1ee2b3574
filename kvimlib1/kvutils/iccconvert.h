#pragma once
// Colour-profile conversion of screen images and interleaved RGB rows with
// Little CMS 2. A side whose profile pointer is null or whose size is below 1
// counts as sRGB; when both sides are missing nothing is converted.
// Results: 1 converted (or nothing to do), 0 when a profile cannot be read or
// no transform can be built (nothing is converted then).

#include <cstdint>

// 32-bit blue-green-red-alpha pixels in place; alpha is not touched.
int iccConvertQImage(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
                     unsigned char* pixels, int bytesPerLine, int width, int height);

// Interleaved RGB rows in place: 8-bit samples when is8bit, else 16-bit
// samples holding 0..32767.
int iccConvert(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
               unsigned char* pixels, unsigned char is8bit, int rowBytes, int width, int height);
