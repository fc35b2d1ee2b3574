// Arithmetic, logic, threshold and comparison primitives: operand order,
// scale-factor ties, saturation, untouched frames and refusals.

#include "platform/ipp_arith.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Bin32f = IppStatus (*)(const Ipp32f*, int, const Ipp32f*, int, Ipp32f*, int, IppiSize);
using BinI32f = IppStatus (*)(const Ipp32f*, int, Ipp32f*, int, IppiSize);

// Runs a two-source form on a 3 × 2 region where every src1 pixel is a and
// every src2 pixel b; checks the result and the untouched frame.
float runBinary(Bin32f fn, float a, float b) {
  // Sources hold one value throughout, frame included, while the destination starts at −7
  // everywhere, a value none of the expected results has. A pixel left unwritten and a write
  // outside the region therefore both show up.
  PadImg<Ipp32f> s1(3, 2, 1, 2, a), s2(3, 2, 1, 2, b), d(3, 2, 1, 2, -7.f);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // be used in a function that returns float.
  EXPECT_EQ(fn(s1.roi(), s1.step(), s2.roi(), s2.step(), d.roi(), d.step(), d.size()), 0);
  EXPECT_TRUE(d.outsideIs(-7.f));
  // The last column of the last row comes out right only when both the width and the byte steps
  // over the padded rows are honoured.
  return d.at(2, 1);
}

// Runs an in-place form with src = s and srcDst = v.
float runInPlace(BinI32f fn, float s, float v) {
  PadImg<Ipp32f> src(3, 2, 1, 2, s), sd(3, 2, 1, 2, -7.f);
  // fillAll passes frame coordinates too, negative or past the size, so the lambda has to tell the
  // region from the frame: v goes inside, and −7 stays outside for the check after the call.
  sd.fillAll([&](int x, int y, int) { return (x >= 0 && y >= 0 && x < 3 && y < 2) ? v : -7.f; });
  EXPECT_EQ(fn(src.roi(), src.step(), sd.roi(), sd.step(), sd.size()), 0);
  EXPECT_TRUE(sd.outsideIs(-7.f));
  return sd.at(1, 1);
}

// Sub and Div pin the operand order: with a = 5 and b = 2, Sub gives 2 − 5 = −3, and with 4 and 2,
// Div gives 2 / 4 = 0.5. Add, Mul and AbsDiff come out the same either way round.
TEST(PlatformArith, TwoSourceFormsTakeSecondMinusAndOverFirst) {
  struct Case {
    const char* name;
    Bin32f fn;
    float a, b, expect;
  } cases[] = {
      {"Add", ippiAdd_32f_C1R, 5, 2, 7},      {"Sub", ippiSub_32f_C1R, 5, 2, -3},
      {"Mul", ippiMul_32f_C1R, 5, 2, 10},     {"Div", ippiDiv_32f_C1R, 4, 2, 0.5f},
      {"AbsDiff", ippiAbsDiff_32f_C1R, 2, 5, 3},
  };
  // The expected values are exactly representable as floats, so plain equality needs no tolerance.
  for (const Case& c : cases) EXPECT_EQ(runBinary(c.fn, c.a, c.b), c.expect) << c.name;
}

// The destination is the left operand: srcDst − src = 5 − 1 = 4, and srcDst / src = 2 / 4 = 0.5.
// The fields stand in the order in which runInPlace takes its arguments, source first.
TEST(PlatformArith, InPlaceFormsApplySourceToDestination) {
  struct Case {
    const char* name;
    BinI32f fn;
    float src, srcDst, expect;
  } cases[] = {
      {"Add", ippiAdd_32f_C1IR, 1, 5, 6},
      {"Sub", ippiSub_32f_C1IR, 1, 5, 4},
      {"Mul", ippiMul_32f_C1IR, 3, 5, 15},
      {"Div", ippiDiv_32f_C1IR, 4, 2, 0.5f},
  };
  for (const Case& c : cases) EXPECT_EQ(runInPlace(c.fn, c.src, c.srcDst), c.expect) << c.name;
  // IEEE results without special cases.
  EXPECT_EQ(runInPlace(ippiDiv_32f_C1IR, 0, 1), std::numeric_limits<float>::infinity());
  // 0 / 0 gives NaN, which is unequal even to itself, so isnan has to check it instead of
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(runInPlace(ippiDiv_32f_C1IR, 0, 0)));
}

