// Bilateral grid filter and bilateral local histogram equalisation, and the
// value bins of a guide row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <omp.h>

#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/BilateralGrid.h"
#include "kvenhlib/BilateralLocalHistEq.h"
#include "platform/ipp_core.h"

namespace {
void fill(GIMG<float>& img, float v) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = v;
}

// Left half 0.3, right half 0.7, with Gaussian noise of the given sigma.
void noisyStep(GIMG<float>& img, float sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, sigma);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = (x < img.width / 2 ? 0.3f : 0.7f) + n(rng);
}

double stddevOf(GIMG<float>& img, int x0, int x1) {
  double s = 0, s2 = 0;
  int n = 0;
  for (int y = 8; y < img.height - 8; ++y)
    for (int x = x0; x < x1; ++x) {
      s += img.row(y)[x];
      s2 += (double)img.row(y)[x] * img.row(y)[x];
      ++n;
    }
  const double m = s / n;
  return std::sqrt(s2 / n - m * m);
}

double meanOf(GIMG<float>& img, int x0, int x1) {
  double s = 0;
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = x0; x < x1; ++x, ++n) s += img.row(y)[x];
  return s / n;
}
}  // namespace

TEST(BilateralFilter, SetupAndFilterCodes) {
  BilateralFilter bf;
  GIMG<float> img(32, 24), other(30, 24);
  fill(img, 0.5f);
  EXPECT_EQ(bf.filter(img, img, 0), 2);  // before set-up
  for (int step : {0, 1}) EXPECT_EQ(bf.setup(32, 24, 0, 1, step, 0.1f, 0), 5);
  EXPECT_EQ(bf.setup(32, 24, 0, 1, 4, 0.0f, 0), 5);
  EXPECT_EQ(bf.setup(32, 24, 0, 1, 4, NAN, 0), 5);
  EXPECT_EQ(bf.weightGrid, nullptr);
  EXPECT_EQ(bf.setup(32, 24, 0, 1, 2, 0.1f, 0), 0);
  EXPECT_EQ(bf.gridX, 16 + 4);
  EXPECT_EQ(bf.gridY, 12 + 4);
  EXPECT_EQ(bf.gridZ, 14);
  EXPECT_EQ(bf.filter(other, other, 0), 2);
  EXPECT_EQ(bf.filter(img, other, 0), 2);
  float* grid = bf.weightGrid;
  EXPECT_EQ(bf.setup(32, 24, 0, 1, 2, 0.1f, 0), 0);  // same sizes: no reallocation
  EXPECT_EQ(bf.weightGrid, grid);
  EXPECT_EQ(bf.firstRun, 1);
  EXPECT_EQ(bf.setup(32, 24, 0, 100, 2, 0.1f, 0), 0);
  EXPECT_EQ(bf.gridZ, 250);
}

TEST(BilateralFilter, ConstantPlanesComeBackUnchanged) {
  const struct {
    float value, rmin, rmax;
  } cases[] = {{0.5f, 0, 1}, {1.0f, 0, 1}, {0.0f, 0, 1}, {0.42f, 0.42f, 0.42f}, {3.0f, 1.0f, 5.0f}};
  for (auto c : cases) {
    BilateralFilter bf;
    GIMG<float> img(37, 29);
    fill(img, c.value);
    ASSERT_EQ(bf.setup(37, 29, c.rmin, c.rmax, 4, 0.1f, 0), 0);
    ASSERT_EQ(bf.filter(img, img, 0), 0);
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_NEAR(img.row(y)[x], c.value, 1e-4) << c.value << " " << x << "," << y;
  }
}

TEST(BilateralFilter, SmoothsNoiseAndKeepsTheEdge) {
  GIMG<float> img(128, 96);
  noisyStep(img, 0.03f, 7);
  const double before = stddevOf(img, 8, 56);
  BilateralFilter bf;
  ASSERT_EQ(bf.setup(128, 96, 0, 1, 8, 0.1f, 0), 0);
  ASSERT_EQ(bf.filter(img, img, 0), 0);
  EXPECT_LT(stddevOf(img, 8, 56), before / 3);
  EXPECT_NEAR(meanOf(img, 0, 60), 0.3, 0.02);
  EXPECT_NEAR(meanOf(img, 68, 128), 0.7, 0.02);
}

