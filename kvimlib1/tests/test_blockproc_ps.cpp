// Host-layout tile processor: axis layout and walk, cross-fade weights, edge
// replication, reading and scaling, write-back rounding and truncation, and
// misuse of the walk.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blockproc_ps_fixture.h"
#include "src/BlockProcPS.h"
#include "src/BlockProcPSCommon.h"

using psfix::thrownInt;

namespace {
// One row of the axis table: the inputs of layoutAxis, the three results it must give, and the x
// positions that a walk over an image of that width must visit. In each row visited has exactly
// count entries, so a walk that skips or repeats a tile fails the comparison.
struct LayoutCase {
  bool align16;
  int length, block;
  float overlap;
  int count, tile, step;
  std::vector<int> visited;
};

// Starts are multiples of step until a tile would pass the end; that tile is moved back to length
// − tile. In the first row 4·187 = 748 would end at 1004, so the last start is 1000 − 256 = 744.
// For length 500, 256 + 288 = 544 is too far and the start becomes 212. A tile at least as long as
// the image leaves the single start 0.
const LayoutCase kLayouts[] = {
    {true, 1000, 240, 0.1f, 5, 256, 187, {0, 187, 374, 561, 744}},
    {false, 1000, 240, 0.1f, 5, 240, 191, {0, 191, 382, 573, 760}},
    {true, 300, 240, 0.1f, 1, 304, 304, {0}},
    {true, 500, 240, 0.1f, 2, 288, 256, {0, 212}},
    {false, 200, 240, 0.1f, 1, 240, 240, {0}},
    // A length that is already a multiple of 16 still grows by 16.
    {true, 240, 240, 0.1f, 1, 256, 256, {0}},
};

// Start positions along x of a one-band walk (at most 64, should the walk
// stop moving).
std::vector<int> walkX(CBlockProcPS& bp) {
  // The size test comes before nextBlock, so hitting the limit takes no further step, and m_x is
  // read only after a call that succeeded.
  std::vector<int> xs;
  while (xs.size() < 64 && bp.nextBlock()) xs.push_back(bp.m_x);
  return xs;
}
}  // namespace

TEST(BlockProcPSLayout, AxisTableAndTheWalkAlignsTheLastTileToTheEnd) {
  for (const auto& c : kLayouts) {
    SCOPED_TRACE(::testing::Message() << "align16 " << c.align16 << " length " << c.length);
    int tile = 0, step = 0;
    EXPECT_EQ(CBlockProcPS::layoutAxis(c.align16, c.length, c.block, c.overlap, tile, step), c.count);
    EXPECT_EQ(tile, c.tile);
    EXPECT_EQ(step, c.step);

    cv::Mat in(8, c.length, CV_8UC3, cv::Scalar::all(0)), out = in.clone();
    CBlockProcPS bp(false);
    // Eight rows under a block height of 4096 give a single band, so the walk moves along x alone
    // and m_x tells the whole path.
    ASSERT_EQ(bp.init(in, out, c.align16, c.block, 4096, c.overlap), 1);
    EXPECT_EQ(bp.m_tileW, c.tile);
    EXPECT_EQ(bp.m_nTilesX, c.count);
    EXPECT_EQ(walkX(bp), c.visited);
  }
}

