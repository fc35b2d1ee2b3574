// Colour conversions: HLS encodings and round trips, the twist from
// original values, the studio-range and YUV formulas, grey, refusals.

#include "platform/ipp_color.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Converts one row of interleaved RGB floats. A pixel is 12 bytes, so n × 12 is the tightly packed
// row step.
std::vector<float> hls32(std::vector<float> rgb) {
  const int n = (int)rgb.size() / 3;
  std::vector<float> out(rgb.size());
  EXPECT_EQ(ippiRGBToHLS_32f_C3R(rgb.data(), n * 12, out.data(), n * 12, {n, 1}), 0);
  return out;
}

// Hue is the angle divided by 360, so green at 120° is 1/3 and the pinkish red at 330° is 330/360.
// Greys have no hue and expect 0 for both hue and saturation.
TEST(PlatformColor, FloatHLSUsesFractionsOfATurn) {
  struct Case {
    float r, g, b, h, l, s;
  } cases[] = {
      {1, 0, 0, 0, 0.5f, 1},           {0, 1, 0, 1 / 3.f, 0.5f, 1}, {0, 0, 1, 2 / 3.f, 0.5f, 1},
      {0.3f, 0.3f, 0.3f, 0, 0.3f, 0},  {1, 0, 0.5f, 330 / 360.f, 0.5f, 1},
      {1, 1, 1, 0, 1, 0},              {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<float> o = hls32({c.r, c.g, c.b});
    EXPECT_NEAR(o[0], c.h, 1e-5) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(o[1], c.l, 1e-6);
    EXPECT_NEAR(o[2], c.s, 1e-6);
  }
  // A hue just below a full turn stays below 1.
  const std::vector<float> o = hls32({1, 0, 1e-7f});
  // This colour lies 60 × 1e−7 = 0.000006 degrees short of a full turn, less than half the spacing
  // of floats near 360. The angle rounds to 360, whose fraction is 1, and has to wrap to 0 to keep
  // the range half open.
  EXPECT_GE(o[0], 0.f);
  EXPECT_LT(o[0], 1.f);
}

// The float pair against its rule written out plainly: OpenCV's conversion
// of the whole row, the hue taken to and from a fraction of a turn one
// sample at a time (the conversions do four pixels at a time), bit for bit,
// with hues of every kind on the way back (negative, above a turn, whole
// turns, −0, huge, infinite, NaN).
TEST(PlatformColor, FloatHLSRowsFollowThePlainRule) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float hues[] = {0.f, -0.f, 0.25f, 0.999f, 1.f, 1.3f, -0.2f, -1.f, -2.5f, 3.f, 8388608.f, 1e10f, -3e9f,
                        inf, -inf, nan, 0.5f, 0.75f, 2.0000002f};
  // 41 is ten groups of four and one more, so the pixel left after the last group is covered too,
  // and the 19 hues each appear at least twice, in different positions within a group.
  const int n = 41;
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  std::vector<float> rgb(3 * n), hls(3 * n);
  for (int i = 0; i < n; ++i) {
    // Every ninth pixel is grey, the case without a hue, placed among coloured ones so that a
    // group of four holds both kinds.
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = i % 9 == 4 ? 0.4f : u(rng);
    hls[3 * i] = hues[i % (sizeof hues / sizeof hues[0])];
    hls[3 * i + 1] = u(rng);
    hls[3 * i + 2] = u(rng);
  }
  auto cv3 = [n](std::vector<float> in, int code) {
    std::vector<float> out(3 * n);
    // Both matrices wrap the vectors without copying. b already has the size and type of the
    // result, so cvtColor writes into out instead of allocating a new buffer.
    cv::Mat a(1, n, CV_32FC3, in.data()), b(1, n, CV_32FC3, out.data());
    cv::cvtColor(a, b, code);
    return out;
  };
  std::vector<float> wantHls = cv3(rgb, cv::COLOR_RGB2HLS), degrees = hls;
  for (int i = 0; i < n; ++i) {
    // OpenCV gives the hue in degrees. After the division, a result that reaches 1 is brought back
    // into the range from 0 to below 1.
    float h = wantHls[3 * i] / 360.f;
    if (h >= 1.f) h -= 1.f;
    if (h < 0.f) h += 1.f;
    wantHls[3 * i] = h;
    // Subtracting the floor drops whole turns, also for negative hues: 1.3 becomes 0.3 and −2.5
    // becomes 0.5, which is 180°. For an infinite hue the difference is NaN, as it is for NaN, and
    // the hue then counts as 0.
    const float t = hls[3 * i] - std::floor(hls[3 * i]);
    degrees[3 * i] = std::isfinite(t) ? t * 360.f : 0.f;
  }
  const std::vector<float> wantRgb = cv3(degrees, cv::COLOR_HLS2RGB);
  std::vector<float> gotHls(3 * n), gotRgb(3 * n);
  ASSERT_EQ(ippiRGBToHLS_32f_C3R(rgb.data(), 12 * n, gotHls.data(), 12 * n, {n, 1}), 0);
  ASSERT_EQ(ippiHLSToRGB_32f_C3R(hls.data(), 12 * n, gotRgb.data(), 12 * n, {n, 1}), 0);
  // Comparing bytes is stricter than comparing floats: it tells −0 from 0.
  EXPECT_EQ(std::memcmp(gotHls.data(), wantHls.data(), gotHls.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(gotRgb.data(), wantRgb.data(), gotRgb.size() * sizeof(float)), 0);
}

TEST(PlatformColor, FloatHLSRoundTripsInPlaceAndLeavesTheFrame) {
  PadImg<Ipp32f> img(5, 4, 3, 2, -3.f), orig(5, 4, 3, 2, -3.f);
  std::mt19937 gen(7);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) img.at(x, y, c) = orig.at(x, y, c) = (float)(gen() % 1001) / 1000.f;
  // Source and destination are the same image in both calls, so the second starts from the HLS
  // values the first one left there.
  ASSERT_EQ(ippiRGBToHLS_32f_C3R(img.roi(), img.step(), img.roi(), img.step(), img.size()), 0);
  ASSERT_EQ(ippiHLSToRGB_32f_C3R(img.roi(), img.step(), img.roi(), img.step(), img.size()), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(img.at(x, y, c), orig.at(x, y, c), 1e-5);
  EXPECT_TRUE(img.outsideIs(-3.f));
  // In place, each way gives the very values of the copy into another image.
  PadImg<Ipp32f> copy(5, 4, 3, 2, -3.f), apart(5, 4, 3, 2, -3.f);
  // Starts again from orig, because img has been through both conversions and may differ from it
  // by rounding.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) copy.at(x, y, c) = orig.at(x, y, c);
  // The order matters: the second round turns back the HLS values that the first left in copy.
  for (bool toHls : {true, false}) {
    auto convert = toHls ? ippiRGBToHLS_32f_C3R : ippiHLSToRGB_32f_C3R;
    // The separate destination is filled first, since the in-place call below destroys its own
    // input.
    ASSERT_EQ(convert(copy.roi(), copy.step(), apart.roi(), apart.step(), copy.size()), 0);
    ASSERT_EQ(convert(copy.roi(), copy.step(), copy.roi(), copy.step(), copy.size()), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(copy.at(x, y, c), apart.at(x, y, c)) << toHls << " " << x << "," << y;
  }
  // A hue of 1 is red again.
  const float hls[3] = {1.f, 0.5f, 1.f};
  float rgb[3];
  // A hue of 1 is a whole turn and so equals 0, which at half lightness and full saturation is
  // pure red.
  ASSERT_EQ(ippiHLSToRGB_32f_C3R(hls, 12, rgb, 12, {1, 1}), 0);
  EXPECT_NEAR(rgb[0], 1.f, 1e-6);
  EXPECT_NEAR(rgb[1], 0.f, 1e-6);
  EXPECT_NEAR(rgb[2], 0.f, 1e-6);
}

// A turn has 256 codes, so green at 120° is 85.33 and gives 85, and blue at 240° is 170.67 and
// gives 171. The wrap applies after rounding: (255, 0, 5) lies at 358.8°, which is 255.2 and stays
// 255.
TEST(PlatformColor, ByteHLSHueWrapsAt256) {
  struct Case {
    Ipp8u r, g, b;
    int h, l, s;
  } cases[] = {
      {255, 0, 0, 0, 128, 255},  // L 127.5 → 128
      {0, 255, 0, 85, 128, 255},
      {0, 0, 255, 171, 128, 255},
      {255, 0, 1, 0, 128, 255},  // 359.8° → 255.8 → 256 ≡ 0
      {255, 0, 5, 255, 128, 255},
      {90, 90, 90, 0, 90, 0},
  };
  for (const Case& c : cases) {
    const Ipp8u in[3] = {c.r, c.g, c.b};
    Ipp8u out[3];
    ASSERT_EQ(ippiRGBToHLS_8u_C3R(in, 3, out, 3, {1, 1}), 0);
    EXPECT_EQ(out[0], c.h) << (int)c.r << " " << (int)c.g << " " << (int)c.b;
    EXPECT_EQ(out[1], c.l);
    EXPECT_EQ(out[2], c.s);
  }
}

TEST(PlatformColor, TwistUsesEachPixelsOriginalValues) {
  PadImg<Ipp32f> p0(3, 2, 1, 1, 9.f), p1(3, 2, 1, 1, 9.f), p2(3, 2, 1, 1, 9.f);
  // Plane 0 varies by column and plane 1 by row, so a swapped or misplaced value can be told
  // apart.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) p0.at(x, y) = 1.f + x, p1.at(x, y) = 10.f * (y + 1), p2.at(x, y) = 100.f;
  // Swap planes 0 and 1, and make plane 2 a mix with an offset.
  const Ipp32f t[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0.5f, 0.25f, 0.01f, -1}};
  Ipp32f* planes[3] = {p0.roi(), p1.roi(), p2.roi()};
  // Results must not feed each other: at (2, 1) the inputs are 3, 20 and 100, and if plane 0 were
  // stored before plane 1 was computed, plane 1 would get 20 instead of 3.
  ASSERT_EQ(ippiColorTwist32f_32f_IP3R(planes, p0.step(), p0.size(), t), 0);
  EXPECT_EQ(p0.at(2, 1), 20.f);
  EXPECT_EQ(p1.at(2, 1), 3.f);
  EXPECT_FLOAT_EQ(p2.at(2, 1), 0.5f * 3 + 0.25f * 20 + 1 - 1);
  EXPECT_TRUE(p0.outsideIs(9.f) && p1.outsideIs(9.f) && p2.outsideIs(9.f));
  ASSERT_EQ(ippiColorTwist_32f_IP3R(planes, p0.step(), p0.size(), t), 0);  // swapping twice restores
  EXPECT_EQ(p0.at(0, 0), 1.f);
  EXPECT_EQ(p1.at(0, 0), 10.f);
  Ipp32f* broken[3] = {p0.roi(), nullptr, p2.roi()};
  // The missing plane has to be found before any pixel is written, since plane 0 would otherwise
  // already hold swapped values.
  EXPECT_LT(ippiColorTwist32f_32f_IP3R(broken, p0.step(), p0.size(), t), 0);
  EXPECT_EQ(p0.at(0, 0), 1.f);
}

TEST(PlatformColor, StudioRangeYCbCr) {
  const Ipp8u rgb[9] = {255, 255, 255, 0, 0, 0, 255, 0, 0};
  Ipp8u y[3], cb[3], cr[3];
  Ipp8u* planes[3] = {y, cb, cr};
  // White and black land on 235 and 16 instead of 255 and 0, with both chroma planes at the
  // neutral 128.
  ASSERT_EQ(ippiRGBToYCbCr_8u_C3P3R(rgb, 9, planes, 3, {3, 1}), 0);
  EXPECT_EQ(std::vector<int>(y, y + 3), (std::vector<int>{235, 16, 82}));    // 81.535 → 82
  EXPECT_EQ(std::vector<int>(cb, cb + 3), (std::vector<int>{128, 128, 90}));  // 90.26
  EXPECT_EQ(std::vector<int>(cr, cr + 3), (std::vector<int>{128, 128, 240}));  // 239.945
  Ipp8u back[9];
  const Ipp8u* cplanes[3] = {y, cb, cr};
  ASSERT_EQ(ippiYCbCrToRGB_8u_P3C3R(cplanes, 3, back, 9, {3, 1}), 0);
  // Rounding to bytes on the way there and back loses a little, hence two codes of slack.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], rgb[i], 2) << i;
  // Random colours come back within two codes.
  std::mt19937 gen(11);
  std::vector<Ipp8u> many(3 * 64), my(64), mcb(64), mcr(64), mback(3 * 64);
  for (Ipp8u& v : many) v = (Ipp8u)(gen() % 256);
  Ipp8u* mp[3] = {my.data(), mcb.data(), mcr.data()};
  // The 64 pixels are treated as 8 rows of 8, with 24 bytes per interleaved row and 8 per plane
  // row.
  ASSERT_EQ(ippiRGBToYCbCr_8u_C3P3R(many.data(), 3 * 8, mp, 8, {8, 8}), 0);
  const Ipp8u* cmp[3] = {my.data(), mcb.data(), mcr.data()};
  ASSERT_EQ(ippiYCbCrToRGB_8u_P3C3R(cmp, 8, mback.data(), 3 * 8, {8, 8}), 0);
  for (int i = 0; i < 3 * 64; ++i) EXPECT_NEAR(mback[i], many[i], 2) << i;
}

TEST(PlatformColor, YUVAndGrey) {
  Ipp8u px[6] = {255, 255, 255, 255, 0, 0};
  // Red's V comes to about 285 before saturation and is cut to 255, so red would not survive a
  // round trip. The way back is checked below with values of its own.
  ASSERT_EQ(ippiRGBToYUV_8u_C3R(px, 6, px, 6, {2, 1}), 0);  // in place
  EXPECT_EQ(std::vector<int>(px, px + 6), (std::vector<int>{255, 128, 128, 76, 90, 255}));
  Ipp8u grey[3] = {100, 128, 128}, rgb[3];
  // With U and V both at 128 there is no colour, so each output channel equals Y.
  ASSERT_EQ(ippiYUVToRGB_8u_C3R(grey, 3, rgb, 3, {1, 1}), 0);
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{100, 100, 100}));
  const Ipp8u yuv[3] = {76, 90, 228};
  ASSERT_EQ(ippiYUVToRGB_8u_C3R(yuv, 3, rgb, 3, {1, 1}), 0);
  EXPECT_NEAR(rgb[0], 190, 1);  // 76 + 1.14 × 100
  const Ipp16u c16[9] = {65535, 0, 0, 65535, 65535, 65535, 1, 1, 1};
  Ipp16u g[3];
  // Red alone gives 0.299 × 65535 = 19594.97, rounded to 19595. The weights add up to 1, so white
  // stays at 65535 and an input of 1 is not lost to truncation.
  ASSERT_EQ(ippiRGBToGray_16u_C3C1R(c16, 18, g, 6, {3, 1}), 0);
  EXPECT_EQ(std::vector<int>(g, g + 3), (std::vector<int>{19595, 65535, 1}));
}

