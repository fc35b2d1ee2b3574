// Multi-layer denoiser core: the stored spectra and their blend, derived
// steps, plane registration and refusals, the progress shares and steps of
// the layers, cancellation at every layer, level counts, the same output with
// 1 and 4 threads, plane smoothing, the wavelet chroma layers, layer 0 and
// the whole run on synthetic planes in both modes, and the stored output of
// the whole run on a noisy photograph.

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "KVPImage.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvenhlib/PyramidLap16s.h"
#include "kvutils/BlockProcPmPnT.h"

namespace {

short& px(GIMG<short>& img, int x, int y) { return img.roiRow(y)[x]; }

std::vector<short> snapshot(GIMG<short>& img) {
  std::vector<short> v;
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) v.push_back(px(img, x, y));
  return v;
}

// A smooth scene (two slow waves and a soft edge) in 1.0 = 32768 units,
// optionally with white Gaussian noise of the given standard deviation.
void fillScene(GIMG<short>& img, float noise, unsigned seed, float phase = 0.f) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.f, 1.f);
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) {
      float v = 0.4f + 0.15f * std::sin(0.05f * x + phase) * std::cos(0.04f * y) + (x > img.roiWidth / 2 ? 0.1f : 0.f);
      if (noise > 0.f) v += noise * n(rng);
      px(img, x, y) = (short)std::lround(std::fmin(std::fmax(v, -0.99f), 0.99f) * 32768.f);
    }
}

// A configured denoiser over its own planes.
struct Rig {
  std::vector<std::unique_ptr<GIMG<short>>> planes;
  Denoise3DCT dn;
  KVProgress pr{};

  Rig(int nPlanes, int w, int h, float noise, float sigma) {
    const float s[4] = {sigma, sigma, sigma, sigma};
    const float g[4] = {1.f, 0.8f, 0.7f, 1.f};
    dn.setParams(true, 0.3f, s, g, 0.f, 0.f, 0.f);
    for (int p = 0; p < nPlanes; ++p) {
      planes.emplace_back(new GIMG<short>(w, h));
      fillScene(*planes.back(), noise, 17 + p, 0.7f * p);
      dn.setup(planes.back().get());
    }
    pr.max = 100000;
    pr.range = 97000;
  }
  PyramidLap16s& pyr(int p) { return *dn.pyramids[p]; }
};

// Callback log: current and the record's range at every call; answers 0 at
// call number `stopAt` (1-based; 0 never).
struct Log {
  KVProgress* pr = nullptr;
  int stopAt = 0;
  std::vector<int> current, range;
  static int cb(int cur, int, void* user) {
    Log* l = static_cast<Log*>(user);
    l->current.push_back(cur);
    l->range.push_back(l->pr->range);
    return (int)l->current.size() == l->stopAt ? 0 : 1;
  }
  void attach(Rig& r) {
    pr = &r.pr;
    r.pr.callback = &Log::cb;
    r.pr.user = this;
    r.dn.progress = &r.pr;
  }
};

// Origins the fetcher's walk hands out over a level of w × h.
int walkCount(int w, int h) {
  GIMG<short> a(w, h), b(w, h);
  GIMG<short>* in[1] = {&a};
  GIMG<short>* out[1] = {&b};
  CBlockProcPmPnT bp;
  bp.init(1, in, 1, out, 128, 128, 8, 2);
  int n = 0, x, y;
  while (bp.getABlockLoc(&x, &y)) ++n;
  return n;
}

int layoutCount(int w, int h) {
  int t, s;
  return kvTileLayoutPx(w, 128, 8, &t, &s) * kvTileLayoutPx(h, 128, 8, &t, &s);
}

// RMS difference of two images over the interior (margin m on every side).
double rmsInterior(GIMG<short>& a, GIMG<short>& b, int m) {
  double s = 0;
  int n = 0;
  for (int y = m; y < a.roiHeight - m; ++y)
    for (int x = m; x < a.roiWidth - m; ++x) {
      const double d = px(a, x, y) - px(b, x, y);
      s += d * d;
      ++n;
    }
  return std::sqrt(s / n);
}

struct ThreadCount {
  int saved = omp_get_max_threads();
  explicit ThreadCount(int n) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(saved); }
};

}  // namespace

// ---- tables and parameters --------------------------------------------------------

TEST(Denoise3DCT, ConstructorValues) {
  Denoise3DCT dn;
  EXPECT_EQ(dn.mode, 1);
  for (int L = 0; L < 4; ++L) {
    EXPECT_EQ(dn.treesPerLevel[L], 2);
    EXPECT_EQ(dn.checksPerLevel[L], 32);
    EXPECT_EQ(dn.stepPerLevel[L], 3);
    EXPECT_EQ(dn.pyramids[L], nullptr);
    ASSERT_NE(dn.levelTable[L], nullptr);
  }
  EXPECT_FLOAT_EQ(dn.noiseShape, 0.2f);
  EXPECT_EQ(dn.planeCount, 0);
  EXPECT_FLOAT_EQ(dn.lumaSmoothStep, 4.f);
  EXPECT_FLOAT_EQ(dn.chromaSmoothStep, 4.f);
  EXPECT_EQ(dn.progress, nullptr);
}