TEST(BlockProcPSLayout, CrossFadeWeights) {
  struct Case {
    int n;
    float shape;
    std::vector<float> w;
    float tol;
  };
  // Up to three samples the weights are fixed and stay strictly between 0 and 1. The tolerance of
  // 0 demands the rounded constants themselves: 0.33333f passes where 1/3.f would not. At eight
  // samples shape 0 is the straight line j/7, while −0.05 steepens the middle and reaches 1 one
  // sample early, at index 6.
  const Case cases[] = {
      {1, -0.05f, {0.5f}, 0},
      {2, -0.05f, {0.33333f, 0.66667f}, 0},
      {3, -0.05f, {0.25f, 0.5f, 0.75f}, 0},
      {8, 0.0f, {0, 1 / 7.f, 2 / 7.f, 3 / 7.f, 4 / 7.f, 5 / 7.f, 6 / 7.f, 1}, 1e-6f},
      {8, -0.05f, {0, 0.0474f, 0.217f, 0.5f, 0.783f, 0.9526f, 1, 1}, 1e-3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " shape " << c.shape);
    // The −1 lies outside the range of the weights, so an entry that blendWeights leaves unwritten
    // shows up as a failure.
    std::vector<float> w(c.n, -1.0f);
    kvps::blendWeights(c.n, c.shape, w.data());
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(w[j], c.w[j], c.tol) << j;
  }

  float ramp[5];
  // Weight j is (j + 1)/(n + 1). One entry more than n is written, the closing 1.0, so the buffer
  // must hold n + 1 floats: five for n = 4.
  kvps::rampWeights(4, ramp);
  const float want[5] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  for (int j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(ramp[j], want[j]);
  kvps::rampWeights(1, ramp);
  EXPECT_FLOAT_EQ(ramp[0], 0.5f);
}

TEST(BlockProcPSLayout, ImageExtendBorderReplicatesTheInnerEdge) {
  cv::Mat m(5, 6, CV_32FC3);
  // Channel 0 encodes row and column and channel 2 the row alone, so a copy taken from the wrong
  // source pixel cannot match by chance.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c) m.at<cv::Vec3f>(r, c) = cv::Vec3f((float)(10 * r + c), 1.0f, -(float)r);
  // The margins are given as left, top, right, bottom: 1 + 2 of the 6 columns and 2 + 1 of the 5
  // rows are overwritten, which leaves a 2 × 3 inner region as the source.
  ASSERT_EQ(CBlockProcPS::imageExtendBorder(m, 1, 2, 2, 1), 1);
  // Inner region rows 2..3, columns 1..3; corners take the inner corner.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c) {
      const int ir = std::min(std::max(r, 2), 3), ic = std::min(std::max(c, 1), 3);
      EXPECT_EQ(m.at<cv::Vec3f>(r, c), cv::Vec3f((float)(10 * ir + ic), 1.0f, -(float)ir)) << r << "," << c;
    }

  cv::Mat bytes(4, 4, CV_8UC3, cv::Scalar::all(7));
  // The margins would leave a 2 × 2 inner region here, so the refusal comes from the byte type and
  // not from the geometry.
  EXPECT_EQ(CBlockProcPS::imageExtendBorder(bytes, 1, 1, 1, 1), 0);
  cv::Mat f(4, 4, CV_32FC1, cv::Scalar(3));
  const cv::Mat before = f.clone();
  EXPECT_EQ(CBlockProcPS::imageExtendBorder(f, 2, 0, 2, 0), 0);  // no inner column left
  EXPECT_EQ(cv::norm(f, before, cv::NORM_INF), 0.0);
}

TEST(BlockProcPSRead, ScalesAndReplicatesTheImageEdgeIntoTheExcess) {
  // 300 columns in one tile of 304: the last 4 columns repeat column 299.
  for (bool planar : {false, true}) {
    SCOPED_TRACE(planar ? "planar" : "interleaved");
    const cv::Mat in = psfix::randomImage(20, 300, CV_16UC3, 5);
    cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
    CBlockProcPS bp(planar);
    ASSERT_EQ(bp.init(in, out, true, 240, 240, 0.1f), 1);
    cv::Mat* t = bp.getABlock();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(bp.m_tileW, 304);
    ASSERT_EQ(bp.m_tileH, 32);
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 304; ++c) {
        // Beyond the image the expected source is the nearest edge pixel. The height behaves like
        // the width: 20 rows grow to a tile of 32, so tile rows 20 to 31 repeat row 19.
        const cv::Vec3w v = in.at<cv::Vec3w>(std::min(r, 19), std::min(c, 299));
        for (int k = 0; k < 3; ++k) {
          // A planar processor hands out an array of three one-channel matrices, an interleaved
          // one a single three-channel matrix, so t[1] and t[2] may be used only in the planar
          // case.
          const float got = planar ? t[k].at<float>(r, c) : t[0].at<cv::Vec3f>(r, c)[k];
          ASSERT_FLOAT_EQ(got, (float)v[k] / 32768.0f) << r << "," << c << "," << k;
        }
      }
    bp.doneABlock();
    // Progress is counted in image columns, 300, and not in the 304 columns of the tile; the
    // replicated excess is never part of the output.
    EXPECT_EQ(bp.m_doneX, 300);
    // Dividing by 32768 only changes the exponent of a float, so an untouched tile must come back
    // bit for bit.
    EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0.0);
    EXPECT_EQ(bp.getABlock(), nullptr);
  }

  cv::Mat in8(4, 4, CV_8UC3, cv::Scalar::all(255)), out8 = in8.clone();
  CBlockProcPS bp8(false);
  ASSERT_EQ(bp8.init(in8, out8, false, 16, 16, 0.0f), 1);
  cv::Mat* t = bp8.getABlock();
  ASSERT_NE(t, nullptr);
  // Bytes are divided by 256, not 255, so full white is 0.99609375 and not 1. Position (15, 15)
  // lies in the excess and repeats pixel (3, 3).
  EXPECT_FLOAT_EQ(t->at<cv::Vec3f>(15, 15)[2], 255.0f / 256.0f);
}

