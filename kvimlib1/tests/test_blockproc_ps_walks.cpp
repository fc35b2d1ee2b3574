// Whole walks of the host-layout and planar tile processors: tiles left as
// read reproduce the input (screen mode: its screen conversion), exactly
// outside the rows blended between bands and within 1 there; in place, a
// filter that adds a constant to every tile must add it once, which fails if
// a tile reads rows that an earlier band has already written back.

#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgcodecs.hpp>

#include "blockproc_ps_fixture.h"
#include "src/BlockProcPS.h"
#include "src/BlockProcPSOvp.h"
#include "src/BlockProcWriteInputPlanar.h"

namespace {
// Pushes random images of several shapes, and one photograph, through three tile processors and
// compares the result with a known answer. A shared loop fetches a tile, records which rows it
// blends with its neighbours, then hands the tile back, until a fetch yields null. The comparison
// takes those recorded rows, so it can demand exact equality elsewhere and tolerate one step
// inside them. The table of cases drives the four synthetic walks, while the photograph uses fixed
// settings.
struct WalkCase {
  int depth;  // CV_8U or CV_16U
  int W, H, block;
  bool align16, planar;
};

// No width or height here is a multiple of its block size, so the last tiles cannot fit evenly.
// 1000x37 with block 240 is lower than one block, 33x290 with block 40 is narrower, and 17x9 with
// block 64 is smaller both ways.
const WalkCase kWalks[] = {
    {CV_8U, 300, 200, 64, true, false},  {CV_8U, 300, 200, 64, false, true}, {CV_16U, 257, 131, 48, true, true},
    {CV_16U, 257, 131, 48, false, false}, {CV_8U, 1000, 37, 240, true, true}, {CV_16U, 33, 290, 40, true, false},
    {CV_8U, 17, 9, 64, false, false},
};

std::string name(const WalkCase& c) {
  return ::testing::PrintToString(c.depth == CV_8U ? 8 : 16) + "-bit " + std::to_string(c.W) + "x" +
         std::to_string(c.H) + " block " + std::to_string(c.block) + (c.align16 ? " align16" : " exact") +
         (c.planar ? " planar" : " interleaved");
}

// BGRA screen image of one or three planes as the screen write-back makes it.
cv::Mat screenOf(const cv::Mat* planes, int n) {
  cv::Mat s(planes[0].size(), CV_8UC4);
  for (int y = 0; y < s.rows; ++y)
    for (int x = 0; x < s.cols; ++x) {
      int c[3];
      for (int k = 0; k < 3; ++k) {
        const cv::Mat& p = planes[n == 1 ? 0 : k];
        // A single plane is read for all three colours, giving grey. For 16-bit data the shift
        // maps 32640 to 255, and 32768 would give 256, so larger values are clamped before the
        // cast to uchar could wrap them.
        c[k] = p.depth() == CV_8U ? p.at<uchar>(y, x) : std::min(p.at<uint16_t>(y, x) >> 7, 255);
      }
      // Plane 0 lands in the third byte and plane 2 in the first, because the screen stores blue
      // first.
      s.at<cv::Vec4b>(y, x) = cv::Vec4b((uchar)c[2], (uchar)c[1], (uchar)c[0], 255);
    }
  return s;
}

// Returns one flag per image row, set where tiles overlap vertically. Fetch must return false at
// the end, which stops the loop before marking or done can run without a tile.
template <class P, class Fetch, class Done>
std::vector<bool> drive(P& p, int H, Fetch fetch, Done done, int* tiles = nullptr) {
  std::vector<bool> blended(H, false);
  int n = 0;
  while (fetch()) {
    // Marking reads the processor's state for the current tile, so it sits between the fetch and
    // the hand-back.
    psfix::markVerticalOverlap(p, blended);
    done();
    ++n;
  }
  if (tiles) *tiles = n;
  return blended;
}
}  // namespace

TEST(BlockProcPSWalk, PassThroughReproducesTheInput) {
  for (const auto& c : kWalks) {
    SCOPED_TRACE(name(c));
    const cv::Mat in = psfix::randomImage(c.H, c.W, CV_MAKETYPE(c.depth, 3), c.W * 7 + c.H);
    // Starting from zeros makes a region that no tile writes show up as a difference.
    cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
    CBlockProcPS bp(c.planar);
    ASSERT_EQ(bp.init(in, out, c.align16, c.block, c.block, 0.2f), 1);
    int tiles = 0;
    const auto blended = drive(
        bp, c.H, [&] { return bp.getABlock() != nullptr; }, [&] { bp.doneABlock(); }, &tiles);
    EXPECT_GE(tiles, 1);
    const psfix::Diff d = psfix::compare(out, in, blended);
    EXPECT_EQ(d.unmarked, 0.0);
    EXPECT_LE(d.all, 1.0);
  }
}

TEST(BlockProcPSOvpWalk, PassThroughReproducesTheInputInEveryMode) {
  for (const auto& c : kWalks)
    for (int mode : {0, 1}) {
      SCOPED_TRACE(name(c) + " mode " + std::to_string(mode));
      const cv::Mat in = psfix::randomImage(c.H, c.W, CV_MAKETYPE(c.depth, 3), c.W * 5 + c.H);
      cv::Mat out(in.size(), in.type(), cv::Scalar::all(0));
      CBlockProcPSOvp bp(c.planar);
      // The overlap argument is an integer division: block 64 gives 12 and block 48 gives 9, with
      // tiles of 80 and 64.
      ASSERT_EQ(bp.init(in, out, c.block + 16, c.block + 16, c.align16, c.block / 5, 8, mode), 1);
      const auto blended = drive(
          bp, c.H, [&] { return bp.getABlock() != nullptr; }, [&] { bp.doneABlock(); });
      const psfix::Diff d = psfix::compare(out, in, blended);
      EXPECT_EQ(d.unmarked, 0.0);
      EXPECT_LE(d.all, 1.0);
    }
}

