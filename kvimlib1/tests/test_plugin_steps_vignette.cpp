// The vignette step as the effect plug-in runs "m5vignette": the 23 map
// values copied into the zeroed 92-byte record, the export resolved by name
// from the built library, a full-size run and a preview on the same slot.

#include <gtest/gtest.h>

#include <cstring>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

TEST(VignetteStep, BurnAndVignetteThroughTheLibrary) {
  std::string error;
  void* lib = openBuiltLibrary(error);
  if (!lib) GTEST_SKIP() << "library not built: " << error;
  auto run = reinterpret_cast<kvbBurnEdgeAndVignette_t>(dlsym(lib, "kvbBurnEdgeAndVignette"));
  ASSERT_TRUE(run);
  void* slots[22] = {};
  // The map as the plug-in holds it, in the record's order.
  const float map[23] = {0.3f, 0.0f, 0.0f, 0.2f, 0.2f, 0.0f, 0.0f, 0.3f, 0.1f, 0.0f, 0.0f, 0.1f,
                         0.5f, 0.45f, -0.8f, 0.7f, 0.25f, 0.04f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  VignetteParams p;
  std::memset(&p, 0, sizeof p);
  std::memcpy(&p, map, sizeof map);
  ASSERT_FLOAT_EQ(p.vignetteStrength, -0.8f);
  ASSERT_FLOAT_EQ(p.sizeBottom, 0.3f);

  Rec in = photoRecord(160, 120, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  in->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(run(&slots[2], nullptr, in.get(), out.get(), &p), 1);
  // Corners darkened by the vignette and the left and bottom burns; the
  // centre nearly untouched.
  for (int k = 0; k < 3; ++k) {
    EXPECT_LT(planeOf(out.get(), k).at<short>(119, 0), planeOf(in.get(), k).at<short>(119, 0) / 2 + 1) << k;
    EXPECT_NEAR(planeOf(out.get(), k).at<short>(54, 80), planeOf(in.get(), k).at<short>(54, 80), 2500) << k;
  }
  // The same input unchanged: the cached output stands.
  in->memFlags &= ~KV_MEM_CHANGED;
  ASSERT_EQ(run(&slots[2], nullptr, in.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // A half-scale preview of the same image on the same slot.
  Rec preview(kvKVPImageCreate(IMTYPE_16S, 80, 60, 3)), pout = emptyRecord();
  for (int k = 0; k < 3; ++k) cv::resize(planeOf(in.get(), k), planeOf(preview.get(), k), cv::Size(80, 60), 0, 0, cv::INTER_AREA);
  preview->origImInfo = KVROI{2, 0, 0, 160, 120};
  ASSERT_EQ(run(&slots[2], nullptr, preview.get(), pout.get(), &p), 1);
  EXPECT_LT(planeOf(pout.get(), 0).at<short>(59, 0), planeOf(preview.get(), 0).at<short>(59, 0) / 2 + 1);
  for (void* s : slots) effectStateFree(static_cast<EffectState*>(s));
}
