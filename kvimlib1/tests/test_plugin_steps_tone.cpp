// The toning step as the effect plug-in runs "m5tone": the quad-tone into
// output 0, then the brush merge of input 0 with that output in place, the
// input marked changed before each call, through the exports resolved by
// name from the built library.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"

TEST(ToneSteps, QuadToneAndMergeComputeOnEveryCall) {
  std::string error;
  void* lib = openBuiltLibrary(error);
  if (!lib) GTEST_SKIP() << "library not built: " << error;
  auto quadTone = reinterpret_cast<kvcQuadTone_t>(dlsym(lib, "kvcQuadTone"));
  auto merge = reinterpret_cast<kvbMergeBrush_t>(dlsym(lib, "kvbMergeBrush"));
  ASSERT_TRUE(quadTone && merge);
  for (const char* name : {"kvgPosterize", "kvcTwoTone"}) ASSERT_NE(dlsym(lib, name), nullptr) << name;

  Rec in = photoRecord(80, 60, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  // The record as the plug-in fills it: "numOfColors" 2.9 truncated to 2.
  QuadToneParams qt;
  std::memset(&qt, 0, sizeof qt);
  const float red[4] = {0.2f, 1.0f}, green[4] = {0.1f, 0.8f}, blue[4] = {0.4f, 0.5f}, pos[4] = {0.0f, 1.0f};
  std::memcpy(qt.cHue, red, sizeof red);
  std::memcpy(qt.cSat, green, sizeof green);
  std::memcpy(qt.cVal, blue, sizeof blue);
  std::memcpy(qt.cPos, pos, sizeof pos);
  qt.numOfColors = (int32_t)2.9f;
  qt.balance = 0.3f;
  const MergeParams strength{0.25f};  // "toneStrength"
  void* slots[22] = {};

  std::vector<cv::Mat> src = {planeOf(in.get(), 0)}, toned;
  quadToneMap(src, toned, red, green, blue, pos, 2);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    in->memFlags |= KV_MEM_CHANGED;
    ASSERT_EQ(quadTone(&slots[10], nullptr, in.get(), out.get(), &qt), 1);
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 1), toned[1]));
    in->memFlags |= KV_MEM_CHANGED;
    ASSERT_EQ(merge(&slots[11], nullptr, in.get(), out.get(), nullptr, out.get(), &strength), 1);
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    // toneStrength × input + (1 − toneStrength) × toned, truncated.
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 80; x += 9) {
          const float a = planeOf(in.get(), k).at<short>(y, x), t = toned[k].at<short>(y, x);
          ASSERT_EQ(planeOf(out.get(), k).at<short>(y, x), (int)std::trunc(t * 0.75f + a * 0.25f))
              << k << " " << x << "," << y;
        }
  }
}
