// Foreground colour recovery: the cell geometry, the region recovery of a
// cell and of a whole region, and the recovery over a k-d cell tree.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/KDTree_Veilcut.h"
#include "mask_engine_fixture.h"
#include "src/maskv3_foreground.h"

namespace {

// Counts (and may fail) the cell solves; records the cell sizes.
struct SolverSeam {
  // Initialised before the constructor body runs, so it holds the solver that was in place before
  // the swap.
  decltype(foregroundCellSolver) saved = foregroundCellSolver;
  // Static because the replacement is a plain function without an object; the state therefore
  // outlives each seam and the constructor has to reset it.
  static inline int calls = 0, throwCode = 0;
  static inline std::vector<cv::Size> sizes;
  static int count(MattParams* p, GIMG<unsigned char>* planes[3], bool bg, GIMG<unsigned char>* alpha) {
    ++calls;
    // Recorded before the throw, so a failing solve is counted with its size too.
    sizes.push_back(cv::Size(planes[0]->roiWidth, planes[0]->roiHeight));
    if (throwCode) throw throwCode;
    return CompFBExtract(p, planes, bg, alpha);
  }
  SolverSeam() {
    calls = throwCode = 0;
    sizes.clear();
    foregroundCellSolver = count;
  }
  // Runs on an early return from a failed ASSERT as well, so the replacement never leaks into the
  // next test.
  ~SolverSeam() { foregroundCellSolver = saved; }
};

// A scene with a soft band along its edge and a foreground buffer filled
// with a poison value.
struct Scene {
  mask_test::MaskScene s;
  std::vector<unsigned char> fg;
  // Returns false when the underlying scene cannot be loaded; the buffers are then not set up and
  // the test must stop.
  bool load(int w, int h, int band) {
    if (!s.load(w, h, band, 1)) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Signed horizontal distance from the edge: alpha is 255 at d = -band, 127 at d = 0 and 0
        // at d = band, clamped beyond.
        const double d = x - s.edge(y);
        int a = (int)(127.5 - 127.5 * d / band);
        a = std::min(255, std::max(0, a));
        // Odd values mark constraints, so clearing bit 0 frees each pixel: 255 becomes 254 and 127
        // becomes 126.
        s.a(x, y) = (unsigned char)(a & 0xFE);  // free everywhere
      }
    fg.assign((size_t)w * h * 4, 0xA5);
    // The record points into fg, so later code may refill the vector but must not resize it.
    s.rec.foreground = fg.data();
    s.rec.foregroundStep = w * 4;
    return true;
  }
  unsigned char* F(int x, int y) { return &fg[((size_t)y * s.W + x) * 4]; }
  unsigned char* I(int x, int y) { return &s.image[((size_t)y * s.W + x) * 4]; }
  // True if the outermost m pixels on all four sides still hold the poison value; only the first
  // channel is looked at.
  bool frameKept(int m) {
    for (int y = 0; y < s.H; ++y)
      for (int x = 0; x < s.W; ++x)
        if ((x < m || y < m || x >= s.W - m || y >= s.H - m) && F(x, y)[0] != 0xA5) return false;
    return true;
  }
};

// Covers the horizontal half of the geometry. Widths 121 and 122 sit on either side of the switch
// from one cell to two. With several cells, each is the even share times the growth, cut to a
// whole number: 300 / 3 × 1.03 = 103. The last start is pulled back so that its cell ends at the
// right edge: 99 + 99 would be 198, but 300 - 103 = 197.
TEST(ForegroundCells, GeometryOfTheCellLoop) {
  struct Case {
    int sw, cap;
    double grow, overlap;
    int nx, cellW, stepX, marginX;
    std::vector<int> xs;
  } cases[] = {
      {121, 100, 1.03, 0.03, 1, 121, 121, 0, {0}},
      {122, 100, 1.03, 0.03, 2, 62, 61, 0, {0, 60}},
      {300, 100, 1.03, 0.03, 3, 103, 99, 1, {0, 99, 197}},
      {384, 384, 1.5, 0.5, 1, 384, 384, 0, {0}},
      {385, 384, 1.5, 0.5, 2, 288, 120, 42, {0, 97}},
  };
  for (const Case& c : cases) {
    const ForegroundCells g = foregroundCells(c.sw, 50, c.cap, c.grow, c.overlap, 2000000);
    EXPECT_EQ(g.nx, c.nx) << c.sw;
    EXPECT_EQ(g.cellW, c.cellW) << c.sw;
    EXPECT_EQ(g.stepX, c.stepX) << c.sw;
    EXPECT_EQ(g.marginX, c.marginX) << c.sw;
    EXPECT_EQ(g.xs, c.xs) << c.sw;
  }
}

