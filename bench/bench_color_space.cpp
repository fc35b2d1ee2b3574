// Colour-space conversion of three 16-bit planes of 6000 x 4000 (in strips
// of 16 rows), RGB to HSV and back, beside OpenCV's float conversion of the
// same image interleaved.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"

namespace {
constexpr int W = 6000, H = 4000;

std::vector<cv::Mat> randomPlanes() {
  std::vector<cv::Mat> p(3);
  for (auto& m : p) {
    m.create(H, W, CV_16SC1);
    cv::randu(m, 0, 32768);
  }
  return p;
}

void BM_ConvertColorSpace(benchmark::State& state) {
  const int code = (int)state.range(0);
  std::vector<cv::Mat> in = randomPlanes(), out = randomPlanes();
  for (auto _ : state) convertColorSpace(in, out, false, code);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_ConvertColorSpace)->Arg(KV_CC_RGB2HSV)->Arg(KV_CC_HSV2RGB)->Unit(benchmark::kMillisecond);

void BM_OpenCVRgbToHsvFloat(benchmark::State& state) {
  cv::Mat rgb(H, W, CV_32FC3), hsv;
  cv::randu(rgb, 0.0f, 1.0f);
  for (auto _ : state) cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVRgbToHsvFloat)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