TEST(Denoise3DCT, StoredTablesAreSymmetricPositiveAndKeepTheGivenValues) {
  const float row00[8] = {0.384095f, 0.516f, 0.6561f, 0.8171f, 0.9125f, 0.9826f, 0.9849f, 0.9828f};
  const float row43[8] = {0.1138f, 0.1062f, 0.09965f, 0.0871f, 0.07215f, 0.05634f, 0.04291f, 0.03183f};
  const float diag0[8] = {0.384095f, 0.6243f, 0.8022f, 0.9601f, 0.9979f, 1.011f, 0.9851f, 0.9977f};
  const float diag4[8] = {0.0783f, 0.09623f, 0.04559f, 0.008865f, 0.001212f, 0.000306f, 0.000147f, 0.000039f};
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(Denoise3DCT::storedTable(0, 0)[v], row00[v]);
    EXPECT_EQ(Denoise3DCT::storedTable(4, 3)[v], row43[v]);
    EXPECT_EQ(Denoise3DCT::storedTable(0, 0)[9 * v], diag0[v]);
    EXPECT_EQ(Denoise3DCT::storedTable(4, 0)[9 * v], diag4[v]);
  }
  for (int s = 0; s < 5; ++s)
    for (int L = 0; L < 4; ++L) {
      const float* t = Denoise3DCT::storedTable(s, L);
      for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
          EXPECT_GT(t[8 * u + v], 0.f) << s << " " << L;
          EXPECT_EQ(t[8 * u + v], t[8 * v + u]);
        }
      // Row by row the entries lie between the first-row and diagonal values.
      for (int v = 1; v < 8; ++v)
        for (int u = 1; u < v; ++u) {
          const float a = t[v], d = t[9 * v], e = t[8 * u + v];
          EXPECT_LE(e, std::fmax(a, d) * 1.0001f);
          EXPECT_GE(e, std::fmin(a, d) * 0.9999f);
        }
    }
  EXPECT_EQ(Denoise3DCT::storedTable(5, 0), nullptr);
  EXPECT_EQ(Denoise3DCT::storedTable(0, 4), nullptr);
}

TEST(Denoise3DCT, SetParamsBlendsTheSetsByInterval) {
  struct Case {
    float pos;
    int s0, s1;
    float w;
  };
  const Case cases[] = {{-1.f, 0, 0, 0.f}, {0.f, 0, 0, 0.f}, {0.3f, 0, 1, 0.6f}, {0.5f, 1, 1, 0.f},
                        {0.75f, 1, 2, 0.5f}, {1.25f, 2, 3, 0.5f}, {2.0f, 4, 4, 0.f}, {5.f, 4, 4, 0.f}};
  const float sigma[4] = {0.01f, 0.02f, 0.03f, 0.04f};
  const float gain[4] = {1.f, 0.5f, 0.25f, 1.f};
  for (const Case& c : cases) {
    Denoise3DCT dn;
    dn.setParams(false, c.pos, sigma, gain, 0.3f, 0.f, 0.f);
    for (int L = 0; L < 4; ++L)
      for (int i = 0; i < 64; ++i) {
        const float want =
            Denoise3DCT::storedTable(c.s0, L)[i] * (1.f - c.w) + Denoise3DCT::storedTable(c.s1, L)[i] * c.w;
        ASSERT_NEAR(dn.levelTable[L][i], want, 1e-6f) << c.pos << " L" << L << " i" << i;
      }
  }
  Denoise3DCT dn;
  dn.setParams(true, 0.3f, sigma, gain, 0.3f, 0.f, 0.f);
  EXPECT_NEAR(dn.levelTable[0][0], 0.332568f, 1e-6f);
  EXPECT_EQ(dn.mode, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dn.levelSigma[i], sigma[i]);
    EXPECT_EQ(dn.planeGain[i], gain[i]);
  }
  EXPECT_FLOAT_EQ(dn.gainStrength, 0.3f);
}

TEST(Denoise3DCT, SmoothStepsAreCappedAbove) {
  const float z[4] = {0, 0, 0, 0};
  Denoise3DCT dn;
  dn.setParams(false, 0.f, z, z, 0.f, 0.1f, 0.004f);
  EXPECT_EQ(dn.mode, 1);
  EXPECT_FLOAT_EQ(dn.lumaSmoothStep, 10.f);
  EXPECT_FLOAT_EQ(dn.chromaSmoothStep, 8.8f);
  dn.setParams(false, 0.f, z, z, 0.f, 0.01f, 0.5f);
  EXPECT_FLOAT_EQ(dn.lumaSmoothStep, 5.f);
  EXPECT_FLOAT_EQ(dn.chromaSmoothStep, 24.f);
  dn.setParams(false, 0.f, z, z, 0.f, -0.1f, -0.1f);  // no lower bound
  EXPECT_FLOAT_EQ(dn.lumaSmoothStep, -6.f);
  EXPECT_FLOAT_EQ(dn.chromaSmoothStep, -12.f);
}

// ---- registration and refusals ----------------------------------------------------

