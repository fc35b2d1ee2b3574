// Copy, set, convert and transpose primitives: regions, channel pointers,
// rounding ties, saturation and refusals.

#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <omp.h>
#include <string>
#include <vector>

namespace {

template <typename T>
void checkRowCopy(IppStatus (*fn)(const T*, int, T*, int, IppiSize), int ch) {
  PadImg<T> src(5, 4, ch), dst(5, 4, ch, 3, T(7));
  src.fillAll([](int x, int y, int c) { return 10 * y + x + 3 * c + 40; });
  ASSERT_EQ(fn(src.roi(), src.step(), dst.roi(), dst.step(), src.size()), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < ch; ++c) EXPECT_EQ(dst.at(x, y, c), src.at(x, y, c));
  EXPECT_TRUE(dst.outsideIs(T(7)));
}

TEST(PlatformCopy, RowCopiesWriteOnlyTheRegion) {
  checkRowCopy<Ipp8u>(ippiCopy_8u_C1R, 1);
  checkRowCopy<Ipp16s>(ippiCopy_16s_C1R, 1);
  checkRowCopy<Ipp16u>(ippiCopy_16u_C1R, 1);
  checkRowCopy<Ipp32f>(ippiCopy_32f_C1R, 1);
  checkRowCopy<Ipp32f>(ippiCopy_32f_C3R, 3);
}

// Copies of separate large images run their rows in parallel; a copy within
// one buffer (rows shifted down by one) keeps the top-down order of one
// thread, each row taking the row above as the copy left it.
TEST(PlatformCopy, LargeCopiesInParallelAndShiftsInOrder) {
  const int w = 300, h = 260, step = w * (int)sizeof(Ipp32f);
  std::vector<Ipp32f> a((size_t)w * (h + 1)), b((size_t)w * h, -1.f);
  for (size_t i = 0; i < a.size(); ++i) a[i] = (Ipp32f)(i % 977);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  ASSERT_EQ(ippiCopy_32f_C1R(a.data(), step, b.data(), step, {w, h}), 0);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
  std::vector<Ipp32f> shifted = a;
  ASSERT_EQ(ippiCopy_32f_C1R(shifted.data(), step, shifted.data() + w, step, {w, h}), 0);
  omp_set_num_threads(saved);
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(shifted[(size_t)y * w + x], a[x]) << x << ", " << y;
}

// Plane -> channel `c` of an interleaved image of n channels, and back.
template <typename T>
void checkChannelCopy(IppStatus (*toChannel)(const T*, int, T*, int, IppiSize),
                      IppStatus (*fromChannel)(const T*, int, T*, int, IppiSize), int n) {
  for (int c = 0; c < n; ++c) {
    PadImg<T> plane(4, 3, 1), inter(4, 3, n, 3, T(9)), back(4, 3, 1, 3, T(5));
    plane.fillAll([](int x, int y, int) { return 20 + 4 * y + x; });
    if (toChannel) {
      ASSERT_EQ(toChannel(plane.roi(), plane.step(), inter.roi() + c, inter.step(), plane.size()), 0);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
          for (int k = 0; k < n; ++k)
            EXPECT_EQ(inter.at(x, y, k), k == c ? plane.at(x, y) : T(9)) << "channel " << c << "/" << n;
      EXPECT_TRUE(inter.outsideIs(T(9)));
    } else {
      inter.fillAll([&](int x, int y, int k) { return k == c ? 20 + 4 * y + x : 1; });
    }
    if (fromChannel) {
      ASSERT_EQ(fromChannel(inter.roi() + c, inter.step(), back.roi(), back.step(), plane.size()), 0);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(back.at(x, y), plane.at(x, y));
      EXPECT_TRUE(back.outsideIs(T(5)));
    }
  }
}

TEST(PlatformCopy, ChannelCopiesAddressTheChosenChannelAndLeaveTheOthers) {
  checkChannelCopy<Ipp8u>(ippiCopy_8u_C1C3R, ippiCopy_8u_C3C1R, 3);
  checkChannelCopy<Ipp8u>(ippiCopy_8u_C1C4R, ippiCopy_8u_C4C1R, 4);
  checkChannelCopy<Ipp16u>(ippiCopy_16u_C1C3R, ippiCopy_16u_C3C1R, 3);
  checkChannelCopy<Ipp16u>(ippiCopy_16u_C1C4R, ippiCopy_16u_C4C1R, 4);
  checkChannelCopy<Ipp16s>(ippiCopy_16s_C1C3R, nullptr, 3);
  checkChannelCopy<Ipp32f>(ippiCopy_32f_C1C3R, ippiCopy_32f_C3C1R, 3);
}

TEST(PlatformCopy, ChannelStepOnlyNeedsTheAddressedSamples) {
  // The last channel of a 2-pixel C3 row spans 4 samples from its pointer.
  Ipp8u plane[2] = {1, 2}, inter[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ippiCopy_8u_C1C3R(plane, 2, inter + 2, 4, {2, 1}), 0);
  EXPECT_EQ(inter[2], 1);
  EXPECT_EQ(inter[5], 2);
  EXPECT_LT(ippiCopy_8u_C1C3R(plane, 2, inter + 2, 3, {2, 1}), 0);
}

TEST(PlatformCopy, MaskedCopiesTouchOnlyMaskedPixels) {
  PadImg<Ipp8u> mask(4, 3, 1, 3, 0);
  mask.fillAll([](int x, int y, int) { return (x + y) % 2 ? 200 : 0; });
  mask.at(0, 0) = 1;  // any non-zero byte selects
  {
    PadImg<Ipp32f> src(4, 3), dst(4, 3, 1, 3, -1.f);
    src.fillAll([](int x, int y, int) { return x + 10 * y + 0.5f; });
    ASSERT_EQ(ippiCopy_32f_C1MR(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), mask.roi(), mask.step()), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), mask.at(x, y) ? src.at(x, y) : -1.f);
    EXPECT_TRUE(dst.outsideIs(-1.f));
  }
  {
    PadImg<Ipp8u> src(4, 3), dst(4, 3, 1, 3, 77);
    src.fillAll([](int x, int y, int) { return x + 10 * y; });
    ASSERT_EQ(ippiCopy_8u_C1MR(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), mask.roi(), mask.step()), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), mask.at(x, y) ? src.at(x, y) : 77);
    EXPECT_TRUE(dst.outsideIs(77));
  }
  {
    PadImg<Ipp8u> src(4, 3, 4), dst(4, 3, 4, 3, 77);
    src.fillAll([](int x, int y, int c) { return x + 10 * y + 100 * (c % 2); });
    ASSERT_EQ(ippiCopy_8u_C4MR(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), mask.roi(), mask.step()), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.at(x, y, c), mask.at(x, y) ? src.at(x, y, c) : 77);
    EXPECT_TRUE(dst.outsideIs(77));
  }
}

