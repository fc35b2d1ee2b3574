// Patch-group filter: set-up refusals and allocation failure, size
// mismatches, the identity at sigma 0, uncovered and skipped blocks, the
// coefficient gain cases, noise reduction on a flat tile and a photograph,
// exceptions out of the per-plane region, the filter against its plain
// steps, and its AVX2 pass against the one for every processor.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kvenhlib/BlockMatching.h"
#include "kvenhlib/PatchGroupFilter.h"
#include "kvenhlib/PatchGroupKernel.h"
#include "kvutils/DCT.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_core.h"

namespace {

float& px(GIMG<float>& img, int x, int y) { return img.roiRow(y)[x]; }

template <typename F>
void fill(GIMG<float>& img, F f) {
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) px(img, x, y) = f(x, y);
}

std::vector<float> snapshot(GIMG<float>& img) {
  std::vector<float> v;
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) v.push_back(px(img, x, y));
  return v;
}

void addNoise(GIMG<float>& img, float sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.f, sigma);
  fill(img, [&](int x, int y) { return px(img, x, y) + d(rng); });
}

double stdDev(const std::vector<float>& v) {
  double s = 0, s2 = 0;
  for (float x : v) {
    s += x;
    s2 += (double)x * x;
  }
  const double m = s / v.size();
  return std::sqrt(s2 / v.size() - m * m);
}

double psnr(const std::vector<float>& a, const std::vector<float>& b) {
  double e = 0;
  for (size_t i = 0; i < a.size(); ++i) e += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
  return 10 * std::log10(1.0 / (e / a.size()));
}

const std::vector<float> kFlatTable(64, 1.f);

// Groups of the tile by the full-resolution matcher.
void matchTile(GIMG<float>& tile, BMResult& g) {
  g.setup(tile.roiWidth, tile.roiHeight, 8, 4, 8);
  BMParams bm;
  ASSERT_EQ(bm.matchGroups(tile, g), 1);
}

// Match and filter a tile in place; the std of a flat noisy tile and the
// PSNR gain on a photograph are measured with it.
void denoise(GIMG<float>& tile, float sigma) {
  BMResult g;
  matchTile(tile, g);
  PatchGroupFilter f;
  ASSERT_EQ(f.setup(g, kFlatTable.data(), 0.f), 1);
  ASSERT_EQ(f.filterGroups(tile, g, sigma), 0);
}

}  // namespace

