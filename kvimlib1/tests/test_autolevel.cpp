// Auto levels of preview buffers and their component views.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kvimlibAutoLevel.h"
#include "src/prevAutoLevel.h"

namespace {
struct Buf {
  int w, h, step;
  std::vector<uint8_t> px;
  Buf(int w_, int h_, uint8_t r, uint8_t g, uint8_t b) : w(w_), h(h_), step(w_ * 3), px((size_t)w_ * h_ * 3) {
    for (size_t i = 0; i < px.size(); i += 3) {
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
    }
  }
  uint8_t* at(int x, int y) { return &px[(size_t)y * step + 3 * x]; }
};
}  // namespace

TEST(AutoLevel, RgbLevelTable) {
  // Largest channel mean 50, strength 100: k = 15, nothing added.
  Buf a(4, 4, 50, 20, 8);
  EXPECT_EQ(kvRGBAutoLevel(a.px.data(), a.step, 4, 4, 0, 100), 1);
  EXPECT_EQ(a.at(1, 1)[0], 94);  // 50 × 15 / 8 = 93.75
  EXPECT_EQ(a.at(1, 1)[1], 38);  // 37.5 -> 38 (half to even)
  EXPECT_EQ(a.at(1, 1)[2], 15);
  // Largest mean 10: gain 10 > 4, k = 32 and add 42.
  Buf b(4, 4, 10, 5, 0);
  EXPECT_EQ(kvPreviewAutoLevel(b.px.data(), b.step, 4, 4, 100.0f), 1);
  EXPECT_EQ(b.at(0, 0)[0], 82);
  EXPECT_EQ(b.at(0, 0)[1], 62);
  EXPECT_EQ(b.at(0, 0)[2], 42);
  // Gain at most 1: unchanged; strength 1 only copies the channel.
  Buf c(2, 2, 200, 150, 100);
  kvRGBAutoLevel(c.px.data(), c.step, 2, 2, 0, 150);
  EXPECT_EQ(c.at(0, 0)[0], 200);
  kvRGBAutoLevel(c.px.data(), c.step, 2, 2, 2, 1);
  EXPECT_EQ(c.at(1, 1)[0], 150);
  EXPECT_EQ(c.at(1, 1)[2], 150);
  Buf d(2, 2, 1, 2, 3);
  EXPECT_EQ(kvRGBAutoLevel(d.px.data(), d.step, 2, 2, 7, 100), 0);
  EXPECT_EQ(d.at(0, 0)[0], 1);
  EXPECT_EQ(kvRGB2YCbCrAutoLevel(d.px.data(), d.step, 2, 2, 5, 100), 0);
  EXPECT_EQ(kvRGB2GDbDrAutoLevel(d.px.data(), d.step, 2, 2, -1, 100), 0);
}

TEST(AutoLevel, ChromaPlaneStretch) {
  // Positive deviations average 1.0, negative ones 0.92; strength 4: gain 2,
  // k = 16, q = 64: values 64..191 map to (p - 128)·2 + 128, 192 and above to
  // 255, below 64 to 0.
  std::vector<uint8_t> plane(100, 128);
  plane[0] = 200;
  plane[1] = 156;
  plane[2] = 64;
  plane[3] = 100;
  chromaPlaneAutoLevel(plane.data(), 100, 100, 1, 4);
  EXPECT_EQ(plane[0], 255);
  EXPECT_EQ(plane[1], 184);
  EXPECT_EQ(plane[2], 0);
  EXPECT_EQ(plane[3], 72);
  EXPECT_EQ(plane[50], 128);
  // Gain at most 1.12, and between 1.12 and 1.125 (k = 8, q = 128): unchanged.
  for (int strength : {2, 1}) {
    std::vector<uint8_t> weak(100, 129);
    weak[0] = 100;
    chromaPlaneAutoLevel(weak.data(), 100, 100, 1, strength);
    EXPECT_EQ(weak[1], 129) << strength;
    EXPECT_EQ(weak[0], 100) << strength;
  }
}

TEST(AutoLevel, ChromaGainTableWithExactMeans) {
  // Mean deviation exactly 1 (every sample 129) with strength 4: gain 2,
  // k = 16, q = 64: values 64..191 map to (p - 128)·2 + 128.
  const int w = 64;
  std::vector<uint8_t> plane(w, 129);
  chromaPlaneAutoLevel(plane.data(), w, w, 1, 4);
  EXPECT_EQ(plane[0], 130);
  std::vector<uint8_t> a(w, 129), b(w, 129);
  b[0] = 200;  // deviation of b: (63 + 72) / 64 = 2.1 -> gain 4 / 3.1
  chromaPairAutoLevel(a.data(), b.data(), w, w, 1, 4);  // k = trunc(8 × 1.29) = 10
  EXPECT_EQ(a[1], 129);                                 // 1 × 10 / 8 = 1.25 -> 1
  EXPECT_EQ(b[0], 218);                                 // 72 × 10 / 8 = 90 -> 218
}

TEST(AutoLevel, GDbDrComponents) {
  Buf px(2, 1, 200, 100, 50);
  ASSERT_EQ(kvRGB2GDbDrAutoLevel(px.px.data(), px.step, 2, 1, 3, 1), 1);
  EXPECT_EQ(px.at(0, 0)[0], 103);  // Db view
  Buf px2(2, 1, 200, 100, 50);
  ASSERT_EQ(kvRGB2GDbDrAutoLevel(px2.px.data(), px2.step, 2, 1, 4, 1), 1);
  EXPECT_EQ(px2.at(1, 0)[2], 178);  // Dr view
  Buf px3(2, 1, 200, 100, 50);
  ASSERT_EQ(kvRGB2GDbDrAutoLevel(px3.px.data(), px3.step, 2, 1, 1, 1), 1);
  EXPECT_EQ(px3.at(0, 0)[1], 100);  // G view
}

TEST(AutoLevel, YCbCrViews) {
  Buf grey(4, 2, 100, 100, 100);
  ASSERT_EQ(kvRGB2YCbCrAutoLevel(grey.px.data(), grey.step, 4, 2, 1, 1), 1);
  EXPECT_EQ(grey.at(0, 0)[0], 102);  // 0.859 × 100 + 16 = 101.9
  Buf chroma(4, 2, 100, 100, 100);
  ASSERT_EQ(kvRGB2YCbCrAutoLevel(chroma.px.data(), chroma.step, 4, 2, 3, 1), 1);
  EXPECT_EQ(chroma.at(3, 1)[2], 128);  // a grey pixel has no chroma
}

