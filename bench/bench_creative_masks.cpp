// Creative mask work on a 6000 x 4000 mask: kvMaskAdjust with the widest
// spread (vignette 1, a radius of 2500 pixels, blurred on a reduced image)
// and the widest feather (sigma 30), beside a direct Gaussian blur of the
// feather's sigma at full size. (A direct blur of the spread's sigma, with a
// kernel wider than the image, is far beyond a benchmark's time.)

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvimlib.h"
#include "src/effecta.h"

namespace {
constexpr int W = 6000, H = 4000;

struct MaskFixture {
  KVPImage* in = kvKVPImageCreate(IMTYPE_8U, W, H, 1);
  KVPImage* out = kvKVPImageCreate(IMTYPE_8U, 0, 0, 1);
  cv::Mat plane{H, W, CV_8UC1, in->plane[0], (size_t)in->pitch};
  MaskFixture() {
    plane.setTo(0);
    cv::ellipse(plane, cv::Point(W / 2, H / 2), cv::Size(W / 3, H / 3), 20, 0, 360, cv::Scalar(255), cv::FILLED);
  }
  ~MaskFixture() {
    kvKVPImageDestroy(in);
    kvKVPImageDestroy(out);
  }
};

void BM_MaskAdjustSpreadAndFeather(benchmark::State& state) {
  MaskFixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(effecta::kvMaskAdjust(nullptr, f.in, f.out, 1.0f, 0.8f, 30.0f, 1.0f, 0, 0, 255));
    clearErrMsg();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_MaskAdjustSpreadAndFeather)->Unit(benchmark::kMillisecond);

void BM_MaskAdjustFeatherOnly(benchmark::State& state) {
  MaskFixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(effecta::kvMaskAdjust(nullptr, f.in, f.out, 0.0f, 0.0f, 30.0f, 1.0f, 0, 0, 255));
    clearErrMsg();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_MaskAdjustFeatherOnly)->Unit(benchmark::kMillisecond);

void BM_DirectGaussianSigma30(benchmark::State& state) {
  MaskFixture f;
  cv::Mat blurred;
  for (auto _ : state) {
    cv::GaussianBlur(f.plane, blurred, cv::Size(0, 0), 30, 30, cv::BORDER_REFLECT_101);
    benchmark::DoNotOptimize(blurred.data);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_DirectGaussianSigma30)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
