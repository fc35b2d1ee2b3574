// The 8-bit scaled-integer primitives against an independent reference of
// the scale-factor rule (exact value × 2^−scale, halves to even, saturated)
// for every operand pair and a range of scales.

#include "platform/ipp_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {
// Scales the exact integer result in double, rounds it and clamps it to a byte. Clamping comes
// last, so a value is rounded at full range first: 511 at scale 1 is 255.5, rounds to 256 and ends
// as 255.
int reference(int64_t r, int scale) {
  double v;
  if (scale >= 0) {
    v = std::ldexp((double)r, -scale);  // exact for these magnitudes
    const double f = std::floor(v), frac = v - f;
    // f is the lower neighbour, for negative values too, and a tie takes whichever neighbour is
    // even: 5 at scale 1 is 2.5 and gives 2, 7 is 3.5 and gives 4.
    v = frac > 0.5 ? f + 1 : frac < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
  } else {
    v = std::ldexp((double)r, -scale);
  }
  return v < 0 ? 0 : v > 255 ? 255 : (int)v;
}

// Rows: a in 0..255 (one row per a), columns: b in 0..255.
struct Pairs {
  std::vector<Ipp8u> a, b;
  Pairs() : a(256 * 256), b(256 * 256) {
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) {
        a[i * 256 + j] = (Ipp8u)i;
        b[i * 256 + j] = (Ipp8u)j;
      }
  }
};

// The largest product, 255 × 255 = 65025, still rounds to 1 at scale 16 and to 0 from scale 17 on.
// Scales of 32 and more exceed what a 32-bit shift can take.
const int kScales[] = {-3, -1, 0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 24, 30, 31, 40, 63};
}  // namespace

TEST(PlatformArithRound8, TwoImageFormsMatchTheRule) {
  const IppiSize size{256, 256};
  struct Op {
    const char* name;
    IppStatus (*fn)(const Ipp8u*, int, Ipp8u*, int, IppiSize, int);
    // The captureless lambdas convert to plain function pointers. The destination comes first,
    // which matters for Sub.
    int64_t (*exact)(int, int);  // (srcDst, src)
  } ops[] = {
      {"Add", ippiAdd_8u_C1IRSfs, [](int d, int s) -> int64_t { return d + s; }},
      {"Sub", ippiSub_8u_C1IRSfs, [](int d, int s) -> int64_t { return d - s; }},
      {"Mul", ippiMul_8u_C1IRSfs, [](int d, int s) -> int64_t { return d * s; }},
  };
  for (const Op& op : ops)
    for (int scale : kScales) {
      // Built anew for each scale because the call overwrites a. The row and column numbers still
      // give the original operands afterwards.
      Pairs p;
      ASSERT_EQ(op.fn(p.b.data(), 256, p.a.data(), 256, size, scale), 0);
      int bad = 0;
      for (int i = 0; i < 256 && bad < 5; ++i)
        for (int j = 0; j < 256 && bad < 5; ++j)
          if (p.a[i * 256 + j] != reference(op.exact(i, j), scale)) {
            ++bad;
            ADD_FAILURE() << op.name << " " << i << ", " << j << " scale " << scale << ": "
                          << (int)p.a[i * 256 + j] << " != " << reference(op.exact(i, j), scale);
          }
    }
}

TEST(PlatformArithRound8, ConstantFormsMatchTheRule) {
  // Steps of 17 run from 0 to exactly 255, so both extremes of the constant are covered.
  for (int scale : kScales)
    for (int value = 0; value < 256; value += 17) {
      std::vector<Ipp8u> v(256), out(256);
      for (int i = 0; i < 256; ++i) v[i] = (Ipp8u)i;
      // An ASSERT in a lambda leaves only the lambda, so the forms after a failed one are still
      // checked.
      auto check = [&](const char* name, const std::vector<Ipp8u>& got, auto exact, int ch = 1) {
        for (int i = 0; i < 256; ++i)
          ASSERT_EQ(got[i], reference(exact(i), scale)) << name << " v " << i << " value " << value << " scale "
                                                         << scale << " ch " << ch;
      };
      const IppiSize row{256, 1}, px4{64, 1};
      auto w = v;
      ASSERT_EQ(ippiAddC_8u_C1IRSfs((Ipp8u)value, w.data(), 256, row, scale), 0);
      check("AddC", w, [&](int x) { return (int64_t)x + value; });
      w = v;
      ASSERT_EQ(ippiSubC_8u_C1IRSfs((Ipp8u)value, w.data(), 256, row, scale), 0);
      check("SubC", w, [&](int x) { return (int64_t)x - value; });
      ASSERT_EQ(ippiSubC_8u_C1RSfs(v.data(), 256, (Ipp8u)value, out.data(), 256, row, scale), 0);
      check("SubC R", out, [&](int x) { return (int64_t)x - value; });
      w = v;
      ASSERT_EQ(ippiSubCRev_8u_C1IRSfs((Ipp8u)value, w.data(), 256, row, scale), 0);
      check("SubCRev", w, [&](int x) { return (int64_t)value - x; });
      w = v;
      ASSERT_EQ(ippiMulC_8u_C1IRSfs((Ipp8u)value, w.data(), 256, row, scale), 0);
      check("MulC", w, [&](int x) { return (int64_t)x * value; });
      // Interleaved forms: channel c uses value + c.
      const Ipp8u k4[4] = {(Ipp8u)value, (Ipp8u)(value + 1), (Ipp8u)(value + 2), (Ipp8u)(value + 3)};
      // The constants wrap as bytes: for value 255 they are 255, 0, 1, 2. Expected results read k4
      // itself and so follow the wrap.
      w = v;
      ASSERT_EQ(ippiMulC_8u_C4IRSfs(k4, w.data(), 256, px4, scale), 0);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(w[i], reference((int64_t)i * k4[i % 4], scale)) << "MulC C4 " << i;
      w = v;
      // 85 pixels of three channels fill 255 bytes, so the loops stop before the last byte of the
      // row. Only the first three constants are used.
      const IppiSize px3{85, 1};
      ASSERT_EQ(ippiMulC_8u_C3IRSfs(k4, w.data(), 256, px3, scale), 0);
      for (int i = 0; i < 255; ++i) ASSERT_EQ(w[i], reference((int64_t)i * k4[i % 3], scale)) << "MulC C3 " << i;
      w = v;
      ASSERT_EQ(ippiAddC_8u_C3IRSfs(k4, w.data(), 256, px3, scale), 0);
      for (int i = 0; i < 255; ++i) ASSERT_EQ(w[i], reference((int64_t)i + k4[i % 3], scale)) << "AddC C3 " << i;
    }
}