TEST(PlatformCopy, SetFillsTheRegionOrOneChannel) {
  PadImg<Ipp16s> s(3, 2, 1, 2, 1);
  ASSERT_EQ(ippiSet_16s_C1R(-32768, s.roi(), s.step(), s.size()), 0);
  EXPECT_EQ(s.at(2, 1), -32768);
  EXPECT_TRUE(s.outsideIs(1));
  PadImg<Ipp32f> f(3, 2, 1, 2, 1.f);
  ASSERT_EQ(ippiSet_32f_C1R(0.25f, f.roi(), f.step(), f.size()), 0);
  EXPECT_EQ(f.at(0, 0), 0.25f);
  EXPECT_TRUE(f.outsideIs(1.f));
  PadImg<Ipp8u> b(3, 2, 1, 2, 1);
  ASSERT_EQ(ippiSet_8u_C1R(200, b.roi(), b.step(), b.size()), 0);
  EXPECT_EQ(b.at(1, 1), 200);
  EXPECT_TRUE(b.outsideIs(1));
  PadImg<Ipp16u> u(3, 2, 1, 2, 1);
  ASSERT_EQ(ippiSet_16u_C1R(65535, u.roi(), u.step(), u.size()), 0);
  EXPECT_EQ(u.at(2, 0), 65535);
  EXPECT_TRUE(u.outsideIs(1));
  // Alpha channel of a four-channel image.
  PadImg<Ipp8u> c4(3, 2, 4, 2, 1);
  ASSERT_EQ(ippiSet_8u_C4CR(255, c4.roi() + 3, c4.step(), c4.size()), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(c4.at(x, y, c), c == 3 ? 255 : 1);
  EXPECT_TRUE(c4.outsideIs(1));
}

TEST(PlatformCopy, VectorSetZeroCopyConvert) {
  Ipp32f f[5] = {1, 2, 3, 4, 5}, g[5] = {0, 0, 0, 0, 9};
  ASSERT_EQ(ippsSet_32f(2.5f, f, 4), 0);
  EXPECT_EQ(f[3], 2.5f);
  EXPECT_EQ(f[4], 5.f);
  ASSERT_EQ(ippsCopy_32f(f, g, 4), 0);
  EXPECT_EQ(g[0], 2.5f);
  EXPECT_EQ(g[4], 9.f);
  ASSERT_EQ(ippsZero_32f(f, 2), 0);
  EXPECT_EQ(f[1], 0.f);
  EXPECT_EQ(f[2], 2.5f);
  Ipp16s s[3] = {1, 1, 1};
  ASSERT_EQ(ippsSet_16s(-7, s, 2), 0);
  EXPECT_EQ(s[1], -7);
  ASSERT_EQ(ippsZero_16s(s, 1), 0);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[2], 1);
  Ipp64f d[2];
  Ipp32f one[2] = {0.1f, -3.f};
  ASSERT_EQ(ippsConvert_32f64f(one, d, 2), 0);
  EXPECT_EQ(d[0], (double)0.1f);
  const Ipp64f wide[2] = {0.1, 1.0 + 1e-9};
  Ipp32f narrow[2];
  ASSERT_EQ(ippsConvert_64f32f(wide, narrow, 2), 0);
  EXPECT_EQ(narrow[0], 0.1f);
  EXPECT_EQ(narrow[1], 1.f);
  EXPECT_LT(ippsSet_32f(1.f, f, 0), 0);
  EXPECT_LT(ippsCopy_32f(nullptr, g, 1), 0);
  EXPECT_EQ(g[0], 2.5f);
}