TEST(PlatformColor, RefusalsWriteNothing) {
  PadImg<Ipp32f> f(2, 2, 3, 1, 0.5f), fd(2, 2, 3, 1, 7.f);
  // Two pixels of three floats need 24 bytes, so a step of 8 is too short. The other cases use a
  // null image, a zero height, a 5-byte step for a 6-byte row and a null plane.
  EXPECT_LT(ippiRGBToHLS_32f_C3R(f.roi(), 8, fd.roi(), fd.step(), f.size()), 0);
  EXPECT_LT(ippiHLSToRGB_32f_C3R(f.roi(), f.step(), nullptr, fd.step(), f.size()), 0);
  EXPECT_LT(ippiHLSToRGB_32f_C3R(f.roi(), f.step(), fd.roi(), fd.step(), {2, 0}), 0);
  EXPECT_TRUE(fd.allIs(7.f));
  PadImg<Ipp8u> b(2, 2, 3, 1, 5), bd(2, 2, 3, 1, 7);
  EXPECT_LT(ippiRGBToHLS_8u_C3R(b.roi(), b.step(), bd.roi(), 5, b.size()), 0);
  EXPECT_LT(ippiRGBToYUV_8u_C3R(nullptr, b.step(), bd.roi(), bd.step(), b.size()), 0);
  Ipp8u* planes[3] = {bd.roi(), nullptr, bd.roi()};
  EXPECT_LT(ippiRGBToYCbCr_8u_C3P3R(b.roi(), b.step(), planes, bd.step(), b.size()), 0);
  EXPECT_TRUE(bd.allIs(7));
}

