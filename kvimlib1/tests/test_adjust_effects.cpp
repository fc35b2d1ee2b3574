// The brightness, contrast and white-balance effects: the threshold of the
// colour effect, plane 0 of the grey ones, the cache, and the refusals.

#include <gtest/gtest.h>

#include <string>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

// A ramp whose largest sample, 900 * 23 + 37 * 15 + 3000 * 2 = 27255, still fits 16 signed bits.
// The -40 at the origin of plane 0 is the one sample a clamp to 0..32767 can change, and the 3000
// * k offset tells the planes apart.
Rec testImage(int planes) {
  return makeRecord(24, 16, planes, [](int x, int y, int k) { return (k == 0 && x == 0 && y == 0) ? -40 : 900 * x + 37 * y + 3000 * k; });
}

// TearDown runs after a failed ASSERT too, so a busy flag left set by one test cannot reach the
// next.
class AdjustEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST_F(AdjustEffects, ColourThresholdAndSaturationOnlyInTheCache) {
  Rec in = testImage(3);
  const struct {
    const char* name;
    BrightContrastParams p;
    // Whether the output planes must differ from the input. The size of a value counts, not its
    // sign: -0.01 is still no change, -0.011 is one.
    bool changes;
  } cases[] = {{"below the threshold", {0.005f, -0.01f, 0}, false},
               {"brightness 0.02", {0.02f, 0, 0}, true},
               {"contrast -0.011", {0, -0.011f, 0}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(kvcAdjustment(slot.ptr(), nullptr, in.get(), out.get(), &c.p), 1) << getErrMsg();
    // Checked plane by plane, so a changing case has to alter all three planes, not just one.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(!samePlane(planeOf(out.get(), k), planeOf(in.get(), k)), c.changes) << k;
  }
  // Only the saturation changed: computed again, the same output.
  Rec out = emptyRecord();
  // One slot for the three calls below, since the cached state hangs on it; the loop above took a
  // fresh slot per case.
  SlotGuard slot;
  BrightContrastParams p{0.1f, 0.2f, 0};
  ASSERT_EQ(kvcAdjustment(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  // Cloned because the later calls write to the same output record.
  const cv::Mat first = planeOf(out.get(), 1).clone();
  ASSERT_EQ(kvcAdjustment(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  // A clear flag means the identical call was answered from the cache.
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  p.saturation = 0.7f;
  // Wiped so that the comparison below can only succeed if the effect really writes the plane
  // again.
  planeOf(out.get(), 1).setTo(0);
  ASSERT_EQ(kvcAdjustment(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1), first));
}

TEST_F(AdjustEffects, GreyEffectsWorkOnPlaneZero) {
  Rec in = testImage(3);
  const GrayBrightContrastParams neutral{9, 0, 0, 9, 9};  // fields 0, 3, 4 are not read
  // noGain leaves plane 0 alone apart from the clamp; lift is used on the one-plane record at the
  // end.
  const AwabParams noGain{0, 0}, lift{0, -0.5f};
  auto grey = [&](void** slot, KVPImage* out) { return kvgAdjustment(slot, nullptr, in.get(), out, &neutral); };
  auto awab = [&](void** slot, KVPImage* out) { return kvgAWAB(slot, nullptr, in.get(), out, &noGain); };
  // Both grey effects must pass the same checks, hence the common signature.
  for (const auto& run : {std::function<int(void**, KVPImage*)>(grey), std::function<int(void**, KVPImage*)>(awab)}) {
    Rec out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(run(slot.ptr(), out.get()), 1) << getErrMsg();
    // Plane 0 clamped to 0..32767 (the negative sample becomes 0), the
    // others copied.
    EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 0), 0);
    EXPECT_EQ(planeOf(out.get(), 0).at<short>(3, 5), planeOf(in.get(), 0).at<short>(3, 5));
    EXPECT_TRUE(samePlane(planeOf(out.get(), 2), planeOf(in.get(), 2)));
    // A three-plane output is not the one-plane result the cache keeps.
    ASSERT_EQ(run(slot.ptr(), out.get()), 1);
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  }
  Rec one = testImage(1), out = emptyRecord(1);
  SlotGuard slot;
  ASSERT_EQ(kvgAWAB(slot.ptr(), nullptr, one.get(), out.get(), &lift), 1);
  // Row 0, column 1 holds 900. With -0.5 its distance to 16384 is halved: 16384 - (16384 - 900) /
  // 2 = 8642, the same as 450 + 8192.
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 1), 900 / 2 + 8192);  // below mid-grey: halved towards it
  ASSERT_EQ(kvgAWAB(slot.ptr(), nullptr, one.get(), out.get(), &lift), 1);
  // With a one-plane output the repeated call does come from the cache, unlike in the loop above.
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
}