TEST(Denoise3DCT, SetupBuildsPyramidsAndRefusesAFifthPlaneOrATakenSlot) {
  GIMG<short> a(256, 256), b(200, 200), c(256, 300), d(256, 256), e(256, 256);
  fillScene(a, 0.f, 1);
  fillScene(c, 0.f, 2);
  Denoise3DCT dn;
  dn.setup(&a);
  dn.setup(&b);
  dn.setup(&c);
  dn.setup(&d);
  ASSERT_NE(dn.pyramids[0], nullptr);
  EXPECT_EQ(dn.pyramids[0]->levelCount, 3);
  EXPECT_EQ(dn.pyramids[0]->level[3]->roiWidth, 32);
  EXPECT_EQ(dn.pyramids[1], nullptr);  // under 256 × 256
  EXPECT_EQ(dn.pyramids[2]->level[3]->roiHeight, 37);
  EXPECT_THROW(dn.setup(&e), int);
  EXPECT_EQ(dn.planeCount, 5);

  Denoise3DCT taken;
  taken.setup(&e);
  taken.planeCount = 0;
  try {
    taken.setup(&e);
    FAIL();
  } catch (int code) {
    EXPECT_EQ(code, 4);
  }
}

TEST(Denoise3DCT, ProcRefusesMissingOrUnusablePlanes) {
  auto code = [](Denoise3DCT& dn) {
    try {
      dn.proc();
    } catch (int c) {
      return c;
    }
    return 0;
  };
  Denoise3DCT none;
  EXPECT_EQ(code(none), 4);

  GIMG<short> big1(256, 256), small(200, 200), big2(256, 256), big3(256, 256), big4(256, 256), other(320, 256);
  for (GIMG<short>* g : {&big1, &small, &big2, &big3, &big4, &other}) fillScene(*g, 0.f, 3);
  {
    Denoise3DCT dn;  // a plane without a pyramid
    dn.setup(&big1);
    dn.setup(&small);
    EXPECT_EQ(code(dn), 4);
  }
  {
    Denoise3DCT dn;  // a fourth plane
    for (GIMG<short>* g : {&big1, &big2, &big3, &big4}) dn.setup(g);
    EXPECT_EQ(code(dn), 4);
  }
  {
    Denoise3DCT dn;  // planes of different sizes
    dn.setup(&big1);
    dn.setup(&other);
    EXPECT_EQ(code(dn), 4);
  }
  {
    Denoise3DCT dn;  // a second run on the folded pyramids
    dn.setup(&big1);
    EXPECT_EQ(dn.proc(), 0);
    EXPECT_EQ(code(dn), 7);
    EXPECT_EQ(dn.pyramids[0]->levelCount, 0);
  }
}

TEST(Denoise3DCT, LayersRefusePyramidsInTheWrongState) {
  Rig r(1, 256, 256, 0.f, 0.01f);
  ASSERT_EQ(r.dn.dnLayer2(), 0);
  EXPECT_EQ(r.pyr(0).levelCount, 2);
  try {
    r.dn.dnBaseLayer();
    FAIL();
  } catch (int c) {
    EXPECT_EQ(c, 7);
  }
  // An empty luma pyramid: the finer layers have nothing to do.
  r.pyr(0).collapseTop();
  r.pyr(0).collapseTop();
  EXPECT_EQ(r.dn.dnLayer2(), 0);
  EXPECT_EQ(r.dn.dnLayer1G(), 0);
}

// ---- progress --------------------------------------------------------------------

TEST(Denoise3DCT, ProgressSharesAndStepsPerLayer) {
  // 640 × 256: one tile at levels 3 and 2, three (an odd count) at level 1.
  Rig r(3, 640, 256, 0.02f, 0.02f);
  Log log;
  log.attach(r);
  r.pr.max = 1000000;
  ASSERT_EQ(r.dn.proc(), 0);

  const int unit = 97000 / 39;
  ASSERT_EQ(unit, 2487);
  const int base = walkCount(80, 32), l2 = walkCount(160, 64), l1 = walkCount(320, 128);
  ASSERT_EQ(l1, 3);
  const int incBase = unit / layoutCount(80, 32);
  const int incL2 = 4 * unit / layoutCount(160, 64);
  const int incL1 = (int)(2.f * 12 * unit / (float)layoutCount(320, 128));

  // Level 1 is one chroma tile; level 0 has ten tiles.
  const int incC = (int)(4 * unit * 0.94f / 1.f);
  ASSERT_EQ(layoutCount(640, 256), 10);
  const int incL0 = (int)(18 * unit * 1.88f / 10.f);

  // The kick, one call per tile of the base layer and layer 2 (three planes
  // saved together), one per pair of layer 1, one per chroma tile, one per
  // pair of layer 0.
  const int pairs = (l1 + 1) / 2, pairs0 = (walkCount(640, 256) + 1) / 2;
  ASSERT_EQ((int)log.current.size(), 1 + base + l2 + pairs + 1 + pairs0);
  std::vector<int> wantRange{97000}, wantCur{1};
  for (int i = 0; i < base; ++i) wantRange.push_back(unit), wantCur.push_back(wantCur.back() + incBase);
  for (int i = 0; i < l2; ++i) wantRange.push_back(4 * unit), wantCur.push_back(wantCur.back() + incL2);
  for (int i = 0; i < pairs; ++i) wantRange.push_back(12 * unit), wantCur.push_back(wantCur.back() + incL1);
  wantRange.push_back(4 * unit), wantCur.push_back(wantCur.back() + incC);
  for (int i = 0; i < pairs0; ++i) wantRange.push_back(18 * unit), wantCur.push_back(wantCur.back() + incL0);
  EXPECT_EQ(log.range, wantRange);
  EXPECT_EQ(log.current, wantCur);
  EXPECT_EQ(r.pr.range, 44766);
}