using Conv16 = IppStatus (*)(const Ipp16u*, int, Ipp16u*, int, IppiSize);

std::vector<int> conv16(Conv16 fn, std::vector<Ipp16u> px) {
  const int n = (int)px.size() / 3;
  // A pixel is three 16-bit samples, 6 bytes. px is the function's own copy, so the caller's
  // vector is untouched and can serve as the reference for a round trip.
  EXPECT_EQ(fn(px.data(), n * 6, px.data(), n * 6, {n, 1}), 0);  // in place
  return std::vector<int>(px.begin(), px.end());
}

// The 16-bit encodings the plane conversions rely on (consumers threshold
// them): hue 0..65535 for a turn with red at 0, the rest on the full range.
TEST(PlatformColor, SixteenBitEncodings) {
  // Hue 21845 is a third of 65535 and 43690 two thirds. In the HSV way back, a saturation of 0
  // makes the hue irrelevant: (65535, 0, 1000) is the grey 1000.
  const struct {
    const char* name;
    Conv16 fn;
    std::vector<Ipp16u> in;
    std::vector<int> want;
  } cases[] = {
      {"HSV of a light grey", ippiRGBToHSV_16u_C3R, {65534, 65534, 65534}, {0, 0, 65534}},
      {"HSV of red, green, blue", ippiRGBToHSV_16u_C3R, {65534, 0, 0, 0, 65535, 0, 0, 0, 65535},
       {0, 65535, 65534, 21845, 65535, 65535, 43690, 65535, 65535}},
      {"HSV of black", ippiRGBToHSV_16u_C3R, {0, 0, 0}, {0, 0, 0}},
      {"HLS of red and of a grey", ippiRGBToHLS_16u_C3R, {65535, 0, 0, 30000, 30000, 30000},
       {0, 32768, 65535, 0, 30000, 0}},
      {"HSV back", ippiHSVToRGB_16u_C3R, {21845, 65535, 65535, 65535, 0, 1000}, {0, 65535, 0, 1000, 1000, 1000}},
      {"HLS back", ippiHLSToRGB_16u_C3R, {43690, 32768, 65535}, {0, 0, 65535}},
      // Black: L 0 and the grey axis at u = v = 0; white: L 100.
      {"LUV of black and white", ippiRGBToLUV_16u_C3R, {0, 0, 0, 65535, 65535, 65535},
       {0, 24807, 35018, 65535, 24807, 35018}},
      {"LUV back", ippiLUVToRGB_16u_C3R, {65535, 24807, 35018}, {65535, 65535, 65535}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> got = conv16(c.fn, c.in);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 2) << i;
  }
  const Ipp8u bgr[6] = {255, 255, 255, 0, 0, 0};
  Ipp16u lab[6];
  // The source is 8-bit and the result 16-bit, hence steps of 6 and 12 bytes for the same two
  // pixels. Both are neutral, so a and b sit at the middle code 32768 and only L differs.
  ASSERT_EQ(ippiBGRToLab_8u16u_C3R(bgr, 6, lab, 12, {2, 1}), 0);
  const int want[6] = {65535, 32768, 32768, 0, 32768, 32768};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(lab[i], want[i], 8) << i;
}