TEST(BlockProcPSWriteBack, HorizontalBlendRoundsVerticalBandFlushTruncates) {
  // Block 16 without overlap over 29 columns: tiles at 0 and 13 overlap by 3
  // (weights 0.25, 0.5, 0.75); over 31 rows the bands at 0 and 15 overlap by
  // one row (weight 0.5).
  cv::Mat in(31, 29, CV_8UC3, cv::Scalar::all(0));
  cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
  CBlockProcPS bp(false);
  ASSERT_EQ(bp.init(in, out, false, 16, 16, 0.0f), 1);
  const float band1[2] = {101, 200}, band2 = 100;
  for (int k = 0; k < 2; ++k) {
    cv::Mat* t = bp.getABlock();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(bp.m_x, k == 0 ? 0 : 13);
    // Dividing by 256 is exact in float, so the blend sums below are exact too and the checks
    // depend on the rounding rule alone.
    t->setTo(cv::Scalar::all(band1[k] / 256.0f));
    bp.doneABlock();
  }
  // 200·0.25 + 101·0.75 = 125.75 → 126; 150.5 → 150 (to even); 175.25 → 175.
  const int want[16] = {101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 126, 150, 175};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(out.at<cv::Vec3b>(0, c)[1], want[c]) << c;
  EXPECT_EQ(out.at<cv::Vec3b>(15, 20)[0], 200);

  // Second band: 201 in the output's row 15 under a band of 100.
  out.row(15).setTo(cv::Scalar::all(201));
  // The changed row 15 must enter the blend: write-back takes the upper band's share from the
  // output image itself. From a private copy of the first band, column 3 would give (101 + 100)/2
  // = 100.5 and not 150.5.
  for (int k = 0; k < 2; ++k) {
    cv::Mat* t = bp.getABlock();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(bp.m_y, 15);
    t->setTo(cv::Scalar::all(band2 / 256.0f));
    bp.doneABlock();
  }
  // Rounding half to even would also give 150 here; it is the 175.75 of the taller image below
  // that tells truncation from rounding.
  EXPECT_EQ(out.at<cv::Vec3b>(15, 3), cv::Vec3b(150, 150, 150));  // trunc(150.5)
  EXPECT_EQ(out.at<cv::Vec3b>(16, 3), cv::Vec3b(100, 100, 100));
  EXPECT_EQ(bp.getABlock(), nullptr);

  // Over 29 rows the bands overlap by 3 (0.25, 0.5, 0.75): 100·0.25 + 201·0.75
  // = 175.75 is truncated to 175.
  cv::Mat tall(29, 10, CV_16UC3, cv::Scalar::all(0)), tallOut(tall.size(), tall.type());
  CBlockProcPS v(true);
  ASSERT_EQ(v.init(tall, tallOut, false, 16, 16, 0.0f), 1);
  // Ten columns fit in one tile, so each pass of this loop is a whole band and the values blend
  // only vertically.
  for (float value : {201.0f, 100.0f}) {
    cv::Mat* t = v.getABlock();
    ASSERT_NE(t, nullptr);
    for (int k = 0; k < 3; ++k) t[k].setTo(value / 32768.0f);
    v.doneABlock();
  }
  ASSERT_EQ(v.m_y, 13);
  EXPECT_EQ(tallOut.at<cv::Vec3w>(13, 0), cv::Vec3w(175, 175, 175));
  EXPECT_EQ(tallOut.at<cv::Vec3w>(14, 9), cv::Vec3w(150, 150, 150));
  // The last shared row: 75 + 50.25 = 125.25, truncated to 125. The new band's weight grows
  // downwards from 0.25 to 0.75.
  EXPECT_EQ(tallOut.at<cv::Vec3w>(15, 5)[1], (int)(100 * 0.75f + 201 * 0.25f));
}

