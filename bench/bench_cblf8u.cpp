// The guided 8-bit bilateral filter on a 6000 × 4000 alpha map with three
// guide planes (radius 1, as the mask engine runs it), beside OpenCV's
// 3-pixel bilateral filter on an image of the same size.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "kvmasklib/CBLF8u.h"

namespace {
constexpr int W = 6000, H = 4000;

void BM_CBLFRGB(benchmark::State& state) {
  cv::Mat alpha(H, W, CV_8UC1), guide[3];
  cv::randu(alpha, 0, 256);
  for (cv::Mat& g : guide) {
    g.create(H, W, CV_8UC1);
    cv::randu(g, 0, 24);
  }
  unsigned char* maps[1] = {alpha.data};
  const unsigned char* guides[3] = {guide[0].data, guide[1].data, guide[2].data};
  for (auto _ : state) benchmark::DoNotOptimize(CBLFRGB(W, H, maps, W, 1, guides, W, 3, 1, 15.0f, 0.825f, 1e-6f));
}
BENCHMARK(BM_CBLFRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVBilateral3(benchmark::State& state) {
  cv::Mat in(H, W, CV_8UC1), out;
  cv::randu(in, 0, 256);
  for (auto _ : state) cv::bilateralFilter(in, out, 3, 15.0, 0.825);
}
BENCHMARK(BM_OpenCVBilateral3)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
