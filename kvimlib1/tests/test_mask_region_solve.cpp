// The region solve: the stroke bounding box, the level plan of the solve and
// its refinement windows, the level solve's early results and the keep/cut
// solve of one region of a mask record.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kvimlibMask.h"
#include "mask_engine_fixture.h"
#include "src/mask_if.h"

namespace {

// ---- kvMaskBBox -------------------------------------------------------------

struct Box {
  int x = -9, w = -9, y = -9, h = -9, keep = -9, cut = -9;
};

Box bbox(const std::vector<unsigned char>& map, int width, int height) {
  Box b;
  EXPECT_EQ(kvMaskBBox(0, map.data(), width, width, height, &b.x, &b.w, &b.y, &b.h, &b.keep, &b.cut, 0, 255, 1), 1);
  return b;
}

TEST(MaskBBox, BoxOfTheUndecidedPixelsWithMarginsOf12) {
  // Decided: keep 255 and cut 1 alternate; undecided pixels as listed.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> undecided;  // (x, y)
    bool wholeRow5;
    Box expected;
  } cases[] = {
      {"one pixel in the middle", {{50, 50}}, false, {38, 25, 38, 25, 0, 0}},
      {"only row 5: shorter than 24", {}, true, {0, 0, 0, 0, -1, -1}},
      {"an area at the right edge", {{97, 40}, {99, 60}}, false, {85, 15, 28, 45, 0, 0}},
      {"an area at the top left", {{0, 0}, {3, 20}}, false, {0, 16, 0, 33, 0, 0}},
      {"nothing undecided", {}, false, {0, 0, 0, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> map(100 * 100);
    for (int i = 0; i < 100 * 100; ++i) map[i] = i % 3 ? 255 : 1;
    for (auto [x, y] : c.undecided) map[y * 100 + x] = 126;
    if (c.wholeRow5)
      for (int x = 0; x < 100; ++x) map[5 * 100 + x] = 126;
    Box b = bbox(map, 100, 100);
    EXPECT_EQ(b.x, c.expected.x) << c.name;
    EXPECT_EQ(b.w, c.expected.w) << c.name;
    EXPECT_EQ(b.y, c.expected.y) << c.name;
    EXPECT_EQ(b.h, c.expected.h) << c.name;
    if (c.expected.keep < 0) {
      EXPECT_EQ(b.keep, -1) << c.name;
      EXPECT_EQ(b.cut, -1) << c.name;
    } else {
      // The counts cover the box only.
      int keep = 0, cut = 0;
      for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x) {
          keep += map[y * 100 + x] == 255;
          cut += map[y * 100 + x] == 1;
        }
      EXPECT_EQ(b.keep, keep) << c.name;
      EXPECT_EQ(b.cut, cut) << c.name;
    }
  }
}

TEST(MaskBBox, SixteenBitLevelsAndMissingCountPointers) {
  // 16-bit levels × 128: at least 32640 or at most 128 is decided; the row
  // length stays in bytes (rows padded to 120 values).
  const int w = 100, h = 60, pitchValues = 120;
  std::vector<uint16_t> map((size_t)pitchValues * h, 32640);
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; ++x) map[(size_t)y * pitchValues + x] = 128;
  map[(size_t)30 * pitchValues + 40] = 32639;
  map[(size_t)31 * pitchValues + 70] = 129;
  Box b;
  kvMaskBBox(1, map.data(), pitchValues * 2, w, h, &b.x, &b.w, &b.y, &b.h, &b.keep, &b.cut, 0, 255, 1);
  EXPECT_EQ(b.x, 28);
  EXPECT_EQ(b.w, 55);  // columns 28 … 82
  EXPECT_EQ(b.y, 18);
  EXPECT_EQ(b.h, 26);  // rows 18 … 43
  EXPECT_EQ(b.keep + b.cut, 55 * 26 - 2);
  // Counts need both pointers.
  Box c;
  kvMaskBBox(1, map.data(), pitchValues * 2, w, h, &c.x, &c.w, &c.y, &c.h, &c.keep, nullptr, 0, 255, 1);
  EXPECT_EQ(c.keep, -9);
  EXPECT_EQ(c.x, 28);
}

// ---- the level plan and the refinement windows --------------------------------

