// The spatial blind kernel estimate of 512² and 1024² 8-bit photographs
// (a motion blur, 31 × 31 kernel), and its level steps on a 1024² level.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvdeblurcv/BlurEst.h"

namespace {

// A grey n × n photograph from OpenCV's sample data (noise when missing),
// blurred along a 25-pixel line.
cv::Mat blurredPhoto(int n) {
  cv::Mat img = cv::imread("/usr/share/doc/opencv-doc/examples/data/building.jpg", cv::IMREAD_GRAYSCALE), sq;
  if (img.empty()) {
    img.create(n, n, CV_8UC1);
    cv::randu(img, 0, 255);
  }
  cv::resize(img, sq, cv::Size(n, n), 0, 0, cv::INTER_AREA);
  cv::Mat k = cv::Mat::zeros(25, 25, CV_32FC1), out;
  cv::line(k, cv::Point(2, 8), cv::Point(22, 16), cv::Scalar(1), 1, cv::LINE_AA);
  cv::filter2D(sq, out, -1, k / cv::sum(k)[0], cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  return out;
}

void BM_BlurEstEstimate(benchmark::State& state) {
  const int n = (int)state.range(0);
  const cv::Mat photo = blurredPhoto(n);
  for (auto _ : state) {
    cv::Mat img = photo.clone(), k = cv::Mat::zeros(31, 31, CV_32FC1);
    CBlurEst e;
    e.setup(img, k, nullptr);
    e.estimate(0.f);
    benchmark::DoNotOptimize(k.data);
  }
}

// range(0): 0 edge map, 1 edge mask, 2 one kernel step, 3 tiled deconvolution.
void BM_BlurEstLevelStep(benchmark::State& state) {
  const cv::Mat photo = blurredPhoto(1024);
  cv::Mat img = photo.clone(), k = cv::Mat::zeros(31, 31, CV_32FC1), edges, mask, out;
  CBlurEst e;
  e.setup(img, k, nullptr);
  e.estEdge(photo, edges, 5, 80.f, 13.5f, 1);
  e.computeMask(edges, mask, 2000 * 31, 31);
  const char* labels[] = {"edge map", "edge mask", "kernel step", "deconvolution"};
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: e.estEdge(photo, edges, 5, 80.f, 13.5f, 1); break;
      case 1: e.computeMask(edges, mask, 2000 * 31, 31); break;
      case 2: e.estKernelDirect(edges, mask, photo, k); break;
      default: e.deconvolve(2, photo, k, out); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetLabel(labels[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_BlurEstEstimate)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurEstLevelStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
