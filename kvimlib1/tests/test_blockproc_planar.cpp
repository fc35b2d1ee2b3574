// Planar tile processor: set-up and its refusals, layout with margins, the
// screen write-back's conversions and blends, the ring of saved rows, and
// misuse of the walk.

#include <gtest/gtest.h>

#include "blockproc_ps_fixture.h"
#include "src/BlockProcPSOvp.h"
#include "src/BlockProcWriteInputPlanar.h"

using psfix::thrownInt;

namespace {
// Screen image the size of a plane, filled with one byte value.
cv::Mat screenFor(const cv::Mat& plane, uchar fill = 0) {
  // The fill also goes into the alpha byte, so an alpha of 255 found later proves that the
  // write-back set it.
  return cv::Mat(plane.size(), CV_8UC4, cv::Scalar::all(fill));
}

// Runs the walk with every tile left as read.
int identityWalk(CBlockProcPlanar& bp) {
  // Fetch and write-back have to alternate strictly; the misuse test at the end shows what a
  // skipped or repeated write-back does. The count lets callers check how many tiles the image
  // took.
  int tiles = 0;
  while (getABlock(&bp)) {
    planardoneABlock(&bp);
    ++tiles;
  }
  return tiles;
}
}  // namespace

TEST(BlockProcPlanarSetup, DifferentPlaneCountsThrowTheSetupTextAfterStoringBoth) {
  cv::Mat planes[3] = {cv::Mat(8, 8, CV_8UC1), cv::Mat(8, 8, CV_8UC1), cv::Mat(8, 8, CV_8UC1)};
  CBlockProcPlanar bp;
  // After the screen image come the input and output plane counts, block width and height, the
  // align flag, overlap, border, mode and screen type. The count mismatch is thrown as text,
  // unlike the other refusals, which return 0. Both counts are already stored by then, but no
  // plane is.
  EXPECT_EQ(psfix::thrownText([&] { kvBlockSetupPS(&bp, planes, cv::Mat(), 3, 1, 32, 32, true, 4, 2, 0, 17); }),
            "numOfInPlanes != numOfOutPlanes");
  EXPECT_EQ(bp.m_nInPlanes, 3);
  EXPECT_EQ(bp.m_nOutPlanes, 1);
  EXPECT_TRUE(bp.m_in[0].empty());
}

TEST(BlockProcPlanarSetup, LayoutTileMatsWeightBufferAndRing) {
  struct Case {
    bool align16;
    int core, step, mats;
    std::vector<int> xs;
  };
  // With a border of 8 the exact core is 256 - 16 = 240, while align16 keeps a core of 256 and
  // grows the tile to 272. Steps are shortened to spread five tiles over the width, and the last
  // start is limited to width minus core: 561 + 187 = 748 becomes 744, and 573 + 191 = 764 becomes
  // 760.
  const Case cases[] = {{true, 256, 187, 272, {0, 187, 374, 561, 744}}, {false, 240, 191, 256, {0, 191, 382, 573, 760}}};
  cv::Mat plane(1000, 1000, CV_16UC1, cv::Scalar(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align16 ? "align16" : "exact");
    CBlockProcPlanar bp;
    ASSERT_EQ(kvBlockSetupPS(&bp, &plane, cv::Mat(), 1, 1, 256, 256, c.align16, 24, 8, 0, 0), 1);
    EXPECT_EQ(bp.m_tileW, c.core);
    EXPECT_EQ(bp.m_tileH, c.core);
    EXPECT_EQ(bp.m_stepX, c.step);
    EXPECT_EQ(bp.m_tile[0].size(), cv::Size(c.mats, c.mats));
    EXPECT_EQ(bp.m_weightsLen, c.mats);
    // The ring holds a whole window of th + 2b rows (with align16 more than
    // the block height of 256).
    EXPECT_EQ(bp.m_savedRowCount, c.mats);
    EXPECT_EQ(bp.m_savedRows[0].rows, c.mats);
    // Gathers the start columns of the first row of tiles; the step into the second row ends the
    // loop without being recorded. The limit of 64 stops a walk that fails to leave the first row.
    std::vector<int> xs;
    while (xs.size() < 64 && nextBlock(&bp) && bp.m_y == 0) xs.push_back(bp.m_x);
    EXPECT_EQ(xs, c.xs);
  }
  // A short image: the ring holds all of it.
  cv::Mat low(100, 50, CV_8UC1, cv::Scalar(0));
  CBlockProcPlanar bp;
  ASSERT_EQ(kvBlockSetupPS(&bp, &low, cv::Mat(), 1, 1, 256, 256, true, 24, 8, 0, 0), 1);
  EXPECT_EQ(bp.m_savedRowCount, 100);
}

