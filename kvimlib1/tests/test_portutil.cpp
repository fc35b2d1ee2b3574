// The noise-normalised luma/chroma transform: geometry and margins, values
// through the tables, the inverse clamps, and table indices kept in range.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>

#include "src/portutil.h"

namespace {

// Identity tables inside a buffer whose samples before and after each table
// hold a sentinel, so a read outside a table shows in the result.
struct GuardedTables {
  static constexpr short kSentinel = -7;
  std::vector<short> fwd, inv;
  NoiseNormalizer nn{};
  NoiseNormalizer* three[3] = {&nn, &nn, &nn};

  GuardedTables() : fwd(3 * 32768, kSentinel), inv(3 * 32768, kSentinel) {
    nn.fwdTable = &fwd[32768];
    nn.invTable = &inv[32768];
    for (int i = 0; i < 32768; ++i) nn.fwdTable[i] = nn.invTable[i] = (short)i;
  }
};

std::vector<cv::Mat> planes(int w, int h, short fill = 0) {
  std::vector<cv::Mat> p(3);
  for (auto& m : p) m = cv::Mat(h, w, CV_16SC1, cv::Scalar(fill));
  return p;
}

// Grey value of source pixel (x, y): distinct per pixel.
short greyAt(int x, int y) { return (short)((1 + 97 * x + 301 * y) % 32768); }

}  // namespace

TEST(YuvnTransform, GeometryPlacesTheAreaAndReplicatesTheMargins) {
  const struct {
    int sw, sh, dw, dh;  // RGB and YUV sizes
    int w, h, offX, offY;
  } cases[] = {
      {40, 30, 40, 30, 40, 30, 0, 0},      // equal sizes: no margin
      {100, 80, 256, 256, 100, 80, 78, 88}, // the denoiser's padding
      {5, 4, 8, 7, 5, 4, 1, 1},            // odd leftovers go right and bottom
      {20, 10, 12, 16, 12, 10, 0, 3},      // a narrower destination cuts the source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
    GuardedTables t;
    std::vector<cv::Mat> rgb = planes(c.sw, c.sh), yuv = planes(c.dw, c.dh, 12345);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x)
        for (auto& p : rgb) p.at<short>(y, x) = greyAt(x, y);
    ASSERT_EQ(rgbToYUVN(rgb, yuv, t.three), 1);

    // Every sample of every plane: the area's sample nearest to it.
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x) {
          const int ax = std::min(std::max(x - c.offX, 0), c.w - 1);
          const int ay = std::min(std::max(y - c.offY, 0), c.h - 1);
          const int got = yuv[k].at<short>(y, x);
          if (k == 0)
            ASSERT_NEAR(got, greyAt(ax, ay), 1) << x << "," << y;
          else
            ASSERT_EQ(got, 0) << k << " " << x << "," << y;
        }

    // Back: the area of the YUV planes into an RGB of the source's size.
    std::vector<cv::Mat> back = planes(c.sw, c.sh, -1);
    ASSERT_EQ(yuvnToRGB(yuv, back, t.three), 1);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x)
        for (int k = 0; k < 3; ++k) {
          if (x < c.w && y < c.h)
            ASSERT_NEAR(back[k].at<short>(y, x), greyAt(x, y), 1) << x << "," << y;
          else
            ASSERT_EQ(back[k].at<short>(y, x), -1);  // outside the area: untouched
        }
  }

  // The named samples of the padded case.
  GuardedTables t;
  std::vector<cv::Mat> rgb = planes(100, 80), yuv = planes(256, 256);
  cv::randu(rgb[0], 0, 32768);
  rgb[0].copyTo(rgb[1]);
  rgb[0].copyTo(rgb[2]);
  rgbToYUVN(rgb, yuv, t.three);
  EXPECT_EQ(cv::countNonZero(yuv[0].row(0) != yuv[0].row(88)), 0);
  EXPECT_EQ(yuv[0].at<short>(100, 0), yuv[0].at<short>(100, 78));
  EXPECT_EQ(cv::countNonZero(yuv[0].row(255) != yuv[0].row(88 + 79)), 0);
  EXPECT_EQ(yuv[0].at<short>(255, 255), yuv[0].at<short>(88 + 79, 78 + 99));
}

