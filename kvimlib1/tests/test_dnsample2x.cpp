// 2x down-samplers: decimation, the 3×3 Gaussian pre-filter with its
// unfiltered frame, and the cubic resize of the combined form.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kvmasklib/CUpsample2X.h"
#include "mask_blocks_fixture.h"

namespace {

using mask_test::fill;
using mask_test::fillRandom;
using mask_test::gauss3x3;
using mask_test::pixels;

using Img = GIMG<unsigned char>;

// Each value encodes its position as 10 · row + column. The halves round down, so a 7 × 5 source
// gives 3 × 2 and its last column and row are not sampled. The source itself must stay unchanged.
TEST(Dnsample, DecimationKeepsTheTopLeftPixelOfEveryBlock) {
  Img src(7, 5), dst(3, 2);
  fill(src, [](int r, int q) { return 10 * r + q; });
  const std::vector<unsigned char> before = pixels(src);
  ASSERT_EQ(CDnsampleKV2X(&src, &dst, false), 1);
  for (int r = 0; r < 2; ++r)
    for (int q = 0; q < 3; ++q) EXPECT_EQ(dst.row(r)[q], 10 * (2 * r) + 2 * q);
  EXPECT_EQ(pixels(src), before);

  // A region inside a larger source is decimated from its first pixel.
  Img big(9, 7), small(2, 2);
  fill(big, [](int r, int q) { return 10 * r + q; });
  // The region starts at column 1 of row 2, so the first sample is 21 and the next ones lie two
  // columns or two rows further on.
  big.offsetROI(1, 2);
  big.roiWidth = 5;
  big.roiHeight = 4;
  ASSERT_EQ(CDnsampleKV2X(&big, &small, false), 1);
  EXPECT_EQ(pixels(small), (std::vector<unsigned char>{21, 23, 41, 43}));
}

// Decimation picks existing pixels and so can yield no new value. The combined form must take that
// same path when the destination is exactly half the source, here 20 × 15 from 40 × 30, or the
// codes would be mixed by interpolation.
TEST(Dnsample, StrokeCodesSurviveAnExactHalfWithoutTheFilter) {
  const unsigned char codes[3] = {255, 1, 126};
  Img src(40, 30), plain(20, 15), combined(20, 15), other(13, 9);
  std::mt19937 rng(4);
  fill(src, [&](int, int) { return codes[rng() % 3]; });
  ASSERT_EQ(CDnsampleKV2X(&src, &plain, false), 1);
  ASSERT_EQ(CDnsampleKV2XCombined(&src, &combined, false), 1);
  for (unsigned char v : pixels(plain)) ASSERT_TRUE(v == 255 || v == 1 || v == 126) << (int)v;
  EXPECT_EQ(pixels(combined), pixels(plain));
  // Any other size goes through the cubic resize and blends the codes.
  ASSERT_EQ(CDnsampleKV2XCombined(&src, &other, false), 1);
  const std::vector<unsigned char> o = pixels(other);
  EXPECT_TRUE(std::any_of(o.begin(), o.end(), [](unsigned char v) { return v != 255 && v != 1 && v != 126; }));
}

TEST(Dnsample, PreFilterLeavesTheFrameAndFiltersTheRest) {
  Img src(11, 9), dst(5, 4);
  fillRandom(src, 21, 0, 255);
  // A region that is not the whole image is reset by the pre-filter.
  src.offsetROI(2, 1);
  // The expected values below are computed from src after this call, so the test also relies on
  // the filter leaving the source pixels as they were.
  ASSERT_EQ(CDnsampleKV2X(&src, &dst, true), 1);
  EXPECT_EQ(src.data, src.base);
  EXPECT_EQ(src.roiWidth, 11);
  EXPECT_EQ(src.roiHeight, 9);
  for (int r = 0; r < 4; ++r)
    for (int q = 0; q < 5; ++q) {
      // Row 0 and column 0 belong to the unfiltered frame. The frame's other two sides are not
      // reached: the samples end at row 6 and column 8 of an 11 × 9 source.
      const int want = r == 0 || q == 0 ? src.row(0 + 2 * r)[2 * q] : gauss3x3(src, 2 * r, 2 * q);
      EXPECT_EQ(dst.row(r)[q], want) << "at (" << r << ", " << q << ")";
    }
  Img combined(5, 4);
  ASSERT_EQ(CDnsampleKV2XCombined(&src, &combined, true), 1);
  EXPECT_EQ(pixels(combined), pixels(dst));
}

// Half of 12 × 10 is 6 × 5. Plain decimation writes just that corner of the 9 × 8 destination and
// leaves the 7s elsewhere, while the combined form resizes to the full destination. A constant 90
// survives both the filter and the cubic weights.
TEST(Dnsample, ALargerDestinationIsFilledOnlyByTheResize) {
  Img src(12, 10);
  fill(src, [](int, int) { return 90; });
  Img plain(9, 8), combined(9, 8);
  fill(plain, [](int, int) { return 7; });
  fill(combined, [](int, int) { return 7; });
  ASSERT_EQ(CDnsampleKV2X(&src, &plain, false), 1);
  ASSERT_EQ(CDnsampleKV2XCombined(&src, &combined, true), 1);
  for (int r = 0; r < 8; ++r)
    for (int q = 0; q < 9; ++q) {
      EXPECT_EQ(plain.row(r)[q], r < 5 && q < 6 ? 90 : 7) << "at (" << r << ", " << q << ")";
      EXPECT_EQ(combined.row(r)[q], 90) << "at (" << r << ", " << q << ")";
    }

  // A gradient stays ordered through the cubic enlargement.
  fill(src, [](int, int q) { return 20 * q; });
  ASSERT_EQ(CDnsampleKV2XCombined(&src, &combined, false), 1);
  for (int q = 1; q < 9; ++q) EXPECT_LE(combined.row(4)[q - 1], combined.row(4)[q]);
}

// A 3 × 3 kernel has no interior pixel when either side is below 3, so asking for the filter must
// give the same result as plain decimation.
TEST(Dnsample, SourcesBelowThreePixelsAreOnlyCopiedBeforeHalving) {
  for (auto [w, h] : {std::pair{2, 6}, std::pair{7, 2}, std::pair{2, 2}}) {
    Img src(w, h), filtered(w / 2, h / 2), plain(w / 2, h / 2);
    fillRandom(src, 3, 0, 255);
    ASSERT_EQ(CDnsampleKV2X(&src, &filtered, true), 1);
    ASSERT_EQ(CDnsampleKV2X(&src, &plain, false), 1);
    EXPECT_EQ(pixels(filtered), pixels(plain)) << w << "x" << h;
  }
  // A half size of 0 writes nothing.
  Img one(1, 5), dst(3, 3);
  // A source one pixel wide has a half width of 0. Both forms still return 1, and the 7s show that
  // the destination was not touched.
  fill(dst, [](int, int) { return 7; });
  ASSERT_EQ(CDnsampleKV2X(&one, &dst, true), 1);
  ASSERT_EQ(CDnsampleKV2XCombined(&one, &dst, false), 1);
  for (unsigned char v : pixels(dst)) EXPECT_EQ(v, 7);
}

TEST(Dnsample, AFailedWorkImageThrows102AndLeavesTheDestination) {
  for (int skip : {0, 1}) {
    // 7 × 5 is not the 10 × 8 half of the source, so the combined form has to go through the
    // resize as well as the filter.
    Img src(20, 16), dst(7, 5);
    fillRandom(src, 1, 0, 255);
    fill(dst, [](int, int) { return 7; });
    EXPECT_EQ(mask_test::thrownWithFailedAllocs(2, skip, [&] { CDnsampleKV2XCombined(&src, &dst, true); }), 102)
        << skip;
    // The 7s must survive, which means that the exception leaves before anything is written to the
    // destination.
    for (unsigned char v : pixels(dst)) ASSERT_EQ(v, 7);
  }
}

}  // namespace
