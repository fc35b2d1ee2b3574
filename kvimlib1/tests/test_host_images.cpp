// Host image type codes, luminance and depth conversions, and host images
// into screen images.

#include <gtest/gtest.h>

#include <vector>

#include "kvimlibScreen.h"
#include "src/pmdllcvutils.h"

// Checks how host image records and raw sample buffers become luminance planes, other depths and
// four-byte screen pixels. Sixteen-bit host samples run from 0 to 32768, so expected values are
// worked out on that scale. Row pitches are in bytes. The screen tests build KVPSImage records
// over vectors they own, convert into a plain byte array and read it back as blue, green, red,
// alpha.
TEST(HostTypes, Table) {
  const struct {
    int code, channels, bytes, cv;
  } cases[] = {{1, 3, 1, CV_8UC1},  {3, 3, 2, CV_8UC1},   {5, 3, 1, CV_8UC1},   {6, 3, 2, CV_8UC1},
               {7, 1, 1, CV_8UC1},  {8, 1, 2, CV_8UC1},   {16, 1, 1, CV_8UC1},  {17, 3, 1, CV_8UC3},
               {18, 3, 1, CV_8UC1}, {32, 1, 2, CV_16UC1}, {33, 3, 2, CV_16UC3}, {34, 3, 2, CV_8UC1},
               {2, 0, 1, CV_8UC1},  {9, 0, 1, CV_8UC1},   {31, 0, 1, CV_8UC1},  {35, 0, 1, CV_8UC1}};
  // Codes 2, 9, 31 and 35 expect 0 channels but still 1 byte and CV_8UC1, so only the channel
  // count sets them apart.
  for (auto c : cases) {
    EXPECT_EQ(kvPSChannels(c.code), c.channels) << c.code;
    EXPECT_EQ(kvPSBytesPerChannel(c.code), c.bytes) << c.code;
    EXPECT_EQ(kvPSTypeToCvType(c.code), c.cv) << c.code;
  }
}

TEST(HostLuma, Examples) {
  const uint8_t white8[3] = {255, 255, 255}, red8[3] = {255, 0, 0};
  const uint16_t white16[3] = {32768, 32768, 32768};
  cv::Mat out;
  // 255 * 128 = 32640, so 8-bit white stays below 32767; 16-bit white, 32768, does not fit a
  // signed short and is held at 32767.
  PSRGB2Y16S(1, white8, 3, 1, 1, out);
  EXPECT_EQ(out.at<int16_t>(0, 0), 32640);
  PSRGB2Y16S(3, white16, 6, 1, 1, out);
  EXPECT_EQ(out.at<int16_t>(0, 0), 32767);
  PSRGB2Y8U(17, red8, 3, 1, 1, out);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 76);
  PSRGB2Y8U(33, white16, 6, 1, 1, out);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 255);
}

TEST(HostLuma, PlanarWindowStartsAtItsOffset) {
  const int w = 16, h = 3, rowBytes = w * 2;
  std::vector<uint16_t> planes[3];
  for (auto& p : planes) p.assign((size_t)w * h, 0);
  planes[0][1 * w + 10] = 32768;  // (10, 1) in plane R
  void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  cv::Mat out;
  // The 2x2 window starts at column 10, row 1, so the one lit sample lands at (0, 0) and its right
  // neighbour is 0.
  planarPSRGB2Y8U(3, ptrs, rowBytes, 2, 2, 10, 1, out);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 76);
  EXPECT_EQ(out.at<uint8_t>(0, 1), 0);
}

TEST(HostDepth, EightToFifteenAndBack) {
  const uint8_t in8[3] = {0, 1, 255};
  uint16_t out16[3] = {};
  EXPECT_EQ(psC1U8toU15(in8, 3, 3, 1, out16, 6), 1);
  EXPECT_EQ(out16[0], 0);
  EXPECT_EQ(out16[1], 128);
  EXPECT_EQ(out16[2], 32640);
  const uint16_t in16[5] = {0, 128, 32768, 40000, 65535};
  uint8_t out8[5] = {9, 9, 9, 9, 9};
  // Going back rounds down: 128 * 255 / 32768 is just under 1 and gives 0, so 1 does not survive
  // the round trip.
  EXPECT_EQ(psC1U15toU8(in16, 10, 5, 1, out8, 5), 1);
  const uint8_t expect[5] = {0, 0, 255, 255, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out8[i], expect[i]) << i;
}

