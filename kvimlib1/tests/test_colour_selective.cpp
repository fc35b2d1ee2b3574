// The colour-selective adjustment of a grey image: the masks built once from
// the colour origin, the thresholds, full membership, overlapping ranges, a
// preview's resampling, the origin checks and the cache.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "src/selective_if.h"

namespace {

// Exercises kvgColorSelectiveAdjust on 16-bit records and checks both the output planes and the
// masks the effect keeps in its slot. A test typically builds a colour record, makes it the origin
// of a grey one, and runs the effect once so that the masks exist. Some tests then overwrite those
// masks and call again with the same slot, which gives exact expected values. The order matters,
// because the slot carries the masks from one call to the next.
ColorSelectiveParams ranges(float red, float yellow = 0, float green = 0, float cyan = 0, float blue = 0,
                            float magenta = 0) {
  return ColorSelectiveParams{red, yellow, green, cyan, blue, magenta};
}

// The reference is to the live state inside the slot, so writing through it changes what the next
// call reads. The slot must already have been through a call. The size passed to data() has to be
// that of the effect's own parameter struct.
ColorSelectiveMasks& masksOf(void* slot) {
  return *static_cast<ColorSelectiveMasks*>(
      static_cast<EffectState*>(slot)->data((int)sizeof(ColorSelectiveParams)));
}

// A grey ramp whose origin is `colour`.
Rec greyOf(KVPImage* colour, int w, int h) {
  Rec g = makeRecord(w, h, 1, [](int x, int y, int) { return 2000 + 97 * x + 31 * y; });
  // Only a raw pointer is stored, so the colour record must stay alive for as long as the effect
  // may read it through the grey one.
  g->origImage = colour;
  // Decimation 1 at offset (0, 0): the grey image covers the whole origin at full size.
  g->origImInfo = KVROI{1, 0, 0, colour->width, colour->height};
  return g;
}

class ColourSelective : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  // The flag is global, so a test that ends early must not leave it set for the next one.
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST_F(ColourSelective, QuietValuesCopyAndTheMasksAreBuiltOnce) {
  Rec colour = photoRecord(120, 80, 3);
  ASSERT_TRUE(colour);
  Rec grey = greyOf(colour.get(), 120, 80), out = emptyRecord(1);
  SlotGuard slot;
  // Every magnitude here is at most 0.015, small enough to count as no adjustment: the plane is
  // copied unchanged, yet the masks are still built.
  const ColorSelectiveParams quiet{0.01f, -0.015f, 0.015f, 0.0f, 0.005f, -0.01f};
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &quiet), 1) << getErrMsg();
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), planeOf(grey.get(), 0)));
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  const ColorSelectiveMasks& m = masksOf(slot.slot);
  for (const cv::Mat* mask : m.masks) {
    ASSERT_NE(mask, nullptr);
    // The masks are half the origin's size each way, so 120 x 80 gives 60 x 40.
    EXPECT_EQ(mask->size(), cv::Size(60, 40));
  }
  // Keeping the pointer lets the later call show that the mask was kept, not replaced.
  const cv::Mat* first = m.masks[0];
  // A cache hit needs the unchanged input and a one-plane output.
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &quiet), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // Active values reuse the masks.
  const ColorSelectiveParams warm = ranges(0.8f, 0.4f);
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &warm), 1);
  EXPECT_EQ(masksOf(slot.slot).masks[0], first);
  // A three-plane input makes a three-plane output, which never hits the
  // cache; only plane 0 is adjusted.
  Rec three = photoRecord(120, 80, 3), out3 = emptyRecord(3);
  three->origImage = colour.get();
  // A fresh slot keeps the one-plane runs above from influencing this cache check.
  SlotGuard other;
  ASSERT_EQ(kvgColorSelectiveAdjust(other.ptr(), nullptr, three.get(), out3.get(), &warm), 1);
  ASSERT_EQ(kvgColorSelectiveAdjust(other.ptr(), nullptr, three.get(), out3.get(), &warm), 1);
  EXPECT_NE(out3->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out3.get(), 2), planeOf(three.get(), 2)));
}

