// The edge-burn mask and the burn, the rectangular frame of a plane and the
// border effect: values at the edges, the dead band, saturation, the frame's
// edges, previews anywhere in the image, the cap and the refusals.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"

namespace {

// Settings for the four sides, one array entry per side. The checks below use 0 as the left, 1 as
// the top and 3 as the bottom. All zeros leave every side off, so a test sets just the sides it
// needs.
struct Sides {
  float strength[4] = {0, 0, 0, 0}, size[4] = {0, 0, 0, 0}, transition[4] = {0, 0, 0, 0};
};

// The mask starts at 777, a value no test expects, so a pixel that burnEdgeGradient leaves
// unwritten shows up. A height or width of 0 takes the mask's own size as the full size; a preview
// has to pass the real one.
cv::Mat burnMask(const Sides& s, int cols, int rows, int dec = 1, int left = 0, int top = 0, int height = 0,
                 int width = 0) {
  cv::Mat m(rows, cols, CV_16SC1, cv::Scalar(777));
  burnEdgeGradient(m, s.strength, s.size, s.transition, dec, left, top, height ? height : rows, width ? width : cols);
  return m;
}

// The frame as lines on the full-size rectangle and a flood fill from the
// plane's centre: at full size the per-pixel rule must give the same.
cv::Mat linesAndFill(int w, int h, float size) {
  // Worked example, 101 x 77 at size 1.3: m = 77 / 16 = 4, f = 5.2, d = 5, R = (int)95.8 = 95 and
  // B = (int)71.8 = 71. R and B are truncated after the subtraction, so R is not w − d, which
  // would be 96.
  const int m = std::min(h, w) / 16;
  const float f = (float)m * size;
  const int d = (int)f, R = (int)((float)w - f), B = (int)((float)h - f);
  cv::Mat mask(h, w, CV_8UC1, cv::Scalar(0));
  cv::line(mask, {d, d}, {R, d}, 255, 1, cv::LINE_8);
  cv::line(mask, {R, d}, {R, B}, 255, 1, cv::LINE_8);
  cv::line(mask, {R, B}, {d, B}, 255, 1, cv::LINE_8);
  cv::line(mask, {d, B}, {d, d}, 255, 1, cv::LINE_8);
  // The centre has to lie inside the closed rectangle for the fill to stay within it. The lines
  // are 255 as well, so after the inversion both they and the inside are 0 and just the frame is
  // 255.
  cv::floodFill(mask, cv::Point(w / 2, h / 2), 255, nullptr, 0, 0, 4);
  return ~mask;
}

// Zeroing the whole record first gives the fields not set here, such as borderSeed, a defined
// value of 0.
BorderParams borderRecord(int type, float size, int r = 0, int g = 0, int b = 0) {
  BorderParams p;
  std::memset(&p, 0, sizeof p);
  p.borderType = type;
  p.borderSize = size;
  p.rValue = r;
  p.gValue = g;
  p.bValue = b;
  return p;
}

// Each test starts with an empty message ring, because the refusals count lines in it. The busy
// flag is dropped afterwards so that a test that ends early cannot make later effect calls refuse.
class BorderEffect : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST(EdgeBurn, OneSideFallsOffExponentially) {
  Sides s;
  s.strength[0] = 1;
  s.size[0] = 1;
  const cv::Mat m = burnMask(s, 1000, 3);
  // Distance 0 gives exp(0) = 1, so the edge itself carries the full 32767.
  EXPECT_EQ(m.at<short>(1, 0), 32767);
  EXPECT_EQ(m.at<short>(1, 500), 19874);  // 32767·exp(−0.5 / (1 + 1e-6))
  EXPECT_EQ(m.at<short>(1, 999), (short)std::nearbyint(32767.0 * std::exp(-0.999 / (1 + 1e-6))));
  // The same side of a preview at decimation 4 from x = 200: its pixel 75
  // is the full-size column 500.
  const cv::Mat p = burnMask(s, 100, 3, 4, 200, 0, 3, 1000);
  EXPECT_EQ(p.at<short>(0, 75), 19874);
  // Each side measures from its own edge; the bottom side with a transition.
  Sides b;
  b.strength[3] = 0.5f;
  b.size[3] = 0.5f;
  b.transition[3] = 0.5f;
  const cv::Mat mb = burnMask(b, 4, 200);
  // Row 199 lies 1/200 from the bottom: the edge value is rounded, then
  // weighed by the strength and rounded again.
  const double v = std::nearbyint(32767.0 * std::exp((double)(-0.005f / 0.5f) / (1.0 + 1e-6)));
  // With these numbers v is 32441, and half of it, 16220.5, rounds to the even neighbour 16220.
  EXPECT_EQ(mb.at<short>(199, 2), (short)std::nearbyint(0.5f * (float)v));
  // The last row being darker than the first proves that the distance is counted from the bottom,
  // not from row 0.
  EXPECT_GT(mb.at<short>(199, 2), mb.at<short>(0, 2));
}

TEST(EdgeBurn, DeadBandsSaturationAndTheBurn) {
  Sides off;
  // Each of the two sides fails on one value alone: side 1 has a large size but almost no
  // strength, side 2 full strength but a tiny size.
  off.strength[1] = 0.005f;  // inside the dead band
  off.size[1] = 5;
  off.strength[2] = 1;
  off.size[2] = 0.01f;  // switched off
  const cv::Mat zero = burnMask(off, 30, 20);
  // Since the mask was filled with 777, a count of 0 also shows that switched-off sides still get
  // zeros written.
  EXPECT_EQ(cv::countNonZero(zero), 0);
  cv::Mat plane(20, 30, CV_16SC1, cv::Scalar(12345));
  // The burn below runs in place, so the original values must be kept in a separate copy to
  // compare with.
  const cv::Mat before = plane.clone();
  burnEdge(plane, plane, zero);
  EXPECT_TRUE(samePlane(plane, before));

  // Two full-strength sides saturate in the corner; negative ones lighten.
  Sides two;
  two.strength[0] = two.strength[1] = 1;
  two.size[0] = two.size[1] = 1;
  // The plain sum would be 65534, which wraps to −2 in a short; the mask must clamp it to 32767.
  EXPECT_EQ(burnMask(two, 30, 20).at<short>(0, 0), 32767);
  Sides light;
  light.strength[0] = light.strength[1] = -1;
  light.size[0] = light.size[1] = 1;
  const cv::Mat neg = burnMask(light, 30, 20);
  // Here the sum is −65534 and the clamp is the lower limit of a short, one step beyond −32767.
  EXPECT_EQ(neg.at<short>(0, 0), -32768);
  cv::Mat white(20, 30, CV_16SC1, cv::Scalar(32767)), out(20, 30, CV_16SC1);
  cv::Mat small(20, 30, CV_16SC1, cv::Scalar(-10));
  // The burn subtracts the mask: 32767 − (−10) = 32777, which has to stop at 32767 rather than
  // wrap to a negative value.
  burnEdge(white, out, small);
  EXPECT_EQ(cv::countNonZero(out != 32767), 0);
  cv::Mat dark(20, 30, CV_16SC1, cv::Scalar(100));
  burnEdge(dark, dark, burnMask(two, 30, 20));
  // 100 − 32767 = −32667 fits in a short, so it is kept: the burn does not clamp at zero. Source
  // and destination are again the same plane.
  EXPECT_EQ(dark.at<short>(0, 0), -32667);
}

TEST(BorderPlanes, FrameEdgesAtFullSize) {
  // The output starts as a copy of the input, so picture pixels read 5000 whether or not the call
  // writes them.
  cv::Mat in(1200, 1600, CV_16SC1, cv::Scalar(5000)), out = in.clone();
  addBorderPlanes(in, out, 0, 1.0f, 0, 0, 0, 1, 0, 0, 1200, 1600, 20000);
  // m = 75: the rectangle [75, 1525] × [75, 1125] keeps the image.
  const struct {
    int x, y;
    bool frame;
  } px[] = {{74, 600, true},   {75, 600, false},  {1525, 600, false}, {1526, 600, true},
            {800, 74, true},   {800, 75, false},  {800, 1125, false}, {800, 1126, true},
            {0, 0, true},      {1599, 1199, true}, {800, 600, false}};
  // Both end columns belong to the picture, which makes the frame uneven: 75 columns on the left
  // (0 to 74) but 74 on the right (1526 to 1599). The rows behave the same way.
  for (const auto& p : px) EXPECT_EQ(out.at<short>(p.y, p.x), p.frame ? 20000 : 5000) << p.x << "," << p.y;
}

TEST(BorderPlanes, PerPixelFrameEqualsLinesAndFillAtFullSize) {
  const struct {
    int w, h;
    float size;
  } cases[] = {{101, 77, 1.3f}, {160, 120, 0.7f}, {64, 33, 2.5f}, {97, 160, 1.0f}, {48, 48, 3.0f}};
  // Fractional sizes matter here. For 160 x 120 at 0.7, f is 4.9 and d is 4, so column 4 is
  // picture; comparing X with the untruncated 4.9 would paint it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    cv::Mat in(c.h, c.w, CV_16SC1, cv::Scalar(100)), out = in.clone();
    addBorderPlanes(in, out, 0, c.size, 0, 0, 0, 1, 0, 0, c.h, c.w, 9000);
    cv::Mat want = in.clone();
    want.setTo(9000, linesAndFill(c.w, c.h, c.size));
    EXPECT_TRUE(samePlane(out, want));
  }
}

