// The motion blur on a 6000 x 4000 plane of a photograph at amount 10: the
// straight trail (mode 4, a 245-pixel kernel square) and line (mode 3, 244)
// through the line convolution that visits the line's pixels only, beside
// the valid convolution over the whole kernel square (the imaging
// primitive) and cv::filter2D with the same kernel; the rotation (mode 0)
// beside its log-polar transform pair and cv::warpPolar's pair.

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "effecta/aperture.h"
#include "effecta/bokeh.h"

namespace {

const int kW = 6000, kH = 4000, kAmount = 10;

const cv::Mat& photoPlane() {
  static const cv::Mat plane = [] {
    cv::Mat grey = cv::imread("/usr/share/doc/opencv-doc/examples/data/baboon.jpg", cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
      grey.create(512, 512, CV_8UC1);
      cv::randu(grey, 0, 255);
    }
    cv::resize(grey, grey, cv::Size(kW, kH), 0, 0, cv::INTER_CUBIC);
    cv::Mat p;
    grey.convertTo(p, CV_16S, 128.0);
    return p;
  }();
  return plane;
}

// The kernel mode 4 (trail) or mode 3 (line) draws at angle 30 degrees.
cv::Mat modeKernel(int mode) {
  const double t = 30 * CV_PI / 180.0;
  const float root = std::sqrt((float)((double)kW * kH));
  if (mode == 4) {
    const int n = (int)((double)root * (kAmount / 400.0));
    cv::Mat K = cv::Mat::zeros(2 * n + 1, 2 * n + 1, CV_16SC1);
    cv::line(K, {n, n}, {(int)(n + n * std::cos(t)), (int)(n - n * std::sin(t))}, cv::Scalar(1));
    return K;
  }
  const int m = (int)((double)root * (kAmount / 200.0)), h = m / 2;
  const int x1 = (int)(h + h * std::cos(t)), y1 = (int)(h - h * std::sin(t));
  cv::Mat K = cv::Mat::zeros(m, m, CV_16SC1);
  cv::line(K, {x1, y1}, {m - 1 - x1, m - 1 - y1}, cv::Scalar(1));
  return K;
}

void MotionBlur(benchmark::State& st) {
  const int mode = (int)st.range(0), angle = (int)st.range(1);
  const cv::Mat& src = photoPlane();
  cv::Mat dst(src.size(), CV_16SC1);
  const cv::Point2d centre(kW * 0.4, kH * 0.5);
  for (auto _ : st) applyMotionBlur(src, dst, mode, kAmount, &centre, angle, 1);
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(MotionBlur)
    ->ArgNames({"mode", "angle"})
    ->Args({4, 30})
    ->Args({4, 0})
    ->Args({3, 30})
    ->Args({3, 90})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same sums over the whole kernel square.
void FullSquareConvolution(benchmark::State& st) {
  const cv::Mat K = modeKernel((int)st.range(0));
  const int D = (int)cv::sum(K)[0];
  const cv::Mat& src = photoPlane();
  cv::Mat work;
  for (auto _ : st) {
    st.PauseTiming();
    src.copyTo(work);
    st.ResumeTiming();
    convolveValid16s(work, K, D);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(FullSquareConvolution)->ArgName("mode")->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// cv::filter2D with the kernel rotated as convolution applies it (OpenCV
// correlates), normalised, replicated edges, in floats.
void OpenCvFilter2D(benchmark::State& st) {
  const cv::Mat K = modeKernel((int)st.range(0));
  cv::Mat k;
  cv::flip(K, k, -1);
  k.convertTo(k, CV_32F, 1.0 / cv::sum(K)[0]);
  const cv::Mat& src = photoPlane();
  cv::Mat dst;
  for (auto _ : st) cv::filter2D(src, dst, CV_16S, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(OpenCvFilter2D)->ArgName("mode")->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rotation's transform pair alone: forward to R x W and back.
void LogPolarPair(benchmark::State& st) {
  const cv::Mat& src = photoPlane();
  const cv::Point2d centre(kW * 0.4, kH * 0.5);
  const int W = (int)(50.0f * std::log((float)(3600.0 * 3600.0 + 2000.0 * 2000.0)) + 1.0f);
  cv::Mat polar(kH, W, CV_16SC1), back(src.size(), CV_16SC1);
  for (auto _ : st) {
    logPolarRemap(src, polar, &centre, 100.0, cv::INTER_CUBIC, false);
    logPolarRemap(polar, back, &centre, 100.0, cv::INTER_CUBIC, true);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(LogPolarPair)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenCvWarpPolarPair(benchmark::State& st) {
  const cv::Mat& src = photoPlane();
  const cv::Point2f centre(kW * 0.4f, kH * 0.5f);
  const double maxRadius = std::hypot(3600.0, 2000.0);
  const int W = (int)(50.0f * std::log((float)(3600.0 * 3600.0 + 2000.0 * 2000.0)) + 1.0f);
  cv::Mat polar, back;
  for (auto _ : st) {
    cv::warpPolar(src, polar, cv::Size(W, kH), centre, maxRadius, cv::INTER_CUBIC | cv::WARP_POLAR_LOG);
    cv::warpPolar(polar, back, src.size(), centre, maxRadius,
                  cv::INTER_CUBIC | cv::WARP_POLAR_LOG | cv::WARP_INVERSE_MAP);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(OpenCvWarpPolarPair)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
