// Look-up tables: interval choice, pass-through outside the levels, exact
// 16-bit rounding, the cubic rule, palettes and refusals.

#include "platform/ipp_lut.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using Lut16 = IppStatus (*)(const Ipp16s*, int, Ipp16s*, int, IppiSize, const Ipp32s*, const Ipp32s*, int);
using Lut16I = IppStatus (*)(Ipp16s*, int, IppiSize, const Ipp32s*, const Ipp32s*, int);
using Lut32 = IppStatus (*)(const Ipp32f*, int, Ipp32f*, int, IppiSize, const Ipp32f*, const Ipp32f*, int);
using Lut32I = IppStatus (*)(Ipp32f*, int, IppiSize, const Ipp32f*, const Ipp32f*, int);

// Maps the inputs through both the separate-destination and the in-place
// form and checks they agree; returns the mapped values.
std::vector<int> map16(Lut16 fn, Lut16I fnI, const std::vector<Ipp32s>& levels, const std::vector<Ipp32s>& values,
                       const std::vector<Ipp16s>& in) {
  const int n = (int)in.size();
  std::vector<Ipp16s> out(n, 12345), inPlace(in);
  EXPECT_EQ(fn(in.data(), 2 * n, out.data(), 2 * n, {n, 1}, values.data(), levels.data(), (int)levels.size()), 0);
  EXPECT_EQ(fnI(inPlace.data(), 2 * n, {n, 1}, values.data(), levels.data(), (int)levels.size()), 0);
  EXPECT_EQ(out, inPlace);
  return std::vector<int>(out.begin(), out.end());
}

std::vector<float> map32(Lut32 fn, Lut32I fnI, const std::vector<Ipp32f>& levels, const std::vector<Ipp32f>& values,
                         const std::vector<Ipp32f>& in) {
  const int n = (int)in.size();
  std::vector<Ipp32f> out(n, -777.f), inPlace(in);
  EXPECT_EQ(fn(in.data(), 4 * n, out.data(), 4 * n, {n, 1}, values.data(), levels.data(), (int)levels.size()), 0);
  EXPECT_EQ(fnI(inPlace.data(), 4 * n, {n, 1}, values.data(), levels.data(), (int)levels.size()), 0);
  for (int i = 0; i < n; ++i) {
    if (!std::isnan(out[i])) {
      EXPECT_EQ(out[i], inPlace[i]);
    }
  }
  return out;
}

TEST(PlatformLut, CurveMappingNumbers) {
  // Inversion: 0 → 32767, 16384 → 16383; the last level passes through.
  EXPECT_EQ(map16(ippiLUT_Linear_16s_C1R, ippiLUT_Linear_16s_C1IR, {0, 32767}, {32767, 0}, {0, 16384, 32767, 1}),
            (std::vector<int>{32767, 16383, 32767, 32766}));
  // Step: below 16384 → 0, from 16384 → 32767.
  EXPECT_EQ(map16(ippiLUT_16s_C1R, ippiLUT_16s_C1IR, {0, 16384, 32767}, {0, 32767, 32767}, {0, 16383, 16384, 32766}),
            (std::vector<int>{0, 0, 32767, 32767}));
  // A first level of 1000: lower values pass through in every type.
  const std::vector<Ipp32s> lv = {1000, 2000, 3000, 4000}, vv = {0, 5, 10, 15};
  const std::vector<Ipp16s> low = {0, 999, -5, -32768};
  const std::vector<int> lowOut(low.begin(), low.end());
  EXPECT_EQ(map16(ippiLUT_16s_C1R, ippiLUT_16s_C1IR, lv, vv, low), lowOut);
  EXPECT_EQ(map16(ippiLUT_Linear_16s_C1R, ippiLUT_Linear_16s_C1IR, lv, vv, low), lowOut);
  EXPECT_EQ(map16(ippiLUT_Cubic_16s_C1R, ippiLUT_Cubic_16s_C1IR, lv, vv, low), lowOut);
  // Cubic with three knots is exactly the linear result.
  const std::vector<Ipp32s> l3 = {0, 10000, 32767}, v3 = {0, 32767, 20000};
  std::vector<Ipp16s> ramp;
  for (int v = 0; v < 32767; v += 997) ramp.push_back((Ipp16s)v);
  EXPECT_EQ(map16(ippiLUT_Cubic_16s_C1R, ippiLUT_Cubic_16s_C1IR, l3, v3, ramp),
            map16(ippiLUT_Linear_16s_C1R, ippiLUT_Linear_16s_C1IR, l3, v3, ramp));
  // The knot at 10000 maps to 32767.
  EXPECT_EQ(map16(ippiLUT_Linear_16s_C1R, ippiLUT_Linear_16s_C1IR, l3, v3, {10000})[0], 32767);
}

