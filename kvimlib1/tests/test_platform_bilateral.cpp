// The 8-bit Gaussian bilateral filter of the primitives layer against its
// weight formula, the sampled window of a step above 1, and refusals.

#include "platform/ipp_bilateral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform_fixture.h"

namespace {

// Σ w·v / Σ w over the sampled offsets, rounded.
int expected(const PadImg<Ipp8u>& img, int x, int y, int k, float valVar, float posVar, int step) {
  const int r = k / 2, c = img.at(x, y);
  double sum = 0, norm = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const bool sampled = (dx == 0 || (dx + r) % step == 0) && (dy == 0 || (dy + r) % step == 0);
      if (!sampled) continue;
      const int v = img.at(x + dx, y + dy);
      const double w = std::exp(-(double)(v - c) * (v - c) / (2 * valVar) - (dx * dx + dy * dy) / (2.0 * posVar));
      sum += w * v;
      norm += w;
    }
  return (int)std::nearbyint(sum / norm);
}

TEST(PlatformBilateral, MatchesTheWeightFormulaAndReadsAroundTheRegion) {
  const struct { int k, step; float valVar, posVar; } cases[] = {{3, 1, 100.f, 1.f}, {5, 1, 400.f, 2.25f},
                                                                  {7, 2, 900.f, 4.f}, {1, 1, 50.f, 1.f}};
  for (const auto& c : cases) {
    PadImg<Ipp8u> src(12, 9, 1, 4), dst(12, 9, 1, 4, 7);
    src.fillAll([](int x, int y, int) { return (x * 37 + y * 91 + x * y * 13) % 256; });
    int bytes = 0;
    ASSERT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, src.size(), {c.k, c.k}, &bytes), 0);
    std::vector<Ipp8u> buf(bytes);
    ASSERT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {c.k, c.k}, c.valVar, c.posVar, c.step,
                                             buf.data()),
              0);
    ASSERT_EQ(ippiFilterBilateral_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), {c.k, c.k},
                                         buf.data()),
              0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(dst.at(x, y), expected(src, x, y, c.k, c.valVar, c.posVar, c.step)) << c.k << ":" << x << "," << y;
    EXPECT_TRUE(dst.outsideIs(7));
  }
}

// A wide region filtered at once gives, to the bit, what its strips of ten
// columns filtered one by one give (rows of 16 pixels and more take the
// vector path, short ones the plain loop), for every step.
TEST(PlatformBilateral, AWideRegionEqualsItsNarrowStrips) {
  const int w = 100, h = 12, k = 9;
  PadImg<Ipp8u> src(w, h, 1, k / 2);
  src.fillAll([](int x, int y, int) { return (x * 53 + y * 29 + (x ^ y) * 7) % 256; });
  for (int step : {1, 3}) {
    SCOPED_TRACE(step);
    int bytes = 0;
    ASSERT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, src.size(), {k, k}, &bytes), 0);
    std::vector<Ipp8u> buf(bytes);
    ASSERT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {k, k}, 600.f, 9.f, step, buf.data()), 0);
    PadImg<Ipp8u> whole(w, h, 1, 0), strips(w, h, 1, 0);
    ASSERT_EQ(ippiFilterBilateral_8u_C1R(src.roi(), src.step(), whole.roi(), whole.step(), {w, h}, {k, k}, buf.data()),
              0);
    for (int x0 = 0; x0 < w; x0 += 10)
      ASSERT_EQ(ippiFilterBilateral_8u_C1R(src.roi() + x0, src.step(), strips.roi() + x0, strips.step(), {10, h},
                                           {k, k}, buf.data()),
                0);
    EXPECT_EQ(whole.buf, strips.buf);
  }
}

// The sums of the filter's own weight tables (floats, multiplied in double)
// added in tap order, dy then dx, rounded: what every pixel must give,
// however the filter gets there.
struct ExactSums {
  struct Tap {
    int dx, dy;
    float w;
  };
  std::vector<Tap> taps;
  float vw[256];
  ExactSums(int k, float valVar, float posVar, int step) {
    const int r = k / 2;
    for (int d = 0; d < 256; ++d) vw[d] = (float)std::exp(-(double)d * d / (2.0 * valVar));
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const bool sampled = (dx == 0 || (dx + r) % step == 0) && (dy == 0 || (dy + r) % step == 0);
        const float tw = (float)std::exp(-(double)(dx * dx + dy * dy) / (2.0 * posVar));
        if (sampled && tw > 0.f) taps.push_back({dx, dy, tw});
      }
  }
  int at(const PadImg<Ipp8u>& img, int x, int y) const {
    const int c = img.at(x, y);
    double sum = 0, norm = 0;
    for (const Tap& t : taps) {
      const int v = img.at(x + t.dx, y + t.dy);
      const double w = (double)t.w * (double)vw[std::abs(v - c)];
      sum += w * v;
      norm += w;
    }
    return (int)std::nearbyint(sum / norm);
  }
};

