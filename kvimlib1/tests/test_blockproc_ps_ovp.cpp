// Host-layout tile processor with a context margin: layout in pixels, reads
// with the margin clipped and replicated, the linear ramp, the wrap-around
// smoothing of the margin, and its refusals.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "blockproc_ps_fixture.h"
#include "src/BlockProcPSOvp.h"

using psfix::thrownInt;

// The block size includes the margin: 256 − 2·8 leaves a core of 240, which is laid out by itself.
// The matrices then get the margin back, 256 + 16 = 272 with alignment and 240 + 16 = 256 without.
TEST(BlockProcPSOvpLayout, CoreTilesMarginsAndWeightBuffer) {
  struct Case {
    bool align16;
    int core, step, mats;
    std::vector<int> xs;
  };
  // An overlap of 24 pixels on a core of 240 is the fraction 0.1, so steps and starts equal those
  // of a processor without margin at block 240. The positions refer to cores, not to the windows
  // that are read.
  const Case cases[] = {{true, 256, 187, 272, {0, 187, 374, 561, 744}}, {false, 240, 191, 256, {0, 191, 382, 573, 760}}};
  const cv::Mat in(24, 1000, CV_8UC3, cv::Scalar::all(1)), out(in.size(), in.type());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align16 ? "align16" : "exact");
    CBlockProcPSOvp bp(true);
    ASSERT_EQ(bp.init(in, out, 256, 256, c.align16, 24, 8, 0), 1);
    EXPECT_EQ(bp.m_tileW, c.core);
    EXPECT_EQ(bp.m_stepX, c.step);
    EXPECT_EQ(bp.m_tile[2].cols, c.mats);
    std::vector<int> xs;
    while (xs.size() < 64 && bp.nextBlock()) xs.push_back(bp.m_x);
    EXPECT_EQ(xs, c.xs);
  }
  // Only sizes are looked at here, so the pixels of both images stay uninitialised and no tile is
  // fetched.
  CBlockProcPSOvp bp(false);
  const cv::Mat sq(1000, 1000, CV_8UC3), sqOut(sq.size(), sq.type());
  ASSERT_EQ(bp.init(sq, sqOut, 256, 256, true, 24, 8, 0), 1);
  EXPECT_EQ(bp.m_tile[0].size(), cv::Size(272, 272));
  EXPECT_EQ(bp.m_tile[0].type(), CV_32FC3);
  // The weight buffer spans the tile with its margins, 272, and not just the core of 256.
  EXPECT_EQ(bp.m_weightsLen, 272);
}

TEST(BlockProcPSOvpRead, MarginsRepeatTheImageEdgeOutsideAndCarryContextInside) {
  const cv::Mat in = psfix::randomImage(40, 1000, CV_16UC3, 11);
  cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
  CBlockProcPSOvp bp(false);
  ASSERT_EQ(bp.init(in, out, 256, 256, true, 24, 8, 0), 1);
  const int b = 8;
  // Tile at (x, 0): tile (r, c) shows image (r − b, x + c − b), clamped.
  auto check = [&](const cv::Mat& t, int x) {
    for (int r = 0; r < t.rows; ++r)
      for (int c = 0; c < t.cols; ++c) {
        // Inside the image the margin holds real neighbours: for the tile at 187, column 0 shows
        // image column 179. Only outside does the clamp repeat an edge, as in the first tile,
        // whose columns 0 to 7 all show column 0.
        const int ir = std::min(std::max(r - b, 0), 39), ic = std::min(std::max(x + c - b, 0), 999);
        const cv::Vec3w v = in.at<cv::Vec3w>(ir, ic);
        for (int k = 0; k < 3; ++k)
          ASSERT_FLOAT_EQ(t.at<cv::Vec3f>(r, c)[k], (float)v[k] / 32768.0f) << x << ":" << r << "," << c;
      }
  };
  int tiles = 0;
  while (cv::Mat* t = bp.getABlock()) {
    check(*t, bp.m_x);  // x = 744: the window ends at column 1007, repeating 999
    bp.doneABlock();
    ++tiles;
  }
  EXPECT_EQ(tiles, 5);
  // Overlapping cores carry the same values, so their blend must give the input back exactly; any
  // margin pixel written to the output would show as a difference.
  EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0.0);
}

