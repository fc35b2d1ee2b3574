#pragma once
// The image-file record and the two entry points of the image-file library
// libkvImageIO, which the editor loads by name in its file and batch modes.
//
// Failures of both entry points are thrown as `const char*` (a text that stays
// valid while the caller handles it); nothing else leaves them.

#include <stddef.h>
#include <stdint.h>

#include "KVExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The caller zeroes the record before a load. Pixels are rows of interleaved
   red, green, blue samples, rows `stride` bytes apart (in both buffers). */
typedef struct KvImageIO {
  uint8_t* pixels8;        /* set by a load of an 8-bit image */
  uint16_t* pixels16;      /* set by a load of a 16-bit image, samples 0..32767 */
  int32_t stride;          /* bytes between rows */
  int32_t width;           /* pixels per row */
  int32_t height;          /* rows */
  uint8_t* iccData;        /* embedded ICC profile, null when the file has none */
  uint64_t iccLength;      /* its length in bytes, 0 when none */
  int32_t bitsPerChannel;  /* 8 or 16 */
} KvImageIO;

/* Result of kvImageLoad for a file whose image is not RGB. */
#define KVIMAGEIO_NOT_RGB 3

/* Reads the file at `path` into `record`: 0 loaded, 3 not RGB (no buffer
   allocated). argv[0] initialises the image library. With `useProfiles` the
   pixels are converted from the embedded profile to sRGB. The file is read
   whole into memory under a shared lock, which a save into the file waits
   for; an old picture that an unfinished save left beside it is put back
   first. */
KV_EXPORT int kvImageLoad(const char* path, KvImageIO* record, char** argv, int useProfiles);
/* Writes the record's pixels into the image last loaded and over the file at
   `path`: 0 saved. The new picture is made whole in a private temporary file
   first, then renamed over the file, or copied into it where a rename would
   change its owner or group or cut its other links (with a whole copy of the
   old picture beside it until the new one is synced). A file this user may
   not write is refused. */
KV_EXPORT int kvImageSave(const char* path, KvImageIO* record, int useProfiles);
/* After a load that returned 3: the image's colour space, "grey", "CMYK" or
   the decoder's name for another ("CIELab", "YCbCr", ...); otherwise an empty
   text. Valid until the next load. Optional: callers must cope without it. */
KV_EXPORT const char* kvImageColorSpace(void);

/* Whether a save over `path` would be refused, asked before the work that
   leads to it: null when the save may go on, else the text kvImageSave would
   throw ("Image saving failed: " and the reason), valid until the next call
   into the library. Optional: callers must cope without it. */
KV_EXPORT const char* kvImageSaveCheck(const char* path);

/* Where kvImageReadRGB8 puts a picture of `width` x `height` pixels: the
   first of `height` rows of at least 3 x `width` bytes, `*stride` bytes
   apart (set by the callee), or null when there is no room for it. */
typedef uint8_t* (*kvImageRows_t)(void* user, int32_t width, int32_t height, int32_t* stride);
/* Reads the first picture of the file at `path` as 8-bit red, green, blue
   samples, whatever the file's colour space (grey samples go to all three;
   other spaces are converted to sRGB; an alpha channel is dropped) and depth
   (16 bits keep their top 8), into the rows `rows` gives for its size. The
   image a save would write is left as it is. Returns null when read, else
   the reason, valid until the next call into the library; nothing is
   thrown. */
KV_EXPORT const char* kvImageReadRGB8(const char* path, kvImageRows_t rows, void* user);

typedef int (*kvImageLoad_t)(const char*, KvImageIO*, char**, int);
typedef int (*kvImageSave_t)(const char*, KvImageIO*, int);
typedef const char* (*kvImageColorSpace_t)(void);
typedef const char* (*kvImageSaveCheck_t)(const char*);
typedef const char* (*kvImageReadRGB8_t)(const char*, kvImageRows_t, void*);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__x86_64__)
static_assert(sizeof(KvImageIO) == 56, "KvImageIO layout");
static_assert(offsetof(KvImageIO, pixels8) == 0, "KvImageIO layout");
static_assert(offsetof(KvImageIO, pixels16) == 8, "KvImageIO layout");
static_assert(offsetof(KvImageIO, stride) == 16, "KvImageIO layout");
static_assert(offsetof(KvImageIO, width) == 20, "KvImageIO layout");
static_assert(offsetof(KvImageIO, height) == 24, "KvImageIO layout");
static_assert(offsetof(KvImageIO, iccData) == 32, "KvImageIO layout");
static_assert(offsetof(KvImageIO, iccLength) == 40, "KvImageIO layout");
static_assert(offsetof(KvImageIO, bitsPerChannel) == 48, "KvImageIO layout");
#endif