TEST(PlatformArith, ThreeChannelAndConstantForms) {
  // Each channel gets its own value so that a mixed-up channel shows: a holds 1, 2, 3 and b holds
  // 10, 20, 30 at every pixel, frame included. The calls below build on what the earlier ones left
  // in b.
  PadImg<Ipp32f> a(2, 2, 3, 1, 0.f), b(2, 2, 3, 1, 0.f);
  a.fillAll([](int, int, int c) { return 1 + c; });
  b.fillAll([](int, int, int c) { return 10 * (c + 1); });
  ASSERT_EQ(ippiAdd_32f_C3IR(a.roi(), a.step(), b.roi(), b.step(), a.size()), 0);
  EXPECT_EQ(b.at(1, 1, 2), 33.f);
  EXPECT_EQ(b.at(-1, 0, 2), 30.f);  // frame untouched
  // From 11, 22, 33 the added constants give 12, 24, 36, and the factors then give 24, 12, −36.
  const Ipp32f add3[3] = {1, 2, 3}, mul3[3] = {2, 0.5f, -1};
  ASSERT_EQ(ippiAddC_32f_C3IR(add3, b.roi(), b.step(), b.size()), 0);
  EXPECT_EQ(b.at(0, 0, 0), 12.f);
  EXPECT_EQ(b.at(0, 0, 1), 24.f);
  ASSERT_EQ(ippiMulC_32f_C3IR(mul3, b.roi(), b.step(), b.size()), 0);
  EXPECT_EQ(b.at(1, 0, 0), 24.f);
  EXPECT_EQ(b.at(1, 0, 1), 12.f);
  EXPECT_EQ(b.at(1, 0, 2), -36.f);
  // This form reads a and overwrites b, so nothing of the earlier chain remains in the region:
  // channel 2 is 3 × −1 = −3 and channel 0 is 1 × 2 = 2.
  ASSERT_EQ(ippiMulC_32f_C3R(a.roi(), a.step(), mul3, b.roi(), b.step(), a.size()), 0);
  EXPECT_EQ(b.at(0, 1, 2), -3.f);
  EXPECT_EQ(b.at(0, 1, 0), 2.f);

  // Steps are in bytes, so 8 is one row of two floats. In place, v goes from {1.5, −2} to {2,
  // −1.5}, {1, −2.5} and {−2, 5}; the last two calls leave v alone and write v + 1 and then v ×
  // 0.5 to out.
  Ipp32f v[2] = {1.5f, -2.f}, out[2];
  ASSERT_EQ(ippiAddC_32f_C1IR(0.5f, v, 8, {2, 1}), 0);
  EXPECT_EQ(v[0], 2.f);
  ASSERT_EQ(ippiSubC_32f_C1IR(1.f, v, 8, {2, 1}), 0);
  EXPECT_EQ(v[1], -2.5f);
  ASSERT_EQ(ippiMulC_32f_C1IR(-2.f, v, 8, {2, 1}), 0);
  EXPECT_EQ(v[0], -2.f);
  ASSERT_EQ(ippiAddC_32f_C1R(v, 8, 1.f, out, 8, {2, 1}), 0);
  EXPECT_EQ(out[1], 6.f);
  ASSERT_EQ(ippiMulC_32f_C1R(v, 8, 0.5f, out, 8, {2, 1}), 0);
  EXPECT_EQ(out[0], -1.f);
}

