// Statistics primitives: only the region counts, histogram edges, refusals.

#include "platform/ipp_stats.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The image holds 1 to 4 in row 0 and 11 to 14 in row 1, so the region sums to 60 and averages
// 7.5. A single frame value of 250 read by mistake would shift the sum, the mean and the maximum
// at once.
TEST(PlatformStats, MeanSumAndExtremesSeeOnlyTheRegion) {
  PadImg<Ipp8u> img(4, 2, 1, 2, 250);  // frame of 250 must not count
  // The fill also reaches frame coordinates, so the lambda has to give 250 there again or the
  // frame would take ordinary small values.
  img.fillAll([](int x, int y, int) { return (x < 0 || y < 0 || x >= 4 || y >= 2) ? 250 : 10 * y + x + 1; });
  double mean = 0, sum = 0;
  ASSERT_EQ(ippiMean_8u_C1R(img.roi(), img.step(), img.size(), &mean), 0);
  ASSERT_EQ(ippiSum_8u_C1R(img.roi(), img.step(), img.size(), &sum), 0);
  EXPECT_EQ(sum, 1 + 2 + 3 + 4 + 11 + 12 + 13 + 14);
  EXPECT_DOUBLE_EQ(mean, sum / 8);
  Ipp8u lo = 0, hi = 0, only = 0;
  ASSERT_EQ(ippiMinMax_8u_C1R(img.roi(), img.step(), img.size(), &lo, &hi), 0);
  ASSERT_EQ(ippiMin_8u_C1R(img.roi(), img.step(), img.size(), &only), 0);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 14);
  EXPECT_EQ(only, 1);

  PadImg<Ipp8u> rgb(2, 1, 3, 1, 255);
  // Each channel gets its own mean (15, 0.5 and 255), so swapped or mixed channels show up, and
  // 0.5 shows that the mean is not rounded to an integer.
  rgb.at(0, 0, 0) = 10, rgb.at(1, 0, 0) = 20;
  rgb.at(0, 0, 1) = 0, rgb.at(1, 0, 1) = 1;
  rgb.at(0, 0, 2) = 255, rgb.at(1, 0, 2) = 255;
  double m3[3];
  ASSERT_EQ(ippiMean_8u_C3R(rgb.roi(), rgb.step(), rgb.size(), m3), 0);
  EXPECT_EQ(m3[0], 15.0);
  EXPECT_EQ(m3[1], 0.5);
  EXPECT_EQ(m3[2], 255.0);
}

TEST(PlatformStats, FloatMaximumIgnoresNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PadImg<Ipp32f> img(3, 2, 1, 1, 1e9f);
  // Every value inside is negative, so a maximum that started from 0 would fail, as would one that
  // read the 1e9 frame.
  img.fillAll([&](int x, int y, int) { return (x < 0 || y < 0 || x >= 3 || y >= 2) ? 1e9f : -5.f - x - y; });
  // The NaN sits on the first pixel because comparisons with NaN are false: a scan seeded from
  // that pixel would never replace it.
  img.at(0, 0) = nan;
  img.at(2, 1) = -0.5f;
  float m = 0;
  ASSERT_EQ(ippiMax_32f_C1R(img.roi(), img.step(), img.size(), &m), 0);
  EXPECT_EQ(m, -0.5f);
  // With no number to pick, the call still succeeds and the result is NaN. The step of 8 is two
  // 4-byte floats.
  const float allNan[2] = {nan, nan};
  ASSERT_EQ(ippiMax_32f_C1R(allNan, 8, {2, 1}, &m), 0);
  EXPECT_TRUE(std::isnan(m));
}

// A region large enough to be scanned on several threads gives what one scan
// gives: NaN rows skipped, and of equal maxima (−0 and +0) the last one.
TEST(PlatformStats, FloatMaximumOfALargeRegionKeepsTheLastOfEqualValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int w = 512, h = 512;
  std::vector<float> img((size_t)w * h, -1.0f);
  for (int x = 0; x < w; ++x) img[(size_t)7 * w + x] = nan;
  img[(size_t)10 * w + 3] = 0.0f;
  img[(size_t)300 * w + 9] = -0.0f;
  img[(size_t)400 * w + 1] = nan;
  // Starting from 1, above every value in the image, makes a result that was never written fail
  // the check.
  float m = 1;
  ASSERT_EQ(ippiMax_32f_C1R(img.data(), 4 * w, {w, h}, &m), 0);
  EXPECT_EQ(m, 0.0f);
  // The equality check cannot tell −0 from +0, so the sign bit shows which one won: −0 in row 300
  // comes after +0 in row 10.
  EXPECT_TRUE(std::signbit(m));
  // A later +0 in row 500 must now take over, which rules out a fixed preference for −0.
  img[(size_t)500 * w + 2] = 0.0f;
  ASSERT_EQ(ippiMax_32f_C1R(img.data(), 4 * w, {w, h}, &m), 0);
  EXPECT_FALSE(std::signbit(m));
}