TEST(ForegroundCell, WorkingScaleAndFrameFollowTheBorderSetting) {
  {
    // Each setting has a scope of its own, so the second seam starts with empty counts and the
    // real solver back in place.
    SolverSeam seam;
    Scene sc;
    ASSERT_TRUE(sc.load(300, 200, 20)) << "missing photographs";
    sc.s.rec.border = 0;  // 0.18: 54 × 36, one cell
    EXPECT_EQ(_kvRecoverForegroundCell(&sc.s.rec, 1), 1);
    ASSERT_EQ(seam.sizes.size(), 1u);
    EXPECT_EQ(seam.sizes[0], cv::Size(54, 36));
    EXPECT_TRUE(sc.frameKept(1));
    EXPECT_NE(sc.F(150, 100)[0], 0xA5);
  }
  {
    SolverSeam seam;
    Scene sc;
    ASSERT_TRUE(sc.load(300, 200, 20));
    sc.s.rec.border = 4;  // 60,000 pixels: full size, cells 103 × 103 wide
    EXPECT_EQ(_kvRecoverForegroundCell(&sc.s.rec, 1), 1);
    ASSERT_FALSE(seam.sizes.empty());
    // The same width as the 300-pixel case of the geometry test.
    EXPECT_EQ(seam.sizes[0].width, 103);
    EXPECT_TRUE(sc.frameKept(3));
    // Opaque and transparent pixels take the image's bytes where the
    // centre weight is (nearly) 1; the fourth byte comes from the image as
    // well.
    int settled = 0;
    for (int y = 98; y <= 102; ++y)
      for (int x = 148; x <= 152; ++x) {
        const unsigned char a = sc.s.a(x, y);
        if (a <= 4 || a >= 252) {
          ++settled;
          for (int c = 0; c < 3; ++c) ASSERT_NEAR(sc.F(x, y)[c], sc.I(x, y)[c], 2) << x << "," << y;
        }
        EXPECT_EQ(sc.F(x, y)[3], sc.I(x, y)[3]);
      }
    // Guards against a loop that passes because no pixel near the centre was opaque or
    // transparent.
    EXPECT_GT(settled, 0);
  }
}

TEST(ForegroundCell, CellsWithoutFreePartialAlphaAreNotSolved) {
  // The even levels all lie close to one end of the range, and 101 is partial but odd, hence a
  // constraint. No pixel is both free and partial.
  const unsigned char levels[] = {0, 2, 4, 250, 252, 254, 255, 101};
  SolverSeam seam;
  Scene sc;
  ASSERT_TRUE(sc.load(200, 150, 20)) << "missing photographs";
  for (size_t i = 0; i < sc.s.alpha.size(); ++i) sc.s.alpha[i] = levels[i % 8];
  sc.s.rec.border = 4;
  EXPECT_EQ(_kvRecoverForegroundCell(&sc.s.rec, 1), 1);
  EXPECT_EQ(seam.calls, 0);
}

TEST(ForegroundCell, AThrownSolveGivesItsCodeAndLeavesTheForeground) {
  SolverSeam seam;
  // Set after the seam is built, because its constructor clears the code.
  seam.throwCode = 6;
  Scene sc;
  ASSERT_TRUE(sc.load(200, 150, 20)) << "missing photographs";
  sc.s.rec.border = 4;
  EXPECT_EQ(_kvRecoverForegroundCell(&sc.s.rec, 1), 6);
  EXPECT_EQ(sc.fg, std::vector<unsigned char>(sc.fg.size(), 0xA5));
  // A working size of 0 writes nothing either.
  sc.s.rec.roiWidth = 5;
  sc.s.rec.border = 0;
  EXPECT_EQ(_kvRecoverForegroundCell(&sc.s.rec, 1), 1);
  EXPECT_EQ(sc.fg, std::vector<unsigned char>(sc.fg.size(), 0xA5));
}

