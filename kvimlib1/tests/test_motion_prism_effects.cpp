// The motion-blur and split-prism effects: copies, per-plane blur and its
// progress, the one-plane cache, stops, refusals; the prism's shift by the
// ring radius, no facets, small images, the spacing bound, in-place calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "effecta/bokeh.h"

namespace {

// Gives each test an empty message ring, so the ringCount checks count only that test's own
// messages, and clears the busy flag afterwards, so a test that ends with it set cannot disturb
// the next one.
class MotionPrismEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

// Fills a parameter block from zeroed memory, so whatever is not assigned below is 0. The default
// centre (60, 50) is the middle of a 120 x 100 image; tests with other sizes where the centre
// matters pass their own.
SplitPrismParams prism(float spacing, int count, float softness, int layout = 0, cv::Point centre = {60, 50}) {
  SplitPrismParams p;
  std::memset(&p, 0, sizeof p);
  p.centreX = centre.x;
  p.centreY = centre.y;
  p.facetSpacing = spacing;
  p.facetCount = count;
  p.softness = softness;
  p.layout = layout;
  return p;
}

// Counts the callback's calls.
struct Counter {
  int calls = 0;
  static int call(int, int, void* u) {
    ++static_cast<Counter*>(u)->calls;
    return 1;
  }
  // The record holds a pointer to this counter, so the counter must outlive every call that uses
  // the record.
  KVProgress record() { return KVProgress{1000, 1000, &Counter::call, this, 0}; }
};

}  // namespace

