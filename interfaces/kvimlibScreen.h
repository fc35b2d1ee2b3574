/*
 * Declares the C-linkage entry points that turn KVPImage and KVPSImage data into screen pixels,
 * and a pair that converts samples between 8-bit and 16-bit storage. The first export fills a
 * KVQtImage, while the KVPSImage ones write to a plain byte buffer described by its line length,
 * width and height. C linkage leaves parameter types out of the symbol names, so a typedef must
 * change together with its function.
 */
#pragma once
// Exported conversions of the imaging library into screen images (32-bit
// blue-green-red-alpha or one byte per pixel) and the host-image depth
// conversions, with one function-pointer type per export.

#include "KVPImage.h"
#include "KVPSImage.h"

#ifdef __cplusplus
extern "C" {
#endif

KV_EXPORT int kvKVPImage2QImage(const KVICCInfo* icc, const KVPImage* in, KVQtImage* out);
typedef int (*kvKVPImage2QImage_t)(const KVICCInfo*, const KVPImage*, KVQtImage*);

KV_EXPORT int PSImage2QImage(const KVPSImage* src, unsigned char* out, int bytesPerLine, int width, int height,
                             float factor);
KV_EXPORT int PlanarPSImage2QImage(const KVPSImage* src, unsigned char* out, int bytesPerLine, int width, int height,
                                   float factor);
KV_EXPORT int PSImageICC2QImage(const KVICCInfo* icc, const KVPSImage* src, unsigned char* out, int bytesPerLine,
                                int width, int height, float factor);
KV_EXPORT int PlanarPSImageICC2QImage(const KVICCInfo* icc, const KVPSImage* src, unsigned char* out,
                                      int bytesPerLine, int width, int height, float factor);
// Fits both PSImage2QImage and PlanarPSImage2QImage, whose parameters are identical, so the
// compiler cannot tell a mix-up of the two.
typedef int (*PSImage2QImage_t)(const KVPSImage*, unsigned char*, int, int, int, float);
typedef int (*PSImageICC2QImage_t)(const KVICCInfo*, const KVPSImage*, unsigned char*, int, int, int, float);

KV_EXPORT int psC1U8toU15(const uint8_t* src, int srcStep, int width, int height, uint16_t* dst, int dstStep);
KV_EXPORT int psC1U15toU8(const uint16_t* src, int srcStep, int width, int height, uint8_t* dst, int dstStep);
typedef int (*psC1U8toU15_t)(const uint8_t*, int, int, int, uint16_t*, int);
typedef int (*psC1U15toU8_t)(const uint16_t*, int, int, int, uint8_t*, int);

#ifdef __cplusplus
}
#endif