TEST(Denoise3DCT, ProgressCapsAndZeroIncrements) {
  {
    // range 0: every increment is 0, the callback still runs after each tile.
    Rig r(1, 256, 256, 0.f, 0.01f);
    Log log;
    log.attach(r);
    r.pr.range = 0;
    ASSERT_EQ(r.dn.proc(), 0);
    // Kick, base, layer 2, one pair of layer 1, then the pairs of layer 0.
    EXPECT_EQ(log.current, std::vector<int>(4 + (walkCount(256, 256) + 1) / 2, 1));
  }
  {
    // current stays at max.
    Rig r(1, 256, 256, 0.f, 0.01f);
    Log log;
    log.attach(r);
    r.pr.current = 99990;
    ASSERT_EQ(r.dn.proc(), 0);
    EXPECT_EQ(log.current.back(), 100000);
  }
  {
    // No callback, or no user value: progress only counts.
    Rig r(1, 256, 256, 0.f, 0.01f);
    r.dn.progress = &r.pr;
    ASSERT_EQ(r.dn.proc(), 0);
    const int l0 = (walkCount(256, 256) + 1) / 2 * (int)(44766 * 1.88f / layoutCount(256, 256));
    EXPECT_EQ(r.pr.current, std::min(100000, 1 + 2487 + 9948 + 2 * 29844 + l0));
  }
  {
    // No progress record at all.
    Rig r(1, 256, 256, 0.f, 0.01f);
    EXPECT_EQ(r.dn.proc(), 0);
    EXPECT_EQ(r.pyr(0).levelCount, 0);
  }
}

// ---- cancellation and level counts ---------------------------------------------------

TEST(Denoise3DCT, LevelCountsAfterEachLayer) {
  Rig r(3, 256, 256, 0.02f, 0.02f);
  ASSERT_EQ(r.dn.dnBaseLayer(), 0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(r.pyr(p).levelCount, 3);
  ASSERT_EQ(r.dn.dnLayer2(), 0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(r.pyr(p).levelCount, 2);
  EXPECT_EQ(r.pyr(0).level[3], nullptr);
  ASSERT_EQ(r.dn.dnLayer1G(), 0);
  EXPECT_EQ(r.pyr(0).levelCount, 1);
  EXPECT_EQ(r.pyr(1).levelCount, 2);
  EXPECT_EQ(r.pyr(2).levelCount, 2);
}

TEST(Denoise3DCT, CancelLeavesCountsAndLevels) {
  // 384 × 256: one tile at levels 3 and 2, a pair at level 1. Calls: 1 kick,
  // 2 base layer, 3 layer 2, 4 layer 1.
  struct Case {
    int stopAt;
    int level;   // level that must keep its values
    int counts;  // luma level count after the cancel
  };
  const Case cases[] = {{1, 3, 3}, {2, 3, 3}, {3, 2, 3}, {4, 1, 2}};
  for (const Case& c : cases) {
    Rig r(3, 384, 256, 0.02f, 0.02f);
    Log log;
    log.attach(r);
    log.stopAt = c.stopAt;
    // The level's values as the cancelled layer finds them.
    Rig ref(3, 384, 256, 0.02f, 0.02f);
    if (c.stopAt >= 3) ref.dn.dnBaseLayer();
    if (c.stopAt >= 4) ref.dn.dnLayer2();
    std::vector<std::vector<short>> before;
    for (int p = 0; p < 3; ++p)
      before.push_back(ref.pyr(p).levelCount > c.level - 1 ? snapshot(*ref.pyr(p).level[c.level])
                                                           : std::vector<short>());

    EXPECT_EQ(r.dn.proc(), -1) << c.stopAt;
    EXPECT_EQ((int)log.current.size(), c.stopAt);
    EXPECT_EQ(r.pyr(0).levelCount, c.counts) << c.stopAt;
    for (int p = 0; p < 3; ++p) EXPECT_EQ(r.pyr(p).levelCount, c.counts);
    EXPECT_EQ(snapshot(*r.pyr(0).level[c.level]), before[0]) << c.stopAt;
    if (c.level >= 2) {
      for (int p = 1; p < 3; ++p) EXPECT_EQ(snapshot(*r.pyr(p).level[c.level]), before[p]) << c.stopAt;
    }
  }
}

// ---- results -----------------------------------------------------------------------

TEST(Denoise3DCT, UnwrittenRimReachesTheLevel) {
  Rig r(1, 256, 256, 0.f, 0.01f);
  ASSERT_EQ(r.dn.dnBaseLayer(), 0);
  GIMG<short>& l3 = *r.pyr(0).level[3];
  for (int i = 0; i < l3.roiWidth; ++i) {
    EXPECT_EQ(px(l3, i, 0), -32768);
    EXPECT_EQ(px(l3, i, 1), -32768);
    EXPECT_EQ(px(l3, 0, i), -32768);
    EXPECT_EQ(px(l3, l3.roiWidth - 1, i), -32768);
  }
  EXPECT_GT(px(l3, 16, 16), 0);
  EXPECT_GT(px(l3, 2, 2), 0);
}

TEST(Denoise3DCT, SameOutputWithOneAndFourThreads) {
  std::vector<std::vector<short>> out[2];
  const int threads[2] = {1, 4};
  for (int t = 0; t < 2; ++t) {
    ThreadCount tc(threads[t]);
    Rig r(3, 384, 256, 0.02f, 0.02f);
    r.dn.gainStrength = 0.5f;
    ASSERT_EQ(r.dn.proc(), 0);
    for (int p = 0; p < 3; ++p) {
      const int top = r.pyr(p).levelCount;
      for (int L = 0; L <= top; ++L) out[t].push_back(snapshot(*r.pyr(p).level[L]));
    }
  }
  ASSERT_EQ(out[0].size(), out[1].size());
  for (size_t i = 0; i < out[0].size(); ++i) EXPECT_EQ(out[0][i], out[1][i]) << i;
}

TEST(Denoise3DCT, EachPlaneFiltersWithItsOwnGain) {
  // Gain 0 gives plane 1 a zero threshold: its levels come back as they
  // went in (within rounding) while the other planes are filtered.
  Rig r(3, 256, 256, 0.03f, 0.075f);
  r.dn.planeGain[1] = 0.f;
  std::vector<short> before[3];
  for (int p = 0; p < 3; ++p) before[p] = snapshot(*r.pyr(p).level[3]);
  ASSERT_EQ(r.dn.dnBaseLayer(), 0);
  const int w = r.pyr(0).level[3]->roiWidth;
  for (int p = 0; p < 3; ++p) {
    const std::vector<short> after = snapshot(*r.pyr(p).level[3]);
    int maxDiff = 0;
    for (int y = 2; y < w - 2; ++y)
      for (int x = 2; x < w - 2; ++x) maxDiff = std::max(maxDiff, std::abs(after[y * w + x] - before[p][y * w + x]));
    if (p == 1)
      EXPECT_LE(maxDiff, 1) << p;
    else
      EXPECT_GT(maxDiff, 8) << p;
  }
}

// ---- plane smoothing and the single-plane wavelet pass ---------------------------------

namespace {

// Largest and smallest sample of the region inside a margin.
void interiorRange(GIMG<short>& img, int m, int& lo, int& hi) {
  lo = 32767, hi = -32768;
  for (int y = m; y < img.roiHeight - m; ++y)
    for (int x = m; x < img.roiWidth - m; ++x) lo = std::min<int>(lo, px(img, x, y)), hi = std::max<int>(hi, px(img, x, y));
}

void fillFlat(GIMG<short>& img, float v, float noise, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.f, 1.f);
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) px(img, x, y) = (short)std::lround((v + noise * n(rng)) * 32768.f);
}

}  // namespace