TEST(PatchGroupFilter, SetupTakesOnlyGroupsOfEightBlocks) {
  struct Case {
    const char* what;
    int bs, k;
    bool table;
    int result;
  };
  const Case cases[] = {
      {"8 x 8 in eights", 8, 8, true, 1},
      {"block size 4", 4, 8, true, 0},
      {"groups of 7", 8, 7, true, 0},
      {"no table", 8, 8, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BMResult g;
    g.setup(40, 32, c.bs, 4, c.k);
    PatchGroupFilter f;
    EXPECT_EQ(f.minWeight, 1e-7f);
    EXPECT_EQ(f.maxGain, 1.25f);
    EXPECT_EQ(f.setup(g, c.table ? kFlatTable.data() : nullptr, 0.2f), c.result);
    EXPECT_EQ(f.width, 40);
    EXPECT_EQ(f.height, 32);
    EXPECT_EQ(f.step, 4);
    EXPECT_EQ(f.gainStrength, 0.2f);
    EXPECT_EQ(f.groupBuf != nullptr, c.result == 1);
    if (c.result) {
      EXPECT_EQ(f.posX, 33);
      EXPECT_EQ(f.posY, 25);
      EXPECT_EQ(f.blockLen, 64);
      EXPECT_EQ(f.groupLen, 512);
      EXPECT_EQ(f.table[5], 1.f);
      // A second set-up releases and reallocates.
      BMResult g2;
      g2.setup(24, 24, 8, 4, 8);
      EXPECT_EQ(f.setup(g2, kFlatTable.data(), 0.f), 1);
      EXPECT_EQ(f.posX, 17);
    } else {
      GIMG<float> tile(40, 32);
      fill(tile, [](int x, int y) { return 0.01f * (x + y); });
      const std::vector<float> before = snapshot(tile);
      EXPECT_EQ(f.filterGroups(tile, g, 0.1f), 4);
      EXPECT_EQ(snapshot(tile), before);
    }
  }
}

TEST(PatchGroupFilter, CubeAllocationFailureThrows1) {
  BMResult g;
  g.setup(32, 32, 8, 4, 8);
  PatchGroupFilter f;
  kvPlatformFailNextAllocs(1);
  int code = 0;
  try {
    f.setup(g, kFlatTable.data(), 0.f);
  } catch (int c) {
    code = c;
  }
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(f.groupBuf, nullptr);
  EXPECT_EQ(f.table, nullptr);
}

TEST(PatchGroupFilter, MismatchesReturn4AndLeaveTheTile) {
  GIMG<float> tile(48, 48);
  fill(tile, [](int x, int y) { return 0.02f * x - 0.01f * y; });
  BMResult g;
  matchTile(tile, g);
  PatchGroupFilter f;
  ASSERT_EQ(f.setup(g, kFlatTable.data(), 0.f), 1);
  const std::vector<float> before = snapshot(tile);

  GIMG<float> wide(49, 48), tall(48, 47);
  EXPECT_EQ(f.filterGroups(wide, g, 0.1f), 4);
  EXPECT_EQ(f.filterGroups(tall, g, 0.1f), 4);
  BMResult fewer;
  fewer.setup(48, 48, 8, 4, 4);
  EXPECT_EQ(f.filterGroups(tile, fewer, 0.1f), 4);
  BMResult empty;
  EXPECT_EQ(f.filterGroups(tile, empty, 0.1f), 4);
  EXPECT_EQ(snapshot(tile), before);
}

// sigma 0 zeroes nothing, so each pixel is a weighted mean of exact copies
// of itself.
TEST(PatchGroupFilter, SigmaZeroReturnsTheTile) {
  GIMG<float> tile(64, 56);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  fill(tile, [&](int, int) { return d(rng); });
  BMResult g;
  matchTile(tile, g);
  const std::vector<float> before = snapshot(tile);
  PatchGroupFilter f;
  ASSERT_EQ(f.setup(g, kFlatTable.data(), 0.3f), 1);
  ASSERT_EQ(f.filterGroups(tile, g, 0.f), 0);
  const std::vector<float> after = snapshot(tile);
  for (size_t i = 0; i < after.size(); ++i) ASSERT_NEAR(after[i], before[i], 2e-5f) << i;
}

// Only the block every group points at is filtered; a group with an entry
// outside the block positions is skipped.
TEST(PatchGroupFilter, UncoveredPixelsKeepTheirValues) {
  GIMG<float> tile(32, 24);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  fill(tile, [&](int, int) { return d(rng); });
  const std::vector<float> before = snapshot(tile);
  BMResult g;
  g.setup(32, 24, 8, 4, 8);
  for (int64_t e = 0; e < g.entries(); ++e) g.indices[e] = 0;  // unfilled entries gather block (0, 0)
  PatchGroupFilter f;
  ASSERT_EQ(f.setup(g, kFlatTable.data(), 0.f), 1);
  ASSERT_EQ(f.filterGroups(tile, g, 0.5f), 0);
  int changed = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const float v = before[y * 32 + x];
      if (x < 8 && y < 8)
        changed += std::fabs(px(tile, x, y) - v) > 1e-3f;
      else
        ASSERT_NEAR(px(tile, x, y), v, 1e-6f * (1.f + v)) << x << ", " << y;
    }
  EXPECT_GT(changed, 32);

  for (int bad : {-1, g.posX * g.posY, 25 * g.posX + 3}) {
    SCOPED_TRACE(bad);
    fill(tile, [&](int x, int y) { return before[y * 32 + x]; });
    for (int64_t e = 0; e < g.entries(); ++e) g.indices[e] = e % 8 == 5 ? bad : 0;
    ASSERT_EQ(f.filterGroups(tile, g, 0.5f), 0);
    const std::vector<float> after = snapshot(tile);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_NEAR(after[i], before[i], 1e-6f * (1.f + before[i]));
  }
}

