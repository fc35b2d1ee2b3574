// Shared-sample foreground and background estimation: rays, pair scores and
// variances, the refinement over the neighbourhood, failures and the 8-bit
// pipeline end to end.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "kvmasklib/FBSeperationSharedSample.h"
#include "mask_blocks_fixture.h"

namespace {

using mask_test::fill;

using Rgb = std::array<float, 3>;

Rgb colourAt(const IMG<float, 3>& img, int x, int y) {
  const float* p = img.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
void setColour(IMG<float, 3>& img, int x, int y, Rgb c) {
  float* p = img.row(y) + 3 * x;
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
}
template <typename F>
void fillColour(IMG<float, 3>& img, F f) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) setColour(img, x, y, f(x, y));
}

// ---- rays ----------------------------------------------------------------------------

std::vector<std::pair<int, int>> walk(float m, int ray, int x, int y, int w, int h) {
  std::vector<std::pair<int, int>> visited;
  ssWalkRay(m, ray, x, y, w, h, [&](int px, int py) {
    visited.push_back({px, py});
    return false;
  });
  return visited;
}

TEST(SharedSampleRays, BaseAnglesStepByTenDegreesAlongARowAndRepeatEveryThreeRows) {
  float slopes[4][27];
  ssSlopeTables(slopes);
  // Angles are compared modulo 180°: a slope names a line, not a direction.
  auto offBy = [](double degrees, double want) {
    const double d = std::fmod(std::fabs(degrees - want), 180.0);
    return std::min(d, 180.0 - d);
  };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 20; ++x) {
      const int index = ssSlopeIndex(x, y);
      EXPECT_EQ(index, ssSlopeIndex(x, y + 3));
      const double base = 30.0 * (y % 3) + 10.0 * (x % 9);
      for (int r = 0; r < 4; ++r)
        EXPECT_LT(offBy(std::atan(slopes[r][index]) * 180.0 / M_PI, base + 90.0 * r), 1e-3)
            << "ray " << r << " at " << x << ", " << y;
    }
}

TEST(SharedSampleRays, RaysOfBaseAngleZeroWalkRightUpLeftDown) {
  float slopes[4][27];
  ssSlopeTables(slopes);
  const int i = ssSlopeIndex(9, 3);
  ASSERT_EQ(i, 0);
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(walk(slopes[0][i], 0, 9, 3, 12, 6), (V{{9, 3}, {10, 3}, {11, 3}}));
  EXPECT_EQ(walk(slopes[1][i], 1, 9, 3, 12, 6), (V{{9, 3}, {9, 2}, {9, 1}, {9, 0}}));
  EXPECT_EQ(walk(slopes[2][i], 2, 2, 3, 12, 6), (V{{2, 3}, {1, 3}, {0, 3}}));
  EXPECT_EQ(walk(slopes[3][i], 3, 9, 3, 12, 6), (V{{9, 3}, {9, 4}, {9, 5}}));
  // From the last column a rightward ray visits only its own pixel.
  EXPECT_EQ(walk(0.3f, 0, 11, 2, 12, 6), (V{{11, 2}}));
  EXPECT_EQ(walk(-0.3f, 3, 11, 2, 12, 6), (V{{11, 2}}));
  // A steep ray rounds its column: x = trunc((py − c)/m + 0.5).
  EXPECT_EQ(walk(2.0f, 2, 4, 1, 12, 6), (V{{4, 1}, {5, 2}, {5, 3}, {6, 4}, {6, 5}}));
}

// A 19 × 7 colour image with a single listed pixel p = (9, 3), whose rays run
// right, up, left and down; every other pixel is undecided unless labelled.
struct CrossScene {
  static constexpr int W = 19, H = 7;
  IMG<float, 3> C{W, H}, F{W, H}, B{W, H};
  GIMG<unsigned char> K{W, H}, L{W, H};
  GIMG<float> A0{W, H}, SF{W, H}, SB{W, H};
  SSPoint p{9, 3};

