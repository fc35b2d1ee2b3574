// The k-d cell tree: construction on synthetic masks (splits, codes, passes,
// leaf counts), the memory limit, the leaf solves and their marking, the pass
// order, and the release of every node.

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "kvmasklib/KDTree_Veilcut.h"
#include "mask_blocks_fixture.h"

namespace {

// The rasters of a W × H region (padded pitches) and a tree over them,
// released however the test ends.
struct Region {
  int W, H, pitch;
  std::vector<unsigned char> mask, alpha, planes[3];
  KDCellTree tree{};

  Region(int w, int h) : W(w), H(h), pitch(w + 3), mask((size_t)pitch * h, 255), alpha((size_t)pitch * h, 0) {
    std::mt19937 rng(5);
    for (auto& p : planes) {
      p.resize((size_t)pitch * h);
      for (auto& v : p) v = (unsigned char)(100 + rng() % 40);
    }
  }
  ~Region() { releaseTreeNodes(&tree, tree.root); }
  unsigned char& m(int x, int y) { return mask[(size_t)y * pitch + x]; }
  unsigned char& a(int x, int y) { return alpha[(size_t)y * pitch + x]; }
  // Pixel (x, y): undecided, or constrained with the given alpha.
  void set(int x, int y, bool undecided, unsigned char value = 0) {
    m(x, y) = undecided ? 0 : 255;
    a(x, y) = undecided ? 128 : value;
  }
  void init() {
    unsigned char* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    initKDCellTree(&tree, mask.data(), pitch, p, pitch, alpha.data(), pitch, nullptr, 0, W, H, nullptr);
  }
  void construct() {
    init();
    ASSERT_EQ(constructTree(&tree, tree.root), tree.root);
  }
};

struct Leaf {
  int x0, x1, y0, y1, pass;
  bool operator==(const Leaf& o) const {
    return x0 == o.x0 && x1 == o.x1 && y0 == o.y0 && y1 == o.y1 && pass == o.pass;
  }
};
std::ostream& operator<<(std::ostream& os, const Leaf& l) {
  return os << "[" << l.x0 << ".." << l.x1 << " x " << l.y0 << ".." << l.y1 << " pass " << l.pass << "]";
}

void collectLeaves(const KDCellNode* n, std::vector<Leaf>& out) {
  if (!n) return;
  if (!n->childA && !n->childB) {
    out.push_back({n->x0, n->x1, n->y0, n->y1, n->pass});
    return;
  }
  collectLeaves(n->childA, out);
  collectLeaves(n->childB, out);
}

// An 80 × 30 region whose undecided pixels are row 15 and column 39: they
// spread along the rows, so the root splits at column 39.
void crossAt39(Region& r, const std::function<unsigned char(int, int)>& constraint) {
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) r.set(x, y, y == 15 || x == 39, constraint(x, y));
}

struct TreeCase {
  const char* name;
  int w, h;
  std::function<void(Region&)> paint;
  std::vector<Leaf> leaves;
};