TEST(BlockProcPSOvpWriteBack, FourPixelOverlapRampsTheNewTileIn) {
  // Core 16 without overlap over 28 columns: cores at 0 and 12 overlap by 4.
  cv::Mat in(6, 28, CV_8UC3, cv::Scalar::all(0)), out(in.size(), in.type(), cv::Scalar::all(0));
  CBlockProcPSOvp bp(false);
  // The block of 20 less 2·2 leaves the core of 16, and the last core starts at 28 − 16 = 12.
  ASSERT_EQ(bp.init(in, out, 20, 20, false, 0, 2, 0), 1);
  for (float v : {100.0f, 200.0f}) {
    cv::Mat* t = bp.getABlock();
    ASSERT_NE(t, nullptr);
    t->setTo(cv::Scalar::all(v / 256.0f));
    bp.doneABlock();
  }
  // The list starts at column 11, the last one owned by the first tile alone. In columns 12 to 15
  // the new tile weighs 0.2, 0.4, 0.6 and 0.8, for example 100·0.8 + 200·0.2 = 120; from column 16
  // on it stands alone.
  const int want[5] = {100, 120, 140, 160, 180};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(out.at<cv::Vec3b>(3, 11 + j)[0], want[j]) << j;
  EXPECT_EQ(out.at<cv::Vec3b>(3, 16)[2], 200);
}

