// 3 x 3 morphology primitives: in place from the original values, reading
// one pixel around the region and writing nothing outside it.

#include "platform/ipp_core.h"
#include "platform/ipp_morph.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TEST(PlatformMorph, Dilate3x3AndErode3x3InPlaceFromOriginalValues) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-10.f, 10.f);
  for (bool dilate : {true, false}) {
    PadImg<float> img(9, 6, 1, 2);
    img.fillAll([&](int, int, int) { return d(rng); });
    const PadImg<float> orig = img;
    auto fn = dilate ? ippiDilate3x3_32f_C1IR : ippiErode3x3_32f_C1IR;
    ASSERT_EQ(fn(img.roi(), img.step(), img.size()), 0);
    for (int y = -2; y < 8; ++y)
      for (int x = -2; x < 11; ++x) {
        const bool inside = x >= 0 && x < 9 && y >= 0 && y < 6;
        float want = orig.at(x, y);
        if (inside)
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
              want = dilate ? std::max(want, orig.at(x + i, y + j)) : std::min(want, orig.at(x + i, y + j));
        EXPECT_EQ(img.at(x, y), want) << dilate << " " << x << "," << y;
      }
  }
  float one = 1.f;
  EXPECT_LT(ippiDilate3x3_32f_C1IR(&one, 4, {0, 1}), 0);
  EXPECT_LT(ippiErode3x3_32f_C1IR(nullptr, 4, {1, 1}), 0);
}

// Large enough for several row bands: the band edges must read the
// neighbours' original rows.
TEST(PlatformMorph, ThreadedPassesMatchOneThread) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  PadImg<float> a(310, 250, 1, 1);
  a.fillAll([&](int, int, int) { return d(rng); });
  PadImg<float> b = a, c = a, e = a;
  const int saved = ippGetNumThreads();
  ippSetNumThreads(1);
  ippiDilate3x3_32f_C1IR(a.roi(), a.step(), a.size());
  ippiErode3x3_32f_C1IR(c.roi(), c.step(), c.size());
  ippSetNumThreads(6);
  ippiDilate3x3_32f_C1IR(b.roi(), b.step(), b.size());
  ippiErode3x3_32f_C1IR(e.roi(), e.step(), e.size());
  ippSetNumThreads(saved);
  EXPECT_EQ(a.buf, b.buf);
  EXPECT_EQ(c.buf, e.buf);
}

}  // namespace