TEST(ForegroundRegion, SettledAlphaSolvesNoCellAndTheRampFeathers) {
  SolverSeam seam;
  Scene sc;
  ASSERT_TRUE(sc.load(256, 192, 20)) << "missing photographs";
  // Alpha is only 0 or 254, so nothing is partial although each pixel is free.
  std::fill(sc.s.alpha.begin(), sc.s.alpha.end(), 0);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 128; ++x) sc.s.a(x, y) = 254;
  // Success is 0 here, whereas the recovery of a single cell returns 1.
  EXPECT_EQ(_kvRecoverForeground(&sc.s.rec, 0), 0);
  EXPECT_EQ(seam.calls, 0);
  EXPECT_TRUE(sc.frameKept(3));
  // Unfeathered: the image's own bytes (alpha ≤ 4 or ≥ 251) less the frame.
  for (int y = 3; y < 189; ++y)
    for (int x = 3; x < 253; ++x) ASSERT_EQ(std::memcmp(sc.F(x, y), sc.I(x, y), 4), 0) << x << "," << y;
  // Feathered: the new colour weighs x/64 at the left, y/64 at the top,
  // (W − x)/64 at the right, products in the corners.
  std::fill(sc.fg.begin(), sc.fg.end(), 0xA5);
  EXPECT_EQ(_kvRecoverForeground(&sc.s.rec, 1), 0);
  // Blends the poison value with the image and truncates to int. The comparison is exact, so the
  // float steps matter. At (10, 100) the weight is 10 / 64 × 1 = 0.156; at (5, 6) it is 5 / 64 × 6
  // / 64 = 0.007.
  const auto expected = [&](int x, int y, int c) {
    const float u = x < 64 ? x / 64.0f : x > 256 - 64 ? (256 - x) / 64.0f : 1.0f;
    const float v = y < 64 ? y / 64.0f : y > 192 - 64 ? (192 - y) / 64.0f : 1.0f;
    const float r = u * v;
    return (int)(0xA5 * (1.0f - r) + r * sc.I(x, y)[c]);
  };
  // The points cover the left, top and right ramps, two corners and the unfeathered middle; all
  // lie inside the 3-pixel frame, where the foreground is written.
  for (const auto& [x, y] : {std::pair<int, int>{10, 100}, {100, 20}, {252, 100}, {5, 6}, {128, 96}, {250, 188}})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sc.F(x, y)[c], expected(x, y, c)) << x << "," << y << " channel " << c;
}

TEST(ForegroundTree, TooFewConstraintsLeaveEverythingAsItWas) {
  Scene sc;
  ASSERT_TRUE(sc.load(120, 90, 10)) << "missing photographs";
  sc.s.rec.border = 0;
  for (int y = 0; y < 90; ++y) sc.s.a(5, y) = 255;  // keep but no cut
  const std::vector<unsigned char> alpha = sc.s.alpha;
  // The result is 1 even though nothing is recovered, so only the untouched buffers tell the two
  // outcomes apart.
  EXPECT_EQ(kvRecoverForegroundKDTree(&sc.s.rec), 1);
  EXPECT_EQ(sc.s.alpha, alpha);
  EXPECT_EQ(sc.fg, std::vector<unsigned char>(sc.fg.size(), 0xA5));
}

// Replaces the per-leaf recovery with one that logs the window of each call and then runs the real
// cell recovery. The constructor needs the start and row length of the alpha buffer that the
// windows will point into.
struct LeafSeam {
  decltype(recoverForegroundLeafCell) saved = recoverForegroundLeafCell;
  static inline std::vector<cv::Rect> windows;
  static inline unsigned char* base = nullptr;
  static inline int step = 0;
  static int record(MaskBuffers* r, unsigned char flag) {
    // The record carries no position, so it is worked out from the alpha pointer: with a step of
    // 160, an offset of 325 is column 5 of row 2.
    const intptr_t offset = r->alpha - base;
    windows.push_back(cv::Rect((int)(offset % step), (int)(offset / step), r->roiWidth, r->roiHeight));
    return _kvRecoverForegroundCell(r, flag);
  }
  LeafSeam(unsigned char* b, int s) {
    windows.clear();
    base = b;
    step = s;
    recoverForegroundLeafCell = record;
  }
  ~LeafSeam() { recoverForegroundLeafCell = saved; }
};