TEST(KDCellTree, ConstructionOnSyntheticMasks) {
  const TreeCase cases[] = {
      {"a region narrower than 12 is one pass-1 leaf",
       10,
       40,
       [](Region& r) {
         for (int y = 0; y < 40; ++y)
           for (int x = 0; x < 10; ++x) r.set(x, y, x == 5, 255);
       },
       {{0, 9, 0, 39, 1}}},
      {"foreground-only against background-only halves: a pass-1 leaf",
       80,
       30,
       [](Region& r) { crossAt39(r, [](int x, int) { return x < 39 ? 255 : 0; }); },
       {{0, 79, 0, 29, 1}}},
      {"two foreground-only halves: two pass-0 leaves sharing column 39",
       80,
       30,
       [](Region& r) { crossAt39(r, [](int, int) { return 255; }); },
       {{0, 39, 0, 29, 0}, {39, 79, 0, 29, 0}}},
      {"two background-only halves: two pass-0 leaves",
       80,
       30,
       [](Region& r) { crossAt39(r, [](int, int) { return 5; }); },
       {{0, 39, 0, 29, 0}, {39, 79, 0, 29, 0}}},
      {"no constraint at all: two pass-0 leaves",
       80,
       30,
       [](Region& r) {
         for (int y = 0; y < 30; ++y)
           for (int x = 0; x < 80; ++x) r.set(x, y, true);
       },
       {{0, 39, 0, 29, 0}, {39, 79, 0, 29, 0}}},
      {"equal spreads split at the row",
       41,
       41,
       [](Region& r) {
         for (int y = 0; y < 41; ++y)
           for (int x = 0; x < 41; ++x) r.set(x, y, x == 20 || y == 20, 200);
       },
       {{0, 40, 0, 20, 0}, {0, 40, 20, 40, 0}}},
      {"a fully constrained region ends as one pass-1 leaf",
       60,
       50,
       [](Region& r) {
         for (int y = 0; y < 50; ++y)
           for (int x = 0; x < 60; ++x) r.set(x, y, false, x < 30 ? 255 : 0);
       },
       {{0, 59, 0, 49, 1}}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(c.w, c.h);
    c.paint(r);
    r.construct();
    std::vector<Leaf> leaves;
    collectLeaves(r.tree.root, leaves);
    EXPECT_EQ(leaves, c.leaves);
    EXPECT_EQ(r.tree.leafCount, (int)c.leaves.size());
  }
}

// Construction on a textured mask: the leaves tile the region (split lines
// shared), leafCount counts them, and every pass-0 leaf holds constraints of
// one kind only.
TEST(KDCellTree, LeavesTileTheRegion) {
  Region r(200, 150);
  std::mt19937 rng(9);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool band = std::abs(x - 100 - (int)(30 * std::sin(y * 0.05))) < 6 || (rng() % 50) == 0;
      r.set(x, y, band, x < 100 ? 255 : 0);
    }
  r.construct();
  std::vector<Leaf> leaves;
  collectLeaves(r.tree.root, leaves);
  EXPECT_EQ(r.tree.leafCount, (int)leaves.size());
  EXPECT_GT(leaves.size(), 2u);
  std::vector<int> cover(200 * 150, 0);
  for (const Leaf& l : leaves) {
    for (int y = l.y0; y <= l.y1; ++y)
      for (int x = l.x0; x <= l.x1; ++x) ++cover[y * 200 + x];
    if (l.pass == 0) {
      KDCellNode n{};
      n.x0 = l.x0, n.x1 = l.x1, n.y0 = l.y0, n.y1 = l.y1;
      n.knownMask = &r.m(l.x0, l.y0);
      n.alpha = &r.a(l.x0, l.y0);
      const int code = checkTermination(&r.tree, &n);
      EXPECT_TRUE(code == 1 || code == 2) << l << " code " << code;
    }
  }
  for (int v : cover) ASSERT_GE(v, 1);
}

TEST(KDCellTree, TerminationCodes) {
  Region r(40, 30);
  r.init();
  KDCellNode n = *r.tree.root;
  auto code = [&]() { return checkTermination(&r.tree, &n); };
  EXPECT_EQ(code(), 2);  // alpha 0 everywhere: no foreground constraint
  r.a(3, 4) = 6;
  EXPECT_EQ(code(), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) r.a(x, y) = 200;
  EXPECT_EQ(code(), 1);
  r.a(3, 4) = 5;  // 5 is still background
  EXPECT_EQ(code(), 0);
  r.a(3, 4) = 200;
  r.m(7, 7) = 0;
  r.a(7, 7) = 0;  // an undecided pixel's alpha does not count
  EXPECT_EQ(code(), 1);
  n.x1 = 10;  // 11 wide
  EXPECT_EQ(code(), 4);
}

