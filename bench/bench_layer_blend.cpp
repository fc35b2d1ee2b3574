// The layer blend on a 6000 x 4000 three-plane image: the whole image
// against a 256 x 256 region update (only the mask changed under a stroke).

#include <benchmark/benchmark.h>

#include <cstring>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {
constexpr int W = 6000, H = 4000;

struct BlendFixture {
  KVPImage* base = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  KVPImage* layer = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  KVPImage* mask = kvKVPImageCreate(IMTYPE_8U, W, H, 1);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  void* slot = nullptr;
  LayerBlendParams params;

  BlendFixture() {
    for (int k = 0; k < 3; ++k) {
      cv::Mat b(H, W, CV_16SC1, base->plane[k], (size_t)base->pitch), l(H, W, CV_16SC1, layer->plane[k], (size_t)layer->pitch);
      cv::randu(b, 0, 32768);
      cv::randu(l, 0, 32768);
    }
    cv::Mat m(H, W, CV_8UC1, mask->plane[0], (size_t)mask->pitch);
    cv::randu(m, 0, 256);
    std::memset(&params, 0, sizeof params);
    params.opacity = 0.8f;
    params.maskROI = KVROI{1, 0, 0, W, H};
    kvbLayerBlend(&slot, nullptr, base, layer, mask, out, &params);  // the full blend a stroke starts from
  }
  ~BlendFixture() {
    effectStateFree(static_cast<EffectState*>(slot));
    for (KVPImage* r : {base, layer, mask, out}) kvKVPImageDestroy(r);
  }
};

void BM_LayerBlendFull(benchmark::State& state) {
  BlendFixture f;
  for (auto _ : state) {
    f.layer->memFlags |= KV_MEM_CHANGED;  // a new layer: the whole image
    benchmark::DoNotOptimize(kvbLayerBlend(&f.slot, nullptr, f.base, f.layer, f.mask, f.out, &f.params));
    clearErrMsg();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_LayerBlendFull)->Unit(benchmark::kMillisecond);

void BM_LayerBlendRegion256(benchmark::State& state) {
  BlendFixture f;
  f.params.maskROI = KVROI{1, 2000, 1500, 256, 256};
  f.layer->memFlags &= ~KV_MEM_CHANGED;
  for (auto _ : state) {
    f.mask->memFlags |= KV_MEM_CHANGED;  // a stroke changed the mask there
    benchmark::DoNotOptimize(kvbLayerBlend(&f.slot, nullptr, f.base, f.layer, f.mask, f.out, &f.params));
    clearErrMsg();
  }
}
BENCHMARK(BM_LayerBlendRegion256)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
