// Selections along a thick line and the alpha-weighted image operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvimlib.h"
#include "src/mask_selections.h"

namespace {

struct Maps {
  int W, H;
  std::vector<unsigned char> image, alpha;
  MaskBuffers rec{};
  Maps(int w, int h, unsigned char a) : W(w), H(h), image((size_t)w * h * 4, 0), alpha((size_t)w * h, a) {
    rec.image = image.data();
    rec.imageStep = w * 4;
    rec.alpha = alpha.data();
    rec.alphaStep = w;
    rec.width = w;
    rec.height = h;
  }
  unsigned char& A(int x, int y) { return alpha[(size_t)y * W + x]; }
  unsigned char* P(int x, int y) { return &image[((size_t)y * W + x) * 4]; }
  void fill(unsigned char b, unsigned char g, unsigned char r) {
    for (int i = 0; i < W * H; ++i) {
      image[(size_t)i * 4] = b;
      image[(size_t)i * 4 + 1] = g;
      image[(size_t)i * 4 + 2] = r;
      image[(size_t)i * 4 + 3] = 77;
    }
  }
};

const unsigned char kHair[3] = {180, 120, 60}, kGround[3] = {20, 60, 200};  // red, green, blue

TEST(MaskHairSelect, UniformHairColourBecomesHardKeepUnderTheLine) {
  Maps m(40, 30, 100);
  m.fill(kHair[2], kHair[1], kHair[0]);
  m.rec.keepColour = kHair;
  m.rec.cutColour = kGround;
  EXPECT_EQ(_kvHairSelect(&m.rec, 5, 15, 34, 15, 2), 1);
  // The box spans rows 13 … 17; its interior rows 14 … 16 under the line
  // change, its outermost rows and everything beyond do not.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      if (y >= 14 && y <= 16 && x >= 6 && x <= 33) {
        EXPECT_EQ(m.A(x, y), 255) << x << "," << y;
      }
      if (y < 14 || y > 16) {
        EXPECT_EQ(m.A(x, y), 100) << x << "," << y;
      }
    }
  // A ground-coloured patch becomes hard cut (0 with the flag: 1).
  Maps g(40, 30, 100);
  g.fill(kGround[2], kGround[1], kGround[0]);
  g.rec.keepColour = kHair;
  g.rec.cutColour = kGround;
  _kvHairSelect(&g.rec, 5, 15, 34, 15, 2);
  EXPECT_EQ(g.A(20, 15), 1);
}

TEST(MaskHairSelect, PointsOutsideAndBadRadiiChangeNothing) {
  Maps m(40, 30, 100);
  m.fill(kHair[2], kHair[1], kHair[0]);
  m.rec.keepColour = kHair;
  m.rec.cutColour = kGround;
  EXPECT_EQ(_kvHairSelect(&m.rec, 40, 15, 10, 15, 2), 1);  // x = width
  EXPECT_EQ(_kvHairSelect(&m.rec, 5, -1, 10, 15, 2), 1);
  clearErrMsg();
  EXPECT_EQ(_kvHairSelect(&m.rec, 5, 15, 10, 15, 128), -6);
  EXPECT_NE(std::string(getErrMsg()).find("radius 128"), std::string::npos);
  m.rec.cutColour = kHair;  // no line between equal colours
  EXPECT_EQ(_kvHairSelect(&m.rec, 5, 15, 10, 15, 2), -6);
  EXPECT_EQ(m.alpha, std::vector<unsigned char>(1200, 100));
}

TEST(MaskColourSelect, FreePixelsNearTheColourTakeTheStrokesCode) {
  const unsigned char pick[3] = {100, 150, 200};  // red, green, blue
  Maps m(30, 20, 100);
  m.fill(205, 148, 98);  // distance² = 4 + 25 + 4 = 33 from the pick
  m.A(10, 10) = 101;      // hard: left alone
  EXPECT_EQ(selectColorAlongLine(&m.rec, 3, 10, 26, 10, 1, pick, 6, 1), 1);
  EXPECT_EQ(m.A(15, 10), 255);
  EXPECT_EQ(m.A(15, 11), 255);
  EXPECT_EQ(m.A(15, 13), 100);  // off the line
  EXPECT_EQ(m.A(10, 10), 101);
  EXPECT_EQ(selectColorAlongLine(&m.rec, 3, 5, 26, 5, 1, pick, 6, 0), 1);
  EXPECT_EQ(m.A(15, 5), 1);
  // Tolerance 0 selects nothing; 5 is not enough (25 < 33).
  for (const int t : {0, 5}) {
    Maps n(30, 20, 100);
    n.fill(205, 148, 98);
    selectColorAlongLine(&n.rec, 3, 10, 26, 10, 1, pick, t, 1);
    EXPECT_EQ(n.alpha, std::vector<unsigned char>(600, 100)) << t;
  }
  EXPECT_EQ(selectColorAlongLine(&m.rec, 3, 10, 26, 10, 128, pick, 6, 1), -6);
}

