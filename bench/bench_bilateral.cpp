// Bilateral grid filter on a 2048 x 2048 float plane, beside OpenCV's
// direct bilateral filter.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/BilateralLocalHistEq.h"

namespace {
// Each benchmark fills an N x N image with uniform random values and prepares its filter before
// the loop, so only the filter calls are timed. The grid benchmark passes one image as both
// arguments and never refills it between iterations.
constexpr int N = 2048;

void randomise(GIMG<float>& img) {
  // The Mat is a header over img's own memory, with the pitch as row step, so randu fills the
  // image directly.
  cv::Mat m(N, N, CV_32FC1, img.data, img.pitch);
  cv::randu(m, 0.0f, 1.0f);
}

void BM_BilateralGrid(benchmark::State& state) {
  const int step = (int)state.range(0);
  // Benchmark arguments are integers, so the range step comes in thousandths: 100 gives 0.1 and 4
  // gives 0.004.
  const float rangeStep = state.range(1) / 1000.0f;
  GIMG<float> img(N, N);
  randomise(img);
  BilateralFilter bf;
  bf.setup(N, N, 0, 1, step, rangeStep, 0);
  for (auto _ : state) bf.filter(img, img, 0);
}
BENCHMARK(BM_BilateralGrid)->Args({16, 100})->Args({8, 4})->Unit(benchmark::kMillisecond);

void BM_BilateralLocalHistEq(benchmark::State& state) {
  GIMG<float> img(N, N);
  randomise(img);
  BilateralLocalHistEq eq;
  eq.setup(N, N, 0, 1, 64, 0.01f, 0.05f, 0.95f, 0, 0.5f, 0);
  for (auto _ : state) eq.filter(img, 1.0f, 0, 1.0f);
}
BENCHMARK(BM_BilateralLocalHistEq)->Unit(benchmark::kMillisecond);

void BM_OpenCVBilateral(benchmark::State& state) {
  cv::Mat in(N, N, CV_32FC1), out;
  cv::randu(in, 0.0f, 1.0f);
  for (auto _ : state) cv::bilateralFilter(in, out, 9, 0.1, 8);
}
BENCHMARK(BM_OpenCVBilateral)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