  CrossScene() {
    fillColour(C, [](int, int) { return Rgb{0.5f, 0.5f, 0.5f}; });
    fill(K, [](int, int) { return 0; });
    fill(L, [](int, int) { return 0; });
    fill(A0, [](int, int) { return 0.0f; });
    fillColour(F, [](int, int) { return Rgb{-1, -1, -1}; });
    fillColour(B, [](int, int) { return Rgb{-1, -1, -1}; });
    fill(SF, [](int, int) { return -1.0f; });
    fill(SB, [](int, int) { return -1.0f; });
  }
  void label(int x, int y, unsigned char l, Rgb c) {
    K.row(y)[x] = 255;
    L.row(y)[x] = l;
    A0.row(y)[x] = l / 255.0f;
    setColour(C, x, y, c);
  }
  int run() { return sampleGathering(&F, &B, &SF, &SB, W, H, &p, 1, &C, &K, &L, &A0); }
};

const Rgb kFg{0.9f, 0.2f, 0.1f}, kBg{0.1f, 0.3f, 0.8f};

TEST(SharedSampleGathering, EqualScoresKeepTheFirstPairInBackgroundMajorOrder) {
  // Foreground samples right (ray 0) and left (ray 2), background samples
  // above (ray 1) and below (ray 3), all two pixels away with equal colours:
  // the four pairs score the same and the first (ray 1's background with ray
  // 0's foreground) wins. The variances tell the samples apart: the first
  // ones' windows hold brighter pixels than the others'.
  CrossScene s;
  s.label(11, 3, 255, kFg);
  s.label(7, 3, 255, kFg);
  s.label(9, 1, 1, kBg);
  s.label(9, 5, 1, kBg);
  setColour(s.C, 13, 3, Rgb{1, 1, 1});  // inside the window around (11, 3) only
  setColour(s.C, 10, 0, Rgb{1, 1, 1});  // inside the window around (9, 1) only
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(colourAt(s.F, 9, 3), kFg);
  EXPECT_EQ(colourAt(s.B, 9, 3), kBg);
  EXPECT_FLOAT_EQ(s.SF.row(3)[9], ssWindowVariance(s.C, CrossScene::W, CrossScene::H, 11, 3));
  EXPECT_FLOAT_EQ(s.SB.row(3)[9], ssWindowVariance(s.C, CrossScene::W, CrossScene::H, 9, 1));
  EXPECT_GT(s.SF.row(3)[9], ssWindowVariance(s.C, CrossScene::W, CrossScene::H, 7, 3));
  EXPECT_GT(s.SB.row(3)[9], ssWindowVariance(s.C, CrossScene::W, CrossScene::H, 9, 5));
}

TEST(SharedSampleGathering, RaysKeepTheirFirstSamplesAndPassOverOtherLabels) {
  CrossScene s;
  s.label(10, 3, 126, Rgb{0, 0, 0});  // known, neither label: walked through
  s.label(12, 3, 255, kFg);
  s.label(14, 3, 255, Rgb{0.7f, 0.7f, 0.0f});  // the same ray's second foreground
  s.label(9, 1, 1, kBg);
  s.label(9, 0, 1, Rgb{0.0f, 0.9f, 0.9f});  // the same ray's second background
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(colourAt(s.F, 9, 3), kFg);
  EXPECT_EQ(colourAt(s.B, 9, 3), kBg);
}