// One group of eight copies of a block whose 2-D DCT holds C at frequency 1
// and E at frequency 2; the threshold keeps C and removes E. The gain is
// (ratio − 1) × strength + 1 with ratio = (C + E) / C (in the cube's
// scale, + 0.001), applied to the surviving non-DC coefficients only above
// 1.05 and capped at 1.25.
TEST(PatchGroupFilter, GainCases) {
  struct Case {
    const char* what;
    float strength, e;
    bool applied, capped;
  };
  const Case cases[] = {
      {"strength at the floor", 0.05f, 0.4f, false, false},
      {"gain 1.02, below 1.05", 0.1f, 0.2f, false, false},
      {"gain 1.2", 0.5f, 0.4f, true, false},
      {"gain 1.8, capped", 1.0f, 0.8f, true, true},
      {"removed coefficient of the other sign", 0.5f, -0.4f, false, false},
  };
  const float r8 = std::sqrt(8.f), c = 1.f, sigma = 2.5f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<float> cube(512, 0.f);
    cube[1] = r8 * c;
    cube[2] = r8 * k.e;
    nIDCT8x8x8(cube.data());  // eight equal slices
    GIMG<float> tile(16, 16);
    fill(tile, [&](int x, int y) { return x < 8 && y < 8 ? cube[8 * y + x] : 0.25f; });
    BMResult g;
    g.setup(16, 16, 8, 4, 8);
    g.refX = g.refY = 1;
    for (int e = 0; e < 8; ++e) g.indices[e] = 0;
    PatchGroupFilter f;
    ASSERT_EQ(f.setup(g, kFlatTable.data(), k.strength), 1);
    ASSERT_EQ(f.filterGroups(tile, g, sigma), 0);

    const double ratio = (double)r8 * (c + k.e) / ((double)r8 * c + 0.001);
    const double raw = (ratio - 1) * k.strength + 1;
    EXPECT_EQ(raw > 1.25, k.capped);
    const double gain = k.applied ? std::min(raw, 1.25) : 1.0;
    std::vector<float> want(512, 0.f);
    want[1] = (float)(r8 * c * gain);
    nIDCT8x8x8(want.data());
    // One coefficient kept: weight 1/2 for each of the 8 copies.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const double v = cube[8 * y + x], est = want[8 * y + x];
        const double expect = (1e-7 * v + 4 * est) / (1e-7 + 4);
        ASSERT_NEAR(px(tile, x, y), expect, 1e-5) << x << ", " << y;
      }
    EXPECT_FLOAT_EQ(px(tile, 12, 12), 0.25f);
  }
}

// White noise of std 0.05 on a flat tile, thresholds 2.7 sigma: the std
// falls at least sixfold (to about a ninth).
TEST(PatchGroupFilter, NoisyFlatTileStdFalls) {
  GIMG<float> tile(128, 128);
  fill(tile, [](int, int) { return 0.5f; });
  addNoise(tile, 0.05f, 11);
  const double before = stdDev(snapshot(tile));
  denoise(tile, 2.7f * 0.05f);
  const double after = stdDev(snapshot(tile));
  EXPECT_NEAR(before, 0.05, 0.002);
  EXPECT_LT(after, before / 6) << "std " << before << " -> " << after;
}

// A photograph tile with added noise (26 dB) comes out more than 6 dB
// closer to the clean tile (about 34 dB).
TEST(PatchGroupFilter, PhotographTileGainsPsnr) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";
  const cv::Mat photo = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (photo.empty()) GTEST_SKIP() << "no photograph at " << path;
  GIMG<float> tile(128, 128);
  fill(tile, [&](int x, int y) { return photo.at<unsigned char>(200 + y, 220 + x) / 255.f; });
  const std::vector<float> clean = snapshot(tile);
  addNoise(tile, 0.05f, 13);
  const double noisy = psnr(clean, snapshot(tile));
  denoise(tile, 2.7f * 0.05f);
  const double filtered = psnr(clean, snapshot(tile));
  EXPECT_GT(filtered, noisy + 6.0) << noisy << " dB -> " << filtered << " dB";
}

// A work image failing inside the per-plane region reaches the calling
// thread as its code.
TEST(PatchGroupFilter, FailureInsideThePlaneRegionComesBackAsItsCode) {
  GIMG<float> t0(48, 48), t1(48, 48), t2(48, 48);
  GIMG<float>* tiles[3] = {&t0, &t1, &t2};
  for (GIMG<float>* t : tiles) fill(*t, [](int x, int y) { return 0.01f * (x ^ y); });
  BMResult g;
  matchTile(t0, g);
  PatchGroupFilter f[3];
  for (PatchGroupFilter& fi : f) ASSERT_EQ(fi.setup(g, kFlatTable.data(), 0.f), 1);
  // Every allocation refuses: which thread meets the failure first is
  // up to the scheduler, but each one must come back as 102.
  kvPlatformFailNextAllocs(1000);
  KvOmpRelay relay;
#pragma omp parallel for schedule(dynamic, 1) num_threads(3)
  for (int p = 0; p < 3; ++p) relay.run([&] { f[p].filterGroups(*tiles[p], g, 0.1f); });
  int code = 0;
  try {
    relay.rethrow();
  } catch (int c) {
    code = c;
  }
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(code, 102);
}