TEST(PlatformStats, EvenHistogramOf257LevelsCountsEachValue) {
  std::vector<Ipp8u> img(256 * 3);
  for (int i = 0; i < 256 * 3; ++i) img[i] = (Ipp8u)(i % 256);
  img[5] = 255;  // one more 255, one less 5
  // 257 edges over [0, 256) give 256 bins of width 1. The -1 fill exposes any bin or edge left
  // unwritten.
  std::vector<Ipp32s> hist(256, -1), levels(257, -1);
  ASSERT_EQ(ippiHistogramEven_8u_C1R(img.data(), 256, {256, 3}, hist.data(), levels.data(), 257, 0, 256), 0);
  for (int k = 0; k < 257; ++k) EXPECT_EQ(levels[k], k);
  EXPECT_EQ(hist[0], 3);
  EXPECT_EQ(hist[5], 2);
  EXPECT_EQ(hist[255], 4);
  EXPECT_EQ(hist[128], 3);
  // Coarse bins: 0, 64, 128, 192, 256.
  Ipp32s coarse[4], edges[5];
  ASSERT_EQ(ippiHistogramEven_8u_C1R(img.data(), 256, {256, 1}, coarse, edges, 5, 0, 256), 0);
  EXPECT_EQ(std::vector<int>(edges, edges + 5), (std::vector<int>{0, 64, 128, 192, 256}));
  // Only the first row is read here. Its 5 was changed to 255, so the first bin drops to 63 and
  // the last rises to 65.
  EXPECT_EQ(std::vector<int>(coarse, coarse + 4), (std::vector<int>{63, 64, 64, 65}));
  // A range that leaves values out: [10, 20) in two bins.
  Ipp32s part[2], partEdges[3];
  ASSERT_EQ(ippiHistogramEven_8u_C1R(img.data(), 256, {256, 1}, part, partEdges, 3, 10, 20), 0);
  // Bins are [10, 15) and [15, 20), five values each; 20 itself is excluded and everything outside
  // the range is dropped.
  EXPECT_EQ(part[0], 5);
  EXPECT_EQ(part[1], 5);
}

TEST(PlatformStats, EvenHistogramPerChannel) {
  // Two interleaved pixels, (1, 2, 3) and (1, 200, 3). The middle channel has its own level count,
  // with edges 0, 128 and 256, so 2 and 200 fall in different bins.
  const Ipp8u px[6] = {1, 2, 3, 1, 200, 3};
  Ipp32s h0[256], h1[2], h2[256];
  Ipp32s l0[257], l1[3], l2[257];
  Ipp32s* hist[3] = {h0, h1, h2};
  Ipp32s* levels[3] = {l0, l1, l2};
  int n[3] = {257, 3, 257};
  Ipp32s lower[3] = {0, 0, 0}, upper[3] = {256, 256, 256};
  ASSERT_EQ(ippiHistogramEven_8u_C3R(px, 6, {2, 1}, hist, levels, n, lower, upper), 0);
  EXPECT_EQ(h0[1], 2);
  EXPECT_EQ(h1[0], 1);
  EXPECT_EQ(h1[1], 1);
  EXPECT_EQ(h2[3], 2);
  EXPECT_EQ(l1[1], 128);
}

TEST(PlatformStats, RangeHistogramExcludesTopEdgeOutsideAndNaN) {
  std::vector<Ipp32f> levels(256);
  for (int i = 0; i < 256; ++i) levels[i] = i / 255.f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Ipp32f px[7] = {0.f, 0.5f / 255.f, 1.f / 255.f, 1.f, -0.1f, nan, 254.5f / 255.f};
  std::vector<Ipp32s> hist(255, -1);
  ASSERT_EQ(ippiHistogramRange_32f_C1R(px, sizeof(px), {7, 1}, hist.data(), levels.data(), 256), 0);
  // Bin 0 takes 0 and 0.5/255. The value 1/255 equals a level exactly and belongs to the bin that
  // starts there, bin 1.
  EXPECT_EQ(hist[0], 2);
  EXPECT_EQ(hist[1], 1);
  EXPECT_EQ(hist[254], 1);
  int total = 0;
  for (int v : hist) total += v;
  EXPECT_EQ(total, 4);  // 1.0, −0.1 and NaN are not counted
}

