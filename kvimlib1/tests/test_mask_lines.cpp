// Stroke lines and gradient lines: stroke codes, thickness, round ends,
// clipping, the ramp and its freed ends, and the radius refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibMask.h"

namespace {
// A w × h map with 4 spare bytes per row that must never change.
struct Map {
  int w, h, pitch;
  std::vector<unsigned char> buf;
  Map(int w_, int h_, unsigned char fill) : w(w_), h(h_), pitch(w_ + 4), buf((size_t)pitch * h_, fill) {
    for (int y = 0; y < h; ++y)
      for (int i = w; i < pitch; ++i) buf[(size_t)y * pitch + i] = 0xEE;
  }
  unsigned char* data() { return buf.data(); }
  unsigned char& at(int x, int y) { return buf[(size_t)y * pitch + x]; }
  bool paddingIntact() const {
    for (int y = 0; y < h; ++y)
      for (int i = w; i < pitch; ++i)
        if (buf[(size_t)y * pitch + i] != 0xEE) return false;
    return true;
  }
  int count(unsigned char v) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += buf[(size_t)y * pitch + x] == v;
    return n;
  }
};

int drawLine(Map& m, int x1, int y1, int x2, int y2, int r, unsigned char label, unsigned char level) {
  return kvDrawLine8u(m.data(), m.pitch, m.w, m.h, x1, y1, x2, y2, r, label, level);
}
}  // namespace

TEST(MaskLines, LabelsDrawTheStrokeCodes) {
  struct Case {
    unsigned char label, level, drawn;
  } cases[] = {{0, 200, 1}, {1, 200, 255}, {2, 200, 126}, {3, 200, 201}, {3, 201, 201}, {3, 0, 1}, {3, 255, 255},
               {7, 200, 0}, {255, 9, 0}};
  for (const Case& c : cases) {
    Map m(20, 10, 50);
    EXPECT_EQ(drawLine(m, 2, 5, 12, 5, 0, c.label, c.level), 1);
    EXPECT_EQ(m.at(7, 5), c.drawn) << "label " << (int)c.label << " level " << (int)c.level;
    EXPECT_EQ(m.count(c.drawn), 11);
    EXPECT_EQ(m.at(7, 4), 50);
    EXPECT_TRUE(m.paddingIntact());
  }
}

TEST(MaskLines, ThicknessAndRoundEnds) {
  // Radius 0: one pixel thick.
  Map thin(40, 30, 0);
  drawLine(thin, 10, 15, 30, 15, 0, 1, 0);
  EXPECT_EQ(thin.count(255), 21);
  EXPECT_EQ(thin.at(20, 14), 0);
  EXPECT_EQ(thin.at(20, 16), 0);

  // Radius 5: a nominal thickness of 11 as the line primitive draws it (its
  // band reaches one pixel further on each side), round beyond the ends.
  Map thick(40, 30, 0);
  drawLine(thick, 10, 15, 30, 15, 5, 1, 0);
  int rows = 0;
  for (int y = 0; y < 30; ++y) rows += thick.at(20, y) == 255;
  EXPECT_GE(rows, 11);
  EXPECT_LE(rows, 13);
  for (int y = 10; y <= 20; ++y) EXPECT_EQ(thick.at(20, y), 255) << y;
  EXPECT_EQ(thick.at(20, 15 - 7), 0);
  EXPECT_EQ(thick.at(20, 15 + 7), 0);
  EXPECT_EQ(thick.at(5, 15), 255);  // round end beyond the start point
  EXPECT_EQ(thick.at(10 - 7, 15), 0);
  EXPECT_EQ(thick.at(5, 10), 0);  // corner of the square around the end point
  EXPECT_EQ(thick.at(35, 20), 0);
  EXPECT_TRUE(thick.paddingIntact());
}