TEST(PlatformArith, FloatFunctions) {
  Ipp32f v[4] = {-4.f, 0.25f, 9.f, 1.f}, d[4];
  ASSERT_EQ(ippiAbs_32f_C1R(v, 16, d, 16, {4, 1}), 0);
  EXPECT_EQ(d[0], 4.f);
  // Reads v again, not the absolute values in d, so the square of −4 also covers a negative input.
  ASSERT_EQ(ippiSqr_32f_C1R(v, 16, d, 16, {4, 1}), 0);
  EXPECT_EQ(d[0], 16.f);
  EXPECT_EQ(d[1], 0.0625f);
  // Abs has to come before Sqrt here: it turns −4 into 4, whose root is 2, where the root of −4
  // would be NaN.
  ASSERT_EQ(ippiAbs_32f_C1IR(v, 16, {4, 1}), 0);
  ASSERT_EQ(ippiSqrt_32f_C1IR(v, 16, {4, 1}), 0);
  EXPECT_EQ(v[0], 2.f);
  EXPECT_EQ(v[2], 3.f);
  ASSERT_EQ(ippiSqr_32f_C1IR(v, 16, {4, 1}), 0);
  EXPECT_EQ(v[2], 9.f);
  // The squares have brought v back to {4, 0.25, 9, 1}. The logarithm of 1 is exactly 0, while
  // that of 9 is inexact and is compared with gtest's tolerance of four units in the last place.
  ASSERT_EQ(ippiLn_32f_C1IR(v, 16, {4, 1}), 0);
  EXPECT_EQ(v[3], 0.f);
  EXPECT_FLOAT_EQ(v[2], std::log(9.f));
  ASSERT_EQ(ippiExp_32f_C1IR(v, 16, {4, 1}), 0);
  EXPECT_FLOAT_EQ(v[2], 9.f);
  Ipp32f neg = -1.f;
  // A negative input is not an error for the call: the status is still 0 and the pixel becomes
  // NaN.
  ASSERT_EQ(ippiLn_32f_C1IR(&neg, 4, {1, 1}), 0);
  EXPECT_TRUE(std::isnan(neg));

  const Ipp8u a8[3] = {10, 200, 7}, b8[3] = {20, 5, 7};
  Ipp8u d8[3];
  // Either operand may be the larger. Plain 8-bit subtraction would wrap 10 − 20 to 246, whereas
  // the result has to be 10.
  ASSERT_EQ(ippiAbsDiff_8u_C1R(a8, 3, b8, 3, d8, 3, {3, 1}), 0);
  EXPECT_EQ(std::vector<int>(d8, d8 + 3), (std::vector<int>{10, 195, 0}));
  const Ipp16u a16[2] = {0, 65535}, b16[2] = {65535, 1};
  Ipp16u d16[2];
  ASSERT_EQ(ippiAbsDiff_16u_C1R(a16, 4, b16, 4, d16, 4, {2, 1}), 0);
  EXPECT_EQ(d16[0], 65535);
  EXPECT_EQ(d16[1], 65534);
}

// The three calls share acc, which starts at 1, so each result includes the earlier ones. The
// first element runs 1 + 255 × 255 = 65026, then + 65535 × 2 = 196096; the second runs 1 + 12 =
// 13, then 13 + 6 = 19, then 19 − 2 = 17. These whole numbers stay below 2^24, so float holds them
// exactly.
TEST(PlatformArith, AddProductAccumulatesInFloat) {
  const Ipp8u a8[2] = {255, 3}, b8[2] = {255, 4};
  const Ipp16u a16[2] = {65535, 2}, b16[2] = {2, 3};
  const Ipp32f a32[2] = {0.5f, -1}, b32[2] = {4, 2};
  Ipp32f acc[2] = {1, 1};
  ASSERT_EQ(ippiAddProduct_8u32f_C1IR(a8, 2, b8, 2, acc, 8, {2, 1}), 0);
  EXPECT_EQ(acc[0], 65026.f);
  EXPECT_EQ(acc[1], 13.f);
  ASSERT_EQ(ippiAddProduct_16u32f_C1IR(a16, 4, b16, 4, acc, 8, {2, 1}), 0);
  EXPECT_EQ(acc[0], 65026.f + 131070.f);
  ASSERT_EQ(ippiAddProduct_32f_C1IR(a32, 8, b32, 8, acc, 8, {2, 1}), 0);
  EXPECT_EQ(acc[1], 17.f);
}

// Each step works on what the one before left in v: {0.5, 3, −1} after Div, {4.5, 5, 0} after Add,
// {9, 10, 0} after MulC, {8, 9, −1} after SubC and {8.5, 9.5, −0.5} after AddC. The thresholds
// then raise the last element to 0 and lower the middle one to 9. Moving or removing a call
// changes the expected values after it.
TEST(PlatformArith, VectorForms) {
  Ipp32f v[3] = {2, 6, -1}, s[3] = {4, 2, 1};
  ASSERT_EQ(ippsDiv_32f_I(s, v, 3), 0);  // v / s
  EXPECT_EQ(v[0], 0.5f);
  EXPECT_EQ(v[1], 3.f);
  ASSERT_EQ(ippsAdd_32f_I(s, v, 3), 0);
  EXPECT_EQ(v[2], 0.f);
  ASSERT_EQ(ippsMulC_32f_I(2.f, v, 3), 0);
  EXPECT_EQ(v[1], 10.f);
  ASSERT_EQ(ippsSubC_32f_I(1.f, v, 3), 0);
  EXPECT_EQ(v[0], 8.f);
  ASSERT_EQ(ippsAddC_32f_I(0.5f, v, 3), 0);
  EXPECT_EQ(v[2], -0.5f);
  ASSERT_EQ(ippsThreshold_LT_32f_I(v, 3, 0.f), 0);
  EXPECT_EQ(v[2], 0.f);
  ASSERT_EQ(ippsThreshold_GT_32f_I(v, 3, 9.f), 0);
  EXPECT_EQ(v[1], 9.f);
  EXPECT_EQ(v[0], 8.5f);
  Ipp16s a[3] = {-32768, 100, 32767};
  const Ipp16s b[3] = {1, 300, -1};
  // The outer elements would leave the 16-bit range, −32768 − 1 at the bottom and 32767 + 1 at the
  // top, and have to stay at the limits instead of wrapping.
  ASSERT_EQ(ippsSub_16s_I(b, a, 3), 0);  // a − b, saturated
  EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{-32768, -200, 32767}));
  // A length of 0 and a null vector are both refused with a negative status.
  EXPECT_LT(ippsAdd_32f_I(s, v, 0), 0);
  EXPECT_LT(ippsMulC_32f_I(1.f, nullptr, 3), 0);
}