TEST(PlatformCopy, WideningIsExact) {
  PadImg<Ipp8u> b(2, 1, 3);
  b.fillAll([](int x, int, int c) { return x ? 255 : c; });
  PadImg<Ipp32f> f(2, 1, 3, 3, -1.f);
  ASSERT_EQ(ippiConvert_8u32f_C3R(b.roi(), b.step(), f.roi(), f.step(), b.size()), 0);
  EXPECT_EQ(f.at(0, 0, 2), 2.f);
  EXPECT_EQ(f.at(1, 0, 1), 255.f);
  EXPECT_TRUE(f.outsideIs(-1.f));
  const Ipp16s s[3] = {-32768, 0, 32767};
  Ipp32f fs[3];
  ASSERT_EQ(ippiConvert_16s32f_C1R(s, 6, fs, 12, {3, 1}), 0);
  EXPECT_EQ(fs[0], -32768.f);
  EXPECT_EQ(fs[2], 32767.f);
  const Ipp16u u[3] = {65535, 1, 0};
  ASSERT_EQ(ippiConvert_16u32f_C1R(u, 6, fs, 12, {3, 1}), 0);
  EXPECT_EQ(fs[0], 65535.f);
  ASSERT_EQ(ippiConvert_16u32f_C3R(u, 6, fs, 12, {1, 1}), 0);
  EXPECT_EQ(fs[1], 1.f);
  const Ipp8u b3[3] = {0, 128, 255};
  ASSERT_EQ(ippiConvert_8u32f_C1R(b3, 3, fs, 12, {3, 1}), 0);
  EXPECT_EQ(fs[1], 128.f);
  Ipp16u w[3];
  ASSERT_EQ(ippiConvert_8u16u_C1R(b3, 3, w, 6, {3, 1}), 0);
  EXPECT_EQ(w[2], 255);
}

