// Block matching: record geometry, the k-d forest against brute force, its
// repeatability, its queue against the standard heap, its cut selection and
// partition against their plain forms and its stored neighbours, features,
// ImBMAnn searches and refusals, matchGroups on random, periodic, copied and
// flat tiles, the refinement against plain distances, the insertion rule,
// thread counts, the build / search split and exceptions out of a two-slot
// region.

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "kvenhlib/BMKDForest.h"
#include "kvenhlib/BlockMatching.h"
#include "kvenhlib/BlockMatchingKernel.h"
#include "kvutils/DCT.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_core.h"

#include <flann/util/random.h>
#include <flann/util/result_set.h>

namespace {

using XY = std::pair<int, int>;

float& px(GIMG<float>& img, int x, int y) { return img.roiRow(y)[x]; }

template <typename F>
void fill(GIMG<float>& img, F f) {
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) px(img, x, y) = f(x, y);
}

void fillNoise(GIMG<float>& img, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  fill(img, [&](int, int) { return d(rng); });
}

void setGroups(BMResult& g, GIMG<float>& tile) { g.setup(tile.roiWidth, tile.roiHeight, 8, 4, 8); }

void mark(BMResult& r) {
  for (int64_t e = 0; e < r.entries(); ++e) {
    r.indices[e] = -7;
    r.distances[e] = -7.f;
  }
}
bool untouched(const BMResult& r) {
  for (int64_t e = 0; e < r.entries(); ++e)
    if (r.indices[e] != -7 || r.distances[e] != -7.f) return false;
  return true;
}

struct Geometry {
  int w, h, posX, posY, bs, step, k, refX, refY;
};
Geometry geometryOf(const BMResult& r) {
  return {r.width, r.height, r.posX, r.posY, r.blockSize, r.step, r.k, r.refX, r.refY};
}
void setGeometry(BMResult& r, const Geometry& g) {
  r.width = g.w;
  r.height = g.h;
  r.posX = g.posX;
  r.posY = g.posY;
  r.blockSize = g.bs;
  r.step = g.step;
  r.k = g.k;
  r.refX = g.refX;
  r.refY = g.refY;
}

std::vector<int> indicesOf(const BMResult& r) { return std::vector<int>(r.indices, r.indices + r.entries()); }
std::vector<float> distancesOf(const BMResult& r) {
  return std::vector<float>(r.distances, r.distances + r.entries());
}

float ssd(GIMG<float>& t, int ax, int ay, int bx, int by, int n) {
  float s = 0.f;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const float d = px(t, ax + c, ay + r) - px(t, bx + c, by + r);
      s += d * d;
    }
  return s;
}

// Every group is ascending, without repeats, inside the positions, and its
// stored distances are the 8 × 8 SSDs of the positions its indices decode to.
void expectConsistentGroups(GIMG<float>& tile, const BMResult& g) {
  for (int gy = 0; gy < g.refY; ++gy)
    for (int gx = 0; gx < g.refX; ++gx) {
      const int j = gy * g.refX + gx;
      std::set<int> seen;
      for (int e = 0; e < 8; ++e) {
        const int p = g.indices[j * 8 + e];
        const float d = g.distances[j * 8 + e];
        ASSERT_GE(p, 0);
        ASSERT_LT(p, g.posX * g.posY);
        ASSERT_TRUE(seen.insert(p).second) << "repeated entry in group " << j;
        if (e > 0) {
          ASSERT_LE(g.distances[j * 8 + e - 1], d);
        }
        const float want = ssd(tile, 4 * gx, 4 * gy, p % g.posX, p / g.posX, 8);
        ASSERT_NEAR(d, want, 1e-4f * (1.f + want)) << "group " << j << " entry " << e;
      }
    }
}

}  // namespace

// ---- record and forest ------------------------------------------------------------------

TEST(BMResult, SetupFollowsTheGeometryFormulas) {
  struct Case {
    int w, h, bs, step, k;
    int posX, posY, refX, refY;
  };
  const Case cases[] = {
      {136, 136, 8, 4, 8, 129, 129, 33, 33}, {137, 137, 8, 4, 8, 130, 130, 33, 33},
      {64, 48, 4, 2, 8, 61, 45, 31, 23},    {32, 32, 8, 3, 8, 25, 25, 9, 9},
      {8, 8, 8, 4, 8, 1, 1, 1, 1},          {7, 20, 8, 4, 8, 0, 13, 0, 0},
  };
  for (const Case& c : cases) {
    BMResult r;
    r.setup(c.w, c.h, c.bs, c.step, c.k);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.posX, c.posX);
    EXPECT_EQ(r.posY, c.posY);
    EXPECT_EQ(r.refX, c.refX);
    EXPECT_EQ(r.refY, c.refY);
    EXPECT_EQ(r.k, c.k);
    EXPECT_EQ(r.indices != nullptr, c.refX > 0);
    EXPECT_EQ(r.distances != nullptr, c.refX > 0);
  }
}

