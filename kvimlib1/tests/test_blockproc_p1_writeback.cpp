// Single-plane tile processor: write-back with seam blending, identity runs,
// dithered seams, progress and cancel inside an export's frame, and a tiled
// filter on a real photograph.

#include <gtest/gtest.h>

#include <omp.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvimlib.h"
#include "kvutils/kvlibutils.h"
#include "src/veltocom.h"

namespace {
// Maps one stored step to the block's float scale. CV_8UC1 uses 255 steps per unit and every other
// type is taken as signed 16-bit with 32767, so sample 100 becomes about 0.392 in an 8-bit block
// and 0.00305 in a 16-bit one.
float scaleOf(int type) { return type == CV_8UC1 ? 1.0f / 255.0f : 1.0f / 32767.0f; }

// Sets the whole block to one sample value in the block's scale.
void fillBlock(CBlockProcP1& bp, float sample) { bp.m_block.setTo(sample * scaleOf(bp.m_in.type())); }

// Drives the processor to the end; `tile` processes each block, and the rows
// of every horizontal seam are collected.
std::vector<bool> run(CBlockProcP1& bp, const std::function<void(cv::Mat&, int)>& tile) {
  // A seam row is one that a later row of tiles shares with the row above. While a tile is handed
  // out these are m_curY up to but not including m_bandEnd, for example 13 .. 15 for a tile at row
  // 13 with m_bandEnd at 16. They are collected between the fetch and the write-back, while the
  // fields describe the current tile.
  std::vector<bool> seamRow(bp.m_height, false);
  int k = 0;
  while (cv::Mat* blk = bp.getABlock()) {
    for (int y = bp.m_curY; y < bp.m_bandEnd; ++y) seamRow[y] = true;
    tile(*blk, k++);
    bp.doneABlock();
  }
  return seamRow;
}

// Catches only thrown C strings; an exception of another type passes through and fails the test.
// The text is returned as a std::string so that comparisons look at the characters and not at
// pointer addresses.
std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "(nothing thrown)";
}
}  // namespace

TEST(BlockProcP1WriteBack, SingleTileAcrossIsCopiedIntoTheOutput) {
  // The largest pattern value is 29 * 7 + 39 = 242, so the modulo below never wraps and each
  // stored value follows directly from its position. The 9s in the output differ from nearly all
  // of the pattern, so a skipped copy shows up.
  cv::Mat in(30, 40, CV_8UC1, cv::Scalar(0)), out(30, 40, CV_8UC1, cv::Scalar(9));
  CBlockProcP1 bp;
  bp.init(in, out, 128, 128, true, 0, 0, 0);
  cv::Mat* blk = bp.getABlock();
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 40; ++c) blk->at<float>(r, c) = (float)((r * 7 + c) % 256) / 255.0f;
  bp.doneABlock();
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 40; ++c) ASSERT_EQ(out.at<uchar>(r, c), (r * 7 + c) % 256);
  // m_doneX is clipped to the image width of 40; it does not report the 128 columns of the
  // requested tile.
  EXPECT_EQ(bp.m_doneX, 40);
  EXPECT_EQ(bp.getABlock(), nullptr);
}