TEST(KDCellTree, MemoryLimitIsHalfAMillionPixelsToSolve) {
  for (int toSolve : {500000, 500001}) {
    Region r(1000, 501);
    int n = 0;
    for (int y = 0; y < 501 && n < toSolve; ++y)
      for (int x = 0; x < 1000 && n < toSolve; ++x, ++n) r.m(x, y) = (n % 2) ? 0 : 126;  // even: to solve
    r.init();                                                                            // the root is the only leaf
    EXPECT_EQ(mask_test::thrownInt([&] { checkMemoryUsage(&r.tree, r.tree.root); }), toSolve > 500000 ? -1 : 0)
        << toSolve;
  }
}

TEST(KDCellTree, SolvedWindowsAreMarkedFromColumnAndRowNine) {
  // Two pass-0 leaves of foreground constraints; the left one touches the
  // region's top-left corner, so its window is clipped at 0 there.
  Region r(80, 30);
  crossAt39(r, [](int, int) { return 255; });
  r.construct();
  solveLeafCells(&r.tree, r.tree.root, 0);
  EXPECT_EQ(r.m(8, 15), 0);    // solved but outside the marked rectangle
  EXPECT_EQ(r.m(9, 15), 255);  // window column 9
  EXPECT_EQ(r.m(39, 8), 0);
  EXPECT_EQ(r.m(39, 9), 255);  // window row 9
  EXPECT_EQ(r.m(39, 20), 255);
  EXPECT_EQ(r.m(39, 21), 0);  // beyond row h′ − 10 of both windows
  // The undecided pixels were solved from foreground-only constraints.
  for (int x = 0; x < 80; ++x) EXPECT_GE(r.a(x, 15), 250) << x;
}

TEST(KDCellTree, PassOneLeavesAreSolvedBeforePassZero) {
  // Left half: foreground above row 15, background below (split further
  // into pass-1 leaves); right half: foreground only (one pass-0 leaf).
  Region r(80, 30);
  crossAt39(r, [](int x, int y) { return x < 39 && y > 15 ? 0 : 255; });
  r.construct();
  std::vector<Leaf> leaves;
  collectLeaves(r.tree.root, leaves);
  int passOne = 0;
  for (const Leaf& l : leaves) passOne += l.pass == 1;
  ASSERT_GT(passOne, 0);
  ASSERT_EQ(leaves.back(), (Leaf{39, 79, 0, 29, 0}));

  solveLeafCells(&r.tree, r.tree.root, 1);
  EXPECT_EQ(r.m(60, 15), 0);  // deep in the pass-0 leaf: not solved yet
  EXPECT_EQ(r.a(60, 15), 128);
  EXPECT_EQ(r.m(20, 15), 255);  // inside a pass-1 leaf's marked rectangle
  solveLeafCells(&r.tree, r.tree.root, 0);
  EXPECT_EQ(r.m(60, 15), 255);
  EXPECT_GE(r.a(60, 15), 250);
}

TEST(KDCellTree, WindowsWithFewerThanThreePixelsToSolveAreOnlyMarked) {
  Region r(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) r.set(x, y, false, x < 20 ? 255 : 0);
  r.set(20, 20, true);
  r.set(21, 20, true);
  r.init();
  r.tree.root->pass = 1;
  const std::vector<unsigned char> alphaBefore = r.alpha;
  GIMG<unsigned char> planes[3] = {{40, 40, r.planes[0].data(), r.pitch},
                                   {40, 40, r.planes[1].data(), r.pitch},
                                   {40, 40, r.planes[2].data(), r.pitch}};
  GIMG<unsigned char> mask(40, 40, r.mask.data(), r.pitch), alpha(40, 40, r.alpha.data(), r.pitch);
  GIMG<unsigned char>* const views[4] = {&planes[0], &planes[1], &planes[2], &alpha};
  EXPECT_EQ(computeAlphaCell(views, &mask, &alpha, 1), -5);
  EXPECT_EQ(r.alpha, alphaBefore);
  solveLeafCells(&r.tree, r.tree.root, 1);
  EXPECT_EQ(r.a(20, 20), 128);  // not solved
  EXPECT_EQ(r.m(20, 20), 255);  // but marked
}