TEST(BilateralFilter, FollowsASeparateGuide) {
  // Values are flat noise; the guide has a step: the output takes the two
  // sides' own means and keeps the guide's edge.
  GIMG<float> values(96, 64), guide(96, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      guide.row(y)[x] = x < 48 ? 0.2f : 0.8f;
      values.row(y)[x] = x < 48 ? 0.1f : 0.9f;
    }
  BilateralFilter bf;
  ASSERT_EQ(bf.setup(96, 64, 0, 1, 8, 0.1f, 0), 0);
  ASSERT_EQ(bf.filter(values, guide, 0), 0);
  EXPECT_NEAR(values.row(30)[20], 0.1f, 1e-3);
  EXPECT_NEAR(values.row(30)[80], 0.9f, 1e-3);
  EXPECT_NEAR(values.row(30)[47], 0.1f, 0.02);
  EXPECT_NEAR(values.row(30)[48], 0.9f, 0.02);
}

TEST(BilateralFilter, KeepPreviousBlendsFromTheSecondRun) {
  BilateralFilter bf;
  GIMG<float> img(32, 32);
  ASSERT_EQ(bf.setup(32, 32, 0, 1, 4, 0.1f, 1), 0);
  fill(img, 0.2f);
  ASSERT_EQ(bf.filter(img, img, 0.5f), 0);
  EXPECT_NEAR(img.row(10)[10], 0.2f, 1e-4);
  fill(img, 0.25f);  // same bin as 0.2
  ASSERT_EQ(bf.filter(img, img, 0.5f), 0);
  EXPECT_NEAR(img.row(10)[10], 0.225f, 1e-4);
  fill(img, 0.25f);
  ASSERT_EQ(bf.filter(img, img, 2.0f), 0);  // blend clamped to 1: the previous grid
  EXPECT_NEAR(img.row(10)[10], 0.225f, 1e-4);
}

