// The black-and-white tone, edge-burn and border steps.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

// A working image: a hue ramp across, value rising down, saturation s.
Rec workingRamp(int w, int h, int saturation) {
  // Hue divides by w, not w - 1, so it stops short of 32767 and the last column does not wrap
  // round to the hue of the first. Value divides by h - 1 and does reach 32767, so h must be at
  // least 2.
  return makeRecord(w, h, 3, [&](int x, int y, int k) {
    if (k == 0) return x * 32767 / w;
    if (k == 1) return saturation;
    return y * 32767 / (h - 1);
  });
}

// Returns the L plane of a working image by going through RGB to Luv. The planes are cloned first
// because the conversions write over their input.
cv::Mat lightness(const KVPImage* img) {
  std::vector<cv::Mat> planes;
  for (int k = 0; k < 3; ++k) planes.push_back(planeOf(img, k).clone());
  convertColorSpace(planes, planes, true, KV_CC_HSV2RGB);
  convertColorSpace(planes, planes, true, KV_CC_RGB2LUV);
  return planes[0];
}

// A progress callback that asks for a stop at every report.
int stopAll(int, int, void*) { return 0; }

class BWToneEdge : public CreativeTest {
 protected:
  Rec out_{kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)};
};

}  // namespace

TEST_F(BWToneEdge, SharedChecksUseTheNamedSet) {
  Rec grey8(kvKVPImageCreate(IMTYPE_8U, 8, 4, 3));
  Rec onePlane(kvKVPImageCreate(IMTYPE_16S, 8, 4, 1));
  // These serve several arguments at once. All are acceptable to their steps, so a refusal in this
  // test can only come from the input image.
  const float f4[4] = {0.5f, 0, 0, 0}, stop[1] = {0.5f};
  const struct {
    const char* name;
    std::function<int(KVPImage*)> run;
  } steps[] = {
      {"kvBWToneAdjust", [&](KVPImage* i) { return kvBWToneAdjust(nullptr, i, out_.get(), 0.5f, 30, 0.5f, 200, 0.5f, 0); }},
      {"kvBWToneMapping", [&](KVPImage* i) { return kvBWToneMapping(nullptr, i, out_.get(), stop, stop, stop, stop, 1); }},
      {"kvBWPosterize", [&](KVPImage* i) { return kvBWPosterize(nullptr, i, out_.get(), 4, 0); }},
      {"kvBWEdgeBurn", [&](KVPImage* i) { return kvBWEdgeBurn(nullptr, i, out_.get(), f4, f4, f4); }},
      {"kvBWBorder", [&](KVPImage* i) { return kvBWBorder(nullptr, i, out_.get(), 0, 1, 0, 0, 0); }},
  };
  const struct {
    KVPImage* in;
    const char* text;
  } inputs[] = {{nullptr, "in_p->type != out_p->type"}, {grey8.get(), "in_p->type != 16S"},
                {onePlane.get(), "in_p->numPlane != 3"}};
  for (const auto& s : steps)
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(s.name) + ": " + in.text);
      clearErrMsg();
      EXPECT_EQ(s.run(in.in), -6);
      // The name appears twice: once as the entry line that the step logs first, then at the head
      // of the error text.
      EXPECT_EQ(std::string(getErrMsg()).rfind(std::string(s.name) + s.name + " TERR -(char*): " + in.text + "\nTIME END: ", 0), 0u)
          << getErrMsg();
      // Still 0 wide: the input is refused before the output gets a size.
      EXPECT_EQ(out_->width, 0);
      EXPECT_EQ(kvBusyFlag.load(), 0);
    }
}

// ---- tone ----------------------------------------------------------------------