TEST(ForegroundTree, EveryLeafOfEachPassGetsItsWindowAndTheAlphaComesBack) {
  Scene sc;
  ASSERT_TRUE(sc.load(160, 120, 12)) << "missing photographs";
  // A full column of keep on the left and one of cut on the right supply both kinds of constraint,
  // which the tree recovery needs before it does anything.
  for (int y = 0; y < 120; ++y) {
    sc.s.a(2, y) = 255;
    sc.s.a(157, y) = 1;
  }
  sc.s.a(80, 60) = 254;  // reads as 255 inside; must come back as 254
  sc.s.rec.border = 0;
  const std::vector<unsigned char> alpha = sc.s.alpha;
  // The windows can be located only because the leaf records point into the caller's own alpha
  // buffer, not into a copy.
  LeafSeam seam(sc.s.alpha.data(), 160);
  EXPECT_EQ(kvRecoverForegroundKDTree(&sc.s.rec), 1);
  EXPECT_EQ(sc.s.alpha, alpha);
  ASSERT_FALSE(seam.windows.empty());
  for (const cv::Rect& r : seam.windows) {
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, 160);
    EXPECT_LE(r.y + r.height, 120);
  }
  EXPECT_NE(sc.F(80, 60)[0], 0xA5);  // recovered into the foreground buffer

  // The walk on a tree of its own: one window per leaf of the pass, each the
  // leaf widened by half its size on every side.
  KDCellTree tree{};
  GIMG<unsigned char> known(160, 120), a(160, 120), p0(160, 120), p1(160, 120), p2(160, 120);
  mask_test::fill(known, [](int, int q) { return q < 20 || q >= 140 ? 255 : 0; });
  // The two known bands carry alpha 255 and 0; what lies between them is unknown and starts at
  // 128.
  mask_test::fill(a, [](int, int q) { return q < 20 ? 255 : q >= 140 ? 0 : 128; });
  for (GIMG<unsigned char>* p : {&p0, &p1, &p2}) mask_test::fillRandom(*p, 3, 0, 255);
  unsigned char* const planes[3] = {p0.data, p1.data, p2.data};
  // The tree has the size of the scene, so the scene's foreground buffer serves as its output.
  initKDCellTree(&tree, known.data, known.pitch, planes, p0.pitch, a.data, a.pitch, sc.fg.data(), 160 * 4, 160, 120,
                 nullptr);
  constructTree(&tree, tree.root);
  for (const int pass : {1, 0}) {
    std::vector<cv::Rect> expected;
    // Collected in the order in which the leaves are visited; the comparison below depends on that
    // order as well as on the windows.
    forEachSolvableLeaf(&tree, tree.root, pass, [&](KDCellNode* n) {
      // The far bounds x1 and y1 are inclusive, hence the + 1. A leaf over columns 40 to 59 is 20
      // wide and widens to 30 to 69; one over 0 to 19 is clamped to 0 to 29.
      const int lw = n->x1 - n->x0 + 1, lh = n->y1 - n->y0 + 1;
      const int x0 = std::max(n->x0 - lw / 2, 0), y0 = std::max(n->y0 - lh / 2, 0);
      const int x1 = std::min(n->x1 + lw / 2, 159), y1 = std::min(n->y1 + lh / 2, 119);
      expected.push_back(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
    });
    // Nested inside the outer seam: it clears the shared list and switches to this tree's alpha
    // buffer and pitch, then hands back to the outer seam's function at the end of each pass.
    LeafSeam walk(a.data, a.pitch);
    recoverForegroundLeafCells(&tree, tree.root, pass);
    EXPECT_EQ(walk.windows, expected) << "pass " << pass;
  }
  // The tree itself is a local variable, but its nodes have to be released explicitly.
  releaseTreeNodes(&tree, tree.root);
}

}  // namespace
