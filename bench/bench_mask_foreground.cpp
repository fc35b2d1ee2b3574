// Foreground colour recovery of a 2000 × 1500 region of a photograph with a
// soft 40-pixel band along a wavy edge, by cells of the region and over the
// whole region; and the keep/cut-to-alpha export in modes 0 and 1 on a
// 1000 × 1000 region.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_mask_fixture.h"
#include "kvimlibMask.h"
#include "src/maskv3_foreground.h"

namespace {

struct Scene {
  cv::Mat image, alpha, stroke, fg;
  MaskBuffers rec{};
  Scene(int w, int h, int band) {
    image = mask_bench::photoBgra(w, h);
    alpha.create(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
      const double edge = w / 2.0 + w / 15.0 * std::sin(y * 0.01);
      for (int x = 0; x < w; ++x) {
        const int a = std::min(255, std::max(0, (int)(127.5 - 255.0 * (x - edge) / band)));
        alpha.at<unsigned char>(y, x) = (unsigned char)(a & 0xFE);
      }
    }
    stroke = alpha.clone();
    fg = image.clone();
    rec = mask_bench::recordOver(image, alpha, stroke);
    rec.border = 0;
    rec.foreground = fg.data;
    rec.foregroundStep = (int32_t)fg.step;
  }
};

void BM_RecoverForegroundCell(benchmark::State& state) {
  Scene s(2000, 1500, 40);
  s.rec.border = 4;
  for (auto _ : state) _kvRecoverForegroundCell(&s.rec, 1);
}
BENCHMARK(BM_RecoverForegroundCell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecoverForegroundWholeRegion(benchmark::State& state) {
  Scene s(2000, 1500, 40);
  for (auto _ : state) _kvRecoverForeground(&s.rec, 1);
}
BENCHMARK(BM_RecoverForegroundWholeRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keep and cut strokes on either side of the band; mode from the argument.
void BM_KeepCutToAlpha(benchmark::State& state) {
  Scene s(1000, 1000, 40);
  cv::Mat entry(1000, 1000, CV_8UC1, cv::Scalar(126));
  for (int y = 0; y < 1000; ++y) {
    const int edge = (int)(500 + 1000 / 15.0 * std::sin(y * 0.01));
    for (int x = std::max(0, edge - 120); x < edge - 100; ++x) entry.at<unsigned char>(y, x) = 255;
    for (int x = edge + 100; x < std::min(1000, edge + 120); ++x) entry.at<unsigned char>(y, x) = 1;
  }
  s.rec.border = 4;
  for (auto _ : state) {
    state.PauseTiming();
    entry.copyTo(s.alpha);
    entry.copyTo(s.stroke);
    s.rec.roiX = s.rec.roiY = 0;
    s.rec.roiWidth = s.rec.roiHeight = 1000;
    state.ResumeTiming();
    if (kvKeepCutToAlpha(&s.rec, (int)state.range(0)) != 1) state.SkipWithError("kvKeepCutToAlpha failed");
  }
}
BENCHMARK(BM_KeepCutToAlpha)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
