// Multi-layer denoiser: set-up and the whole run (proc: every layer down to
// level 0 and the chroma layer) on three noisy planes, 2048 × 2048 and a
// 12-megapixel picture with its 64-pixel padding, four threads and the
// system's parameters (early chroma, no smoothing) as the full denoiser runs it;
// the chroma planes' bilateral smoothing alone.

#include <benchmark/benchmark.h>

#include <omp.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

#include "KVPImage.h"
#include "kvenhlib/Denoise3DCT.h"

namespace {

void BM_Denoise3DCTProc(benchmark::State& state) {
  const int W = (int)state.range(0), H = (int)state.range(1);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  GIMG<short> source[3] = {GIMG<short>(W, H), GIMG<short>(W, H), GIMG<short>(W, H)};
  for (GIMG<short>& s : source) {
    cv::Mat m(H, W, CV_16SC1, s.data, s.pitch);
    cv::randn(m, 12000, 800);
  }
  const float sigma[4] = {0.06f, 0.06f, 0.06f, 0.06f};
  const float gain[4] = {1.f, 0.8f, 0.8f, 1.f};
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<GIMG<short>> planes[3];
    for (int p = 0; p < 3; ++p) {
      planes[p].reset(new GIMG<short>(W, H));
      cv::Mat(H, W, CV_16SC1, source[p].data, source[p].pitch)
          .copyTo(cv::Mat(H, W, CV_16SC1, planes[p]->data, planes[p]->pitch));
    }
    state.ResumeTiming();
    Denoise3DCT dn;
    KVProgress pr{97000, 100000, nullptr, nullptr, 0};
    dn.progress = &pr;
    dn.setParams(true, 0.3f, sigma, gain, 0.2f, 0.f, 0.f);
    for (auto& p : planes) dn.setup(p.get());
    benchmark::DoNotOptimize(dn.proc());
  }
  omp_set_num_threads(saved);
}
BENCHMARK(BM_Denoise3DCTProc)->Args({2048, 2048})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Denoise3DCTProc)->Args({4032 + 128, 3024 + 128})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// The bilateral smoothing the chroma layer finishes each chroma plane with
// (strength 0.004, spatial step 8.8, as the full denoiser runs it) on a
// 4000 x 3000 chroma plane: the blue difference of the sample photograph
// scaled up, with noise, in the denoiser's 16-bit units.
void BM_SmoothChromaPlane(benchmark::State& state) {
  const int W = 4000, H = 3000;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  cv::Mat photo = cv::imread(KV_SHARE_DIR "/samples/sample.jpg", cv::IMREAD_COLOR), big, ch[3];
  if (photo.empty()) photo = cv::Mat(300, 400, CV_8UC3, cv::Scalar(40, 90, 160));
  cv::resize(photo, big, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
  cv::split(big, ch);
  cv::Mat chroma;
  cv::subtract(ch[0], ch[1], chroma, cv::noArray(), CV_32F);
  cv::Mat noise(H, W, CV_32F);
  cv::randn(noise, 0, 4);
  chroma = (chroma + noise) * 20.0;
  GIMG<short> source(W, H);
  chroma.convertTo(cv::Mat(H, W, CV_16SC1, source.data, source.pitch), CV_16S);
  for (auto _ : state) {
    state.PauseTiming();
    GIMG<short> plane(W, H);
    cv::Mat(H, W, CV_16SC1, source.data, source.pitch).copyTo(cv::Mat(H, W, CV_16SC1, plane.data, plane.pitch));
    state.ResumeTiming();
    Denoise3DCT dn;
    benchmark::DoNotOptimize(dn.smoothPlaneBF(&plane, 0.004f, 8.8f));
  }
  omp_set_num_threads(saved);
}
BENCHMARK(BM_SmoothChromaPlane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
