// The local extremes of the extreme filter on a 4096² plane, by repeated
// 3 × 3 passes and by one direct window, at radii 1, 4 and 16; and the
// two-pass and multi-scale deconvolutions of a 1024² block.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvdeblurcv/Deconv2Pass.h"
#include "kvdeblurcv/DeconvMultiScale.h"
#include "kvdeblurcv/SimpleFilter.h"

namespace {

cv::Mat plane(int n) {
  cv::Mat m(n, n, CV_32FC1);
  cv::randu(m, 0.f, 1.f);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  return m;
}

cv::Mat disc(int side) {
  cv::Mat k = cv::Mat::zeros(side, side, CV_32FC1);
  cv::circle(k, cv::Point(side / 2, side / 2), side / 2, cv::Scalar(1), cv::FILLED);
  return k / cv::sum(k)[0];
}

// range(0): radius; range(1): 1 repeated passes, 0 direct window.
void BM_LocalExtremes(benchmark::State& state) {
  const cv::Mat img = plane(4096);
  cv::Mat mx, mn;
  for (auto _ : state) {
    CSimpleFilter::localExtremes(img, (int)state.range(0), mx, mn, state.range(1) != 0);
    benchmark::DoNotOptimize(mx.data);
  }
  state.SetLabel(state.range(1) ? "repeated 3x3" : "direct window");
}

void BM_Deconv2Pass(benchmark::State& state) {
  CDeconv2Pass d;
  const cv::Mat k = disc(15);
  d.setup(k, cv::Point(7, 7), cv::Size(1024, 1024), 0.5f, 500.f, 2000.f, 3, 0.02f);
  const cv::Mat in = plane(1024);
  cv::Mat out;
  for (auto _ : state) {
    d.deconvolve(in, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_DeconvMultiScale(benchmark::State& state) {
  CDeconvMultiScale d;
  cv::Mat k = disc(15);
  d.setup(k, cv::Size(1024, 1024), 2000.f, 0.5f);
  const cv::Mat in = plane(1024);
  for (auto _ : state) {
    state.PauseTiming();
    cv::Mat io = in.clone();
    state.ResumeTiming();
    d.deconvolve(io);
    benchmark::DoNotOptimize(io.data);
  }
}

}  // namespace

BENCHMARK(BM_LocalExtremes)
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->ArgNames({"radius", "repeated"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deconv2Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeconvMultiScale)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
