// The grey conversion through a colour filter and its way back to three
// planes with part of the origin image's colour: weights, clamps, the
// neutral threshold, the origin checks and the refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "src/effectb_colour.h"

namespace {

// Checks the two grey conversions by running them on small records and comparing pixels, output
// flags and error lines. A colour record goes through kvRGB2Gray, which writes one plane and hands
// the origin image and its region on to the output. kvGray2RGB later follows that origin pointer
// to fetch colour for each grey pixel, so the origin must outlive the grey record. A slot carries
// an effect's state from call to call, and KV_MEM_CHANGED on the output tells a computed result
// from a cached one. Tests that need a fresh computation therefore take a new slot.
Rgb2GrayParams greyRecord(float hue, float strength, float gain) {
  Rgb2GrayParams p;
  std::memset(&p, 0, sizeof p);
  p.filterHue = hue;
  p.filterStrength = strength;
  p.gain = gain;
  return p;
}

// Returns the three weights in R, G, B order as a vector, so that whole triples can be compared
// with one EXPECT_EQ.
std::vector<float> weights(float hue, float strength) {
  std::vector<float> w(3);
  rgb2grayWeights(hue, strength, w.data());
  return w;
}

// Clearing the error text first lets ringCount see just the lines of the running test. The busy
// flag is reset afterwards so that a test that ends early cannot leave it set for the next one.
class GreyEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST(GreyWeights, LumaFilterAndClamps) {
  // At strength 0 the hue has no effect: 77 still gives the plain luma weights.
  const std::vector<float> luma = weights(77, 0);
  EXPECT_NEAR(luma[0], 0.299f, 1e-6);
  EXPECT_NEAR(luma[1], 0.587f, 1e-6);
  EXPECT_NEAR(luma[2], 0.114f, 1e-6);
  // A red filter at full strength: 1, e^(−120²/4050), e^(−120²/4050), normalised.
  const float far = std::exp(-14400.0f / 4050.0f);
  // The primaries lie 0, 120 and 120 degrees from hue 0. With far about 0.0286 the sum is 1.0571,
  // which gives weights of about 0.946, 0.027 and 0.027.
  const std::vector<float> red = weights(0, 1);
  EXPECT_NEAR(red[0], 1.0f / (1.0f + 2.0f * far), 1e-6);
  EXPECT_NEAR(red[1], far / (1.0f + 2.0f * far), 1e-6);
  EXPECT_FLOAT_EQ(red[1], red[2]);
  // Strength is limited to 0..1, so 2 acts as 1 and -1 as 0. The compared calls then work on equal
  // values, hence the exact comparison.
  EXPECT_EQ(weights(0, 2), red);
  EXPECT_EQ(weights(200, -1), weights(200, 0));
  // Hue runs round the circle.
  const std::vector<float> a = weights(350, 0.6f), b = weights(-10, 0.6f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << k;
  // Hue 180 is 60 degrees from green and from blue but 180 from red. At half strength the weights
  // must still add up to 1, or neutral pixels would change brightness.
  const std::vector<float> mid = weights(180, 0.5f);
  EXPECT_NEAR(mid[0] + mid[1] + mid[2], 1.0f, 1e-6);
  EXPECT_GT(mid[1], mid[0]);  // cyan lies nearer green and blue than red
  EXPECT_GT(mid[2], luma[2]);
}

TEST_F(GreyEffects, GreyIsTheWeightedSumTimesGainClampedAndTruncated) {
  // One pixel each for pure red, pure green, a neutral and a mixed colour. The mixed one gives 299
  // + 1174 + 342 = 1815.
  Rec in = makeRecord(4, 1, 3, [](int x, int, int k) {
    const int px[4][3] = {{32767, 0, 0}, {0, 32767, 0}, {30000, 30000, 30000}, {1000, 2000, 3000}};
    return px[x][k];
  });
  // A decimation and offset that differ from the defaults, so that the checks below show them
  // being copied to the output.
  in->origImInfo = KVROI{2, 10, 20, 300, 200};
  // Pure red at gain 2 is 0.299 * 32767 * 2 = 19594.67 and must give 19594, where rounding would
  // give 19595. Green at gain 2 would reach 38468 and stops at 32767; a negative gain ends at 0.
  const struct {
    float gain;
    int grey[4];
  } cases[] = {{1.0f, {9797, 19234, 30000, 1815}}, {2.0f, {19594, 32767, 32767, 3630}}, {-0.5f, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    Rec out = emptyRecord();
    SlotGuard slot;
    const Rgb2GrayParams p = greyRecord(123, 0, c.gain);
    ASSERT_EQ(kvRGB2Gray(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    ASSERT_EQ(out->numPlane, 1);
    EXPECT_EQ(out->origImage, in->origImage);
    EXPECT_EQ(out->origImInfo.dec, 2);
    EXPECT_EQ(out->origImInfo.x, 10);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, x), c.grey[x]) << x;
  }
}

TEST_F(GreyEffects, ReservedBytesAndModeOnlyTakePartInTheCache) {
  Rec in = photoRecord(64, 48, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  Rgb2GrayParams p = greyRecord(40, 0.7f, 1.1f);
  ASSERT_EQ(kvRGB2Gray(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  // The clone is needed because planeOf refers to the record's own pixels, which are wiped further
  // down.
  const cv::Mat first = planeOf(out.get(), 0).clone();
  ASSERT_EQ(kvRGB2Gray(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  p.mode = 2;
  ASSERT_EQ(kvRGB2Gray(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  // A byte in a reserved block counts as a changed setting although it alters no pixel.
  p.blocks[1].data[100] = 1;
  // Wiping the output makes the final comparison prove that the pixels were written again and not
  // merely flagged as changed.
  planeOf(out.get(), 0).setTo(0);
  ASSERT_EQ(kvRGB2Gray(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), first));
}

TEST_F(GreyEffects, ColourComesBackAboveTheNeutralThreshold) {
  Rec rgb = photoRecord(64, 48, 3), grey = emptyRecord(1);
  ASSERT_TRUE(rgb);
  SlotGuard toGrey;
  // Strength 0 and gain 1 make the grey the truncated luma of the photograph.
  const Rgb2GrayParams gp = greyRecord(0, 0, 1);
  ASSERT_EQ(kvRGB2Gray(toGrey.ptr(), nullptr, rgb.get(), grey.get(), &gp), 1);
  ASSERT_EQ(grey->origImage, rgb.get());
  const cv::Mat g = planeOf(grey.get(), 0);
  // At 0.01 all three planes are the grey; just above, colour comes back.
  for (float share : {0.0f, 0.01f}) {
    Rec out = emptyRecord();
    SlotGuard slot;
    const Gray2RgbParams p{share};
    ASSERT_EQ(kvGray2RGB(slot.ptr(), nullptr, grey.get(), out.get(), &p), 1) << getErrMsg();
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), g)) << share << " " << k;
  }
  Rec out = emptyRecord();
  SlotGuard slot;
  const Gray2RgbParams colour{1.0f};
  ASSERT_EQ(kvGray2RGB(slot.ptr(), nullptr, grey.get(), out.get(), &colour), 1) << getErrMsg();
  int differing = 0;
  for (int k = 0; k < 3; ++k) differing += cv::countNonZero(planeOf(out.get(), k) != g);
  // One plane has 64 * 48 = 3072 samples, so a larger count means that at least two planes differ
  // from the grey.
  EXPECT_GT(differing, 64 * 48);
  // The pixel formulas at one position.
  const int i = 10, j = 20;
  // Here i is the row and j the column, as cv::Mat::at expects.
  const float v = g.at<short>(i, j), r0 = planeOf(rgb.get(), 0).at<short>(i, j),
              g0 = planeOf(rgb.get(), 1).at<short>(i, j), b0 = planeOf(rgb.get(), 2).at<short>(i, j);
  // kk scales the origin's colour differences to the brightness of the grey: near 1 here, as v is
  // y truncated. The added 327 keeps the divisor above zero for a black origin pixel.
  const float y = 0.299f * r0 + 0.587f * g0 + 0.114f * b0, kk = (327.0f + v) / (327.0f + y);
  // The colour differences are limited before they are turned back into RGB, and the RGB values
  // are limited again afterwards.
  const float u = std::min(std::max(0.492f * (b0 - y) * kk, -14286.412f), 14286.412f);
  const float w = std::min(std::max(0.877f * (r0 - y) * kk, -20151.705f), 20151.705f);
  // Red depends on w alone, blue on u alone and green on both. The cast comes after the limits and
  // drops the fraction.
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(i, j), (int)std::min(std::max(v + 1.14f * w, 0.0f), 32767.0f));
  EXPECT_EQ(planeOf(out.get(), 1).at<short>(i, j),
            (int)std::min(std::max(v - 0.394f * u - 0.581f * w, 0.0f), 32767.0f));
  EXPECT_EQ(planeOf(out.get(), 2).at<short>(i, j), (int)std::min(std::max(v + 2.032f * u, 0.0f), 32767.0f));
}

TEST_F(GreyEffects, ColourIsReadAtTheDecimatedOriginPositions) {
  // An origin of 40 x 30 whose pixels are neutral 20000, except a red one at
  // (x 13, y 7): a 10 x 8 preview at decimation 3 from (4, 1) reads it at
  // its pixel (3, 2).
  Rec origin = makeRecord(40, 30, 3, [](int x, int y, int k) { return x == 13 && y == 7 && k == 0 ? 30000 : 20000; });
  Rec grey = makeRecord(10, 8, 1, [](int x, int y, int) { return 1000 * (x + y); });
  grey->origImage = origin.get();
  // Pixel (3, 2) reads column 4 + 3 * 3 = 13 and row 1 + 3 * 2 = 7. The last pixel (9, 7) reads
  // (31, 22), still inside 40 x 30.
  grey->origImInfo = KVROI{3, 4, 1, 40, 30};
  Rec out = emptyRecord();
  SlotGuard slot;
  const Gray2RgbParams p{0.8f};
  ASSERT_EQ(kvGray2RGB(slot.ptr(), nullptr, grey.get(), out.get(), &p), 1) << getErrMsg();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const short v = (short)(1000 * (x + y));
      const bool red = x == 3 && y == 2;
      // A neutral origin has no colour difference, so the grey passes through unchanged. The red
      // pixel lowers green, which is why green alone can tell the two cases apart.
      EXPECT_EQ(planeOf(out.get(), 1).at<short>(y, x) == v, !red) << x << "," << y;
      if (!red) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(planeOf(out.get(), k).at<short>(y, x), v);
      }
    }
  EXPECT_GT(planeOf(out.get(), 0).at<short>(2, 3), 5000);
}

TEST_F(GreyEffects, RefusalsNameTheirCheck) {
  Rec rgb = makeRecord(12, 10, 3, [](int, int, int) { return 9000; });
  Rec grey = makeRecord(12, 10, 1, [](int, int, int) { return 9000; });
  const Rgb2GrayParams gp = greyRecord(0, 0, 1);
  const Gray2RgbParams colour{0.5f};
  // The two effects take different settings types, so each case wraps its call in a function that
  // receives just the slot.
  struct Case {
    const char* name;
    std::function<int(void**)> run;
    const char* text;
  };
  Rec out = emptyRecord();
  const Case cases[] = {
      {"grey of one plane", [&](void** s) { return kvRGB2Gray(s, nullptr, grey.get(), out.get(), &gp); },
       "kvRGB2Gray TERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 3\n"},
      {"grey in place", [&](void** s) { return kvRGB2Gray(s, nullptr, rgb.get(), rgb.get(), &gp); },
       "kvRGB2Gray TERR -(char*): in_p == out_p\n"},
      {"colour of three planes", [&](void** s) { return kvGray2RGB(s, nullptr, rgb.get(), out.get(), &colour); },
       "kvGray2RGB TERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 1\n"},
      {"colour in place", [&](void** s) { return kvGray2RGB(s, nullptr, grey.get(), grey.get(), &colour); },
       "kvGray2RGB TERR -(char*): in_p == out_p\n"},
      {"colour with a null output", [&](void** s) { return kvGray2RGB(s, nullptr, grey.get(), nullptr, &colour); },
       "kvGray2RGB TERR -(char*): !in_p || !out_p\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    SlotGuard slot;
    EXPECT_EQ(c.run(slot.ptr()), -6);
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
  // The refused in-place call had this record as its output too; its pixels and plane count must
  // be untouched.
  EXPECT_EQ(planeOf(rgb.get(), 0).at<short>(0, 0), 9000);
  EXPECT_EQ(rgb->numPlane, 3);
}

TEST_F(GreyEffects, ColourNeedsAnOriginThatCoversTheInput) {
  Rec origin = makeRecord(40, 30, 3, [](int, int, int k) { return 8000 + 1000 * k; });
  Rec one = makeRecord(40, 30, 1, [](int, int, int) { return 8000; });
  const Gray2RgbParams colour{0.5f};
  // The input is 10 x 8. From x 31 its last column is 31 + 9 = 40, one past the origin's 39; at
  // decimation 3 from y 10 its last row is 10 + 7 * 3 = 31, past 29.
  const struct {
    const char* name;
    KVPImage* origin;
    KVROI roi;
  } cases[] = {{"no origin", nullptr, KVROI{1, 0, 0, 40, 30}},
               {"a grey origin", one.get(), KVROI{1, 0, 0, 40, 30}},
               {"past the right edge", origin.get(), KVROI{1, 31, 0, 40, 30}},
               {"past the bottom at decimation 3", origin.get(), KVROI{3, 0, 10, 40, 30}},
               {"before the left edge", origin.get(), KVROI{1, -1, 0, 40, 30}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    Rec grey = makeRecord(10, 8, 1, [](int, int, int) { return 5000; });
    grey->origImage = c.origin;
    grey->origImInfo = c.roi;
    Rec out = emptyRecord();
    SlotGuard slot;
    EXPECT_EQ(kvGray2RGB(slot.ptr(), nullptr, grey.get(), out.get(), &colour), -6);
    EXPECT_EQ(ringCount("kvGray2RGB - the origin image is not a 16-bit colour image covering the input"), 1);
    // The next call with a covering origin computes.
    grey->origImage = origin.get();
    // The last pixel now reads column 10 + 27 = 37 and row 5 + 21 = 26, both inside. The slot is
    // the one that just failed, so a refusal must not block later calls.
    grey->origImInfo = KVROI{3, 10, 5, 40, 30};
    ASSERT_EQ(kvGray2RGB(slot.ptr(), nullptr, grey.get(), out.get(), &colour), 1) << getErrMsg();
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  }
}
