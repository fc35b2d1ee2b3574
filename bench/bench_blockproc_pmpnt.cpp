// Threaded tile fetcher: an identity filter (fetch as float, save back) over
// one 6000 x 4000 16-bit plane with tiles of 240 and overlap 32 / discard 12,
// with 1, 4 and 8 threads sharing one fetcher.

#include <benchmark/benchmark.h>

#include <omp.h>

#include <opencv2/core.hpp>

#include "kvutils/BlockProcPmPnT.h"

namespace {

void BM_FetcherIdentity(benchmark::State& state) {
  const int W = 6000, H = 4000;
  GIMG<short> in(W, H), out(W, H);
  cv::Mat view(H, W, CV_16SC1, in.data, (size_t)in.pitch);
  cv::randu(view, -32767, 32767);
  GIMG<short>* ins[1] = {&in};
  GIMG<short>* outs[1] = {&out};
  const int threads = (int)state.range(0);
  int tiles = 0;
  for (auto _ : state) {
    CBlockProcPmPnT bp;
    bp.init(1, ins, 1, outs, 240, 240, 32, 12);
    tiles = 0;
#pragma omp parallel num_threads(threads) reduction(+ : tiles)
    {
      GIMG<float> tile(bp.m_tileW, bp.m_tileH);
      int x, y;
      while (bp.getABlockLoc(&x, &y)) {
        bp.getABlock(x, y, 0, &tile);
        bp.saveOutBlock(x, y, 0, &tile);
        ++tiles;
      }
    }
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["tiles"] = tiles;
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_FetcherIdentity)->Arg(1)->Arg(4)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
