// The creative diffusion glow on a 6000 x 4000 three-plane image at size 1
// (sigma trunc(sqrt(W x H)) / 50 = 97.96, run as sigma 3 on planes reduced by
// 3 / 97.96), beside a direct Gaussian blur of one plane at that sigma.

#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvimlib.h"
#include "src/effecta.h"

namespace {
constexpr int W = 6000, H = 4000;

KVPImage* noiseImage() {
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat p(H, W, CV_16SC1, in->plane[k], (size_t)in->pitch);
    cv::randu(p, 0, 32768);
  }
  return in;
}

void BM_CreativeDiffusionSize1(benchmark::State& state) {
  KVPImage* in = noiseImage();
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  const float balance[3] = {0.4f, 0.25f, 0.1f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(effecta::kvDiffusion(nullptr, in, out, 1.0f, balance, 0, 0.6f));
    clearErrMsg();
  }
  kvKVPImageDestroy(out);
  kvKVPImageDestroy(in);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H * 3);
}
BENCHMARK(BM_CreativeDiffusionSize1)->Unit(benchmark::kMillisecond);

// One plane only: three would take three times as long.
void BM_DirectGaussianOnePlaneSigma98(benchmark::State& state) {
  KVPImage* in = noiseImage();
  const cv::Mat plane(H, W, CV_16SC1, in->plane[0], (size_t)in->pitch);
  const double sigma = std::floor(std::sqrt((double)W * H)) / 50.0;
  cv::Mat blurred;
  for (auto _ : state) {
    cv::GaussianBlur(plane, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    benchmark::DoNotOptimize(blurred.data);
  }
  kvKVPImageDestroy(in);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_DirectGaussianOnePlaneSigma98)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
