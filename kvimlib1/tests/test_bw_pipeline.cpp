// The black-and-white pipeline steps: preparation into the hue, saturation
// and value working image, finishing back into RGB, and the value curve.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

// Red, green and blue ramps against each other, and grey rows at the bottom.
Rec colourImage(int w, int h) {
  // The width must be at least 2, since the ramps divide by w - 1.
  Rec r(kvKVPImageCreate(IMTYPE_16S, w, h, 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The last four rows have equal red, green and blue. At height 40 these are rows 36 to 39,
      // and the round-trip test samples row 38.
      const bool grey = y >= h - 4;
      planeOf(r.get(), 0).at<short>(y, x) = (short)(x * 32767 / (w - 1));
      planeOf(r.get(), 1).at<short>(y, x) = grey ? (short)(x * 32767 / (w - 1)) : (short)(y * 32767 / (h - 1));
      planeOf(r.get(), 2).at<short>(y, x) = grey ? (short)(x * 32767 / (w - 1)) : (short)((w - 1 - x) * 20000 / (w - 1));
    }
  return r;
}

// Counts closing lines in the log text; each search resumes one character after the last hit, so
// none is counted twice.
int timeEnds(const std::string& ring) {
  int n = 0;
  for (size_t at = ring.find("TIME END: "); at != std::string::npos; at = ring.find("TIME END: ", at + 1)) ++n;
  return n;
}

// Supplies output records that start at 0 by 0, so a step has to size them itself. They are reused
// within a test, also across images of different size.
class BWPipeline : public CreativeTest {
 protected:
  Rec hsv_{kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)};
  Rec rgb_{kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)};
};

}  // namespace

TEST_F(BWPipeline, PrepareAndFinishRoundTrip) {
  Rec in = colourImage(64, 40);
  int calls = 0;
  // The callback counts its calls and, through the comma operator, returns 1 to go on. The counter
  // starts at 10 and the span is 300, hence 310 afterwards.
  KVProgress prog{300, 100, [](int, int, void* u) { return ++*static_cast<int*>(u), 1; }, &calls, 10};
  ASSERT_EQ(kvBWPrepare(&prog, in.get(), hsv_.get()), 1) << getErrMsg();
  EXPECT_EQ(calls, 1) << "only the span's end is reported";
  EXPECT_EQ(prog.current, 310);
  ASSERT_EQ(kvBWFinish(nullptr, hsv_.get(), rgb_.get()), 1) << getErrMsg();
  // The halved 16-bit conversions lose a few codes on saturated dark colours.
  for (int p = 0; p < 3; ++p) EXPECT_LE(cv::norm(planeOf(in.get(), p), planeOf(rgb_.get(), p), cv::NORM_INF), 6.0) << p;

  // Grey pixels: no saturation, the value is the grey level.
  for (int x = 0; x < 64; x += 7) {
    EXPECT_EQ(planeOf(hsv_.get(), 1).at<short>(38, x), 0) << x;
    EXPECT_NEAR(planeOf(hsv_.get(), 2).at<short>(38, x), planeOf(in.get(), 0).at<short>(38, x), 1) << x;
  }
  // In place too.
  Rec io = colourImage(64, 40);
  // Without a progress record, and with one record as both input and output. The result must equal
  // the separate output exactly, so no pixel may be read after it was overwritten.
  ASSERT_EQ(kvBWPrepare(nullptr, io.get(), io.get()), 1) << getErrMsg();
  for (int p = 0; p < 3; ++p) EXPECT_EQ(cv::norm(planeOf(io.get(), p), planeOf(hsv_.get(), p), cv::NORM_INF), 0.0);
}