TEST(MaskLevelPlan, LevelFromTheFreeAndAllPixelsAgainstTheBudget) {
  struct Case {
    int64_t free, pixels, budget;
    int refine, level, refineLevel, upsampleTo;
  } cases[] = {
      {400000, 1000000, 2000000, 1, 0, -1, 0},    // r 0.6: level 0, no refinement
      {1000000, 4000000, 2000000, 1, 1, 0, 0},    // r 2.4: level 1, refined at level 0
      {1000000, 4000000, 2000000, 0, 1, -1, 0},   // without refine: up-sampled only
      {0, 10000000, 3000000, 1, 1, 0, 0},         // r exactly 4
      {0, 20000000, 3000000, 1, 2, 1, 1},         // r exactly 8
      {0, 20000001, 3000000, 1, 3, 1, 1},         // just above 8
      {9000000, 9000000, 2000000, 0, 3, -1, 0},   // 1.944 per free pixel: r 8.7
  };
  for (const Case& c : cases) {
    const MaskSolvePlan p = maskSolvePlan(c.free, c.pixels, c.budget, c.refine);
    EXPECT_EQ(p.level, c.level) << c.free << "/" << c.pixels;
    EXPECT_EQ(p.refineLevel, c.refineLevel) << c.free << "/" << c.pixels;
    EXPECT_EQ(p.upsampleTo, c.upsampleTo) << c.free << "/" << c.pixels;
  }
}

TEST(MaskLevelPlan, RefinementWindowsOverlapAndTheLastEndsAtTheEdge) {
  const std::vector<RefineWindow> wins = refineWindows(800, 600, 2000000);
  ASSERT_EQ(wins.size(), 4u);
  const int xs[4] = {0, 360, 0, 360}, ys[4] = {0, 0, 270, 270};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wins[i].x, xs[i]) << i;
    EXPECT_EQ(wins[i].y, ys[i]) << i;
    EXPECT_EQ(wins[i].width, 440) << i;
    EXPECT_EQ(wins[i].height, 330) << i;
    EXPECT_EQ(wins[i].left, xs[i] ? 4 : 0) << i;
    EXPECT_EQ(wins[i].right, xs[i] ? 0 : 4) << i;
    EXPECT_EQ(wins[i].top, ys[i] ? 4 : 0) << i;
    EXPECT_EQ(wins[i].bottom, ys[i] ? 0 : 4) << i;
  }
  // A level no larger than the window side is one window without bands.
  const std::vector<RefineWindow> one = refineWindows(500, 300, 2000000);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].width, 500);
  EXPECT_EQ(one[0].height, 300);
  EXPECT_EQ(one[0].left + one[0].right + one[0].top + one[0].bottom, 0);
  // A small budget makes small windows (side trunc(√(B·1000/1940)) = 100).
  const std::vector<RefineWindow> small = refineWindows(250, 120, 19400);
  EXPECT_GT(small.size(), 2u);
  for (const RefineWindow& w : small) {
    EXPECT_LE(w.x + w.width, 250);
    EXPECT_LE(w.y + w.height, 120);
  }
  EXPECT_EQ(small.back().x + small.back().width, 250);
  EXPECT_EQ(small.back().y + small.back().height, 120);
}

// ---- kvMapAlphaProc and refineAlphaMW ------------------------------------------

struct Level {
  int w, h;
  GIMG<unsigned char> R, G, B, T, A;
  Level(int w_, int h_) : w(w_), h(h_), R(w_, h_), G(w_, h_), B(w_, h_), T(w_, h_), A(w_, h_) {
    mask_test::fillRandom(R, 1, 0, 255);
    mask_test::fillRandom(G, 2, 0, 255);
    mask_test::fillRandom(B, 3, 0, 255);
    mask_test::fill(T, [](int, int) { return 0; });
    mask_test::fill(A, [](int r, int q) { return (r * 7 + q * 3) % 256; });
  }
  GIMG<unsigned char>* planes[3] = {&R, &G, &B};
};

TEST(MaskLevelSolve, EarlyResultsLeaveTheAlphaUnchanged) {
  {
    Level l(40, 30);  // nothing fixed
    const std::vector<unsigned char> before = mask_test::pixels(l.A);
    EXPECT_EQ(kvMapAlphaProc(l.planes, &l.T, &l.A, 1, true, 2000000), -5);
    EXPECT_EQ(mask_test::pixels(l.A), before);
  }
  {
    Level l(40, 30);  // two free pixels
    mask_test::fill(l.T, [](int r, int q) { return r == 10 && (q == 4 || q == 5) ? 0 : 255; });
    const std::vector<unsigned char> before = mask_test::pixels(l.A);
    EXPECT_EQ(kvMapAlphaProc(l.planes, &l.T, &l.A, 1, true, 2000000), 1);
    EXPECT_EQ(mask_test::pixels(l.A), before);
  }
}

