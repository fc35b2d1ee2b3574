// Random-noise primitives: one generator per seed word, continued by a
// second call, Gaussian mean and spread, rounding and saturation of the
// 16-bit form, the region only, refusals keep the seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <omp.h>

#include "platform/ipp_random.h"
#include "platform_fixture.h"

// The primitive adds noise to what the image holds, so a second run over a leaves first plus
// second noise there. b keeps the first run alone, and a minus b isolates the second.
TEST(PlatformRandom, SeedDecidesTheSequenceAndASecondCallContinuesIt) {
  PadImg<float> a(64, 64, 1, 1, 0.f), b(64, 64, 1, 1, 0.f), c(64, 128, 1, 0, 0.f);
  unsigned sa = 7, sb = 7, sc = 7;
  ASSERT_EQ(ippiAddRandGauss_Direct_32f_C1IR(a.roi(), a.step(), a.size(), 0.f, 1.f, &sa), ippStsNoErr);
  ippiAddRandGauss_Direct_32f_C1IR(b.roi(), b.step(), b.size(), 0.f, 1.f, &sb);
  // The seed is passed by address and written back. Equal starts must end equal, and the new value
  // must differ from 7 or the next call would repeat the same noise.
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, 7u);
  EXPECT_TRUE(a.outsideIs(0.f));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y));
  // Two calls of 64 rows continue as one call of 128 rows.
  ippiAddRandGauss_Direct_32f_C1IR(c.roi(), c.step(), c.size(), 0.f, 1.f, &sc);
  // sa is deliberately not reset to 7, because it carries the state left by the first call over a.
  ippiAddRandGauss_Direct_32f_C1IR(a.roi(), a.step(), a.size(), 0.f, 1.f, &sa);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(c.at(x, y), b.at(x, y));
      // a holds a rounded float sum, so subtracting b recovers the second draw only approximately.
      // The upper half above had no such step and is compared exactly.
      ASSERT_NEAR(c.at(x, y + 64), a.at(x, y) - b.at(x, y), 1e-5f);
    }
  unsigned other = 8;
  PadImg<float> d(64, 64, 1, 0, 0.f);
  ippiAddRandGauss_Direct_32f_C1IR(d.roi(), d.step(), d.size(), 0.f, 1.f, &other);
  EXPECT_NE(d.at(0, 0), b.at(0, 0));
}

// A picture large enough to be drawn band by band on the threads takes,
// on any thread count, what two calls over its halves give in turn.
TEST(PlatformRandom, ALargePictureOnAnyThreadCountEqualsItsHalvesInTurn) {
  const int w = 300, h = 700;
  PadImg<float> halves(w, h, 1, 0, 0.5f);
  unsigned seed = 1;
  // The same seed variable goes through both calls, so the lower half, from row 350, starts where
  // the upper half stopped.
  ippiAddRandGauss_Direct_32f_C1IR(halves.roi(), halves.step(), {w, h / 2}, 0.f, 0.25f, &seed);
  ippiAddRandGauss_Direct_32f_C1IR(&halves.at(0, h / 2), halves.step(), {w, h - h / 2}, 0.f, 0.25f, &seed);
  // The thread count is a process-wide setting. It is saved here and put back right after each
  // drawing call, before the checks, so that later tests don't inherit 1 or 4.
  const int threads = omp_get_max_threads();
  for (int count : {1, 4}) {
    omp_set_num_threads(count);
    PadImg<float> whole(w, h, 1, 0, 0.5f);
    unsigned s = 1;
    ippiAddRandGauss_Direct_32f_C1IR(whole.roi(), whole.step(), {w, h}, 0.f, 0.25f, &s);
    omp_set_num_threads(threads);
    EXPECT_EQ(s, seed) << count;
    // The whole buffers are compared bit for bit, so both images need the same constructor
    // arguments and the same 0.5 start value.
    EXPECT_EQ(whole.buf, halves.buf) << count;
  }
}

