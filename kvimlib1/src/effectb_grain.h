#pragma once
// The grain effects of one-plane grey images: scanned film grain made for
// the image's geometry, kept and re-placed (kvgAddGrain, exported), made
// alone (kvgGrainGen) or taken from the caller (kvgApplyGrain).

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "KVPImage.h"

// What kvgAddGrain keeps in its state between calls: the grain plane, the
// region record of the input it was made or last re-placed for, and the
// stock and size it was made with.
struct KvKeptGrain {
  cv::Mat grain;  // 16-bit, one channel
  KVROI origin;
  int32_t grainType;
  int32_t grainSize;
};
// The grain kept in a kvgAddGrain state (null before the first grain).
KvKeptGrain* kvgAddGrainKept(void* state);

// Grain of the input's geometry into the output's plane 0 (the input's
// pixels are not read). It takes no texture folder, so it has none to read
// the textures from: every computing call fails (-6 with the loader's
// text). Its cache ignores the input's changed bit.
int kvgGrainGen(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const GrainGenParams* params);
// The grain plane 0 of `grain` added to a copy of the input, from the
// input's place relative to the grain's origin (the whole grain plane when
// the input would reach past it). A grain origin right of or below the
// input's, a null grain and a grain of another size fail with -6. The
// grain's changed bit also forces a computation.
int kvgApplyGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* grain, KVPImage* out,
                  const ApplyGrainParams* params);
