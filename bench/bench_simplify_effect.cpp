// The simplify effect on a 6000 x 4000 photograph (24 MP, three 16-bit
// planes) with its default look: the simplify pass at half strength and
// size, lightness and saturation unchanged, no second pass, no lines.

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {

const int kW = 6000, kH = 4000;

// A photograph scaled to 6000 x 4000 in the record's planes (R, G, B,
// 15-bit), or smoothed noise without one.
KVPImage* photoRecord() {
  cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg", cv::IMREAD_COLOR);
  if (bgr.empty()) {
    bgr.create(600, 400, CV_8UC3);
    cv::randu(bgr, 0, 255);
    cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 3.0);
  }
  cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_CUBIC);
  std::vector<cv::Mat> ch;
  cv::split(bgr, ch);
  KVPImage* img = kvKVPImageCreate(IMTYPE_16S, kW, kH, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat plane(kH, kW, CV_16SC1, img->plane[k], (size_t)img->pitch);
    ch[2 - k].convertTo(plane, CV_16S, 128.0);
  }
  return img;
}

void SimplifyEffect6000x4000(benchmark::State& st) {
  KVPImage* in = photoRecord();
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  SimplifyParams p{};
  p.simplifyStrength = 0.5f;
  p.simplifySize = 0.5f;
  p.contrast = 1.0f;
  p.saturation = 1.0f;
  p.saturationExponent = 1.0f;
  for (auto _ : st) {
    void* slot = nullptr;  // a fresh slot: every call computes
    benchmark::DoNotOptimize(kvRGBSimplify(&slot, nullptr, in, out, &p));
    effectStateFree(static_cast<EffectState*>(slot));
    clearErrMsg();
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}
BENCHMARK(SimplifyEffect6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