TEST(BlockProcP1WriteBack, VerticalSeamsRampOverTheRealOverlap) {
  // Exact layout 512 / 8 / 8 over 1000 columns: tiles at 0, 488 and 504.
  cv::Mat in(16, 1000, CV_8UC1, cv::Scalar(0)), out(16, 1000, CV_8UC1, cv::Scalar(0));
  CBlockProcP1 bp;
  // The border of 8 is taken off both sides of the block, which leaves a core of 512 - 16 = 496
  // columns. The overlap of 8 gives a step of 488, and the last tile is pulled back to 1000 - 496
  // = 504 so that it ends at the image edge.
  bp.init(in, out, 512, 512, false, 8, 8, 0);

  ASSERT_NE(bp.getABlock(), nullptr);
  fillBlock(bp, 100);
  bp.doneABlock();
  EXPECT_EQ(bp.m_doneX, 496);

  ASSERT_NE(bp.getABlock(), nullptr);
  ASSERT_EQ(bp.m_curX, 488);
  fillBlock(bp, 200);
  bp.doneABlock();
  // Column 487 lies just before the shared range 488 .. 495 and must keep the first tile's value.
  // Inside the range column 488 + i gives the new tile the weight (i + 1) / 9, so neither end of
  // the ramp is a pure copy of one tile.
  EXPECT_EQ(bp.m_band.at<uchar>(0, 487), 100);
  EXPECT_EQ(bp.m_band.at<uchar>(0, 488), 111);  // 100 × 8/9 + 200 × 1/9 = 111.1
  EXPECT_EQ(bp.m_band.at<uchar>(5, 495), 189);  // 100 × 1/9 + 200 × 8/9 = 188.9
  EXPECT_EQ(bp.m_band.at<uchar>(0, 496), 200);
  EXPECT_EQ(bp.m_doneX, 984);
  // Nothing reaches the output before the row of tiles is complete.
  EXPECT_EQ(cv::countNonZero(out), 0);

  // The third tile overlaps the finished columns by 984 - 504 = 480, far more than the requested
  // 8. The ramp has to use this real width: at column 744 the new weight is 241 / 481, which gives
  // 200 - 150 * 0.501 = 124.84.
  ASSERT_NE(bp.getABlock(), nullptr);
  ASSERT_EQ(bp.m_curX, 504);
  fillBlock(bp, 50);
  bp.doneABlock();
  // 480 shared columns (504 .. 983), weights 1/481 .. 480/481.
  EXPECT_EQ(out.at<uchar>(0, 503), 200);
  EXPECT_EQ(out.at<uchar>(0, 504), 200);  // 199.69
  EXPECT_EQ(out.at<uchar>(0, 744), 125);  // 124.84
  EXPECT_EQ(out.at<uchar>(0, 983), 50);   // 50.31
  EXPECT_EQ(out.at<uchar>(15, 999), 50);
  // The first seam ends before column 504, so the last tile must leave its blended value alone on
  // the way to the output.
  EXPECT_EQ(out.at<uchar>(7, 488), 111);
  EXPECT_EQ(bp.m_doneX, 1000);
  EXPECT_EQ(bp.getABlock(), nullptr);
}

// One seam of three shared rows. The new tile's weights are 1/4, 2/4 and 3/4, so going from 102 to
// 100 gives 101.5, 101 and 100.5, stored as 101, 101 and 100 once the fraction is dropped.
// Rounding would give a different first value, which is what tells the two apart.
struct HSeamCase {
  int type;
  int upper, lower;
  int expect[3];
};

TEST(BlockProcP1WriteBack, HorizontalSeamBlendsStoredSamplesAndTruncates) {
  const HSeamCase cases[] = {
      {CV_8UC1, 102, 100, {101, 101, 100}},
      {CV_16SC1, 10002, 10000, {10001, 10001, 10000}},
  };
  for (const HSeamCase& c : cases) {
    SCOPED_TRACE(c.type);
    // Exact layout, block 16, overlap 3, 29 rows: rows of tiles at 0 and 13.
    cv::Mat in(29, 16, c.type, cv::Scalar(0)), out(29, 16, c.type, cv::Scalar(0));
    CBlockProcP1 bp;
    // The image is exactly one block wide, so each tile completes its row of tiles and no vertical
    // seam disturbs the numbers.
    bp.init(in, out, 16, 16, false, 3, 0, 0);
    ASSERT_NE(bp.getABlock(), nullptr);
    fillBlock(bp, (float)c.upper);
    bp.doneABlock();
    ASSERT_NE(bp.getABlock(), nullptr);
    ASSERT_EQ(bp.m_curY, 13);
    ASSERT_EQ(bp.m_bandEnd, 16);
    fillBlock(bp, (float)c.lower);
    bp.doneABlock();
    // Converting to 32-bit integers lets the same at<int> checks serve both sample types. Tiles
    // are flat, so one column stands for the whole width.
    cv::Mat col;
    out.col(5).convertTo(col, CV_32S);
    for (int y = 0; y < 13; ++y) EXPECT_EQ(col.at<int>(y), c.upper) << y;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(col.at<int>(13 + i), c.expect[i]) << 13 + i;
    for (int y = 16; y < 29; ++y) EXPECT_EQ(col.at<int>(y), c.lower) << y;
    EXPECT_EQ(bp.getABlock(), nullptr);
  }
}

// A block value in float scale and the integer it must become. Unlike the blend in a horizontal
// seam, this conversion rounds: 0.5 * 255 = 127.5 is stored as 128. Out-of-range values stop at
// the limits of the type, so -1.5 * 32767 ends at -32768.
struct SatCase {
  int type;
  float value;
  int expect;
};