TEST(BlockProcPlanarSetup, RefusesCombinationsOutsideTheValidTable) {
  const cv::Mat p8(20, 30, CV_8UC1, cv::Scalar(1)), p16(20, 30, CV_16UC1, cv::Scalar(1));
  const cv::Mat screen = screenFor(p8);
  struct Case {
    const char* what;
    std::vector<cv::Mat> planes;
    cv::Mat out;
    int n, blockW, overlap, border, psType;
  };
  // Valid sets have one plane or three, alike in size and type, with a screen type that fits them.
  // In the block cases a width of 4 less twice the border 2 leaves no core, and a width of 32
  // leaves a core of 28 that an overlap of 28 would never step past.
  const Case cases[] = {
      {"two planes", {p8, p8}, cv::Mat(), 2, 32, 4, 2, 0},
      {"no plane", {p8}, cv::Mat(), 0, 32, 4, 2, 0},
      {"grey screen type with three planes", {p8, p8, p8}, screen, 3, 32, 4, 2, 16},
      {"colour screen type with one plane", {p8}, screen, 1, 32, 4, 2, 17},
      {"16-bit screen type over 8-bit planes", {p8}, screen, 1, 32, 4, 2, 32},
      {"planes of two sizes", {p8, p8, cv::Mat(20, 31, CV_8UC1)}, cv::Mat(), 3, 32, 4, 2, 0},
      {"planes of two types", {p8, p16, p8}, cv::Mat(), 3, 32, 4, 2, 0},
      {"empty plane", {cv::Mat()}, cv::Mat(), 1, 32, 4, 2, 0},
      {"screen of another size", {p8}, cv::Mat(21, 30, CV_8UC4), 1, 32, 4, 2, 16},
      {"screen of three bytes per pixel", {p8}, cv::Mat(20, 30, CV_8UC3), 1, 32, 4, 2, 16},
      {"block not above 2b", {p8}, cv::Mat(), 1, 4, 0, 2, 0},
      {"overlap not below the core", {p8}, cv::Mat(), 1, 32, 28, 2, 0},
      {"negative border", {p8}, cv::Mat(), 1, 32, 4, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CBlockProcPlanar bp;
    cv::Mat ok = p8.clone();
    // A successful set-up comes first so that the checks below prove the refusal clears old state.
    // Otherwise a caller ignoring the 0 could go on working over the previous planes.
    ASSERT_EQ(kvBlockSetupPS(&bp, &ok, cv::Mat(), 1, 1, 32, 32, true, 4, 2, 0, 0), 1);
    EXPECT_EQ(kvBlockSetupPS(&bp, c.planes.data(), c.out, c.n, c.n, c.blockW, 32, true, c.overlap, c.border, 0,
                             c.psType),
              0);
    EXPECT_TRUE(bp.m_in[0].empty());
    EXPECT_TRUE(bp.m_out.empty());
    EXPECT_EQ(getABlock(&bp), nullptr);
    // After a refusal the write-back behaves as if no tile had been handed out and throws the
    // integer 0.
    EXPECT_EQ(thrownInt([&] { planardoneABlock(&bp); }), 0);
  }
}

TEST(BlockProcPlanarRead, OneTileImageWithMarginsRepeatingTheEdge) {
  const cv::Mat plane = psfix::randomImage(20, 25, CV_8UC1, 31);
  cv::Mat screen = screenFor(plane);
  CBlockProcPlanar bp;
  ASSERT_EQ(kvBlockSetupPS(&bp, &plane, screen, 1, 1, 64, 64, true, 8, 8, 0, 16), 1);
  cv::Mat* t = getABlock(&bp);
  ASSERT_NE(t, nullptr);
  // The 25 columns and 20 rows are both rounded up to a core of 32, smaller than the requested
  // block, and the margin of 8 is added on each side.
  ASSERT_EQ(t->size(), cv::Size(32 + 16, 32 + 16));
  for (int r = 0; r < t->rows; ++r)
    for (int c = 0; c < t->cols; ++c) {
      // Clamping the coordinate describes both the margins and the part of the core beyond the
      // image. Tile row 47 maps to 39, which is past the last row, and so repeats row 19.
      const int ir = std::min(std::max(r - 8, 0), 19), ic = std::min(std::max(c - 8, 0), 24);
      // Eight-bit samples are divided by 256 and not 255, so full white reads slightly below 1.0.
      ASSERT_FLOAT_EQ(t->at<float>(r, c), plane.at<uchar>(ir, ic) / 256.0f) << r << "," << c;
    }
  planardoneABlock(&bp);
  EXPECT_EQ(getABlock(&bp), nullptr);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 25; ++c) {
      const uchar g = plane.at<uchar>(r, c);
      ASSERT_EQ(screen.at<cv::Vec4b>(r, c), cv::Vec4b(g, g, g, 255)) << r << "," << c;
    }

  // Full-scale samples: 255 reads as 255/256, 32768 as 1.0.
  cv::Mat p16(4, 4, CV_16UC1, cv::Scalar(32768));
  CBlockProcPlanar b16;
  ASSERT_EQ(kvBlockSetupPS(&b16, &p16, cv::Mat(), 1, 1, 16, 16, false, 0, 2, 0, 0), 1);
  cv::Mat* t16 = getABlock(&b16);
  ASSERT_NE(t16, nullptr);
  EXPECT_FLOAT_EQ(t16->at<float>(0, 0), 1.0f);
}