TEST(KvKDForest, UnlimitedChecksFindTheExactNeighbours) {
  const int n = 600, dim = 16, k = 5;
  std::mt19937 rng(3);
  std::normal_distribution<float> d(0.f, 1.f);
  std::vector<float> pts((size_t)n * dim);
  for (float& v : pts) v = d(rng);
  flann::seed_random(1);
  KvKDForest forest(flann::Matrix<float>(pts.data(), n, dim), 2);
  forest.buildIndex();
  std::vector<size_t> idx((size_t)n * k);
  std::vector<float> dist((size_t)n * k);
  flann::Matrix<size_t> mi(idx.data(), n, k);
  flann::Matrix<float> md(dist.data(), n, k);
  forest.knnSearch(flann::Matrix<float>(pts.data(), n, dim), mi, md, k,
                   flann::SearchParams(flann::FLANN_CHECKS_UNLIMITED));
  for (int q = 0; q < n; q += 7) {
    std::vector<float> all(n);
    for (int p = 0; p < n; ++p) {
      float s = 0.f;
      for (int c = 0; c < dim; ++c) s += (pts[q * dim + c] - pts[p * dim + c]) * (pts[q * dim + c] - pts[p * dim + c]);
      all[p] = s;
    }
    std::vector<float> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(idx[(size_t)q * k], (size_t)q);
    for (int e = 0; e < k; ++e) EXPECT_NEAR(dist[(size_t)q * k + e], sorted[e], 1e-4f * (1 + sorted[e]));
  }
}

// Forests of one point (each tree a lone leaf) and of two find their points,
// through FLANN's entry and the block matcher's direct k-nearest search.
TEST(KvKDForest, OneAndTwoPointForestsFindTheirPoints) {
  const int dim = 16;
  for (const int n : {1, 2}) {
    SCOPED_TRACE(n);
    std::vector<float> pts((size_t)n * dim);
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = (float)(i / dim) * 10.f + 0.01f * (float)(i % dim);
    KvKDForest forest(flann::Matrix<float>(pts.data(), n, dim), 2);
    forest.seed(7u);
    forest.buildIndex();
    for (int q = 0; q < n; ++q) {
      size_t idx[2] = {99, 99};
      float dist[2] = {-1, -1};
      flann::Matrix<size_t> mi(idx, 1, n);
      flann::Matrix<float> md(dist, 1, n);
      forest.knnSearch(flann::Matrix<float>(&pts[(size_t)q * dim], 1, dim), mi, md, n, flann::SearchParams(8));
      EXPECT_EQ(idx[0], (size_t)q);
      EXPECT_EQ(dist[0], 0.f);
      if (n == 2) {
        EXPECT_EQ(idx[1], (size_t)(1 - q));
      }
      flann::KNNSimpleResultSet<float> found(n);
      KvKDForest::Scratch scratch;
      forest.search(found, &pts[(size_t)q * dim], 8, 0.f, scratch);
      size_t got[2] = {99, 99};
      float gotDist[2];
      found.copy(got, gotDist, n);
      EXPECT_EQ(got[0], (size_t)q);
    }
  }
}

// After the same seed the same points give the same approximate answers,
// whether the seed goes to the C generator or to the index's own generator,
// and private generators stay apart when indices build at once.
TEST(KvKDForest, SeededBuildsRepeat) {
  const int n = 2000, dim = 16, k = 8;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> pts((size_t)n * dim);
  for (float& v : pts) v = d(rng);
  auto run = [&](unsigned seed, bool own = false) {
    if (own) std::srand(seed + 1);  // the C generator must not matter
    else flann::seed_random(seed);
    KvKDForest forest(flann::Matrix<float>(pts.data(), n, dim), 2);
    if (own) forest.seed(seed);
    forest.buildIndex();
    std::vector<size_t> idx((size_t)n * k);
    std::vector<float> dist((size_t)n * k);
    flann::Matrix<size_t> mi(idx.data(), n, k);
    flann::Matrix<float> md(dist.data(), n, k);
    forest.knnSearch(flann::Matrix<float>(pts.data(), n, dim), mi, md, k, flann::SearchParams(24));
    return idx;
  };
  const std::vector<size_t> a = run(9), b = run(9), c = run(10);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);  // the trees do depend on the seed
  EXPECT_EQ(run(9, true), a);
  EXPECT_EQ(run(10, true), c);
  std::vector<size_t> t[4];
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 4; ++i) t[i] = run(i % 2 ? 10 : 9, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i], i % 2 ? c : a) << i;
}

// The search's queue against std::push_heap / std::pop_heap under the same
// order, on distances from a handful of values (so most are tied): the
// arrays agree after every step, so tied branches leave in the same order.
TEST(KvKDForest, QueueStepsEqualTheStandardHeap) {
  using Branch = KvKDForest::Branch;
  auto farther = [](const Branch& a, const Branch& b) { return a.mindist > b.mindist; };
  std::mt19937 rng(11);
  for (int levels : {1, 3, 50}) {
    std::uniform_int_distribution<int> value(0, levels - 1), op(0, 2);
    std::vector<Branch> ours, theirs;
    for (int i = 0; i < 3000; ++i) {
      if (op(rng) > 0 || ours.empty()) {
        const Branch b{i, 0.25f * (float)value(rng)};
        KvKDForest::heapPush(ours, b);
        theirs.push_back(b);
        std::push_heap(theirs.begin(), theirs.end(), farther);
      } else {
        const Branch got = KvKDForest::heapPop(ours);
        std::pop_heap(theirs.begin(), theirs.end(), farther);
        ASSERT_EQ(got.node, theirs.back().node) << levels << " levels, step " << i;
        theirs.pop_back();
      }
      ASSERT_EQ(ours.size(), theirs.size());
      for (size_t e = 0; e < ours.size(); ++e) ASSERT_EQ(ours[e].node, theirs[e].node) << "step " << i;
    }
  }
}

