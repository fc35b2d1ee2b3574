// Alpha blend and matrix resize on a 24-megapixel float plane, beside the
// plain OpenCV calls.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "kvbasecv/kvenhcvMergeBlend.h"
#include "kvbasecv/kvenhcvResize.h"

namespace {
// Each library routine is timed next to its OpenCV counterpart, on random planes of equal size
// filled before the timed loop.
cv::Mat plane() {
  cv::Mat m(4000, 6000, CV_32FC1);
  cv::randu(m, 0.0f, 1.0f);
  return m;
}

void BM_AlphaBlend(benchmark::State& state) {
  cv::Mat a = plane(), b = plane();
  for (auto _ : state) alphaBlend(a, b, 0.3f);
}
BENCHMARK(BM_AlphaBlend)->Unit(benchmark::kMillisecond);

void BM_AddWeighted(benchmark::State& state) {
  cv::Mat a = plane(), b = plane();
  // The result goes back into b, so passes build on each other: the gap between b and a shrinks to
  // 0.7 of itself, then 0.49.
  for (auto _ : state) cv::addWeighted(a, 0.3, b, 0.7, 0.0, b);
}
BENCHMARK(BM_AddWeighted)->Unit(benchmark::kMillisecond);

void BM_ResizeMatIPPCubicHalf(benchmark::State& state) {
  cv::Mat a = plane(), out;
  for (auto _ : state) {
    // Every pass starts with an empty output, while the OpenCV loop below reuses its 3000 x 2000
    // buffer after the first pass.
    out.release();
    resizeMatIPP(a, out, 0.5, 0.5, 0, 0, 4);
  }
}
BENCHMARK(BM_ResizeMatIPPCubicHalf)->Unit(benchmark::kMillisecond);

void BM_CvResizeCubicHalf(benchmark::State& state) {
  cv::Mat a = plane(), out;
  for (auto _ : state) cv::resize(a, out, cv::Size(3000, 2000), 0, 0, cv::INTER_CUBIC);
}
BENCHMARK(BM_CvResizeCubicHalf)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
