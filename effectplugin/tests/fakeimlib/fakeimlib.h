#pragma once
// Control and record of the stand-in imaging library (see fakeimlib.cpp).

#include "KVPImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FakeCall {
  int count;                   /* calls since the last reset */
  void** slot;
  KVProgress* progress;
  KVPImage* in;
  KVPImage* out;
  unsigned char record[80];    /* bytes of the record passed */
  int recordSize;
  int reAllocType, reAllocWidth, reAllocHeight, reAllocPlanes;
  const void* icc;             /* kvKVPImage2QImage's profile argument */
} FakeCall;

/* Call records per export. */
enum { FAKE_AMB50 = 0, FAKE_FINISH = 1, FAKE_REALLOC = 2, FAKE_TOSCREEN = 3, FAKE_GETERR = 4, FAKE_EXPORTS = 5 };

KV_EXPORT void fakeReset(void);
KV_EXPORT void fakeSetResult(int which, int result);
KV_EXPORT const FakeCall* fakeCall(int which);

typedef void (*fakeReset_t)(void);
typedef void (*fakeSetResult_t)(int, int);
typedef const FakeCall* (*fakeCall_t)(int);

#ifdef __cplusplus
}
#endif