TEST(PlatformLut, SixteenBitLinearRoundsHalvesToEvenAndSaturates) {
  struct Case {
    Ipp32s v1;
    int expect;
  } cases[] = {{1, 0}, {3, 2}, {5, 2}, {-1, 0}, {-3, -2}, {100000, 32767}, {-100000, -32768}};
  for (const Case& c : cases)  // halfway along [0, 2): (0 + v1)/2
    EXPECT_EQ(map16(ippiLUT_Linear_16s_C1R, ippiLUT_Linear_16s_C1IR, {0, 2}, {0, c.v1}, {1})[0], c.expect) << c.v1;
  // 32-bit step values saturate.
  EXPECT_EQ(map16(ippiLUT_16s_C1R, ippiLUT_16s_C1IR, {0, 10, 20}, {70000, -70000, 0}, {5, 15}),
            (std::vector<int>{32767, -32768}));
}

// Ordered float tables, short (the counted interval) and long (the search),
// with equal neighbouring levels: every sample takes the interval of the
// upper bound and the linear value in double precision, bit for bit.
TEST(PlatformLut, OrderedFloatTablesMatchTheUpperBoundRule) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-3.f, 3.f);
  for (const int n : {2, 6, 22, 32, 33, 200}) {
    std::vector<Ipp32f> lv(n), vv(n), in(4000);
    for (auto& l : lv) l = u(rng);
    std::sort(lv.begin(), lv.end());
    if (n > 3) lv[2] = lv[1];  // an empty interval
    for (auto& v : vv) v = u(rng);
    for (auto& x : in) x = u(rng) * 1.2f;
    for (int i = 0; i < n; ++i) in[(size_t)i] = lv[(size_t)i];  // the knots themselves
    const std::vector<float> lin = map32(ippiLUT_Linear_32f_C1R, ippiLUT_Linear_32f_C1IR, lv, vv, in);
    const std::vector<float> step = map32(ippiLUT_32f_C1R, ippiLUT_32f_C1IR, lv, vv, in);
    int wrong = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const float v = in[i];
      float wantLin = v, wantStep = v;
      if (v >= lv[0] && v < lv[(size_t)n - 1]) {
        const size_t k = (size_t)(std::upper_bound(lv.begin(), lv.end(), v) - lv.begin()) - 1;
        const double l0 = lv[k], l1 = lv[k + 1], v0 = vv[k], v1 = vv[k + 1];
        wantLin = (float)(v0 + (v - l0) * (v1 - v0) / (l1 - l0));
        wantStep = vv[k];
      }
      wrong += lin[i] != wantLin || step[i] != wantStep;
    }
    EXPECT_EQ(wrong, 0) << n;
  }
}

TEST(PlatformLut, FloatTablesAndPassThrough) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Clamp-then-lookup: the first level takes the first value, the last
  // level passes through (+10 stays 10).
  const std::vector<Ipp32f> lv = {-10, 0, 10}, vv = {-9.84061f, 0, 9.9f};
  const std::vector<float> out = map32(ippiLUT_Linear_32f_C1R, ippiLUT_Linear_32f_C1IR, lv, vv, {-10, 10, 5, -11, nan});
  EXPECT_FLOAT_EQ(out[0], -9.84061f);
  EXPECT_EQ(out[1], 10.f);
  EXPECT_FLOAT_EQ(out[2], 4.95f);
  EXPECT_EQ(out[3], -11.f);
  EXPECT_TRUE(std::isnan(out[4]));
  // Pass-through at the top level 131072.
  EXPECT_EQ(map32(ippiLUT_Linear_32f_C1R, ippiLUT_Linear_32f_C1IR, {0, 65536, 131072}, {0, 1, 2}, {131072, 65536})[0],
            131072.f);
  // Step form.
  EXPECT_EQ(map32(ippiLUT_32f_C1R, ippiLUT_32f_C1IR, {0, 1, 2}, {5, 6, 7}, {0.5f, 1.f, 1.99f, 2.f}),
            (std::vector<float>{5, 6, 6, 2}));
  // All-zero knots change nothing.
  const std::vector<Ipp32f> zeros(31, 0.f);
  EXPECT_EQ(map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, zeros, zeros, {0.f, 0.5f, -1.f}),
            (std::vector<float>{0.f, 0.5f, -1.f}));
}