// One pixel through a scaled integer form.
template <typename T, typename F>
int one(F fn, T v) {
  // The primitive works in place on a local copy, whose address stands for a one-pixel image.
  // Callers name T explicitly, since it would be deduced as int from the literals they pass; the
  // int result makes 8-bit values print as numbers.
  T p = v;
  EXPECT_EQ(fn(&p), 0);
  return p;
}

// The exact result is multiplied by 2^−scale, rounded with halves to even, then saturated to the
// pixel type. So 3 + 2 at scale 1 is 2.5 and gives 2, 3 + 4 is 3.5 and gives 4, and a negative
// scale enlarges: 60 + 40 at scale −1 gives 200.
TEST(PlatformArith, ScaledIntegerFormsRoundHalvesToEvenAndSaturate) {
  const IppiSize px = {1, 1};
  struct Case {
    const char* name;
    // The entries call functions of different pixel types and signatures, so each is wrapped in a
    // callable without arguments that owns its source pixel. They capture px by reference, which
    // therefore has to outlive the table.
    std::function<int()> run;
    int expect;
  } cases[] = {
      {"Add8u 3+2 >>1 = 2.5", [&] { Ipp8u s = 3; return one<Ipp8u>([&](Ipp8u* p) { return ippiAdd_8u_C1IRSfs(&s, 1, p, 1, px, 1); }, 2); }, 2},
      {"Add8u 3+4 >>1 = 3.5", [&] { Ipp8u s = 3; return one<Ipp8u>([&](Ipp8u* p) { return ippiAdd_8u_C1IRSfs(&s, 1, p, 1, px, 1); }, 4); }, 4},
      {"Add8u saturates", [&] { Ipp8u s = 200; return one<Ipp8u>([&](Ipp8u* p) { return ippiAdd_8u_C1IRSfs(&s, 1, p, 1, px, 0); }, 100); }, 255},
      {"Add8u scale -1", [&] { Ipp8u s = 60; return one<Ipp8u>([&](Ipp8u* p) { return ippiAdd_8u_C1IRSfs(&s, 1, p, 1, px, -1); }, 40); }, 200},
      {"Add16u", [&] { Ipp16u s = 65535; return one<Ipp16u>([&](Ipp16u* p) { return ippiAdd_16u_C1IRSfs(&s, 2, p, 2, px, 1); }, 2); }, 32768},
      {"Add16s -3 >>1 = -1.5", [&] { Ipp16s s = -3; return one<Ipp16s>([&](Ipp16s* p) { return ippiAdd_16s_C1IRSfs(&s, 2, p, 2, px, 1); }, 0); }, -2},
      {"Add16s -1 >>1 = -0.5", [&] { Ipp16s s = -1; return one<Ipp16s>([&](Ipp16s* p) { return ippiAdd_16s_C1IRSfs(&s, 2, p, 2, px, 1); }, 0); }, 0},
      {"Add16s saturates", [&] { Ipp16s s = 30000; return one<Ipp16s>([&](Ipp16s* p) { return ippiAdd_16s_C1IRSfs(&s, 2, p, 2, px, 0); }, 30000); }, 32767},
      {"Add16s scale 3", [&] { Ipp16s s = 30000; return one<Ipp16s>([&](Ipp16s* p) { return ippiAdd_16s_C1IRSfs(&s, 2, p, 2, px, 3); }, 30000); }, 7500},
      {"Sub8u srcDst - src", [&] { Ipp8u s = 10; return one<Ipp8u>([&](Ipp8u* p) { return ippiSub_8u_C1IRSfs(&s, 1, p, 1, px, 0); }, 30); }, 20},
      {"Sub8u 0 below", [&] { Ipp8u s = 10; return one<Ipp8u>([&](Ipp8u* p) { return ippiSub_8u_C1IRSfs(&s, 1, p, 1, px, 0); }, 3); }, 0},
      {"Sub16s srcDst - src", [&] { Ipp16s s = 10; return one<Ipp16s>([&](Ipp16s* p) { return ippiSub_16s_C1IRSfs(&s, 2, p, 2, px, 0); }, 3); }, -7},
      {"Sub16s saturates", [&] { Ipp16s s = 1; return one<Ipp16s>([&](Ipp16s* p) { return ippiSub_16s_C1IRSfs(&s, 2, p, 2, px, 0); }, -32768); }, -32768},
      {"Mul8u A*B/256", [&] { Ipp8u s = 255; return one<Ipp8u>([&](Ipp8u* p) { return ippiMul_8u_C1IRSfs(&s, 1, p, 1, px, 8); }, 255); }, 254},
      {"Mul8u 128*1/256 = 0.5", [&] { Ipp8u s = 128; return one<Ipp8u>([&](Ipp8u* p) { return ippiMul_8u_C1IRSfs(&s, 1, p, 1, px, 8); }, 1); }, 0},
      {"Mul8u 128*3/256 = 1.5", [&] { Ipp8u s = 128; return one<Ipp8u>([&](Ipp8u* p) { return ippiMul_8u_C1IRSfs(&s, 1, p, 1, px, 8); }, 3); }, 2},
      {"AddC8u", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiAddC_8u_C1IRSfs(10, p, 1, px, 0); }, 250); }, 255},
      {"SubC8u 0 below", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiSubC_8u_C1IRSfs(10, p, 1, px, 0); }, 3); }, 0},
      {"SubC8u", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiSubC_8u_C1IRSfs(10, p, 1, px, 0); }, 13); }, 3},
      {"SubCRev8u 255 - x", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiSubCRev_8u_C1IRSfs(255, p, 1, px, 0); }, 10); }, 245},
      {"SubCRev8u 0 below", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiSubCRev_8u_C1IRSfs(5, p, 1, px, 0); }, 10); }, 0},
      {"MulC8u 50*81/32", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiMulC_8u_C1IRSfs(81, p, 1, px, 5); }, 50); }, 127},
      {"MulC8u 255*7/8", [&] { return one<Ipp8u>([&](Ipp8u* p) { return ippiMulC_8u_C1IRSfs(7, p, 1, px, 3); }, 255); }, 223},
      {"MulC16u x128", [&] { return one<Ipp16u>([&](Ipp16u* p) { return ippiMulC_16u_C1IRSfs(1, p, 2, px, -7); }, 255); }, 32640},
      {"MulC16u saturates", [&] { return one<Ipp16u>([&](Ipp16u* p) { return ippiMulC_16u_C1IRSfs(1, p, 2, px, -7); }, 1000); }, 65535},
      {"MulC16s Q6", [&] { return one<Ipp16s>([&](Ipp16s* p) { return ippiMulC_16s_C1IRSfs(96, p, 2, px, 6); }, -100); }, -150},
      {"MulC16s -7.5", [&] { return one<Ipp16s>([&](Ipp16s* p) { return ippiMulC_16s_C1IRSfs(-3, p, 2, px, 1); }, 5); }, -8},
      {"MulC16s saturates", [&] { return one<Ipp16s>([&](Ipp16s* p) { return ippiMulC_16s_C1IRSfs(2, p, 2, px, 0); }, 32767); }, 32767},
      {"Abs16s", [&] { return one<Ipp16s>([&](Ipp16s* p) { return ippiAbs_16s_C1IR(p, 2, px); }, -32768); }, 32767},
      {"Abs16s -5", [&] { return one<Ipp16s>([&](Ipp16s* p) { return ippiAbs_16s_C1IR(p, 2, px); }, -5); }, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expect) << c.name;

  // (v − 128)/128 on 16 bits: 32768 → 255, at or below 128 → 0.
  const Ipp16u in[5] = {32768, 128, 0, 65535, 320};
  Ipp16u out[5];
  // The steps of 10 bytes cover five 16-bit pixels. The subtraction may go below zero before
  // scaling, so it needs a signed intermediate: 0 − 128 is −128, scales to −1 and saturates to 0.
  // At the top, 65407 / 128 = 510.99 gives 511.
  ASSERT_EQ(ippiSubC_16u_C1RSfs(in, 10, 128, out, 10, {5, 1}, 7), 0);
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{255, 0, 0, 511, 2}));  // 1.5 → 2
  const Ipp8u in8[3] = {5, 100, 255};
  Ipp8u out8[3];
  // The odd differences are the ones that meet a tie: 5 − 10 = −5 halves to −2.5 and saturates to
  // 0, and 245 halves to 122.5, while 90 halves exactly to 45.
  ASSERT_EQ(ippiSubC_8u_C1RSfs(in8, 3, 10, out8, 3, {3, 1}, 1), 0);
  EXPECT_EQ(std::vector<int>(out8, out8 + 3), (std::vector<int>{0, 45, 122}));  // 122.5 → 122
}