TEST(Denoise3DCT, SmoothPlaneClampsChromaAndKeepsLumaHighlights) {
  const int m = 16;  // the fetcher's unwritten frame
  Denoise3DCT dn;
  GIMG<short> chroma(160, 128), luma(160, 128);
  fillFlat(chroma, 0.8f, 0.f, 1);
  fillFlat(luma, 0.9f, 0.01f, 2);
  EXPECT_EQ(dn.smoothPlaneBF(&chroma, 0.01f, 4.f), 1);
  EXPECT_EQ(dn.smoothPlaneBF(&luma, 0.01f, 4.f, true), 1);
  int lo, hi;
  interiorRange(chroma, m, lo, hi);
  EXPECT_LE(hi, (int)std::lround(0.64f * 32768.f) + 1);
  EXPECT_GE(lo, (int)std::lround(0.64f * 32768.f) - 40);
  interiorRange(luma, m, lo, hi);
  EXPECT_GT(lo, (int)(0.85f * 32768.f));  // smoothed, not clipped at 0.64
  EXPECT_LT(hi, (int)(0.95f * 32768.f));
  EXPECT_EQ(px(luma, 0, 0), -32768);
  EXPECT_EQ(px(luma, m - 1, m), -32768);
  EXPECT_NE(px(luma, m, m), -32768);
}

TEST(Denoise3DCT, SmoothPlaneRangeStepHasAFloor) {
  // Strengths whose range step falls under 1/245 all filter with the floor.
  auto run = [](float strength) {
    GIMG<short> img(128, 128);
    fillFlat(img, 0.1f, 0.02f, 5);
    Denoise3DCT dn;
    dn.smoothPlaneBF(&img, strength, 4.f);
    return snapshot(img);
  };
  const std::vector<short> zero = run(0.f);
  EXPECT_EQ(zero, run(0.005f));
  EXPECT_NE(zero, run(0.05f));
  // A spatial step under 2 builds no grid: the plane is left alone.
  GIMG<short> img(128, 128);
  fillFlat(img, 0.1f, 0.02f, 5);
  const std::vector<short> before = snapshot(img);
  Denoise3DCT dn;
  EXPECT_EQ(dn.smoothPlaneBF(&img, 0.01f, 1.9f), 1);
  EXPECT_EQ(snapshot(img), before);
}

// Tiles are smoothed side by side and saved in walk order: one thread and
// four give the same plane, over many tiles (the last row and column of
// them shifted back to the edge).
TEST(Denoise3DCT, SmoothPlaneIsTheSameWithOneAndFourThreads) {
  std::vector<short> out[2];
  for (int t = 0; t < 2; ++t) {
    ThreadCount tc(t == 0 ? 1 : 4);
    GIMG<short> img(1130, 790);
    std::mt19937 rng(9);
    std::normal_distribution<float> n(0.f, 0.01f);
    for (int y = 0; y < img.roiHeight; ++y)
      for (int x = 0; x < img.roiWidth; ++x)
        px(img, x, y) = (short)std::lround((0.1f * std::sin(0.01f * x) * std::cos(0.013f * y) + n(rng)) * 32768.f);
    Denoise3DCT dn;
    EXPECT_EQ(dn.smoothPlaneBF(&img, 0.004f, 8.8f), 1);
    out[t] = snapshot(img);
  }
  EXPECT_EQ(out[0], out[1]);
}

