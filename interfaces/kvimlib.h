/*
 * Declares the calls that make, reshape, copy and release KVPImage records, plus the error text
 * access. Every export has C linkage, so its symbol is the plain name a run-time lookup asks for.
 */
#pragma once
// Exported C functions of the imaging library libkviAmbrel50, with one
// function-pointer type per export for callers that resolve them by name.

#include "KVPImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error ring and stubs */
KV_EXPORT void clearErrMsg(void);
KV_EXPORT char* getErrMsg(void);
KV_EXPORT int kvSetupLib(int a, int b);
KV_EXPORT int setDebugTrace(int a, int b);

// A lookup by name checks no types, so each pointer type must change together with its export; a
// mismatch still compiles and passes wrong arguments.
typedef void (*clearErrMsg_t)(void);
typedef char* (*getErrMsg_t)(void);
typedef int (*kvSetupLib_t)(int, int);
typedef int (*setDebugTrace_t)(int, int);

/* Image records */
KV_EXPORT KVPImage* kvKVPImageCreate(int type, int width, int height, int numPlane);
// The record must be valid beforehand, zero-filled when fresh; size 0 releases its planes.
KV_EXPORT int kvKVPImageReAlloc(KVPImage* img, int type, int width, int height, int numPlane);
KV_EXPORT void kvKVPImageDestroy(KVPImage* img);
// The const covers the record's fields, not the pixels its plane pointers reach.
KV_EXPORT int kvKVPImageClone(const KVPImage* in, KVPImage* out, int shapeOnly);
KV_EXPORT int kvKVPImageResize(const KVPImage* in, KVPImage* out, int outWidth, int outHeight);
KV_EXPORT int kvCopyImage(void* unused, const KVPImage* in, KVPImage* out);
KV_EXPORT int kvKVPImageROIcopy(const KVPImage* in, const KVROI* region, KVPImage* out);

typedef KVPImage* (*kvKVPImageCreate_t)(int, int, int, int);
typedef int (*kvKVPImageReAlloc_t)(KVPImage*, int, int, int, int);
typedef void (*kvKVPImageDestroy_t)(KVPImage*);
typedef int (*kvKVPImageClone_t)(const KVPImage*, KVPImage*, int);
typedef int (*kvKVPImageResize_t)(const KVPImage*, KVPImage*, int, int);
typedef int (*kvCopyImage_t)(void*, const KVPImage*, KVPImage*);
typedef int (*kvKVPImageROIcopy_t)(const KVPImage*, const KVROI*, KVPImage*);

#ifdef __cplusplus
}
#endif
