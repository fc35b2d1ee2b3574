// The k-d cell tree's scans on a 4000 × 3000 region (construction and the
// memory check), and for scale the solve of all its leaves.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kvmasklib/KDTree_Veilcut.h"

namespace {
constexpr int W = 4000, H = 3000;

// Keep left of a wavy edge, cut right of it, a 16-pixel undecided band.
struct Region {
  // One byte per pixel, rows W apart. Mask 255 is decided and 0 undecided; alpha is 255 for keep,
  // 0 for cut and 128 in the band.
  std::vector<unsigned char> mask, alpha, planes[3];
  Region() : mask((size_t)W * H), alpha((size_t)W * H) {
    // The fixed seed gives the same planes on every run, so timings can be compared.
    std::mt19937 rng(3);
    for (auto& p : planes) {
      p.resize((size_t)W * H);
      for (auto& v : p) v = (unsigned char)(rng() % 256);
    }
    for (int y = 0; y < H; ++y) {
      // The edge swings between about 1700 and 2300. In row 0 it is exactly 2000, so x from 1993
      // to 2007 is undecided; a fractional edge gives 16 such pixels.
      const double edge = W / 2 + 300 * std::sin(y * 0.003);
      for (int x = 0; x < W; ++x) {
        const size_t i = (size_t)y * W + x;
        const bool undecided = std::fabs(x - edge) < 8;
        mask[i] = undecided ? 0 : 255;
        alpha[i] = undecided ? 128 : (x < edge ? 255 : 0);
      }
    }
  }
};

void BM_ConstructTreeAndCheckMemory(benchmark::State& state) {
  Region r;
  unsigned char* const planes[3] = {r.planes[0].data(), r.planes[1].data(), r.planes[2].data()};
  // Setting up the tree and releasing its nodes are timed along with the two scans, and every
  // iteration uses the same region arrays.
  for (auto _ : state) {
    KDCellTree tree{};
    initKDCellTree(&tree, r.mask.data(), W, planes, W, r.alpha.data(), W, nullptr, 0, W, H, nullptr);
    constructTree(&tree, tree.root);
    checkMemoryUsage(&tree, tree.root);
    state.counters["leaves"] = tree.leafCount;
    releaseTreeNodes(&tree, tree.root);
  }
}
BENCHMARK(BM_ConstructTreeAndCheckMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SolveEveryLeaf(benchmark::State& state) {
  const Region r;
  for (auto _ : state) {
    state.PauseTiming();
    // The solver gets fresh copies, so each iteration starts from the same undecided band. Copying
    // and building the tree happen while the clock is stopped.
    std::vector<unsigned char> mask = r.mask, alpha = r.alpha, planes[3] = {r.planes[0], r.planes[1], r.planes[2]};
    unsigned char* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    KDCellTree tree{};
    initKDCellTree(&tree, mask.data(), W, p, W, alpha.data(), W, nullptr, 0, W, H, nullptr);
    constructTree(&tree, tree.root);
    state.ResumeTiming();
    // Only these two passes are timed. The second runs on the tree and buffers as the first left
    // them.
    solveLeafCells(&tree, tree.root, 1);
    solveLeafCells(&tree, tree.root, 0);
    state.PauseTiming();
    releaseTreeNodes(&tree, tree.root);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SolveEveryLeaf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