TEST(MaskImageOps, BlendDesaturateShiftAndMerge) {
  Maps a(8, 4, 0), b(8, 4, 0);
  a.fill(10, 20, 30);
  b.fill(200, 100, 0);
  for (int i = 0; i < 32; ++i) b.image[(size_t)i * 4 + 3] = 5;
  const std::vector<unsigned char> original = a.image;
  _kvShowKeepBlend(a.image.data(), 32, 8, 4, b.image.data(), 32, 0, 0, 0.0f);
  EXPECT_EQ(a.image, original);
  _kvShowKeepBlend(a.image.data(), 32, 8, 4, b.image.data(), 32, 0, 0, 0.5f);
  EXPECT_EQ(a.P(3, 2)[0], 105);
  EXPECT_EQ(a.P(3, 2)[1], 60);
  EXPECT_EQ(a.P(3, 2)[2], 15);
  _kvShowKeepBlend(a.image.data(), 32, 8, 4, b.image.data(), 32, 0, 0, 1.0f);
  EXPECT_EQ(a.P(3, 2)[0], 200);
  EXPECT_EQ(a.P(3, 2)[3], 77);  // the fourth byte stays A's
  a.image = original;
  _kvShowKeepBlend(a.image.data(), 32, 8, 4, b.image.data(), 32, 0, 0, 3.0f);
  EXPECT_EQ(a.P(3, 2)[0], 255);  // saturated
  EXPECT_EQ(a.P(3, 2)[2], 0);

  // Desaturation: free pixels of alpha 0 lose their colour with s = 1; a hard
  // 255 keeps it; s = 0 changes nothing.
  Maps d(4, 1, 0);
  d.fill(40, 90, 210);
  d.A(1, 0) = 255;
  d.A(2, 0) = 254;
  const std::vector<unsigned char> colour = d.image;
  EXPECT_EQ(_kvDesaturation(d.image.data(), 16, 4, 1, d.alpha.data(), 4, 0.0f), 1);
  EXPECT_EQ(d.image, colour);
  EXPECT_EQ(_kvDesaturation(d.image.data(), 16, 4, 1, d.alpha.data(), 4, 1.0f), 1);
  EXPECT_EQ(d.P(0, 0)[0], d.P(0, 0)[2]);  // grey
  EXPECT_EQ(d.P(0, 0)[3], 77);
  EXPECT_TRUE(std::equal(d.P(1, 0), d.P(1, 0) + 4, &colour[4]));
  EXPECT_NEAR(d.P(2, 0)[2], 210, 3);  // alpha near 255: nearly all its saturation

  // Shift: factor 0 greys the free pixels, a hard one stays.
  Maps s(2, 1, 0);
  s.fill(40, 90, 210);
  s.A(1, 0) = 1;
  EXPECT_EQ(kvAlphaShift(s.image.data(), 8, 2, 1, s.alpha.data(), 2, 0.0f), 1);
  EXPECT_EQ(s.P(0, 0)[0], s.P(0, 0)[2]);
  EXPECT_EQ(s.P(1, 0)[2], 210);

  // Merge: colour × alpha / 255 rounded, alpha opaque, the fourth byte kept.
  Maps g(2, 1, 128);
  g.fill(200, 100, 1);
  g.A(1, 0) = 255;
  EXPECT_EQ(kvAlphaMerge(g.image.data(), 8, 2, 1, g.alpha.data(), 2), 1);
  EXPECT_EQ(g.P(0, 0)[0], 100);  // (200·128 + 127) / 255
  EXPECT_EQ(g.P(0, 0)[1], 50);
  EXPECT_EQ(g.P(0, 0)[2], 1);
  EXPECT_EQ(g.P(0, 0)[3], 77);
  EXPECT_EQ(g.P(1, 0)[0], 200);
  EXPECT_EQ(g.A(0, 0), 255);
}

}  // namespace
