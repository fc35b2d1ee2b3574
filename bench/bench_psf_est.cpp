// The least-squares kernel step: accumulation of the normal equations over
// one 512² tile, blocked (one symmetric rank update per block of pixels)
// beside the per-pixel rank-6 updates, for 15 × 15 and 31 × 31 kernels, and
// the SVD solve; times per selected pixel are comparable between the two.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvdeblurcv/PSFEst.h"

namespace {

const int kTile = 512;

struct Pair {
  cv::Mat latent, blurred, mask;
};

// A smooth random tile, its blur, and a mask of `pixels` scattered pixels.
const Pair& pair(int pixels) {
  static Pair p;
  static int made = -1;
  if (made != pixels) {
    p.latent.create(kTile, kTile, CV_32FC1);
    cv::randu(p.latent, 0.f, 1.f);
    cv::GaussianBlur(p.latent, p.latent, cv::Size(0, 0), 1.5);
    cv::GaussianBlur(p.latent, p.blurred, cv::Size(0, 0), 2.0);
    p.mask = cv::Mat::zeros(kTile, kTile, CV_8UC1);
    cv::RNG rng(5);
    for (int i = 0; i < pixels; ++i) p.mask.at<uchar>(rng.uniform(40, kTile - 40), rng.uniform(40, kTile - 40)) = 255;
    made = pixels;
  }
  return p;
}

void setup(CPSFEst& e, int k) {
  e.setup(cv::Size(k, k), cv::Size(kTile, kTile), k / 2, k / 2, 0.001f, 1.f, 0.f, 1.f, 1.f, 1.f, 1.f, 1.f, true, false,
          cv::Mat());
}

// range(0): kernel side; range(1): selected pixels; range(2): 1 blocked, 0 per pixel.
void BM_PSFEstAccumulate(benchmark::State& state) {
  const int k = (int)state.range(0);
  const Pair& p = pair((int)state.range(1));
  for (auto _ : state) {
    CPSFEst e;
    setup(e, k);
    if (state.range(2))
      e.computeLA(p.latent, p.blurred, p.mask);
    else
      e.computeLAPerPixel(p.latent, p.blurred, p.mask);
    benchmark::DoNotOptimize(e.normalMatrix().data);
    state.counters["pixels"] = e.count();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetLabel(state.range(2) ? "blocked rank update" : "per-pixel rank-6 updates");
}

void BM_PSFEstSolve(benchmark::State& state) {
  const int k = (int)state.range(0);
  const Pair& p = pair(2000);
  for (auto _ : state) {
    state.PauseTiming();
    CPSFEst e;
    setup(e, k);
    e.computeLA(p.latent, p.blurred, p.mask);
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.solveKernel().data);
  }
}

}  // namespace

BENCHMARK(BM_PSFEstAccumulate)
    ->Args({15, 30000, 1})
    ->Args({15, 2000, 1})
    ->Args({15, 2000, 0})
    ->Args({31, 62000, 1})
    ->Args({31, 2000, 1})
    ->Args({31, 2000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PSFEstSolve)->Arg(15)->Arg(31)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
