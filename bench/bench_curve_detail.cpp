// Curve mapping and the tiled detail enhancement on a 6000 x 4000 image,
// beside OpenCV's 8-bit look-up and its direct bilateral filter.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"

namespace {
// Times curve mapping and detail enhancement on 6000 x 4000 images, beside an OpenCV table look-up
// and a bilateral filter. The 16-bit inputs come from photoLike16, whose blur gives neighbouring
// pixels the correlation that plain noise lacks.
constexpr int W = 6000, H = 4000;

cv::Mat photoLike16() {
  cv::Mat m(H, W, CV_16SC1);
  cv::randu(m, 0, 32768);
  cv::GaussianBlur(m, m, cv::Size(7, 7), 0);
  return m;
}

// An S-curve of nine points.
const std::vector<short> kLevels = {0, 4096, 8192, 12288, 16384, 20480, 24576, 28672, 32767};
// Paired with kLevels by index, so both lists need the same length: level 8192 maps to 6000 and
// 24576 to 26700, darkening shadows and lifting highlights around a fixed 16384.
const std::vector<short> kValues = {0, 2500, 6000, 11000, 16384, 21800, 26700, 30300, 32767};

void BM_ApplyCurveMapping(benchmark::State& state) {
  const int type = (int)state.range(0);
  const cv::Mat src = photoLike16();
  cv::Mat dst(src.size(), src.type());
  for (auto _ : state) applyCurveMapping(src, dst, kLevels, kValues, type);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_ApplyCurveMapping)->Arg(KV_MAP_LINEAR)->Arg(KV_MAP_CUBIC)->Unit(benchmark::kMillisecond);

void BM_OpenCVLut8(benchmark::State& state) {
  cv::Mat src8, dst;
  // Dividing by 128 brings 15-bit samples to 8 bits; 32767 gives 255.99, which rounds to 256 and
  // saturates to 255.
  photoLike16().convertTo(src8, CV_8U, 1.0 / 128);
  cv::Mat table(1, 256, CV_8U);
  // A square curve: entry 128 is 64.25, truncated to 64, and entry 255 stays 255.
  for (int i = 0; i < 256; ++i) table.at<uchar>(i) = (uchar)(255.0 * i * i / (255.0 * 255.0));
  for (auto _ : state) cv::LUT(src8, table, dst);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVLut8)->Unit(benchmark::kMillisecond);

void BM_DetailEnhanceColor(benchmark::State& state) {
  const std::vector<cv::Mat> in = {photoLike16(), photoLike16(), photoLike16()};
  std::vector<cv::Mat> out(3);
  for (auto _ : state) {
    state.PauseTiming();
    // Each run starts with out holding a fresh copy of the input, made while the timer is paused.
    for (int k = 0; k < 3; ++k) in[k].copyTo(out[k]);
    state.ResumeTiming();
    detailEnhanceColor(in, out, 0.5f, 0, 1, 4898, nullptr);
  }
}
BENCHMARK(BM_DetailEnhanceColor)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenCVBilateralColor(benchmark::State& state) {
  cv::Mat in(H, W, CV_32FC3), out;
  cv::randu(in, 0.0f, 1.0f);
  // The positive diameter 9 fixes the window whatever the spatial sigma of 20; the colour sigma
  // 0.1 is relative to samples between 0 and 1.
  for (auto _ : state) cv::bilateralFilter(in, out, 9, 0.1, 20);
}
BENCHMARK(BM_OpenCVBilateralColor)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