// The windows' systems are prepared ahead of their solves, by helpers that
// take the windows in turn; the alpha and the known mask must still be the
// window-by-window solve's to the bit, on any thread count: a wavy keep/cut
// edge with an undecided band and undecided patches inside both sides, cut
// into overlapping windows of both passes.
TEST(KDCellTree, WindowsPreparedAheadGiveTheWindowByWindowMatte) {
  const auto paint = [](Region& r) {
    for (int y = 0; y < r.H; ++y)
      for (int x = 0; x < r.W; ++x) {
        const double edge = 80 + 25 * std::sin(y * 0.07);
        const bool patch = (x / 20 + y / 20) % 5 == 0 && (x % 20 < 7) && (y % 20 < 7);
        r.set(x, y, std::fabs(x - edge) < 6 || patch, x < edge ? 255 : 0);
      }
  };
  Region byWindow(170, 130);
  paint(byWindow);
  byWindow.construct();
  KDCellTree& t = byWindow.tree;
  for (const int pass : {1, 0})
    forEachSolvableLeaf(&t, t.root, pass, [&](KDCellNode* leaf) {
      const int x0 = std::max(leaf->x0 - 10, 0), y0 = std::max(leaf->y0 - 10, 0);
      const int w = std::min(leaf->x1 + 10, t.width - 1) - x0 + 1, h = std::min(leaf->y1 + 10, t.height - 1) - y0 + 1;
      const auto at = [&](std::vector<unsigned char>& v) { return v.data() + (size_t)y0 * byWindow.pitch + x0; };
      GIMG<unsigned char> p0(w, h, at(byWindow.planes[0]), byWindow.pitch), p1(w, h, at(byWindow.planes[1]), byWindow.pitch),
          p2(w, h, at(byWindow.planes[2]), byWindow.pitch), mask(w, h, at(byWindow.mask), byWindow.pitch),
          alpha(w, h, at(byWindow.alpha), byWindow.pitch);
      GIMG<unsigned char>* const views[4] = {&p0, &p1, &p2, &alpha};
      computeAlphaCell(views, &mask, &alpha, 1);
      for (int y = 9; y <= h - 10; ++y)
        for (int x = 9; x <= w - 10; ++x) mask.roiRow(y)[x] = 255;
    });
  const int team = omp_get_max_threads();
  for (const int threads : {1, 2, 6}) {
    SCOPED_TRACE(threads);
    Region ahead(170, 130);
    paint(ahead);
    ahead.construct();
    std::vector<Leaf> leaves;
    collectLeaves(ahead.tree.root, leaves);
    int passOne = 0;
    for (const Leaf& l : leaves) passOne += l.pass == 1;
    ASSERT_GT(passOne, 1);
    ASSERT_GT((int)leaves.size() - passOne, 1);
    omp_set_num_threads(threads);
    solveAllLeafCells(&ahead.tree, ahead.tree.root);
    omp_set_num_threads(team);
    EXPECT_EQ(ahead.alpha, byWindow.alpha);
    EXPECT_EQ(ahead.mask, byWindow.mask);
  }
}

TEST(KDCellTree, ReleaseFreesEveryNodeTheRootIncluded) {
  Region r(200, 150);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) r.set(x, y, (x + y) % 17 == 0, (x / 25 + y / 25) % 2 ? 255 : 0);
  r.construct();
  ASSERT_GT(r.tree.leafCount, 3);
  releaseTreeNodes(&r.tree, r.tree.root);
  EXPECT_EQ(r.tree.root, nullptr);  // the sanitizer build checks that nothing leaks
}

}  // namespace