TEST(PlatformRandom, GaussianMeanSpreadRoundingAndSaturation) {
  PadImg<short> img(200, 200, 1, 0, 1000);
  unsigned seed = 0;  // 0 is accepted
  ASSERT_EQ(ippiAddRandGauss_Direct_16s_C1IR(img.roi(), img.step(), img.size(), 5, 100, &seed), ippStsNoErr);
  double sum = 0, sq = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const double v = img.at(x, y) - 1000;
      sum += v;
      sq += v * v;
    }
  const double mean = sum / 40000, sd = std::sqrt(sq / 40000 - mean * mean);
  // With 40000 samples of spread 100 the mean has a standard error of 100 / 200 = 0.5, so a
  // tolerance of 2 is four standard errors.
  EXPECT_NEAR(mean, 5.0, 2.0);
  EXPECT_NEAR(sd, 100.0, 3.0);
  // 32760 lies 7 below the largest short, so with a spread of 20000 nearly half of the 2500 pixels
  // should be clamped to 32767.
  PadImg<short> hi(50, 50, 1, 0, 32760);
  ippiAddRandGauss_Direct_16s_C1IR(hi.roi(), hi.step(), hi.size(), 0, 20000, &seed);
  int top = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) top += hi.at(x, y) == 32767;
  EXPECT_GT(top, 1000);  // about half saturate instead of wrapping
  PadImg<short> zero(8, 8, 1, 0, 3);
  // With spread 0 just the mean is added: 3 + 2 = 5.
  ippiAddRandGauss_Direct_16s_C1IR(zero.roi(), zero.step(), zero.size(), 2, 0, &seed);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(zero.at(x, y), 5);
  EXPECT_TRUE(zero.outsideIs(3));
}

TEST(PlatformRandom, RefusalsKeepTheSeed) {
  PadImg<short> img(4, 4, 1, 0, 1);
  unsigned seed = 99;
  EXPECT_LT(ippiAddRandGauss_Direct_16s_C1IR(nullptr, img.step(), img.size(), 0, 1, &seed), 0);
  EXPECT_LT(ippiAddRandGauss_Direct_16s_C1IR(img.roi(), img.step(), img.size(), 0, 1, nullptr), 0);
  EXPECT_LT(ippiAddRandGauss_Direct_16s_C1IR(img.roi(), img.step(), IppiSize{0, 4}, 0, 1, &seed), 0);
  // Steps are in bytes: a row of four shorts needs 8, so 2 is refused.
  EXPECT_LT(ippiAddRandGauss_Direct_16s_C1IR(img.roi(), 2, img.size(), 0, 1, &seed), 0);
  EXPECT_EQ(seed, 99u);
  EXPECT_TRUE(img.allIs(1));
}

TEST(PlatformRandom, Uniform8uStreamRangeAndContinuation) {
  // The checks inside are EXPECT because a gtest ASSERT returns without a value, which a lambda
  // returning a vector can't do.
  const auto stream = [](Ipp8u low, Ipp8u high, unsigned seed, int n) {
    std::vector<Ipp8u> v((size_t)n);
    IppsRandUniState_8u* s = nullptr;
    EXPECT_EQ(ippsRandUniformInitAlloc_8u(&s, low, high, seed), ippStsNoErr);
    EXPECT_EQ(ippsRandUniform_8u(v.data(), n, s), ippStsNoErr);
    ippsRandUniformFree_8u(s);
    return v;
  };
  const std::vector<Ipp8u> a = stream(0, 255, 1917, 262144), b = stream(0, 255, 1917, 262144);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, stream(0, 255, 1918, 262144));
  // Every value is reached about equally often.
  std::vector<int> counts(256, 0);
  for (Ipp8u v : a) ++counts[v];
  // 262144 draws over 256 values give 1024 each. The standard deviation is about 32, so 160 allows
  // five of them.
  for (int c : counts) EXPECT_NEAR(c, 1024, 160);
  // Two draws continue one stream.
  IppsRandUniState_8u* s = nullptr;
  ASSERT_EQ(ippsRandUniformInitAlloc_8u(&s, 0, 255, 1917), ippStsNoErr);
  std::vector<Ipp8u> first(100), second(100);
  ippsRandUniform_8u(first.data(), 100, s);
  ippsRandUniform_8u(second.data(), 100, s);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), a.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), a.begin() + 100));
  EXPECT_EQ(ippsRandUniform_8u(nullptr, 4, s), ippStsNullPtrErr);
  EXPECT_LT(ippsRandUniform_8u(first.data(), 0, s), 0);
  ippsRandUniformFree_8u(s);
  // A narrow range stays inside it.
  for (Ipp8u v : stream(10, 12, 3, 1000)) EXPECT_TRUE(v >= 10 && v <= 12);
  IppsRandUniState_8u* bad = nullptr;
  EXPECT_LT(ippsRandUniformInitAlloc_8u(&bad, 12, 10, 3), 0);
  // The reversed bounds 12 and 10 must not leave a state behind, so there is nothing to free.
  EXPECT_EQ(bad, nullptr);
  ippsRandUniformFree_8u(nullptr);
}