TEST(BlockProcP1WriteBack, RoundsToNearestAndSaturates) {
  const SatCase cases[] = {
      {CV_8UC1, 1.2f, 255},   {CV_16SC1, 1.2f, 32767},  {CV_8UC1, -0.1f, 0},
      {CV_16SC1, -0.1f, -3277},  // -3276.7 rounded, not raised to 0
      {CV_8UC1, 0.5f, 128},   {CV_16SC1, -1.5f, -32768},
  };
  for (const SatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.value);
    cv::Mat in(8, 8, c.type, cv::Scalar(0)), out(8, 8, c.type, cv::Scalar(1));
    CBlockProcP1 bp;
    bp.init(in, out, 16, 16, false, 0, 0, 0);
    bp.getABlock()->setTo(c.value);
    bp.doneABlock();
    cv::Mat o;
    out.convertTo(o, CV_32S);
    EXPECT_EQ(o.at<int>(3, 4), c.expect);
  }
}

TEST(BlockProcP1WriteBack, EmptyOutputOnlyAdvances) {
  cv::Mat in(20, 40, CV_16SC1, cv::Scalar(3000)), none;
  CBlockProcP1 bp;
  // With tiles of 16 and a step of 12 the columns start at 0, 12 and 24. The 20 rows need starts
  // at 0 and 4, which makes the six tiles counted at the end.
  bp.init(in, none, 16, 16, false, 4, 0, 0);
  int tiles = 0;
  while (cv::Mat* blk = bp.getABlock()) {
    blk->setTo(0.25f);
    bp.doneABlock();
    // With an output the block is brought to sample range on its way out; without one it must keep
    // the caller's float values, while m_doneX still advances as usual.
    EXPECT_EQ(blk->at<float>(3, 3), 0.25f);  // not scaled
    EXPECT_EQ(bp.m_doneX, std::min(40, bp.m_curX + 16));
    ++tiles;
  }
  EXPECT_EQ(tiles, 3 * 2);
}

// ---- identity runs ---------------------------------------------------------------

struct IdentityCase {
  // The name becomes the test's suffix, so it may hold only letters, digits and underscores. The
  // remaining fields follow the order of the arguments to init, with block used for both width and
  // height.
  const char* name;
  int type, width, height, block;
  bool aligned;
  int overlap, border, mode;
};

class IdentityRun : public ::testing::TestWithParam<IdentityCase> {};

// Output equals input, except that rows of horizontal seams may be one lower
// (their blend is truncated); dithered seams pick one source and are exact.
TEST_P(IdentityRun, OutputEqualsInputUpToSeamTruncation) {
  const IdentityCase c = GetParam();
  cv::Mat in(c.height, c.width, c.type), out(c.height, c.width, c.type, cv::Scalar(0));
  // Seeding from the width makes each case's image the same on every run. The upper bound of randu
  // is exclusive, so the samples span 0 .. 255 or 0 .. 32767; negative 16-bit samples are not
  // covered here.
  cv::theRNG().state = 1234 + c.width;
  cv::randu(in, 0, c.type == CV_8UC1 ? 256 : 32768);
  CBlockProcP1 bp;
  bp.init(in, out, c.block, c.block, c.aligned, c.overlap, c.border, c.mode);
  int tiles = 0;
  // The tile function only counts, so each block goes back exactly as it was read, and any
  // difference comes from scaling or blending.
  const std::vector<bool> seamRow = run(bp, [&](cv::Mat&, int) { ++tiles; });
  EXPECT_GE(tiles, 1);

  cv::Mat a, b;
  in.convertTo(a, CV_32S);
  out.convertTo(b, CV_32S);
  int lowered = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // A positive difference means that the output is lower than the input.
      const int d = a.at<int>(y, x) - b.at<int>(y, x);
      if (d == 0) continue;
      // A difference passes only if it is exactly one step down, lies in a horizontal seam row and
      // the mode is not 3. Vertical seams get no tolerance, so a difference in a row without a
      // horizontal seam fails at once.
      ASSERT_TRUE(d == 1 && seamRow[y] && c.mode != 3) << "(" << x << ", " << y << ") in " << a.at<int>(y, x)
                                                       << " out " << b.at<int>(y, x);
      ++lowered;
    }
  // Bounds how often truncation may bite. In ExactLayout16 the shared rows are 488 .. 495 and 504
  // .. 983, 488 of 1000, so nearly half of the samples could be lowered, yet fewer than a quarter
  // may be.
  EXPECT_LT(lowered, c.width * c.height / 4);
}