TEST(PlatformArith, ScaledChannelConstants) {
  Ipp8u px3[6] = {10, 20, 30, 250, 250, 250};
  const Ipp8u add[3] = {1, 2, 10};
  // The constants repeat per pixel, channel by channel. Only the last sample overflows: 250 + 10 =
  // 260 becomes 255.
  ASSERT_EQ(ippiAddC_8u_C3IRSfs(add, px3, 6, {2, 1}, 0), 0);
  EXPECT_EQ(std::vector<int>(px3, px3 + 6), (std::vector<int>{11, 22, 40, 251, 252, 255}));
  const Ipp8u mul3[3] = {2, 1, 0};
  // Continues from the sums above: 11 × 2 / 2 = 11, 22 × 1 / 2 = 11 and 40 × 0 = 0, then 251, 126
  // and 0 for the second pixel.
  ASSERT_EQ(ippiMulC_8u_C3IRSfs(mul3, px3, 6, {2, 1}, 1), 0);
  EXPECT_EQ(std::vector<int>(px3, px3 + 6), (std::vector<int>{11, 11, 0, 251, 126, 0}));
  Ipp8u px4[4] = {255, 255, 255, 255};
  const Ipp8u mul4[4] = {7, 8, 1, 16};
  // The C4 form scales the fourth channel like the others: 255 × 16 / 8 = 510 saturates to 255,
  // and 255 × 7 / 8 = 223.125 gives 223.
  ASSERT_EQ(ippiMulC_8u_C4IRSfs(mul4, px4, 4, {1, 1}, 3), 0);
  EXPECT_EQ(std::vector<int>(px4, px4 + 4), (std::vector<int>{223, 255, 32, 255}));  // 31.875 → 32
}