// The estimator's 257 levels i/255 and an uneven ordered set with equal
// neighbours: counts by the upper bound of each value, the values on the
// levels themselves included; an unordered set still counts by that rule.
TEST(PlatformStats, HistogramRangeCountsByTheUpperBound) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-0.2f, 1.2f);
  std::vector<Ipp32f> even(257), uneven(40), unordered = {0.5f, 0.1f, 0.9f, 0.3f};
  for (int i = 0; i <= 256; ++i) even[(size_t)i] = (float)i / 255.f;
  for (auto& l : uneven) l = u(rng);
  std::sort(uneven.begin(), uneven.end());
  // Equal levels make bin 4 empty: a value equal to both goes to bin 5, since the upper bound
  // passes both.
  uneven[5] = uneven[4];
  for (const auto* levels : {&even, &uneven, &unordered}) {
    const int n = (int)levels->size();
    std::vector<Ipp32f> px(3000);
    for (auto& v : px) v = u(rng);
    // Random values would rarely hit a level exactly, so the first n pixels are the levels
    // themselves.
    for (int i = 0; i < n; ++i) px[(size_t)i] = (*levels)[(size_t)i];
    px[n] = std::numeric_limits<float>::quiet_NaN();
    std::vector<Ipp32s> hist((size_t)n - 1, -1), want((size_t)n - 1, 0);
    ASSERT_EQ(ippiHistogramRange_32f_C1R(px.data(), 3000 * 4, {3000, 1}, hist.data(), levels->data(), n), 0);
    for (float v : px) {
      // Written as a negated condition so that NaN, which fails both comparisons, is skipped too.
      if (!(v >= (*levels)[0] && v < (*levels)[(size_t)n - 1])) continue;
      // The upper bound is the first level greater than v, so the one before it is the last level
      // not above v, and its index is the bin.
      const int k = (int)(std::upper_bound(levels->begin(), levels->end(), v) - levels->begin()) - 1;
      if (k >= 0 && k < n - 1) ++want[(size_t)k];
    }
    EXPECT_EQ(hist, want) << n;
  }
}

TEST(PlatformStats, RefusalsWriteNothing) {
  const Ipp8u px[4] = {1, 2, 3, 4};
  Ipp32s hist[4] = {7, 7, 7, 7}, levels[5] = {7, 7, 7, 7, 7};
  // In turn: one level makes no bin, an empty range 10 to 10, a null histogram, and a step of 3
  // bytes for a row of 4.
  EXPECT_LT(ippiHistogramEven_8u_C1R(px, 4, {4, 1}, hist, levels, 1, 0, 256), 0);
  EXPECT_LT(ippiHistogramEven_8u_C1R(px, 4, {4, 1}, hist, levels, 5, 10, 10), 0);
  EXPECT_LT(ippiHistogramEven_8u_C1R(px, 4, {4, 1}, nullptr, levels, 5, 0, 256), 0);
  EXPECT_LT(ippiHistogramEven_8u_C1R(px, 3, {4, 1}, hist, levels, 5, 0, 256), 0);
  const Ipp32f fl[2] = {0, 1};
  EXPECT_LT(ippiHistogramRange_32f_C1R(fl, 8, {2, 1}, hist, fl, 1), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hist[i], 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(levels[i], 7);
  double mean = -1;
  float mx = -1;
  EXPECT_LT(ippiMean_8u_C1R(px, 4, {0, 1}, &mean), 0);
  EXPECT_LT(ippiMean_8u_C1R(nullptr, 4, {4, 1}, &mean), 0);
  // Two floats need 8 bytes a row, so a step of 4 is refused.
  EXPECT_LT(ippiMax_32f_C1R(fl, 4, {2, 1}, &mx), 0);
  EXPECT_LT(ippiMax_32f_C1R(fl, 8, {2, 1}, nullptr), 0);
  EXPECT_EQ(mean, -1);
  EXPECT_EQ(mx, -1);
}

}  // namespace
