#pragma once
// The record in which the editor hands its mask buffers to the imaging
// library's smart-mask entry and keep/cut functions, and the byte codes that
// the alpha map and the stroke map share. The caller owns every buffer named
// here; the library never frees one.

#include <stddef.h>
#include <stdint.h>

#include "KVPImage.h"

/* Stroke-map and alpha-map codes. Bit 0 is the hard flag: an odd byte is a
   user constraint, an even byte is left to the solvers. A painted partial
   level is written as (level & 254) + 1. */
#define KV_MASK_KEEP 255u
#define KV_MASK_CUT 1u
#define KV_MASK_UNDECIDED 126u
#define KV_MASK_HARD_FLAG 1u

#ifdef __cplusplus
extern "C" {
#endif

struct GrabCutCache;

typedef struct MaskBuffers {
  unsigned char* image;       /* whole colour image, 4 bytes per pixel: B, G, R, fourth byte */
  int32_t imageStep;          /* bytes per image row */
  unsigned char* alpha;       /* whole alpha map, 1 byte per pixel */
  int32_t alphaStep;
  unsigned char* foreground;  /* 4-byte image for recovered foreground colours, or null */
  int32_t foregroundStep;
  unsigned char* stroke;      /* whole stroke map, 1 byte per pixel (also the solvers' scratch) */
  int32_t strokeStep;
  int32_t width;              /* full image size; every map has it */
  int32_t height;
  int32_t roiX;               /* region to work on, inside the image */
  int32_t roiY;
  int32_t roiWidth;
  int32_t roiHeight;
  int32_t border;             /* 0: no fixed frame; otherwise the region's frame keeps its alpha */
  uint8_t recoverForeground;  /* non-zero: recover foreground colours after the solve */
  KVProgressCallback progressCallback;
  void* progressUserData;
  const unsigned char* keepColour;  /* R, G, B taken as fully kept by the hair selection */
  const unsigned char* cutColour;   /* R, G, B taken as fully cut */
  struct GrabCutCache* grabCache;   /* GrabCut state of this mask, or null */
  int32_t grabWidth;
  int32_t grabHeight;
  int32_t grabX;
  int32_t grabY;
  int32_t mergeMode;          /* with border != 0: 0 only lower, 1 only raise, other no merge */
} MaskBuffers;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__x86_64__)
static_assert(offsetof(MaskBuffers, imageStep) == 8, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, alpha) == 16, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, foreground) == 32, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, stroke) == 48, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, strokeStep) == 56, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, width) == 60, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, roiX) == 68, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, border) == 84, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, recoverForeground) == 88, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, progressCallback) == 96, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, progressUserData) == 104, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, keepColour) == 112, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, grabCache) == 128, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, grabWidth) == 136, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, grabY) == 148, "MaskBuffers layout");
static_assert(offsetof(MaskBuffers, mergeMode) == 152, "MaskBuffers layout");
static_assert(sizeof(MaskBuffers) == 160, "MaskBuffers layout");
#endif
