// Mask alpha from a constraint map on painted trimaps of a photograph at
// 1000 × 1000, 2000 × 1500 and 4000 × 3000, beside OpenCV's
// information-flow matting of the same trimaps (not at 4000 × 3000: it
// needs minutes and many gigabytes there); and the alpha-map flood fill on
// 24 MP beside OpenCV's flood fill of the same map.

#include <benchmark/benchmark.h>

// clang-format off
#include <opencv2/core.hpp>  // before the matting header, which needs it
#include <opencv2/alphamat.hpp>
// clang-format on
#include <vector>

#include "bench_mask_trimap.h"
#include "kvimlibMask.h"

namespace {

void BM_KvMaskAlpha(benchmark::State& state) {
  BenchTrimap t((int)state.range(0), (int)state.range(1));
  if (!t.load()) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  std::vector<cv::Mat> planes;
  cv::split(t.bgr, planes);
  const unsigned char* p[3] = {planes[0].data, planes[1].data, planes[2].data};
  cv::Mat map;
  int rc = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.trimap.copyTo(map);
    MaskAlphaBuffers b{};
    b.planes = p;
    b.planePitch = (int)planes[0].step;
    b.map = map.data;
    b.mapPitch = (int)map.step;
    b.width = t.W;
    b.height = t.H;
    state.ResumeTiming();
    rc = kvMaskAlpha(&b, 0, 0.0f, 255, 0, 255, 0);
  }
  if (rc != 1) state.SkipWithError("kvMaskAlpha failed");
}
BENCHMARK(BM_KvMaskAlpha)
    ->Args({1000, 1000})
    ->Args({2000, 1500})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_AlphamatInfoFlow(benchmark::State& state) {
  BenchTrimap t((int)state.range(0), (int)state.range(1));
  if (!t.load()) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  for (auto _ : state) {
    cv::Mat result;
    cv::alphamat::infoFlow(t.bgr, t.trimap, result);
    benchmark::DoNotOptimize(result.data);
  }
}
BENCHMARK(BM_AlphamatInfoFlow)
    ->Args({1000, 1000})
    ->Args({2000, 1500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// 6000 × 4000 strokes: a cut fill from the centre relabels the kept inside of
// the outline.
void BM_KvFloodFillAlpha24MP(benchmark::State& state) {
  BenchTrimap t(6000, 4000);
  if (!t.load(60)) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  cv::Mat map;
  int area[4];
  for (auto _ : state) {
    state.PauseTiming();
    t.strokes.copyTo(map);
    state.ResumeTiming();
    kvFloodFillAlpha(map.data, (int)map.step, map.cols, map.rows, map.cols / 2, map.rows / 2, 0, 0, 0, 0, area);
  }
}
BENCHMARK(BM_KvFloodFillAlpha24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvFloodFill24MP(benchmark::State& state) {
  BenchTrimap t(6000, 4000);
  if (!t.load(60)) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  cv::Mat map;
  for (auto _ : state) {
    state.PauseTiming();
    t.strokes.copyTo(map);
    state.ResumeTiming();
    cv::floodFill(map, cv::Point(map.cols / 2, map.rows / 2), cv::Scalar(1), nullptr, cv::Scalar(0), cv::Scalar(0),
                  8 | cv::FLOODFILL_FIXED_RANGE);
  }
}
BENCHMARK(BM_OpenCvFloodFill24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
