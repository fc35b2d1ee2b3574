#pragma once
// Host image record: an image still in a host application's layout (one
// buffer of interleaved channels, 8 or 16 bits per channel, a type code).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KVPSImage {
  int32_t type;     /* host type code */
  void* data;       /* first byte of the top row (planar forms: three plane pointers) */
  int32_t rowBytes; /* bytes from one row to the next */
  int32_t width;
  int32_t height;
} KVPSImage;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__x86_64__)
static_assert(sizeof(KVPSImage) == 32, "KVPSImage layout");
static_assert(offsetof(KVPSImage, data) == 8, "KVPSImage layout");
static_assert(offsetof(KVPSImage, rowBytes) == 16, "KVPSImage layout");
static_assert(offsetof(KVPSImage, height) == 24, "KVPSImage layout");
#endif
