#pragma once
// The product parameter block: one complete setting of the main effect in a
// fixed 1256-byte little-endian record. It travels through the host record,
// sits beside presets and is stored in the presets database, so its layout
// is a stored format.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PIPARAM_SIZE 1256

typedef struct piParam {
  /* The named fields are laid over these bytes by the parameter mapping;
     doubles in the block sit on 8-byte boundaries. */
  unsigned char bytes[KV_PIPARAM_SIZE];
} __attribute__((aligned(8))) piParam;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(piParam) == 1256, "piParam layout");
static_assert(alignof(piParam) == 8, "piParam alignment");
#endif
