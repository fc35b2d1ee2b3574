// Single-plane tile processor: layout rules, the walk over the tiles, loading
// with border replication and taper, copies and the refusals of init.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kvbasecv/BlockProcP1.h"

namespace {
using Pos = std::pair<int, int>;

// Walks every tile (writing nothing: empty output) and returns the origins.
std::vector<Pos> walk(CBlockProcP1& bp) {
  std::vector<Pos> seen;
  // getABlock keeps handing out the same tile until doneABlock is called, so this loop ends only
  // because each pass finishes its tile. The origin is read while the tile is current. It is the
  // image position of the tile proper, without the border around it.
  while (bp.getABlock()) {
    seen.emplace_back(bp.m_curX, bp.m_curY);
    bp.doneABlock();
  }
  return seen;
}

// Catches only const char*, the type init, getABlock and imageExtendBorder throw here. An
// exception of another type passes through and fails the calling test. The fallback text matches
// no expected message, so a missing throw shows up as a text mismatch.
std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "(nothing thrown)";
}

// The second line of fields is the input to a rule, the third its expected result along one axis.
// visited lists the tile origins on that axis in walking order; it can be longer than count.
struct LayoutCase {
  bool aligned;
  int block, border, overlap, length;
  int tile, step, count;
  std::vector<int> visited;
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// The rule's numbers, and the positions the walk visits in both directions.
TEST_P(LayoutTable, TileStepCountAndVisitedPositions) {
  const LayoutCase c = GetParam();
  const auto l = c.aligned ? CBlockProcP1::alignedRule(c.length, c.block, c.border, c.overlap)
                           : CBlockProcP1::exactRule(c.length, c.block, c.border, c.overlap);
  EXPECT_EQ(l.tile, c.tile);
  EXPECT_EQ(l.step, c.step);
  EXPECT_EQ(l.count, c.count);

  for (bool across : {true, false}) {
    SCOPED_TRACE(across ? "across" : "down");
    // The image is one pixel thick in the other direction. That axis adds a single origin at 0, so
    // the walk gives just the positions of the axis under test.
    cv::Mat in = across ? cv::Mat(1, c.length, CV_8UC1, cv::Scalar(7)) : cv::Mat(c.length, 1, CV_8UC1, cv::Scalar(7));
    cv::Mat out;
    CBlockProcP1 bp;
    // init takes overlap before border, while alignedRule and exactRule take border before
    // overlap. Both are ints, so a swap compiles without complaint.
    ASSERT_EQ(bp.init(in, out, c.block, c.block, c.aligned, c.overlap, c.border, 0), 1);
    EXPECT_EQ(across ? bp.m_tileW : bp.m_tileH, c.tile);
    EXPECT_EQ(across ? bp.m_tilesX : bp.m_tilesY, c.count);
    std::vector<int> got;
    for (const Pos& p : walk(bp)) got.push_back(across ? p.first : p.second);
    EXPECT_EQ(got, c.visited);
  }
}

// The last tile is pulled back to end on the image edge. Exact, 1000 long: tile 512 - 2*8 = 496,
// step 496 - 8 = 488. The tile at 488 ends at 984, so one more starts at 1000 - 496 = 504, which
// makes three origins for a count of 2. In the aligned rows, tile plus both borders is a multiple
// of 16, as in 2000 + 64 = 2064, and the tile may grow past the block asked for.
INSTANTIATE_TEST_SUITE_P(
    Rules, LayoutTable,
    ::testing::Values(LayoutCase{true, 2048, 0, 819, 2048, 2064, 2064, 1, {0}},
                      LayoutCase{true, 2048, 0, 819, 3000, 3008, 3008, 1, {0}},
                      LayoutCase{true, 2048, 0, 819, 3500, 2928, 1760, 2, {0, 572}},
                      LayoutCase{true, 2048, 0, 819, 4000, 2064, 969, 3, {0, 969, 1936}},
                      LayoutCase{true, 2048, 0, 819, 6000, 2064, 985, 5, {0, 985, 1970, 2955, 3936}},
                      LayoutCase{true, 2048, 32, 682, 4000, 2000, 1001, 3, {0, 1001, 2000}},
                      LayoutCase{false, 512, 8, 8, 496, 496, 496, 1, {0}},
                      LayoutCase{false, 512, 8, 8, 1000, 496, 488, 2, {0, 488, 504}},
                      LayoutCase{true, 128, 0, 0, 100, 112, 112, 1, {0}},
                      LayoutCase{true, 128, 0, 0, 300, 160, 160, 2, {0, 140}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) {
      // gtest needs a unique, purely alphanumeric name for each case. The first five cases differ
      // only in length, so the length has to be part of the name.
      const LayoutCase& c = i.param;
      return std::string(c.aligned ? "Aligned" : "Exact") + std::to_string(c.block) + "b" +
             std::to_string(c.border) + "o" + std::to_string(c.overlap) + "L" + std::to_string(c.length);
    });
}  // namespace

TEST(BlockProcP1Init, BlockBandAndWeightSizes) {
  cv::Mat in(4000, 4000, CV_16SC1, cv::Scalar(0)), out(4000, 4000, CV_16SC1);
  CBlockProcP1 bp;
  // The layout is the 4000 row with border 32 in the table above: tile 2000. The block adds a
  // border on each side, 2000 + 2*32 = 2064. The band is one tile high and as wide as the image,
  // and it keeps the image's type where the block is float.
  ASSERT_EQ(bp.init(in, out, 2048, 2048, true, 682, 32, 0), 1);
  EXPECT_EQ(bp.m_block.rows, 2064);
  EXPECT_EQ(bp.m_block.cols, 2064);
  EXPECT_EQ(bp.m_block.type(), CV_32FC1);
  EXPECT_EQ(bp.m_band.rows, 2000);
  EXPECT_EQ(bp.m_band.cols, 4000);
  EXPECT_EQ(bp.m_band.type(), CV_16SC1);
  EXPECT_NE(bp.m_weights, nullptr);
  // The headers share the caller's pixels.
  EXPECT_EQ(bp.m_in.data, in.data);
  EXPECT_EQ(bp.m_out.data, out.data);
}

TEST(BlockProcP1Walk, RowByRowAndNullForeverAfterTheEnd) {
  cv::Mat in(300, 300, CV_8UC1, cv::Scalar(1)), out(300, 300, CV_8UC1);
  CBlockProcP1 bp;
  bp.init(in, out, 128, 128, true, 0, 0, 0);
  // A length of 300 gives tiles of 160, so the second origin is 300 - 160 = 140 on both axes. x
  // runs fastest.
  EXPECT_EQ(walk(bp), (std::vector<Pos>{{0, 0}, {140, 0}, {0, 140}, {140, 140}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bp.getABlock(), nullptr);
}

TEST(BlockProcP1Walk, FirstTileHandedOutUntilItIsDone) {
  cv::Mat in(300, 300, CV_8UC1, cv::Scalar(1)), out(300, 300, CV_8UC1);
  CBlockProcP1 bp;
  bp.init(in, out, 128, 128, true, 0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    // The returned pointer is the address of the member m_block, not of a new matrix. Loading the
    // next tile overwrites it, so a caller that wants to keep a block has to clone it.
    EXPECT_EQ(bp.getABlock(), &bp.m_block);
    EXPECT_EQ(bp.m_curX, 0);
    EXPECT_EQ(bp.m_curY, 0);
  }
  bp.doneABlock();
  ASSERT_NE(bp.getABlock(), nullptr);
  EXPECT_EQ(bp.m_curX, 140);
}

TEST(BlockProcP1Walk, InitAgainStartsOver) {
  // The second image has another size and type, and 100 rows by 50 columns fit in one tile. Any
  // position or count kept from the finished first walk would change the result.
  cv::Mat a(300, 300, CV_8UC1, cv::Scalar(1)), b(100, 50, CV_16SC1, cv::Scalar(2)), none;
  CBlockProcP1 bp;
  bp.init(a, none, 128, 128, true, 0, 0, 0);
  walk(bp);
  bp.init(b, none, 128, 128, true, 0, 0, 0);
  EXPECT_EQ(walk(bp), (std::vector<Pos>{{0, 0}}));
}

// ---- loading ------------------------------------------------------------------

TEST(BlockProcP1Load, CornerTileReplicatesFirstRowAndColumn) {
  cv::Mat in(1000, 1000, CV_8UC1);
  cv::randu(in, 0, 256);
  cv::Mat out;
  CBlockProcP1 bp;
  // Exact rule with tile 496 and step 488, so the origins on each axis are 0, 488 and 504, as in
  // the layout table.
  bp.init(in, out, 512, 512, false, 8, 8, 0);
  cv::Mat* blk = bp.getABlock();
  ASSERT_NE(blk, nullptr);
  ASSERT_EQ(blk->rows, 512);
  const float s = 1.0f / 255.0f;
  auto px = [&](int y, int x) { return (float)in.at<uchar>(y, x) * s; };
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 512; ++c) {
      // Block pixel (r, c) shows image pixel (r - 8, c - 8), and negative coordinates are clamped
      // to 0. Block (3, 20), for example, shows image (0, 12). The far side needs no clamp: the
      // largest index is 511 - 8 = 503, well inside 1000.
      const int y = std::max(r - 8, 0), x = std::max(c - 8, 0);
      ASSERT_FLOAT_EQ(blk->at<float>(r, c), px(y, x)) << r << "," << c;
    }

  // Second tile (x = 488): its left border holds the real columns 480 .. 487.
  bp.doneABlock();
  blk = bp.getABlock();
  ASSERT_EQ(bp.m_curX, 488);
  // Block column c shows image column 488 - 8 + c. A border next to a neighbouring tile is
  // therefore real image data; replication is used only past the image edge. Block row 100 is
  // image row 92.
  for (int c = 0; c < 8; ++c) EXPECT_FLOAT_EQ(blk->at<float>(100, c), px(92, 480 + c));

  // Last tile (x = 504): the right border replicates column 999.
  bp.doneABlock();
  blk = bp.getABlock();
  ASSERT_EQ(bp.m_curX, 504);
  // Here block column c shows image column 496 + c, so 503 is the last real one (999) and 504 to
  // 511 would be 1000 to 1007. The checks on 503 and 502 show that replication starts exactly
  // there and not a column early.
  for (int c = 504; c < 512; ++c) EXPECT_FLOAT_EQ(blk->at<float>(100, c), px(92, 999));
  EXPECT_FLOAT_EQ(blk->at<float>(100, 503), px(92, 999));
  EXPECT_FLOAT_EQ(blk->at<float>(100, 502), px(92, 998));
}

TEST(BlockProcP1Load, TileLargerThanTheImageReplicatesPastIt) {
  cv::Mat in(70, 100, CV_16SC1);
  cv::randu(in, 0, 32768);
  cv::Mat out;
  CBlockProcP1 bp;
  bp.init(in, out, 128, 128, true, 0, 0, 0);
  cv::Mat* blk = bp.getABlock();
  // The tile covers the whole image and is rounded up: 100 columns become 112 and 70 rows become
  // 80. The extra columns and rows repeat column 99 and row 69, even though the border is 0.
  ASSERT_EQ(blk->cols, 112);
  ASSERT_EQ(blk->rows, 80);
  EXPECT_FLOAT_EQ(blk->at<float>(79, 111), (float)in.at<short>(69, 99) * (1.0f / 32767.0f));
  EXPECT_FLOAT_EQ(blk->at<float>(5, 105), (float)in.at<short>(5, 99) * (1.0f / 32767.0f));
}

struct ScaleCase {
  int type;
  int sample;
  float expect;
};

TEST(BlockProcP1Load, ScaleFactors) {
  const ScaleCase cases[] = {
      {CV_8UC1, 255, 1.0f},
      {CV_8UC1, 51, 0.2f},
      {CV_16SC1, 32767, 1.0f},
      {CV_16SC1, -32767, -1.0f},
      // 1/32767, not 1/32768: a half-scale sample is not exactly 0.5.
      {CV_16SC1, 16384, 16384.0f * (1.0f / 32767.0f)},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.sample);
    cv::Mat in(4, 4, c.type, cv::Scalar(c.sample)), out;
    CBlockProcP1 bp;
    bp.init(in, out, 16, 16, false, 0, 0, 0);
    const float v = bp.getABlock()->at<float>(2, 2);
    EXPECT_FLOAT_EQ(v, c.expect);
    // Stricter than the check before it, which allows a few units in the last place. The loader
    // has to multiply by the float reciprocal; dividing by 255 or 32767 could round differently
    // and fail here.
    EXPECT_EQ(v, (float)c.sample * (c.type == CV_8UC1 ? 1.0f / 255.0f : 1.0f / 32767.0f));
  }
  cv::Mat half(4, 4, CV_16SC1, cv::Scalar(16384)), out;
  CBlockProcP1 bp;
  bp.init(half, out, 16, 16, false, 0, 0, 0);
  // 16384 / 32767 is about 0.500015, whereas a factor of 1/32768 would give exactly 0.5.
  EXPECT_NE(bp.getABlock()->at<float>(0, 0), 0.5f);
}

namespace {
// The block the taper starts from (seam mode 0), and the tapered one.
std::pair<cv::Mat, cv::Mat> loadBothModes(const cv::Mat& in, int block, int border) {
  cv::Mat out;
  CBlockProcP1 plain, taper;
  plain.init(in, out, block, block, false, 0, border, 0);
  taper.init(in, out, block, block, false, 0, border, 1);
  // The clones are needed because getABlock points into processors that are destroyed when this
  // function returns.
  return {plain.getABlock()->clone(), taper.getABlock()->clone()};
}
}  // namespace

TEST(BlockProcP1Taper, EdgeRowsAreTheBlurredJoinOfOppositeEdges) {
  // Top half dark, bottom half bright: the block's top and bottom edges differ.
  cv::Mat in(48, 48, CV_8UC1, cv::Scalar(20));
  // Only rows 10 to 37 become random, so ten flat rows stay at each edge. With the 8 replicated
  // border rows, the outer 18 block rows are constant at 20/255 or 220/255, more than the 13 used
  // for the blur.
  in.rowRange(24, 48).setTo(220);
  cv::randu(in.rowRange(10, 38), 0, 256);
  // e is the border, H the block side, k the kernel size and h = e + k/2 = 8 + 5. The strip is
  // just deep enough: the farthest row compared is h + 7 = 20, and its kernel reaches row 25, the
  // last of the 26. The reflection at the strip's ends never enters the compared values.
  const int e = 8, H = 64, h = 13, k = 11;
  auto [plain, tapered] = loadBothModes(in, H, e);

  // Reference: bottom edge rows put on top of the top edge rows and blurred.
  cv::Mat A(2 * h, H, CV_32FC1), Bl;
  // The block's last row lands on row h - 1 and its first on row h, so the two opposite edges
  // become neighbours. Block row i is then found at Bl row h + i, and block row H - 1 - i at Bl
  // row h - 1 - i.
  plain.rowRange(H - h, H).copyTo(A.rowRange(0, h));
  plain.rowRange(0, h).copyTo(A.rowRange(h, 2 * h));
  cv::GaussianBlur(A, Bl, cv::Size(k, k), 2.2, 2.2, cv::BORDER_REFLECT_101);

  // Share of the original pixel by distance from the block edge: 0 up to row 3, then (i - 3)/6.
  // Row 5 is 4/6 blur and 2/6 original. The tile proper starts at row 8 and is not blended.
  const float w[8] = {0, 0, 0, 0, 1.0f / 6, 2.0f / 6, 3.0f / 6, 4.0f / 6};
  // Columns e .. W - e - 1 are not touched by the column pass.
  for (int i = 0; i < e; ++i)
    for (int x = e; x < H - e; ++x) {
      SCOPED_TRACE(::testing::Message() << "row " << i << " col " << x);
      EXPECT_NEAR(tapered.at<float>(i, x), (1 - w[i]) * Bl.at<float>(h + i, x) + w[i] * plain.at<float>(i, x), 1e-6);
      EXPECT_NEAR(tapered.at<float>(H - 1 - i, x),
                  (1 - w[i]) * Bl.at<float>(h - 1 - i, x) + w[i] * plain.at<float>(H - 1 - i, x), 1e-6);
    }
  // Rows 0 .. 3 are only the blur: the original rows no longer show, and the
  // top row runs smoothly into the bottom row.
  EXPECT_NE(tapered.at<float>(0, 30), plain.at<float>(0, 30));
  // The untapered jump is 200/255, about 0.78. After the blur the two rows are neighbours across
  // that step and differ by the kernel's centre weight, about 0.18, times 0.78, which is roughly
  // 0.14.
  EXPECT_LT(std::abs(tapered.at<float>(0, 30) - tapered.at<float>(H - 1, 30)), 0.2f);
  EXPECT_GT(std::abs(plain.at<float>(0, 30) - plain.at<float>(H - 1, 30)), 0.7f);
  // The tile's own pixels are unchanged.
  cv::Mat diff;
  cv::absdiff(tapered(cv::Rect(e, e, H - 2 * e, H - 2 * e)), plain(cv::Rect(e, e, H - 2 * e, H - 2 * e)), diff);
  EXPECT_EQ(cv::countNonZero(diff), 0);
  // The columns are joined the same way (left edge into the right edge).
  EXPECT_LT(std::abs(tapered.at<float>(30, 0) - tapered.at<float>(30, H - 1)), 0.2f);
}

TEST(BlockProcP1Taper, NoBorderMeansNoTaper) {
  cv::Mat in(40, 40, CV_16SC1);
  cv::randu(in, 0, 32768);
  // The 40 x 40 image sits in a 64 x 64 tile, so there are replicated pixels, but the taper acts
  // on the border alone. With border 0, seam mode 1 must leave the block as it is.
  auto [plain, tapered] = loadBothModes(in, 64, 0);
  cv::Mat diff;
  cv::absdiff(plain, tapered, diff);
  EXPECT_EQ(cv::countNonZero(diff), 0);
}

TEST(BlockProcP1Load, ExtendBorderCornersTakeTheNearestInnerCorner) {
  cv::Mat m(6, 7, CV_32FC1, cv::Scalar(-1));
  for (int y = 2; y < 5; ++y)
    for (int x = 1; x < 4; ++x) m.at<float>(y, x) = (float)(10 * y + x);
  // Each inner value spells its own row and column, so 23 is row 2, column 3, and -1 marks a cell
  // not yet filled. The margins are passed as left, top, right, bottom: 1 + 3 inner + 3 = 7
  // columns and 2 + 3 inner + 1 = 6 rows.
  CBlockProcP1 bp;
  EXPECT_EQ(bp.imageExtendBorder(m, 1, 2, 3, 1), 1);
  EXPECT_EQ(m.at<float>(0, 0), 21.0f);
  EXPECT_EQ(m.at<float>(0, 6), 23.0f);
  EXPECT_EQ(m.at<float>(5, 0), 41.0f);
  EXPECT_EQ(m.at<float>(5, 6), 43.0f);
  EXPECT_EQ(m.at<float>(3, 5), 33.0f);
  EXPECT_EQ(m.at<float>(1, 2), 22.0f);
}

// ---- copies -----------------------------------------------------------------

TEST(BlockProcP1Copy, VectorOfFreshCopiesAndCopiesNeverShareBuffers) {
  // Filling a vector copies the prototype, so a processor must be copyable before any init.
  // Copying a cv::Mat header shares its pixels; a plain memberwise copy would let two processors
  // load tiles into the same buffer.
  std::vector<CBlockProcP1> procs(3, CBlockProcP1());
  cv::Mat planes[3], outs[3];
  for (int k = 0; k < 3; ++k) {
    // The planes hold 1000, 2000 and 3000 and the outputs start at 0. A tile written to the wrong
    // plane, or never written, is off by at least 1000, far beyond the tolerance of 1 at the end.
    planes[k] = cv::Mat(200, 150, CV_16SC1, cv::Scalar(1000 * (k + 1)));
    outs[k] = cv::Mat(200, 150, CV_16SC1, cv::Scalar(0));
    EXPECT_EQ(procs[k].m_weights, nullptr);
    procs[k].init(planes[k], outs[k], 64, 64, true, 8, 0, 0);
  }
  EXPECT_NE(procs[0].m_weights.get(), procs[1].m_weights.get());

  CBlockProcP1 copy(procs[0]);
  EXPECT_NE(copy.m_weights.get(), procs[0].m_weights.get());
  EXPECT_NE(copy.m_block.data, procs[0].m_block.data);
  EXPECT_NE(copy.m_band.data, procs[0].m_band.data);
  EXPECT_EQ(copy.m_tilesX, procs[0].m_tilesX);
  CBlockProcP1 assigned;
  assigned = procs[1];
  EXPECT_NE(assigned.m_weights.get(), procs[1].m_weights.get());
  EXPECT_NE(assigned.m_block.data, procs[1].m_block.data);

  // Lockstep over the three planes: same tiles, each written to its own plane.
  std::vector<cv::Mat*> blocks(3);
  int tiles = 0;
  for (;;) {
    for (int k = 0; k < 3; ++k) blocks[k] = procs[k].getABlock();
    // Only the first processor decides when to stop. That is enough because all three are advanced
    // together, and the assertion below catches one that runs out early.
    if (!blocks[0]) break;
    ++tiles;
    for (int k = 1; k < 3; ++k) {
      ASSERT_NE(blocks[k], nullptr);
      EXPECT_EQ(procs[k].m_curX, procs[0].m_curX);
      EXPECT_EQ(procs[k].m_curY, procs[0].m_curY);
    }
    for (int k = 0; k < 3; ++k) procs[k].doneABlock();
  }
  EXPECT_EQ(tiles, procs[0].m_tilesX * procs[0].m_tilesY);
  // Each output holds its own plane (seam rows may be truncated by one).
  for (int k = 0; k < 3; ++k) EXPECT_LE(cv::norm(outs[k], planes[k], cv::NORM_INF), 1.0) << k;
}

// ---- refusals -------------------------------------------------------------------

struct InitRefusal {
  // An outType of -1 stands for an empty output, and outSize is then ignored. text must match the
  // thrown message in full.
  const char* name;
  int inType, outType;
  cv::Size outSize;
  int block, overlap, border;
  const char* text;
};

TEST(BlockProcP1Init, RefusalsThrowTheirTexts) {
  const cv::Size sz(64, 48);
  // Sizes behind the refusals: 16 - 2*8 = 0 leaves no inner pixel; 32 - 2*8 = 16 equals the
  // overlap, and equality is already refused; 1 << 25 is 33554432, above 16777216. A border of -2
  // gives an inner size of 36 and breaks neither size rule, so it needs its own check.
  const InitRefusal cases[] = {
      {"float input", CV_32FC1, -1, {}, 32, 4, 0,
       "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1"},
      {"three channels", CV_8UC3, -1, {}, 32, 4, 0,
       "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1"},
      {"unsigned 16-bit", CV_16UC1, -1, {}, 32, 4, 0,
       "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1"},
      {"output of another size", CV_8UC1, CV_8UC1, {64, 47}, 32, 4, 0,
       "CBlockProcP1::init - in and out is not the same size and out is not empty"},
      {"output of another type", CV_8UC1, CV_16SC1, sz, 32, 4, 0,
       "CBlockProcP1::init - out.type() != in.type() and out is not empty"},
      {"no inner size", CV_16SC1, -1, {}, 16, 0, 8,
       "CBlockProcP1::init - blockW - 2*border < 1 || blockH - 2*border < 1"},
      {"overlap equal to the inner size", CV_16SC1, -1, {}, 32, 16, 8,
       "CBlockProcP1::init - overlap >= blockW - 2*border || overlap >= blockH - 2*border"},
      {"overlap larger than the inner size", CV_8UC1, -1, {}, 32, 40, 0,
       "CBlockProcP1::init - overlap >= blockW - 2*border || overlap >= blockH - 2*border"},
      {"negative border", CV_8UC1, -1, {}, 32, 0, -2, "CBlockProcP1::init - border < 0"},
      {"huge block", CV_8UC1, -1, {}, 1 << 25, 0, 0, "CBlockProcP1::init - blockW > 16777216 || blockH > 16777216"},
  };
  for (const InitRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat in(sz, c.inType, cv::Scalar::all(3));
    cv::Mat out = c.outType < 0 ? cv::Mat() : cv::Mat(c.outSize, c.outType, cv::Scalar::all(9));
    // Has to be a clone: a plain cv::Mat copy would share the pixels and follow any write to out,
    // so the comparison below could never fail.
    const cv::Mat outBefore = out.clone();
    CBlockProcP1 bp;
    EXPECT_EQ(thrownText([&] { bp.init(in, out, c.block, c.block, true, c.overlap, c.border, 0); }), c.text);
    // No valid layout is left behind: the processor loads nothing and never
    // writes into the output.
    EXPECT_EQ(thrownText([&] { bp.getABlock(); }), "CBlockProcP1::convertBlkDupBorder - roiSize < 1");
    // Called although no tile was handed out. After a refused init it must return without throwing
    // and leave the output alone.
    bp.doneABlock();
    if (!out.empty()) {
      EXPECT_EQ(cv::norm(out, outBefore, cv::NORM_INF), 0.0);
    }
  }
}

TEST(BlockProcP1Init, FailedInitAfterAGoodOneLeavesNoUsableLayout) {
  cv::Mat in(100, 100, CV_8UC1, cv::Scalar(5)), out(100, 100, CV_8UC1, cv::Scalar(0));
  cv::Mat small(10, 10, CV_8UC1, cv::Scalar(77));
  CBlockProcP1 bp;
  bp.init(in, out, 64, 64, true, 8, 0, 0);
  // Refused because the output is 10 x 10 and the input 100 x 100. The layout of the earlier good
  // init must go too; otherwise getABlock would hand out a tile of the old walk instead of
  // throwing.
  EXPECT_NE(thrownText([&] { bp.init(in, small, 64, 64, true, 8, 0, 0); }), "(nothing thrown)");
  EXPECT_THROW(bp.getABlock(), const char*);
  bp.doneABlock();
  EXPECT_EQ(cv::countNonZero(small != 77), 0);
  // A new init makes it usable again.
  bp.init(in, out, 64, 64, true, 8, 0, 0);
  EXPECT_EQ(walk(bp).size(), 4u);
}

TEST(BlockProcP1Init, EmptyOutputAndEmptyInputsAreAccepted) {
  cv::Mat in(48, 64, CV_8UC1, cv::Scalar(1)), none;
  CBlockProcP1 bp;
  EXPECT_EQ(bp.init(in, none, 32, 32, true, 4, 0, 0), 1);
  // Every tile is still handed out.
  EXPECT_EQ(walk(bp).size(), (size_t)(bp.m_tilesX * bp.m_tilesY));

  // Empty on one axis, on the other, and on both. A default cv::Mat has type CV_8UC1, so it passes
  // the type check as well. init accepts all three, and the refusal comes only when a tile is
  // requested.
  for (const cv::Mat& empty : {cv::Mat(0, 40, CV_8UC1), cv::Mat(30, 0, CV_16SC1), cv::Mat()}) {
    CBlockProcP1 e;
    EXPECT_EQ(e.init(empty, none, 32, 32, true, 4, 0, 0), 1);
    EXPECT_EQ(thrownText([&] { e.getABlock(); }), "CBlockProcP1::convertBlkDupBorder - roiSize < 1");
  }
}

TEST(BlockProcP1Load, ExtendBorderRefusesOtherTypes) {
  cv::Mat m(8, 8, CV_8UC1, cv::Scalar(0));
  CBlockProcP1 bp;
  EXPECT_EQ(thrownText([&] { bp.imageExtendBorder(m, 1, 1, 1, 1); }),
            "CBlockProcP1::imageExtendBorder - inOut.type()!=CV_32FC1");
  cv::Mat f(8, 8, CV_32FC1, cv::Scalar(0));
  // Left 4 plus right 4 uses up all 8 columns, so there is no inner pixel left to copy outwards.
  EXPECT_EQ(thrownText([&] { bp.imageExtendBorder(f, 4, 0, 4, 0); }),
            "CBlockProcP1::imageExtendBorder - no inner pixel to replicate");
}
