#pragma once
// Records that cross the imaging library's boundary: the planar image record,
// its region, the screen-image view, colour-profile data and the progress
// record. One declaration serves the library, the plug-ins and the editor.

#include <stddef.h>
#include <stdint.h>

#include "KVExport.h"

#define IMTYPE_8U 65             /* 8-bit unsigned samples */
#define IMTYPE_16S 66            /* 16-bit signed samples holding 0..32767 */
#define IMTYPE_QIMAGE_8UC1 67    /* screen image, one byte per pixel */
#define IMTYPE_QIMAGE_8UBGRA 68  /* screen image, blue, green, red, alpha */

#define KVRC_OK 1

/* memFlags bits */
#define KV_MEM_IPP 0x1u       /* planes from the primitives allocator */
#define KV_MEM_MALLOC 0x2u    /* planes from malloc */
#define KV_MEM_CHANGED 0x100u /* content changed by the last effect call */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KVROI {
  int32_t dec; /* source-image pixels per pixel of this image, >= 1 */
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} KVROI;

typedef struct KVPImage {
  int32_t type;
  int32_t numPlane;
  void* plane[4];
  int32_t pitch;
  int32_t width;
  int32_t height;
  struct KVPImage* origImage;
  KVROI origImInfo;
  uint32_t memFlags;
} KVPImage;

typedef struct KVQtImage {
  unsigned char* data;
  int32_t bytesPerLine;
  int32_t width;
  int32_t height;
  int32_t qImType;
} KVQtImage;

typedef struct KVICCInfo {
  unsigned char* srcProfile;
  int32_t srcSize;
  unsigned char* dstProfile;
  int32_t dstSize;
} KVICCInfo;

/* Returns 0 to ask the library to stop, anything else to go on. */
typedef int (*KVProgressCallback)(int current, int max, void* user);

typedef struct KVProgress {
  int32_t range;
  int32_t max;
  KVProgressCallback callback;
  void* user;
  int32_t current;
} KVProgress;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__x86_64__)
static_assert(sizeof(KVROI) == 20, "KVROI layout");
static_assert(sizeof(KVPImage) == 88, "KVPImage layout");
static_assert(offsetof(KVPImage, plane) == 8, "KVPImage layout");
static_assert(offsetof(KVPImage, pitch) == 40, "KVPImage layout");
static_assert(offsetof(KVPImage, origImage) == 56, "KVPImage layout");
static_assert(offsetof(KVPImage, origImInfo) == 64, "KVPImage layout");
static_assert(offsetof(KVPImage, memFlags) == 84, "KVPImage layout");
static_assert(sizeof(KVQtImage) == 24, "KVQtImage layout");
static_assert(offsetof(KVQtImage, qImType) == 20, "KVQtImage layout");
static_assert(sizeof(KVICCInfo) == 32, "KVICCInfo layout");
static_assert(offsetof(KVICCInfo, dstProfile) == 16, "KVICCInfo layout");
static_assert(sizeof(KVProgress) == 32, "KVProgress layout");
static_assert(offsetof(KVProgress, callback) == 8, "KVProgress layout");
static_assert(offsetof(KVProgress, current) == 24, "KVProgress layout");
#endif