TEST(BlockProcPlanarRead, ModeOneSmoothsEveryPlane) {
  cv::Mat planes[3];
  for (int k = 0; k < 3; ++k) planes[k] = psfix::randomImage(50, 60, CV_16UC1, 40 + k);
  // Adding 2b to the block keeps the core at 40 for each border width, so the runs differ only in
  // margin and mode. The first tile of each plane is copied out before the processor goes away.
  auto tiles = [&](int mode, int b) {
    CBlockProcPlanar bp;
    EXPECT_EQ(kvBlockSetupPS(&bp, planes, cv::Mat(), 3, 3, 40 + 2 * b, 40 + 2 * b, false, 4, b, mode, 0), 1);
    cv::Mat* t = getABlock(&bp);
    std::vector<cv::Mat> v;
    for (int k = 0; k < 3; ++k) v.push_back(t[k].clone());
    return v;
  };
  for (int b : {1, 8}) {
    const auto m0 = tiles(0, b), m1 = tiles(1, b);
    for (int k = 0; k < 3; ++k) {
      cv::Mat want = m0[k].clone();
      // Mode 1 must equal a mode 0 tile smoothed afterwards by hand. The second check makes sure
      // that the smoothing changed something, so the equality is not empty.
      kvSmoothWrapBorders(want, b);
      EXPECT_EQ(cv::norm(m1[k], want, cv::NORM_INF), 0.0) << b << "/" << k;
      EXPECT_GT(cv::norm(m1[k], m0[k], cv::NORM_INF), 0.0);
    }
  }
  // Without a border, mode 1 has nothing to smooth and the tiles must match exactly.
  const auto z0 = tiles(0, 0), z1 = tiles(1, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::norm(z0[k], z1[k], cv::NORM_INF), 0.0);
}

// Shifting right by seven drops the fraction: 32768 gives 256, which is capped at 255, 128 gives 1
// and 127 gives 0. The screen starts at 9 so that the expected 0 has to be written.
TEST(BlockProcPlanarScreen, SixteenBitSamplesShiftBySevenAndCap) {
  const uint16_t v[4] = {32768, 32767, 128, 127};
  const uchar want[4] = {255, 255, 1, 0};
  cv::Mat plane(1, 4, CV_16UC1);
  for (int i = 0; i < 4; ++i) plane.at<uint16_t>(0, i) = v[i];
  cv::Mat screen = screenFor(plane, 9);
  CBlockProcPlanar bp;
  ASSERT_EQ(kvBlockSetupPS(&bp, &plane, screen, 1, 1, 16, 16, false, 0, 2, 0, 32), 1);
  EXPECT_EQ(identityWalk(bp), 1);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(screen.at<cv::Vec4b>(0, i), cv::Vec4b(want[i], want[i], want[i], 255)) << v[i];
}

