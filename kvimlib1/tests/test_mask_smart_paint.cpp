// The smart-mask exports: region growth, the hard-flag update, the choice
// of solver path, the k-d tree path's known mask and solve, the restore of
// the painted pixels after every kind of failure, and the initial mask.

#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibMask.h"
#include "mask_engine_fixture.h"
#include "platform/ipp_core.h"
#include "platform/mkl_core.h"
#include "src/mask_common.h"
#include "src/mask_if.h"
#include "src/maskv3_KDTree_Pyramid.h"
#include "src/maskv3_if.h"
#include "src/veltocom.h"

namespace {

using mask_test::FactorGuard;

// Replaces the two solver paths for one test; the counters say which ran,
// with the factor and region each saw.
struct SolverSeam {
  SmartPaintSolvers saved = smartPaintSolvers;
  static inline int pyramidCalls = 0, kdCalls = 0, factorSeen = -1;
  static inline MaskRegion regionSeen{};
  static inline int (*thrower)() = nullptr;
  static void see(MaskBuffers* r) {
    factorSeen = maskReductionFactor;
    regionSeen = {r->roiX, r->roiY, r->roiWidth, r->roiHeight};
  }
  // The solve runs, then the injected failure (if any) is thrown.
  static void pyramid(MaskBuffers* r, bool s, float k) {
    ++pyramidCalls;
    see(r);
    computeAlphaOriginalPyramid(r, s, k);
    if (thrower) thrower();
  }
  static void kdTree(MaskBuffers* r, bool s, float k) {
    ++kdCalls;
    see(r);
    computeAlphaKDTreeHiRes(r, s, k);
    if (thrower) thrower();
  }
  // Only records which path ran and with what (no solve).
  static void recordPyramid(MaskBuffers* r, bool, float) {
    ++pyramidCalls;
    see(r);
  }
  static void recordKdTree(MaskBuffers* r, bool, float) {
    ++kdCalls;
    see(r);
  }
  explicit SolverSeam(bool solve = true) {
    pyramidCalls = kdCalls = 0;
    factorSeen = -1;
    thrower = nullptr;
    smartPaintSolvers = solve ? SmartPaintSolvers{pyramid, kdTree} : SmartPaintSolvers{recordPyramid, recordKdTree};
  }
  ~SolverSeam() {
    smartPaintSolvers = saved;
    thrower = nullptr;
  }
};

// ---- growth -------------------------------------------------------------------

TEST(SmartPaintGrowth, RegionsUnder1500GrowWithinTheImage) {
  struct Case {
    const char* name;
    MaskRegion in;
    int W, H;
    MaskRegion out;
  } cases[] = {
      {"1500 x 1500 is left", {10, 20, 1500, 1500}, 4000, 3000, {10, 20, 1500, 1500}},
      // m = 1499: reaches 2550 and 2548 (1.7·1499 = 2548.3), slid in at the
      // left and top.
      {"1500 x 1499 grows", {1200, 700, 1500, 1499}, 6000, 5000, {0, 0, 4050, 4047}},
      // At x = 0 the window slides right: the region grows by its full reach.
      {"left edge", {0, 400, 100, 100}, 1000, 1000, {0, 315, 270, 270}},
      // At the right edge it is clipped, not shifted left.
      {"right edge", {900, 400, 100, 100}, 1000, 1000, {815, 315, 185, 270}},
      {"whole small image", {0, 0, 300, 200}, 300, 200, {0, 0, 300, 200}},
  };
  for (const Case& c : cases) mask_test::expectRegion(growMaskRegion(c.in, c.W, c.H), c.out, c.name);
}

// ---- the flag update -------------------------------------------------------------

// Maps with a grey image (90).
struct Maps : mask_test::MaskMaps {
  Maps(int w, int h, unsigned char a, unsigned char s) : MaskMaps(w, h, a, s, 90) {}
};

TEST(SmartPaintFlags, StrokeNeighbourhoodDropsOldFlagsAndStrokesSetTheirs) {
  for (const int radius : {0, 1}) {
    Maps m(9, 9, 201, 0);  // every alpha byte hard
    m.S(4, 4) = 255;
    updateHardFlags(&m.rec, radius);
    const int r = (int)(1.2 * radius);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool near = std::abs(x - 4) <= r && std::abs(y - 4) <= r;
        const unsigned char expected = x == 4 && y == 4 ? 201 : near ? 200 : 201;
        EXPECT_EQ(m.A(x, y), expected) << "radius " << radius << " at " << x << "," << y;
      }
  }
  // A cut stroke pixel next to 126 and nothing larger: the neighbourhood
  // maximum is even, so the old flag stays; the stroke sets its own.
  Maps m(5, 5, 100, 0);
  m.S(2, 2) = 1;
  m.S(3, 2) = 126;
  m.A(2, 2) = 41;
  m.A(1, 2) = 77;
  updateHardFlags(&m.rec, 1);
  EXPECT_EQ(m.A(2, 2), 41);
  EXPECT_EQ(m.A(1, 2), 76);  // its neighbourhood's maximum is the cut's 1
  // A radius past the image's diagonal reaches the whole region, also one
  // whose 1.2-fold would leave the int range.
  for (const int radius : {12, 2000000000, INT_MAX}) {
    Maps big(7, 5, 201, 0);
    big.S(0, 0) = 255;
    updateHardFlags(&big.rec, radius);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(big.A(x, y), x == 0 && y == 0 ? 201 : 200) << "radius " << radius << " at " << x << "," << y;
  }
  // Outside the region the stroke map counts as 0.
  Maps n(6, 3, 3, 0);
  n.S(0, 1) = 255;  // just left of the region
  n.rec.roiX = 1;
  n.rec.roiWidth = 5;
  updateHardFlags(&n.rec, 1);
  EXPECT_EQ(n.A(1, 1), 3);
}

