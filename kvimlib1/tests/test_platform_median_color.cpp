// The 5 x 5 (and 3 x 3) vector median of three-channel images: checked
// against a plain search of every window, on the real frame pixels around
// the region, for any thread count.

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdlib>
#include <random>

#include "platform/ipp_filter.h"
#include "platform_fixture.h"

namespace {

// The window pixel with the least summed L1 distance to the others, the
// first in raster order on ties (exact for the integer-valued data here).
template <typename T>
void referenceMedian(const PadImg<T>& src, PadImg<T>& dst, int r) {
  // Each candidate pixel of the window is scored against the whole window, 625 pairs of pixels for
  // r = 2. A candidate's distance to itself is 0, so leaving it in the sum does not change the
  // ranking.
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      double best = 0;
      int bx = 0, by = 0;
      // The first candidate is taken unconditionally; after it the strict comparison keeps the
      // earlier of two equal sums, which gives the raster-order rule.
      bool first = true;
      for (int cy = -r; cy <= r; ++cy)
        for (int cx = -r; cx <= r; ++cx) {
          double s = 0;
          for (int qy = -r; qy <= r; ++qy)
            for (int qx = -r; qx <= r; ++qx)
              for (int c = 0; c < 3; ++c)
                s += std::abs((double)src.at(x + cx, y + cy, c) - (double)src.at(x + qx, y + qy, c));
          if (first || s < best) best = s, bx = cx, by = cy, first = false;
        }
      // The winner is copied as a whole pixel, so the three channels of a result come from one
      // source position.
      for (int c = 0; c < 3; ++c) dst.at(x, y, c) = src.at(x + bx, y + by, c);
    }
}

template <typename T>
PadImg<T> randomImage(int w, int h, unsigned seed, int levels) {
  // The frame of 3 is wider than the 2 pixels a 5 x 5 window reaches beyond the region, so both
  // filters read inside the buffer.
  PadImg<T> img(w, h, 3, 3);
  std::mt19937 rng(seed);
  // Even the float images hold whole numbers up to 255, so a window sum of at most 25 * 3 * 255 =
  // 19125 is exact in float too and ties stay ties.
  img.fillAll([&](int, int, int) { return (T)(rng() % (unsigned)levels); });
  return img;
}

IppStatus median(const PadImg<Ipp8u>& s, PadImg<Ipp8u>& d, IppiMaskSize m) {
  return ippiFilterMedianColor_8u_C3R(s.roi(), s.step(), d.roi(), d.step(), s.size(), m);
}
IppStatus median(const PadImg<Ipp32f>& s, PadImg<Ipp32f>& d, IppiMaskSize m) {
  return ippiFilterMedianColor_32f_C3R(s.roi(), s.step(), d.roi(), d.step(), s.size(), m);
}

template <typename T>
void expectMatchesReference(int w, int h, IppiMaskSize mask, int levels) {
  const PadImg<T> src = randomImage<T>(w, h, 11u * w + h, levels);
  // Both outputs start at 77 and the reference writes only the region, so comparing whole buffers
  // also compares the frames.
  PadImg<T> got(w, h, 3, 3, (T)77), want(w, h, 3, 3, (T)77);
  ASSERT_EQ(median(src, got, mask), ippStsNoErr);
  referenceMedian(src, want, mask == ippMskSize5x5 ? 2 : 1);
  EXPECT_TRUE(got.buf == want.buf) << w << "x" << h << " mask " << mask;
  EXPECT_TRUE(got.outsideIs((T)77));
}

}  // namespace

TEST(PlatformColorMedian, MatchesThePlainWindowSearch) {
  // Few levels make many ties, so the raster-order rule is exercised too.
  for (int levels : {4, 256}) {
    SCOPED_TRACE(levels);
    expectMatchesReference<Ipp8u>(23, 17, ippMskSize5x5, levels);
    expectMatchesReference<Ipp8u>(9, 6, ippMskSize3x3, levels);
    expectMatchesReference<Ipp32f>(19, 13, ippMskSize5x5, levels);
    // With a single pixel, 24 of the 25 window positions lie in the frame.
    expectMatchesReference<Ipp32f>(1, 1, ippMskSize5x5, levels);
  }
}

TEST(PlatformColorMedian, RemovesAnIsolatedPixelAndKeepsAFlatColour) {
  PadImg<Ipp32f> src(12, 10, 3, 3);
  // The values 0.25, 0.5 and 0.75 are exact in binary, which allows the exact comparisons below.
  src.fillAll([](int, int, int c) { return 0.25f * (float)(c + 1); });
  PadImg<Ipp32f> dst(12, 10, 3, 3);
  ASSERT_EQ(median(src, dst, ippMskSize5x5), ippStsNoErr);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.at(x, y, c), 0.25f * (float)(c + 1));
  // The changed pixel is 0.75 + 0.75 = 1.5 away from each of its 24 neighbours, a sum of 36, while
  // a flat pixel in the window sums to 1.5 and wins.
  src.at(5, 4, 0) = 1.0f;
  src.at(5, 4, 2) = 0.0f;
  ASSERT_EQ(median(src, dst, ippMskSize5x5), ippStsNoErr);
  EXPECT_EQ(dst.at(5, 4, 0), 0.25f);
  EXPECT_EQ(dst.at(5, 4, 2), 0.75f);
}

TEST(PlatformColorMedian, SameResultForAnyThreadCount) {
  const PadImg<Ipp32f> src = [] {
    PadImg<Ipp32f> img(300, 260, 3, 3);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    img.fillAll([&](int, int, int) { return u(rng); });
    return img;
  }();
  PadImg<Ipp32f> one(300, 260, 3, 3), many(300, 260, 3, 3);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  ASSERT_EQ(median(src, one, ippMskSize5x5), ippStsNoErr);
  omp_set_num_threads(7);
  ASSERT_EQ(median(src, many, ippMskSize5x5), ippStsNoErr);
  omp_set_num_threads(saved);
  EXPECT_TRUE(one.buf == many.buf);
}

TEST(PlatformColorMedian, RefusalsWriteNothing) {
  const PadImg<Ipp8u> src = randomImage<Ipp8u>(6, 5, 1, 256);
  PadImg<Ipp8u> dst(6, 5, 3, 3, 9);
  EXPECT_LT(median(src, dst, ippMskSize3x1), 0);
  EXPECT_LT(ippiFilterMedianColor_8u_C3R(nullptr, src.step(), dst.roi(), dst.step(), src.size(), ippMskSize5x5), 0);
  EXPECT_LT(ippiFilterMedianColor_8u_C3R(src.roi(), src.step(), dst.roi(), dst.step(), IppiSize{0, 5}, ippMskSize5x5),
            0);
  // Six pixels of three bytes need 18 bytes a row, so a step of 6 is too short.
  EXPECT_LT(ippiFilterMedianColor_8u_C3R(src.roi(), 6, dst.roi(), dst.step(), src.size(), ippMskSize5x5), 0);
  EXPECT_TRUE(dst.allIs(9));
}
