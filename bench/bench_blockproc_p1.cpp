// Single-plane tile processor: an identity filter over a 6000 x 4000 16-bit
// plane in both layouts, with 1 and 6 threads, beside one plain float round
// trip of the same plane.

#include <benchmark/benchmark.h>

#include <omp.h>

#include <opencv2/core.hpp>

#include "kvbasecv/BlockProcP1.h"

namespace {
cv::Mat makePlane() {
  cv::Mat m(4000, 6000, CV_16SC1);
  cv::randu(m, 0, 32767);
  return m;
}

// range(0): 0 = aligned 2048 / overlap 819, 1 = exact 512 / 8 / border 8;
// range(1): threads.
void BM_BlockProcP1Identity(benchmark::State& state) {
  const cv::Mat in = makePlane();
  cv::Mat out(in.size(), in.type());
  const bool aligned = state.range(0) == 0;
  const int saved = omp_get_max_threads();
  omp_set_num_threads((int)state.range(1));
  int tiles = 0;
  for (auto _ : state) {
    CBlockProcP1 bp;
    if (aligned)
      bp.init(in, out, 2048, 2048, true, 819, 0, 0);
    else
      bp.init(in, out, 512, 512, false, 8, 8, 0);
    tiles = 0;
    while (bp.getABlock()) {
      bp.doneABlock();
      ++tiles;
    }
    benchmark::DoNotOptimize(out.data);
  }
  omp_set_num_threads(saved);
  state.counters["tiles"] = tiles;
  state.SetLabel(aligned ? "aligned 2048/819" : "exact 512/8/8");
}
BENCHMARK(BM_BlockProcP1Identity)
    ->ArgsProduct({{0, 1}, {1, 6}})
    ->ArgNames({"layout", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ConvertToRoundTrip(benchmark::State& state) {
  const cv::Mat in = makePlane();
  cv::Mat f, out;
  for (auto _ : state) {
    in.convertTo(f, CV_32F, 1.0 / 32767.0);
    f.convertTo(out, CV_16S, 32767.0);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_ConvertToRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
