// Mask painting and display: one brush dot and the start of a stroke on a
// 24-megapixel alpha map, and the overlay display of a 2560 x 1440 view.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "kvimlibMask.h"

namespace {
// Times the paint call through Canvas, whose single PaintDotState pointer is passed by address, so
// state carries from one dot to the next until the destructor frees it. The phase argument
// separates the two brush cases: 0 on every pass for a stroke start, 0 once and then 1 for later
// dots. The overlay benchmark needs no Canvas and works on its own maps.
constexpr int W = 6000, H = 4000;

struct Canvas {
  cv::Mat image = cv::Mat(H, W, CV_8UC4), alpha = cv::Mat(H, W, CV_8UC1);
  PaintDotState* slot = nullptr;
  Canvas() {
    cv::randu(image, 0, 256);
    cv::randu(alpha, 0, 256);
  }
  ~Canvas() { kvPaintADotTransp_Free(&slot); }
  int dot(int x, int y, int phase) {
    return kvPaintADotTransp(&slot, W, H, alpha.data, (int)alpha.step, image.data, (int)image.step, x, y, 1, 50, 5,
                             255, 0.9f, 0.5f, 0.25f, phase);
  }
};

void BM_BrushDotR50(benchmark::State& state) {
  Canvas c;
  // Opens the stroke before the loop, which then times phase 1 dots alone.
  c.dot(3000, 2000, 0);
  int i = 0;
  // x wraps after 200 dots: 2900 up to 3099, then 2900 again.
  for (auto _ : state) benchmark::DoNotOptimize(c.dot(2900 + (i++ % 200), 2000, 1));
}
BENCHMARK(BM_BrushDotR50)->Unit(benchmark::kMicrosecond);

void BM_BrushStrokeStart24MP(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) benchmark::DoNotOptimize(c.dot(3000, 2000, 0));
}
BENCHMARK(BM_BrushStrokeStart24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowAlphaOverlay(benchmark::State& state) {
  const int w = 2560, h = 1440;
  cv::Mat dst(h, w, CV_8UC4), map(h, w, CV_8UC1);
  cv::randu(map, 0, 256);
  const unsigned char colour[3] = {100, 100, 100};
  const int mode = (int)state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed refill, so no pass starts from the picture the last one left.
    dst.setTo(cv::Scalar(200, 150, 100, 255));
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        kvShowImageAlpha(dst.data, (int)dst.step, w, h, map.data, (int)map.step, 255, 0, mode, colour));
  }
}
BENCHMARK(BM_ShowAlphaOverlay)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