TEST(SharedSampleGathering, APixelWithoutAPairKeepsItsOutputs) {
  struct Case {
    const char* name;
    bool foreground, background;
    Rgb fg, bg;
  };
  const Case cases[] = {
      {"no foreground on any ray", false, true, kFg, kBg},
      {"no background on any ray", true, false, kFg, kBg},
      {"every score undefined (equal colours)", true, true, kFg, kFg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossScene s;
    if (c.foreground) s.label(12, 3, 255, c.fg);
    if (c.background) s.label(9, 0, 1, c.bg);
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(colourAt(s.F, 9, 3), (Rgb{-1, -1, -1}));
    EXPECT_EQ(colourAt(s.B, 9, 3), (Rgb{-1, -1, -1}));
    EXPECT_EQ(s.SF.row(3)[9], -1.0f);
    EXPECT_EQ(s.SB.row(3)[9], -1.0f);
  }
}

TEST(SharedSampleGathering, ClippedVarianceWindowsStillScaleByAFortieth) {
  IMG<float, 3> C(6, 5);
  fillColour(C, [](int x, int y) { return x == 0 && y == 0 ? Rgb{0, 0, 0} : Rgb{1, 0, 0}; });
  EXPECT_FLOAT_EQ(ssWindowVariance(C, 6, 5, 0, 0), 0.04f * 8);  // 3 × 3 inside, 8 of them red
  EXPECT_FLOAT_EQ(ssWindowVariance(C, 6, 5, 1, 0), 0.04f * 1);  // 4 × 3, one of them black
  EXPECT_FLOAT_EQ(ssWindowVariance(C, 6, 5, 2, 2), 0.04f * 1);  // 5 × 5 reaching the corner
  EXPECT_FLOAT_EQ(ssWindowVariance(C, 6, 5, 3, 2), 0.0f);
}

// ---- refinement -------------------------------------------------------------------------

// A 20 × 20 scene for sampleRefinement: every pixel has F = B = C (never
// shared) unless made usable; SF = SB = 0; alpha input 1 (the score is then
// ‖C(p) − F(q)‖).
struct RefineScene {
  static constexpr int W = 20, H = 20;
  IMG<float, 3> C{W, H}, F{W, H}, B{W, H}, Fhat{W, H}, Bhat{W, H};
  GIMG<float> SF{W, H}, SB{W, H}, alphaIn{W, H}, alphaOut{W, H};
  std::vector<SSPoint> list;

  RefineScene() {
    fillColour(C, [](int, int) { return Rgb{0.5f, 0.5f, 0.5f}; });
    fillColour(F, [](int, int) { return Rgb{0.5f, 0.5f, 0.5f}; });
    fillColour(B, [](int, int) { return Rgb{0.5f, 0.5f, 0.5f}; });
    fillColour(Fhat, [](int, int) { return Rgb{-1, -1, -1}; });
    fillColour(Bhat, [](int, int) { return Rgb{-1, -1, -1}; });
    fill(SF, [](int, int) { return 0.0f; });
    fill(SB, [](int, int) { return 0.0f; });
    fill(alphaIn, [](int, int) { return 1.0f; });
    fill(alphaOut, [](int, int) { return -7.0f; });
  }
  void usable(int x, int y, Rgb f, Rgb b) {
    setColour(F, x, y, f);
    setColour(B, x, y, b);
  }
  int run() {
    return sampleRefinement(&C, &F, &B, &SF, &SB, W, H, list.data(), (int)list.size(), &Fhat, &Bhat, &alphaOut,
                            &alphaIn);
  }
};

void expectNear(Rgb a, Rgb b) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-6f) << "channel " << c;
}

TEST(SharedSampleRefinement, TwoUsableNeighboursGiveTheirMean) {
  RefineScene s;
  s.list = {{10, 10}};
  s.usable(4, 5, Rgb{0.9f, 0.1f, 0.1f}, Rgb{0.0f, 0.0f, 0.4f});
  s.usable(16, 12, Rgb{0.7f, 0.3f, 0.1f}, Rgb{0.0f, 0.2f, 0.6f});
  ASSERT_EQ(s.run(), 0);
  expectNear(colourAt(s.Fhat, 10, 10), Rgb{0.8f, 0.2f, 0.1f});
  expectNear(colourAt(s.Bhat, 10, 10), Rgb{0.0f, 0.1f, 0.5f});
}

TEST(SharedSampleRefinement, TenUsableNeighboursGiveTheMeanOfTheBestThree) {
  // Neighbour k's foreground lies 0.01·(k + 1) from C(p) in red: the three
  // nearest are k = 0, 1, 2, wherever they stand in the window.
  RefineScene s;
  s.list = {{10, 10}};
  const int order[10] = {7, 2, 9, 0, 5, 1, 8, 3, 6, 4};
  for (int i = 0; i < 10; ++i) {
    const int k = order[i];
    s.usable(5 + i, 6 + (i % 3), Rgb{0.5f + 0.01f * (k + 1), 0.5f, 0.5f}, Rgb{0.1f * i, 0.0f, 0.0f});
  }
  ASSERT_EQ(s.run(), 0);
  EXPECT_NEAR(colourAt(s.Fhat, 10, 10)[0], 0.5f + 0.02f, 1e-6f);
  // Their backgrounds: positions i = 3, 5, 1 of the order above.
  EXPECT_NEAR(colourAt(s.Bhat, 10, 10)[0], (0.3f + 0.5f + 0.1f) / 3.0f, 1e-6f);
}