// The last three numbers of a case are overlap, border and mode. ExactMultiples8 shows how a case
// is built: block 64 less twice the border 8 leaves 48, which divides 96 and 144 evenly, and with
// no overlap there are no shared rows or columns.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IdentityRun,
    ::testing::Values(IdentityCase{"SmallerThanATile8", CV_8UC1, 50, 37, 128, true, 20, 0, 0},
                      IdentityCase{"SmallerThanATile16", CV_16SC1, 50, 37, 128, false, 20, 8, 0},
                      IdentityCase{"ExactMultiples8", CV_8UC1, 96, 144, 64, false, 0, 8, 0},
                      IdentityCase{"ExactMultiples16", CV_16SC1, 256, 128, 128, true, 0, 0, 0},
                      IdentityCase{"OddSizes8", CV_8UC1, 1001, 777, 256, true, 40, 0, 0},
                      IdentityCase{"OddSizes16", CV_16SC1, 777, 555, 128, true, 20, 0, 0},
                      IdentityCase{"ExactLayout16", CV_16SC1, 1000, 1000, 512, false, 8, 8, 0},
                      IdentityCase{"OddTaper8", CV_8UC1, 333, 251, 96, false, 12, 8, 1},
                      IdentityCase{"OddTaper16", CV_16SC1, 333, 251, 96, true, 12, 8, 1},
                      IdentityCase{"Dithered8", CV_8UC1, 301, 203, 64, false, 16, 4, 3},
                      IdentityCase{"Dithered16", CV_16SC1, 301, 203, 64, true, 16, 0, 3}),
    [](const ::testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

// ---- dithered seams -----------------------------------------------------------------

namespace {
// Sets the OpenMP thread count for one run and puts the old one back afterwards, because the
// setting outlives this function and would reach later tests. Tiles start at 0, 48 and 86 both
// ways. With three per row, tiles beside or below each other differ by 1 or 3 in k, so k % 4
// always gives them different values.
cv::Mat runDithered(const cv::Mat& in, int threads) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  cv::Mat out(in.size(), in.type(), cv::Scalar(0));
  CBlockProcP1 bp;
  bp.init(in, out, 64, 64, false, 16, 0, 3);
  run(bp, [](cv::Mat& blk, int k) { blk.setTo((float)(40 + 60 * (k % 4)) / 255.0f); });
  omp_set_num_threads(saved);
  return out;
}
}  // namespace