TEST(BorderPlanes, PreviewsShowTheirPartOfTheFullSizeFrame) {
  // Full size 1600 x 1200, size 2: the frame is X < 150, X > 1450, Y < 150,
  // Y > 1050.
  const struct {
    const char* name;
    int dec, left, top, cols, rows;
  } cases[] = {{"whole image at 1/4", 4, 0, 0, 400, 300},
               {"inside the left band", 4, 0, 400, 30, 50},
               {"centred in the frame's corner", 2, 0, 0, 60, 60},
               {"wholly inside the picture", 3, 300, 300, 100, 100}};
  // In the second and third cases the preview lies wholly in the frame (its columns reach X = 116
  // and 118), so even its centre must be painted. The last spans 300 to 597 and must stay
  // unpainted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat in(c.rows, c.cols, CV_16SC1, cv::Scalar(1234)), out = in.clone();
    // Type 1 paints 32766 by itself; the 0 passed as the last argument must not appear in the
    // frame.
    addBorderPlanes(in, out, 1, 2.0f, 0, 0, 0, c.dec, c.left, c.top, 1200, 1600, 0);
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        const int X = c.left + c.dec * x, Y = c.top + c.dec * y;
        const bool frame = X < 150 || X > 1450 || Y < 150 || Y > 1050;
        // A fatal check ends the test at the first wrong pixel instead of logging thousands.
        ASSERT_EQ(out.at<short>(y, x), frame ? 32766 : 1234) << x << "," << y;
      }
  }
}

