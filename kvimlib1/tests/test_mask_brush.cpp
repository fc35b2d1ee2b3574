// Brush dots: the brush mask and colour-weight table, the median reference,
// the stroke ceiling, erase, clipping, edge awareness, phases and the state
// slot's life.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvimlib.h"
#include "kvimlibMask.h"
#include "src/painting.h"

namespace {
// A colour image (B, G, R, fourth byte) and an alpha map with padded rows.
struct Canvas {
  int w, h;
  cv::Mat image, alpha;
  PaintDotState* slot = nullptr;

  Canvas(int w_, int h_, unsigned char alphaFill = 0, cv::Scalar colour = {128, 128, 128, 0})
      : w(w_), h(h_) {
    image = cv::Mat(h, w + 3, CV_8UC4, colour)(cv::Rect(0, 0, w, h));
    alpha = cv::Mat(h, w + 5, CV_8UC1, cv::Scalar(alphaFill))(cv::Rect(0, 0, w, h));
  }
  ~Canvas() { kvPaintADotTransp_Free(&slot); }

  int dot(int x, int y, int r, int inner, unsigned char value, float edge, float opacity, int phase) {
    return kvPaintADotTransp(&slot, w, h, alpha.data, (int)alpha.step, image.data, (int)image.step, x, y, 1, r,
                             inner, value, 0.9f, edge, opacity, phase);
  }
  int at(int x, int y) const { return alpha.at<unsigned char>(y, x); }
  int maxAlpha() const {
    double m;
    cv::minMaxLoc(alpha, nullptr, &m);
    return (int)m;
  }
  // Pixels that differ from v outside the square of radius r about (x, y).
  int changedOutside(int x, int y, int r, int v) const {
    int n = 0;
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        if ((std::abs(xx - x) > r || std::abs(yy - y) > r) && at(xx, yy) != v) ++n;
    return n;
  }
};
}  // namespace

TEST(MaskBrushMask, HardAndSoftBrushes) {
  cv::Mat m;
  makeBrushMask(m, 6, 6);  // hardness 1
  ASSERT_EQ(m.rows, 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 13; ++x) {
      const double d = std::hypot(x - 6, y - 6);
      EXPECT_EQ(m.at<unsigned char>(y, x), d <= 6 ? 255 : 0) << x << "," << y;
    }

  makeBrushMask(m, 10, 0);
  ASSERT_EQ(m.rows, 21);
  EXPECT_EQ(m.at<unsigned char>(10, 10), 255);
  EXPECT_EQ(m.at<unsigned char>(10, 0), 0);  // at the radius
  EXPECT_EQ(m.at<unsigned char>(0, 0), 0);
  // Half way the sigmoid is symmetric: T = 0.5 gives 127.5.
  EXPECT_NEAR(m.at<unsigned char>(10, 15), 127.5, 0.5);
  // Falling monotonically along a row from the centre.
  for (int x = 11; x < 21; ++x) EXPECT_LE(m.at<unsigned char>(10, x), m.at<unsigned char>(10, x - 1));
  // S-shape: a quarter of the way out is above the linear 3/4.
  EXPECT_GT(m.at<unsigned char>(10, 12), 0.8 * 255);

  makeBrushMask(m, 10, 5);  // flat inside the inner radius
  EXPECT_EQ(m.at<unsigned char>(10, 15), 255);
  EXPECT_LT(m.at<unsigned char>(10, 16), 255);

  makeBrushMask(m, 0, 0);
  ASSERT_EQ(m.rows, 1);
  EXPECT_EQ(m.at<unsigned char>(0, 0), 255);
}

TEST(MaskBrushMask, ColourWeightTable) {
  const float* t = brushColourWeightTable();
  EXPECT_FLOAT_EQ(t[0], 1.0f);
  EXPECT_FLOAT_EQ(t[1], 0.990050f);
  EXPECT_FLOAT_EQ(t[100], 0.367879f);
  EXPECT_FLOAT_EQ(t[780], 0.000410f);
  EXPECT_FLOAT_EQ(t[800], 0.000335f);
}