TEST_F(MotionPrismEffects, MotionBlurCopiesAtZeroAndBlursEveryPlaneAlike) {
  Rec in = photoRecord(90, 70, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  // Field order: mode, amount, centre x, centre y, angle. Amount 0 makes the first run a plain
  // copy although a centre and an angle are set.
  MotionBlurParams p{4, 0, 40, 30, 20};
  ASSERT_EQ(kvbMotionBlur(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(in.get(), k))) << k;
  // Every plane through the same path: one progress step per plane.
  for (const int mode : {0, 4}) {
    SCOPED_TRACE(mode);
    p.mode = mode;
    p.amount = 25;
    Counter counter;
    KVProgress prog = counter.record();
    // The slot still holds the state of the run before, with another mode or amount; the output
    // must follow the new parameters.
    ASSERT_EQ(kvbMotionBlur(slot.ptr(), &prog, in.get(), out.get(), &p), 1) << getErrMsg();
    EXPECT_EQ(counter.calls, 1 + 3 + 1) << "open, a step per plane, done";
    const cv::Point2d c(40, 30);
    for (int k = 0; k < 3; ++k) {
      cv::Mat expected(70, 90, CV_16SC1);
      applyMotionBlur(planeOf(in.get(), k), expected, mode, 25, &c, 20, 1);
      // The effect stores no sample below 0 while applyMotionBlur may return some, so the
      // reference is clamped the same way before the exact comparison.
      cv::max(expected, 0, expected);
      EXPECT_TRUE(samePlane(planeOf(out.get(), k), expected)) << k;
    }
  }
}

// The bicubic remaps ring below 0 beside a sharp edge (the log-polar pair
// of the rotation and radial blurs, the shifts of the prism): the outputs
// hold no sample below 0, and the rest of each plane is as computed.
TEST_F(MotionPrismEffects, SharpEdgesGiveNoSampleBelowZero) {
  // A white square on black, off the centre of the motion.
  Rec in = makeRecord(64, 48, 1, [](int x, int y, int) { return x >= 36 && x < 52 && y >= 12 && y < 28 ? 32767 : 0; });
  // The square covers columns 36..51 and rows 12..27, so this centre lies outside it and both
  // motions drag its edges.
  const cv::Point2d centre(20, 30);
  const struct {
    const char* name;
    int mode, amount;
  } blurs[] = {{"rotation", 0, 30}, {"radial", 1, 40}};
  for (const auto& b : blurs) {
    SCOPED_TRACE(b.name);
    cv::Mat raw(48, 64, CV_16SC1);
    applyMotionBlur(planeOf(in.get(), 0), raw, b.mode, b.amount, &centre, 0, 1);
    double lo;
    cv::minMaxLoc(raw, &lo);
    // Without an undershoot in the raw blur, the clamped comparison below would pass even if the
    // effect never clamped; this stops the test if the picture no longer provokes one.
    ASSERT_LT(lo, 0) << "the fixture rings below 0";
    Rec out = emptyRecord(1);
    SlotGuard slot;
    const MotionBlurParams p{b.mode, b.amount, (int)centre.x, (int)centre.y, 0};
    ASSERT_EQ(kvbMotionBlur(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    cv::max(raw, 0, raw);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 0), raw));
  }
  for (const int layout : {0, 1}) {
    SCOPED_TRACE(layout);
    Rec out = emptyRecord(1);
    SlotGuard slot;
    // The centre lies in the middle of the white square, and the ring is 0.3 of the shorter side:
    // 0.3 x 48 = 14.4 pixels.
    const SplitPrismParams p = prism(0.3f, 3, 0.5f, layout, {44, 20});
    ASSERT_EQ(kvbSplitPrism(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    double lo, hi;
    cv::minMaxLoc(planeOf(out.get(), 0), &lo, &hi);
    // The minimum must be exactly 0: the black ground survives and nothing falls under it. The
    // maximum shows that the white square is still there at nearly full strength, which an empty
    // output would fail.
    EXPECT_EQ(lo, 0);
    EXPECT_GT(hi, 30000);
  }
}

TEST_F(MotionPrismEffects, OnlyOnePlaneResultsAreKept) {
  // With 64 x 48 pixels the line length is trunc(55.43 x 30/200) = 8, so this is a real blur and
  // not the copy that a length of 0 gives.
  const MotionBlurParams p{3, 30, 0, 0, 45};
  for (const int planes : {1, 3}) {
    SCOPED_TRACE(planes);
    Rec in = photoRecord(64, 48, planes), out = emptyRecord(planes);
    ASSERT_TRUE(in);
    SlotGuard slot;
    ASSERT_EQ(kvbMotionBlur(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
    const cv::Mat first = planeOf(out.get(), 0).clone();
    // Wiping the output between two identical calls tells the cases apart: a kept result leaves
    // the zeros, a new computation writes the picture back.
    planeOf(out.get(), 0).setTo(0);
    ASSERT_EQ(kvbMotionBlur(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
    if (planes == 1) {
      EXPECT_EQ(cv::countNonZero(planeOf(out.get(), 0)), 0) << "the kept result stands";
      EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
    } else {
      EXPECT_TRUE(samePlane(planeOf(out.get(), 0), first)) << "computed again";
    }
  }
}

TEST_F(MotionPrismEffects, AStopClearsTheChangedBitAndTheNextCallComputes) {
  // One plane, so a kept result would stand on the next call.
  Rec in = photoRecord(64, 48, 1), out = emptyRecord(1);
  ASSERT_TRUE(in);
  const MotionBlurParams mb{4, 30, 0, 0, 0};
  const SplitPrismParams sp = prism(0.1f, 3, 1.0f);
  using Run = std::function<int(void**, KVProgress*)>;
  // Both effects write to the same output record. The first one's finished call leaves the changed
  // bit set, so in the second round the stopped call really has to clear it.
  const Run runs[] = {
      [&](void** s, KVProgress* pr) { return kvbMotionBlur(s, pr, in.get(), out.get(), &mb); },
      [&](void** s, KVProgress* pr) { return kvbSplitPrism(s, pr, in.get(), out.get(), &sp); },
  };
  for (const Run& run : runs) {
    SlotGuard slot;
    StopAt stop;
    // Call 1 opens the progress, so call 2 is the step of the only plane.
    stop.stopAt = 2;  // the first step
    KVProgress prog = stop.record();
    EXPECT_EQ(run(slot.ptr(), &prog), 0);
    EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
    EXPECT_EQ(kvBusyFlag.load(), 0);
    stop.stopAt = 0;
    prog.current = 0;
    // Same slot, same parameters: if the stopped run had been recorded as a kept result, this call
    // would return without computing and the changed bit would stay clear.
    ASSERT_EQ(run(slot.ptr(), &prog), 1) << getErrMsg();
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  }
}

TEST_F(MotionPrismEffects, BadInputIsRefused) {
  Rec in = photoRecord(40, 30, 1), out = emptyRecord(1);
  ASSERT_TRUE(in);
  SlotGuard slot;
  // The negative amount is refused by an OpenCV exception from the blur itself, the other cases by
  // the effects' own text messages. All of them come back as -6, so only the message ring tells
  // them apart.
  const MotionBlurParams negative{4, -5, 0, 0, 0};
  EXPECT_EQ(kvbMotionBlur(slot.ptr(), nullptr, in.get(), out.get(), &negative), -6);
  EXPECT_EQ(ringCount("kvbMotionBlur TERR - OCV Error: "), 1) << getErrMsg();
  const SplitPrismParams many = prism(0.1f, 300, 1.0f);
  EXPECT_EQ(kvbSplitPrism(slot.ptr(), nullptr, in.get(), out.get(), &many), -6);
  EXPECT_EQ(ringCount("kvbSplitPrism TERR -(char*): kvbSplitPrism - facetCount > 256\n"), 1) << getErrMsg();
  Rec bytes(kvKVPImageCreate(IMTYPE_8U, 20, 10, 3));
  const MotionBlurParams fine{4, 5, 0, 0, 0};
  const SplitPrismParams one = prism(0.1f, 1, 1.0f);
  SlotGuard s2;
  EXPECT_EQ(kvbMotionBlur(s2.ptr(), nullptr, bytes.get(), out.get(), &fine), -6);
  EXPECT_EQ(kvbSplitPrism(s2.ptr(), nullptr, bytes.get(), out.get(), &one), -6);
  EXPECT_EQ(ringCount("kvbMotionBlur TERR -(char*): kvbMotionBlur - in_p->type != 16S\n"), 1);
  EXPECT_EQ(ringCount("kvbSplitPrism TERR -(char*): kvbSplitPrism - in_p->type != 16S\n"), 1);
}

TEST_F(MotionPrismEffects, OneFacetShiftsDownByTheRadius) {
  // 120 x 100: the grid is the image (scale 1). Spacing 0.1 of 100 is a ring
  // of 10 pixels, spacing 0 the 1-pixel bound; facet 0 lies straight below.
  Rec in = photoRecord(120, 100, 3);
  ASSERT_TRUE(in);
  const struct {
    float spacing;
    int shift;
  } cases[] = {{0.1f, 10}, {0.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    Rec out = emptyRecord();
    SlotGuard slot;
    const SplitPrismParams p = prism(c.spacing, 1, 2.0f);
    ASSERT_EQ(kvbSplitPrism(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    for (int k = 0; k < 3; ++k) {
      const cv::Mat o = planeOf(out.get(), k), i = planeOf(in.get(), k);
      // Output row y holds input row y - shift: for a shift of 10, rows 10..99 equal input rows
      // 0..89. Exact equality also means that a lone facet passes its samples unscaled.
      EXPECT_TRUE(samePlane(o.rowRange(c.shift, 100), i.rowRange(0, 100 - c.shift))) << k;
      // The rows that the shifted copy does not reach stay 0; the edge is not replicated into
      // them.
      EXPECT_EQ(cv::countNonZero(o.rowRange(0, c.shift)), 0) << k;
    }
  }
}

TEST_F(MotionPrismEffects, PrismFacetsAndTheirJoins) {
  Rec in = makeRecord(60, 50, 1, [](int, int, int) { return 1000; });
  // No facets: every plane stays 0.
  {
    Rec out = emptyRecord(1);
    SlotGuard slot;
    const SplitPrismParams none = prism(0.1f, 0, 1.0f);
    ASSERT_EQ(kvbSplitPrism(slot.ptr(), nullptr, in.get(), out.get(), &none), 1);
    // Even with nothing to draw, the output record must have taken the input's size.
    EXPECT_EQ(out->width, 60);
    EXPECT_EQ(cv::countNonZero(planeOf(out.get(), 0)), 0);
  }
  // A small image lays the facets out at full size; softness 0.5 of a
  // 10-pixel spacing gives k = 0 (a deviation of 1). The soft masks of the
  // facets add up to about 255, so a flat picture stays flat where every
  // shifted copy covers it.
  for (const int layout : {0, 1}) {
    SCOPED_TRACE(layout);
    Rec out = emptyRecord(1);
    SlotGuard slot;
    const SplitPrismParams p = prism(0.2f, 4, 0.5f, layout, {30, 25});
    ASSERT_EQ(kvbSplitPrism(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    // Columns 22..37 and rows 22..27 keep clear of the borders: a shift of 10 pixels reads at most
    // columns 12..47 and rows 12..37, inside the 60 x 50 image.
    const cv::Mat middle = planeOf(out.get(), 0)(cv::Rect(22, 22, 16, 6));
    double lo, hi;
    cv::minMaxLoc(middle, &lo, &hi);
    // The 1.5 % tolerance allows the masks to add up to between about 251 and 259 instead of 255.
    EXPECT_GE(lo, 985);
    EXPECT_LE(hi, 1015);
  }
}

TEST_F(MotionPrismEffects, InPlaceCallsReadTheUnchangedInput) {
  Rec in = photoRecord(80, 60, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  const SplitPrismParams sp = prism(0.15f, 3, 1.0f);
  const MotionBlurParams mb{0, 20, 30, 20, 0};
  // One slot per call, so no call can reuse what another one kept.
  SlotGuard a, b, c, d;
  ASSERT_EQ(kvbSplitPrism(a.ptr(), nullptr, in.get(), out.get(), &sp), 1);
  // A second, identical photograph serves as input and output at once, while the first stays
  // intact as the source of the reference result.
  Rec same = photoRecord(80, 60, 3);
  ASSERT_EQ(kvbSplitPrism(b.ptr(), nullptr, same.get(), same.get(), &sp), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(same.get(), k), planeOf(out.get(), k))) << k;
  // This overwrites the prism's reference in the output record, so the prism comparison has to
  // come first.
  ASSERT_EQ(kvbMotionBlur(c.ptr(), nullptr, in.get(), out.get(), &mb), 1);
  Rec again = photoRecord(80, 60, 3);
  ASSERT_EQ(kvbMotionBlur(d.ptr(), nullptr, again.get(), again.get(), &mb), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(again.get(), k), planeOf(out.get(), k))) << k;
}

TEST(MotionPrismExports, TheLibraryExportsBothEffects) {
  std::string error;
  void* lib = openBuiltLibrary(error);
  ASSERT_TRUE(lib) << error;
  // The lookup uses the plain name, so it finds the function only if the library exports it
  // unmangled.
  auto motion = reinterpret_cast<kvbMotionBlur_t>(dlsym(lib, "kvbMotionBlur"));
  auto prismFn = reinterpret_cast<kvbSplitPrism_t>(dlsym(lib, "kvbSplitPrism"));
  ASSERT_TRUE(motion && prismFn);
  Rec in = makeRecord(30, 20, 1, [](int x, int, int) { return 100 * x; }), out = emptyRecord(1);
  void* slot = nullptr;
  const MotionBlurParams p{4, 0, 0, 0, 0};
  EXPECT_EQ(motion(&slot, nullptr, in.get(), out.get(), &p), 1);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
  dlclose(lib);
  // The slot is released with std::free and no call into the library, so this can follow dlclose.
  std::free(slot);
}
