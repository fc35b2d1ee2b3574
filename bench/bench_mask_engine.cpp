// The mask engine's region solves: the linear alpha model (fit on a reduced
// level, evaluation at full size) and the pyramid path on a painted
// photograph composite, beside OpenCV's guided filter carrying the same
// reduced matte to full size; the editor's first mask (kvInit_Mask) on a
// photograph at three sizes (pyramid path, then the k-d path), beside
// OpenCV's information-flow matting of the same strokes at the reduced size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/alphamat.hpp>
#include <opencv2/ximgproc.hpp>
#include <vector>

#include "bench_mask_fixture.h"
#include "kvimlibMask.h"
#include "src/mask_common.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

using mask_bench::photoBgra;
using mask_bench::recordOver;

// A matte that follows the photograph's green channel, the kind of input
// the model is fitted to.
cv::Mat matteOf(const cv::Mat& bgra) {
  cv::Mat g;
  cv::extractChannel(bgra, g, 1);
  cv::threshold(g, g, 120, 255, cv::THRESH_BINARY);
  cv::GaussianBlur(g, g, cv::Size(5, 5), 0);
  return g;
}

void BM_LinearModel(benchmark::State& state) {
  const int ws = (int)state.range(0), hs = (int)state.range(1), w = (int)state.range(2), h = (int)state.range(3);
  const cv::Mat image = photoBgra(w, h);
  cv::Mat reducedImage;
  cv::resize(image, reducedImage, cv::Size(ws, hs), 0, 0, cv::INTER_NEAREST);
  const cv::Mat reducedAlpha = matteOf(reducedImage);
  cv::Mat alpha(h, w, CV_8UC1);
  for (auto _ : state)
    computeUpsampled_a1a2a3b_memorySave(reducedAlpha, reducedImage, cv::Mat(), cv::Mat(), image, cv::Mat(), alpha, 9);
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_LinearModel)->Args({111, 111, 1000, 1000})->Args({500, 333, 4500, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reduced matte to full size by OpenCV's guided filter (radius 8,
// ε 1e-4) over a linear enlargement.
void BM_OpenCVGuidedFilterUpsample(benchmark::State& state) {
  const int ws = (int)state.range(0), hs = (int)state.range(1), w = (int)state.range(2), h = (int)state.range(3);
  const cv::Mat image = photoBgra(w, h);
  cv::Mat guide, reducedImage;
  cv::cvtColor(image, guide, cv::COLOR_BGRA2BGR);
  cv::resize(image, reducedImage, cv::Size(ws, hs), 0, 0, cv::INTER_NEAREST);
  const cv::Mat reducedAlpha = matteOf(reducedImage);
  cv::Mat enlarged, out;
  for (auto _ : state) {
    cv::resize(reducedAlpha, enlarged, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    cv::ximgproc::guidedFilter(guide, enlarged, out, 8, 1e-4 * 255 * 255);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_OpenCVGuidedFilterUpsample)->Args({111, 111, 1000, 1000})->Args({500, 333, 4500, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The pyramid path with smoothing on a 1600 × 1200 region: keep and cut
// strokes painted along the two sides of a wavy line across the photograph.
void BM_AlphaOriginalPyramid(benchmark::State& state) {
  const int w = 1600, h = 1200;
  cv::Mat image = photoBgra(w, h);
  cv::Mat entry(h, w, CV_8UC1, cv::Scalar(126));
  for (int y = 0; y < h; ++y) {
    const int edge = (int)(w / 2 + 100 * std::sin(y * 0.01));
    for (int x = std::max(0, edge - 200); x < edge - 170; ++x) entry.at<unsigned char>(y, x) = 255;
    for (int x = edge + 170; x < std::min(w, edge + 200); ++x) entry.at<unsigned char>(y, x) = 1;
  }
  cv::Mat alpha = entry.clone(), stroke = entry.clone();
  MaskBuffers rec = recordOver(image, alpha, stroke);
  for (auto _ : state) {
    state.PauseTiming();
    entry.copyTo(alpha);
    maskReductionFactor = 9;
    state.ResumeTiming();
    computeAlphaOriginalPyramid(&rec, true, 1.0f);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_AlphaOriginalPyramid)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's first mask on a w × h photograph: a keep stroke across the
// top tenth and a cut stroke across the bottom tenth, the whole image as the
// region.
void BM_InitMask(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1);
  cv::Mat image = photoBgra(w, h);
  cv::Mat alpha(h, w, CV_8UC1), stroke(h, w, CV_8UC1);
  for (auto _ : state) {
    state.PauseTiming();
    alpha.setTo(126);
    stroke.setTo(0);
    MaskBuffers rec = recordOver(image, alpha, stroke);
    state.ResumeTiming();
    const int rc = kvInit_Mask(&rec, w / 10, h / 10, 255, w - w / 10, h / 10, 255, w / 10, h - h / 10, 0, w - w / 10,
                               h - h / 10, 0, w / 2, h / 2, 128);
    if (rc != 1) state.SkipWithError("kvInit_Mask failed");
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_InitMask)->Args({1600, 1200})->Args({3000, 2000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

// Information-flow matting of the same two strokes, on the photograph
// reduced as the first mask reduces it (w / min(w / 100, 30), at least the
// pyramid path's factor 2).
void BM_OpenCVInfoFlowReduced(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1);
  const int f = std::max(2, std::min(w / 100, 30));
  const int ws = w / f, hs = h / f;
  cv::Mat image = photoBgra(w, h), bgr, reduced;
  cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
  cv::resize(bgr, reduced, cv::Size(ws, hs), 0, 0, cv::INTER_NEAREST);
  cv::Mat trimap(h, w, CV_8UC1, cv::Scalar(128)), reducedTrimap, out;
  cv::line(trimap, {w / 10, h / 10}, {w - w / 10, h / 10}, cv::Scalar(255), 41);
  cv::line(trimap, {w / 10, h - h / 10}, {w - w / 10, h - h / 10}, cv::Scalar(0), 41);
  cv::resize(trimap, reducedTrimap, cv::Size(ws, hs), 0, 0, cv::INTER_NEAREST);
  for (auto _ : state) cv::alphamat::infoFlow(reduced, reducedTrimap, out);
  state.SetItemsProcessed(state.iterations() * (int64_t)ws * hs);
}
BENCHMARK(BM_OpenCVInfoFlowReduced)->Args({1600, 1200})->Args({3000, 2000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