TEST(MaskLevelSolve, RefinementKeepsFixedPixelsAndSkipsNearlyFixedWindows) {
  Level l(250, 120);
  // Keep on the left, cut on the right, a free band between.
  mask_test::fill(l.T, [](int, int q) { return q < 100 || q >= 150 ? 255 : 0; });
  mask_test::fill(l.A, [](int, int q) { return q < 100 ? 255 : q >= 150 ? 0 : 128; });
  EXPECT_EQ(refineAlphaMW(l.planes, &l.T, &l.A, true, 19400), 0);
  for (int r = 0; r < l.h; ++r)
    for (int q = 0; q < l.w; ++q) {
      if (q < 100) {
        ASSERT_EQ(l.A.row(r)[q], 255) << q << "," << r;
      }
      if (q >= 150) {
        ASSERT_EQ(l.A.row(r)[q], 0) << q << "," << r;
      }
    }
  // The band is solved: from high near the keep side to low near the cut.
  double nearKeep = 0, nearCut = 0;
  for (int r = 0; r < l.h; ++r) {
    nearKeep += l.A.row(r)[102];
    nearCut += l.A.row(r)[147];
  }
  EXPECT_GT(nearKeep / l.h, nearCut / l.h + 50);

  // Only five free pixels: no window is solved.
  Level m(60, 40);
  mask_test::fill(m.T, [](int r, int q) { return r == 20 && q >= 30 && q < 35 ? 0 : 255; });
  const std::vector<unsigned char> before = mask_test::pixels(m.A);
  EXPECT_EQ(refineAlphaMW(m.planes, &m.T, &m.A, false, 2000000), 0);
  EXPECT_EQ(mask_test::pixels(m.A), before);
}

// ---- kvKeepCutToAlphaOriginal ----------------------------------------------------

struct Region {
  mask_test::MaskScene scene;
  int32_t geometry[6];
  bool load(int w, int h) {
    if (!scene.load(w, h, w / 5, 5)) return false;
    std::copy(scene.alpha.begin(), scene.alpha.end(), scene.stroke.begin());
    const int32_t g[6] = {w, h, 0, 0, w, h};
    std::copy(g, g + 6, geometry);
    return true;
  }
  // Fixes a rectangle of the record as the region.
  void region(int x, int y, int w, int h) {
    scene.rec.roiX = x;
    scene.rec.roiY = y;
    scene.rec.roiWidth = w;
    scene.rec.roiHeight = h;
  }
};

std::vector<unsigned char> brushRecovered(const mask_test::MaskScene& s) {
  std::vector<unsigned char> out = s.alpha;
  for (size_t i = 0; i < out.size(); ++i) out[i] = (s.stroke[i] & 1) ? s.stroke[i] : (unsigned char)(out[i] & 0xFE);
  return out;
}

TEST(MaskRegionSolve, BoundingBoxModeRefusesOneSidedOrSettledRegions) {
  Region r;
  ASSERT_TRUE(r.load(120, 90)) << "missing photographs";
  r.scene.rec.border = 0;
  // Keep strokes but no cut: −5, the painted pixels back from the stroke map.
  for (auto& v : r.scene.alpha)
    if (v == 1) v = 126;
  r.scene.a(3, 3) = 127;  // a stale flag without a stroke: dropped
  const std::vector<unsigned char> expected = brushRecovered(r.scene);
  EXPECT_EQ(kvKeepCutToAlphaOriginal(&r.scene.rec, 1, r.geometry), -5);
  EXPECT_EQ(r.scene.alpha, expected);

  // At most two undecided pixels: 1 without a solve.
  Region s;
  ASSERT_TRUE(s.load(120, 90));
  s.scene.rec.border = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) s.scene.a(x, y) = x < 60 ? 255 : 1;
  s.scene.a(60, 40) = s.scene.a(61, 40) = 126;
  const std::vector<unsigned char> settled = brushRecovered(s.scene);
  EXPECT_EQ(kvKeepCutToAlphaOriginal(&s.scene.rec, 1, s.geometry), 1);
  EXPECT_EQ(s.scene.alpha, settled);
}