TEST(SharedSampleRefinement, EqualScoresKeepTheEarlierNeighbours) {
  // Four neighbours with the same foreground (equal scores) and different
  // backgrounds: the first three in raster order are averaged.
  RefineScene s;
  s.list = {{10, 10}};
  const Rgb f{0.8f, 0.5f, 0.5f};
  s.usable(12, 4, f, Rgb{0.0f, 0.0f, 0.0f});  // row 4: first
  s.usable(3, 8, f, Rgb{0.3f, 0.0f, 0.0f});   // row 8: second
  s.usable(11, 8, f, Rgb{0.6f, 0.0f, 0.0f});  // row 8, further right: third
  s.usable(5, 15, f, Rgb{0.9f, 0.0f, 0.0f});  // row 15: dropped
  ASSERT_EQ(s.run(), 0);
  EXPECT_NEAR(colourAt(s.Bhat, 10, 10)[0], 0.3f, 1e-6f);
}

TEST(SharedSampleRefinement, ColourWithinTheMeanVarianceIsKept) {
  RefineScene s;
  s.list = {{10, 10}};
  s.usable(9, 10, Rgb{0.6f, 0.5f, 0.5f}, Rgb{0.1f, 0.1f, 0.1f});
  s.SF.row(10)[9] = 0.0101f;  // ‖C(p) − F̃‖² = 0.01 is not above it: F̂ = C
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(colourAt(s.Fhat, 10, 10), (Rgb{0.5f, 0.5f, 0.5f}));
  expectNear(colourAt(s.Bhat, 10, 10), Rgb{0.1f, 0.1f, 0.1f});
  // α̂ = ((C − B̂)·(F̂ − B̂)) / ‖F̂ − B̂‖² = 1 with F̂ = C.
  EXPECT_NEAR(s.alphaOut.row(10)[10], 1.0f, 1e-6f);

  s.SF.row(10)[9] = 0.0099f;  // below: F̂ = F̃
  ASSERT_EQ(s.run(), 0);
  expectNear(colourAt(s.Fhat, 10, 10), Rgb{0.6f, 0.5f, 0.5f});
}