struct RoundCase {
  float in;
  IppRoundMode mode;
  int to8u, to16u, to16s;
};

TEST(PlatformCopy, FloatToIntegerRoundsAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const RoundCase cases[] = {
      {128.5f, ippRndNear, 128, 128, 128},  // halves to even
      {129.5f, ippRndNear, 130, 130, 130},
      {0.5f, ippRndNear, 0, 0, 0},
      {2.5f, ippRndNear, 2, 2, 2},
      {-1.5f, ippRndNear, 0, 0, -2},
      {-2.5f, ippRndNear, 0, 0, -2},
      {127.49f, ippRndNear, 127, 127, 127},
      {256.f, ippRndNear, 255, 256, 256},  // saturates
      {-25.6f, ippRndNear, 0, 0, -26},
      {65535.6f, ippRndNear, 255, 65535, 32767},
      {-40000.f, ippRndNear, 0, 0, -32768},
      {inf, ippRndNear, 255, 65535, 32767},
      {-inf, ippRndNear, 0, 0, -32768},
      {nan, ippRndNear, 0, 0, -32768},
      {128.9f, ippRndZero, 128, 128, 128},  // toward zero
      {255.99f, ippRndZero, 255, 255, 255},
      {-1.9f, ippRndZero, 0, 0, -1},
      {-25.6f, ippRndZero, 0, 0, -25},
      {70000.f, ippRndZero, 255, 65535, 32767},
      {nan, ippRndZero, 0, 0, -32768},
  };
  for (const RoundCase& c : cases) {
    const std::string what = std::to_string(c.in) + " mode " + std::to_string(c.mode);
    Ipp8u b = 1;
    Ipp16u u = 1;
    Ipp16s s = 1;
    ASSERT_EQ(ippiConvert_32f8u_C1R(&c.in, 4, &b, 1, {1, 1}, c.mode), 0);
    ASSERT_EQ(ippiConvert_32f16u_C1R(&c.in, 4, &u, 2, {1, 1}, c.mode), 0);
    ASSERT_EQ(ippiConvert_32f16s_C1R(&c.in, 4, &s, 2, {1, 1}, c.mode), 0);
    EXPECT_EQ(b, c.to8u) << what;
    EXPECT_EQ(u, c.to16u) << what;
    EXPECT_EQ(s, c.to16s) << what;
  }
  // A long row (converted several samples at a time) gives each sample the
  // single-sample result.
  std::vector<Ipp32f> longRow;
  std::vector<Ipp16s> want;
  for (int rep = 0; rep < 3; ++rep)
    for (const RoundCase& c : cases)
      if (c.mode == ippRndNear) {
        longRow.push_back(c.in);
        want.push_back(c.to16s);
      }
  std::vector<Ipp16s> got(longRow.size(), 1);
  const int n = (int)longRow.size();
  ASSERT_EQ(ippiConvert_32f16s_C1R(longRow.data(), 4 * n, got.data(), 2 * n, {n, 1}, ippRndNear), 0);
  EXPECT_EQ(got, want);
  // The three-channel forms convert every sample the same way.
  const Ipp32f rgb[6] = {0.5f, 1.5f, 300.f, -2.f, 254.5f, 77.7f};
  Ipp8u b3[6];
  Ipp16u u3[6];
  ASSERT_EQ(ippiConvert_32f8u_C3R(rgb, 24, b3, 6, {2, 1}, ippRndNear), 0);
  EXPECT_EQ(std::vector<int>(b3, b3 + 6), (std::vector<int>{0, 2, 255, 0, 254, 78}));
  ASSERT_EQ(ippiConvert_32f16u_C3R(rgb, 24, u3, 12, {2, 1}, ippRndZero), 0);
  EXPECT_EQ(std::vector<int>(u3, u3 + 6), (std::vector<int>{0, 1, 300, 0, 254, 77}));
}