TEST(YuvnTransform, ValuesThroughTheTables) {
  GuardedTables t;
  // Zero and grey: U = V = 0, Y within one unit; back within one unit.
  std::vector<cv::Mat> rgb = planes(64, 8), yuv = planes(64, 8), back = planes(64, 8);
  for (int i = 0; i < 512; ++i)
    for (auto& p : rgb) p.at<short>(i / 64, i % 64) = (short)(i == 511 ? 32767 : i * 64);
  rgbToYUVN(rgb, yuv, t.three);
  EXPECT_EQ(yuv[0].at<short>(0, 0), 0);
  EXPECT_EQ(cv::countNonZero(yuv[1]), 0);
  EXPECT_EQ(cv::countNonZero(yuv[2]), 0);
  cv::Mat diff;
  cv::absdiff(yuv[0], rgb[0], diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1);
  yuvnToRGB(yuv, back, t.three);
  for (int k = 0; k < 3; ++k) {
    cv::absdiff(back[k], rgb[k], diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1) << k;
  }

  // Colours: the inverse's coefficients are the rounded analogue ones
  // (2.032 for 1 / 0.492, 1.14 for 1 / 0.877), so saturated colours come
  // back within a few units, not one.
  cv::RNG rng(7);
  for (auto& p : rgb) rng.fill(p, cv::RNG::UNIFORM, 0, 32768);
  rgbToYUVN(rgb, yuv, t.three);
  EXPECT_LE(cv::norm(yuv[1], cv::NORM_INF), 14284);
  EXPECT_LE(cv::norm(yuv[2], cv::NORM_INF), 20145);
  yuvnToRGB(yuv, back, t.three);
  for (int k = 0; k < 3; ++k) {
    cv::absdiff(back[k], rgb[k], diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 12) << k;
  }

  // The tables are applied per plane: R through nn[0], G through nn[1],
  // B through nn[2], forward and back.
  std::vector<short> f0(32768, 1000), f1(32768, 2000), f2(32768, 3000);
  std::vector<short> g0(32768, 11), g1(32768, 22), g2(32768, 33);
  NoiseNormalizer n[3] = {};
  std::vector<short>* tables[3][2] = {{&f0, &g0}, {&f1, &g1}, {&f2, &g2}};
  for (int k = 0; k < 3; ++k) {
    n[k].fwdTable = tables[k][0]->data();
    n[k].invTable = tables[k][1]->data();
  }
  NoiseNormalizer* nn[3] = {&n[0], &n[1], &n[2]};
  std::vector<cv::Mat> one = planes(1, 1, 500), oneYuv = planes(1, 1);
  rgbToYUVN(one, oneYuv, nn);
  const float l = 0.299f * 1000 + 0.587f * 2000 + 0.114f * 3000;
  EXPECT_EQ(oneYuv[0].at<short>(0, 0), (short)(int)l);
  EXPECT_EQ(oneYuv[1].at<short>(0, 0), (short)(int)(0.492f * (3000 - l)));
  EXPECT_EQ(oneYuv[2].at<short>(0, 0), (short)(int)(0.877f * (1000 - l)));
  yuvnToRGB(oneYuv, one, nn);
  EXPECT_EQ(one[0].at<short>(0, 0), 11);
  EXPECT_EQ(one[1].at<short>(0, 0), 22);
  EXPECT_EQ(one[2].at<short>(0, 0), 33);
}

TEST(YuvnTransform, TableIndicesStayInRange) {
  // Forward: negative samples (a host white of 32768 reads as -32768) take
  // the table's first entry, not the samples before it.
  {
    GuardedTables t;
    std::vector<cv::Mat> rgb = planes(3, 1), yuv = planes(3, 1);
    const short samples[3] = {-5, -32768, 32767};
    for (int x = 0; x < 3; ++x) rgb[0].at<short>(0, x) = samples[x];
    rgbToYUVN(rgb, yuv, t.three);
    EXPECT_EQ(yuv[0].at<short>(0, 0), 0);
    EXPECT_EQ(yuv[0].at<short>(0, 1), 0);
    EXPECT_EQ(yuv[2].at<short>(0, 1), 0);
    EXPECT_EQ(yuv[0].at<short>(0, 2), (short)(int)(0.299f * 32767));
  }
  // Inverse: each channel is clamped to 0..32767 before the lookup.
  const struct {
    short Y, U, V;
    short R, G, B;
  } cases[] = {
      {32000, 0, 2000, 32767, 30838, 32000},  // R from index 32767
      {30000, 5000, 0, 30000, 28030, 32767},  // B of 40160
      {-5, 0, 0, 0, 0, 0},
      {-32768, -14284, -20145, 0, 0, 0},
      {32767, 14284, 20145, 32767, 15434, 32767},
      {100, -200, 0, 100, 178, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Y << " " << c.U << " " << c.V);
    GuardedTables t;
    t.nn.invTable[32767] = 32100;  // marks the last entry
    std::vector<cv::Mat> yuv = planes(1, 1), rgb = planes(1, 1);
    yuv[0].at<short>(0, 0) = c.Y;
    yuv[1].at<short>(0, 0) = c.U;
    yuv[2].at<short>(0, 0) = c.V;
    yuvnToRGB(yuv, rgb, t.three);
    auto expect = [](short v) { return v == 32767 ? (short)32100 : v; };
    EXPECT_EQ(rgb[0].at<short>(0, 0), expect(c.R));
    EXPECT_EQ(rgb[1].at<short>(0, 0), expect(c.G));
    EXPECT_EQ(rgb[2].at<short>(0, 0), expect(c.B));
  }
}

TEST(YuvnTransform, ReplicateBorderFillsRowsThenColumns) {
  cv::Mat p(5, 6, CV_16SC1, cv::Scalar(-1));
  // Area: columns 2..3, rows 1..2.
  p.at<short>(1, 2) = 1;
  p.at<short>(1, 3) = 2;
  p.at<short>(2, 2) = 3;
  p.at<short>(2, 3) = 4;
  replicateBorder16s(p, 2, 1, 2, 2);
  const short expected[5][6] = {{1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 4},
                                {3, 3, 3, 4, 4, 4}, {3, 3, 3, 4, 4, 4}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(p.at<short>(y, x), expected[y][x]) << x << "," << y;
  // A margin as wide as the plane has no inner sample to copy: left alone.
  cv::Mat q(2, 2, CV_16SC1, cv::Scalar(9));
  q.at<short>(0, 0) = 1;
  replicateBorder16s(q, 2, 0, 0, 0);
  EXPECT_EQ(q.at<short>(0, 0), 1);
}
