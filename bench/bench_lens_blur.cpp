// The lens blur's background pass on three 4000 x 3000 planes of a
// photograph with a left-to-right ramp blur map (radius up to about 27
// pixels), beside a direct cv::filter2D of each of its layers with the same
// full-resolution kernel on each plane (what the layered FFT path at reduced
// resolution replaces).

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "effecta/bokeh.h"
#include "kvbasecv/kvenhcvResize.h"

namespace {

// kS is the aperture's side. It is odd, so the disc has a centre pixel at kS / 2 = 16.
const int kW = 4000, kH = 3000, kS = 33;
const double kScale = 1.0;

std::vector<cv::Mat> photoPlanes() {
  cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/examples/data/baboon.jpg", cv::IMREAD_COLOR);
  if (bgr.empty()) {
    bgr.create(512, 512, CV_8UC3);
    cv::randu(bgr, 0, 255);
  }
  cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_CUBIC);
  std::vector<cv::Mat> planes;
  cv::split(bgr, planes);
  // Scales 0..255 to 0..32640, which fits a signed 16-bit sample.
  for (cv::Mat& p : planes) p.convertTo(p, CV_16S, 128.0);
  return planes;
}

cv::Mat rampMap() {
  cv::Mat m(kH, kW, CV_8UC1);
  // Multiplying before the integer division keeps the ramp: column 0 gives 0, column 2000 gives
  // 127 and column 3999 gives 255.
  for (int x = 0; x < kW; ++x) m.col(x).setTo(x * 255 / (kW - 1));
  return m;
}

cv::Mat aperture() {
  cv::Mat a = cv::Mat::zeros(kS, kS, CV_16SC1);
  cv::circle(a, cv::Point(kS / 2, kS / 2), kS / 2, cv::Scalar(32767), cv::FILLED);
  return a;
}

void RunBokeh4000x3000(benchmark::State& st) {
  const std::vector<cv::Mat> start = photoPlanes();
  const cv::Mat map = rampMap(), ap = aperture();
  std::vector<cv::Mat> planes(3);
  for (auto _ : st) {
    st.PauseTiming();
    // runBokeh works on planes, so they are refilled from the untouched photograph before each
    // run, with the clock stopped.
    for (int k = 0; k < 3; ++k) start[k].copyTo(planes[k]);
    st.ResumeTiming();
    CProgMsg none;
    benchmark::DoNotOptimize(runBokeh(planes, {ap, ap, ap}, map, kScale, 0.5f, 0.8f, none));
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(RunBokeh4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Filter2DPerLayer4000x3000(benchmark::State& st) {
  const std::vector<cv::Mat> start = photoPlanes();
  const cv::Mat map = rampMap(), ap = aperture();
  // Levels and kernels are prepared before the loop, so only the conversion to float and the
  // filtering are timed.
  const std::vector<unsigned char> levels = bokehLevels(map, kS, kScale, false);
  std::vector<cv::Mat> kernels;
  // The last level gets no kernel. Writing the test as j + 1 also keeps an empty list from
  // wrapping round.
  for (size_t j = 0; j + 1 < levels.size(); ++j) {
    // The blur diameter for a level. With kScale 1, level 255 gives D = 2 * 255 * 16 / 255 = 32,
    // and the resize factor below is 32 / 16 = 2; level 128 gives a factor of about 1.
    const float D = 2.0f * levels[j] * (float)kScale * (kS / 2) / 255.0f;
    cv::Mat k, kf;
    resizeFilterKernel(ap, k, D / (kS / 2));
    // Dividing by the sum makes the weights add up to 1, so filtering keeps the brightness.
    k.convertTo(kf, CV_32F, 1.0 / cv::sum(k)[0]);
    kernels.push_back(kf);
  }
  cv::Mat src, dst;
  for (auto _ : st) {
    for (int p = 0; p < 3; ++p) {
      start[p].convertTo(src, CV_32F);
      // Each layer filters the whole plane and overwrites dst. The layers are not combined, so
      // this measures the filtering cost alone.
      for (const cv::Mat& k : kernels) cv::filter2D(src, dst, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    }
    benchmark::DoNotOptimize(dst.data);
  }
  // The time grows with the number of kernels, so the count is reported beside it.
  st.counters["layers"] = (double)kernels.size();
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
}
BENCHMARK(Filter2DPerLayer4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