// The radix queue against the heap on the searches' pattern (every branch
// queued at least as far as the last one taken): the same branches in the
// same order while no two waiting ones are equally far; a tie for the
// closest, a NaN, a branch closer than the last taken or one beyond a full
// bucket is refused.
TEST(KvKDForest, RadixQueueTakesBranchesInTheHeapsOrder) {
  using Branch = KvKDForest::Branch;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> step(0.f, 3.f);
  std::uniform_int_distribution<int> op(0, 2);
  for (int run = 0; run < 20; ++run) {
    KvKDForest::RadixQueue radix;
    radix.clear();
    std::vector<Branch> heap;
    float last = 0.f;
    int node = 0;
    for (int i = 0; i < 400; ++i) {
      if (op(rng) > 0 || heap.empty()) {
        const float d = last + step(rng) * step(rng);
        ASSERT_TRUE(radix.push(node, d));
        KvKDForest::heapPush(heap, Branch{node++, d});
      } else {
        Branch got{};
        ASSERT_EQ(radix.pop(got), 1) << "run " << run << ", step " << i;
        const Branch want = KvKDForest::heapPop(heap);
        ASSERT_EQ(got.node, want.node) << "run " << run << ", step " << i;
        last = got.mindist;
      }
    }
  }
  KvKDForest::RadixQueue q;
  q.clear();
  Branch b{};
  EXPECT_EQ(q.pop(b), 0);
  ASSERT_TRUE(q.push(1, 2.f));
  ASSERT_TRUE(q.push(2, 0.5f));
  ASSERT_TRUE(q.push(3, 0.5f));
  EXPECT_EQ(q.pop(b), -1);  // two at 0.5
  q.clear();
  ASSERT_TRUE(q.push(1, 1.f));
  EXPECT_EQ(q.pop(b), 1);
  EXPECT_FALSE(q.push(2, 0.5f));  // closer than the last taken
  EXPECT_FALSE(q.push(3, std::numeric_limits<float>::quiet_NaN()));
  // A full bucket refuses one more (all these share the highest differing bit).
  q.clear();
  for (int i = 0; i < KvKDForest::RadixQueue::kBucket; ++i) ASSERT_TRUE(q.push(i, 1.f + 0.001f * (float)i)) << i;
  EXPECT_FALSE(q.push(-1, 1.5f));
  EXPECT_EQ(q.pop(b), 1);
  EXPECT_EQ(b.node, 0);
}

// The cut's candidate dimensions against the selection written out plainly
// (keep a sorted list of five, each newcomer bubbling up past smaller
// ones) on lengths 1 … 20, few distinct values (ties), and NaNs.
TEST(KvKDForest, LargestVariancesEqualThePlainSelection) {
  auto plain = [](const std::vector<float>& var, int top[5]) {
    int num = 0;
    for (int i = 0; i < (int)var.size(); ++i)
      if (num < 5 || var[i] > var[top[num - 1]]) {
        if (num < 5)
          top[num++] = i;
        else
          top[num - 1] = i;
        for (int j = num - 1; j > 0 && var[top[j]] > var[top[j - 1]]; --j) std::swap(top[j], top[j - 1]);
      }
    return num;
  };
  std::mt19937 rng(17);
  for (int levels : {2, 4, 1000})
    for (int n = 1; n <= 20; ++n)
      for (int rep = 0; rep < (n == 16 ? 400 : 40); ++rep) {
        std::uniform_int_distribution<int> value(0, levels - 1);
        std::vector<float> var(n);
        for (float& v : var) v = 0.5f * (float)value(rng);
        if (rep % 10 == 9) var[rep % n] = std::numeric_limits<float>::quiet_NaN();
        if (rep % 10 == 8) var[rep % n] = -std::numeric_limits<float>::infinity();
        if (rep % 10 == 7) var[rep % n] = std::numeric_limits<float>::infinity();
        int want[5] = {}, got[5] = {};
        const int wn = plain(var, want), gn = KvKDForest::largestVariances(var, got);
        ASSERT_EQ(gn, wn) << n;
        for (int j = 0; j < wn; ++j) ASSERT_EQ(got[j], want[j]) << "n " << n << " rep " << rep << " slot " << j;
      }
}