// Ranges that need more than the 250 bins the grid holds: the bins widen so
// the whole range fits. A constant plane (also one beyond the range) comes
// back within 1e-4 of its value, and a ramp over the whole range within a
// hundredth of one widened bin (range / 246) of itself. Before, every value
// above about 246 range steps came back as 0 or pulled towards it.
TEST(BilateralFilter, CappedGridKeepsConstantsAndRamps) {
  const struct {
    float rmin, rmax, step;
  } ranges[] = {{0, 50, 0.1f}, {0, 1, 0.0001f}, {-2, 3, 0.01f}};
  for (const auto& r : ranges) {
    const int w = 64, h = 40;
    const float span = r.rmax - r.rmin;
    BilateralFilter bf;
    ASSERT_EQ(bf.setup(w, h, r.rmin, r.rmax, 4, r.step, 0), 0);
    ASSERT_EQ(bf.gridZ, 250);
    for (float at : {0.02f, 0.5f, 0.9f, 0.999f, 1.0f, 1.2f}) {
      GIMG<float> img(w, h);
      const float v = r.rmin + at * span;
      fill(img, v);
      ASSERT_EQ(bf.filter(img, img, 0), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_NEAR(img.row(y)[x], v, 1e-4 * std::max(1.0f, std::fabs(v))) << r.rmax << " " << at << " " << x;
    }
    GIMG<float> ramp(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ramp.row(y)[x] = r.rmin + span * (float)x / (float)(w - 1);
    ASSERT_EQ(bf.filter(ramp, ramp, 0), 0);
    double worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        worst = std::max(worst, std::fabs(ramp.row(y)[x] - (r.rmin + span * (double)x / (w - 1))));
    EXPECT_LT(worst, 0.01 * span / 246) << r.rmax;
  }
}

// A grid much finer than its guide's values is built and read only over the
// bins they reach: bit for bit what the whole grid gives. Narrow ranges in
// the middle and at both ends of the grid (where the ring replication
// meets the window), a capped grid, a separate guide, one outlier, a
// constant, and a NaN in the guide (the whole grid then).
TEST(BilateralFilter, BinWindowGivesTheWholeGridsResult) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float rmin, rmax, step;
    float lo, hi;  // guide values
    bool separateGuide, outlier, constant, withNan;
  } cases[] = {
      {"middle", 0, 1, 0.0041f, 0.45f, 0.55f, false, false, false, false},
      {"bottom", 0, 1, 0.0041f, -0.2f, 0.03f, false, false, false, false},
      {"top", 0, 1, 0.0041f, 0.96f, 1.3f, false, false, false, false},
      {"capped grid", 0, 1, 0.0005f, 0.3f, 0.35f, false, false, false, false},
      {"separate guide", 0, 1, 0.0041f, 0.6f, 0.7f, true, false, false, false},
      {"outlier", 0, 1, 0.0041f, 0.2f, 0.25f, false, true, false, false},
      {"constant", 0, 1, 0.0041f, 0.5f, 0.5f, false, false, true, false},
      {"nan", 0, 1, 0.0041f, 0.45f, 0.55f, false, false, false, true},
  };
  const int w = 90, h = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(c.lo, c.hi);
    GIMG<float> values(w, h), guide(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float g = c.constant ? c.lo : d(rng);
        guide.row(y)[x] = g;
        values.row(y)[x] = c.separateGuide ? d(rng) : g;
      }
    if (c.outlier) guide.row(h / 2)[w / 3] = 0.9f;
    if (c.withNan) guide.row(3)[5] = nan;
    if (!c.separateGuide && (c.outlier || c.withNan))
      for (int y = 0; y < h; ++y) std::memcpy(values.row(y), guide.row(y), w * sizeof(float));
    GIMG<float> out[2] = {GIMG<float>(w, h), GIMG<float>(w, h)};
    for (int run = 0; run < 2; ++run) {
      for (int y = 0; y < h; ++y) std::memcpy(out[run].row(y), values.row(y), w * sizeof(float));
      BilateralFilter bf;
      bf.binWindow = run == 0;
      ASSERT_EQ(bf.setup(w, h, c.rmin, c.rmax, 4, c.step, 0), 0);
      if (run == 0 && !c.withNan && !c.outlier) {
        const kvgrid::BinWindow win = bf.windowFor(c.separateGuide ? guide : out[run]);
        EXPECT_LT(win.hi - win.lo + 1, bf.gridZ / 2);
      }
      ASSERT_EQ(bf.filter(out[run], c.separateGuide ? guide : out[run], 0), 0);
    }
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(out[0].row(y), out[1].row(y), w * sizeof(float)), 0) << "row " << y;
  }
}

TEST(BilateralFilter, DamagedGuardWordThrows104AtRelease) {
  auto* bf = new BilateralFilter;
  ASSERT_EQ(bf->setup(16, 16, 0, 1, 4, 0.1f, 0), 0);
  bf->valueGrid[bf->cells()] = 1.0f;
  EXPECT_FALSE(kvgrid::guardIntact(bf->valueGrid, bf->cells()));
  try {
    bf->release();
    FAIL();
  } catch (int e) {
    EXPECT_EQ(e, 104);
  }
  // Repair and release for good.
  const uint32_t g = kvgrid::kGuardWord;
  std::memcpy(&bf->valueGrid[bf->cells()], &g, 4);
  delete bf;
}