// The steps neither log their name nor test the flag; they leave it as they
// found it and still end with TIME END.
TEST_F(BWPipeline, StepsLeaveTheBusyFlagAsFound) {
  Rec in = colourImage(16, 12);
  Rec onePlane(kvKVPImageCreate(IMTYPE_16S, 16, 12, 1));
  const float levels[2] = {0, 1}, values[2] = {1, 0};
  // Each step is wrapped to take only its input, so one loop can check them all alike. The other
  // arguments are valid; only the input decides between success and refusal. Expected texts must
  // match to the letter, including the spelling kvBwCurving.
  const struct {
    const char* what;
    std::function<int(KVPImage*)> run;
    const char* badText;
  } steps[] = {
      {"prepare", [&](KVPImage* i) { return kvBWPrepare(nullptr, i, hsv_.get()); },
       "kvBWPrepare - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
      {"finish", [&](KVPImage* i) { return kvBWFinish(nullptr, i, hsv_.get()); },
       "kvBWFinish - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
      {"curving", [&](KVPImage* i) { return kvBWCurving(nullptr, i, hsv_.get(), levels, values, 2); },
       "kvBwCurving - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
  };
  for (const auto& s : steps)
    for (unsigned char flag : {0, 1}) {
      SCOPED_TRACE(std::string(s.what) + " flag " + std::to_string(flag));
      kvBusyFlag = flag;
      clearErrMsg();
      EXPECT_EQ(s.run(in.get()), 1);
      std::string ring = getErrMsg();
      // rfind with position 0 is a starts-with test. The log of a successful run opens with the
      // clone's entry, so nothing, not even the step's name, was written before it.
      EXPECT_EQ(ring.rfind("KVPImClone-", 0), 0u) << ring;
      EXPECT_EQ(timeEnds(ring), 1);
      EXPECT_EQ(kvBusyFlag.load(), flag);

      clearErrMsg();
      EXPECT_EQ(s.run(onePlane.get()), -6);
      ring = getErrMsg();
      // The closing line follows the refusal text directly, with nothing in between.
      EXPECT_EQ(ring.rfind(std::string(s.badText) + "TIME END: ", 0), 0u) << ring;
      EXPECT_EQ(kvBusyFlag.load(), flag);
    }
  clearErrMsg();
  EXPECT_EQ(kvBWPrepare(nullptr, nullptr, hsv_.get()), -6);
  // A null record fails the same check as two records of different type, so it gets that message.
  // Below, curving shows the same for a null output.
  EXPECT_EQ(std::string(getErrMsg()).rfind("kvBWPrepare - in_p->type != out_p->typeTIME END: ", 0), 0u);
  clearErrMsg();
  EXPECT_EQ(kvBWCurving(nullptr, in.get(), nullptr, levels, values, 2), -6);
  EXPECT_EQ(std::string(getErrMsg()).rfind("kvBwCurving - in_p->type != out_p->typeTIME END: ", 0), 0u);
}

TEST_F(BWPipeline, CurvingMapsTheValuePlane) {
  Rec in(kvKVPImageCreate(IMTYPE_16S, 6, 1, 3));
  const short samples[6] = {0, 1, 8190, 16383, 30000, 32767};
  for (int x = 0; x < 6; ++x) {
    // Each pixel of hue and saturation gets its own number, so a shifted, swapped or remapped
    // plane would show in the checks below.
    planeOf(in.get(), 0).at<short>(0, x) = (short)(1000 + x);
    planeOf(in.get(), 1).at<short>(0, x) = (short)(2000 + x);
    planeOf(in.get(), 2).at<short>(0, x) = samples[x];
  }
  // Row 0 holds the levels and row 1 the values, both as fractions of 32767.
  const float inverted[2][2] = {{0, 1}, {1, 0}};
  const float identity[2][5] = {{0, 0.25f, 0.5f, 0.75f, 1}, {0, 0.25f, 0.5f, 0.75f, 1}};
  // The level 0.5 is 16383.5 and the value 0.25 is 8191.75. Both lose their fraction: sample 16383
  // already counts as reaching the level and becomes 8191, while 8190 stays.
  const float single[2][1] = {{0.5f}, {0.25f}};
  const struct {
    const char* what;
    const float* levels;
    const float* values;
    int n;
    short want[6];
    // The identity may be off by one code because its inner points fall between codes: 0.25 *
    // 32767 is 8191.75. The other two curves must be exact.
    int tolerance;
  } cases[] = {
      // Black becomes white: a value mapped to the last level is not mapped
      // a second time.
      {"two points inverted", inverted[0], inverted[1], 2, {32767, 32766, 24577, 16384, 2767, 0}, 0},
      {"identity", identity[0], identity[1], 5, {0, 1, 8190, 16383, 30000, 32767}, 1},
      // One point: below its level unchanged, from it up its value.
      {"one point", single[0], single[1], 1, {0, 1, 8190, 8191, 8191, 8191}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    KVProgress untouched{100, 100, [](int, int, void* u) { return ++*static_cast<int*>(u), 1; }, &calls, 3};
    ASSERT_EQ(kvBWCurving(&untouched, in.get(), hsv_.get(), c.levels, c.values, c.n), 1) << getErrMsg();
    // Curving leaves the progress record alone: no call, and the counter stays at 3.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(untouched.current, 3);
    for (int x = 0; x < 6; ++x) {
      EXPECT_NEAR(planeOf(hsv_.get(), 2).at<short>(0, x), c.want[x], c.tolerance) << x;
      EXPECT_EQ(planeOf(hsv_.get(), 0).at<short>(0, x), 1000 + x);
      EXPECT_EQ(planeOf(hsv_.get(), 1).at<short>(0, x), 2000 + x);
    }
  }
  // In place the same.
  Rec io(kvKVPImageCreate(IMTYPE_16S, 6, 1, 3));
  // The in-place run overwrites its input, so it gets a copy and leaves the original for the
  // separate run it is compared with.
  ASSERT_EQ(kvKVPImageClone(in.get(), io.get(), 0), 1);
  ASSERT_EQ(kvBWCurving(nullptr, io.get(), io.get(), inverted[0], inverted[1], 2), 1) << getErrMsg();
  ASSERT_EQ(kvBWCurving(nullptr, in.get(), hsv_.get(), inverted[0], inverted[1], 2), 1);
  EXPECT_EQ(cv::norm(planeOf(io.get(), 2), planeOf(hsv_.get(), 2), cv::NORM_INF), 0.0);

  clearErrMsg();
  EXPECT_EQ(kvBWCurving(nullptr, in.get(), hsv_.get(), single[0], single[1], 0), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvBwCurving - n < 1 || !levels || !values"), std::string::npos);
}

namespace {
// A working image of one colour with one odd pixel, as the preparation makes it.
Rec workingImage(int w, int h, short r, short g, short b) {
  // The pixel at (w / 2, h / 2) is 30000 in all three planes, a bright grey without saturation
  // amid one uniform colour.
  Rec rgb = makeRecord(w, h, 3, [&](int x, int y, int k) {
    if (x == w / 2 && y == h / 2) return 30000;
    return (int)(k == 0 ? r : k == 1 ? g : b);
  });
  Rec hsv(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns a record.
  EXPECT_EQ(kvBWPrepare(nullptr, rgb.get(), hsv.get()), 1);
  return hsv;
}
}  // namespace

// The first conversion builds the colour reference (the median-filtered
// colour image); later ones leave it alone, whatever image they get.
TEST_F(BWPipeline, ConversionBuildsTheColourReferenceOnce) {
  // In a 24 by 20 image the odd pixel is at column 12, row 10, which the code below reads as
  // at(10, 12).
  Rec in = workingImage(24, 20, 20000, 8000, 3000);
  KvTempImage ref;
  int calls = 0;
  KVProgress prog{300, 100, [](int, int, void* u) { return ++*static_cast<int*>(u), 1; }, &calls, 10};
  ASSERT_EQ(kvBWConversion(&prog, in.get(), hsv_.get(), ref.get(), 12345, 2), 1) << getErrMsg();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(prog.current, 310);
  // The reference started empty, so this flag shows that the conversion gave it planes. Both
  // checks are fatal because the reads below would fail without them.
  ASSERT_EQ(ref.get()->memFlags, (uint32_t)KV_MEM_IPP);
  ASSERT_EQ(ref.get()->width, 24);
  // Type 2: hue and value kept, no saturation left.
  for (int p : {0, 2}) EXPECT_EQ(cv::norm(planeOf(hsv_.get(), p), planeOf(in.get(), p), cv::NORM_INF), 0.0) << p;
  EXPECT_EQ(cv::countNonZero(planeOf(hsv_.get(), 1)), 0);
  // The reference keeps the colour, with the odd pixel filtered away.
  EXPECT_NEAR(planeOf(ref.get(), 1).at<short>(10, 12), planeOf(in.get(), 1).at<short>(3, 3), 2);
  EXPECT_NEAR(planeOf(ref.get(), 2).at<short>(10, 12), planeOf(in.get(), 2).at<short>(3, 3), 2);
  // planeOf gives a view of the record's own memory. Without the clone the later comparison would
  // set the plane against itself and could not fail.
  const cv::Mat built = planeOf(ref.get(), 1).clone();

  // Size and colour both differ from the first image, so a rebuilt reference would show in its
  // width or its pixels.
  Rec other = workingImage(30, 16, 1000, 1000, 30000);
  ASSERT_EQ(kvBWConversion(nullptr, other.get(), hsv_.get(), ref.get(), 0, 0), 1) << getErrMsg();
  EXPECT_EQ(ref.get()->width, 24);
  EXPECT_EQ(cv::norm(planeOf(ref.get(), 1), built, cv::NORM_INF), 0.0);

  // The grey result turns back into equal red, green and blue.
  ASSERT_EQ(kvBWConversion(nullptr, in.get(), hsv_.get(), ref.get(), 0, 2), 1);
  ASSERT_EQ(kvBWFinish(nullptr, hsv_.get(), rgb_.get()), 1);
  EXPECT_EQ(cv::norm(planeOf(rgb_.get(), 0), planeOf(rgb_.get(), 1), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(planeOf(rgb_.get(), 0), planeOf(rgb_.get(), 2), cv::NORM_INF), 0.0);
  // Without saturation, red, green and blue all equal the value, so the working image's value
  // plane predicts the grey level.
  EXPECT_NEAR(planeOf(rgb_.get(), 0).at<short>(2, 2), planeOf(in.get(), 2).at<short>(2, 2), 1);
}

TEST_F(BWPipeline, ConversionCapsTheBrightnessAndRefusesBadTypes) {
  Rec in = workingImage(8, 6, 32767, 32767, 32767);
  // Set directly, so that the input holds 32767 whatever the preparation's rounding made of white.
  // The conversion must bring it down to 32766.
  planeOf(in.get(), 2).setTo(32767);
  KvTempImage ref;
  ASSERT_EQ(kvBWConversion(nullptr, in.get(), hsv_.get(), ref.get(), 0, 2), 1) << getErrMsg();
  double lo = 0, hi = 0;
  cv::minMaxLoc(planeOf(hsv_.get(), 2), &lo, &hi);
  EXPECT_EQ(hi, 32766);

  // A record over memory of the test's own: value initialisation leaves memFlags at 0, and the
  // vector has to outlive the record.
  KVPImage foreign{};
  std::vector<short> own(8 * 6 * 3);
  foreign.type = IMTYPE_16S;
  foreign.width = 8;
  foreign.height = 6;
  foreign.numPlane = 3;
  // The pitch is in bytes: 8 samples of 2 bytes. One plane is then 8 * 6 = 48 samples, the step
  // between plane pointers below.
  foreign.pitch = 16;
  for (int p = 0; p < 3; ++p) foreign.plane[p] = own.data() + p * 48;
  for (unsigned char flag : {0, 1}) {
    kvBusyFlag = flag;
    // The first two cases have a good reference and a bad type, the last two a good type and a bad
    // reference.
    const struct {
      int type;
      KVPImage* ref;
      const char* text;
    } cases[] = {{5, ref.get(), "wrong cc type"},
                 {-1, ref.get(), "wrong cc type"},
                 {2, nullptr, "kvBWConversion - !colorRef_p"},
                 {2, &foreign, "kvBWConversion - colorRef_p holds planes of its own"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " flag " + std::to_string(flag));
      clearErrMsg();
      EXPECT_EQ(kvBWConversion(nullptr, in.get(), hsv_.get(), c.ref, 0, c.type), -6);
      EXPECT_NE(std::string(getErrMsg()).find(std::string(c.text) + "TIME END: "), std::string::npos) << getErrMsg();
      EXPECT_EQ(kvBusyFlag.load(), flag);
    }
  }
  EXPECT_EQ(foreign.memFlags, 0u) << "the caller's planes stay the caller's";
}