TEST_F(BWToneEdge, ToneHuePathGoesTheShortWay) {
  // From 350 to 10 is 20 steps up through 0 rather than 340 down. At exactly 180 degrees the path
  // goes up. With no steps the direction means nothing and is not compared.
  const struct {
    int shadow, highlight, steps, direction;
  } cases[] = {{30, 200, 170, 1}, {200, 30, 170, -1}, {350, 10, 20, 1}, {10, 350, 20, -1}, {0, 180, 180, 1},
               {90, 90, 0, -1}};
  for (const auto& c : cases) {
    const KvToneHuePath p = kvToneHuePath(c.shadow, c.highlight);
    EXPECT_EQ(p.steps, c.steps) << c.shadow << " " << c.highlight;
    if (c.steps > 0) {
      EXPECT_EQ(p.direction, c.direction) << c.shadow << " " << c.highlight;
    }
  }
  // 350 to 10 degrees passes through 0 (32767, then 1 degree).
  std::vector<short> levels, values;
  kvToneHueCurve(350, 10, 16383.5, levels, values);
  // The start and 20 steps of one degree make 21 points. The check is fatal because fixed indexes
  // follow.
  ASSERT_EQ(levels.size(), 21u);
  EXPECT_EQ(values[0], (short)std::lround(350 / 360.0 * 32767));
  // Ten steps on from 350 is 360 degrees, stored as 32767 and not as 0; the next point starts
  // again at 1 degree, code 91.
  EXPECT_EQ(values[10], 32767);
  EXPECT_EQ(values[11], (short)std::lround(1 / 360.0 * 32767));
  EXPECT_EQ(values[20], (short)std::lround(10 / 360.0 * 32767));
  EXPECT_EQ(levels[20], 32767);
  // Levels must rise strictly, so no two points of the curve share one level.
  for (size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1]) << i;
  // The ramp's middle sits at the mid level.
  for (const auto& b : {std::make_pair(1.0, 24575), std::make_pair(-1.0, 8192)}) {
    // The 170 steps from 30 to 200 put the middle at index 85. The mid level is rounded: 24575.25
    // becomes 24575 and 8191.75 becomes 8192.
    kvToneHueCurve(30, 200, 32767.0 * (0.5 + 0.25 * b.first), levels, values);
    EXPECT_EQ(levels[85], b.second) << b.first;
  }
}

TEST_F(BWToneEdge, ToneMiddleSaturation) {
  EXPECT_FLOAT_EQ(kvToneMiddleSaturation(0.3f, 0.6f, 0), 0.6f);
  // Opposite hues of equal strength are joined by a line straight through grey, so the result must
  // be under half a code.
  EXPECT_LT(kvToneMiddleSaturation(0.4f, 0.4f, 180) * 32767, 0.5f) << "the ramp passes through grey";
  // Two tones 90 degrees apart: the distance of their chord from grey.
  EXPECT_NEAR(kvToneMiddleSaturation(0.4f, 0.4f, 90), 0.4 * 0.4 / std::sqrt(0.32), 1e-6);
}