TEST(BorderPlanes, TypesCapAndRefusals) {
  cv::Mat in(40, 60, CV_16SC1, cv::Scalar(32767)), out = in.clone();
  // One low pixel among the 32767s separates a cap from an offset: the others must drop by one
  // while this one stays at 100.
  in.at<short>(3, 3) = 100;
  out = in.clone();
  // Size 0 puts the rectangle on the image's edges: nothing is painted, but
  // every type caps at 32766.
  for (int type : {0, 1, 2}) {
    cv::Mat o = in.clone();
    addBorderPlanes(in, o, type, type == 2 ? 1.0f : 0.0f, 0, 0, 0, 1, 0, 0, 40, 60, 500);
    EXPECT_EQ(cv::countNonZero(o == 32766), 40 * 60 - 1) << type;
    EXPECT_EQ(o.at<short>(3, 3), 100) << type;
  }
  const struct {
    int type, dec, h, w;
    const char* text;
  } bad[] = {{3, 1, 40, 60, "wrong type"},
             {-1, 1, 40, 60, "wrong type"},
             {0, 0, 40, 60, "addBorderPlanes - decimation < 1 || width < 1 || height < 1"},
             {1, 1, 0, 60, "addBorderPlanes - decimation < 1 || width < 1 || height < 1"},
             {2, 1, 40, 0, "addBorderPlanes - decimation < 1 || width < 1 || height < 1"}};
  // The planes stay 40 x 60 throughout; just the arguments are bad, and each row breaks a single
  // rule.
  for (const auto& b : bad) {
    cv::Mat o = in.clone();
    try {
      addBorderPlanes(in, o, b.type, 1.0f, 0, 0, 0, b.dec, 0, 0, b.h, b.w, 0);
      ADD_FAILURE() << b.text << " not thrown";
    } catch (const char* text) {
      // The error is thrown as a plain character pointer, so this clause has to catch that type; a
      // std::exception handler would miss it.
      EXPECT_STREQ(text, b.text);
    }
    // The input is full of 32767s, so even the cap to 32766 running ahead of the checks would show
    // as a difference.
    EXPECT_TRUE(samePlane(o, in)) << "painted before refusing";
  }
}

