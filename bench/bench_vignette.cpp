// The edge-burn-and-vignette effect on a 6000 x 4000 image with its mask
// cached (a computing call each time, the record unchanged), and the lens
// aperture at 1024 x 1024 beside OpenCV's distance transform alone on the
// same disc (the aperture's soft edge is one such transform).

#include <benchmark/benchmark.h>

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effecta/aperture.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {
constexpr int W = 6000, H = 4000;

void BM_BurnEdgeAndVignette(benchmark::State& state) {
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat p(H, W, CV_16SC1, in->plane[k], (size_t)in->pitch);
    cv::randu(p, 0, 32768);
  }
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  VignetteParams p;
  std::memset(&p, 0, sizeof p);
  p.strengthLeft = p.strengthBottom = 0.3f;
  p.sizeLeft = p.sizeBottom = 0.2f;
  p.vignettePosX = p.vignettePosY = 0.5f;
  p.vignetteStrength = -0.7f;
  p.vignetteSize = 0.8f;
  p.vignetteRoundness = 0.3f;
  p.vignetteFreeParam1 = 0.05f;
  void* slot = nullptr;
  kvbBurnEdgeAndVignette(&slot, nullptr, in, out, &p);  // draws the mask
  for (auto _ : state) {
    in->memFlags |= KV_MEM_CHANGED;  // compute, with the kept mask
    kvbBurnEdgeAndVignette(&slot, nullptr, in, out, &p);
  }
  effectStateFree(static_cast<EffectState*>(slot));
  kvKVPImageDestroy(out);
  kvKVPImageDestroy(in);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_BurnEdgeAndVignette)->Unit(benchmark::kMillisecond);

void BM_DrawLensAperture(benchmark::State& state) {
  cv::Mat a(1024, 1024, CV_8UC1);
  for (auto _ : state) drawLensAperture(a, (int)state.range(0), 0.4f, 10.0f, 0.5f, 0.9f);
}
BENCHMARK(BM_DrawLensAperture)->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_OpenCVDistanceTransformOfDisc(benchmark::State& state) {
  cv::Mat disc(1024, 1024, CV_8UC1, cv::Scalar(0)), d;
  cv::circle(disc, cv::Point(511, 511), 459, cv::Scalar(255), cv::FILLED);
  for (auto _ : state) cv::distanceTransform(disc, d, cv::DIST_L2, 5, CV_32F);
}
BENCHMARK(BM_OpenCVDistanceTransformOfDisc)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