// Half a hue code moves the middle channel of a saturated colour by up to 3
// codes (6 per hue code at full chroma), and the quantised u and v as much:
// 3 is the bound at 16 bits (the 15-bit planes halve it).
TEST(PlatformColor, SixteenBitRoundTripsWithinThreeCodes) {
  std::mt19937 rng(11);
  std::vector<Ipp16u> px(3 * 4096);
  for (auto& v : px) v = (Ipp16u)(rng() % 65536);
  const struct {
    Conv16 there, back;
  } pairs[] = {{ippiRGBToHSV_16u_C3R, ippiHSVToRGB_16u_C3R},
               {ippiRGBToHLS_16u_C3R, ippiHLSToRGB_16u_C3R},
               {ippiRGBToLUV_16u_C3R, ippiLUVToRGB_16u_C3R}};
  for (const auto& p : pairs) {
    const std::vector<int> there = conv16(p.there, px);
    // The intermediate goes back to 16 bits, so the way back sees the quantised codes that a
    // stored image would hold.
    const std::vector<int> back = conv16(p.back, std::vector<Ipp16u>(there.begin(), there.end()));
    int worst = 0;
    for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(back[i] - (int)px[i]));
    EXPECT_LE(worst, 3);
  }
  Ipp16u small[3] = {1, 2, 3};
  // Four bytes cannot hold a pixel of six, and the call has to refuse before touching small, which
  // is both its source and its destination.
  EXPECT_LT(ippiRGBToLUV_16u_C3R(small, 4, small, 6, {1, 1}), 0);
  EXPECT_LT(ippiHSVToRGB_16u_C3R(nullptr, 6, small, 6, {1, 1}), 0);
  EXPECT_EQ(std::vector<int>(small, small + 3), (std::vector<int>{1, 2, 3}));
}