TEST(PlatformLut, CubicFollowsTheFourKnotRule) {
  // A cubic through any four knots of x³ is x³ itself, whichever four the
  // rule picks (first interval: knots 0..3; last: knots 1..4).
  const std::vector<Ipp32f> lv = {0, 1, 2, 3, 4}, vv = {0, 1, 8, 27, 64};
  const std::vector<float> out = map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, lv, vv, {0.5f, 1.5f, 2.5f, 3.5f});
  EXPECT_FLOAT_EQ(out[0], 0.125f);
  EXPECT_FLOAT_EQ(out[1], 3.375f);
  EXPECT_FLOAT_EQ(out[2], 15.625f);
  EXPECT_FLOAT_EQ(out[3], 42.875f);
  // Knots that are not on one cubic: the interval [1, 2) uses knots 0..3,
  // the interval [3, 4) knots 1..4 (Lagrange values computed by hand).
  const std::vector<Ipp32f> wv = {0, 1, 0, 1, 0};
  const std::vector<float> w = map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, lv, wv, {1.5f, 3.5f});
  EXPECT_FLOAT_EQ(w[0], 0.5f);
  EXPECT_FLOAT_EQ(w[1], 1.f);
  // Two of the four levels coincide: linear on that interval.
  const std::vector<Ipp32f> dl = {0, 1, 1, 2, 3}, dv = {0, 10, 20, 30, 40};
  EXPECT_EQ(map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, dl, dv, {0.5f, 1.5f, 1.f}),
            (std::vector<float>{5, 25, 20}));
  // 16s: rounded and saturated.
  EXPECT_EQ(map16(ippiLUT_Cubic_16s_C1R, ippiLUT_Cubic_16s_C1IR, {0, 10, 20, 30, 40}, {0, 1000, 8000, 27000, 64000},
                  {5, 15, 35, 39}),
            (std::vector<int>{125, 3375, 32767, 32767}));
  // Identity through 31 knots stays the identity.
  std::vector<Ipp32f> id(31);
  for (int i = 0; i < 31; ++i) id[i] = i / 30.f;
  const std::vector<float> ido = map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, id, id, {0.01f, 0.5f, 0.99f});
  EXPECT_NEAR(ido[0], 0.01f, 1e-6);
  EXPECT_NEAR(ido[1], 0.5f, 1e-6);
  EXPECT_NEAR(ido[2], 0.99f, 1e-6);
}

// The cubic over nine knots of a power curve (the effects' detail and
// brightness curves) across every interval, against the four-knot Lagrange
// form evaluated directly: within one float step everywhere.
TEST(PlatformLut, CubicMatchesTheLagrangeFormOnEveryInterval) {
  std::vector<Ipp32f> lv(9), vv(9);
  for (int k = 0; k < 9; ++k) lv[k] = 0.9f * (float)k / 8.0f, vv[k] = (float)(0.9 * std::pow(k / 8.0, 0.6));
  std::vector<Ipp32f> in;
  for (int i = 0; i <= 1000; ++i) in.push_back(0.9f * (float)i / 1000.0f - 0.0001f);
  const std::vector<float> out = map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, lv, vv, in);
  for (size_t i = 0; i < in.size(); ++i) {
    const double v = in[i];
    if (!(v >= lv[0] && v < lv[8])) {
      EXPECT_EQ(out[i], in[i]);
      continue;
    }
    int k = 0;
    while (k < 7 && v >= lv[k + 1]) ++k;
    const int j = std::min(std::max(k - 1, 0), 5);
    double want = 0;
    for (int m = 0; m < 4; ++m) {
      double w = vv[j + m];
      for (int l = 0; l < 4; ++l)
        if (l != m) w *= (v - lv[j + l]) / ((double)lv[j + m] - lv[j + l]);
      want += w;
    }
    EXPECT_NEAR(out[i], want, 1.2e-7) << "at " << v;
  }
}