TEST(MaskBrushReference, PatchSizeFollowsTheRadius) {
  // Rings about (20, 20): 10 inside the 3 × 3 patch, 200 on the 5 × 5 ring,
  // 90 on the 7 × 7 ring, 250 elsewhere.
  cv::Mat img(41, 41, CV_8UC4);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      const int d = std::max(std::abs(x - 20), std::abs(y - 20));
      const unsigned char v = d <= 1 ? 10 : d == 2 ? 200 : d == 3 ? 90 : 250;
      img.at<cv::Vec4b>(y, x) = cv::Vec4b(v, (unsigned char)(v / 2), (unsigned char)(255 - v), 0);
    }
  struct Case {
    int radius, x, y, blue;
  } cases[] = {
      {0, 20, 20, 10},   {1, 20, 20, 10},  {9, 20, 20, 10},   // p = 1: 3 × 3
      {10, 20, 20, 200}, {14, 20, 20, 200},                    // p = 2: 5 × 5 (9 of 10, 16 of 200)
      {15, 20, 20, 90},  {100, 20, 20, 90},                    // p = 3: 7 × 7 (9, 24 of 90, 16)
      {15, 2, 20, 250},  {15, 38, 2, 250},  {1, 0, 0, 250},    // patch leaves the image: the pixel itself
  };
  for (const Case& c : cases) {
    int ref[3];
    brushReferenceColour(img, c.x, c.y, c.radius, ref);
    EXPECT_EQ(ref[0], c.blue) << "r " << c.radius << " at " << c.x << "," << c.y;
    EXPECT_EQ(ref[1], c.blue / 2);
    EXPECT_EQ(ref[2], 255 - c.blue);
  }
}

TEST(MaskBrush, OneStrokeNeverRisesAboveItsCeiling) {
  Canvas c(80, 60);
  ASSERT_EQ(c.dot(40, 30, 10, 1, 255, 0.5f, 0.25f, 0), 1);
  ASSERT_NE(c.slot, nullptr);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(c.dot(36 + i % 9, 28 + i % 5, 10, 1, 255, 0.5f, 0.25f, 1), 1);
  EXPECT_EQ(c.maxAlpha(), 63);  // 255 × 0.25 truncated
  EXPECT_EQ(c.at(40, 30), 63);
  const int rim = c.at(40, 40);

  // A new stroke may add as much again.
  ASSERT_EQ(c.dot(40, 30, 10, 1, 255, 0.5f, 0.25f, 0), 1);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(c.dot(40, 30, 10, 1, 255, 0.5f, 0.25f, 1), 1);
  EXPECT_EQ(c.at(40, 30), 126);
  EXPECT_LE(c.maxAlpha(), 126);
  EXPECT_GE(c.at(40, 40), rim);
  EXPECT_EQ(c.changedOutside(40, 30, 14, 0), 0);
}

