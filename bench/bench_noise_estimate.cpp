// The noise-level estimate on a 24 MP image (6000 x 4000, three 16-bit
// planes of a noisy gradient), one of its band measurements, and the
// forward luma/chroma transform into padded planes at that size.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>

#include "src/denoise4_if.h"
#include "src/portutil.h"

namespace {
std::vector<cv::Mat> noisyPlanes(int w, int h) {
  std::vector<cv::Mat> p(3);
  cv::RNG rng(3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat ramp(h, w, CV_32F);
    for (int x = 0; x < w; ++x) ramp.col(x).setTo(1000.0 + 30000.0 * x / w);
    cv::Mat noise(h, w, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 300);
    cv::Mat(ramp + noise).convertTo(p[k], CV_16S);
  }
  return p;
}

void BM_Dn4EstNoise(benchmark::State& state) {
  std::vector<cv::Mat> planes = noisyPlanes(6000, 4000);
  float noise[6];
  for (auto _ : state) {
    dn4EstNoise(planes, noise);
    benchmark::DoNotOptimize(noise);
  }
}
BENCHMARK(BM_Dn4EstNoise)->Unit(benchmark::kMillisecond);

void BM_RgbToYUVN(benchmark::State& state) {
  std::vector<cv::Mat> rgb = noisyPlanes(6000, 4000), yuv(3);
  for (auto& m : yuv) m.create(4112, 6112, CV_16SC1);
  std::vector<short> fwd(32768), inv(32768);
  NoiseNormalizer nn{};
  nn.fwdTable = fwd.data();
  nn.invTable = inv.data();
  setup(&nn, 0.004f, 0.006f, 0.01f, 0.95f);
  NoiseNormalizer* three[3] = {&nn, &nn, &nn};
  for (auto _ : state) rgbToYUVN(rgb, yuv, three);
}
BENCHMARK(BM_RgbToYUVN)->Unit(benchmark::kMillisecond);

// One band measurement on the quarter-size plane of a 24 MP image.
void BM_EstimatePlane(benchmark::State& state) {
  GIMG<float> g(1500, 1000);
  cv::Mat m(1000, 1500, CV_32F, g.data, g.pitch);
  cv::randn(m, 0.5, 0.01);
  NoiseBandEstimator e(0.15f, 0.1f, 0.9f);
  for (auto _ : state) benchmark::DoNotOptimize(e.estimatePlane(&g));
}
BENCHMARK(BM_EstimatePlane)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
