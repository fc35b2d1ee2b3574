// The mask engine's reduced-resolution machinery: hole filling of a
// 4000 × 3000 float map with 90 % holes beside OpenCV's pyramid of the same
// depth and its inpainting (at 250 × 200: it is far slower), and the
// half-size k-d tree solve of a 2000 × 1500 painted trimap of a photograph
// (OpenCV's information-flow matting of the same trimap is timed in
// bench_mask_alpha).

#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <random>
#include <vector>

#include "bench_mask_trimap.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

cv::Mat holeyMap(int rows, int cols) {
  cv::Mat m(rows, cols, CV_32FC1);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<float>(y, x) = u(rng) < 0.1f ? u(rng) : kFillEmptyMarker;
  return m;
}

void BM_PyramidFill(benchmark::State& state) {
  const cv::Mat input = holeyMap(3000, 4000);
  cv::Mat map;
  for (auto _ : state) {
    state.PauseTiming();
    input.copyTo(map);
    state.ResumeTiming();
    pyramidFill_32f(map);
    benchmark::DoNotOptimize(map.data);
  }
}
BENCHMARK(BM_PyramidFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenCV's Gaussian pyramid down to the depth the fill reaches and back up.
void BM_OpenCvPyramidSameDepth(benchmark::State& state) {
  const cv::Mat input = holeyMap(3000, 4000);
  for (auto _ : state) {
    std::vector<cv::Mat> levels{input};
    while (levels.back().rows > 4) {
      cv::Mat next;
      cv::pyrDown(levels.back(), next);
      levels.push_back(next);
    }
    for (size_t l = levels.size() - 1; l >= 1; --l) {
      cv::Mat up;
      cv::pyrUp(levels[l], up, levels[l - 1].size());
      benchmark::DoNotOptimize(up.data);
    }
  }
}
BENCHMARK(BM_OpenCvPyramidSameDepth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvInpaint250x200(benchmark::State& state) {
  const cv::Mat input = holeyMap(200, 250);
  const cv::Mat holes = input <= kFillEmptyLimit;
  cv::Mat src = input.clone();
  src.setTo(0, holes);
  for (auto _ : state) {
    cv::Mat out;
    cv::inpaint(src, holes, out, 3, cv::INPAINT_TELEA);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvInpaint250x200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

constexpr int kTrimapW = 2000, kTrimapH = 1500;

void BM_ComputeAlphaKDTreePyramid(benchmark::State& state) {
  BenchTrimap t(kTrimapW, kTrimapH);
  if (!t.load()) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  cv::Mat alpha, fg(kTrimapH, kTrimapW, CV_8UC4);
  for (auto _ : state) {
    state.PauseTiming();
    t.strokes.copyTo(alpha);
    MaskBuffers rec{};
    rec.image = t.bgra.data;
    rec.imageStep = (int)t.bgra.step;
    rec.alpha = alpha.data;
    rec.alphaStep = (int)alpha.step;
    rec.foreground = fg.data;
    rec.foregroundStep = (int)fg.step;
    rec.width = rec.roiWidth = kTrimapW;
    rec.height = rec.roiHeight = kTrimapH;
    state.ResumeTiming();
    computeAlphaKDTreePyramid(&rec);
  }
}
BENCHMARK(BM_ComputeAlphaKDTreePyramid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
