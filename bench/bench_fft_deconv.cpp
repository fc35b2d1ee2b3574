// FFT convolution and hyper-Laplacian deconvolution of N × N blocks
// (N = 256 … 2048), beside the plain OpenCV DFT round trip of the same size:
// a convolution is one round trip plus a spectrum product, a deconvolution
// 1 + 6 × 2 transforms plus the per-pixel passes.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvdeblurcv/DeConvFast.h"
#include "kvdeblurcv/FDConv.h"

namespace {

cv::Mat plane(int n) {
  cv::Mat m(n, n, CV_32FC1);
  cv::randu(m, 0.f, 1.f);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);  // some structure, as a blurred tile has
  return m;
}

cv::Mat disc(int radius) {
  cv::Mat k = cv::Mat::zeros(2 * radius + 1, 2 * radius + 1, CV_32FC1);
  cv::circle(k, cv::Point(radius, radius), radius, cv::Scalar(1), cv::FILLED);
  return k / cv::sum(k)[0];
}

void BM_DFTRoundTripOpenCV(benchmark::State& state) {
  const int n = (int)state.range(0);
  cv::Mat img = plane(n), spectrum, back;
  for (auto _ : state) {
    cv::dft(img, spectrum, 0);
    cv::dft(spectrum, back, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    benchmark::DoNotOptimize(back.data);
  }
}

void BM_FDConvConvolve(benchmark::State& state) {
  const int n = (int)state.range(0);
  CFDConv conv;
  const cv::Mat k = disc(15);
  conv.setup(k, cv::Point(15, 15), cv::Size(n, n));
  cv::Mat img = plane(n);
  for (auto _ : state) {
    conv.convolve(img);
    benchmark::DoNotOptimize(img.data);
  }
}

void BM_DeconvHLDeconvolve(benchmark::State& state) {
  const int n = (int)state.range(0);
  CDeconvHL hl;
  const cv::Mat k = disc(7);
  hl.setup(k, cv::Point(7, 7), cv::Size(n, n), 2000.f, 0.5f, true);
  cv::Mat blurred = plane(n), out;
  for (auto _ : state) {
    hl.deconvolve(blurred, out);
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

BENCHMARK(BM_DFTRoundTripOpenCV)->RangeMultiplier(2)->Range(256, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FDConvConvolve)->RangeMultiplier(2)->Range(256, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeconvHLDeconvolve)->RangeMultiplier(2)->Range(256, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