TEST_F(ColourSelective, FullMembershipOverlapAndThreshold) {
  Rec colour = photoRecord(80, 60, 3);
  ASSERT_TRUE(colour);
  Rec grey = greyOf(colour.get(), 80, 60), out = emptyRecord(1);
  SlotGuard slot;
  // All-zero values are enough to get the masks allocated, ready to be overwritten below.
  const ColorSelectiveParams none = ranges(0);
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &none), 1);
  // Full membership of red and yellow everywhere.
  ColorSelectiveMasks& m = masksOf(slot.slot);
  m.masks[0]->setTo(255);
  m.masks[1]->setTo(255);
  // Clearing the other four leaves red and yellow as the only ranges that can act.
  for (int i = 2; i < kColorSelectiveRanges; ++i) m.masks[i]->setTo(0);
  const cv::Mat g = planeOf(grey.get(), 0);
  const struct {
    const char* name;
    ColorSelectiveParams p;
    // A value of 1 doubles and -1 halves. Ranges that overlap are averaged, (2 + 0.5) / 2 = 1.25,
    // but a range whose value is 0 stays out of the average: yellow also has full membership in
    // the first case, and the result is still 2, not 1.5.
    double factor;  // the expected result as a multiple of the grey value
  } cases[] = {{"brighten red fully", ranges(1.0f), 2.0},
               {"darken red fully", ranges(-1.0f), 0.5},
               {"red up and yellow down average", ranges(1.0f, -1.0f), 1.25},
               {"cyan has no members", ranges(0, 0, 0, 1.0f), 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot is shared by all cases. The origin stays the same, so the hand-written masks
    // survive while the new parameters force a new result.
    ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &c.p), 1) << getErrMsg();
    for (int y = 0; y < 60; y += 11)
      for (int x = 0; x < 80; x += 13) {
        // The ramp peaks at 2000 + 97 * 79 + 31 * 59 = 11492 here, and twice that is 22984, so the
        // cap is not reached in these cases.
        const double v = g.at<short>(y, x), want = std::min(v * c.factor, 32767.0);
        EXPECT_NEAR(planeOf(out.get(), 0).at<short>(y, x), want, 1.0) << x << "," << y;
      }
  }
  // Saturation at white.
  Rec bright = makeRecord(80, 60, 1, [](int, int, int) { return 25000; });
  bright->origImage = colour.get();
  const ColorSelectiveParams up = ranges(1.0f);
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, bright.get(), out.get(), &up), 1);
  // 25000 doubled is 50000, which must clamp to the top of the signed 16-bit range instead of
  // wrapping to a negative value.
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(30, 40), 32767);
}

TEST_F(ColourSelective, APreviewReadsTheMasksAtItsPlace) {
  // A 400 x 240 colour image, so the masks are 200 x 120.
  Rec colour = makeRecord(400, 240, 3, [](int, int, int k) { return 4000 * (k + 1); });
  Rec full = greyOf(colour.get(), 400, 240), out = emptyRecord(1);
  SlotGuard slot;
  const ColorSelectiveParams none = ranges(0);
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, full.get(), out.get(), &none), 1);
  ColorSelectiveMasks& m = masksOf(slot.slot);
  for (cv::Mat* mask : m.masks) mask->setTo(0);
  // Mask pixel (60, 40) is full-size (120, 80): in a preview at decimation
  // 2 from (100, 60) it is pixel (10, 10).
  m.masks[2]->at<uchar>(40, 60) = 255;
  // A flat input means that any departure from 10000 comes from the mask.
  Rec preview = makeRecord(60, 40, 1, [](int, int, int) { return 10000; });
  preview->origImage = colour.get();
  preview->origImInfo = KVROI{2, 100, 60, 400, 240};
  const ColorSelectiveParams green = ranges(0, 0, 1.0f);
  // The masks must be reused although the input has another size; a rebuild would lose the single
  // marked pixel.
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, preview.get(), out.get(), &green), 1);
  EXPECT_NEAR(planeOf(out.get(), 0).at<short>(10, 10), 20000, 1);
  // Row 10, column 13 is full-size x = 100 + 2 * 13 = 126, so mask column 63, three away from the
  // marked one and beyond the reach of any interpolation.
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(10, 13), 10000);
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(30, 40), 10000);
}

TEST_F(ColourSelective, GreyOriginGivesNoMembers) {
  Rec colour = makeRecord(64, 48, 3, [](int x, int y, int) { return 300 * (x + y); });  // R = G = B
  Rec grey = greyOf(colour.get(), 64, 48), out = emptyRecord(1);
  SlotGuard slot;
  // Every range is active, so a single stray member could show up in the output.
  const ColorSelectiveParams all{1, 1, -1, 1, -1, 1};
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &all), 1);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), planeOf(grey.get(), 0)));
  for (const cv::Mat* mask : masksOf(slot.slot).masks) EXPECT_EQ(cv::countNonZero(*mask), 0);
}