// A node's partition around its cut against the two-ended scans written out
// plainly, on sizes 1 … 40 and 301, few distinct values (many equal to the
// cut), cuts on and between values, and NaNs among the values or as the cut:
// the same order of points and the same limits.
TEST(KvKDForest, SplitEqualsThePlainScans) {
  auto plain = [](std::vector<int>& ind, std::vector<float>& col, float cut, int& lim1, int& lim2) {
    auto swapAt = [&](int a, int b) {
      std::swap(ind[a], ind[b]);
      std::swap(col[a], col[b]);
    };
    int left = 0, right = (int)ind.size() - 1;
    for (;;) {
      while (left <= right && col[left] < cut) ++left;
      while (left <= right && col[right] >= cut) --right;
      if (left > right) break;
      swapAt(left++, right--);
    }
    lim1 = left;
    right = (int)ind.size() - 1;
    for (;;) {
      while (left <= right && col[left] <= cut) ++left;
      while (left <= right && col[right] > cut) --right;
      if (left > right) break;
      swapAt(left++, right--);
    }
    lim2 = left;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(23);
  std::vector<int> sizes;
  for (int n = 1; n <= 40; ++n) sizes.push_back(n);
  sizes.push_back(301);
  for (int n : sizes)
    for (int rep = 0; rep < 12; ++rep) {
      std::uniform_int_distribution<int> level(0, rep % 3 == 0 ? 1 : 4);
      std::vector<float> col(n);
      for (float& v : col) v = (float)level(rng);
      if (rep == 10) col[n / 2] = nan;
      const float cut = rep == 11 ? nan : (rep % 2 ? 1.5f : 2.f);
      std::vector<int> ind(n);
      for (int i = 0; i < n; ++i) ind[i] = 100 + i;
      std::vector<int> wantInd = ind, pos(n);
      std::vector<float> wantCol = col;
      int w1, w2, g1, g2;
      plain(wantInd, wantCol, cut, w1, w2);
      KvKDForest::splitAround(ind.data(), col.data(), pos.data(), n, cut, g1, g2);
      ASSERT_EQ(g1, w1) << n << " rep " << rep;
      ASSERT_EQ(g2, w2) << n << " rep " << rep;
      ASSERT_EQ(ind, wantInd) << n << " rep " << rep;
    }
}

// Two-point nodes are split without the partition's passes: on every pair
// of values below, at, just above and above the cut (adjacent floats, where
// the mean of two points can equal one of them) and NaNs, the same order.
TEST(KvKDForest, PairSplitEqualsThePartition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float up = std::nextafter(1.f, 2.f);
  const float values[] = {0.5f, 1.f, up, 2.f, nan};
  for (float c0 : values)
    for (float c1 : values)
      for (float cut : values) {
        int ind[2] = {0, 1}, pos[2], lim1, lim2;
        float col[2] = {c0, c1};
        KvKDForest::splitAround(ind, col, pos, 2, cut, lim1, lim2);
        EXPECT_EQ(KvKDForest::pairSwaps(c0, c1, cut), ind[0] == 1) << c0 << " " << c1 << " cut " << cut;
      }
}

// The neighbours a seeded forest gives on a fixed set with many equal
// values (ties in the variances, the cuts and the distances), in both the
// block matcher's 16 dimensions and another length, are stored: a change to
// how the trees are cut or searched shows here.
TEST(KvKDForest, StoredNeighboursOfASeededForest) {
  struct Case {
    int n, dim;
    unsigned long long want;
  };
  const Case cases[] = {{397, 16, 0xf1622acf0bb5ccc6ull}, {301, 5, 0x5c54c4223095bdfcull}};
  for (const Case& c : cases) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> level(0, 4);
    std::vector<float> pts((size_t)c.n * c.dim);
    for (float& v : pts) v = 0.1f * (float)level(rng);
    KvKDForest forest(flann::Matrix<float>(pts.data(), c.n, c.dim), 2);
    forest.seed(12345u);
    forest.buildIndex();
    const int k = 8;
    flann::KNNSimpleResultSet<float> found(k);
    KvKDForest::Scratch scratch;
    unsigned long long h = 1469598103934665603ull;
    auto mix = [&](uint32_t v) {
      for (int b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xff)) * 1099511628211ull;
    };
    std::vector<size_t> idx(k);
    std::vector<float> dist(k);
    for (int q = 0; q < c.n; ++q) {
      found.clear();
      forest.search(found, pts.data() + (size_t)q * c.dim, 24, 0.f, scratch);
      found.copy(idx.data(), dist.data(), k);
      for (int e = 0; e < k; ++e) {
        uint32_t bits;
        std::memcpy(&bits, &dist[e], sizeof bits);
        mix((uint32_t)idx[e]);
        mix(bits);
      }
    }
    EXPECT_EQ(h, c.want) << c.n << " points of " << c.dim;
  }
}

// ---- ImBMAnn ------------------------------------------------------------------------------

TEST(ImBMAnn, FeaturesOfBothBlockSizes) {
  GIMG<float> img(24, 20);
  fillNoise(img, 21);
  {
    BMResult r;
    r.setup(24, 20, 4, 2, 4);
    ImBMAnn ann(2, 24, 0.5f);
    ASSERT_EQ(ann.build(img, r), 1);
    for (auto [x, y] : std::vector<XY>{{0, 0}, {20, 16}, {7, 3}}) {
      float f[16];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) f[4 * i + j] = px(img, x + j, y + i);
      kvDCT4x4(f);
      f[0] *= 0.5f;
      const float* got = ann.features + 16 * (y * r.posX + x);
      for (int i = 0; i < 16; ++i) ASSERT_NEAR(got[i], f[i], 1e-6f) << x << ", " << y << " [" << i << "]";
    }
  }
  {
    BMResult r;
    r.setup(24, 20, 8, 3, 4);
    ImBMAnn ann(2, 24, 0.25f);
    ASSERT_EQ(ann.build(img, r), 1);
    for (auto [x, y] : std::vector<XY>{{0, 0}, {16, 12}, {5, 9}}) {
      float f[16];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const int sx = x + 2 * j, sy = y + 2 * i;
          f[4 * i + j] = 0.25f * (px(img, sx, sy) + px(img, sx + 1, sy) + px(img, sx, sy + 1) + px(img, sx + 1, sy + 1));
        }
      kvDCT4x4(f);
      f[0] *= 0.25f;
      const float* got = ann.features + 16 * (y * r.posX + x);
      for (int i = 0; i < 16; ++i) ASSERT_NEAR(got[i], f[i], 1e-5f) << x << ", " << y << " [" << i << "]";
    }
  }
}