TEST(PlatformArith, AlphaCompositionAndLogic) {
  const Ipp8u a[3] = {100, 0, 255}, b[3] = {200, 255, 255};
  Ipp8u d[3];
  // Each source is weighted by its alpha over 255, here 0.8 and 0.2, and the two are added: 100 ×
  // 0.8 + 200 × 0.2 = 120.
  ASSERT_EQ(ippiAlphaCompC_8u_C1R(a, 3, 204, b, 3, 51, d, 3, {3, 1}, ippAlphaPlus), 0);
  EXPECT_EQ(std::vector<int>(d, d + 3), (std::vector<int>{120, 51, 255}));
  ASSERT_EQ(ippiAlphaCompC_8u_C1R(a, 3, 255, b, 3, 255, d, 3, {3, 1}, ippAlphaPlus), 0);
  EXPECT_EQ(d[0], 255);  // saturates
  // A marker unlike the 255 left by the call before, so that a write by the refused mode would be
  // noticed.
  d[0] = 9;
  EXPECT_EQ(ippiAlphaCompC_8u_C1R(a, 3, 1, b, 3, 1, d, 3, {3, 1}, ippAlphaOver), ippStsNotSupportedErr);
  EXPECT_EQ(d[0], 9);
  Ipp8u v[3] = {0xFF, 0x81, 0x02};
  // The mask clears the lowest bit, and the Or below sets it again in the first two bytes: 0x80 |
  // 0x01 = 0x81. In the third byte it adds bit 4: 0x02 | 0x10 = 0x12.
  ASSERT_EQ(ippiAndC_8u_C1IR(0xFE, v, 3, {3, 1}), 0);
  EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{0xFE, 0x80, 0x02}));
  const Ipp8u o[3] = {0x01, 0x01, 0x10};
  ASSERT_EQ(ippiOr_8u_C1IR(o, 3, v, 3, {3, 1}), 0);
  EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{0xFF, 0x81, 0x12}));
}

