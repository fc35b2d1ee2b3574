// Host-layout and planar tile processors: a pass-through walk over a 24 MP
// (6000 x 4000) 16-bit colour image, beside one plain float round trip of
// the same pixels.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "src/BlockProcPS.h"
#include "src/BlockProcPSOvp.h"
#include "src/BlockProcWriteInputPlanar.h"

namespace {
// Makes one random 16-bit colour image on first use and runs it through three tile processors and
// a plain conversion. The tile benchmarks follow one protocol: set up the processor, fetch a tile,
// hand it back unchanged, and repeat until the fetch reports no more. Processors are built inside
// the timed loop, so their setup is part of the result, while the images are allocated outside it.
const cv::Mat& image() {
  static const cv::Mat m = [] {
    cv::Mat r(4000, 6000, CV_16UC3);
    // The upper bound is exclusive for integers, so samples run from 0 to 32767.
    cv::randu(r, 0, 32768);
    return r;
  }();
  return m;
}

// range(0): 0 interleaved tiles, 1 planar tiles.
void BM_BlockProcPSPassThrough(benchmark::State& state) {
  const cv::Mat& in = image();
  cv::Mat out(in.size(), in.type());
  const bool planar = state.range(0) == 1;
  int tiles = 0;
  for (auto _ : state) {
    CBlockProcPS bp(planar);
    bp.init(in, out, true, 1024, 1024, 0.1f);
    // Resetting here makes the counter the tiles of one walk, not the sum over all iterations.
    tiles = 0;
    while (bp.getABlock()) {
      bp.doneABlock();
      ++tiles;
    }
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["tiles"] = tiles;
  state.SetLabel(planar ? "planar" : "interleaved");
}
BENCHMARK(BM_BlockProcPSPassThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockProcPSOvpPassThrough(benchmark::State& state) {
  const cv::Mat& in = image();
  cv::Mat out(in.size(), in.type());
  const int mode = (int)state.range(0);
  for (auto _ : state) {
    CBlockProcPSOvp bp(true);
    bp.init(in, out, 1040, 1040, true, 64, 8, mode);
    while (bp.getABlock()) bp.doneABlock();
    benchmark::DoNotOptimize(out.data);
  }
  state.SetLabel(mode == 1 ? "mode 1" : "mode 0");
}
BENCHMARK(BM_BlockProcPSOvpPassThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): 0 screen write-back, 1 in place.
void BM_BlockProcPlanarPassThrough(benchmark::State& state) {
  cv::Mat planes[3];
  // split copies the channels into separate planes, so the walk never touches the shared image.
  // The planes are not restored between iterations.
  cv::split(image(), planes);
  const bool inPlace = state.range(0) == 1;
  // In-place mode passes an empty Mat as the screen; otherwise it is a four-channel 8-bit image of
  // the same size as the planes.
  cv::Mat screen = inPlace ? cv::Mat() : cv::Mat(planes[0].size(), CV_8UC4);
  for (auto _ : state) {
    CBlockProcPlanar bp;
    kvBlockSetupPS(&bp, planes, screen, 3, 3, 1040, 1040, true, 64, 8, 0, 33);
    while (getABlock(&bp)) planardoneABlock(&bp);
    benchmark::DoNotOptimize(planes[0].data);
  }
  state.SetLabel(inPlace ? "in place" : "screen");
}
BENCHMARK(BM_BlockProcPlanarPassThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertToRoundTrip16u3(benchmark::State& state) {
  const cv::Mat& in = image();
  cv::Mat f, out;
  for (auto _ : state) {
    // The scale is a power of two, so float holds each scaled sample exactly and the second
    // conversion returns the input values. f and out are allocated in the first iteration and
    // reused afterwards.
    in.convertTo(f, CV_32F, 1.0 / 32768.0);
    f.convertTo(out, CV_16U, 32768.0);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_ConvertToRoundTrip16u3)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