TEST_F(BWToneEdge, ToneAdjustKeepsTheLightness) {
  Rec in = workingRamp(48, 40, 0);
  planeOf(in.get(), 2).row(39).setTo(32767);
  // A separate copy is needed because the toning run below limits the value plane of its own
  // input.
  Rec untouched = makeRecord(48, 40, 3, [&](int x, int y, int k) { return planeOf(in.get(), k).at<short>(y, x); });

  // 0.01 or less: a copy, and the input as it was.
  ASSERT_EQ(kvBWToneAdjust(nullptr, in.get(), out_.get(), 0.01f, 30, 0.8f, 200, 0.8f, 0), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cv::norm(planeOf(out_.get(), k), planeOf(untouched.get(), k), cv::NORM_INF), 0.0) << k;
    EXPECT_EQ(cv::norm(planeOf(in.get(), k), planeOf(untouched.get(), k), cv::NORM_INF), 0.0) << k;
  }

  int calls = 0;
  // The callback counts its calls and returns 0, a request to stop. The single report comes at the
  // end, so the result is still 1.
  KVProgress prog{100, 100, [](int, int, void* u) { return ++*static_cast<int*>(u), 0; }, &calls, 0};
  ASSERT_EQ(kvBWToneAdjust(&prog, in.get(), out_.get(), 1.0f, 30, 0.5f, 210, 0.5f, 0), 1) << getErrMsg();
  EXPECT_EQ(calls, 1) << "a stop at the end cancels nothing";
  // The lightness comes back up to rounding (a code of L is 100/32767),
  // below the brightest values, where a toned colour of that lightness
  // leaves the RGB range and is clipped.
  cv::Mat diff;
  cv::absdiff(lightness(out_.get()), lightness(untouched.get()), diff);
  // Rows 0 to 33 only. Four codes are about 0.012 on the L scale of 0 to 100.
  EXPECT_LE(cv::norm(diff.rowRange(0, 34), cv::NORM_INF), 4.0);
  EXPECT_GT(cv::countNonZero(planeOf(out_.get(), 1)), 40 * 40) << "the image is toned";
  double hi = 0;
  cv::minMaxLoc(planeOf(in.get(), 2), nullptr, &hi);
  EXPECT_EQ(hi, 32766) << "the input's value plane is limited in place";

  // Equal hues: one hue over the whole image.
  ASSERT_EQ(kvBWToneAdjust(nullptr, in.get(), out_.get(), 1.0f, 120, 0.6f, 120, 0.6f, 0), 1);
  // 120 degrees is code 10922. The tolerance of 200 codes is a little over 2 degrees, and only
  // rows 8 to 31 are checked, away from the darkest and brightest ones.
  const int green = (int)std::lround(120 * 32767.0 / 360.0);
  int off = 0;
  for (int y = 8; y < 32; ++y)
    for (int x = 0; x < 48; ++x) off += std::abs(planeOf(out_.get(), 0).at<short>(y, x) - green) > 200;
  EXPECT_EQ(off, 0);
}

TEST_F(BWToneEdge, ToneMappingThroughOneStop) {
  // One row of black, a sample next to the stop at 0.5 (code 16383.5), and white; hue and
  // saturation start at 0.
  Rec in = makeRecord(3, 1, 3, [](int x, int, int k) { return k < 2 ? 0 : (x == 0 ? 0 : x == 1 ? 16384 : 32767); });
  const float hue[1] = {0.25f}, sat[1] = {0.5f}, val[1] = {0.75f}, pos[1] = {0.5f};
  ASSERT_EQ(kvBWToneMapping(nullptr, in.get(), out_.get(), hue, sat, val, pos, 1), 1) << getErrMsg();
  EXPECT_EQ(planeOf(out_.get(), 1).at<short>(0, 0), 0);
  EXPECT_EQ(planeOf(out_.get(), 2).at<short>(0, 0), 0);
  // At the stop each plane takes the stop's own fraction: 0.25, 0.5 and 0.75 of 32767. Two codes
  // of slack cover the sample lying half a code off.
  EXPECT_NEAR(planeOf(out_.get(), 0).at<short>(0, 1), 8192, 2);
  EXPECT_NEAR(planeOf(out_.get(), 1).at<short>(0, 1), 16384, 2);
  EXPECT_NEAR(planeOf(out_.get(), 2).at<short>(0, 1), 24575, 2);
  EXPECT_EQ(planeOf(in.get(), 2).at<short>(0, 2), 32766) << "no input value above 32766";
  clearErrMsg();
  EXPECT_EQ(kvBWToneMapping(nullptr, in.get(), out_.get(), hue, sat, val, pos, 0), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvBWToneMapping TERR -(char*): !hue_p || !sat_p || !val_p || !pos_p || count < 1"),
            std::string::npos);
}