// The filter against its steps written out plainly (stack, transform,
// threshold one coefficient at a time, gain, inverse, weight, add up) on an
// odd-sized tile with matched groups, a few of them pointing outside the
// positions, and coefficients right on their thresholds: the same tile to
// the bit, with and without the gain.
TEST(PatchGroupFilter, EqualsThePlainSteps) {
  const int w = 45, h = 37;
  GIMG<float> source(w, h);
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> level(-6, 6);
  fill(source, [&](int x, int y) {
    return 0.4f + 0.05f * std::sin(0.3f * x) * std::cos(0.2f * y) + 0.01f * level(rng);
  });
  BMResult g;
  matchTile(source, g);
  for (int64_t e = 3 * 8; e < g.entries(); e += 41) g.indices[e] = g.posX * g.posY;  // skipped groups
  // Thresholds: the first group's first-slice coefficients, which then sit
  // exactly on them (and stay).
  auto stack = [&](const int32_t* entry, std::vector<float>& cube) {
    for (int b = 0; b < 8; ++b)
      for (int i = 0; i < 64; ++i)
        cube[64 * b + i] = px(source, entry[b] % g.posX + i % 8, entry[b] / g.posX + i / 8);
    nDCT8x8x8(cube.data());
  };
  std::vector<float> table(64), first(512);
  stack(g.indices, first);
  for (int i = 0; i < 64; ++i) table[i] = std::fabs(first[i]);

  for (const float strength : {0.f, 0.3f}) {
    SCOPED_TRACE(strength);
    const float sigma = 1.f;
    GIMG<float> tile(w, h);
    fill(tile, [&](int x, int y) { return px(source, x, y); });
    PatchGroupFilter f;
    ASSERT_EQ(f.setup(g, table.data(), strength), 1);
    ASSERT_EQ(f.filterGroups(tile, g, sigma), 0);

    std::vector<float> num((size_t)w * h), den((size_t)w * h, 1e-7f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) num[(size_t)y * w + x] = px(source, x, y) * 1e-7f;
    for (int j = 0; j < g.refX * g.refY; ++j) {
      const int32_t* entry = g.indices + (size_t)j * 8;
      bool valid = true;
      for (int b = 0; b < 8; ++b) valid = valid && entry[b] >= 0 && entry[b] < g.posX * g.posY;
      if (!valid) continue;
      std::vector<float> cube(512);
      stack(entry, cube);
      int count = 0;
      float total = 0.f, kept = 0.f;
      for (int i = 0; i < 512; ++i) {
        const float v = cube[i], t = table[i % 64] * sigma;
        total += v;
        if (-t < v && v < t) {
          cube[i] = 0.f;
        } else {
          ++count;
          kept += v;
        }
      }
      if (strength > 0.05f) {
        const float gain = std::min(1.25f, (total / (kept + 0.001f) - 1.f) * strength + 1.f);
        if (gain > 1.05f)
          for (int i = 1; i < 512; ++i) cube[i] *= gain;
      }
      const float wt = 1.f / (float)(count + 1);
      nIDCT8x8x8(cube.data());
      for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 64; ++i) {
          const size_t at = (size_t)(entry[b] / g.posX + i / 8) * w + entry[b] % g.posX + i % 8;
          num[at] += cube[64 * b + i] * wt;
          den[at] += wt;
        }
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(px(tile, x, y), num[(size_t)y * w + x] / den[(size_t)y * w + x]) << x << ", " << y;
  }
}

// The pass built with AVX2 (taken where the processor has it) and the one
// built for every processor give the same sums to the bit, with and without
// the gain, on a noisy photograph-like tile.
TEST(PatchGroupFilter, Avx2PassEqualsTheBasePass) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const int w = 64, h = 48;
  GIMG<float> src(w, h);
  fill(src, [](int x, int y) { return 0.5f + 0.2f * std::sin(0.21f * x + 0.13f * y) * std::cos(0.17f * y); });
  addNoise(src, 0.03f, 8);
  BMResult g;
  matchTile(src, g);
  std::vector<float> thresholds(64);
  for (int i = 0; i < 64; ++i) thresholds[i] = 0.02f + 0.001f * (i % 8) * (i / 8);
  for (const bool gain : {false, true}) {
    SCOPED_TRACE(gain);
    std::vector<float> sums[2][2];
    for (int avx = 0; avx < 2; ++avx) {
      GIMG<float> tile(w, h), weight(w, h);
      fill(tile, [&](int x, int y) { return px(src, x, y) * 1e-7f; });
      fill(weight, [](int, int) { return 1e-7f; });
      std::vector<float> cube(512);
      const kvpgf::Pass pass{&g, &src, &tile, &weight, thresholds.data(), cube.data(), w - 7, h - 7, gain, 0.3f,
                             1.25f};
      if (avx)
        kvpgf::filterPassAvx2(pass);
      else
        kvpgf::filterPass(pass);
      sums[avx][0] = snapshot(tile);
      sums[avx][1] = snapshot(weight);
    }
    EXPECT_EQ(sums[0][0], sums[1][0]);
    EXPECT_EQ(sums[0][1], sums[1][1]);
    EXPECT_NE(sums[0][0], snapshot(src));
  }
}