// The base layer's use: 8 × 8 blocks at step 3 on a random image; every
// reference finds itself first, at distance 0. The arrays are reused while
// the geometry stays and reallocated when it changes.
TEST(ImBMAnn, ReferencesFindThemselvesAndArraysAreCached) {
  GIMG<float> img(48, 40);
  fillNoise(img, 23);
  BMResult r;
  r.setup(48, 40, 8, 3, 8);
  ImBMAnn ann(2, 32, 0.5f);
  ASSERT_EQ(ann.proc(img, r), 1);
  for (int gy = 0; gy < r.refY; ++gy)
    for (int gx = 0; gx < r.refX; ++gx) {
      const int j = gy * r.refX + gx;
      EXPECT_EQ(r.indices[j * 8], 3 * gy * r.posX + 3 * gx);
      EXPECT_EQ(r.distances[j * 8], 0.f);
      for (int e = 1; e < 8; ++e) {
        EXPECT_LE(r.distances[j * 8 + e - 1], r.distances[j * 8 + e]);
        EXPECT_GE(r.indices[j * 8 + e], 0);
      }
    }
  const float* features = ann.features;
  const std::vector<int> first = indicesOf(r);
  ASSERT_EQ(ann.proc(img, r), 1);
  EXPECT_EQ(ann.features, features);
  EXPECT_EQ(indicesOf(r), first);

  BMResult r4;
  r4.setup(48, 40, 8, 4, 8);
  ASSERT_EQ(ann.proc(img, r4), 1);
  EXPECT_EQ(ann.cacheStep, 4);
  BMResult small;
  small.setup(48, 40, 4, 2, 8);
  ASSERT_EQ(ann.proc(img, small), 1);
  EXPECT_EQ(ann.cacheBlockSize, 4);
  EXPECT_EQ(ann.cachePosX, 45);
}