TEST(MaskLines, ClippedToTheMapAndRowLengthZero) {
  Map m(30, 20, 9);
  EXPECT_EQ(drawLine(m, -50, 10, 100, 10, 2, 2, 0), 1);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(m.at(x, 10), 126);
  EXPECT_EQ(m.at(0, 5), 9);
  EXPECT_TRUE(m.paddingIntact());
  // Wholly outside: nothing drawn, still 1.
  EXPECT_EQ(drawLine(m, -40, -40, -20, -30, 3, 1, 0), 1);
  EXPECT_EQ(m.count(255), 0);

  // Row length 0: rows follow each other without padding.
  std::vector<unsigned char> packed(12 * 6, 0);
  EXPECT_EQ(kvDrawLine8u(packed.data(), 0, 12, 6, 0, 5, 11, 5, 0, 1, 0), 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(packed[5 * 12 + x], 255);
  EXPECT_EQ(std::count(packed.begin(), packed.end(), 255), 12);
}

TEST(MaskLines, RadiusOutsideTheRangeDrawsNothing) {
  for (int r : {128, 1000, -1}) {
    Map m(30, 20, 9), s(30, 20, 255);
    clearErrMsg();
    EXPECT_EQ(drawLine(m, 2, 10, 25, 10, r, 1, 0), -6) << r;
    EXPECT_NE(std::string(getErrMsg()).find("kvDrawLine8u - radius"), std::string::npos);
    EXPECT_EQ(m.count(9), 30 * 20);

    clearErrMsg();
    kvDrawGradientLine8u(m.data(), m.pitch, m.w, m.h, s.data(), s.pitch, 2, 10, 25, 10, r, 0, 255);
    EXPECT_NE(std::string(getErrMsg()).find("kvDrawGradientLine8u - radius"), std::string::npos);
    EXPECT_EQ(m.count(9), 30 * 20);
    EXPECT_EQ(s.count(255), 30 * 20);
  }
  // The largest radius is drawn.
  Map big(300, 300, 0);
  EXPECT_EQ(drawLine(big, 150, 150, 150, 150, 127, 1, 0), 1);
  EXPECT_EQ(big.at(150, 150 - 126), 255);
  EXPECT_EQ(big.at(150, 150 - 130), 0);
}

TEST(MaskGradient, CoincidingPointsDrawADiscOfTheStartLevel) {
  Map d(30, 30, 7), s(30, 30, 255);
  kvDrawGradientLine8u(d.data(), d.pitch, d.w, d.h, s.data(), s.pitch, 15, 15, 15, 15, 4, 100, 255);
  EXPECT_EQ(d.at(15, 15), 100);  // even: the hard flag is not forced
  EXPECT_EQ(d.at(19, 15), 100);
  EXPECT_EQ(d.at(20, 15), 7);
  EXPECT_EQ(d.at(19, 19), 7);
  EXPECT_EQ(s.count(255), 30 * 30);  // the stroke map is not touched
  EXPECT_TRUE(d.paddingIntact());
}

TEST(MaskGradient, RampAlongTheSegmentAndFreedEnds) {
  // As the editor's gradient tool: keep along the band in the stroke map,
  // then the ramp from level 0 to level 255 into the alpha map.
  const int r = 5;
  Map d(130, 40, 201), s(130, 40, 0);
  ASSERT_EQ(kvDrawLine8u(s.data(), s.pitch, s.w, s.h, 10, 20, 110, 20, r, 1, 255), 1);
  kvDrawGradientLine8u(d.data(), d.pitch, d.w, d.h, s.data(), s.pitch, 10, 20, 110, 20, r, 0, 255);

  EXPECT_EQ(d.at(10, 20), 1);
  EXPECT_EQ(d.at(60, 20), 127);
  EXPECT_EQ(d.at(110, 20), 255);
  int last = 0;
  for (int x = 10; x <= 110; ++x) {
    const int v = d.at(x, 20);
    EXPECT_EQ(v & 1, 1) << x;
    EXPECT_GE(v, last) << x;
    EXPECT_EQ(d.at(x, 17), v) << x;  // same foot point off the centre row
    last = v;
  }
  // Round ends: hard flag cleared, nothing painted in the stroke map.
  for (int x : {4, 7, 9, 111, 116}) {
    EXPECT_EQ(d.at(x, 20), 200) << x;
    EXPECT_EQ(s.at(x, 20), 0) << x;
  }
  EXPECT_EQ(s.at(10, 20), 255);
  EXPECT_EQ(s.at(60, 25), 255);
  // Outside the band both maps keep their values.
  EXPECT_EQ(d.at(60, 28), 201);
  EXPECT_EQ(d.at(2, 20), 201);
  EXPECT_EQ(d.at(118, 20), 201);
  EXPECT_EQ(s.at(60, 28), 0);
  EXPECT_TRUE(d.paddingIntact());
  EXPECT_TRUE(s.paddingIntact());
}

TEST(MaskGradient, DiagonalRampIsClippedAndOdd) {
  Map d(50, 50, 0), s(50, 50, 255);
  kvDrawGradientLine8u(d.data(), d.pitch, d.w, d.h, s.data(), s.pitch, -20, -20, 60, 60, 6, 255, 0);
  EXPECT_EQ(d.at(0, 0) & 1, 1);
  EXPECT_GT(d.at(5, 5), d.at(40, 40));
  EXPECT_EQ(d.at(49, 0), 0);
  EXPECT_EQ(s.at(49, 0), 255);
  EXPECT_TRUE(d.paddingIntact());
}
