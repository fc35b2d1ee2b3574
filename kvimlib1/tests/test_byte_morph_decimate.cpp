// Byte morphology toolbox and the decimating denoiser inputs.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kvenhlib/ByteMorphology.h"
#include "src/denoise4_if.h"

namespace {
void fill(GIMG<unsigned char>& p, unsigned char v) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.row(y)[x] = v;
}
// Compares pixels through row(), so bytes between rows do not count. The size comes from a, so b
// must be at least as large.
bool same(GIMG<unsigned char>& a, GIMG<unsigned char>& b) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.row(y)[x] != b.row(y)[x]) return false;
  return true;
}
}  // namespace

TEST(ByteMorphology, NeutralSettingsAndFlatImages) {
  GIMG<unsigned char> img(20, 16), ref(20, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) img.row(y)[x] = ref.row(y)[x] = (unsigned char)((x * 13 + y * 7) % 251);
  // The four no-op settings run in turn on one image and still return 1, so the single comparison
  // with ref below covers them all.
  EXPECT_EQ(toggleMap8u(img, 0), 1);
  EXPECT_EQ(toggleMap8u(img, -3), 1);
  EXPECT_EQ(dilateRepeat8u(img, 0), 1);
  EXPECT_EQ(areaOpen8u(img, 1), 1);
  EXPECT_TRUE(same(img, ref));
  GIMG<unsigned char> flat(20, 16), out(20, 16), fref(20, 16);
  fill(flat, 90);
  fill(fref, 90);
  toggleMap8u(flat, 5);
  dilateRepeat8u(flat, 3);
  areaOpen8u(flat, 10);
  softDilate8u(flat, out, 2.0f);
  EXPECT_TRUE(same(flat, fref));
  EXPECT_TRUE(same(out, fref));
  softErode8u(flat, out, 2.0f);
  EXPECT_TRUE(same(out, fref));
}

TEST(ByteMorphology, StepsCapAndSoftMasks) {
  GIMG<unsigned char> a(70, 70), b(70, 70);
  fill(a, 0);
  fill(b, 0);
  a.row(35)[35] = b.row(35)[35] = 255;
  // The test expects 100 steps to give exactly what 32 give. The lone bright pixel has at least 34
  // pixels on each side, so 32 one-pixel steps stay inside the image.
  toggleMap8u(a, 100);
  toggleMap8u(b, 32);
  EXPECT_TRUE(same(a, b));
  GIMG<unsigned char> point(9, 9), hill(9, 9), pit(9, 9), bright(9, 9);
  fill(point, 0);
  point.row(4)[4] = 200;
  softDilate8u(point, hill, 0.5f);  // k = 1: a 3 × 3 mask
  EXPECT_EQ(hill.row(4)[4], 200);
  // The mask reaches one pixel: column 5 picks up some of the peak, while column 6, two away,
  // stays 0. The erosion below mirrors this.
  EXPECT_GT(hill.row(4)[5], 0);
  EXPECT_EQ(hill.row(4)[6], 0);
  fill(bright, 200);
  bright.row(4)[4] = 0;
  softErode8u(bright, pit, 0.5f);
  EXPECT_EQ(pit.row(4)[4], 0);
  EXPECT_LT(pit.row(4)[5], 200);
  EXPECT_EQ(pit.row(4)[6], 200);
}

TEST(DecimatingInputs, SizesAndSamples) {
  const int w = 400, h = 160;
  std::vector<uint8_t> rgb8((size_t)w * h * 3, 255);
  KVPSImage host{1, rgb8.data(), w * 3, w, h};
  unsigned char* out = nullptr;
  int step = 0, ow = 0, oh = 0;
  ASSERT_EQ(dn4DecPSImage(&host, 4, &out, &step, &ow, &oh), 1);
  // The caller owns the returned buffer, so it is wrapped at once and freed even if a later
  // assertion ends the test.
  std::unique_ptr<unsigned char[]> own(out);
  EXPECT_EQ(ow, 95);
  EXPECT_EQ(oh, 35);
  // A pixel takes 6 bytes, three 16-bit samples: 6 × 95 = 570, and the row is padded to 576.
  EXPECT_EQ(step, 16 * (6 * 95 / 16) + 16);
  // An 8-bit 255 is scaled by 128, giving 32640.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(out)[0], 32640);

  std::vector<uint16_t> rgb16((size_t)w * h * 3, 32768);
  KVPSImage host16{3, rgb16.data(), w * 6, w, h};
  unsigned char* out16 = nullptr;
  ASSERT_EQ(dn4DecPSImage(&host16, 4, &out16, &step, &ow, &oh), 1);
  std::unique_ptr<unsigned char[]> own16(out16);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(out16)[4], 32767);

  KVPSImage narrow{1, rgb8.data(), w * 3, 143, h};
  EXPECT_EQ(dn4DecPSImage(&narrow, 4, &out, &step, &ow, &oh), 0);
  KVPSImage grey{8, rgb16.data(), w * 2, w, h};
  EXPECT_EQ(dn4DecPSImage(&grey, 4, &out, &step, &ow, &oh), 0);
  EXPECT_EQ(dn4DecPSImage(&host, 0, &out, &step, &ow, &oh), 0);

  std::vector<cv::Mat> src(3), dst;
  for (int k = 0; k < 3; ++k) {
    src[k].create(100, 120, CV_16SC1);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 120; ++x) src[k].at<int16_t>(y, x) = (int16_t)(x + 1000 * k);
  }
  ASSERT_EQ(dn4DecMat(src, dst, 1), 1);
  EXPECT_EQ(dst[0].cols, 120 - 17);
  // 2016 = 1000 × 2 + 16: plane 2 stays in place and output column 0 corresponds to source column
  // 16.
  EXPECT_EQ(dst[2].at<int16_t>(5, 0), 2016);
}