TEST_F(BWToneEdge, PosterizeBands) {
  // The top band includes white: 32767 takes its value too.
  Rec in = makeRecord(5, 1, 3, [](int x, int, int k) {
    static const int v[5] = {0, 8190, 8191, 32766, 32767};
    return k == 2 ? v[x] : 1000 * (k + 1);
  });
  // With 4 bands the outputs are fifths of 32767 without their fraction: 6553, 13106 and 26213 for
  // the first, second and fourth. The second band begins at 8191, hence the samples on both sides
  // of it. One band gives half, 16383.
  const struct {
    int bands;
    float smoothing;
    short want[5];
  } cases[] = {{1, 0, {16383, 16383, 16383, 16383, 16383}}, {4, 0, {6553, 6553, 13106, 26213, 26213}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bands);
    // The user pointer only fills its place, as stopAll ignores it. The step must return 1 even
    // with a callback that asks to stop.
    KVProgress prog{10, 10, stopAll, &prog, 0};
    ASSERT_EQ(kvBWPosterize(&prog, in.get(), out_.get(), c.bands, c.smoothing), 1) << getErrMsg();
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(planeOf(out_.get(), 2).at<short>(0, x), c.want[x]) << x;
      EXPECT_EQ(planeOf(out_.get(), 1).at<short>(0, x), 2000);
    }
  }
  // Smoothed: one band gives one level below white.
  Rec flat = makeRecord(40, 30, 3, [](int x, int, int k) { return k == 2 ? x * 800 : 0; });
  ASSERT_EQ(kvBWPosterize(nullptr, flat.get(), out_.get(), 1, 0.5f), 1) << getErrMsg();
  // The comparison marks each pixel that is not 16383, so a zero count means the whole plane is
  // that one level.
  EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), 2) != 16383), 0);
  clearErrMsg();
  EXPECT_EQ(kvBWPosterize(nullptr, in.get(), out_.get(), 0, 0), -6);
  EXPECT_EQ(std::string(getErrMsg()).rfind("kvBWPosterizekvBWPosterize TERR -(char*): bands < 1\nTIME END: ", 0), 0u)
      << getErrMsg();
}

// ---- edge burn and border ------------------------------------------------------------

TEST_F(BWToneEdge, EdgeBurnFromTheLeft) {
  Rec in = makeRecord(400, 300, 3, [](int, int, int k) { return k == 2 ? 20000 : 500; });
  // Index 0 is the left side; the other three have strength 0 and take no part.
  const float strength[4] = {0.5f, 0, 0, 0}, size[4] = {0.2f, 0, 0, 0}, transition[4] = {0, 0, 0, 0};
  ASSERT_EQ(kvBWEdgeBurn(nullptr, in.get(), out_.get(), strength, size, transition), 1) << getErrMsg();
  const cv::Mat v = planeOf(out_.get(), 2);
  EXPECT_EQ(v.at<short>(150, 0), 20000 - 16384);
  for (int x : {40, 100, 399})
    EXPECT_NEAR(v.at<short>(150, x), 20000 - 16384 * std::exp(-25.0 * x / 400), 2) << x;
  EXPECT_EQ(cv::norm(planeOf(out_.get(), 0), planeOf(in.get(), 0), cv::NORM_INF), 0.0);

  // A strong burn leaves values below 0.
  const float hard[4] = {0.9f, 0, 0, 0};
  Rec dark = makeRecord(40, 30, 3, [](int, int, int k) { return k == 2 ? 1000 : 0; });
  ASSERT_EQ(kvBWEdgeBurn(nullptr, dark.get(), out_.get(), hard, size, transition), 1);
  // 0.9 * 32767 is 29490, so the pixel ends at -28490. The signed 16-bit plane can hold this, and
  // the step does not raise it to 0.
  EXPECT_EQ(planeOf(out_.get(), 2).at<short>(0, 0), 1000 - 29490);

  // All sides off: a copy.
  const float none[4] = {0.01f, -0.01f, 0.0f, 0.005f};
  ASSERT_EQ(kvBWEdgeBurn(nullptr, in.get(), out_.get(), none, size, transition), 1);
  EXPECT_EQ(cv::norm(planeOf(out_.get(), 2), planeOf(in.get(), 2), cv::NORM_INF), 0.0);
}