TEST(Denoise3DCT, PlaneWaveletPassDenoisesAndCancels) {
  const int W = 500, H = 300, m = 16;
  GIMG<short> clean(W, H), noisy(W, H);
  fillScene(clean, 0.f, 1);
  fillScene(noisy, 0.03f, 1);
  const double before = rmsInterior(noisy, clean, m);
  {
    Denoise3DCT dn;
    GIMG<short> img(W, H);
    fillScene(img, 0.03f, 1);
    EXPECT_EQ(dn.dnPlaneDTCWT(&img, 0.03f, 0.09f), 1);
    EXPECT_LT(rmsInterior(img, clean, m), 0.7 * before);
  }
  {
    // Two tiles across: the callback stops after the first; the plane stays.
    Denoise3DCT dn;
    KVProgress pr{};
    pr.max = 1000;
    pr.range = 1000;
    Log log;
    log.pr = &pr;
    log.stopAt = 1;
    pr.callback = &Log::cb;
    pr.user = &log;
    dn.progress = &pr;
    GIMG<short> img(W, H);
    fillScene(img, 0.03f, 1);
    const std::vector<short> in = snapshot(img);
    EXPECT_EQ(dn.dnPlaneDTCWT(&img, 0.03f, 0.09f), 0);
    EXPECT_EQ(snapshot(img), in);
    int t, s;
    const int tiles = kvTileLayoutPx(W, 400, 40, &t, &s) * kvTileLayoutPx(H, 400, 40, &t, &s);
    EXPECT_EQ(log.current, std::vector<int>{(int)(1000 * 0.47f / tiles)});
  }
}

// ---- chroma layers ---------------------------------------------------------------------

namespace {

// The clean scene of plane p of a Rig.
std::unique_ptr<GIMG<short>> cleanPlane(int p, int w, int h) {
  std::unique_ptr<GIMG<short>> c(new GIMG<short>(w, h));
  fillScene(*c, 0.f, 17 + p, 0.7f * p);
  return c;
}

// Energy of the finest detail of a plane: RMS of the plane minus its 3 × 3
// box mean, over the interior.
double fineDetail(GIMG<short>& img, int m) {
  double s = 0;
  int n = 0;
  for (int y = m; y < img.roiHeight - m; ++y)
    for (int x = m; x < img.roiWidth - m; ++x) {
      double mean = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) mean += px(img, x + dx, y + dy);
      const double d = px(img, x, y) - mean / 9;
      s += d * d;
      ++n;
    }
  return std::sqrt(s / n);
}

// A fine chroma texture (period 2 across) over the scene.
void addFineTexture(GIMG<short>& img) {
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) px(img, x, y) += (x & 1) ? 600 : -600;
}

}  // namespace

TEST(Denoise3DCT, ChromaLayer1DenoisesAndDropsTheFinestBand) {
  const int W = 256, H = 256, m = 40;
  const float noise = 0.03f;
  Rig r(3, W, H, noise, 2.5f * noise);
  Log log;
  log.attach(r);
  ASSERT_EQ(r.dn.dnBaseLayer(), 0);
  ASSERT_EQ(r.dn.dnLayer2(), 0);
  ASSERT_EQ(r.dn.dnLayer1G(), 0);
  const size_t calls = log.current.size();
  r.pr.current = 0;
  r.pr.range = 1000;
  ASSERT_EQ(r.dn.dnChromaL1(), 0);
  // Level 1 is 128 × 128: one 800 × 800 tile.
  EXPECT_EQ(log.current.size(), calls + 1);
  EXPECT_EQ(r.pr.current, 940);
  EXPECT_EQ(r.pyr(0).levelCount, 1);
  for (int p = 1; p < 3; ++p) {
    EXPECT_EQ(r.pyr(p).levelCount, 0);
    GIMG<short> noisy(W, H);
    fillScene(noisy, noise, 17 + p, 0.7f * p);
    std::unique_ptr<GIMG<short>> clean = cleanPlane(p, W, H);
    const double before = rmsInterior(noisy, *clean, m), after = rmsInterior(*r.planes[p], *clean, m);
    EXPECT_LT(after, 0.3 * before) << p << ": " << before << " -> " << after;
  }

}

// Planes of a smooth scene with a texture finer than level 1 on the chroma,
// run through the layers up to the chroma layer of the given mode.
struct TexturedRun {
  std::vector<std::unique_ptr<GIMG<short>>> planes;
  Denoise3DCT dn;
  explicit TexturedRun(int nPlanes, bool early) {
    const float s[4] = {0.01f, 0.01f, 0.01f, 0.01f}, g[4] = {1.f, 1.f, 1.f, 1.f};
    dn.setParams(early, 0.3f, s, g, 0.f, 0.f, 0.f);
    for (int p = 0; p < nPlanes; ++p) {
      planes.emplace_back(new GIMG<short>(256, 256));
      fillScene(*planes.back(), 0.f, 17 + p, 0.7f * p);
      if (p > 0) addFineTexture(*planes.back());
      dn.setup(planes.back().get());
    }
    dn.dnBaseLayer();
    dn.dnLayer2();
    dn.dnLayer1G();
  }
};