TEST(ImBMAnn, RefusedRecordsAreLeftAlone) {
  struct Case {
    const char* what;
    int imgW, imgH, bs;
    void (*tweak)(BMResult&);
  };
  const Case cases[] = {
      {"block size 6", 32, 32, 6, nullptr},
      {"block size 16", 32, 32, 16, nullptr},
      {"positions beyond the image", 32, 32, 4, [](BMResult& r) { r.posX += 1; }},
      {"references beyond the positions", 32, 32, 4, [](BMResult& r) { r.refX += 1; }},
      {"no positions", 32, 32, 4, [](BMResult& r) { r.posY = 0; }},
      {"step 0", 32, 32, 4, [](BMResult& r) { r.step = 0; }},
      {"k 0", 32, 32, 4, [](BMResult& r) { r.k = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GIMG<float> img(c.imgW, c.imgH);
    fillNoise(img, 29);
    BMResult r;
    r.setup(32, 32, c.bs == 4 ? 4 : 8, 2, 8);
    r.blockSize = c.bs;
    mark(r);
    const Geometry shape = geometryOf(r);
    if (c.tweak) c.tweak(r);
    ImBMAnn ann(2, 24, 0.5f);
    EXPECT_EQ(ann.proc(img, r), 0);
    setGeometry(r, shape);
    EXPECT_TRUE(untouched(r));
    EXPECT_EQ(ann.search(r), 0);  // nothing built
  }
  // An image smaller than one block has no position at all.
  GIMG<float> tiny(3, 3);
  fillNoise(tiny, 31);
  BMResult r;
  r.setup(3, 3, 4, 2, 8);
  EXPECT_EQ(r.posX, 0);
  ImBMAnn ann(2, 24, 0.5f);
  EXPECT_EQ(ann.proc(tiny, r), 0);
}

// Fewer positions than k: the entries the search cannot fill hold −1.
TEST(ImBMAnn, FewerPositionsThanEntries) {
  GIMG<float> img(6, 6);
  fillNoise(img, 37);
  BMResult r;
  r.setup(6, 6, 4, 2, 12);
  ASSERT_EQ(r.posX * r.posY, 9);
  ImBMAnn ann(2, 24, 0.5f);
  ASSERT_EQ(ann.proc(img, r), 1);
  for (int j = 0; j < r.refX * r.refY; ++j) {
    std::set<int> found;
    for (int e = 0; e < 9; ++e) found.insert(r.indices[j * 12 + e]);
    EXPECT_EQ(found.size(), 9u);
    EXPECT_EQ(*found.begin(), 0);
    EXPECT_EQ(*found.rbegin(), 8);
    for (int e = 9; e < 12; ++e) {
      EXPECT_EQ(r.indices[j * 12 + e], -1);
      EXPECT_EQ(r.distances[j * 12 + e], std::numeric_limits<float>::infinity());
    }
  }
}

// ---- matchGroups --------------------------------------------------------------------------

TEST(MatchGroups, RandomTileGroupsStartWithTheirReference) {
  GIMG<float> tile(128, 128);
  fillNoise(tile, 41);
  BMResult g;
  setGroups(g, tile);
  BMParams bm;
  EXPECT_EQ(bm.reserved, 2);
  EXPECT_EQ(bm.trees, 2);
  EXPECT_EQ(bm.checks, 24);
  EXPECT_EQ(bm.k, 8);
  ASSERT_EQ(bm.matchGroups(tile, g), 1);
  for (int gy = 0; gy < g.refY; ++gy)
    for (int gx = 0; gx < g.refX; ++gx) {
      const int j = gy * g.refX + gx;
      ASSERT_EQ(g.indices[j * 8], 4 * gy * g.posX + 4 * gx);
      ASSERT_EQ(g.distances[j * 8], 0.f);
    }
  expectConsistentGroups(tile, g);
}

// A tile repeating one random 8 × 8 pattern: every entry is an exact copy of
// its reference, at a shift of whole periods.
TEST(MatchGroups, PeriodicTileYieldsWholePeriodShifts) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  float pattern[8][8];
  for (auto& row : pattern)
    for (float& v : row) v = d(rng);
  GIMG<float> tile(128, 128);
  fill(tile, [&](int x, int y) { return pattern[y % 8][x % 8]; });
  BMResult g;
  setGroups(g, tile);
  BMParams bm;
  ASSERT_EQ(bm.matchGroups(tile, g), 1);
  for (int gy = 0; gy < g.refY; ++gy)
    for (int gx = 0; gx < g.refX; ++gx) {
      const int j = gy * g.refX + gx;
      std::set<int> seen;
      for (int e = 0; e < 8; ++e) {
        const int p = g.indices[j * 8 + e], x = p % g.posX, y = p / g.posX;
        ASSERT_EQ(g.distances[j * 8 + e], 0.f);
        ASSERT_EQ((x - 4 * gx) % 8, 0) << "group " << j;
        ASSERT_EQ((y - 4 * gy) % 8, 0) << "group " << j;
        ASSERT_TRUE(seen.insert(p).second);
      }
    }
}

// A patch copied by a known shift is found as its original's exact match.
TEST(MatchGroups, CopiedPatchIsFoundAtItsShift) {
  GIMG<float> tile(128, 128);
  fillNoise(tile, 47);
  const int sx = 56, sy = 24;
  for (int y = 16; y < 40; ++y)
    for (int x = 16; x < 40; ++x) px(tile, x + sx, y + sy) = px(tile, x, y);
  BMResult g;
  setGroups(g, tile);
  BMParams bm;
  ASSERT_EQ(bm.matchGroups(tile, g), 1);
  for (auto [rx, ry] : std::vector<XY>{{16, 16}, {20, 24}, {28, 28}}) {
    const int j = (ry / 4) * g.refX + rx / 4;
    const std::set<int> firstTwo{g.indices[j * 8], g.indices[j * 8 + 1]};
    EXPECT_EQ(firstTwo, (std::set<int>{ry * g.posX + rx, (ry + sy) * g.posX + rx + sx}));
    EXPECT_EQ(g.distances[j * 8 + 1], 0.f);
    EXPECT_GT(g.distances[j * 8 + 2], 0.f);
  }
}

TEST(MatchGroups, TileSizesAndTheirGrids) {
  struct Case {
    int w, h, refX, refY;
  };
  const Case cases[] = {{136, 136, 33, 33}, {137, 137, 33, 33}, {128, 96, 31, 23}, {9, 8, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    GIMG<float> tile(c.w, c.h);
    fillNoise(tile, 53);
    BMResult g;
    setGroups(g, tile);
    EXPECT_EQ(g.refX, c.refX);
    EXPECT_EQ(g.refY, c.refY);
    mark(g);
    BMParams bm;
    ASSERT_EQ(bm.matchGroups(tile, g), 1);
    for (int64_t e = 0; e < g.entries(); e += 8) ASSERT_NE(g.indices[e], -7);
  }
}

// An 8 × 8 tile: the half image has one position, so the search returns one
// candidate and seven empty entries; the group holds the reference and seven
// unfilled entries.
TEST(MatchGroups, SingleBlockTile) {
  GIMG<float> tile(8, 8);
  fillNoise(tile, 59);
  BMResult g;
  setGroups(g, tile);
  BMParams bm;
  ASSERT_EQ(bm.matchGroups(tile, g), 1);
  EXPECT_EQ(g.indices[0], 0);
  EXPECT_EQ(g.distances[0], 0.f);
  for (int e = 1; e < 8; ++e) {
    EXPECT_EQ(g.indices[e], 0);
    EXPECT_EQ(g.distances[e], 1e30f);
  }
}

TEST(MatchGroups, WrongShapesLeaveTheGroupsUntouched) {
  struct Case {
    const char* what;
    int tileW, tileH;
    int w, h, bs, step, k;
  };
  const Case cases[] = {
      {"step 2", 64, 64, 64, 64, 8, 2, 8},        {"k 7", 64, 64, 64, 64, 8, 4, 7},
      {"k 9", 64, 64, 64, 64, 8, 4, 9},           {"block size 4", 64, 64, 64, 64, 4, 4, 8},
      {"record of another tile", 72, 64, 64, 64, 8, 4, 8}, {"tile below a block", 7, 7, 8, 8, 8, 4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GIMG<float> tile(c.tileW, c.tileH);
    fillNoise(tile, 61);
    BMResult g;
    g.setup(c.w, c.h, c.bs, c.step, c.k);
    mark(g);
    BMParams bm;
    EXPECT_EQ(bm.matchGroups(tile, g), 0);
    EXPECT_TRUE(untouched(g));
  }
}

TEST(MatchGroups, InsertionKeepsEightSortedTiesAfterEquals) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, float>> inserts;
    std::vector<int> idx;
    std::vector<float> dist;
  };
  const float X = 1e30f;
  const Case cases[] = {
      {"into the empty list", {{5, 2.f}, {6, 1.f}}, {6, 5, 0, 0, 0, 0, 0, 0}, {1, 2, X, X, X, X, X, X}},
      {"ties go after their equals",
       {{1, 1.f}, {2, 1.f}, {3, 0.5f}, {4, 1.f}},
       {3, 1, 2, 4, 0, 0, 0, 0},
       {0.5f, 1, 1, 1, X, X, X, X}},
      {"better than the 8th only replaces it",
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 9}, {9, 8}},
       {1, 2, 3, 4, 5, 6, 7, 9},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"equal to the 8th is dropped",
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 8}, {10, 9}},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a new best pushes the last out",
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 0}},
       {9, 1, 2, 3, 4, 5, 6, 7},
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"NaN and 1e30 are dropped",
       {{1, std::nanf("")}, {2, X}, {3, 4.f}},
       {3, 0, 0, 0, 0, 0, 0, 0},
       {4, X, X, X, X, X, X, X}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t idx[8];
    float dist[8];
    for (int e = 0; e < 8; ++e) {
      idx[e] = 0;
      dist[e] = X;
    }
    for (auto [p, d] : c.inserts) bmInsertCandidate(idx, dist, p, d);
    EXPECT_EQ(std::vector<int>(idx, idx + 8), c.idx);
    EXPECT_EQ(std::vector<float>(dist, dist + 8), c.dist);
  }
}

