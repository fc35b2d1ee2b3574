// The exposure-detail module on one 2048 x 2048 photograph tile with the
// main effect's typical settings (adaptive exposure 0.5, radius 16,
// threshold 0.1).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvenhlib/ExposureDetailModule.h"

namespace {
void BM_ExposureDetailProcess(benchmark::State& state) {
  cv::Mat img = cv::imread("/usr/share/doc/opencv-doc/examples/data/baboon.jpg");
  // Without the sample photograph a flat 512 x 512 colour takes its place, so the run goes on but
  // with no detail in the tile.
  if (img.empty()) img = cv::Mat(512, 512, CV_8UC3, cv::Scalar(90, 120, 160));
  cv::Mat rgb;
  cv::cvtColor(img, rgb, cv::COLOR_BGR2RGB);
  cv::resize(rgb, rgb, cv::Size(2048, 2048), 0, 0, cv::INTER_CUBIC);
  rgb.convertTo(rgb, CV_32FC3, 1.0 / 255.0);
  IMG3<float> tile(2048, 2048);
  ExposureDetailModule m;
  const float adaptExp = 0.5f;
  // For 0.5 the exponent is -0.25 / 0.05 = -5, giving about 0.993; min keeps the amount at 1 or
  // below.
  m.localContrast.lheAmount = std::min(1.0f, 1.0f - std::exp(-adaptExp * adaptExp / 0.05f));
  // Here 0.2 * (0.5 + 4 * 0.0625) = 0.15.
  m.localContrast.lheClip = 0.2f * (adaptExp + 4 * std::pow(adaptExp, 4.0f));
  m.localContrast.lheCell = 128;
  m.localContrast.detailRangeStep = 0.1f;
  m.localContrast.detailCell = 16;
  m.localContrast.detailGain = 1.3f;
  for (auto _ : state) {
    state.PauseTiming();
    // The tile is refilled from the photograph before each run, off the clock, so every iteration
    // starts from the same pixels.
    for (int y = 0; y < 2048; ++y) std::memcpy(tile.row(y), rgb.ptr<float>(y), 2048 * 3 * sizeof(float));
    state.ResumeTiming();
    m.process(tile);
  }
}
BENCHMARK(BM_ExposureDetailProcess)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