TEST(Denoise3DCT, Mode2DropsTheFinestChromaDetailAndMode1KeepsIt) {
  const int m = 40;
  const double texture = 600.0;
  TexturedRun early(3, true);
  ASSERT_EQ(early.dn.dnChromaL1(), 0);
  ASSERT_EQ(early.dn.dnLayer0G(), 0);
  TexturedRun late(3, false);
  ASSERT_EQ(late.dn.dnLayer0G(), 0);
  ASSERT_EQ(late.dn.dnChromaL0(), 0);
  for (int p = 1; p < 3; ++p) {
    EXPECT_EQ(early.dn.pyramids[p]->levelCount, 0);
    EXPECT_EQ(late.dn.pyramids[p]->levelCount, 0);
    const double e = fineDetail(*early.planes[p], m), l = fineDetail(*late.planes[p], m);
    EXPECT_LT(e, 0.05 * texture) << p << ": " << e << " " << l;
    EXPECT_GT(l, 0.1 * texture) << p;
    EXPECT_GT(l, 5 * e) << p;
  }
}

TEST(Denoise3DCT, ChromaLayersLeaveFewerThanThreePlanesAlone) {
  for (int n = 1; n <= 2; ++n) {
    TexturedRun run(n, true);
    std::vector<std::vector<short>> before;
    for (int p = 0; p < n; ++p) before.push_back(snapshot(*run.dn.pyramids[p]->level[1]));
    EXPECT_EQ(run.dn.dnChromaL1(), 0);
    for (int p = 0; p < n; ++p) EXPECT_EQ(snapshot(*run.dn.pyramids[p]->level[1]), before[p]);
    EXPECT_EQ(run.dn.pyramids[n - 1]->levelCount, n == 1 ? 1 : 2);
    EXPECT_EQ(run.dn.dnChromaL0(), 0);
    EXPECT_EQ(run.dn.pyramids[n - 1]->levelCount, n == 1 ? 1 : 2);
  }
}

TEST(Denoise3DCT, ChromaLayersRefuseTheWrongStateAndCancel) {
  Rig r(3, 256, 256, 0.02f, 0.02f);
  auto code = [](auto fn) {
    try {
      fn();
    } catch (int c) {
      return c;
    }
    return 0;
  };
  EXPECT_EQ(code([&] { r.dn.dnChromaL1(); }), 7);  // layers 2 and 1 have not run
  EXPECT_EQ(code([&] { r.dn.dnChromaL0(); }), 7);
  r.dn.dnBaseLayer(), r.dn.dnLayer2(), r.dn.dnLayer1G();
  Log log;
  log.attach(r);
  log.stopAt = 1;
  const std::vector<short> cb = snapshot(*r.pyr(1).level[1]);
  EXPECT_EQ(r.dn.dnChromaL1(), -1);
  EXPECT_EQ(r.pyr(1).levelCount, 2);
  EXPECT_EQ(snapshot(*r.pyr(1).level[1]), cb);
}

// ---- layer 0 ---------------------------------------------------------------------------

TEST(Denoise3DCT, Layer0NeedsExactlyOneLumaLevel) {
  // Level counts 3 (fresh) and 2 (after layer 2): refused, nothing changed.
  Rig r(1, 256, 256, 0.02f, 0.02f);
  for (int count = 3; count >= 2; --count) {
    ASSERT_EQ(r.pyr(0).levelCount, count);
    try {
      r.dn.dnLayer0G();
      FAIL() << count;
    } catch (int c) {
      EXPECT_EQ(c, 7);
    }
    EXPECT_EQ(r.pyr(0).levelCount, count);
    ASSERT_EQ(r.dn.dnLayer2(), 0);
  }
  ASSERT_EQ(r.dn.dnLayer0G(), 0);
  EXPECT_EQ(r.pyr(0).levelCount, 0);
  EXPECT_THROW(r.dn.dnLayer0G(), int);
}

TEST(Denoise3DCT, Layer0SmoothsOnlyAboveTheThreshold) {
  auto run = [](float lumaSmooth) {
    Rig r(1, 256, 256, 0.02f, 0.02f);
    r.dn.dnBaseLayer(), r.dn.dnLayer2(), r.dn.dnLayer1G();
    r.dn.lumaSmooth = lumaSmooth;
    EXPECT_EQ(r.dn.dnLayer0G(), 0);
    return snapshot(*r.planes[0]);
  };
  const std::vector<short> none = run(0.f);
  EXPECT_EQ(run(0.0001f), none);
  EXPECT_NE(run(0.01f), none);
}