namespace {
// rec points into a sample vector of the same object. Moving the struct keeps that pointer valid,
// since a moved vector hands over its buffer; a copy's rec would still point at the source's
// samples.
struct HostImage {
  std::vector<uint16_t> px16;
  std::vector<uint8_t> px8;
  KVPSImage rec{};
};

HostImage rgb16(int w, int h, uint16_t r, uint16_t g, uint16_t b) {
  HostImage im;
  im.px16.resize((size_t)w * h * 3);
  for (size_t i = 0; i < im.px16.size(); i += 3) {
    im.px16[i] = r;
    im.px16[i + 1] = g;
    im.px16[i + 2] = b;
  }
  im.rec = KVPSImage{3, im.px16.data(), w * 6, w, h};
  return im;
}
}  // namespace

TEST(HostToScreen, SixteenBitSamples) {
  const struct {
    uint16_t in;
    uint8_t out;
  } cases[] = {{32768, 255}, {32767, 255}, {128, 1}, {127, 0}};
  for (auto c : cases) {
    HostImage im = rgb16(1, 1, c.in, 0, 0);
    uint8_t px[4] = {};
    // Samples are divided by 128: 127 gives 0, 128 gives 1, and 32768 / 128 = 256 is held at 255.
    EXPECT_EQ(PSImage2QImage(&im.rec, px, 4, 1, 1, 1.0f), 1);
    EXPECT_EQ(px[2], c.out);
    EXPECT_EQ(px[3], 255);
  }
}

TEST(HostToScreen, FactorSelectsTheScaledPath) {
  // 4x4 source into an 8x8 target: the unscaled path writes only 4x4.
  HostImage im = rgb16(4, 4, 12800, 6400, 3200);
  const struct {
    float factor;
    bool scaled;
  } cases[] = {{1.0f, false}, {0.995f, false}, {1.01f, false}, {1.02f, true}, {0.98f, true}};
  for (auto c : cases) {
    // The 7 marks untouched bytes: the last pixel becomes 100 (12800 / 128) only if the scaled
    // path fills the whole target.
    std::vector<uint8_t> px(8 * 8 * 4, 7);
    ASSERT_EQ(PSImage2QImage(&im.rec, px.data(), 32, 8, 8, c.factor), 1);
    const uint8_t* far = &px[(7 * 8 + 7) * 4];
    EXPECT_EQ(far[2] == 100, c.scaled) << c.factor;
    EXPECT_EQ(px[2], 100);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[0], 25);
  }
}

TEST(HostToScreen, GreyAndPlanarLayouts) {
  std::vector<uint16_t> grey = {1280, 2560};
  KVPSImage g{8, grey.data(), 4, 2, 1};
  uint8_t px[8] = {};
  EXPECT_EQ(PSImageICC2QImage(nullptr, &g, px, 8, 2, 1, 1.0f), 1);
  EXPECT_EQ(px[0], 10);
  EXPECT_EQ(px[1], 10);
  EXPECT_EQ(px[2], 10);
  EXPECT_EQ(px[4], 20);

  std::vector<uint8_t> r = {1, 2}, gg = {3, 4}, b = {5, 6};
  // For planar images the record's data pointer leads to an array of plane pointers, and the pitch
  // is that of one plane.
  void* planes[3] = {r.data(), gg.data(), b.data()};
  KVPSImage p{1, planes, 2, 2, 1};
  EXPECT_EQ(PlanarPSImage2QImage(&p, px, 8, 2, 1, 1.0f), 1);
  EXPECT_EQ(px[4], 6);
  EXPECT_EQ(px[5], 4);
  EXPECT_EQ(px[6], 2);
}

TEST(HostToScreen, CodesAndColourStepRouting) {
  std::vector<uint8_t> src(16, 100);
  uint8_t px[16] = {};
  KVPSImage four{5, src.data(), 8, 2, 1};
  EXPECT_EQ(PSImageICC2QImage(nullptr, &four, px, 8, 2, 1, 1.0f), -3);
  std::vector<unsigned char> junk(100, 1);
  // A hundred bytes of 1 form no ICC profile, so the colour step fails where it runs.
  KVICCInfo bad{junk.data(), (int)junk.size(), nullptr, 0};
  KVPSImage grey16{16, src.data(), 2, 2, 1};
  EXPECT_EQ(PSImageICC2QImage(&bad, &grey16, px, 8, 2, 1, 1.0f), 1);  // no colour step for type 16
  KVPSImage rgb{1, src.data(), 6, 2, 1};
  EXPECT_EQ(PSImageICC2QImage(&bad, &rgb, px, 8, 2, 1, 1.0f), 0);
  EXPECT_EQ(px[0], 100);  // the conversion stays written
  EXPECT_EQ(PSImage2QImage(nullptr, px, 8, 2, 1, 1.0f), -1001);
  EXPECT_EQ(PSImage2QImage(&rgb, nullptr, 8, 2, 1, 1.0f), -1001);
}