// Every pixel as its exact sums give it, however the filter gets there: a
// wide sparsely sampled kernel like the mask smoothing's over a textured
// ramp; a texture whose far taps, light enough to be left out of a quick
// sum, still decide the rounding of some pixels; a checkerboard whose
// weights (1, 1/2, 1/4) make every ratio an exact tie, 101.5, that goes to
// the even 102.
TEST(PlatformBilateral, EveryPixelAsItsExactSumsGiveIt) {
  const auto ramp = [](int x, int y) {
    const unsigned hash = ((unsigned)x * 73856093u) ^ ((unsigned)y * 19349663u);
    return std::min(255, std::max(0, (x * 4 + y * 3) / 7 + (int)(hash % 5)));
  };
  const auto texture = [](int x, int y) { return (int)((((unsigned)x * 73856093u) ^ ((unsigned)y * 19349663u)) % 256); };
  const auto checkers = [](int x, int y) { return 101 + ((x + y) & 1); };
  const struct {
    const char* name;
    int k, step;
    float valVar, posVar;
    int (*fill)(int, int);
  } cases[] = {
      {"ramp", 81, 9, 255.f, 81.f, ramp},
      {"texture", 9, 1, 1e9f, 0.5f, texture},
      {"ties", 3, 1, 1e9f, 0.7213475108146667f, checkers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 400, h = 200, r = c.k / 2;
    PadImg<Ipp8u> src(w, h, 1, r), dst(w, h, 1, 0);
    src.fillAll([&](int x, int y, int) { return c.fill(x, y); });
    int bytes = 0;
    ASSERT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {w, h}, {c.k, c.k}, &bytes), 0);
    std::vector<Ipp8u> buf(bytes);
    ASSERT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {c.k, c.k}, c.valVar, c.posVar, c.step,
                                             buf.data()),
              0);
    ASSERT_EQ(ippiFilterBilateral_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {w, h}, {c.k, c.k}, buf.data()),
              0);
    const ExactSums exact(c.k, c.valVar, c.posVar, c.step);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (dst.at(x, y) != exact.at(src, x, y) && ++wrong < 5)
          ADD_FAILURE() << x << "," << y << ": " << (int)dst.at(x, y);
    EXPECT_EQ(wrong, 0);
    if (c.fill == checkers) {
      EXPECT_EQ(dst.at(7, 7), 102);
    }
  }
}

TEST(PlatformBilateral, Refusals) {
  int bytes = 0;
  EXPECT_NE(ippiFilterBilateralGetBufSize_8u_C1R((IppiFilterBilateralType)101, {8, 8}, {3, 3}, &bytes), 0);
  EXPECT_NE(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {8, 8}, {4, 4}, &bytes), 0);
  EXPECT_NE(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {8, 8}, {3, 5}, &bytes), 0);
  ASSERT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {8, 8}, {5, 5}, &bytes), 0);
  EXPECT_GE(bytes, 1);
  std::vector<Ipp8u> buf(bytes);
  EXPECT_NE(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {3, 3}, 0.f, 1.f, 1, buf.data()), 0);
  EXPECT_NE(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {3, 3}, 1.f, 1.f, 0, buf.data()), 0);
  ASSERT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {3, 3}, 1.f, 1.f, 1, buf.data()), 0);
  PadImg<Ipp8u> src(8, 8, 1, 3, 9), dst(8, 8, 1, 3, 5);
  EXPECT_NE(ippiFilterBilateral_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), {5, 5}, buf.data()),
            0);  // not the kernel set up
  EXPECT_NE(ippiFilterBilateral_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {0, 8}, {3, 3}, buf.data()), 0);
  EXPECT_TRUE(dst.allIs(5));
}

}  // namespace