// The 16-bit conversions against a per-pixel form of their rule (each row
// through the float conversion; samples × scale + offset in, results ×
// scale + offset out, rounded to nearest and saturated): widths on and off
// the four-pixel blocks, views into wider images, in place.
TEST(PlatformColor, SixteenBitRowsMatchAPerPixelForm) {
  constexpr float k16 = 65535.f, kInv16 = 1.f / 65535.f;
  const struct {
    const char* name;
    Conv16 fn;
    int code;
    // Per-channel factors between 16-bit codes and the float ranges. In LUV, u runs over 354 units
    // from −134 and v over 262 from −140, so u = 0 is stored as 134 × 65535 / 354 ≈ 24807.
    float inScale[3], inOffset[3], outScale[3], outOffset[3];
    bool wrapHue;
  } cases[] = {
      {"RGB to HSV", ippiRGBToHSV_16u_C3R, cv::COLOR_RGB2HSV, {kInv16, kInv16, kInv16}, {0, 0, 0},
       {k16 / 360.f, k16, k16}, {0, 0, 0}, false},
      {"HSV to RGB", ippiHSVToRGB_16u_C3R, cv::COLOR_HSV2RGB, {360.f / k16, kInv16, kInv16}, {0, 0, 0},
       {k16, k16, k16}, {0, 0, 0}, true},
      {"RGB to HLS", ippiRGBToHLS_16u_C3R, cv::COLOR_RGB2HLS, {kInv16, kInv16, kInv16}, {0, 0, 0},
       {k16 / 360.f, k16, k16}, {0, 0, 0}, false},
      {"HLS to RGB", ippiHLSToRGB_16u_C3R, cv::COLOR_HLS2RGB, {360.f / k16, kInv16, kInv16}, {0, 0, 0},
       {k16, k16, k16}, {0, 0, 0}, true},
      {"RGB to LUV", ippiRGBToLUV_16u_C3R, cv::COLOR_LRGB2Luv, {kInv16, kInv16, kInv16}, {0, 0, 0},
       {k16 / 100.f, k16 / 354.f, k16 / 262.f}, {0, 134.f * k16 / 354.f, 140.f * k16 / 262.f}, false},
      {"LUV to RGB", ippiLUVToRGB_16u_C3R, cv::COLOR_Luv2LRGB, {100.f / k16, 354.f / k16, 262.f / k16},
       {0, -134.f, -140.f}, {k16, k16, k16}, {0, 0, 0}, false},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    // 1 and 3 are shorter than a block of four, 4 fills one exactly, and 5, 13 and 37 leave one
    // pixel over.
    for (const int width : {1, 3, 4, 5, 13, 37}) {
      SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
      const int height = 3, pad = 2;  // the region sits 2 pixels in from the left of wider rows
      // Counted in samples, not bytes, since it indexes the vectors; the calls below use twice as
      // much.
      const int step = (width + 2 * pad) * 3;
      std::vector<Ipp16u> src(step * height);
      for (auto& v : src) v = (Ipp16u)(rng() % 65536);
      // For the conversions from hue, 65535 is a full turn of 360° and has to act like 0.
      src[3 * pad] = 65535;  // the ends of the range
      src[3 * pad + 1] = 0;
      // want starts as a copy of src, so its margins hold what the in-place run must leave alone,
      // while got starts at 7 to reveal writes outside the region.
      std::vector<Ipp16u> want(src), got(src.size(), 7), inPlace(src);
      for (int y = 0; y < height; ++y) {
        std::vector<float> a(3 * width);
        const Ipp16u* s = &src[y * step + 3 * pad];
        for (int i = 0; i < 3 * width; ++i) {
          a[i] = (float)s[i] * c.inScale[i % 3] + c.inOffset[i % 3];
          // Brings the hue into 0 to below 360 before OpenCV sees it: 360 becomes 0.
          if (c.wrapHue && i % 3 == 0) a[i] -= 360.f * std::floor(a[i] / 360.f);
        }
        cv::Mat row(1, width, CV_32FC3, a.data()), res;
        cv::cvtColor(row, res, c.code);
        const float* b = res.ptr<float>();
        for (int i = 0; i < 3 * width; ++i) {
          const double v = (double)b[i] * c.outScale[i % 3] + c.outOffset[i % 3];
          // Clamping comes before the cast, because converting an out-of-range double to an
          // unsigned 16-bit integer is undefined. NaN is mapped to 0 separately, as it would not
          // be caught reliably by min and max.
          want[y * step + 3 * pad + i] = std::isnan(v) ? 0 : (Ipp16u)std::nearbyint(std::min(std::max(v, 0.0), 65535.0));
        }
      }
      const int bytes = step * 2, at = 3 * pad;
      ASSERT_EQ(c.fn(&src[at], bytes, &got[at], bytes, {width, height}), 0);
      ASSERT_EQ(c.fn(&inPlace[at], bytes, &inPlace[at], bytes, {width, height}), 0);
      for (int y = 0; y < height; ++y)
        for (int i = 0; i < step; ++i) {
          const bool inside = i >= at && i < at + 3 * width;
          EXPECT_EQ(got[y * step + i], inside ? want[y * step + i] : 7) << y << " " << i;
          EXPECT_EQ(inPlace[y * step + i], want[y * step + i]) << y << " " << i;
        }
    }
  }
}

}  // namespace