TEST(SharedSampleRefinement, APixelWithoutUsableNeighboursKeepsItsColourAndAlpha) {
  // The only usable pixel lies one step outside the clipped 15 × 15 window.
  RefineScene s;
  s.list = {{1, 1}, {2, 1}};
  s.usable(9, 1, Rgb{0.9f, 0.1f, 0.1f}, Rgb{0.1f, 0.1f, 0.9f});
  s.alphaIn.row(1)[1] = 0.25f;
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(colourAt(s.Fhat, 1, 1), (Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(colourAt(s.Bhat, 1, 1), (Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(s.alphaOut.row(1)[1], 0.25f);
  // Its neighbour one column on reaches (9, 1).
  expectNear(colourAt(s.Fhat, 2, 1), Rgb{0.9f, 0.1f, 0.1f});
}

TEST(SharedSampleRefinement, AlphaMayBeReadAndWrittenInOneImage) {
  // Undecided pixels that are each other's candidates: the shared image
  // gives what two separate images give.
  auto scene = [](RefineScene& s) {
    s.list.clear();
    for (int y = 8; y < 12; ++y)
      for (int x = 8; x < 12; ++x) {
        s.list.push_back({x, y});
        s.usable(x, y, Rgb{0.5f + 0.02f * x, 0.4f, 0.3f}, Rgb{0.1f, 0.1f * (y - 7), 0.2f});
        s.alphaIn.row(y)[x] = 0.1f * (x - 7) + 0.05f * (y - 8);
        setColour(s.C, x, y, Rgb{0.3f + 0.03f * y, 0.2f, 0.25f});
      }
  };
  RefineScene separate, shared;
  scene(separate);
  scene(shared);
  ASSERT_EQ(separate.run(), 0);
  ASSERT_EQ(sampleRefinement(&shared.C, &shared.F, &shared.B, &shared.SF, &shared.SB, RefineScene::W, RefineScene::H,
                             shared.list.data(), (int)shared.list.size(), &shared.Fhat, &shared.Bhat, &shared.alphaIn,
                             &shared.alphaIn),
            0);
  for (const SSPoint& p : separate.list) {
    EXPECT_EQ(shared.alphaIn.row(p.y)[p.x], separate.alphaOut.row(p.y)[p.x]) << p.x << ", " << p.y;
    EXPECT_EQ(colourAt(shared.Fhat, p.x, p.y), colourAt(separate.Fhat, p.x, p.y));
  }
}

// ---- failures ------------------------------------------------------------------------------

TEST(SharedSampleFailures, EveryExceptionIsAFailure) {
  EXPECT_EQ(ssGuarded([] { return 0; }), 0);
  EXPECT_EQ(ssGuarded([]() -> int { throw 103; }), -1);  // a damaged guard row
  EXPECT_EQ(ssGuarded([]() -> int { throw 102; }), -1);
  EXPECT_EQ(ssGuarded([]() -> int { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(ssGuarded([]() -> int { throw std::runtime_error("x"); }), -1);
  EXPECT_EQ(ssGuarded([]() -> int { throw "text"; }), -1);
}

TEST(SharedSampleFailures, BadArgumentsAreRefusedBeforeAnyAllocation) {
  std::vector<unsigned char> wide(70000 * 3, 100), known(70000, 0), label(70000, 1);
  unsigned char one[3] = {1, 2, 3}, zero = 0;
  struct Case {
    const char* name;
    unsigned char* colour;
    int stride, w, h;
    const unsigned char *known, *label;
    int knownStride, labelStride;
  };
  const Case cases[] = {
      {"70000 x 1", wide.data(), 70000 * 3, 70000, 1, known.data(), label.data(), 70000, 70000},
      {"1 x 70000", wide.data(), 3, 1, 70000, known.data(), label.data(), 1, 1},
      {"null colour", nullptr, 3, 1, 1, &zero, &zero, 1, 1},
      {"null known map", one, 3, 1, 1, nullptr, &zero, 1, 1},
      {"null label map", one, 3, 1, 1, &zero, nullptr, 1, 1},
      {"empty", one, 3, 0, 1, &zero, &zero, 1, 1},
      {"short stride", one, 2, 1, 1, &zero, &zero, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvPlatformFailNextAllocs(1);
    EXPECT_EQ(sharedSampleForeground(c.colour, c.stride, c.w, c.h, c.known, c.knownStride, c.label, c.labelStride), -1);
    EXPECT_TRUE(kvPlatformTakeInjectedFailure()) << "an image was allocated";
    kvPlatformFailNextAllocs(0);
  }
  EXPECT_EQ(wide, std::vector<unsigned char>(70000 * 3, 100));

  CrossScene s;
  SSPoint outside{19, 3};
  EXPECT_EQ(sampleGathering(&s.F, &s.B, &s.SF, &s.SB, 19, 7, &outside, 1, &s.C, &s.K, &s.L, &s.A0), -1);
  EXPECT_EQ(sampleGathering(&s.F, &s.B, nullptr, &s.SB, 19, 7, &s.p, 1, &s.C, &s.K, &s.L, &s.A0), -1);
  EXPECT_EQ(sampleGathering(&s.F, &s.B, &s.SF, &s.SB, 20, 7, &s.p, 1, &s.C, &s.K, &s.L, &s.A0), -1);
}

// ---- the 8-bit pipeline ---------------------------------------------------------------------

// A w × h image: foreground colour left of the middle, background right, a
// linear blend over `blur` columns; undecided band of `band` columns around
// the middle; labels 255 left and 1 right of the band.
struct Buffers {
  int w, h;
  std::vector<unsigned char> colour, known, label;
  Buffers(int w_, int h_, int blur, int band) : w(w_), h(h_), colour(3 * w_ * h_), known(w_ * h_), label(w_ * h_) {
    const unsigned char fg[3] = {200, 60, 40}, bg[3] = {30, 90, 200};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float t = std::min(1.0f, std::max(0.0f, (x - (w / 2 - blur / 2)) / (float)blur));
        for (int c = 0; c < 3; ++c)
          colour[3 * (y * w + x) + c] = (unsigned char)std::lround((1 - t) * fg[c] + t * bg[c]);
        const bool undecided = std::abs(x - w / 2) <= band / 2;
        known[y * w + x] = undecided ? 0 : 255;
        label[y * w + x] = undecided ? 0 : (x < w / 2 ? 255 : 1);
      }
  }
  int run() { return sharedSampleForeground(colour.data(), 3 * w, w, h, known.data(), w, label.data(), w); }
};

TEST(SharedSampleForeground, NoUndecidedPixelLeavesTheBufferUnchanged) {
  Buffers b(40, 20, 10, 0);
  std::fill(b.known.begin(), b.known.end(), 255);
  const std::vector<unsigned char> before = b.colour;
  ASSERT_EQ(b.run(), 0);
  EXPECT_EQ(b.colour, before);
}

TEST(SharedSampleForeground, KnownPixelsKeepEveryByteValue) {
  // Known pixels round-trip through the float pipeline unchanged.
  Buffers b(64, 12, 4, 0);
  for (size_t i = 0; i < b.colour.size(); ++i) b.colour[i] = (unsigned char)(i * 7 % 256);
  std::fill(b.known.begin(), b.known.end(), 255);
  b.known[6 * 64 + 32] = 0;
  const std::vector<unsigned char> before = b.colour;
  ASSERT_EQ(b.run(), 0);
  for (size_t i = 0; i < before.size(); ++i)
    if (i / 3 != (size_t)(6 * 64 + 32)) {
      ASSERT_EQ(b.colour[i], before[i]) << i;
    }
}

TEST(SharedSampleForeground, BlurredBoundaryGetsTheForegroundColour) {
  Buffers b(80, 40, 12, 16);
  const std::vector<unsigned char> before = b.colour;
  ASSERT_EQ(b.run(), 0);
  const int fg[3] = {200, 60, 40};
  int changed = 0;
  for (int y = 0; y < b.h; ++y)
    for (int x = 0; x < b.w; ++x) {
      const int i = y * b.w + x;
      if (b.known[i] != 0) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(b.colour[3 * i + c], before[3 * i + c]);
        continue;
      }
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(b.colour[3 * i + c], fg[c], 12) << x << ", " << y << " channel " << c;
      changed += b.colour[3 * i] != before[3 * i];
    }
  EXPECT_GT(changed, 0);
}

TEST(SharedSampleForeground, ThreadCountDoesNotChangeTheResult) {
  Buffers one(90, 50, 20, 30), many(90, 50, 20, 30);
  // A textured foreground, so that samples, paths and pairs differ per pixel.
  for (size_t i = 0; i < one.colour.size(); i += 7) one.colour[i] = many.colour[i] = (unsigned char)(i % 251);
  mask_test::withThreads(1, [&] { ASSERT_EQ(one.run(), 0); });
  mask_test::withThreads(8, [&] { ASSERT_EQ(many.run(), 0); });
  EXPECT_EQ(one.colour, many.colour);
}

TEST(SharedSampleForeground, AFailedAllocationLeavesTheBufferUnchanged) {
  // The pipeline's eight images and the gathering's two, each failing in turn.
  for (int skip = 0; skip < 10; ++skip) {
    Buffers b(30, 20, 6, 8);
    const std::vector<unsigned char> before = b.colour;
    kvPlatformFailNextAllocs(2, skip);
    EXPECT_EQ(b.run(), -1) << skip;
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(b.colour, before) << skip;
  }
}

// ---- zeroPixelAxis -----------------------------------------------------------------------------

TEST(SharedSampleZeroAxis, CentreAndLongerSpread) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> zeros;  // (x, y)
    int cx, cy, axis;
  };
  const Case cases[] = {
      {"a horizontal bar", {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, 3, 3, 0},
      {"a vertical bar", {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 6}}, 4, 3, 1},
      {"equal spreads", {{2, 2}, {4, 4}}, 3, 3, 1},
      {"no zero pixel: the rectangle's centre", {}, 4, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> img(10 * 8, 9);
    for (auto [x, y] : c.zeros) img[y * 10 + x] = 0;
    img[0] = 0;  // outside the rectangle
    int cx = -1, cy = -1, axis = -1;
    zeroPixelAxis(img.data(), 10, 1, 8, 1, 6, &cx, &cy, &axis);
    EXPECT_EQ(cx, c.cx);
    EXPECT_EQ(cy, c.cy);
    EXPECT_EQ(axis, c.axis);
  }
}

}  // namespace