TEST(BlockProcPlanarWalk, ScreenPassThroughGivesTheScreenConversion) {
  for (const auto& c : kWalks)
    for (int n : {1, 3}) {
      SCOPED_TRACE(name(c) + " planes " + std::to_string(n));
      cv::Mat planes[3];
      for (int k = 0; k < n; ++k) planes[k] = psfix::randomImage(c.H, c.W, CV_MAKETYPE(c.depth, 1), 60 + k + c.W);
      // Depth picks the base and three planes add one: 8-bit with three planes gives 17, 16-bit
      // with one plane gives 32.
      const int psType = (c.depth == CV_8U ? 16 : 32) + (n == 3 ? 1 : 0);
      cv::Mat screen(c.H, c.W, CV_8UC4, cv::Scalar::all(0));
      CBlockProcPlanar bp;
      ASSERT_EQ(kvBlockSetupPS(&bp, planes, screen, n, n, c.block + 16, c.block + 16, c.align16, c.block / 5, 8,
                               c.planar ? 1 : 0, psType),
                1);
      const auto blended = drive(
          bp, c.H, [&] { return getABlock(&bp) != nullptr; }, [&] { planardoneABlock(&bp); });
      const psfix::Diff d = psfix::compare(screen, screenOf(planes, n), blended);
      EXPECT_EQ(d.unmarked, 0.0);
      EXPECT_LE(d.all, 1.0);
    }
}

TEST(BlockProcPlanarWalk, InPlaceReadsEveryRowAsItWasBeforeAnyWriteBack) {
  for (const auto& c : kWalks)
    for (int n : {1, 3}) {
      SCOPED_TRACE(name(c) + " planes " + std::to_string(n));
      // One integer step equals 1/unit in a tile, so adding 10 means 10/256 for 8-bit and 10/32768
      // for 16-bit data.
      const double add = 10.0, unit = c.depth == CV_8U ? 256.0 : 32768.0;
      cv::Mat planes[3], want[3];
      for (int k = 0; k < n; ++k) {
        // The upper limits leave headroom for the constant: 240 + 10 and 60000 + 10 stay below 255
        // and 65535, so saturation cannot hide a second addition.
        planes[k] = psfix::randomImage(c.H, c.W, CV_MAKETYPE(c.depth, 1), 80 + k + c.H, 0, unit == 256 ? 240 : 60000);
        // The expected planes are computed before the walk, since the walk overwrites its own
        // input.
        planes[k].convertTo(want[k], -1, 1.0, add);
      }
      CBlockProcPlanar bp;
      ASSERT_EQ(kvBlockSetupPS(&bp, planes, cv::Mat(), n, n, c.block + 16, c.block + 16, c.align16, c.block / 5, 8,
                               c.planar ? 1 : 0, 0),
                1);
      const auto blended = drive(
          bp, c.H,
          [&] {
            cv::Mat* t = getABlock(&bp);
            // The filter runs inside the fetch, before the tile is handed back. A row filtered
            // twice would end up 20 higher instead of 10, far beyond the tolerance of 1.
            if (t)
              for (int k = 0; k < n; ++k) t[k] += add / unit;
            return t != nullptr;
          },
          [&] { planardoneABlock(&bp); });
      for (int k = 0; k < n; ++k) {
        const psfix::Diff d = psfix::compare(planes[k], want[k], blended);
        EXPECT_EQ(d.unmarked, 0.0) << k;
        EXPECT_LE(d.all, 1.0) << k;
      }
    }
}

TEST(BlockProcPlanarWalk, PhotographInPlaceAndThroughTheHostLayout) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  cv::Mat rgb16;
  // Scaling by 128 takes 255 to 32640, just under the 32768 used as the 16-bit unit above.
  photo.convertTo(rgb16, CV_16UC3, 128.0);

  // Host layout with margin, planar tiles.
  cv::Mat out(rgb16.size(), rgb16.type(), cv::Scalar::all(0));
  CBlockProcPSOvp ps(true);
  ASSERT_EQ(ps.init(rgb16, out, 144, 144, true, 24, 8, 1), 1);
  const auto blendedPS = drive(
      ps, rgb16.rows, [&] { return ps.getABlock() != nullptr; }, [&] { ps.doneABlock(); });
  const psfix::Diff dps = psfix::compare(out, rgb16, blendedPS);
  EXPECT_EQ(dps.unmarked, 0.0);
  EXPECT_LE(dps.all, 1.0);

  // The same photograph's planes written back in place.
  cv::Mat planes[3];
  cv::split(rgb16, planes);
  // Copying a cv::Mat only shares its pixels, so clones are needed to keep the original values
  // once the planes are written in place.
  const cv::Mat orig[3] = {planes[0].clone(), planes[1].clone(), planes[2].clone()};
  CBlockProcPlanar bp;
  ASSERT_EQ(kvBlockSetupPS(&bp, planes, cv::Mat(), 3, 3, 144, 144, true, 24, 8, 0, 0), 1);
  const auto blended = drive(
      bp, rgb16.rows, [&] { return getABlock(&bp) != nullptr; }, [&] { planardoneABlock(&bp); });
  for (int k = 0; k < 3; ++k) {
    const psfix::Diff d = psfix::compare(planes[k], orig[k], blended);
    EXPECT_EQ(d.unmarked, 0.0);
    EXPECT_LE(d.all, 1.0);
  }
}
