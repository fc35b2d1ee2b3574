// Latency of an effect call answered from its result cache.

#include <benchmark/benchmark.h>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {
void BM_FinishCacheHit(benchmark::State& state) {
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, 6000, 4000, 3);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  void* slot = nullptr;
  FinishParams p{0};
  // This untimed call fills slot, so the timed calls, with the same images and parameters, find a
  // stored result.
  kvcFinish(&slot, in, out, &p);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvcFinish(&slot, in, out, &p));
    clearErrMsg();
  }
  // kvcFinish stored its state through the address of slot; the caller frees it here.
  effectStateFree(static_cast<EffectState*>(slot));
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}
BENCHMARK(BM_FinishCacheHit);
}  // namespace

BENCHMARK_MAIN();
