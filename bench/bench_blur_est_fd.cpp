// The frequency-domain blind kernel estimate of 512² and 1024² synthetic
// pictures blurred by a 31 × 31 motion kernel (level 0 dominates: five
// transforms in the kernel solve plus one deconvolution per iteration).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvdeblurcv/BlurEstFD.h"

namespace {

cv::Mat blurredPicture(int n, const cv::Mat& kernel) {
  cv::Mat m(n, n, CV_32FC1, cv::Scalar(0.5));
  cv::RNG rng(3);
  for (int i = 0; i < n / 4; ++i) {
    const cv::Point p(rng.uniform(0, n), rng.uniform(0, n));
    cv::rectangle(m, cv::Rect(p, cv::Size(rng.uniform(8, n / 6), rng.uniform(8, n / 6))),
                  cv::Scalar(rng.uniform(0.1, 0.9)), cv::FILLED);
  }
  cv::Mat blurred;
  cv::filter2D(m, blurred, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_WRAP);
  return blurred;
}

void BM_BlurEstFDEstimate(benchmark::State& state) {
  const int n = (int)state.range(0);
  cv::Mat truth = cv::Mat::zeros(31, 31, CV_32FC1);
  cv::line(truth, cv::Point(3, 10), cv::Point(27, 20), cv::Scalar(1), 1, cv::LINE_AA);
  truth /= cv::sum(truth)[0];
  const cv::Mat blurred = blurredPicture(n, truth);
  cv::Mat k(31, 31, CV_32FC1);
  for (auto _ : state) {
    CBlurEstFD e;
    e.setup(blurred, k, 5000.f, 0.5f, 1.f, 0.1f, nullptr);
    e.estimate();
    benchmark::DoNotOptimize(k.data);
  }
}

}  // namespace

BENCHMARK(BM_BlurEstFDEstimate)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
