#pragma once
// Parameter records of the imaging library's exported effects, shared by the
// library and the effect plug-in (built separately, so layouts are fixed).

#include <stddef.h>
#include <stdint.h>

#include "KVPImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kvAmbrelAmb50: adaptive exposure, detail, adaptive saturation and noise
 * suppression. 20 four-byte fields. */
typedef struct Amb50Params {
  int32_t mode;
  float adaptExp;
  float regions; /* region size in full-resolution pixels */
  float contrast;
  float brightness;
  float highlight;
  float shadow;
  float threshold;
  float radius;
  float boost; /* reciprocal of the map's "boost" */
  float strength;
  float sharpen;
  float adaptSat;
  float satRegions;
  float saturation;
  float satBoost; /* reciprocal of the map's "satBoost" */
  float hue;
  float suppression;
  float amount; /* 1 - the map's "amount" */
  int32_t useDenoise;
} Amb50Params;

/* kvcFinish: one int the plug-in always sets to 0. */
typedef struct FinishParams {
  int32_t value;
} FinishParams;

KV_EXPORT int kvAmbrelAmb50(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const Amb50Params* params);
KV_EXPORT int kvcFinish(void** slot, KVPImage* in, KVPImage* out, const FinishParams* params);

typedef int (*kvAmbrelAmb50_t)(void**, KVProgress*, KVPImage*, KVPImage*, const Amb50Params*);
typedef int (*kvcFinish_t)(void**, KVPImage*, KVPImage*, const FinishParams*);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(Amb50Params) == 80, "Amb50Params layout");
static_assert(offsetof(Amb50Params, adaptExp) == 4, "Amb50Params layout");
static_assert(offsetof(Amb50Params, regions) == 8, "Amb50Params layout");
static_assert(offsetof(Amb50Params, boost) == 36, "Amb50Params layout");
static_assert(offsetof(Amb50Params, adaptSat) == 48, "Amb50Params layout");
static_assert(offsetof(Amb50Params, satBoost) == 60, "Amb50Params layout");
static_assert(offsetof(Amb50Params, hue) == 64, "Amb50Params layout");
static_assert(offsetof(Amb50Params, suppression) == 68, "Amb50Params layout");
static_assert(offsetof(Amb50Params, amount) == 72, "Amb50Params layout");
static_assert(offsetof(Amb50Params, useDenoise) == 76, "Amb50Params layout");
static_assert(sizeof(FinishParams) == 4, "FinishParams layout");
#endif
