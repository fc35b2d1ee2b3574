#pragma once
// Exported mask, painting and copy functions of the imaging library, with
// one function-pointer type per export. Maps are 8-bit, one byte per pixel,
// using the codes of MaskBuffers.h; colour images hold four bytes per pixel
// (blue, green, red, fourth byte); single colours passed by pointer are three
// bytes (red, green, blue).

#include "MaskBuffers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Brush state kept between dots in a slot the caller owns. */
typedef struct PaintDotState PaintDotState;
/* Buffers of the constraint-map alpha solve (kvMaskAlpha): three 8-bit
   colour planes sharing one row length, read only, and the 8-bit constraint
   map, overwritten with the alpha; all width x height. The fields marked
   unused are not read. */
typedef struct MaskAlphaBuffers {
  void* unused1;
  const unsigned char* const* planes; /* three pointers, each to a plane's first pixel */
  int32_t planePitch;                 /* bytes per row of each plane */
  unsigned char* map;                 /* first pixel of the constraint map */
  int32_t mapPitch;                   /* bytes per map row */
  int32_t width;
  int32_t height;
  int32_t unused8;
  int32_t unused9;
  int32_t unused10;
  KVProgressCallback progress;        /* may be null */
  void* userData;                     /* passed back to the callback */
} MaskAlphaBuffers;

/* ---- smart mask and keep/cut solves: 1, -6 (text in the error ring) or the
        integer code a solver threw (-5, -1, 102, 103). kvMaskBBox: the
        stroke bounding box, 1. kvMaskAlpha: the soft matte of a constraint
        map (hi and lo its foreground and background codes, loOut..hiOut
        stretched onto 0..255), 1, or for a failure e - 1000 for a code e
        (-898 a failed allocation, -897 a damaged buffer, -998 / -996 a solve
        the matting refused) and -1000 otherwise, with the map as it came in;
        nothing goes to the error ring. --------------------------------------- */
KV_EXPORT int kvInit_Mask(MaskBuffers* buffers, int x1, int y1, unsigned char value1, int x2, int y2,
                          unsigned char unused2, int x3, int y3, unsigned char value2, int x4, int y4,
                          unsigned char unused4, int x5, int y5, unsigned char unused5);
KV_EXPORT int kvSmartPaintAlphaSmooth(MaskBuffers* buffers, int strokeRadius, float smoothing);
KV_EXPORT int kvKeepCutToAlpha(MaskBuffers* buffers, int mode);
KV_EXPORT int kvMaskAlpha(MaskAlphaBuffers* buffers, int unused, float cost, int hi, int lo, int hiOut, int loOut);
KV_EXPORT int kvMaskBBox(int mode, const void* pixels, int bytesPerRow, int width, int height, int* boxX,
                         int* boxWidth, int* boxY, int* boxHeight, int* keepCount, int* cutCount, int unused,
                         int keepCode, int cutCode);

typedef int (*kvInit_Mask_t)(MaskBuffers*, int, int, unsigned char, int, int, unsigned char, int, int,
                             unsigned char, int, int, unsigned char, int, int, unsigned char);
typedef int (*kvSmartPaintAlphaSmooth_t)(MaskBuffers*, int, float);
typedef int (*kvKeepCutToAlpha_t)(MaskBuffers*, int);
typedef int (*kvMaskAlpha_t)(MaskAlphaBuffers*, int, float, int, int, int, int);
typedef int (*kvMaskBBox_t)(int, const void*, int, int, int, int*, int*, int*, int*, int*, int*, int, int, int);

/* ---- flood fill of an alpha map: from the seed, the 8-connected area of its
        class (cut 1, keep 255, any other value) becomes cut (mode 0), keep
        (1) or undecided (2: 126); changedArea (left, top, width, height) gets
        the rectangle that changed (the whole map in mode 2), (0, 0, 0, 0)
        when nothing did. A row length of 0 means the width. 1 done (also
        when the seed holds the mode's value already), -3 seed outside the
        map, -1 no memory for the fill (map unchanged). ------------------- */
KV_EXPORT int kvFloodFillAlpha(unsigned char* map, int bytesPerRow, int width, int height, int seedX, int seedY,
                               int unused7, int unused8, unsigned char fillMode, int unused10, int* changedArea);
typedef int (*kvFloodFillAlpha_t)(unsigned char*, int, int, int, int, int, int, int, unsigned char, int, int*);

/* ---- lines ------------------------------------------------------------------
   kvDrawLine8u draws a line of thickness 2 * radius + 1 carrying the stroke
   code of `label` (0 cut, 1 keep, 2 undecided, 3 (level & 254) + 1, other 0).
   A row length of 0 means the width. Result 1; -6 with a line in the error
   ring for a radius outside 0..127 (nothing drawn) or a failure.
   kvDrawGradientLine8u writes the start-to-end level ramp (odd, hard) along
   the thick segment into `dst`, frees the round ends in both maps, and draws
   only a disc of the start level when the two points coincide. */