TEST(BlockProcPlanarScreen, ColourPlanesLandAsBlueGreenRedAlpha) {
  for (int type : {17, 33}) {
    SCOPED_TRACE(type);
    // Type 33 reads 16-bit planes, whose samples lose seven bits on the way to the screen. Scaling
    // them by 128 lets both types expect the same bytes: 10 * 128 >> 7 = 10.
    const int depth = type == 17 ? CV_8UC1 : CV_16UC1, unit = type == 17 ? 1 : 128;
    cv::Mat planes[3];
    const int rgb[3] = {10, 20, 30};
    for (int k = 0; k < 3; ++k) planes[k] = cv::Mat(3, 5, depth, cv::Scalar(rgb[k] * unit));
    cv::Mat screen = screenFor(planes[0]);
    CBlockProcPlanar bp;
    ASSERT_EQ(kvBlockSetupPS(&bp, planes, screen, 3, 3, 16, 16, true, 0, 2, 0, type), 1);
    EXPECT_EQ(identityWalk(bp), 1);
    // The planes are given as red, green, blue, while the screen stores blue first.
    EXPECT_EQ(screen.at<cv::Vec4b>(2, 4), cv::Vec4b(30, 20, 10, 255));
  }
}

TEST(BlockProcPlanarScreen, GreyBandFadesAgainstTheBlueByte) {
  // Core 16 over 31 rows: bands at 0 and 15 share one row (weight 0.5); over
  // 29 rows bands at 0 and 13 share three (ramp 0.25, 0.5, 0.75).
  struct Case {
    int H, secondY, want;
  };
  // The new band's weight grows down the shared rows, so the first shared row of three takes only
  // a quarter of it. The results 150.5 and 175.75 lose their fractions, and rounding up would give
  // 151 and 176.
  const Case cases[] = {{31, 15, 150}, {29, 13, 175}};  // trunc(150.5), trunc(100·0.25 + 201·0.75)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.H);
    cv::Mat plane(c.H, 10, CV_8UC1, cv::Scalar(0));
    cv::Mat screen = screenFor(plane);
    CBlockProcPlanar bp;
    ASSERT_EQ(kvBlockSetupPS(&bp, &plane, screen, 1, 1, 20, 20, false, 0, 2, 0, 16), 1);
    cv::Mat* t = getABlock(&bp);
    ASSERT_NE(t, nullptr);
    // Grey 201 is set as 201 / 256 because the 8-bit write-back multiplies by 256.
    t->setTo(201 / 256.0f);
    planardoneABlock(&bp);
    // The old value is read back from the screen itself. With 7 in green and 250 in red, a blend
    // that used either of them would miss the expected grey. Blue stays at 201, so the expected
    // sum holds.
    screen.at<cv::Vec4b>(c.secondY, 3) = cv::Vec4b(201, 7, 250, 0);  // only blue is the old grey
    t = getABlock(&bp);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(bp.m_y, c.secondY);
    t->setTo(100 / 256.0f);
    planardoneABlock(&bp);
    const uchar w = (uchar)c.want;
    EXPECT_EQ(screen.at<cv::Vec4b>(c.secondY, 3), cv::Vec4b(w, w, w, 255));
    // Row 16 is the first row past the shared range in both layouts, so it carries the new band
    // alone. The row just above the second band must still show the first.
    EXPECT_EQ(screen.at<cv::Vec4b>(16, 3), cv::Vec4b(100, 100, 100, 255));
    EXPECT_EQ(screen.at<cv::Vec4b>(c.secondY - 1, 3), cv::Vec4b(201, 201, 201, 255));
  }
}

TEST(BlockProcPlanarScreen, FullScaleEightBitTileSaturatesAndANarrowImageFlushesAfterOneTile) {
  cv::Mat plane(20, 300, CV_8UC1, cv::Scalar(0));
  cv::Mat screen = screenFor(plane);
  CBlockProcPlanar bp;
  ASSERT_EQ(kvBlockSetupPS(&bp, &plane, screen, 1, 1, 256, 256, true, 24, 8, 0, 16), 1);
  // The 300 columns are rounded up to a multiple of 16, so the single tile is wider than the
  // requested block of 256. It completes its row alone and is flushed to the screen by the first
  // write-back.
  EXPECT_EQ(bp.m_tileW, 304);
  cv::Mat* t = getABlock(&bp);
  ASSERT_NE(t, nullptr);
  // Full scale gives 1.0 * 256 = 256, one more than a byte holds, so the store has to saturate;
  // wrapping would turn white into black.
  t->setTo(1.0f);
  planardoneABlock(&bp);
  // Progress is limited to the image's 300 columns although the tile spans 304.
  EXPECT_EQ(bp.m_doneX, 300);
  EXPECT_EQ(bp.m_strip.at<uchar>(0, 299), 255);
  EXPECT_EQ(screen.at<cv::Vec4b>(19, 299), cv::Vec4b(255, 255, 255, 255));
  EXPECT_EQ(getABlock(&bp), nullptr);
}

