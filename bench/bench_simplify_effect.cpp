// The simplify effect on a 6000 x 4000 photograph (24 MP, three 16-bit
// planes) with its default look: the simplify pass at half strength and
// size, lightness and saturation unchanged, no second pass, no lines.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "bench_photo_record.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {

const int kW = 6000, kH = 4000;

void SimplifyEffect6000x4000(benchmark::State& st) {
  KVPImage* in = benchPhotoRecord(kW, kH);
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
