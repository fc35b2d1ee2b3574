// Mask filters on 3000 x 2000 planes: the 8-bit bilateral filter with a
// 17 x 17 window beside OpenCV's bilateral filter of the same diameter (a
// round window), and the 5 x 5 vector median of an 8-bit colour image beside
// OpenCV's 5 x 5 median of each channel (a scalar median: colours are not
// kept together).

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"
#include "platform/ipp_filter.h"

namespace {
constexpr int W = 3000, H = 2000;

cv::Mat noisyMask() {
  cv::Mat m(H, W, CV_8UC1);
  cv::randu(m, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 3.0);
  return m;
}

void BM_BilateralFilterIpp17(benchmark::State& state) {
  const cv::Mat m = noisyMask();
  cv::Mat out;
  for (auto _ : state) bilateralFilterIpp(m, out, 17, 50.0f, 7.0f, cv::BORDER_REPLICATE);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_BilateralFilterIpp17)->Unit(benchmark::kMillisecond);

void BM_OpenCVBilateralFilter17(benchmark::State& state) {
  const cv::Mat m = noisyMask();
  cv::Mat out;
  for (auto _ : state) cv::bilateralFilter(m, out, 17, 50.0, 7.0, cv::BORDER_REPLICATE);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVBilateralFilter17)->Unit(benchmark::kMillisecond);

void BM_ColorMedian8u5x5(benchmark::State& state) {
  cv::Mat padded(H + 4, W + 4, CV_8UC3), out(H, W, CV_8UC3);
  cv::randu(padded, 0, 256);
  const cv::Mat in = padded(cv::Rect(2, 2, W, H));
  for (auto _ : state)
    ippiFilterMedianColor_8u_C3R(in.ptr<Ipp8u>(), (int)in.step, out.ptr<Ipp8u>(), (int)out.step, IppiSize{W, H},
                                 ippMskSize5x5);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_ColorMedian8u5x5)->Unit(benchmark::kMillisecond);

void BM_OpenCVMedianBlur5x5PerChannel(benchmark::State& state) {
  cv::Mat in(H, W, CV_8UC3), out;
  cv::randu(in, 0, 256);
  for (auto _ : state) cv::medianBlur(in, out, 5);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVMedianBlur5x5PerChannel)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