TEST(BlockProcPSOvpSmoothing, KeptShareOfTheMarginAsRead) {
  // Index 0 is the outermost row. The four outer rows take nothing from the tile as read, then the
  // share grows by 1/6 per row. It ends at 2/3, so the row next to the core is still partly
  // blurred.
  const float b8[8] = {0, 0, 0, 0, 1 / 6.f, 1 / 3.f, 1 / 2.f, 2 / 3.f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(kvWrapBorderKeep(8, i), b8[i]) << i;
  EXPECT_FLOAT_EQ(kvWrapBorderKeep(1, 0), 0.0f);  // b = 1: row 0 takes the blur alone
}

TEST(BlockProcPSOvpSmoothing, BlendsTheMarginTowardsTheBlurredWrapAround) {
  const int b = 8, k = 11, h = 13;
  const double sigma = 2.2;
  for (int type : {CV_32FC1, CV_32FC3}) {
    SCOPED_TRACE(type == CV_32FC1 ? "one channel" : "three channels");
    cv::Mat tile(40, 52, type);
    cv::RNG(3).fill(tile, cv::RNG::UNIFORM, 0.0, 1.0);
    const cv::Mat orig = tile.clone();
    kvSmoothWrapBorders(tile, b);

    // Reference: rows, then columns of the row-smoothed tile.
    cv::Mat ref = orig.clone();
    cv::Mat s;
    // The last h rows are put above the first h, so the blur runs across the seam between opposite
    // edges. Strip row h is tile row 0 and strip row h − 1 the tile's last row. With h = 13 = 8 +
    // 5, the kernel's radius of 5 around the deepest margin row ends at strip row 25, the last
    // one, so the border rule plays no part vertically.
    cv::vconcat(ref.rowRange(ref.rows - h, ref.rows), ref.rowRange(0, h), s);
    cv::GaussianBlur(s, s, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
    for (int i = 0; i < b; ++i) {
      const double g = kvWrapBorderKeep(b, i);
      cv::addWeighted(s.row(h + i), 1 - g, ref.row(i), g, 0, ref.row(i));
      cv::addWeighted(s.row(h - 1 - i), 1 - g, ref.row(ref.rows - 1 - i), g, 0, ref.row(ref.rows - 1 - i));
    }
    // This strip is cut from the tile already smoothed by rows, so the corners are blended twice
    // and swapping the two passes would change them.
    cv::hconcat(ref.colRange(ref.cols - h, ref.cols), ref.colRange(0, h), s);
    cv::GaussianBlur(s, s, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
    for (int j = 0; j < b; ++j) {
      const double g = kvWrapBorderKeep(b, j);
      cv::addWeighted(s.col(h + j), 1 - g, ref.col(j), g, 0, ref.col(j));
      cv::addWeighted(s.col(h - 1 - j), 1 - g, ref.col(ref.cols - 1 - j), g, 0, ref.col(ref.cols - 1 - j));
    }
    EXPECT_LT(cv::norm(tile, ref, cv::NORM_INF), 1e-5);
    const cv::Rect core(b, b, tile.cols - 2 * b, tile.rows - 2 * b);
    // The core must be untouched to the bit, without the tolerance allowed for the margin, since
    // these are the pixels that reach the output.
    EXPECT_EQ(cv::norm(tile(core), orig(core), cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(tile.row(0), orig.row(0), cv::NORM_INF), 0.0);
  }

  cv::Mat t(20, 20, CV_32FC1);
  cv::RNG(4).fill(t, cv::RNG::UNIFORM, 0.0, 1.0);
  const cv::Mat before = t.clone();
  // A margin of 0 is valid input and must leave the tile unchanged.
  kvSmoothWrapBorders(t, 0);
  EXPECT_EQ(cv::norm(t, before, cv::NORM_INF), 0.0);
}

TEST(BlockProcPSOvpSmoothing, ModeOneSmoothsEveryTileModesZeroAndTwoHandTilesOutAsRead) {
  const cv::Mat in = psfix::randomImage(60, 70, CV_8UC3, 21);
  const cv::Mat out(in.size(), in.type());
  auto firstTiles = [&](int mode) {
    CBlockProcPSOvp bp(true);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a lambda that returns the planes.
    EXPECT_EQ(bp.init(in, out, 48, 48, false, 8, 8, mode), 1);
    cv::Mat* t = bp.getABlock();
    std::vector<cv::Mat> planes;
    // The planes are cloned because t points into bp, which is destroyed when the lambda returns.
    for (int k = 0; k < 3; ++k) planes.push_back(t[k].clone());
    return planes;
  };
  const auto m0 = firstTiles(0), m1 = firstTiles(1), m2 = firstTiles(2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cv::norm(m0[k], m2[k], cv::NORM_INF), 0.0);
    cv::Mat smoothed = m0[k].clone();
    kvSmoothWrapBorders(smoothed, 8);
    EXPECT_EQ(cv::norm(m1[k], smoothed, cv::NORM_INF), 0.0);
    // This keeps the comparison above from passing when smoothing does nothing at all.
    EXPECT_GT(cv::norm(m1[k], m0[k], cv::NORM_INF), 0.0);
  }
}

TEST(BlockProcPSOvpMisuse, ThrownCodesAndRefusals) {
  const cv::Mat in = psfix::randomImage(30, 100, CV_8UC3, 8);
  cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
  CBlockProcPSOvp bp(false);
  ASSERT_EQ(bp.init(in, out, 40, 40, false, 8, 4, 0), 1);
  ASSERT_NE(bp.getABlock(), nullptr);
  ASSERT_NE(bp.getABlock(), nullptr);  // skips the write-back: next tile
  EXPECT_GT(bp.m_x, 0);
  // The code for a write-back out of order is 101 here, so it can be told apart from the 0 of an
  // unsupported image type below.
  EXPECT_EQ(thrownInt([&] { bp.doneABlock(); }), 101);

  // A window entirely beyond the image.
  ASSERT_EQ(bp.init(in, out, 40, 40, false, 8, 4, 0), 1);
  // The window begins one margin before the core, at 104 − 4 = 100, just past the last column 99;
  // no image column is left to replicate from.
  bp.m_x = 100 + 4;
  EXPECT_EQ(thrownInt([&] { bp.getABlock(); }), 102);

  cv::Mat grey(30, 30, CV_8UC1), greyOut = grey.clone();
  ASSERT_EQ(bp.init(grey, greyOut, 40, 40, false, 8, 4, 0), 1);
  EXPECT_EQ(bp.getABlock(), nullptr);
  EXPECT_EQ(thrownInt([&] { bp.doneABlock(); }), 0);

  struct Case {
    const char* what;
    int blockW, blockH, overlap, border;
    cv::Mat out;
  };
  // The first row leaves a core of 16 − 2·8 = 0. In the third the core is 40 − 2·4 = 32, so an
  // overlap of 32 would leave a step of 0 and the walk could not advance.
  const Case cases[] = {
      {"block not above 2b", 16, 40, 0, 8, out},
      {"negative border", 40, 40, 0, -1, out},
      {"overlap equal to the core", 40, 40, 32, 4, out},
      {"negative overlap", 40, 40, -1, 4, out},
      {"output of another size", 40, 40, 8, 4, cv::Mat(30, 99, CV_8UC3)},
      {"output of another type", 40, 40, 8, 4, cv::Mat(30, 100, CV_16UC3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CBlockProcPSOvp p(false);
    // The first init allocates the weights and holds the images, so the checks below show that a
    // refusal releases them and does not merely leave a fresh object empty.
    ASSERT_EQ(p.init(in, out, 40, 40, false, 8, 4, 0), 1);
    EXPECT_EQ(p.init(in, c.out, c.blockW, c.blockH, false, c.overlap, c.border, 0), 0);
    EXPECT_TRUE(p.m_in.empty());
    EXPECT_EQ(p.m_weights, nullptr);
    EXPECT_EQ(p.getABlock(), nullptr);
  }
}