TEST(Denoise3DCT, Layer0ProgressPerPair) {
  // 640 × 256 at level 0: ten tiles, five pairs of 1000 × 1.88 / 10 each.
  Rig r(1, 640, 256, 0.02f, 0.02f);
  ASSERT_EQ(layoutCount(640, 256), 10);
  r.dn.dnBaseLayer(), r.dn.dnLayer2(), r.dn.dnLayer1G();
  Log log;
  log.attach(r);
  r.pr.current = 0;
  r.pr.range = 1000;
  ASSERT_EQ(r.dn.dnLayer0G(), 0);
  const int pairs = (walkCount(640, 256) + 1) / 2;
  std::vector<int> want;
  for (int i = 1; i <= pairs; ++i) want.push_back(188 * i);
  EXPECT_EQ(log.current, want);

  // Cancelled after the first pair: the band and the level count stay.
  Rig c(1, 640, 256, 0.02f, 0.02f);
  c.dn.dnBaseLayer(), c.dn.dnLayer2(), c.dn.dnLayer1G();
  const std::vector<short> band = snapshot(*c.planes[0]);
  Log stop;
  stop.attach(c);
  stop.stopAt = 1;
  EXPECT_EQ(c.dn.dnLayer0G(), -1);
  EXPECT_EQ(c.pyr(0).levelCount, 1);
  EXPECT_EQ(snapshot(*c.planes[0]), band);
}

// ---- end to end ------------------------------------------------------------------------

namespace {

double psnr(GIMG<short>& a, GIMG<short>& b, int m) { return 20 * std::log10(32768.0 / rmsInterior(a, b, m)); }

}  // namespace

TEST(Denoise3DCT, EndToEndNoiseFallsAndCleanContentStays) {
  // Both modes, a small and a larger size with several tiles per level.
  struct Case {
    int w, h;
    bool early;
  };
  const Case cases[] = {{256, 256, true}, {1000, 700, false}};
  const float noise = 0.03f, sigma = 2.5f * noise;  // the full denoiser's level sigmas
  const int m = 48;  // the padding that absorbs the unwritten rims
  for (const Case& c : cases) {
    for (int clean = 0; clean < 2; ++clean) {
      if (clean && c.w > 256) continue;  // the small clean run suffices
      Rig r(3, c.w, c.h, clean ? 0.f : noise, sigma);
      r.dn.mode = c.early ? 2 : 1;
      std::vector<std::unique_ptr<GIMG<short>>> input;
      for (int p = 0; p < 3; ++p) {
        input.emplace_back(new GIMG<short>(c.w, c.h));
        fillScene(*input.back(), clean ? 0.f : noise, 17 + p, 0.7f * p);
      }
      ASSERT_EQ(r.dn.proc(), 0);
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(r.pyr(p).levelCount, 0);
        std::unique_ptr<GIMG<short>> truth = cleanPlane(p, c.w, c.h);
        int lo, hi;
        interiorRange(*r.planes[p], m, lo, hi);
        EXPECT_GT(lo, -32768) << c.w << " plane " << p;
        const double gain = psnr(*r.planes[p], *truth, m) - psnr(*input[p], *truth, m);
        if (clean)
          EXPECT_GT(psnr(*r.planes[p], *truth, m), 40.0) << c.w << " plane " << p;
        else
          EXPECT_GT(gain, p == 0 ? 8.0 : 10.0) << c.w << " plane " << p;
      }
    }
  }
}

// The whole run on a noisy photograph (OpenCV's fruits as luma and two
// colour differences, noise of 3 % with a fixed seed, both chroma orders,
// the gain amplification on) on 1 and 4 threads: the output planes are
// stored as a hash, so any rework of the matching, the filter or the layers
// must give the same pictures to the bit.
TEST(Denoise3DCT, StoredOutputOfANoisyPhotograph) {
  const cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) GTEST_SKIP() << "opencv-doc's fruits.jpg is not installed";
  const int w = photo.cols, h = photo.rows;
  struct Case {
    bool early;
    unsigned long long want;
  };
  const Case cases[] = {{true, 0x390e2a9ae501a659ull}, {false, 0xd4140bf321c750faull}};
  for (const Case& c : cases)
    for (int threads : {1, 4}) {
      ThreadCount tc(threads);
      std::mt19937 rng(41);
      std::normal_distribution<float> n(0.f, 0.03f);
      std::vector<std::unique_ptr<GIMG<short>>> planes;
      for (int p = 0; p < 3; ++p) planes.emplace_back(new GIMG<short>(w, h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const cv::Vec3b& bgr = photo.at<cv::Vec3b>(y, x);
          const float b = bgr[0] / 255.f, g = bgr[1] / 255.f, r = bgr[2] / 255.f;
          const float luma = 0.25f * (r + 2.f * g + b);
          const float v[3] = {luma, 0.5f * (b - luma), 0.5f * (r - luma)};
          for (int p = 0; p < 3; ++p)
            px(*planes[p], x, y) = (short)std::lround(std::fmin(std::fmax(v[p] + n(rng), -0.99f), 0.99f) * 32768.f);
        }
      Denoise3DCT dn;
      const float s[4] = {0.075f, 0.075f, 0.075f, 0.075f};
      const float g[4] = {1.f, 0.8f, 0.7f, 1.f};
      dn.setParams(c.early, 0.6f, s, g, 0.3f, 0.f, 0.f);
      for (auto& p : planes) dn.setup(p.get());
      ASSERT_EQ(dn.proc(), 0);
      unsigned long long hash = 1469598103934665603ull;
      for (auto& p : planes)
        for (short v : snapshot(*p)) hash = (hash ^ (unsigned short)v) * 1099511628211ull;
      EXPECT_EQ(hash, c.want) << (c.early ? "early" : "late") << " chroma, " << threads << " threads; 0x" << std::hex
                              << hash;
    }
}
