// The grey adaptive exposure effect: the strengths, region count and size
// it derives from its record, its refusals, and a stop between tiles.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

// Checks the grey adaptive exposure at two levels. The settings tests call grayExposureSettings
// directly and compare the strengths, region count and size it derives from a record, the image
// size and the decimation. The effect tests run kvGrayAdaptiveExposureDetail on whole records and
// look at its return value (1 done, 0 stopped, -6 refused), its pixels and the changed flag. Both
// build their input with settingsRecord, then vary single fields.
class GreyExposureEffect : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

GrayExposureParams settingsRecord(float amount, float regionSize, float lcSize) {
  // The braces zero the fields not set below, among them lcSwitch and lcValue5, which the
  // photograph test turns on itself.
  GrayExposureParams p{};
  p.exposureAmount = amount;
  p.regionSize = regionSize;
  p.lcValue1 = 1.0f;
  p.lcValue2 = 1.0f;
  p.lcValue3 = 0.95f;
  p.lcValue4 = 0.05f;
  p.lcSize = lcSize;
  p.lcValue6 = 1.0f;
  p.lcValue7 = 1.0f;
  return p;
}

}  // namespace

TEST(GreyExposureSettings, StrengthsFromTheAmount) {
  // The values fit A = 1 - e^(-20a²), which ignores the sign of the amount, and B = (a + 4a⁴) / 5
  // held to 0..1. For 0.5 that is 1 - e^(-5) and (0.5 + 0.25) / 5 = 0.15; for -1 B is (-1 + 4) / 5
  // = 0.6.
  const struct {
    float amount, a, b;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},
      {0.5f, 1.0f - std::exp(-5.0f), 0.15f},
      {1.0f, 1.0f - std::exp(-20.0f), 1.0f},  // a + 4a^4 = 5: B held at 1
      {2.0f, 1.0f, 1.0f},
      {-0.5f, 1.0f - std::exp(-5.0f), 0.0f},  // a + 4a^4 < 0: B held at 0
      {-1.0f, 1.0f - std::exp(-20.0f), 0.6f},
  };
  for (const auto& c : cases) {
    const KvGrayExposureSettings s = grayExposureSettings(settingsRecord(c.amount, 10, 16), 1000, 1000, 1);
    EXPECT_NEAR(s.strengthA, c.a, 1e-6) << c.amount;
    EXPECT_NEAR(s.strengthB, c.b, 1e-6) << c.amount;
  }
  // A literal value, so that this check does not rest on the same exponential as the table.
  EXPECT_NEAR(grayExposureSettings(settingsRecord(0.5f, 10, 16), 1000, 1000, 1).strengthA, 0.99326f, 1e-5);
}

TEST(GreyExposureSettings, RegionCountAndSizeFromTheImageAndDecimation) {
  // The count is the mean side plus 1, divided by the decimation and by the region size, with the
  // fraction dropped: 1001 / 10 gives 100. The size is lcSize over the decimation. Both are held
  // between 4 and 1000000000, which also covers negative settings and a region size of 0.
  const struct {
    float regionSize, lcSize;
    int width, height, dec;
    int regions, size;
  } cases[] = {
      {10, 20, 1000, 1000, 1, 100, 20},  // (1000 + 1) / 10
      {10, 20, 1001, 1000, 1, 100, 20},  // (1001 + 1000) / 2 is 1000
      {10, 20, 1000, 1000, 2, 50, 10},   // 1001 / 2 / 10; 20 / 2
      {1.0e6f, 6, 1000, 1000, 2, 4, 4},  // both below 4: 4
      {-5, -3, 1000, 1000, 1, 4, 4},
      {0, 1.0e30f, 1000, 1000, 1, 1000000000, 1000000000},  // held, not overflowed
  };
  for (const auto& c : cases) {
    const KvGrayExposureSettings s =
        grayExposureSettings(settingsRecord(0.5f, c.regionSize, c.lcSize), c.width, c.height, c.dec);
    EXPECT_EQ(s.regionCount, c.regions) << c.regionSize << " " << c.width << " dec " << c.dec;
    EXPECT_EQ(s.size, c.size) << c.lcSize << " dec " << c.dec;
  }
}