TEST(BilateralLocalHistEq, CodesAndGridSize) {
  BilateralLocalHistEq eq;
  GIMG<float> img(50, 40), wrong(40, 40);
  EXPECT_EQ(eq.filter(img, 1, 0, 1), 2);
  EXPECT_EQ(eq.setup(50, 40, 0, 1, 1, 0.01f, 0.05f, 0.95f, 0, 0.5f, 0), 5);
  ASSERT_EQ(eq.setup(50, 40, 0, 1, 8, 0.01f, 0.05f, 0.95f, 0, 0.5f, 0), 0);
  EXPECT_EQ(eq.gridZ, 104);
  EXPECT_EQ(eq.filter(wrong, 1, 0, 1), 2);
  EXPECT_FLOAT_EQ(eq.binWeight(10), 1.0f);  // curve strength 0
}

namespace {
// Values spread evenly over [0, 1] in every neighbourhood.
void ramp(GIMG<float>& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = ((float)((x * 37 + y * 101) % 100) + 0.5f) / 100.0f;
}
}  // namespace

TEST(BilateralLocalHistEq, EvenRampComesBackNearlyUnchanged) {
  GIMG<float> img(100, 100), ref(100, 100);
  ramp(img);
  ramp(ref);
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(100, 100, 0, 1, 25, 0.01f, 0.0f, 1.0f, 0, 0.5f, 0), 0);
  ASSERT_EQ(eq.filter(img, 1.0f, 0, 1.0f), 0);
  double err = 0;
  for (int y = 10; y < 90; ++y)
    for (int x = 10; x < 90; ++x) err = std::max(err, (double)std::fabs(img.row(y)[x] - ref.row(y)[x]));
  EXPECT_LT(err, 0.05);
}

TEST(BilateralLocalHistEq, FlattenNearZeroGivesAnAffineCopy) {
  GIMG<float> img(64, 64);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0.1f, 0.6f);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) img.row(y)[x] = u(rng);
  GIMG<float> ref(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ref.row(y)[x] = img.row(y)[x];
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(64, 64, 0, 1, 16, 0.01f, 0.05f, 0.95f, 0, 0.5f, 0), 0);
  ASSERT_EQ(eq.filter(img, 0.0f, 0, 1.0f), 0);
  // out ≈ 0.05 + v × 0.95 × 0.95.
  for (int y = 20; y < 44; y += 3)
    for (int x = 20; x < 44; x += 3) EXPECT_NEAR(img.row(y)[x], 0.05f + ref.row(y)[x] * 0.9025f, 0.02f);
}

TEST(BilateralLocalHistEq, ConstantPlaneMapsBetweenTheOutputLevels) {
  GIMG<float> img(48, 48);
  fill(img, 0.4f);
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(48, 48, 0, 1, 8, 0.01f, 0.05f, 0.95f, 0, 0.5f, 0), 0);
  ASSERT_EQ(eq.filter(img, 1.0f, 0, 1.0f), 0);
  const float top = 0.05f + 0.95f * 0.95f;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      ASSERT_GE(img.row(y)[x], 0.05f - 1e-4f);
      ASSERT_LE(img.row(y)[x], top + 1e-4f);
    }
}

TEST(BilateralLocalHistEq, ClipStrengthChangesOnlyWhenBelowOne) {
  // A plane with one dominant value and a few others: clipping at 0.5
  // spreads the peak, so the output differs from the unclipped run.
  auto make = [](GIMG<float>& img) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.row(y)[x] = (x % 10 == 0) ? 0.9f : 0.2f;
  };
  GIMG<float> a(60, 60), b(60, 60), c(60, 60);
  make(a);
  make(b);
  make(c);
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(60, 60, 0, 1, 20, 0.01f, 0.05f, 0.95f, 0, 0.5f, 0), 0);
  eq.filter(a, 1.0f, 0, 1.0f);
  eq.filter(b, 1.0f, 0, 1.5f);
  eq.filter(c, 1.0f, 0, 0.5f);
  EXPECT_NEAR(a.row(30)[31], b.row(30)[31], 1e-6);
  EXPECT_GT(std::fabs(a.row(30)[31] - c.row(30)[31]), 1e-3);
}

