#pragma once
// Control and record of the stand-in imaging library (see fakeimlib.cpp).

#include "KVPImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the largest effect record (kvRGB2Gray's). */
#define FAKE_RECORD_BYTES 6172

typedef struct FakeCall {
  int count;                   /* calls since the last reset */
  int order;                   /* 1 + number of export calls before the last one */
  void** slot;
  KVProgress* progress;
  KVPImage* in;                /* input, first image or base */
  KVPImage* second;            /* second image or layer (two-image exports) */
  KVPImage* mask;              /* mask argument (two-image exports) */
  KVPImage* out;
  unsigned inFlags;            /* the input's memFlags when it was called */
  int extra;                   /* kvbCurving's last argument */
  unsigned char record[FAKE_RECORD_BYTES]; /* bytes of the record passed */
  int recordSize;
  int reAllocType, reAllocWidth, reAllocHeight, reAllocPlanes;
  const void* icc;             /* kvKVPImage2QImage's profile argument */
} FakeCall;

/* Call records per export. */
enum {
  FAKE_AMB50 = 0,
  FAKE_FINISH,
  FAKE_REALLOC,
  FAKE_TOSCREEN,
  FAKE_GETERR,
  FAKE_CURVING,
  FAKE_VIGNETTE,
  FAKE_BORDER,
  FAKE_MERGE,
  FAKE_QUADTONE,
  FAKE_DIFFUSION,
  FAKE_RGB2GRAY,
  FAKE_GRAY2RGB,
  FAKE_SIMGRAIN,
  FAKE_TEMPERATURE,
  FAKE_LAYERBLEND,
  FAKE_ADJUSTMENT,
  FAKE_GDETAILS,
  FAKE_CDETAILS,
  FAKE_EXPORTS
};

KV_EXPORT void fakeReset(void);
KV_EXPORT void fakeSetResult(int which, int result);
KV_EXPORT const FakeCall* fakeCall(int which);

typedef void (*fakeReset_t)(void);
typedef void (*fakeSetResult_t)(int, int);
typedef const FakeCall* (*fakeCall_t)(int);

#ifdef __cplusplus
}
#endif