TEST(PlatformCopy, IntegerNarrowingSaturates) {
  const Ipp16s s[4] = {-5, 0, 255, 300};
  const Ipp16u u[4] = {0, 128, 256, 65535};
  Ipp8u b[4];
  ASSERT_EQ(ippiConvert_16s8u_C1R(s, 8, b, 4, {4, 1}), 0);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 0, 255, 255}));
  ASSERT_EQ(ippiConvert_16u8u_C1R(u, 8, b, 4, {4, 1}), 0);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 128, 255, 255}));
}

TEST(PlatformCopy, TransposeSwapsAxes) {
  PadImg<Ipp32f> src(5, 3), dst(3, 5, 1, 3, -1.f);
  src.fillAll([](int x, int y, int) { return 10 * y + x; });
  ASSERT_EQ(ippiTranspose_32f_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size()), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), src.at(y, x));
  EXPECT_TRUE(dst.outsideIs(-1.f));
  // Larger than one cache block, sides off the four-sample squares, and
  // large enough for several threads: every sample in its place, nothing
  // written outside.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const IppiSize sz : {IppiSize{70, 40}, IppiSize{37, 66}, IppiSize{4, 9}, IppiSize{301, 258}}) {
    PadImg<Ipp32f> big(sz.width, sz.height), bigT(sz.height, sz.width, 1, 3, -1.f);
    big.fillAll([](int x, int y, int) { return 1000 * y + x; });
    ASSERT_EQ(ippiTranspose_32f_C1R(big.roi(), big.step(), bigT.roi(), bigT.step(), big.size()), 0);
    for (int y = 0; y < sz.width; ++y)
      for (int x = 0; x < sz.height; ++x) ASSERT_EQ(bigT.at(x, y), big.at(y, x)) << sz.width << "x" << sz.height;
    EXPECT_TRUE(bigT.outsideIs(-1.f));
  }
  omp_set_num_threads(saved);
}

TEST(PlatformCopy, ReplicateBorderTakesTheNearestEdgePixel) {
  PadImg<Ipp16s> src(3, 2), dst(6, 5, 1, 2, 99);
  src.fillAll([](int x, int y, int) { return 10 * y + x; });
  ASSERT_EQ(ippiCopyReplicateBorder_16s_C1R(src.roi(), src.step(), src.size(), dst.roi(), dst.step(), {6, 5}, 1, 2), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const int sx = std::min(std::max(x - 2, 0), 2), sy = std::min(std::max(y - 1, 0), 1);
      EXPECT_EQ(dst.at(x, y), 10 * sy + sx) << x << "," << y;
    }
  EXPECT_TRUE(dst.outsideIs(99));
  // The source must fit at the offset.
  EXPECT_LT(ippiCopyReplicateBorder_16s_C1R(src.roi(), src.step(), src.size(), dst.roi(), dst.step(), {6, 5}, 4, 0), 0);
}