// LT lifts values below the level up to it, GT lowers values above it, and the rest pass through.
// NaN is neither below nor above a level, so it survives both calls.
TEST(PlatformArith, ThresholdsClampOneSide) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Ipp32f f[4] = {-1.f, 0.5f, 2.f, nan};
  ASSERT_EQ(ippiThreshold_LT_32f_C1IR(f, 16, {4, 1}, 0.f), 0);
  ASSERT_EQ(ippiThreshold_GT_32f_C1IR(f, 16, {4, 1}, 1.f), 0);
  EXPECT_EQ(f[0], 0.f);
  EXPECT_EQ(f[1], 0.5f);
  EXPECT_EQ(f[2], 1.f);
  EXPECT_TRUE(std::isnan(f[3]));
  Ipp32f c3[6] = {-1, -1, -1, 5, 5, 5};
  // The levels are per channel. With −1 in all three, only the first and last are below theirs and
  // move, to 0 and −0.5, while the middle one stays above −2.
  const Ipp32f lo[3] = {0, -2, -0.5f}, hi[3] = {1, 2, 4};
  ASSERT_EQ(ippiThreshold_LT_32f_C3IR(c3, 24, {2, 1}, lo), 0);
  EXPECT_EQ(std::vector<float>(c3, c3 + 3), (std::vector<float>{0, -1, -0.5f}));
  ASSERT_EQ(ippiThreshold_GT_32f_C3IR(c3, 24, {2, 1}, hi), 0);
  EXPECT_EQ(std::vector<float>(c3 + 3, c3 + 6), (std::vector<float>{1, 2, 4}));
  Ipp16s s[3] = {-32768, -32767, 5};
  // Lifting −32768 to −32767 makes the range symmetric, so every value left can be negated within
  // 16 bits.
  ASSERT_EQ(ippiThreshold_LT_16s_C1IR(s, 6, {3, 1}, -32767), 0);
  EXPECT_EQ(std::vector<int>(s, s + 3), (std::vector<int>{-32767, -32767, 5}));
  Ipp8u b[2] = {200, 100};
  ASSERT_EQ(ippiThreshold_GT_8u_C1IR(b, 2, {2, 1}, 150), 0);
  EXPECT_EQ(b[0], 150);
  EXPECT_EQ(b[1], 100);
  Ipp16u u[2] = {40000, 32768};
  // The comparison has to be unsigned: read as signed 16-bit, 40000 would be negative and escape
  // the clamp.
  ASSERT_EQ(ippiThreshold_GT_16u_C1IR(u, 4, {2, 1}, 32768), 0);
  EXPECT_EQ(u[0], 32768);
  Ipp16u u3[3] = {100, 200, 300};
  const Ipp16u t3[3] = {150, 150, 150};
  ASSERT_EQ(ippiThreshold_GT_16u_C3IR(u3, 6, {1, 1}, t3), 0);
  EXPECT_EQ(std::vector<int>(u3, u3 + 3), (std::vector<int>{100, 150, 150}));
  Ipp16u u4[8] = {60000, 60000, 60000, 60000, 1, 2, 3, 65535};
  const Ipp16u t4[3] = {32768, 32768, 32768};
  // AC4 takes three levels for four channels and leaves the fourth alone: 60000 and 65535 stay
  // although they exceed 32768. The level array has only three elements, so a fourth must not be
  // read.
  ASSERT_EQ(ippiThreshold_GT_16u_AC4IR(u4, 16, {2, 1}, t4), 0);
  EXPECT_EQ(std::vector<int>(u4, u4 + 8), (std::vector<int>{32768, 32768, 32768, 60000, 1, 2, 3, 65535}));
}