KV_EXPORT int kvDrawLine8u(unsigned char* map, int bytesPerRow, int width, int height, int x1, int y1, int x2,
                           int y2, int radius, unsigned char label, unsigned char level);
KV_EXPORT void kvDrawGradientLine8u(unsigned char* dst, int dstBytesPerRow, int width, int height,
                                    unsigned char* stroke, int strokeBytesPerRow, int x1, int y1, int x2, int y2,
                                    int radius, unsigned char startLevel, unsigned char endLevel);
typedef int (*kvDrawLine8u_t)(unsigned char*, int, int, int, int, int, int, int, int, unsigned char,
                              unsigned char);
typedef void (*kvDrawGradientLine8u_t)(unsigned char*, int, int, int, unsigned char*, int, int, int, int, int,
                                       int, unsigned char, unsigned char);

/* ---- alpha display and level stretch ----------------------------------------
   kvScaleAlpha stretches low..high to 0..255 in place (keepOdd: odd values
   are written back unchanged, stretched values lose bit 0). kvShowImageAlpha
   draws the map into the BGRA destination in modes 1..6; other modes draw
   nothing. Both return 1, or -6 when a scratch image cannot be had. */
KV_EXPORT int kvShowImageAlpha(unsigned char* dst, int dstBytesPerRow, int width, int height,
                               const unsigned char* map, int mapBytesPerRow, unsigned char high, unsigned char low,
                               int mode, const unsigned char* colour);
KV_EXPORT int kvScaleAlpha(unsigned char* map, int bytesPerRow, int width, int height, unsigned char high,
                           unsigned char low, int keepOdd);
typedef int (*kvShowImageAlpha_t)(unsigned char*, int, int, int, const unsigned char*, int, unsigned char,
                                  unsigned char, int, const unsigned char*);
typedef int (*kvScaleAlpha_t)(unsigned char*, int, int, int, unsigned char, unsigned char, int);

/* ---- brush dots ----------------------------------------------------------------
   One soft dot into the alpha map. phase 0 starts a stroke (the stroke's
   ceiling becomes alpha + value * opacity), 1 and 2 continue it; value 0
   erases. Result 1 painted; 0 nothing painted (phase outside 0..2, or a
   centre outside the image); -6 a caught failure (line in the error ring).
   Arguments 10 (decimation) and 14 (softness) are not read. */
KV_EXPORT int kvPaintADotTransp(PaintDotState** slot, int width, int height, unsigned char* alpha,
                                int alphaBytesPerRow, const unsigned char* image, int imageBytesPerRow, int x,
                                int y, int decimation, int radius, int innerRadius, unsigned char value,
                                float softness, float edgeAwareness, float opacity, int phase);
KV_EXPORT void kvPaintADotTransp_Free(PaintDotState** slot);
typedef int (*kvPaintADotTransp_t)(PaintDotState**, int, int, unsigned char*, int, const unsigned char*, int, int,
                                   int, int, int, int, unsigned char, float, float, float, int);
typedef void (*kvPaintADotTransp_Free_t)(PaintDotState**);

/* ---- buffer copies: 1 or 4 channels (any other count: 1, nothing copied).
        A row length of 0 means width * channels (for the rectangle's
        destination: the target width). An empty source or target copies
        nothing and gives 1; -6 when the copy fails. copyBgraToBgraRect
        resamples the whole source into the rectangle at (left, top) of the
        destination: a rectangle a whole number of times the source's width
        and height repeats each source pixel over its block, any other size
        is resampled bilinearly. ------------------------------------------------- */
KV_EXPORT int copyBgraToBgraRect(const unsigned char* src, int srcBytesPerRow, int srcWidth, int srcHeight,
                                 unsigned char* dst, int dstBytesPerRow, int left, int top, int width, int height,
                                 int channels);
KV_EXPORT int copyImageToImage(const unsigned char* src, int srcBytesPerRow, unsigned char* dst,
                               int dstBytesPerRow, int width, int height, int channels);
typedef int (*copyBgraToBgraRect_t)(const unsigned char*, int, int, int, unsigned char*, int, int, int, int, int,
                                    int);
typedef int (*copyImageToImage_t)(const unsigned char*, int, unsigned char*, int, int, int, int);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__x86_64__)
static_assert(offsetof(MaskAlphaBuffers, planes) == 8, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, planePitch) == 16, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, map) == 24, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, mapPitch) == 32, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, width) == 36, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, height) == 40, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, unused10) == 52, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, progress) == 56, "MaskAlphaBuffers layout");
static_assert(offsetof(MaskAlphaBuffers, userData) == 64, "MaskAlphaBuffers layout");
static_assert(sizeof(MaskAlphaBuffers) == 72, "MaskAlphaBuffers layout");
#endif