TEST(BlockProcP1Dither, SeamsPickOneSourceAndRepeatWithAnyThreadCount) {
  cv::Mat in(150, 150, CV_8UC1, cv::Scalar(0));
  const cv::Mat one = runDithered(in, 1);
  const cv::Mat four = runDithered(in, 4);
  // A maximum difference of zero means that every sample agrees. The next line repeats the run
  // with four threads to catch a choice that varies from run to run at the same thread count.
  EXPECT_EQ(cv::norm(one, four, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(runDithered(in, 4), four, cv::NORM_INF), 0.0);
  // Every sample is one of the tile values: no blend in between.
  int seen[256] = {};
  for (int y = 0; y < one.rows; ++y)
    for (int x = 0; x < one.cols; ++x) ++seen[one.at<uchar>(y, x)];
  // A blend would fall outside these four counts; 40 and 100 mixed half and half, for instance,
  // give 70.
  int total = seen[40] + seen[100] + seen[160] + seen[220];
  EXPECT_EQ(total, one.rows * one.cols);
  // And the seam is dithered, not a hard cut: in the first vertical seam
  // (columns 48 .. 63 of the first row of tiles) both tiles' values occur.
  const cv::Mat seam = one(cv::Rect(48, 0, 16, 40));
  // Rows 0 .. 39 end above the second row of tiles at 48, so only the first two tiles, 40 and 100,
  // can supply samples here.
  EXPECT_GT(cv::countNonZero(seam == 40), 0);
  EXPECT_GT(cv::countNonZero(seam == 100), 0);
}

// ---- gaps between tiles ---------------------------------------------------------------

TEST(BlockProcP1WriteBack, GapAcrossThrowsBeforeAnythingChanges) {
  // A negative overlap steps 20 with tiles of 16: the second tile leaves a gap.
  cv::Mat in(4, 38, CV_8UC1, cv::Scalar(10)), out(4, 38, CV_8UC1, cv::Scalar(0));
  CBlockProcP1 bp;
  // The first tile ends at column 16 and the second starts at 20, so the overlap works out as 16 -
  // 20 = -4.
  bp.init(in, out, 16, 16, false, -4, 0, 0);
  ASSERT_NE(bp.getABlock(), nullptr);
  bp.doneABlock();
  ASSERT_NE(bp.getABlock(), nullptr);
  ASSERT_EQ(bp.m_curX, 20);
  fillBlock(bp, 77);
  // Deep copies are needed: a plain cv::Mat assignment would share the samples and the later
  // comparison could not fail. The block holds 77 while the band holds 10, so a partial write
  // would be visible.
  const cv::Mat band = bp.m_band.clone(), block = bp.m_block.clone();
  EXPECT_EQ(thrownText([&] { bp.doneABlock(); }), "CBlockProcP1::doneABlock - ovlpX < 0");
  EXPECT_EQ(cv::norm(band, bp.m_band, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(block, bp.m_block, cv::NORM_INF), 0.0);
  EXPECT_EQ(bp.m_doneX, 16);
  // The first tile reached only the band, since its row of tiles was still incomplete.
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(BlockProcP1WriteBack, GapDownThrowsWithOutputAndDoneXUnchanged) {
  // At four columns wide, one tile completes a row, so the first write-back already fills output
  // rows 0 .. 15 and the copy below holds real data to compare with.
  cv::Mat in(38, 4, CV_16SC1, cv::Scalar(10)), out(38, 4, CV_16SC1, cv::Scalar(0));
  CBlockProcP1 bp;
  bp.init(in, out, 16, 16, false, -4, 0, 0);
  ASSERT_NE(bp.getABlock(), nullptr);
  bp.doneABlock();
  const cv::Mat written = out.clone();
  ASSERT_NE(bp.getABlock(), nullptr);
  ASSERT_EQ(bp.m_curY, 20);
  fillBlock(bp, 500);
  EXPECT_EQ(thrownText([&] { bp.doneABlock(); }), "CBlockProcP1::doneABlock - ovlpY < 0");
  EXPECT_EQ(cv::norm(written, out, cv::NORM_INF), 0.0);
  // Here the gap is noticed later than in the test across: the tile has already been stored in the
  // band, but neither the output nor the progress across has moved.
  EXPECT_EQ(bp.m_doneX, 0);
  // The tile did go into the band.
  EXPECT_EQ(bp.m_band.at<short>(0, 0), 500);
}

// ---- inside an export: progress, cancel, failure ---------------------------------------

namespace {
struct ProgressLog {
  int calls = 0;
  int stopAfter = -1;  // answer 0 on this call
  int last = 0;
};

int onProgress(int current, int, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->last = current;
  // The counter goes up before the comparison, so stopAfter = 3 answers 0 on the third call. The
  // default of -1 never matches a positive count.
  return ++log->calls == log->stopAfter ? 0 : 1;
}

// A tiled effect over three planes in lockstep: inverts each tile.
int tiledInvert(KVProgress* progress, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int* tilesDone) {
  // The lambda's result becomes the export's result: 1 when finished, 0 when cancelled. The
  // processors are set up inside it so that text thrown by them is caught by the export's frame.
  return kvRunExport(kvEffectFrame("kvTestTiledInvert"), progress, [&] {
    std::vector<CBlockProcP1> bps(3);
    for (int k = 0; k < 3; ++k) bps[k].init(in[k], out[k], 128, 128, true, 16, 0, 0);
    CProgMsg pm(progress);
    pm.set(1.0f, 3 * bps[0].m_tilesX * bps[0].m_tilesY);
    for (;;) {
      cv::Mat* blk[3];
      for (int k = 0; k < 3; ++k) blk[k] = bps[k].getABlock();
      // The planes have equal sizes and identical settings, so the three walks end together and
      // testing the first pointer is enough.
      if (!blk[0]) break;
      for (int k = 0; k < 3; ++k) cv::subtract(1.0, *blk[k], *blk[k]);
      for (int k = 0; k < 3; ++k) bps[k].doneABlock();
      // The tile is written back and counted before progress is asked, so a cancelled run includes
      // the tile whose report was refused.
      ++*tilesDone;
      if (!pm.progress()) return 0;
    }
    return 1;
  });
}

std::vector<cv::Mat> planes(int w, int h, int v) {
  std::vector<cv::Mat> p;
  for (int k = 0; k < 3; ++k) p.emplace_back(h, w, CV_16SC1, cv::Scalar(v + k));
  return p;
}
}  // namespace

TEST(BlockProcP1InExport, ReportsProgressPerTileAndStopsOnCancel) {
  std::vector<cv::Mat> in = planes(300, 200, 1000), out = planes(300, 200, 0);
  ProgressLog log;
  KVProgress prog{90000, 100000, onProgress, &log, 0};
  int tiles = 0;
  clearErrMsg();
  EXPECT_EQ(tiledInvert(&prog, in, out, &tiles), 1);
  // An exact layout with a step of 112 would need 3 × 2 tiles for 300 × 200; the aligned layout
  // manages with four.
  EXPECT_EQ(tiles, 4);
  EXPECT_EQ(log.calls, 1 + 4);  // the span's opening call, then one per tile
  EXPECT_GT(log.last, 0);
  // The export moves the caller's position only within its span and must leave it where it was.
  EXPECT_EQ(prog.current, 90000);
  // A block value v becomes 1 - v, so sample 1000 + k turns into 32767 - 1000 - k. One step of
  // tolerance covers the truncation in horizontal seams.
  for (int k = 0; k < 3; ++k) EXPECT_LE(cv::norm(out[k], cv::Mat(out[k].size(), CV_16SC1, cv::Scalar(32767 - 1000 - k)), cv::NORM_INF), 1.0);

  ProgressLog stop;
  stop.stopAfter = 3;  // opening call, tile 1, then tile 2 answers 0
  KVProgress prog2{90000, 100000, onProgress, &stop, 0};
  tiles = 0;
  EXPECT_EQ(tiledInvert(&prog2, in, out, &tiles), 0);
  EXPECT_EQ(tiles, 2);
  EXPECT_EQ(stop.calls, 3);
  // The busy flag has to be released on the cancelled path too, or it would still be set for later
  // exports.
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

TEST(BlockProcP1InExport, ThrownTextBecomesMinusSixAndARingLine) {
  // Planes of zero width make the processor throw before a tile is finished. The output vector is
  // sized to three empty images so that out[k] stays a valid access.
  std::vector<cv::Mat> in = planes(0, 200, 1000), out;
  out.resize(3);
  int tiles = 0;
  clearErrMsg();
  EXPECT_EQ(tiledInvert(nullptr, in, out, &tiles), -6);
  EXPECT_EQ(tiles, 0);
  // The ring was cleared before the run, so the line found here must come from this export: its
  // name, the marker for thrown text, then the text itself.
  const std::string ring = getErrMsg();
  EXPECT_NE(ring.find("kvTestTiledInvert TERR -(char*): CBlockProcP1::convertBlkDupBorder - roiSize < 1\n"),
            std::string::npos)
      << ring;
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

// ---- a real photograph ------------------------------------------------------------------

// A Gaussian blur run tile by tile, with a border wider than its reach, gives
// the whole-image blur (edges replicated), up to rounding at the seams.
TEST(BlockProcP1Photo, TiledBlurMatchesTheWholeImageBlur) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  const cv::Mat photo = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (photo.empty()) GTEST_SKIP() << "no photograph at " << path;
  for (int type : {CV_8UC1, CV_16SC1}) {
    SCOPED_TRACE(type);
    cv::Mat in;
    // The factor 128 takes 255 to 32640, which still fits a signed 16-bit sample.
    photo.convertTo(in, type, type == CV_8UC1 ? 1.0 : 128.0);
    cv::Mat out(in.size(), type, cv::Scalar(0));
    CBlockProcP1 bp;
    bp.init(in, out, 160, 128, false, 24, 8, 0);
    ASSERT_GT(bp.m_tilesX * bp.m_tilesY, 8);
    // A 13-tap kernel reaches 6 samples and the border is 8, so whatever the filter assumes beyond
    // the block's edge spoils only the outer 6 samples of the border and never the core.
    run(bp, [](cv::Mat& blk, int) { cv::GaussianBlur(blk, blk, cv::Size(13, 13), 2.0, 2.0); });

    cv::Mat f, ref;
    in.convertTo(f, CV_32F);
    // Replicated edges match the duplicated borders the processor gives its blocks at the image
    // edge. OpenCV's default border mode would differ there. Working in float rounds the reference
    // just once.
    cv::GaussianBlur(f, f, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REPLICATE);
    f.convertTo(ref, type);
    cv::Mat d, d32;
    cv::absdiff(ref, out, d);
    d.convertTo(d32, CV_32S);
    double maxDiff;
    cv::minMaxLoc(d32, nullptr, &maxDiff);
    EXPECT_LE(maxDiff, 1.0);
    // Besides the limit of one step per sample, fewer than one sample in twenty may differ at all,
    // which rules out a general offset.
    EXPECT_LT(cv::countNonZero(d32), (int)d32.total() / 20);
  }
}