// Scattered strokes of every code over flagged and unflagged alpha, in a
// region that leaves a frame of the maps out: every pixel as the rule over
// the whole region gives it (the neighbourhood maximum taken in the region).
TEST(SmartPaintFlags, EveryPixelFollowsTheRuleWhereverTheStrokesLie) {
  const struct {
    const char* name;
    int radius;
    std::vector<std::pair<int, int>> strokes;  // region coordinates
  } cases[] = {
      {"none", 2, {}},
      {"one in a corner", 2, {{0, 0}}},
      {"far apart", 1, {{3, 25}, {40, 2}}},
      {"radius 0", 0, {{10, 10}, {11, 10}}},
      {"wide reach", 4, {{20, 12}, {44, 27}}},
  };
  for (const auto& c : cases) {
    Maps m(50, 32, 0, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 50; ++x) m.A(x, y) = (unsigned char)((x * 7 + y * 13) % 256);
    const unsigned char codes[] = {255, 1, 126, 77};
    int n = 0;
    for (const auto& p : c.strokes) m.S(p.first + 2, p.second + 1) = codes[n++ % 4];
    m.S(0, 0) = 255;  // outside the region: not read
    m.rec.roiX = 2;
    m.rec.roiY = 1;
    m.rec.roiWidth = 47;
    m.rec.roiHeight = 30;
    const std::vector<unsigned char> before = m.alpha;
    updateHardFlags(&m.rec, c.radius);
    const int r = (int)(1.2 * c.radius);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 50; ++x) {
        unsigned char want = before[(size_t)y * 50 + x];
        if (x >= 2 && x < 49 && y >= 1 && y < 31) {
          int d = 0;
          for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
              if (x + dx >= 2 && x + dx < 49 && y + dy >= 1 && y + dy < 31) d = std::max(d, (int)m.S(x + dx, y + dy));
          if (d & 1) want &= 0xFE;
          want |= m.S(x, y) & 1;
        }
        ASSERT_EQ(m.A(x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

// ---- path choice and the editor's call --------------------------------------------

TEST(SmartPaintPaths, TheEditorsFirstMaskOnLargeAndModerateImages) {
  FactorGuard guard;
  {
    SolverSeam seam(false);
    Maps m(3000, 2000, 126, 0);
    ASSERT_EQ(kvInit_Mask(&m.rec, 300, 200, 255, 2700, 200, 255, 300, 1800, 0, 2700, 1800, 0, 1500, 1000, 128), 1);
    EXPECT_EQ(seam.kdCalls, 1);
    EXPECT_EQ(seam.pyramidCalls, 0);
    EXPECT_EQ(seam.factorSeen, 30);
    EXPECT_EQ(maskReductionFactor, 9);
    EXPECT_EQ(m.rec.border, 4);
    EXPECT_EQ(seam.regionSeen.width, 3000);
    EXPECT_EQ(seam.regionSeen.height, 2000);
    // The strokes as hard keep and cut, the working copy in the stroke map.
    EXPECT_EQ(m.A(1500, 200), 255);
    EXPECT_EQ(m.A(1500, 1800), 1);
    EXPECT_EQ(m.A(1500, 1000), 126);
    EXPECT_EQ(m.S(1500, 1800), 1);
  }
  {
    SolverSeam seam(false);
    Maps m(1600, 1200, 126, 0);
    ASSERT_EQ(kvInit_Mask(&m.rec, 160, 120, 255, 1440, 120, 255, 160, 1080, 0, 1440, 1080, 0, 800, 600, 128), 1);
    EXPECT_EQ(seam.pyramidCalls, 1);
    EXPECT_EQ(seam.kdCalls, 0);
    EXPECT_EQ(seam.factorSeen, 16);
  }
}

TEST(SmartPaintPaths, FirstMaskOnAPhotographKeepsTheTopAndCutsTheBottom) {
  FactorGuard guard;
  SolverSeam seam;
  mask_test::MaskScene s;
  ASSERT_TRUE(s.load(300, 240, 40, 5)) << "missing photographs";
  std::fill(s.alpha.begin(), s.alpha.end(), 126);
  const int W = 300, H = 240;
  ASSERT_EQ(kvInit_Mask(&s.rec, W / 10, H / 10, 255, W - W / 10, H / 10, 255, W / 10, H - H / 10, 0, W - W / 10,
                        H - H / 10, 0, W / 2, H / 2, 128),
            1);
  EXPECT_EQ(seam.pyramidCalls, 1);
  EXPECT_EQ(s.a(150, H / 10), 255);
  EXPECT_EQ(s.a(150, H - H / 10), 1);
  EXPECT_EQ(maskReductionFactor, 9);
  // Every bit 0 is the flag update's: set exactly on the two strokes.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(s.a(x, y) & 1, s.stroke[(size_t)y * W + x] & 1) << x << "," << y;
  // Calling again without painting keeps every flag.
  const std::vector<unsigned char> flags = s.alpha;
  std::fill(s.stroke.begin(), s.stroke.end(), 0);
  ASSERT_EQ(kvSmartPaintAlphaSmooth(&s.rec, 1, 1.0f), 1);
  for (size_t i = 0; i < flags.size(); ++i) ASSERT_EQ(s.alpha[i] & 1, flags[i] & 1) << i;
  // So does the largest radius the call takes.
  clearErrMsg();
  ASSERT_EQ(kvSmartPaintAlphaSmooth(&s.rec, INT_MAX, 1.0f), 1) << getErrMsg();
  EXPECT_STREQ(getErrMsg(), "");
  for (size_t i = 0; i < flags.size(); ++i) ASSERT_EQ(s.alpha[i] & 1, flags[i] & 1) << i;
}

TEST(SmartPaintPaths, NarrowImagesAndEmptyRegions) {
  FactorGuard guard;
  // Under 100 pixels wide the first mask sets the factor to 0; both paths run.
  Maps m(80, 60, 126, 0);
  EXPECT_EQ(kvInit_Mask(&m.rec, 8, 6, 255, 72, 6, 255, 8, 54, 0, 72, 54, 0, 40, 30, 128), 1);
  Maps k(80, 60, 126, 0);
  for (int x = 0; x < 80; ++x) {
    k.A(x, 5) = 255;
    k.A(x, 50) = 1;
  }
  std::memcpy(k.stroke.data(), k.alpha.data(), k.alpha.size());
  k.rec.border = 0;
  maskReductionFactor = 0;
  computeAlphaKDTreeHiRes(&k.rec, true, 1.0f);
  EXPECT_GT(k.A(40, 10), 200);
  EXPECT_LT(k.A(40, 45), 55);
  // A region of zero area: −5, nothing touched.
  Maps z(20, 20, 126, 0);
  z.rec.roiWidth = 0;
  EXPECT_EQ(kvSmartPaintAlphaSmooth(&z.rec, 1, 1.0f), -5);
  EXPECT_EQ(z.alpha, std::vector<unsigned char>(400, 126));
  // A region outside the image is refused.
  clearErrMsg();
  z.rec.roiWidth = 30;
  EXPECT_EQ(kvSmartPaintAlphaSmooth(&z.rec, 1, 1.0f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("region outside the image"), std::string::npos);
}

// ---- the k-d path -------------------------------------------------------------------

TEST(SmartPaintKdTree, KnownMaskHoldsTheFrameExceptNearTheImageBorder) {
  // Region 100 × 80 of a 400 × 300 image; border 4 makes a 19-pixel line
  // centred on the region's edge, so its inner half (11 pixels with
  // OpenCV's rounding) falls inside.
  struct Case {
    const char* name;
    int x, y;
    bool left, top, right, bottom;
  } cases[] = {
      {"middle", 150, 100, true, true, true, true},
      {"left edge", 9, 100, false, true, true, true},
      {"top edge", 150, 5, true, false, true, true},
      {"bottom right corner", 295, 215, true, true, false, false},
  };
  for (const Case& c : cases) {
    Maps m(400, 300, 100, 0);
    m.rec.roiX = c.x;
    m.rec.roiY = c.y;
    m.rec.roiWidth = 100;
    m.rec.roiHeight = 80;
    m.rec.border = 4;
    m.S(c.x + 98, c.y + 40) = 126;  // frees a frame pixel
    cv::Mat known;
    kdTreeKnownMask(&m.rec, known);
    const auto k = [&](int x, int y) { return (int)known.at<unsigned char>(y, x); };
    EXPECT_EQ(k(5, 40), c.left ? 255 : 0) << c.name;
    EXPECT_EQ(k(50, 5), c.top ? 255 : 0) << c.name;
    EXPECT_EQ(k(94, 30), c.right ? 255 : 0) << c.name;
    EXPECT_EQ(k(50, 74), c.bottom ? 255 : 0) << c.name;
    EXPECT_EQ(k(50, 40), 0) << c.name;
    EXPECT_EQ(k(10, 40), c.left ? 255 : 0) << c.name;
    EXPECT_EQ(k(12, 40), 0) << c.name;
    EXPECT_EQ(k(98, 40), 0) << c.name;
  }
}

TEST(SmartPaintKdTree, BorderZeroWithoutACutRestoresAndThrows) {
  Maps m(60, 40, 126, 0);
  for (int x = 0; x < 60; ++x) m.A(x, 5) = 255;
  m.A(10, 30) = 77;  // a flag without a stroke: dropped by the restore
  std::memcpy(m.stroke.data(), m.alpha.data(), m.alpha.size());
  m.A(10, 30) = 77;
  m.S(10, 30) = 76;
  m.rec.border = 0;
  EXPECT_EQ(mask_test::thrownInt([&] { computeAlphaKDTreeHiRes(&m.rec, false, 0.0f); }), -5);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const unsigned char s = m.S(x, y);
      ASSERT_EQ(m.A(x, y), (s & 1) ? s : (unsigned char)(y == 30 && x == 10 ? 76 : 126)) << x << "," << y;
    }
}

TEST(SmartPaintKdTree, ALeafTooLargeFailsBeforeAnySolve) {
  FactorGuard guard;
  // Keep strokes on the left, cut strokes on the right, 1.2 M pixels to
  // solve: the root closes as one leaf.
  Maps m(1500, 800, 126, 0);
  for (int y = 0; y < 800; ++y) {
    m.A(10, y) = 255;
    m.A(1490, y) = 1;
  }
  std::memcpy(m.stroke.data(), m.alpha.data(), m.alpha.size());
  m.rec.border = 0;
  maskReductionFactor = 1;
  EXPECT_EQ(mask_test::thrownInt([&] { computeAlphaKDTreeHiRes(&m.rec, false, 0.0f); }), -1);
  // Nothing was solved: the alpha holds the flag split only.
  EXPECT_EQ(m.A(700, 400), 127);
  EXPECT_EQ(m.A(10, 400), 255);
  EXPECT_EQ(m.A(1490, 400), 0);
}

TEST(SmartPaintKdTree, SolvesAPaintedCompositeAlongTheColourEdge) {
  FactorGuard guard;
  // Keep painted over the fruits and cut over the fur up to a band of twice
  // the reach around the edge; each cell of the tree sees constraints.
  mask_test::MaskScene s;
  const int reach = 30;
  ASSERT_TRUE(s.load(450, 300, reach, 5, true)) << "missing photographs";
  std::memcpy(s.stroke.data(), s.alpha.data(), s.alpha.size());
  s.rec.border = 0;
  maskReductionFactor = 3;
  computeAlphaKDTreeHiRes(&s.rec, true, 1.0f);
  EXPECT_LT(s.error(0, reach), 0.5 * s.rampError(reach, reach));
  EXPECT_LT(s.error(reach, 1000), 10.0);
}

// A band wide enough that its cells' systems are factorised on the solver's
// tasks: the same matte to the bit on 1, 2, 4 and 6 threads, and it follows
// the colour edge.
TEST(SmartPaintKdTree, TheMatteIsTheSameOnEveryThreadCount) {
  FactorGuard guard;
  const int reach = 45;
  const int threads = omp_get_max_threads(), mathThreads = mkl_get_max_threads();
  std::vector<unsigned char> first;
  for (int count : {1, 2, 4, 6}) {
    SCOPED_TRACE(count);
    mask_test::MaskScene s;
    ASSERT_TRUE(s.load(360, 240, reach, 5, true)) << "missing photographs";
    std::memcpy(s.stroke.data(), s.alpha.data(), s.alpha.size());
    s.rec.border = 0;
    maskReductionFactor = 1;
    omp_set_num_threads(count);
    mkl_set_num_threads(count);
    computeAlphaKDTreeHiRes(&s.rec, true, 1.0f);
    omp_set_num_threads(threads);
    mkl_set_num_threads(mathThreads);
    if (first.empty()) {
      first = s.alpha;
      EXPECT_LT(s.error(0, reach), 0.5 * s.rampError(reach, reach));
    } else {
      EXPECT_EQ(s.alpha, first);
    }
  }
}

// ---- failures -----------------------------------------------------------------------

TEST(SmartPaintFailures, EveryFailureGivesItsResultWithThePaintedPixelsBack) {
  FactorGuard guard;
  struct Case {
    const char* name;
    int (*thrower)();
    int result;
    const char* text;  // expected in the error ring, or null for nothing appended
  } cases[] = {
      {"leaf too large", [] { throw -1; return 0; }, -1, nullptr},
      {"image buffer", [] { throw 102; return 0; }, 102, nullptr},
      {"allocation", [] { throw std::bad_alloc(); return 0; }, -6, "Out of System Memory !! \nPlease close unused applications or try smaller pictures."},
      {"OpenCV", [] { CV_Error(cv::Error::StsNoMem, "x"); return 0; }, -6, "Out of System Memory !! "},
      {"unknown", [] { throw 3.5; return 0; }, -6, "Unknown Engine Error."},
  };
  for (const Case& c : cases) {
    SolverSeam seam;
    seam.thrower = c.thrower;
    mask_test::MaskScene s;
    ASSERT_TRUE(s.load(200, 150, 30, 5)) << "missing photographs";
    s.stroke.assign(s.stroke.size(), 0);
    for (int x = 20; x < 180; ++x) s.stroke[(size_t)75 * 200 + x] = 255;  // a new keep stroke
    clearErrMsg();
    EXPECT_EQ(kvSmartPaintAlphaSmooth(&s.rec, 1, 1.0f), c.result) << c.name;
    const std::string ring = getErrMsg();
    if (c.text)
      EXPECT_NE(ring.find(c.text), std::string::npos) << c.name << ": " << ring;
    else
      EXPECT_EQ(ring, "") << c.name;
    // The painted cut pixels and the new stroke are hard again at their
    // painted values (the stroke flags the 126 under it; next to it the
    // cut pixels' old flags were dropped by the flag update).
    EXPECT_EQ(s.a(100, 75), 127) << c.name;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x)
        if (std::fabs(x - s.edge(y) - 30) < 2.5 && std::abs(y - 75) > 1) {
          ASSERT_EQ(s.a(x, y), 1) << c.name << " " << x << "," << y;
        }
  }
}

TEST(SmartPaintFailures, AFailedAllocationInsideTheSolveRestoresToo) {
  FactorGuard guard;
  mask_test::MaskScene s;
  ASSERT_TRUE(s.load(200, 150, 30, 5)) << "missing photographs";
  const std::vector<unsigned char> painted = s.alpha;
  // The first image buffers of the solve cannot be had.
  kvPlatformFailNextAllocs(1000, 0);
  const int rc = kvSmartPaintAlphaSmooth(&s.rec, 1, 1.0f);
  kvPlatformFailNextAllocs(0);
  EXPECT_TRUE(rc == 102 || rc == -6) << rc;
  for (size_t i = 0; i < painted.size(); ++i)
    if (painted[i] & 1) {
      ASSERT_EQ(s.alpha[i], painted[i]) << i;
    }
}

}  // namespace