TEST(PlatformCopy, RefusalsWriteNothing) {
  PadImg<Ipp32f> src(4, 3);
  PadImg<Ipp32f> dst(4, 3, 1, 3, 5.f);
  PadImg<Ipp8u> mask(4, 3, 1, 3, 255);
  PadImg<Ipp8u> d8(4, 3, 1, 3, 5);
  const IppiSize sz = src.size();
  const int row = 4 * sizeof(Ipp32f);
  const std::function<IppStatus()> calls[] = {
      [&] { return ippiCopy_32f_C1R(nullptr, src.step(), dst.roi(), dst.step(), sz); },
      [&] { return ippiCopy_32f_C1R(src.roi(), src.step(), nullptr, dst.step(), sz); },
      [&] { return ippiCopy_32f_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {0, 3}); },
      [&] { return ippiCopy_32f_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {4, -1}); },
      [&] { return ippiCopy_32f_C1R(src.roi(), row - 4, dst.roi(), dst.step(), sz); },
      [&] { return ippiCopy_32f_C1R(src.roi(), src.step() + 1, dst.roi(), dst.step(), sz); },
      [&] { return ippiCopy_32f_C3R(src.roi(), row, dst.roi(), dst.step(), sz); },
      [&] { return ippiCopy_32f_C1MR(src.roi(), src.step(), dst.roi(), dst.step(), sz, nullptr, 4); },
      [&] { return ippiCopy_32f_C1MR(src.roi(), src.step(), dst.roi(), dst.step(), sz, mask.roi(), 3); },
      [&] { return ippiCopy_32f_C3C1R(src.roi(), row, dst.roi(), dst.step(), sz); },
      [&] { return ippiSet_32f_C1R(1.f, dst.roi(), row - 4, sz); },
      [&] { return ippiSet_32f_C1R(1.f, nullptr, row, sz); },
      [&] { return ippiConvert_32f8u_C1R(src.roi(), src.step(), d8.roi(), d8.step(), sz, (IppRoundMode)2); },
      [&] { return ippiConvert_32f8u_C1R(src.roi(), src.step(), d8.roi(), 3, sz, ippRndNear); },
      [&] { return ippiTranspose_32f_C1R(src.roi(), src.step(), dst.roi(), 8, sz); },
  };
  int i = 0;
  for (const auto& call : calls) {
    const IppStatus st = call();
    EXPECT_LT(st, 0) << "case " << i;
    EXPECT_NE(std::string(ippGetStatusString(st)), "No error");
    ++i;
  }
  EXPECT_TRUE(dst.allIs(5.f));
  EXPECT_TRUE(d8.allIs(5));
  EXPECT_EQ(ippiCopy_32f_C1R(nullptr, 0, nullptr, 0, {0, 0}), ippStsNullPtrErr);
  EXPECT_EQ(ippiCopy_32f_C1R(src.roi(), row, dst.roi(), row, {0, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiCopy_32f_C1R(src.roi(), row - 1, dst.roi(), row, sz), ippStsStepErr);
}

TEST(PlatformCopy, ResultsDoNotDependOnThreadsOrCallers) {
  // A region large enough for the layer's own row threads, converted once
  // serially, once with four internal threads and once in bands from inside
  // a caller's parallel loop (disjoint data, re-entrant calls).
  const int w = 301, h = 257;
  std::vector<Ipp32f> src((size_t)w * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = (float)((i * 37) % 600) * 0.5f - 20.f;
  std::vector<Ipp8u> serial(src.size()), threaded(src.size()), banded(src.size());
  const int saved = ippGetNumThreads();
  ippSetNumThreads(1);
  ASSERT_EQ(ippiConvert_32f8u_C1R(src.data(), w * 4, serial.data(), w, {w, h}, ippRndNear), 0);
  ippSetNumThreads(4);
  ASSERT_EQ(ippiConvert_32f8u_C1R(src.data(), w * 4, threaded.data(), w, {w, h}, ippRndNear), 0);
  int failures = 0;
#pragma omp parallel for num_threads(4) reduction(+ : failures)
  for (int band = 0; band < h; band += 16) {
    const int rows = std::min(16, h - band);
    failures += ippiConvert_32f8u_C1R(src.data() + (size_t)band * w, w * 4, banded.data() + (size_t)band * w, w,
                                      {w, rows}, ippRndNear) != 0;
  }
  ippSetNumThreads(saved);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(threaded, serial);
  EXPECT_EQ(banded, serial);
}

}  // namespace
