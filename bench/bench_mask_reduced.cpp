// The mask engine's reduced-resolution machinery: hole filling of a
// 4000 × 3000 float map with 90 % holes beside OpenCV's pyramid of the same
// depth and its inpainting (at 250 × 200: it is far slower), and the
// half-size k-d tree solve of a 2000 × 1500 painted trimap of a photograph
// beside OpenCV's information-flow matting of the same trimap.

#include <benchmark/benchmark.h>

// clang-format off
#include <opencv2/core.hpp>  // before the matting header, which needs it
#include <opencv2/alphamat.hpp>
// clang-format on
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <random>
#include <vector>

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

// A photograph enlarged to 2000 × 1500 (BGR plus a fourth byte) and its
// painted trimap: keep inside a wavy outline, cut outside, a 24-pixel band
// along the outline left unpainted.
struct Trimap {
  static constexpr int W = 2000, H = 1500;
  cv::Mat bgr, bgra, alpha;  // alpha: 255 keep, 1 cut, 128 free (the stroke codes)
  bool load() {
    const cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/aloeL.jpg", cv::IMREAD_COLOR);
    if (photo.empty()) return false;
    cv::resize(photo, bgr, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    alpha.create(H, W, CV_8UC1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = (x - W / 2.0) / (0.32 * W), dy = (y - H / 2.0) / (0.36 * H);
        const double angle = std::atan2(dy, dx);
        const double d = (std::sqrt(dx * dx + dy * dy) - (1 + 0.08 * std::sin(7 * angle))) * 0.34 * W;
        alpha.at<uchar>(y, x) = std::fabs(d) < 12 ? 128 : d < 0 ? 255 : 1;
      }
    return true;
  }
};

void BM_ComputeAlphaKDTreePyramid(benchmark::State& state) {
  Trimap t;
  if (!t.load()) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  cv::Mat alpha, fg(Trimap::H, Trimap::W, CV_8UC4);
  for (auto _ : state) {
    state.PauseTiming();
    t.alpha.copyTo(alpha);
    MaskBuffers rec{};
    rec.image = t.bgra.data;
    rec.imageStep = (int)t.bgra.step;
    rec.alpha = alpha.data;
    rec.alphaStep = (int)alpha.step;
    rec.foreground = fg.data;
    rec.foregroundStep = (int)fg.step;
    rec.width = rec.roiWidth = Trimap::W;
    rec.height = rec.roiHeight = Trimap::H;
    state.ResumeTiming();
    computeAlphaKDTreePyramid(&rec);
  }
}
BENCHMARK(BM_ComputeAlphaKDTreePyramid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AlphamatInfoFlow(benchmark::State& state) {
  Trimap t;
  if (!t.load()) {
    state.SkipWithError("opencv-doc photograph missing");
    return;
  }
  cv::Mat trimap = t.alpha.clone();
  trimap.setTo(0, t.alpha == 1);
  for (auto _ : state) {
    cv::Mat result;
    cv::alphamat::infoFlow(t.bgr, trimap, result);
    benchmark::DoNotOptimize(result.data);
  }
}
BENCHMARK(BM_AlphamatInfoFlow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
