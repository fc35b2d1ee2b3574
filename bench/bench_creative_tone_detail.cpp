// The creative adjustment, sharpen-detail and simplify effects on a
// 6000 x 4000 photograph (24 MP, three 16-bit planes).

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench_photo_record.h"
#include "kvimlib.h"
#include "src/effecta.h"

namespace {

const int kW = 6000, kH = 4000;

void runOnPhoto(benchmark::State& st, const std::function<int(KVPImage*, KVPImage*)>& effect) {
  KVPImage* in = benchPhotoRecord(kW, kH);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  for (auto _ : st) {
    benchmark::DoNotOptimize(effect(in, out));
    clearErrMsg();
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}

// The tone curve on luma and the chroma curve on every 512-pixel tile.
void CreativeAdjustment6000x4000(benchmark::State& st) {
  runOnPhoto(st, [](KVPImage* in, KVPImage* out) {
    return effecta::kvAdjustment(nullptr, in, out, 0, 0.2f, 0.3f, 0.1f, 0.1f, 0.3f, 0.2f, 0.1f, 0.05f, 0.3f);
  });
}
BENCHMARK(CreativeAdjustment6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Edge sharpening and the two-thread detail stage on the luma.
void CreativeSharpenDetail6000x4000(benchmark::State& st) {
  runOnPhoto(st, [](KVPImage* in, KVPImage* out) {
    return effecta::kvSharpenDetail(nullptr, in, nullptr, out, 1.5f, 1.3f, 0.3f, 0.05f, 0.2f, 0.3f);
  });
}
BENCHMARK(CreativeSharpenDetail6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The simplify core at half strength and size in 1280-pixel tiles.
void CreativeSimplify6000x4000(benchmark::State& st) {
  runOnPhoto(st, [](KVPImage* in, KVPImage* out) {
    return effecta::kvSimplify(nullptr, in, out, 0, 1, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0, 2, 0, 0,
                               0, 0, 0);
  });
}
BENCHMARK(CreativeSimplify6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
