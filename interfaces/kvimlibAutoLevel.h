#pragma once
// Exported auto levels of 8-bit three-channel preview buffers (in place),
// with component views (one channel, YCbCr, G/Db/Dr).

#include <stdint.h>

#include "KVExport.h"

#ifdef __cplusplus
extern "C" {
#endif

KV_EXPORT int kvPreviewAutoLevel(uint8_t* buf, int step, int width, int height, float strength);
KV_EXPORT int kvRGBAutoLevel(uint8_t* buf, int step, int width, int height, int mode, int strength);
KV_EXPORT int kvRGB2YCbCrAutoLevel(uint8_t* buf, int step, int width, int height, int mode, int strength);
KV_EXPORT int kvRGB2GDbDrAutoLevel(uint8_t* buf, int step, int width, int height, int mode, int strength);

typedef int (*kvPreviewAutoLevel_t)(uint8_t*, int, int, int, float);
typedef int (*kvRGBAutoLevel_t)(uint8_t*, int, int, int, int, int);

#ifdef __cplusplus
}
#endif