TEST(BlockProcPlanarMisuse, UnsupportedTypesAndBrokenWalks) {
  // A screen type outside the table: accepted, never read or written.
  cv::Mat p8(16, 16, CV_8UC1, cv::Scalar(5));
  cv::Mat screen = screenFor(p8);
  CBlockProcPlanar odd;
  // Set-up accepts this type, so the walk itself has to refuse it: no tile is handed out and the
  // write-back throws 0.
  ASSERT_EQ(kvBlockSetupPS(&odd, &p8, screen, 1, 1, 20, 20, false, 0, 2, 0, 99), 1);
  EXPECT_EQ(getABlock(&odd), nullptr);
  EXPECT_EQ(thrownInt([&] { planardoneABlockQtImage(&odd); }), 0);
  // countNonZero takes a single channel, so the four-byte pixels are viewed as plain bytes first.
  EXPECT_EQ(cv::countNonZero(screen.reshape(1)), 0);

  // In place over float planes: the same.
  cv::Mat pf(16, 16, CV_32FC1, cv::Scalar(0.5));
  CBlockProcPlanar flt;
  ASSERT_EQ(kvBlockSetupPS(&flt, &pf, cv::Mat(), 1, 1, 20, 20, false, 0, 2, 0, 0), 1);
  EXPECT_EQ(getABlock(&flt), nullptr);
  EXPECT_EQ(thrownInt([&] { planardoneABlockInPlace(&flt); }), 0);

  // A second fetch without a write-back moves on; its write-back throws 101.
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "screen");
    cv::Mat plane = psfix::randomImage(10, 100, CV_16UC1, 50);
    const cv::Mat orig = plane.clone();
    cv::Mat scr = inPlace ? cv::Mat() : screenFor(plane);
    CBlockProcPlanar bp;
    // Passing no screen image selects writing in place, even though the screen type is 32 in both
    // rounds.
    ASSERT_EQ(kvBlockSetupPS(&bp, &plane, scr, 1, 1, 44, 44, false, 8, 2, 0, 32), 1);
    EXPECT_EQ(thrownInt([&] { planardoneABlock(&bp); }), 0);  // nothing handed out yet
    ASSERT_NE(getABlock(&bp), nullptr);
    ASSERT_NE(getABlock(&bp), nullptr);
    EXPECT_EQ(bp.m_x, bp.m_stepX);
    // The second tile starts at m_stepX, but the columns before it were never written, so
    // accepting it would leave a gap. The write-back throws before touching the planes, as the
    // next check shows.
    EXPECT_EQ(thrownInt([&] { planardoneABlock(&bp); }), 101);
    EXPECT_EQ(cv::norm(plane, orig, cv::NORM_INF), 0.0);

    // A new set-up on the same object starts the walk again from the first tile and drops the
    // broken state.
    ASSERT_EQ(kvBlockSetupPS(&bp, &plane, scr, 1, 1, 44, 44, false, 8, 2, 0, 32), 1);
    ASSERT_NE(getABlock(&bp), nullptr);
    planardoneABlock(&bp);
    // A finished write-back uses up the tile, so repeating it counts as having none and throws 0,
    // not 101.
    EXPECT_EQ(thrownInt([&] { planardoneABlock(&bp); }), 0);  // the same tile twice
  }

  // A window beyond the image.
  CBlockProcPlanar far;
  ASSERT_EQ(kvBlockSetupPS(&far, &p8, cv::Mat(), 1, 1, 20, 20, false, 0, 2, 0, 0), 1);
  // Less the border of 2, the window would start at row 16, one past the last row of the image, so
  // it has no source row at all. Position fields changed by hand are thus caught by loadBlock with
  // 102.
  far.m_y = 16 + 2;
  EXPECT_EQ(thrownInt([&] { loadBlock(&far); }), 102);
}