TEST(BilateralFilter, DamagedWorkImageGuardThrows103AtRelease) {
  auto* bf = new BilateralFilter;
  ASSERT_EQ(bf->setup(16, 16, 0, 1, 4, 0.1f, 0), 0);
  GIMG<float>& work = *bf->guideWork;
  float* kept = work.base;
  work.row(work.height)[0] = 1.0f;
  try {
    bf->release();
    FAIL();
  } catch (int e) {
    EXPECT_EQ(e, 103);
  }
  delete bf;  // the remaining buffers are released normally
  ippiFree(kept);  // a damaged buffer is kept; the test releases it
}

// The grids are built band by band (or, for large cells, from per-thread
// counts); the result is the same bit for bit on one thread and on several.
TEST(BilateralGrids, ResultsDoNotDependOnTheThreadCount) {
  const struct {
    bool equaliser;
    int cell;
  } cases[] = {{false, 6}, {false, 40}, {true, 8}, {true, 120}};
  const int saved = omp_get_max_threads();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.equaliser ? "equaliser" : "filter") << " cell " << c.cell);
    GIMG<float> out[2] = {GIMG<float>(203, 157), GIMG<float>(203, 157)};
    for (int run = 0; run < 2; ++run) {
      omp_set_num_threads(run == 0 ? 1 : 4);
      noisyStep(out[run], 0.05f, 11);
      if (c.equaliser) {
        BilateralLocalHistEq eq;
        ASSERT_EQ(eq.setup(203, 157, 0, 1, c.cell, 0.01f, 0.05f, 0.95f, 0.3f, 0.4f, 0), 0);
        ASSERT_EQ(eq.filter(out[run], 0.9f, 0, 0.2f), 0);
      } else {
        BilateralFilter bf;
        ASSERT_EQ(bf.setup(203, 157, 0, 1, c.cell, 0.05f, 0), 0);
        ASSERT_EQ(bf.filter(out[run], out[run], 0), 0);
      }
    }
    omp_set_num_threads(saved);
    for (int y = 0; y < 157; ++y)
      ASSERT_EQ(std::memcmp(out[0].row(y), out[1].row(y), 203 * sizeof(float)), 0) << "row " << y;
  }
}

