// The mask history at 24 MP (6000 x 4000): one add and one undo each copy
// the whole 8-bit mask once; the six buffers (144 MB) are allocated once.

#include <benchmark/benchmark.h>

#include <QImage>

#include "mainwindow/KvTrimapHist.h"

namespace {
constexpr int W = 6000, H = 4000;

QImage mask() {
  QImage m(W, H, QImage::Format_Grayscale8);
  m.fill(126);
  return m;
}

void BM_TrimapHistAdd(benchmark::State& state) {
  KvTrimapHist history(W, H);
  const QImage m = mask();
  for (auto _ : state) history.add(&m);
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_TrimapHistAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrimapHistUndo(benchmark::State& state) {
  KvTrimapHist history(W, H);
  QImage m = mask();
  for (auto _ : state) {
    state.PauseTiming();
    history.clearAll();
    history.add(&m);
    history.add(&m);
    state.ResumeTiming();
    benchmark::DoNotOptimize(history.undo(&m));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_TrimapHistUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrimapHistConstruct(benchmark::State& state) {
  for (auto _ : state) {
    KvTrimapHist history(W, H);
    benchmark::DoNotOptimize(history.slot(0));
  }
}
BENCHMARK(BM_TrimapHistConstruct)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
