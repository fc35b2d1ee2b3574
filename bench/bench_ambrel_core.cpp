// The main effect's core stage on a 6000 x 4000 image (full size, and the
// decimation-4 preview size), with and without noise suppression, and one
// 1024 x 1024 light noise tile.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>

#include "src/ambrelCore.h"

namespace {
std::vector<cv::Mat> planes(int w, int h) {
  std::vector<cv::Mat> p(3);
  for (int k = 0; k < 3; ++k) {
    p[k].create(h, w, CV_16SC1);
    cv::randu(p[k], 2000, 30000);
  }
  return p;
}

void BM_AmbrelCore(benchmark::State& state) {
  const int dec = (int)state.range(0);
  const float suppression = state.range(1) / 10.0f;
  std::vector<cv::Mat> in = planes(6000 / dec, 4000 / dec), out = planes(6000 / dec, 4000 / dec);
  const float noise[6] = {0.01f, 0.02f, 0.02f, 0.01f, 0.01f, 0.1f};
  for (auto _ : state)
    ambrelCore(nullptr, in, out, 0, 0.5f, 1500, 0.3f, 0.5f, 0.95f, 0.05f, 0.1f, 16, 1, 1.2f, 1, 0, 1500, 1.1f, 1, 0,
               noise, suppression, 0.2f, 0, dec);
}
BENCHMARK(BM_AmbrelCore)->Args({1, 0})->Args({1, 5})->Args({4, 0})->Args({4, 5})->Unit(benchmark::kMillisecond);

void BM_AmbrelNoiseBlock(benchmark::State& state) {
  std::vector<cv::Mat> tile(3);
  for (auto& m : tile) {
    m.create(1024, 1024, CV_32FC1);
    cv::randn(m, 0.5, 0.05);
  }
  for (auto _ : state) ambrelNoiseBlock(tile, 0.02f, 8, 0.03f, 10);
}
BENCHMARK(BM_AmbrelNoiseBlock)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
