// The tone effects: posterize's log lines and checks, the two-tone hue path,
// levels and middle saturation, the tint on grey tones, and the quad-tone's
// colour count.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"
#include "src/effectb_tone.h"

namespace {

// Scales 0..360 degrees to 0..32767 and rounds: 30 gives 2731 and 350 gives 31857. 360 gives 32767
// while 0 gives 0, so the two names of red stay distinct codes.
short hueCode(double degrees) { return cv::saturate_cast<short>(std::nearbyint(degrees / 360.0 * 32767.0)); }

// A grey ramp: R = G = B = 256·y + x, 128 x 256 samples covering 0..32767.
Rec greyRamp() {
  // Each tone occurs once, so tone v is found at row v / 256, column v % 256; the lookups below
  // depend on this layout.
  return makeRecord(256, 128, 3, [](int x, int y, int) { return 256 * y + x; });
}

// The clones own their samples, so callers can convert them in place without altering the record,
// and can keep them after the record is gone.
std::vector<cv::Mat> planesCopy(const KVPImage* img) {
  std::vector<cv::Mat> p;
  for (int k = 0; k < 3; ++k) p.push_back(planeOf(img, k).clone());
  return p;
}

// Clearing the log first lets a test match only lines it caused itself; resetting the busy flag
// afterwards keeps a failed test from passing a set flag on to the next one.
class ToneEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST(TwoTone, HuePathLevelsAndMiddleSaturation) {
  // The path takes the shorter way round: 350 to 10 is 20 steps up through the seam, not 340 down.
  // At exactly 180 degrees, 0 to 180 goes up.
  const struct {
    int hue1, hue2, n, step;
  } paths[] = {{350, 10, 20, 1}, {10, 350, 20, -1}, {30, 30, 0, -1}, {0, 180, 180, 1}, {100, 300, 160, -1},
               {300, 100, 160, 1}};
  for (const auto& p : paths) {
    const KvHuePath got = twoToneHuePath(p.hue1, p.hue2);
    EXPECT_EQ(got.n, p.n) << p.hue1 << "->" << p.hue2;
    // With equal hues there is nothing to walk, so the direction is not checked.
    if (p.n > 0) {
      EXPECT_EQ(got.step, p.step) << p.hue1 << "->" << p.hue2;
    }
  }
  // 350 → 10: 350, 351, ..., 359, 360 (kept), 1, ..., 9, then 10.
  std::vector<short> levels, hues, want;
  // A path of n steps gives n + 1 entries, here 21 for 20 steps.
  twoToneHueCurve(350, 10, twoToneHuePath(350, 10), 16383.5, levels, hues);
  for (int a : {350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
    want.push_back(hueCode(a));
  EXPECT_EQ(hues, want);
  // Balance 0 (mid 16383.5) and four steps.
  twoToneHueCurve(0, 4, twoToneHuePath(0, 4), 16383.5, levels, hues);
  // Levels are spaced evenly up to the balance point and from there to 32767: 8191.75 rounds to
  // 8192, 16383.5 to 16384 and 24575.25 to 24575. The vectors are reused, so this also shows that
  // the earlier 21 entries are replaced.
  EXPECT_EQ(levels, (std::vector<short>{0, 8192, 16384, 24575, 32767}));

  EXPECT_FLOAT_EQ(twoToneMiddleSaturation(0.3f, 0.7f, 0), 0.7f);           // equal hues: the larger
  // Below 0.5 after scaling, the saturation rounds to code 0, which is a true grey.
  EXPECT_LT(twoToneMiddleSaturation(0.8f, 0.8f, 180) * 32767.0f, 0.5f);    // opposite hues: grey
  // Two points at radius 0.5 and 90 degrees apart have a chord whose distance from the centre is
  // 0.5 · cos 45° = 0.35355.
  EXPECT_NEAR(twoToneMiddleSaturation(0.5f, 0.5f, 90), 0.35355f, 1e-5);    // the chord's distance
  EXPECT_FLOAT_EQ(twoToneMiddleSaturation(0.0f, 0.6f, 100), 0.3f);         // no chord: the mean
  EXPECT_FLOAT_EQ(twoToneMiddleSaturation(0.4f, 0.6f, 200), 0.0f);
}

TEST_F(ToneEffects, TwoToneTintsGreyTonesAndKeepsLightness) {
  Rec in = greyRamp();
  const struct {
    const char* name;
    TwoToneParams p;
  } cases[] = {{"equal hues", {1.0f, 30, 0.6f, 30, 0.6f, 0.0f}}, {"opposite hues", {1.0f, 0, 0.8f, 180, 0.8f, 0.0f}}};
  std::vector<cv::Mat> luvIn = planesCopy(in.get());
  convertColorSpace(luvIn, luvIn, true, KV_CC_RGB2LUV);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own output and slot, so no result kept from the other case can be
    // returned.
    Rec out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(kvcTwoTone(slot.ptr(), nullptr, in.get(), out.get(), &c.p), 1) << getErrMsg();
    // Two separate sets of clones are needed because each is converted in place to a different
    // colour space. The lightness check below uses rows 32 to 95 only, which hold tones 8192 to
    // 24575 and leave out the darkest and brightest quarters.
    std::vector<cv::Mat> luv = planesCopy(out.get()), hsv = planesCopy(out.get());
    convertColorSpace(luv, luv, true, KV_CC_RGB2LUV);
    convertColorSpace(hsv, hsv, true, KV_CC_RGB2HSV);
    // The lightness is the input's (where the tint stays inside the gamut).
    EXPECT_LE(cv::norm(luv[0].rowRange(32, 96), luvIn[0].rowRange(32, 96), cv::NORM_INF), 8);
    // Balance 0 puts the middle at 16383.5, so this is the first tone above it, at row 64, column
    // 0.
    const int mid = 16384;  // a tone at the balance point
    const int r = planeOf(out.get(), 0).at<short>(mid / 256, mid % 256);
    const int g = planeOf(out.get(), 1).at<short>(mid / 256, mid % 256);
    const int b = planeOf(out.get(), 2).at<short>(mid / 256, mid % 256);
    if (c.p.hue1 == c.p.hue2) {
      EXPECT_GT(r, b + 3000);  // orange at 30 degrees
      // The allowed error is 910 codes, which is 10 degrees either way.
      EXPECT_NEAR(hsv[0].at<short>(mid / 256, mid % 256), hueCode(30), hueCode(10));
    } else {
      EXPECT_NEAR(r, g, 3);  // the tints cancel: grey
      EXPECT_NEAR(g, b, 3);
    }
  }
  // Strength at or below 0.01: an exact copy.
  const TwoToneParams weak{0.01f, 30, 1.0f, 200, 1.0f, 0.5f};
  Rec out = emptyRecord();
  SlotGuard slot;
  ASSERT_EQ(kvcTwoTone(slot.ptr(), nullptr, in.get(), out.get(), &weak), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(in.get(), k))) << k;
}

TEST_F(ToneEffects, QuadToneColourCount) {
  Rec in = photoRecord(64, 48, 3);
  ASSERT_TRUE(in);
  QuadToneParams p;
  // Fields not set below stay 0, among them balance, which the last part of this test changes on
  // its own.
  std::memset(&p, 0, sizeof p);
  // The positions are deliberately not ascending, so the stops have to be ordered before they can
  // form a map.
  const float hue[4] = {0.1f, 0.9f, 0.5f, 0.2f}, sat[4] = {0.2f, 0.4f, 0.9f, 0.1f}, val[4] = {0.7f, 0.1f, 0.3f, 1},
              pos[4] = {0.1f, 0.7f, 0.4f, 0.95f};
  std::memcpy(p.cHue, hue, sizeof hue);
  std::memcpy(p.cSat, sat, sizeof sat);
  std::memcpy(p.cVal, val, sizeof val);
  std::memcpy(p.cPos, pos, sizeof pos);
  // Runs one colour count in a fresh record and slot and returns clones, since the record ends
  // with the lambda. The count is written into the shared p. EXPECT is used because ASSERT cannot
  // return from a function that yields a value.
  auto run = [&](int n) {
    p.numOfColors = n;
    Rec out = emptyRecord();
    SlotGuard slot;
    EXPECT_EQ(kvcQuadTone(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    return planesCopy(out.get());
  };
  const std::vector<cv::Mat> none = run(0), four = run(4), five = run(5), two = run(2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(samePlane(none[k], planeOf(in.get(), k))) << k;  // no colour: the copy
    EXPECT_TRUE(samePlane(five[k], four[k])) << k;                // the record holds four
  }
  // Two colours: the gradient map of the first two stops only.
  std::vector<cv::Mat> src = {planeOf(in.get(), 0)}, want;
  // The expected planes are built from plane 0 alone with a count of 2, and the whole output must
  // equal them.
  quadToneMap(src, want, hue, sat, val, pos, 2);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(two[k], want[k])) << k;
  // Only the balance changed: computed again, the same output.
  Rec out = emptyRecord();
  SlotGuard slot;
  p.numOfColors = 2;
  ASSERT_EQ(kvcQuadTone(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  // The same parameters on the same slot and images must be recognised: the call succeeds but
  // leaves the changed bit clear.
  ASSERT_EQ(kvcQuadTone(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // Any difference in the parameters has to trigger a new computation and set the changed bit,
  // even though balance has no effect on the pixels here.
  p.balance = 0.4f;
  ASSERT_EQ(kvcQuadTone(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 2), want[2]));
}

TEST_F(ToneEffects, PosterizeLogLinesAndCache) {
  // The samples run from 0 to 500 · 63 + 3 · 31 = 31593, so none reaches 32767, which posterizing
  // treats apart. With two levels the first sample falls in the lower band (10922) and the last in
  // the upper (21844).
  Rec in = makeRecord(64, 32, 1, [](int x, int y, int) { return 500 * x + 3 * y; }), out = emptyRecord(1);
  PosterizeParams p{2, 0.0f, 0};
  SlotGuard slot;
  clearErrMsg();
  ASSERT_EQ(kvgPosterize(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_EQ(std::string(getErrMsg()).rfind(" kvgPosterize", 0), 0u);  // the entry line's leading blank
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 0), 10922);
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(31, 63), 21844);
  // Cloned because the next call writes to the same output record.
  const cv::Mat first = planeOf(out.get(), 0).clone();
  p.spare = 7;  // kept for the cache only
  ASSERT_EQ(kvgPosterize(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), first));
}

TEST_F(ToneEffects, RefusalsNameTheirCheck) {
  Rec three = greyRamp(), one = makeRecord(8, 4, 1, [](int, int, int) { return 9; });
  Rec eight(kvKVPImageCreate(IMTYPE_8U, 8, 4, 3));
  const PosterizeParams pp{0, 0, 0}, good{3, 0, 0};
  const TwoToneParams tt{1, 30, 0.5f, 60, 0.5f, 0}, badHue{1, 30, 0.5f, 400, 0.5f, 0};
  QuadToneParams qt;
  std::memset(&qt, 0, sizeof qt);
  qt.numOfColors = 1;
  const struct {
    const char* name;
    // A temporary from emptyRecord() lives until the end of the full expression, so the pointer
    // stays valid for the whole call inside each lambda.
    std::function<int(KVPImage*)> run;
    KVPImage* in;
    const char* line;
  } cases[] = {
      {"posterize, three planes", [&](KVPImage* i) { return kvgPosterize(nullptr, nullptr, i, emptyRecord().get(), &good); },
       three.get(), "kvgPosterize TERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 1\n"},
      {"posterize, no levels", [&](KVPImage* i) { return kvgPosterize(nullptr, nullptr, i, emptyRecord().get(), &pp); },
       one.get(), "kvgPosterize TERR -(char*): posterizePlane - levels < 1 || levels > 32767\n"},
      {"posterize, no output", [&](KVPImage* i) { return kvgPosterize(nullptr, nullptr, i, nullptr, &good); },
       one.get(), "kvgPosterize TERR -(char*): !in_p || !out_p\n"},
      {"two-tone, one plane", [&](KVPImage* i) { return kvcTwoTone(nullptr, nullptr, i, emptyRecord().get(), &tt); },
       one.get(), "kvcTwoTone TERR -(char*): kvcTwoTone - in_p->numPlane < 3\n"},
      {"two-tone, 8-bit", [&](KVPImage* i) { return kvcTwoTone(nullptr, nullptr, i, emptyRecord().get(), &tt); },
       eight.get(), "kvcTwoTone TERR -(char*): in_p->type != 16S\n"},
      {"two-tone, hue 400", [&](KVPImage* i) { return kvcTwoTone(nullptr, nullptr, i, emptyRecord().get(), &badHue); },
       three.get(), "kvcTwoTone TERR -(char*): kvcTwoTone - hue1 or hue2 outside 0..360\n"},
      {"quad-tone, one plane", [&](KVPImage* i) { return kvcQuadTone(nullptr, nullptr, i, emptyRecord().get(), &qt); },
       one.get(), "kvcQuadTone TERR -(char*): kvcQuadTone - in_p->numPlane < 3\n"},
      {"quad-tone, no input", [&](KVPImage*) { return kvcQuadTone(nullptr, nullptr, nullptr, emptyRecord().get(), &qt); },
       nullptr, "kvcQuadTone TERR -(char*): !in_p || !out_p \n"},
  };
  // The log is cleared per case, so a count of 1 means the refusal was logged exactly once by this
  // call. The busy flag must be back at 0 as well: a refusal may not leave it set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    EXPECT_EQ(c.run(c.in), -6);
    EXPECT_EQ(ringCount(c.line), 1) << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}