TEST_F(ColourSelective, OriginChecksThenABuildWithAGoodOrigin) {
  Rec colour = photoRecord(64, 48, 3);
  ASSERT_TRUE(colour);
  Rec onePlane = makeRecord(64, 48, 1, [](int, int, int) { return 100; });
  const ColorSelectiveParams p = ranges(0.5f);
  for (KVPImage* origin : {(KVPImage*)nullptr, onePlane.get()}) {
    SCOPED_TRACE(origin ? "one-plane origin" : "no origin");
    // Both origins log the same message, so without this the second count would be 2.
    clearErrMsg();
    Rec grey = greyOf(colour.get(), 64, 48), out = emptyRecord(1);
    grey->origImage = origin;
    SlotGuard slot;
    EXPECT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &p), -6);
    EXPECT_EQ(ringCount("kvgColorSelectiveAdjust TERR -(char*): kvgColorSelectiveAdjust - the origin image is not a "
                        "16-bit colour image\n"),
              1)
        << getErrMsg();
    // The refused call still leaves a readable state in the slot, with no mask half built.
    for (const cv::Mat* mask : masksOf(slot.slot).masks) EXPECT_EQ(mask, nullptr);
    // Only the origin changes, so the earlier failure must not stick to the slot.
    grey->origImage = colour.get();
    ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &p), 1) << getErrMsg();
    for (const cv::Mat* mask : masksOf(slot.slot).masks) EXPECT_NE(mask, nullptr);
  }
  clearErrMsg();
  Rec bytes(kvKVPImageCreate(IMTYPE_8U, 20, 10, 1)), out = emptyRecord(1);
  SlotGuard slot;
  EXPECT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, bytes.get(), out.get(), &p), -6);
  EXPECT_EQ(ringCount("kvgColorSelectiveAdjust TERR -(char*): in_p->type != 16S\n"), 1);
}

TEST_F(ColourSelective, APhotographAndItsGreyCopy) {
  // The red range brightens where the photograph is red, not where it is
  // blue or grey.
  Rec colour = photoRecord(160, 120, 3);
  ASSERT_TRUE(colour);
  Rgb2GrayParams gp;
  std::memset(&gp, 0, sizeof gp);
  gp.gain = 1.0f;
  Rec grey = emptyRecord(1), out = emptyRecord(1);
  SlotGuard toGrey, slot;
  // The test never sets an origin itself. The adjustment refuses a missing one, so the next call
  // succeeds only because the conversion recorded the colour image in the grey output.
  ASSERT_EQ(kvRGB2Gray(toGrey.ptr(), nullptr, colour.get(), grey.get(), &gp), 1);
  const ColorSelectiveParams red = ranges(0.8f);
  ASSERT_EQ(kvgColorSelectiveAdjust(slot.ptr(), nullptr, grey.get(), out.get(), &red), 1) << getErrMsg();
  double redGain = 0, otherGain = 0;
  int redCount = 0, otherCount = 0;
  for (int y = 4; y < 116; ++y)
    for (int x = 4; x < 156; ++x) {
      const int r = planeOf(colour.get(), 0).at<short>(y, x), g = planeOf(colour.get(), 1).at<short>(y, x),
                b = planeOf(colour.get(), 2).at<short>(y, x);
      const double gain = planeOf(out.get(), 0).at<short>(y, x) - planeOf(grey.get(), 0).at<short>(y, x);
      EXPECT_GE(gain, 0.0);
      // Red must lead both other channels by more than 3000, while near-grey needs neighbouring
      // channels within 800. Pixels that are neither, such as strong blues, are left out of both
      // averages.
      if (r > g + 3000 && r > b + 3000)
        redGain += gain, ++redCount;
      else if (std::abs(r - g) < 800 && std::abs(g - b) < 800)
        otherGain += gain, ++otherCount;
    }
  // Enough pixels in each group keep the averages meaningful and the divisions below away from
  // zero.
  ASSERT_GT(redCount, 50);
  ASSERT_GT(otherCount, 50);
  // The added 100 keeps the check demanding when grey pixels barely change: an average grey gain
  // of 20 asks for more than 180 in the reds.
  EXPECT_GT(redGain / redCount, 4.0 * (otherGain / otherCount) + 100.0);
}