TEST(PlatformArith, ComparisonCodes) {
  // Code 4 is "greater"; src1 op src2 with src1 first.
  const Ipp32f a[3] = {1, 2, 3}, b[3] = {2, 2, 2};
  const Ipp8u a8[3] = {1, 2, 3}, b8[3] = {2, 2, 2};
  // The row number is the comparison code itself, cast to IppCmpOp below, so the order of the rows
  // must follow the enum. A true comparison writes 255 and a false one 0.
  const int expect[5][3] = {
      {255, 0, 0},      // less
      {255, 255, 0},    // less or equal
      {0, 255, 0},      // equal
      {0, 255, 255},    // greater or equal
      {0, 0, 255},      // greater
  };
  // The second operand is 2 in every pixel, so the image forms and the constant forms share one
  // table of results.
  for (int op = 0; op < 5; ++op) {
    Ipp8u d[3], d8[3], dc[3], dc8[3];
    ASSERT_EQ(ippiCompare_32f_C1R(a, 12, b, 12, d, 3, {3, 1}, (IppCmpOp)op), 0);
    ASSERT_EQ(ippiCompare_8u_C1R(a8, 3, b8, 3, d8, 3, {3, 1}, (IppCmpOp)op), 0);
    ASSERT_EQ(ippiCompareC_32f_C1R(a, 12, 2.f, dc, 3, {3, 1}, (IppCmpOp)op), 0);
    ASSERT_EQ(ippiCompareC_8u_C1R(a8, 3, 2, dc8, 3, {3, 1}, (IppCmpOp)op), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(d[i], expect[op][i]) << "op " << op << " i " << i;
      EXPECT_EQ(d8[i], expect[op][i]) << "op " << op << " i " << i;
      EXPECT_EQ(dc[i], expect[op][i]) << "op " << op << " i " << i;
      EXPECT_EQ(dc8[i], expect[op][i]) << "op " << op << " i " << i;
    }
  }
  Ipp8u d[3] = {7, 7, 7};
  // Codes just past both ends, 5 and −1, are refused, and the destination keeps its sevens.
  EXPECT_EQ(ippiCompare_32f_C1R(a, 12, b, 12, d, 3, {3, 1}, (IppCmpOp)5), ippStsBadArgErr);
  EXPECT_EQ(ippiCompareC_8u_C1R(a8, 3, 2, d, 3, {3, 1}, (IppCmpOp)-1), ippStsBadArgErr);
  EXPECT_EQ(d[0], 7);
  // A NaN compares false under every code but "greater or equal"'s negation.
  const Ipp32f n = std::numeric_limits<float>::quiet_NaN();
  // The status is 0 and the 7 is replaced by 0, so the comparison ran and came out false.
  ASSERT_EQ(ippiCompareC_32f_C1R(&n, 4, 0.f, d, 1, {1, 1}, ippCmpGreater), 0);
  EXPECT_EQ(d[0], 0);
}

TEST(PlatformArith, RefusalsWriteNothing) {
  PadImg<Ipp32f> src(4, 3, 1, 2, 1.f), dst(4, 3, 1, 2, 5.f);
  PadImg<Ipp8u> d8(4, 3, 1, 2, 5);
  const IppiSize sz = src.size();
  // Each call breaks one argument rule: a null image or constant array, a zero width or height, or
  // a step shorter than its row, such as 12 bytes for four floats that need 16. The operands are
  // chosen so that a write would mostly show, as with LT at 9, which would lift the fives.
  const std::function<IppStatus()> calls[] = {
      [&] { return ippiAdd_32f_C1IR(nullptr, src.step(), dst.roi(), dst.step(), sz); },
      [&] { return ippiSub_32f_C1R(src.roi(), src.step(), nullptr, src.step(), dst.roi(), dst.step(), sz); },
      [&] { return ippiMul_32f_C1R(src.roi(), src.step(), src.roi(), src.step(), dst.roi(), 12, sz); },
      [&] { return ippiDiv_32f_C1IR(src.roi(), src.step(), dst.roi(), dst.step(), {4, 0}); },
      [&] { return ippiAddC_32f_C3IR(nullptr, dst.roi(), dst.step(), {1, 1}); },
      [&] { return ippiMulC_32f_C1IR(2.f, dst.roi(), dst.step(), {0, 3}); },
      [&] { return ippiAdd_32f_C3IR(src.roi(), src.step(), dst.roi(), 16, {2, 1}); },
      [&] { return ippiThreshold_LT_32f_C1IR(dst.roi(), 15, sz, 9.f); },
      [&] { return ippiThreshold_GT_32f_C3IR(dst.roi(), dst.step(), {1, 1}, nullptr); },
      [&] { return ippiCompareC_32f_C1R(src.roi(), src.step(), 0.f, d8.roi(), 3, sz, ippCmpLess); },
      [&] { return ippiAdd_8u_C1IRSfs(nullptr, 4, d8.roi(), d8.step(), sz, 0); },
      [&] { return ippiMulC_8u_C4IRSfs(nullptr, d8.roi(), d8.step(), {1, 1}, 0); },
  };
  int i = 0;
  for (const auto& call : calls) EXPECT_LT(call(), 0) << "case " << i++;
  // allIs covers the whole buffer, so neither the region nor the frame may have changed in the
  // course of the calls.
  EXPECT_TRUE(dst.allIs(5.f));
  EXPECT_TRUE(d8.allIs(5));
}

}  // namespace