TEST(MaskRegionSolve, FrameHeldExceptAlongSidesNearTheImageBorder) {
  Region r;
  ASSERT_TRUE(r.load(160, 120)) << "missing photographs";
  // Every free pixel holds 200 (even); the region's left side lies 5 pixels
  // from the full image's left edge, the other sides far inside.
  for (auto& v : r.scene.alpha)
    if (v == 126) v = 200;
  r.scene.a(158, 60) = 126;  // free although inside the right-hand band
  const int32_t geometry[6] = {2000, 1500, 5, 300, 160, 120};
  const std::vector<unsigned char> entry = r.scene.alpha;
  EXPECT_EQ(kvKeepCutToAlphaOriginal(&r.scene.rec, 1, geometry), 1);
  const auto entryAt = [&](int x, int y) { return entry[(size_t)y * 160 + x]; };
  int leftChanged = 0;
  for (int y = 5; y < 115; ++y) {
    if (y != 60) {
      EXPECT_EQ(r.scene.a(158, y), 200) << y;  // right band held
    }
    leftChanged += r.scene.a(1, y) != 200;               // left band solved
  }
  for (int x = 5; x < 155; ++x) {
    EXPECT_EQ(r.scene.a(x, 1), entryAt(x, 1)) << x;  // top and bottom bands held
    EXPECT_EQ(r.scene.a(x, 118), entryAt(x, 118)) << x;
  }
  EXPECT_GT(leftChanged, 100);
  EXPECT_NE(r.scene.a(158, 60), 126);
  EXPECT_EQ(r.scene.a(158, 60) & 1, 0);
  // Every hard pixel comes back with its entry value; the rest lose bit 0.
  for (size_t i = 0; i < entry.size(); ++i)
    if (entry[i] & 1) {
      ASSERT_EQ(r.scene.alpha[i], entry[i]) << i;
    }
}

TEST(MaskRegionSolve, HardPixelsKeepTheirEntryValuesFlagIncluded) {
  Region r;
  ASSERT_TRUE(r.load(150, 100)) << "missing photographs";
  r.scene.rec.border = 0;
  // Painted partial levels among the keep and cut strokes.
  for (int i = 0; i < 40; ++i) r.scene.a(20 + 3 * i, 10 + (i * 7) % 80) = (unsigned char)((i * 53 % 254) | 1);
  std::copy(r.scene.alpha.begin(), r.scene.alpha.end(), r.scene.stroke.begin());
  const std::vector<unsigned char> entry = r.scene.alpha;
  EXPECT_EQ(kvKeepCutToAlphaOriginal(&r.scene.rec, 1, r.geometry), 1);
  for (size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] & 1) {
      ASSERT_EQ(r.scene.alpha[i], entry[i]) << i;
    } else {
      ASSERT_EQ(r.scene.alpha[i] & 1, 0) << i;
    }
  }
}

TEST(MaskRegionSolve, SolvesTheGapBetweenTheStrokesAlongTheColourEdge) {
  for (const int border : {0, 4}) {
    Region r;
    ASSERT_TRUE(r.load(150, 100)) << "missing photographs";
    r.scene.rec.border = border;
    EXPECT_EQ(kvKeepCutToAlphaOriginal(&r.scene.rec, 1, r.geometry), 1);
    EXPECT_LT(r.scene.error(0, 30), 0.4 * r.scene.rampError(30, 30)) << "border " << border;
    EXPECT_LT(r.scene.error(30, 90), 3.0) << "border " << border;
  }
}

TEST(MaskRegionSolve, RegionsUnderThreePixelsAreLeftAsTheyAre) {
  Region r;
  ASSERT_TRUE(r.load(60, 40)) << "missing photographs";
  r.region(10, 10, 2, 30);
  const std::vector<unsigned char> before = r.scene.alpha;
  EXPECT_EQ(kvKeepCutToAlphaOriginal(&r.scene.rec, 1, r.geometry), 1);
  EXPECT_EQ(r.scene.alpha, before);
}

TEST(MaskRecoverBrush, OddStrokesBackEvenAlphaLosesItsFlag) {
  const int w = 6, h = 3;
  std::vector<unsigned char> alpha(w * h), stroke(w * h);
  for (int i = 0; i < w * h; ++i) {
    alpha[i] = (unsigned char)(i * 37 + 1);
    stroke[i] = (unsigned char)(i % 3 == 0 ? 2 * i + 1 : 2 * i);
  }
  MaskBuffers rec{};
  rec.alpha = alpha.data();
  rec.alphaStep = w;
  rec.stroke = stroke.data();
  rec.strokeStep = w;
  rec.width = w;
  rec.height = h;
  rec.roiX = 1;
  rec.roiY = 1;
  rec.roiWidth = 4;
  rec.roiHeight = 2;
  const std::vector<unsigned char> before = alpha;
  recoverBrushInfo(&rec);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      const bool inside = x >= 1 && x < 5 && y >= 1;
      const unsigned char expected =
          !inside ? before[i] : (stroke[i] & 1) ? stroke[i] : (unsigned char)(before[i] & 0xFE);
      EXPECT_EQ(alpha[i], expected) << x << "," << y;
    }
}

}  // namespace
