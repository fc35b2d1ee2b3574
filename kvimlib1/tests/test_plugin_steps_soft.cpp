// The diffusion and simulated grain steps as the effect plug-in runs
// "m5diffusion" (the light and dark levels written three times, "type"
// truncated) and "m5simgrain", through the exports resolved by name from
// the built library.

#include <gtest/gtest.h>

#include <cstring>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

TEST(SoftSteps, DiffusionAndSimulatedGrainThroughTheLibrary) {
  std::string error;
  void* lib = openBuiltLibrary(error);
  if (!lib) GTEST_SKIP() << "library not built: " << error;
  auto diffusion = reinterpret_cast<kvcDiffusion_t>(dlsym(lib, "kvcDiffusion"));
  auto grain = reinterpret_cast<kvcAddSimGrain_t>(dlsym(lib, "kvcAddSimGrain"));
  ASSERT_TRUE(diffusion && grain);
  void* slots[22] = {};
  Rec in = photoRecord(120, 90, 3), glow = emptyRecord(), grained = emptyRecord();
  ASSERT_TRUE(in);

  DiffusionParams dp;
  std::memset(&dp, 0, sizeof dp);
  dp.softness = 0.6f;
  for (int k = 0; k < 3; ++k) {
    dp.lightLevel[k] = 0.3f;
    dp.darkLevel[k] = 0.7f;
  }
  dp.diffusionLevel = 0.5f;
  dp.type = (int32_t)1.8f;
  ASSERT_EQ(dp.type, 1);
  in->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(diffusion(&slots[5], nullptr, in.get(), glow.get(), &dp), 1);
  EXPECT_NE(glow->memFlags & KV_MEM_CHANGED, 0u);
  // Softer: less difference between neighbours than in the input.
  cv::Mat gd, id;
  cv::absdiff(planeOf(glow.get(), 1).colRange(1, 120), planeOf(glow.get(), 1).colRange(0, 119), gd);
  cv::absdiff(planeOf(in.get(), 1).colRange(1, 120), planeOf(in.get(), 1).colRange(0, 119), id);
  EXPECT_LT(cv::sum(gd)[0], 0.8 * cv::sum(id)[0]);

  const SimGrainParams gp{0.5f, 0.4f, 1.2f, 0.3f, 0.0f};
  ASSERT_EQ(grain(&slots[8], nullptr, glow.get(), grained.get(), &gp), 1);
  EXPECT_FALSE(samePlane(planeOf(grained.get(), 0), planeOf(glow.get(), 0)));
  // The changed glow propagates: the grain computes again.
  ASSERT_EQ(grain(&slots[8], nullptr, glow.get(), grained.get(), &gp), 1);
  EXPECT_NE(grained->memFlags & KV_MEM_CHANGED, 0u);
  for (void* s : slots) effectStateFree(static_cast<EffectState*>(s));
}