TEST(MaskBrush, SingleDotBlendsTowardTheCap) {
  // Uniform colour: g = 1, so a = brush weight; alpha = w × cap truncated.
  Canvas c(40, 40);
  ASSERT_EQ(c.dot(20, 20, 8, 8, 200, 0.5f, 1.0f, 0), 1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(c.at(x, y), std::hypot(x - 20, y - 20) <= 8 ? 200 : 0) << x << "," << y;

  Canvas soft(40, 40, 100);
  ASSERT_EQ(soft.dot(20, 20, 10, 0, 255, 0.5f, 1.0f, 0), 1);
  cv::Mat m;
  makeBrushMask(m, 10, 0);
  const float w = m.at<unsigned char>(10, 15) * (1.0f / 255.0f);
  EXPECT_EQ(soft.at(25, 20), (int)(w * 255.0f + (1.0f - w) * 100.0f));
  EXPECT_EQ(soft.at(20, 20), 255);
  EXPECT_EQ(soft.at(30, 20), 100);
}

TEST(MaskBrush, OpacityZeroAndErase) {
  Canvas c(50, 50, 90);
  ASSERT_EQ(c.dot(25, 25, 8, 2, 255, 0.5f, 0.0f, 0), 1);
  ASSERT_EQ(c.dot(27, 25, 8, 2, 255, 0.5f, 0.0f, 1), 1);
  EXPECT_EQ(c.changedOutside(-100, -100, 0, 90), 0);  // nothing changed anywhere

  // Value 0 erases whatever the opacity; only the dot's square changes.
  Canvas e(50, 50, 200);
  ASSERT_EQ(e.dot(25, 25, 8, 8, 0, 0.5f, 0.0f, 0), 1);
  EXPECT_EQ(e.at(25, 25), 0);
  EXPECT_EQ(e.at(31, 25), 0);
  EXPECT_EQ(e.at(33, 33), 200);
  EXPECT_EQ(e.changedOutside(25, 25, 8, 200), 0);
  // Painting after the erase within the same stroke stays at the cleared cap.
  ASSERT_EQ(e.dot(25, 25, 8, 8, 255, 0.5f, 1.0f, 1), 1);
  EXPECT_EQ(e.at(25, 25), 0);
  // A soft erase lowers toward 0 in proportion to the weight.
  Canvas s(50, 50, 200);
  ASSERT_EQ(s.dot(25, 25, 10, 0, 0, 0.5f, 0.25f, 0), 1);
  EXPECT_EQ(s.at(25, 25), 0);
  EXPECT_GT(s.at(31, 25), 0);
  EXPECT_LT(s.at(31, 25), 200);
}

TEST(MaskBrush, CornerDotPaintsTheQuarterInside) {
  Canvas corner(60, 50), inner(60, 50);
  ASSERT_EQ(corner.dot(0, 0, 10, 3, 255, 0.5f, 1.0f, 0), 1);
  ASSERT_EQ(inner.dot(30, 25, 10, 3, 255, 0.5f, 1.0f, 0), 1);
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(corner.at(x, y), inner.at(30 + x, 25 + y)) << x << "," << y;
  EXPECT_EQ(corner.changedOutside(0, 0, 10, 0), 0);
  Canvas far(60, 50);
  ASSERT_EQ(far.dot(59, 49, 10, 3, 255, 0.5f, 1.0f, 0), 1);
  EXPECT_EQ(far.at(59, 49), 255);
  EXPECT_EQ(far.changedOutside(59, 49, 10, 0), 0);
}

TEST(MaskBrush, EdgeAwarenessAcrossAColourEdge) {
  // Black left of x = 40, white from it; the dot is centred on the black side.
  auto paint = [](float edge) {
    Canvas c(80, 60, 0, {0, 0, 0, 0});
    c.image(cv::Rect(40, 0, 40, 60)).setTo(cv::Scalar(255, 255, 255, 0));
    EXPECT_EQ(c.dot(36, 30, 10, 1, 255, edge, 1.0f, 0), 1);
    return std::make_pair(c.at(30, 30), c.at(42, 30));  // same distance, either side
  };
  const auto loose = paint(0.0f);   // s = 10
  const auto tight = paint(1.0f);   // s = 0.1
  EXPECT_GT(loose.second, 90);
  EXPECT_GE(loose.first, loose.second);
  EXPECT_LE(loose.first - loose.second, 10);  // almost uniform over the edge
  EXPECT_EQ(tight.second, 0);                  // the white side is left alone
  EXPECT_EQ(tight.first, loose.first);         // the black side is painted alike
  const auto negative = paint(-2.0f);          // below 0 acts as 0
  EXPECT_EQ(negative, loose);
}

TEST(MaskBrush, PhasesOutsideTheStrokeAndCentresOutsideTheImage) {
  Canvas c(40, 30, 50);
  EXPECT_EQ(c.dot(20, 15, 5, 1, 255, 0.5f, 1.0f, 3), 0);
  EXPECT_NE(c.slot, nullptr);  // the first call allocates even so
  EXPECT_EQ(c.dot(20, 15, 5, 1, 255, 0.5f, 1.0f, -1), 0);
  EXPECT_EQ(c.changedOutside(-100, -100, 0, 50), 0);

  for (auto p : {std::make_pair(-1, 5), std::make_pair(40, 5), std::make_pair(5, 30), std::make_pair(5, -3)})
    EXPECT_EQ(c.dot(p.first, p.second, 5, 1, 255, 0.5f, 1.0f, 0), 0);
  EXPECT_EQ(c.changedOutside(-100, -100, 0, 50), 0);
  // The stroke started there still has its ceiling for dots inside.
  EXPECT_EQ(c.dot(20, 15, 5, 5, 255, 0.5f, 1.0f, 1), 1);
  EXPECT_EQ(c.at(20, 15), 255);
}

TEST(MaskBrush, FreeAndSizeChange) {
  PaintDotState* slot = nullptr;
  kvPaintADotTransp_Free(&slot);  // empty slot: nothing
  kvPaintADotTransp_Free(nullptr);
  EXPECT_EQ(slot, nullptr);

  Canvas c(40, 30);
  ASSERT_EQ(c.dot(10, 10, 4, 4, 255, 0.5f, 1.0f, 0), 1);
  kvPaintADotTransp_Free(&c.slot);
  EXPECT_EQ(c.slot, nullptr);
  kvPaintADotTransp_Free(&c.slot);
  EXPECT_EQ(c.slot, nullptr);
  ASSERT_EQ(c.dot(30, 20, 4, 4, 255, 0.5f, 1.0f, 0), 1);  // allocates afresh
  EXPECT_EQ(c.at(30, 20), 255);

  // The same slot on a larger image: the state follows the new size.
  Canvas big(120, 90);
  big.slot = c.slot;
  c.slot = nullptr;
  ASSERT_EQ(big.dot(100, 80, 6, 6, 255, 0.5f, 1.0f, 0), 1);
  ASSERT_EQ(big.dot(110, 85, 6, 6, 255, 0.5f, 1.0f, 1), 1);
  EXPECT_EQ(big.at(100, 80), 255);
  EXPECT_EQ(big.at(110, 85), 255);
  EXPECT_EQ(big.changedOutside(105, 82, 12, 0), 0);
}

TEST(MaskBrush, FailuresAreCaughtWithTheirTexts) {
  Canvas c(20, 20);
  clearErrMsg();
  EXPECT_EQ(kvPaintADotTransp(&c.slot, 20, 20, c.alpha.data, 5, c.image.data, (int)c.image.step, 5, 5, 1, 3, 1,
                              255, 0, 0.5f, 0.25f, 0),
            -6);  // a row length shorter than the width
  EXPECT_EQ(std::string(getErrMsg()), "kvPaintADotTransp Error Code-u");
  clearErrMsg();
  EXPECT_EQ(kvPaintADotTransp(nullptr, 20, 20, c.alpha.data, (int)c.alpha.step, c.image.data, (int)c.image.step, 5,
                              5, 1, 3, 1, 255, 0, 0.5f, 0.25f, 0),
            -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvPaintADotTransp - "), std::string::npos);
  clearErrMsg();
  EXPECT_EQ(c.dot(5, 5, -2, 0, 255, 0.5f, 0.25f, 0), -6);
  EXPECT_NE(std::string(getErrMsg()).find("radius"), std::string::npos);
}

TEST(MaskBrush, StrokeOnAPhotograph) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) GTEST_SKIP() << "no " << path;
  cv::resize(photo, photo, {256, 256}, 0, 0, cv::INTER_AREA);
  Canvas c(256, 256, 40);
  cv::cvtColor(photo, c.image, cv::COLOR_BGR2BGRA);
  int painted = 0;
  for (int phase = 0, i = 0; i < 40; ++i, phase = 1) ASSERT_EQ(c.dot(60 + 3 * i, 128, 20, 2, 255, 0.5f, 0.25f, phase), 1);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int v = c.at(x, y);
      ASSERT_GE(v, 40);
      ASSERT_LE(v, 40 + 63);
      painted += v > 40;
      if (y < 128 - 20 || y > 128 + 20) {
        ASSERT_EQ(v, 40);
      }
    }
  // Edge awareness leaves part of the band unpainted but paints most of it.
  EXPECT_GT(painted, 40 * 120 * 2 / 3);
  EXPECT_LT(painted, 41 * 160);
}