TEST(BlockProcPSWriteBack, SixteenBitValuesSaturateToTheFullRange) {
  cv::Mat in(2, 3, CV_16UC3, cv::Scalar::all(0)), out = in.clone();
  CBlockProcPS bp(true);
  ASSERT_EQ(bp.init(in, out, false, 16, 16, 0.0f), 1);
  cv::Mat* t = bp.getABlock();
  ASSERT_NE(t, nullptr);
  // Scaled by 32768 these become 49152, −8192 and 98304. The first fits into 16 unsigned bits and
  // must survive, so the limit is 65535 and not the scale; the other two are clamped to 0 and
  // 65535.
  t[0].setTo(1.5f);
  t[1].setTo(-0.25f);
  t[2].setTo(3.0f);
  bp.doneABlock();
  EXPECT_EQ(out.at<cv::Vec3w>(1, 2), cv::Vec3w(49152, 0, 65535));
}

TEST(BlockProcPSMisuse, UnsupportedTypesAndBrokenWalks) {
  // CV_8UC1 is accepted by init but never read or written.
  cv::Mat grey(16, 16, CV_8UC1, cv::Scalar(3)), greyOut = grey.clone();
  CBlockProcPS g(false);
  EXPECT_EQ(g.init(grey, greyOut, true, 16, 16, 0.1f), 1);
  EXPECT_EQ(g.getABlock(), nullptr);
  EXPECT_EQ(thrownInt([&] { g.doneABlock(); }), 0);

  const cv::Mat in = psfix::randomImage(8, 100, CV_8UC3, 1);
  cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
  CBlockProcPS bp(false);
  ASSERT_EQ(bp.init(in, out, false, 40, 40, 0.25f), 1);
  EXPECT_EQ(thrownInt([&] { bp.doneABlock(); }), 0);  // nothing handed out yet
  ASSERT_NE(bp.getABlock(), nullptr);
  // A second fetch without a write-back moves on to the next tile ...
  ASSERT_NE(bp.getABlock(), nullptr);
  // The position advances on the fetch, not on the write-back, so a caller that skips doneABlock
  // loses the tile and breaks the order of the walk.
  EXPECT_EQ(bp.m_x, bp.m_stepX);
  // ... whose write-back no longer touches what is written.
  EXPECT_EQ(thrownInt([&] { bp.doneABlock(); }), 0);
  // countNonZero takes one channel only, hence the reshape. The output must still be all zero: the
  // refused write-back may leave no partial result.
  EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);

  // A new init on the same object must clear the broken walk, otherwise the fetch and the first
  // write-back below would fail.
  ASSERT_EQ(bp.init(in, out, false, 40, 40, 0.25f), 1);
  ASSERT_NE(bp.getABlock(), nullptr);
  bp.doneABlock();
  EXPECT_EQ(thrownInt([&] { bp.doneABlock(); }), 0);  // the same tile twice
}

TEST(BlockProcPSMisuse, InitRefusesWhatTheCallerMustGuarantee) {
  const cv::Mat in = psfix::randomImage(20, 30, CV_8UC3, 2);
  const cv::Mat sameOut(in.size(), in.type());
  struct Case {
    const char* what;
    cv::Mat out;
    int blockW, blockH;
    float overlap;
    cv::Mat input;
  };
  // NaN compares false with everything, so a range test written as "below 0 or at least 1" would
  // let it pass. In the last row input and output are both empty and agree in size and type, so
  // only a test for emptiness can refuse them.
  const Case cases[] = {
      {"block width 0", sameOut, 0, 16, 0.1f, in},
      {"block height -1", sameOut, 16, -1, 0.1f, in},
      {"block beyond 2^24", sameOut, (1 << 24) + 1, 16, 0.1f, in},
      {"overlap 1", sameOut, 16, 16, 1.0f, in},
      {"negative overlap", sameOut, 16, 16, -0.1f, in},
      {"overlap NaN", sameOut, 16, 16, std::numeric_limits<float>::quiet_NaN(), in},
      {"output of another size", cv::Mat(20, 31, CV_8UC3), 16, 16, 0.1f, in},
      {"output of another type", cv::Mat(20, 30, CV_16UC3), 16, 16, 0.1f, in},
      {"empty input", cv::Mat(), 16, 16, 0.1f, cv::Mat()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CBlockProcPS bp(false);
    // The successful init comes first so that there is state to drop: a refused init must let go
    // of the earlier images and leave no walk that could go on writing to the old output.
    ASSERT_EQ(bp.init(in, sameOut, false, 16, 16, 0.1f), 1);
    EXPECT_EQ(bp.init(c.input, c.out, false, c.blockW, c.blockH, c.overlap), 0);
    EXPECT_TRUE(bp.m_in.empty());
    EXPECT_TRUE(bp.m_out.empty());
    EXPECT_EQ(bp.getABlock(), nullptr);
    EXPECT_EQ(bp.nextBlock(), 0);
  }
}