TEST_F(BWToneEdge, EdgeBurnPreviewMatchesTheFullRun) {
  Rec full = makeRecord(400, 300, 3, [](int, int, int k) { return k == 2 ? 30000 : 0; });
  const float strength[4] = {0.4f, 0.3f, -0.2f, 0.6f}, size[4] = {0.2f, 0.3f, 0.25f, 0.15f},
              transition[4] = {0.1f, 0, 0.2f, 0.05f};
  ASSERT_EQ(kvBWEdgeBurn(nullptr, full.get(), out_.get(), strength, size, transition), 1) << getErrMsg();
  const cv::Mat whole = planeOf(out_.get(), 2).clone();
  Rec preview = makeRecord(50, 30, 3, [](int, int, int k) { return k == 2 ? 30000 : 0; });
  // The preview stands for every fourth pixel of a 400 by 300 image, starting at column 100, row
  // 40. Its pixel (49, 29) is therefore (296, 156) of the full run, and the burn must be computed
  // from that place.
  preview->origImInfo = KVROI{4, 100, 40, 400, 300};
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(kvBWEdgeBurn(nullptr, preview.get(), out.get(), strength, size, transition), 1) << getErrMsg();
  // Counts pixels more than one code away from the full run, which leaves room for rounding.
  int off = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) off += std::abs(planeOf(out.get(), 2).at<short>(y, x) - whole.at<short>(40 + 4 * y, 100 + 4 * x)) > 1;
  EXPECT_EQ(off, 0);
}

TEST_F(BWToneEdge, BorderFrames) {
  // Row 600 is white and the rest 20000, so one image shows both the frame and the limit on bright
  // values.
  Rec in = makeRecord(1600, 1200, 3, [](int, int y, int k) { return k == 2 ? (y == 600 ? 32767 : 20000) : 0; });
  ASSERT_EQ(kvBWBorder(nullptr, in.get(), out_.get(), 0, 1.0f, 0.3f, 0.4f, 9), 1) << getErrMsg();
  const cv::Mat v = planeOf(out_.get(), 2);
  // The clear area runs from column 75 to 1525, both included, so the frame is 75 columns wide on
  // the left and 74 on the right. The rows follow the same pattern with 75 and 1125.
  for (int x : {0, 74, 1526, 1599}) EXPECT_EQ(v.at<short>(300, x), 0) << "column " << x;
  for (int x : {75, 800, 1525}) EXPECT_EQ(v.at<short>(300, x), 20000) << "column " << x;
  for (int y : {0, 74, 1126, 1199}) EXPECT_EQ(v.at<short>(y, 800), 0) << "row " << y;
  for (int y : {75, 1125}) EXPECT_EQ(v.at<short>(y, 800), 20000) << "row " << y;
  EXPECT_EQ(v.at<short>(600, 800), 32766) << "values above 32766 are limited";

  // White; no border (only the limit); an inset past the middle.
  ASSERT_EQ(kvBWBorder(nullptr, in.get(), out_.get(), 1, 1.0f, 0, 0, 0), 1);
  EXPECT_EQ(planeOf(out_.get(), 2).at<short>(10, 10), 32766);
  ASSERT_EQ(kvBWBorder(nullptr, in.get(), out_.get(), 2, 1.0f, 0, 0, 0), 1);
  EXPECT_EQ(planeOf(out_.get(), 2).at<short>(10, 10), 20000);
  // Column 10 would lie inside a frame. With type 2 it keeps the image, and only the limit to
  // 32766 applies.
  EXPECT_EQ(planeOf(out_.get(), 2).at<short>(600, 10), 32766);
  // If size 1.0 gives 75 pixels, 9.0 would give 675, more than half of the 1200 rows, so the
  // frames from opposite sides meet.
  ASSERT_EQ(kvBWBorder(nullptr, in.get(), out_.get(), 0, 9.0f, 0, 0, 0), 1);
  EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), 2)), 0) << "the whole plane is border";

  clearErrMsg();
  KVProgress prog{10, 10, stopAll, &prog, 0};
  // An unknown type is an error, -6, and not a cancel, although the callback would ask for a stop.
  EXPECT_EQ(kvBWBorder(&prog, in.get(), out_.get(), 3, 1.0f, 0, 0, 0), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvBWBorder TERR -(char*): wrong type\nTIME END: "), std::string::npos)
      << getErrMsg();
  EXPECT_EQ(kvBWBorder(&prog, in.get(), out_.get(), 0, 1.0f, 0, 0, 0), 1) << "a stop at the end cancels nothing";
}