TEST(PlatformColor, FourBytePixelHLSFollowsTheByteRuleInBothOrders) {
  const int w = 7, h = 3;
  // The same colours in three layouts; the three-channel one goes through the C3 conversion, whose
  // results serve as the reference.
  std::vector<Ipp8u> rgba((size_t)w * h * 4), bgra(rgba.size()), rgb((size_t)w * h * 3);
  for (int i = 0; i < w * h; ++i) {
    const Ipp8u r = (Ipp8u)(i * 37 % 256), g = (Ipp8u)(i * 91 % 256), b = (Ipp8u)(255 - i * 11);
    const Ipp8u px[4] = {r, g, b, (Ipp8u)(200 + i)};
    std::copy(px, px + 4, &rgba[(size_t)i * 4]);
    bgra[(size_t)i * 4] = b;
    bgra[(size_t)i * 4 + 1] = g;
    bgra[(size_t)i * 4 + 2] = r;
    bgra[(size_t)i * 4 + 3] = px[3];
    std::copy(px, px + 3, &rgb[(size_t)i * 3]);
  }
  std::vector<Ipp8u> three(rgb.size()), fromRgb(rgba.size(), 0), fromBgr(rgba.size(), 0);
  ASSERT_EQ(ippiRGBToHLS_8u_C3R(rgb.data(), w * 3, three.data(), w * 3, {w, h}), 0);
  ASSERT_EQ(ippiRGBToHLS_8u_AC4R(rgba.data(), w * 4, fromRgb.data(), w * 4, {w, h}), 0);
  ASSERT_EQ(ippiBGRToHLS_8u_AC4R(bgra.data(), w * 4, fromBgr.data(), w * 4, {w, h}), 0);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(fromRgb[(size_t)i * 4 + c], three[(size_t)i * 3 + c]) << i;
    EXPECT_EQ(fromRgb[(size_t)i * 4 + 3], rgba[(size_t)i * 4 + 3]);  // copied into the HLS image
    // Both orders have to produce the same HLS layout, all four bytes of it, so only the reading
    // of the source differs.
    EXPECT_EQ(std::vector<Ipp8u>(&fromBgr[(size_t)i * 4], &fromBgr[(size_t)i * 4 + 4]),
              std::vector<Ipp8u>(&fromRgb[(size_t)i * 4], &fromRgb[(size_t)i * 4 + 4]));
  }
  // Back: each order recovers its own layout within the byte hue's
  // resolution; the destination's fourth byte is not written.
  std::vector<Ipp8u> backRgb(rgba.size(), 9), backBgr(rgba.size(), 9);
  ASSERT_EQ(ippiHLSToRGB_8u_AC4R(fromRgb.data(), w * 4, backRgb.data(), w * 4, {w, h}), 0);
  ASSERT_EQ(ippiHLSToBGR_8u_AC4R(fromBgr.data(), w * 4, backBgr.data(), w * 4, {w, h}), 0);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 4; ++c) {
      // The fourth bytes of the HLS images are 200 to 220, so a 9 here cannot have come from a
      // copy.
      if (c == 3) {
        EXPECT_EQ(backRgb[(size_t)i * 4 + 3], 9);
        EXPECT_EQ(backBgr[(size_t)i * 4 + 3], 9);
        continue;
      }
      // Half a hue code is 0.7°, which can move a channel by about 255 × 0.7 / 60 = 3 codes; the
      // bound of 4 leaves room for the rounding of L and S.
      EXPECT_NEAR(backRgb[(size_t)i * 4 + c], rgba[(size_t)i * 4 + c], 4) << i << " " << c;
      EXPECT_NEAR(backBgr[(size_t)i * 4 + c], bgra[(size_t)i * 4 + c], 4) << i << " " << c;
    }
  // A short step is refused.
  EXPECT_LT(ippiRGBToHLS_8u_AC4R(rgba.data(), w * 3, fromRgb.data(), w * 4, {w, h}), 0);
}