// The value bins of a guide row against the one-sample rule (clamped, scaled,
// offset, cut to 0..255, limited; and unclamped), on rows off the eight-sample blocks and on
// samples outside the range, at its ends, at bin edges, negative zero,
// infinities and NaN; both offsets and limits the filter uses.
TEST(BilateralGrids, RowBinsFollowTheOneSampleRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float lo, hi, scale, half;
    int last;
  } cases[] = {{0.0f, 1.0f, 10.0f, 1.0f, 11}, {0.0f, 1.0f, 10.0f, 0.5f, 10},
               {-2.0f, 3.0f, 49.6f, 0.5f, 247}, {0.2f, 0.2f, 1.0f, 1.0f, 2}, {0.0f, 1.0f, 400.0f, 0.5f, 247}};
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> spread(-4.0f, 5.0f);
  for (const auto& c : cases) {
    for (const int width : {1, 7, 8, 9, 16, 37}) {
      SCOPED_TRACE(::testing::Message() << "range " << c.lo << ".." << c.hi << ", width " << width);
      std::vector<float> g(width);
      for (float& v : g) v = spread(rng);
      const float special[] = {nan, -inf, inf, -0.0f, c.lo, c.hi, 0.05f, 0.1f, c.lo - 1e-7f, 0.55f};
      for (int i = 0; i < width && i < 10; ++i) g[(i * 7) % width] = special[(i + width) % 10];
      std::vector<uint8_t> bins(width, 99), plainBins(width);
      std::vector<float> fractions(width, -7.0f), plainFractions(width);
      for (int x = 0; x < width; ++x) {
        const float v = std::min(std::max(g[x], c.lo), c.hi);
        const float z = (v - c.lo) * c.scale + 1.0f + c.half;
        int b = z >= 255.0f ? 255 : (z <= 0.0f ? 0 : (int)z);
        float f = z - (float)b;
        if (b > c.last) {
          b = c.last;
          f = 1.0f;
        }
        plainBins[x] = (uint8_t)b;
        plainFractions[x] = f;
      }
      kvgrid::rowBins(g.data(), width, c.lo, c.hi, c.scale, 1.0f, c.half, c.last, bins.data(), fractions.data());
      EXPECT_EQ(bins, plainBins);
      EXPECT_EQ(std::memcmp(fractions.data(), plainFractions.data(), width * sizeof(float)), 0);
      std::vector<uint8_t> alone(width, 99);
      kvgrid::rowBins(g.data(), width, c.lo, c.hi, c.scale, 1.0f, c.half, c.last, alone.data(), nullptr);
      EXPECT_EQ(alone, plainBins);
      // Unbounded (the equaliser's rule): no clamp, a NaN in bin 0 with
      // fraction 0.
      for (int x = 0; x < width; ++x) {
        const float z = (g[x] - c.lo) * c.scale + 1.0f + c.half;
        int b = z >= 255.0f ? 255 : (z <= 0.0f || z != z ? 0 : (int)z);
        float f = z == z ? z - (float)b : 0.0f;
        if (b > c.last) {
          b = c.last;
          f = 1.0f;
        }
        plainBins[x] = (uint8_t)b;
        plainFractions[x] = f;
      }
      kvgrid::rowBinsUnbounded(g.data(), width, c.lo, c.scale, 1.0f, c.half, c.last, bins.data(), fractions.data());
      EXPECT_EQ(bins, plainBins);
      EXPECT_EQ(std::memcmp(fractions.data(), plainFractions.data(), width * sizeof(float)), 0);
    }
  }
}

// The trilinear read of a grid row against the one-pixel rule, bit for bit,
// on rows off the four-pixel blocks, fractions 0 and 1, and the last bins.
TEST(BilateralGrids, InterpolateRowFollowsTheOnePixelRule) {
  const int gridX = 9, gridZ = 13;
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> value(-2.0f, 3.0f), unit(0.0f, 1.0f);
  std::vector<float> grid(2 * gridX * gridZ);
  for (float& v : grid) v = value(rng);
  const float* s0 = grid.data();
  const float* s1 = s0 + gridX * gridZ;
  for (const int width : {1, 3, 4, 5, 8, 13, 30}) {
    for (const float fy : {0.0f, 0.37f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ", fy " << fy);
      std::vector<int> cell(width);
      std::vector<float> fx(width), fz(width), got(width), want(width);
      std::vector<uint8_t> z(width);
      for (int x = 0; x < width; ++x) {
        cell[x] = gridZ * (int)(unit(rng) * (gridX - 1.01f));
        z[x] = (uint8_t)(x % 5 == 4 ? gridZ - 2 : (int)(unit(rng) * (gridZ - 2)));
        fx[x] = x % 7 == 3 ? 1.0f : (x % 7 == 5 ? 0.0f : unit(rng));
        fz[x] = x % 6 == 2 ? 1.0f : unit(rng);
        const int c = cell[x] + z[x];
        const float a = (1 - fx[x]) * ((1 - fz[x]) * s0[c] + fz[x] * s0[c + 1]) +
                        fx[x] * ((1 - fz[x]) * s0[c + gridZ] + fz[x] * s0[c + gridZ + 1]);
        const float b = (1 - fx[x]) * ((1 - fz[x]) * s1[c] + fz[x] * s1[c + 1]) +
                        fx[x] * ((1 - fz[x]) * s1[c + gridZ] + fz[x] * s1[c + gridZ + 1]);
        want[x] = (1 - fy) * a + fy * b;
      }
      kvgrid::interpolateRow(s0, s1, gridZ, cell.data(), fx.data(), z.data(), fz.data(), fy, got.data(), width);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), width * sizeof(float)), 0);
    }
  }
}