// A row maps two samples at a time: each the same bit for bit as the sample
// mapped alone, with samples outside the knots, NaN, a span where two levels
// coincide (linear), odd and even widths.
TEST(PlatformLut, CubicRowsEqualTheSamplesAlone) {
  std::vector<Ipp32f> lv(9), vv(9);
  for (int k = 0; k < 9; ++k) lv[k] = 0.7f * (float)k / 8.0f, vv[k] = (float)(0.7 * std::pow(k / 8.0, 1.7));
  std::vector<Ipp32f> dup = lv;
  dup[5] = dup[4];
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> d(-0.05f, 0.75f);
  for (const auto* levels : {&lv, &dup})
    for (const int width : {1, 2, 7, 64, 101}) {
      std::vector<Ipp32f> in(width);
      for (Ipp32f& v : in) v = d(rng);
      if (width > 3) in[3] = std::numeric_limits<float>::quiet_NaN();
      if (width > 5) in[5] = (*levels)[8];
      const std::vector<float> row = map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, *levels, vv, in);
      for (int i = 0; i < width; ++i) {
        const std::vector<float> one = map32(ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR, *levels, vv, {in[i]});
        if (std::isnan(in[i]))
          EXPECT_TRUE(std::isnan(row[i]));
        else
          EXPECT_EQ(std::memcmp(&row[i], &one[0], sizeof(float)), 0) << "width " << width << ", sample " << i;
      }
    }
}

TEST(PlatformLut, PalettesIndexByTheLowBits) {
  Ipp8u table[256];
  for (int i = 0; i < 256; ++i) table[i] = (Ipp8u)(255 - i);
  PadImg<Ipp8u> src(3, 2), dst(3, 2, 1, 2, 7);
  src.fillAll([](int x, int y, int) { return 100 * y + x; });
  ASSERT_EQ(ippiLUTPalette_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), table, 8), 0);
  EXPECT_EQ(dst.at(2, 1), 255 - 102);
  EXPECT_TRUE(dst.outsideIs(7));
  ASSERT_EQ(ippiLUTPalette_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), table, 4), 0);
  EXPECT_EQ(dst.at(2, 1), 255 - (102 & 15));
  std::vector<Ipp16u> t16(65536);
  for (int i = 0; i < 65536; ++i) t16[i] = (Ipp16u)(i / 2);
  const Ipp16u s16[3] = {0, 65535, 1001};
  Ipp16u d16[3];
  ASSERT_EQ(ippiLUTPalette_16u_C1R(s16, 6, d16, 6, {3, 1}, t16.data(), 16), 0);
  EXPECT_EQ(std::vector<int>(d16, d16 + 3), (std::vector<int>{0, 32767, 500}));
  EXPECT_LT(ippiLUTPalette_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), table, 9), 0);
  EXPECT_LT(ippiLUTPalette_16u_C1R(s16, 6, d16, 6, {3, 1}, nullptr, 16), 0);
}

TEST(PlatformLut, RefusalsWriteNothing) {
  const Ipp32s l16[2] = {0, 10}, v16[2] = {5, 6};
  const Ipp32f l32[2] = {0, 10}, v32[2] = {5, 6};
  PadImg<Ipp16s> s(3, 2, 1, 2, 1), sd(3, 2, 1, 2, 9);
  PadImg<Ipp32f> f(3, 2, 1, 2, 1.f), fd(3, 2, 1, 2, 9.f);
  const std::function<IppStatus()> calls[] = {
      [&] { return ippiLUT_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), s.size(), v16, l16, 1); },
      [&] { return ippiLUT_Linear_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), s.size(), nullptr, l16, 2); },
      [&] { return ippiLUT_Cubic_16s_C1IR(sd.roi(), sd.step(), s.size(), v16, nullptr, 2); },
      [&] { return ippiLUT_Cubic_16s_C1R(s.roi(), s.step(), sd.roi(), 4, s.size(), v16, l16, 2); },
      [&] { return ippiLUT_32f_C1IR(fd.roi(), fd.step(), f.size(), v32, l32, 0); },
      [&] { return ippiLUT_Linear_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), {0, 2}, v32, l32, 2); },
      [&] { return ippiLUT_Cubic_32f_C1R(nullptr, f.step(), fd.roi(), fd.step(), f.size(), v32, l32, 2); },
  };
  int i = 0;
  for (const auto& call : calls) EXPECT_LT(call(), 0) << "case " << i++;
  EXPECT_TRUE(sd.allIs(9));
  EXPECT_TRUE(fd.allIs(9.f));
  // A separate destination receives the pass-through pixels.
  PadImg<Ipp16s> high(3, 2, 1, 2, 20);
  ASSERT_EQ(ippiLUT_16s_C1R(high.roi(), high.step(), sd.roi(), sd.step(), high.size(), v16, l16, 2), 0);
  EXPECT_EQ(sd.at(1, 1), 20);
  EXPECT_TRUE(sd.outsideIs(9));
}

}  // namespace