TEST_F(GreyExposureEffect, RefusesOtherImagesWithTheirTexts) {
  const GrayExposureParams p = settingsRecord(0.5f, 10, 16);
  Rec colour = makeRecord(16, 16, 3, [](int, int, int) { return 100; });
  // One plane but 8-bit, so the type alone is wrong; the colour record above is wrong in its plane
  // count alone.
  Rec bytes(kvKVPImageCreate(IMTYPE_8U, 16, 16, 1));
  Rec out = emptyRecord(1);
  const struct {
    KVPImage* in;
    KVPImage* out;
    const char* text;
  } cases[] = {{colour.get(), out.get(), "in_p->type != IMTYPE_16S || in_p->numPlane != 1"},
               {bytes.get(), out.get(), "in_p->type != IMTYPE_16S || in_p->numPlane != 1"},
               {nullptr, out.get(), "!in_p || !out_p"}};
  for (const auto& c : cases) {
    clearErrMsg();
    SlotGuard slot;
    EXPECT_EQ(kvGrayAdaptiveExposureDetail(slot.ptr(), nullptr, c.in, c.out, &p), -6) << c.text;
    EXPECT_EQ(ringCount(std::string("kvGrayAdaptiveExposureDetail TERR -(char*): ") + c.text + "\n"), 1)
        << getErrMsg();
  }
}

TEST_F(GreyExposureEffect, EqualisesAGreyPhotographInPlaceAsIntoAnOutput) {
  Rec in = photoRecord(96, 64, 1);
  if (!in) GTEST_SKIP() << "no sample photograph";
  in->origImInfo = KVROI{1, 0, 0, 96, 64};
  GrayExposureParams p = settingsRecord(0.6f, 8, 16);
  p.lcValue3 = 0.02f;  // the equaliser's output up to 1 - 0.02 (0.95 would squeeze it near black)
  p.lcValue4 = 0.02f;
  p.lcSwitch = 1;
  p.lcValue5 = 0.1f;
  p.lcValue6 = 1.5f;
  Rec out = emptyRecord(1);
  // Separate slots make the in-place run compute for itself instead of meeting the first run's
  // state.
  SlotGuard a, b;
  ASSERT_EQ(kvGrayAdaptiveExposureDetail(a.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  // The mean absolute change per pixel must exceed 100 levels, so a plain copy of the input would
  // not pass.
  EXPECT_GT(cv::norm(planeOf(in.get(), 0), planeOf(out.get(), 0), cv::NORM_L1) / (96.0 * 64), 100.0);
  double lo, hi;
  cv::minMaxLoc(planeOf(out.get(), 0), &lo, &hi);
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 32767);
  // This has to follow the run into out, because it overwrites the input that both runs must
  // share.
  ASSERT_EQ(kvGrayAdaptiveExposureDetail(b.ptr(), nullptr, in.get(), in.get(), &p), 1) << getErrMsg();
  EXPECT_TRUE(samePlane(planeOf(in.get(), 0), planeOf(out.get(), 0)));
  // A region size of 0 and a huge size run with the held values.
  p.regionSize = 0;
  p.lcSize = 1.0e30f;
  // By now the input holds the equalised picture, so just the return value is checked.
  SlotGuard c;
  EXPECT_EQ(kvGrayAdaptiveExposureDetail(c.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
}

TEST_F(GreyExposureEffect, StopAfterTheFirstTileGivesZeroAndComputesAgain) {
  // 3200 pixels across make two tiles of 2048.
  Rec in = makeRecord(3200, 24, 1, [](int x, int y, int) { return (x * 11 + y * 5) % 32768; });
  const GrayExposureParams p = settingsRecord(0.5f, 10, 16);
  Rec out = emptyRecord(1);
  SlotGuard slot;
  StopAt stop;
  // The second progress report asks for the stop. The call count of 2 below shows that no further
  // report follows it.
  stop.stopAt = 2;
  KVProgress rec = stop.record();
  EXPECT_EQ(kvGrayAdaptiveExposureDetail(slot.ptr(), &rec, in.get(), out.get(), &p), 0);
  EXPECT_EQ(stop.calls, 2);
  EXPECT_FALSE(out->memFlags & KV_MEM_CHANGED);
  // The same slot and settings again: the stopped run must not count as a cached result, so this
  // call computes and marks the output changed.
  EXPECT_EQ(kvGrayAdaptiveExposureDetail(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
}