TEST_F(AdjustEffects, RefusalsNameTheirCheck) {
  // Each record fails just one check: eight has three planes, so it gets past the plane count and
  // is refused for its type, while one has the right type but too few planes for the colour
  // effect.
  Rec one = testImage(1), none(kvKVPImageCreate(IMTYPE_16S, 24, 16, 0)), eight(kvKVPImageCreate(IMTYPE_8U, 24, 16, 3));
  const BrightContrastParams bc{0.5f, 0, 0};
  const GrayBrightContrastParams gbc{0, 0.5f, 0, 0, 0};
  const AwabParams aw{1, 1};
  const struct {
    const char* name;
    std::function<int(KVPImage*, KVPImage*)> run;
    KVPImage* in;
    const char* line;
  } cases[] = {
      {"colour, one plane", [&](KVPImage* i, KVPImage* o) { return kvcAdjustment(nullptr, nullptr, i, o, &bc); },
       one.get(), "kvcAdjustment TERR -(char*): kvcAdjustment - in_p->numPlane < 3\n"},
      {"colour, 8-bit", [&](KVPImage* i, KVPImage* o) { return kvcAdjustment(nullptr, nullptr, i, o, &bc); },
       eight.get(), "kvcAdjustment TERR -(char*): kvcAdjustment - in_p->type != 16S\n"},
      {"grey, no planes", [&](KVPImage* i, KVPImage* o) { return kvgAdjustment(nullptr, nullptr, i, o, &gbc); },
       none.get(), "kvgAdjustment TERR -(char*): kvgAdjustment - in_p->numPlane < 1\n"},
      {"grey, 8-bit", [&](KVPImage* i, KVPImage* o) { return kvgAdjustment(nullptr, nullptr, i, o, &gbc); },
       eight.get(), "kvgAdjustment TERR -(char*): kvgAdjustment - in_p->type != 16S\n"},
      {"AWAB, no planes", [&](KVPImage* i, KVPImage* o) { return kvgAWAB(nullptr, nullptr, i, o, &aw); }, none.get(),
       "kvgAWAB TERR -(char*): kvgAWAB - in_p->numPlane < 1\n"},
      {"AWAB, 8-bit", [&](KVPImage* i, KVPImage* o) { return kvgAWAB(nullptr, nullptr, i, o, &aw); }, eight.get(),
       "kvgAWAB TERR -(char*): kvgAWAB - in_p->type != 16S\n"},
      {"AWAB, no input", [&](KVPImage*, KVPImage* o) { return kvgAWAB(nullptr, nullptr, nullptr, o, &aw); }, nullptr,
       "kvgAWAB TERR -(char*): !in_p || !out_p \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the count of 1 below belongs to this call alone.
    clearErrMsg();
    Rec out = emptyRecord();
    EXPECT_EQ(c.run(c.in, out.get()), -6);
    EXPECT_EQ(ringCount(c.line), 1) << getErrMsg();
    // The refusal must come before the output is given a size.
    EXPECT_EQ(out->width, 0);
  }
}
