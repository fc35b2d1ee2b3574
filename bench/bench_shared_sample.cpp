// Shared-sample foreground estimation of a 1000 × 1000 image with 10 %
// undecided pixels (a band along a wavy boundary of two textured regions),
// on one thread and on all threads.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "kvmasklib/FBSeperationSharedSample.h"

namespace {
constexpr int N = 1000;

struct Scene {
  std::vector<unsigned char> colour, known, label;
  Scene() : colour(3 * N * N), known(N * N), label(N * N) {
    for (int y = 0; y < N; ++y) {
      const int edge = N / 2 + (int)(40 * std::sin(y * 0.02));
      for (int x = 0; x < N; ++x) {
        const int i = y * N + x;
        const bool fg = x < edge;
        for (int c = 0; c < 3; ++c)
          colour[3 * i + c] = (unsigned char)((fg ? 180 - 40 * c : 40 + 60 * c) + (x * 7 + y * 13 + c * 5) % 23);
        const bool undecided = std::abs(x - edge) < N / 20;
        known[i] = undecided ? 0 : 255;
        label[i] = undecided ? 0 : (fg ? 255 : 1);
      }
    }
  }
};

void BM_SharedSampleForeground(benchmark::State& state) {
  const Scene scene;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(state.range(0) > 0 ? (int)state.range(0) : saved);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<unsigned char> colour = scene.colour;
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        sharedSampleForeground(colour.data(), 3 * N, N, N, scene.known.data(), N, scene.label.data(), N));
  }
  omp_set_num_threads(saved);
}
// 1: the serial reference; 0: every thread of the OpenMP run time.
BENCHMARK(BM_SharedSampleForeground)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