// On a flat tile every distance is 0: the group is the first two
// half-resolution candidates, each with its right, lower and diagonal
// neighbours, in that order, where they are positions.
TEST(MatchGroups, FlatTileTiesFollowTheCandidateOrder) {
  GIMG<float> tile(64, 48);
  fill(tile, [](int, int) { return 0.3f; });
  BMResult g;
  setGroups(g, tile);
  BMParams bm;
  ASSERT_EQ(bm.matchGroups(tile, g), 1);

  // The same half-resolution search, by hand.
  GIMG<float> half(32, 24);
  fill(half, [](int, int) { return 0.3f; });
  BMResult h;
  h.setup(32, 24, 4, 2, 8);
  ImBMAnn ann(2, 24, 0.5f);
  ASSERT_EQ(ann.proc(half, h), 1);
  for (int j = 0; j < g.refX * g.refY; ++j) {
    std::vector<int> want;
    for (int i = 0; i < 8 && want.size() < 8; ++i) {
      const int c = h.indices[j * 8 + i], x = 2 * (c % h.posX), y = 2 * (c / h.posX);
      const bool right = x < g.posX - 1, down = y < g.posY - 1;
      want.push_back(y * g.posX + x);
      if (right) want.push_back(y * g.posX + x + 1);
      if (down) want.push_back((y + 1) * g.posX + x);
      if (right && down) want.push_back((y + 1) * g.posX + x + 1);
    }
    want.resize(8);
    ASSERT_EQ(std::vector<int>(g.indices + j * 8, g.indices + j * 8 + 8), want) << "group " << j;
    for (int e = 0; e < 8; ++e) ASSERT_EQ(g.distances[j * 8 + e], 0.f);
  }
}

// The groups against the refinement written out plainly (the half image,
// its search, then every candidate and its right, lower and diagonal
// neighbours measured one at a time and inserted in order) on odd tile
// sizes, on noise and on a few levels (ties): the same entries, the same
// distances to the bit.
TEST(MatchGroups, RefinementEqualsThePlainDistances) {
  struct Case {
    int w, h, levels;
  };
  const Case cases[] = {{37, 29, 0}, {64, 48, 3}, {99, 131, 0}, {129, 71, 2}};
  for (const Case& c : cases) {
    GIMG<float> tile(c.w, c.h);
    fillNoise(tile, 83);
    if (c.levels > 0)
      fill(tile, [&](int x, int y) { return std::floor(px(tile, x, y) * (float)c.levels) / (float)c.levels; });
    BMResult g;
    setGroups(g, tile);
    BMParams bm;
    ASSERT_EQ(bm.matchGroups(tile, g), 1);

    const int hw = c.w / 2, hh = c.h / 2;
    GIMG<float> half(hw, hh);
    fill(half, [&](int x, int y) {
      return 0.25f * (px(tile, 2 * x, 2 * y) + px(tile, 2 * x + 1, 2 * y) + px(tile, 2 * x, 2 * y + 1) +
                      px(tile, 2 * x + 1, 2 * y + 1));
    });
    BMResult h;
    h.setup(hw, hh, 4, 2, 8);
    ImBMAnn ann(2, 24, 0.5f);
    ASSERT_EQ(ann.proc(half, h), 1);
    for (int gy = 0; gy < g.refY; ++gy)
      for (int gx = 0; gx < g.refX; ++gx) {
        const int j = gy * g.refX + gx;
        int32_t idx[8];
        float dist[8];
        for (int e = 0; e < 8; ++e) {
          idx[e] = 0;
          dist[e] = 1e30f;
        }
        auto consider = [&](int x, int y) {
          bmInsertCandidate(idx, dist, y * g.posX + x, ssd(tile, 4 * gx, 4 * gy, x, y, 8));
        };
        for (int i = 0; i < 8; ++i) {
          const int cand = h.indices[j * 8 + i];
          if (cand < 0) continue;
          const int x = 2 * (cand % h.posX), y = 2 * (cand / h.posX);
          const bool right = x < g.posX - 1, down = y < g.posY - 1;
          consider(x, y);
          if (right) consider(x + 1, y);
          if (down) consider(x, y + 1);
          if (right && down) consider(x + 1, y + 1);
        }
        ASSERT_EQ(std::vector<int>(g.indices + j * 8, g.indices + j * 8 + 8), std::vector<int>(idx, idx + 8))
            << c.w << "x" << c.h << " group " << j;
        ASSERT_EQ(std::vector<float>(g.distances + j * 8, g.distances + j * 8 + 8),
                  std::vector<float>(dist, dist + 8))
            << c.w << "x" << c.h << " group " << j;
      }
  }
}