TEST_F(BorderEffect, ColourFrameOnEveryCallAndTheCap) {
  // Column 80 of plane 0 holds 32767 well inside the picture, to show that the cap reaches pixels
  // outside the frame too. The other pixels carry their plane number, so swapped planes would be
  // noticed.
  Rec in = makeRecord(160, 120, 3, [](int x, int, int k) { return k == 0 && x == 80 ? 32767 : 10000 + k; });
  Rec out = emptyRecord();
  SlotGuard slot;
  const BorderParams red = borderRecord(0, 1.0f, 32767, 0, 0);  // m = 7, frame X < 7, X > 153
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(kvbAddBorder(slot.ptr(), nullptr, in.get(), out.get(), &red), 1) << getErrMsg();
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);  // three planes never hit the cache
    // rValue goes to plane 0, and its 32767 is capped like any picture pixel. Planes 1 and 2 get 0
    // from the other two colour values.
    EXPECT_EQ(planeOf(out.get(), 0).at<short>(60, 2), 32766);
    EXPECT_EQ(planeOf(out.get(), 1).at<short>(60, 2), 0);
    EXPECT_EQ(planeOf(out.get(), 2).at<short>(2, 60), 0);
    EXPECT_EQ(planeOf(out.get(), 0).at<short>(60, 80), 32766);
    EXPECT_EQ(planeOf(out.get(), 1).at<short>(60, 81), 10001);
  }
  // The seed is not used.
  BorderParams seeded = red;
  seeded.borderSeed = 12345;
  Rec again = emptyRecord();
  // A fresh slot and an empty output rule out reuse of the earlier result, so equality means the
  // seeded call computed the same pixels.
  SlotGuard other;
  ASSERT_EQ(kvbAddBorder(other.ptr(), nullptr, in.get(), again.get(), &seeded), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(again.get(), k), planeOf(out.get(), k))) << k;
}

TEST_F(BorderEffect, OnePlaneHitsTheCache) {
  Rec in = makeRecord(64, 48, 1, [](int x, int y, int) { return 100 * (x + y); }), out = emptyRecord(1);
  SlotGuard slot;
  const BorderParams white = borderRecord(1, 1.5f);
  ASSERT_EQ(kvbAddBorder(slot.ptr(), nullptr, in.get(), out.get(), &white), 1);
  // Same slot, records and parameters as the call before, so the stored result stands and the
  // output is reported as unchanged.
  ASSERT_EQ(kvbAddBorder(slot.ptr(), nullptr, in.get(), out.get(), &white), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
}

TEST_F(BorderEffect, AStopAfterThePlaneReturnsZero) {
  Rec in = makeRecord(64, 48, 3, [](int, int, int) { return 3000; }), out = emptyRecord();
  SlotGuard slot;
  const BorderParams white = borderRecord(1, 2.0f);
  StopAt stop;
  stop.stopAt = 2;  // the report after plane 0
  KVProgress prog = stop.record();
  EXPECT_EQ(kvbAddBorder(slot.ptr(), &prog, in.get(), out.get(), &white), 0);
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 0), 32766);
  // The frame is 6 pixels wide here (m = 3, size 2), so this corner would be painted had plane 1
  // been reached. It already holds the input's 3000, so the copy to the output comes before the
  // stop.
  EXPECT_EQ(planeOf(out.get(), 1).at<short>(0, 0), 3000);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // Progress still reaches the end of its span although the effect stopped early.
  EXPECT_EQ(prog.current, 1000);
}

TEST_F(BorderEffect, Refusals) {
  const BorderParams frame = borderRecord(3, 1.0f);
  const struct {
    const char* name;
    int type, planes;
    BorderParams params;
    const char* text;
  } cases[] = {{"type 3", IMTYPE_16S, 3, frame, "kvbAddBorder TERR -(char*): wrong type\n"},
               {"8-bit input", IMTYPE_8U, 3, borderRecord(0, 1.0f), "kvbAddBorder TERR -(char*): in_p->type != 16S\n"},
               {"four planes", IMTYPE_16S, 4, borderRecord(0, 1.0f),
                "kvbAddBorder TERR -(char*): kvbAddBorder - in_p->numPlane > 3\n"}};
  // Each row breaks one rule with the rest valid. The "wrong type" text is the one addBorderPlanes
  // throws, arriving here as a message line and the return value −6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    Rec in(kvKVPImageCreate(c.type, 32, 32, c.planes)), out = emptyRecord();
    SlotGuard slot;
    EXPECT_EQ(kvbAddBorder(slot.ptr(), nullptr, in.get(), out.get(), &c.params), -6);
    // The line must appear exactly once: zero would mean a lost message, two that it was reported
    // at more than one level.
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
}