// Both builds of the refinement's distances (the plain one, and AVX2 where
// the processor has it) are the plain 8 × 8 sums to the bit, for corner
// counts that fill their chunks of four or eight and counts that do not.
TEST(MatchGroups, RefinementKernelsEqualThePlainSums) {
  GIMG<float> tile(64, 48);
  fillNoise(tile, 91);
  std::vector<int> x(13), y(13);
  for (int i = 0; i < 13; ++i) {
    x[i] = (7 * i + 3) % 56;
    y[i] = (5 * i + 1) % 40;
  }
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  for (int n : {1, 3, 4, 8, 9, 13})
    for (int build = 0; build < (avx2 ? 2 : 1); ++build) {
      std::vector<kvbm::Quad> q(n);
      if (build == 0)
        kvbm::ssd8Quads(tile, 10, 12, x.data(), y.data(), n, q.data());
      else
        kvbm::ssd8QuadsAvx2(tile, 10, 12, x.data(), y.data(), n, q.data());
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(q[i].d[k], ssd(tile, 10, 12, x[i] + k % 2, y[i] + k / 2, 8))
              << (build ? "AVX2" : "plain") << " build, " << n << " corners, corner " << i << " offset " << k;
    }
}

// Candidates on the right and lower edge of the half image: a patch at the
// bottom-right corner copied to the top left, matched both ways.
TEST(MatchGroups, EdgeCandidatesStayInsideThePositions) {
  GIMG<float> tile(64, 64);
  fillNoise(tile, 67);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) px(tile, x, y) = px(tile, 48 + x, 48 + y);
  BMResult g;
  setGroups(g, tile);
  BMParams bm;
  ASSERT_EQ(bm.matchGroups(tile, g), 1);
  expectConsistentGroups(tile, g);
  // Reference (8, 8) has its copy at the last position (56, 56), and the
  // reference there has its copy at (8, 8).
  const int last = 56 * g.posX + 56, inner = 8 * g.posX + 8;
  const int j8 = 2 * g.refX + 2, j56 = 14 * g.refX + 14;
  EXPECT_EQ(std::set<int>(g.indices + j8 * 8, g.indices + j8 * 8 + 2), (std::set<int>{inner, last}));
  EXPECT_EQ(std::set<int>(g.indices + j56 * 8, g.indices + j56 * 8 + 2), (std::set<int>{inner, last}));
}

TEST(MatchGroups, SameGroupsWithAnyThreadCount) {
  GIMG<float> tile(128, 128);
  fillNoise(tile, 71);
  const int saved = omp_get_max_threads();
  std::vector<int> first;
  std::vector<float> firstD;
  for (int threads : {1, 4, 1, 3}) {
    omp_set_num_threads(threads);
    BMResult g;
    setGroups(g, tile);
    BMParams bm;
    ASSERT_EQ(bm.matchGroups(tile, g), 1);
    if (first.empty()) {
      first = indicesOf(g);
      firstD = distancesOf(g);
    } else {
      EXPECT_EQ(indicesOf(g), first) << threads << " threads";
      EXPECT_EQ(distancesOf(g), firstD) << threads << " threads";
    }
  }
  omp_set_num_threads(saved);
}

// The layers' pattern: both slots built on the calling thread, then
// searched in a two-slot region; the same groups as one call each.
TEST(MatchGroups, BuildThenSearchInTwoSlots) {
  GIMG<float> t0(128, 128), t1(128, 128);
  fillNoise(t0, 73);
  fillNoise(t1, 79);
  GIMG<float>* tiles[2] = {&t0, &t1};
  BMResult want[2], got[2];
  BMParams serial[2], slot[2];
  for (int s = 0; s < 2; ++s) {
    setGroups(want[s], *tiles[s]);
    setGroups(got[s], *tiles[s]);
    ASSERT_EQ(serial[s].matchGroups(*tiles[s], want[s]), 1);
    ASSERT_EQ(slot[s].buildGroups(*tiles[s], got[s]), 1);
  }
  int result[2] = {0, 0};
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) num_threads(2)
  for (int s = 0; s < 2; ++s) relay.run([&] { result[s] = slot[s].searchGroups(*tiles[s], got[s]); });
  relay.rethrow();
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(result[s], 1);
    EXPECT_EQ(indicesOf(got[s]), indicesOf(want[s]));
  }
  // A search needs its own build, for the same tile size and record.
  EXPECT_EQ(slot[0].searchGroups(t0, got[0]), 0);
  ASSERT_EQ(slot[0].buildGroups(t0, got[0]), 1);
  GIMG<float> other(136, 136);
  fillNoise(other, 83);
  mark(got[0]);
  EXPECT_EQ(slot[0].searchGroups(other, got[0]), 0);
  EXPECT_TRUE(untouched(got[0]));
}

// An allocation failing inside the two-slot region reaches the calling
// thread as its code.
TEST(MatchGroups, FailureInsideTheSlotRegionComesBackAsItsCode) {
  GIMG<float> t0(64, 64), t1(64, 64);
  fillNoise(t0, 89);
  fillNoise(t1, 97);
  GIMG<float>* tiles[2] = {&t0, &t1};
  BMResult g[2];
  BMParams bm[2];
  for (int s = 0; s < 2; ++s) setGroups(g[s], *tiles[s]);
  // Every allocation refuses, so whichever slot meets it first, each
  // comes back as 102.
  kvPlatformFailNextAllocs(1000);
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) num_threads(2)
  for (int s = 0; s < 2; ++s) relay.run([&] { bm[s].matchGroups(*tiles[s], g[s]); });
  int code = 0;
  try {
    relay.rethrow();
  } catch (int c) {
    code = c;
  }
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(code, 102);
}
