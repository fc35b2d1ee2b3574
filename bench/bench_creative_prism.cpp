// The creative split prism with 8 facets on a 6000 x 4000 photograph (24 MP,
// three 16-bit planes), beside the 3 x 8 plain bicubic remaps of its shifts.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "bench_photo_record.h"
#include "kvimlib.h"
#include "src/effecta.h"

namespace {

// Times the split prism with eight facets against 3 x 8 = 24 full-size cv::remap calls, the bare
// resampling cost of as many shifted planes. Both cases start from benchPhotoRecord, run a single
// iteration and report wall time.
const int kW = 6000, kH = 4000, kFacets = 8;

void CreativeSplitPrism8Facets6000x4000(benchmark::State& st) {
  KVPImage* in = benchPhotoRecord(kW, kH);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  KVPImage* work = kvKVPImageCreate(IMTYPE_8U, kW, kH, 1);
  for (auto _ : st) {
    // The centre is passed row first: 2000, then 3000.
    benchmark::DoNotOptimize(
        effecta::kvSplitPrism(nullptr, in, out, work, kH / 2, kW / 2, 0.15f, kFacets, 0.0f, 2.0f, 0));
    clearErrMsg();
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
  for (KVPImage* r : {in, out, work}) kvKVPImageDestroy(r);
}
BENCHMARK(CreativeSplitPrism8Facets6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same number of full-size shifts by cv::remap alone.
void PlainRemaps3x8At6000x4000(benchmark::State& st) {
  KVPImage* in = benchPhotoRecord(kW, kH);
  cv::Mat mapX(kH, kW, CV_32FC1), mapY(kH, kW, CV_32FC1), dst;
  for (auto _ : st) {
    for (int p = 0; p < 3; ++p) {
      // Wraps the record's plane without copying, so the record has to outlive the loop.
      const cv::Mat plane(kH, kW, CV_16SC1, in->plane[p], (size_t)in->pitch);
      for (int i = 0; i < kFacets; ++i) {
        const float dx = 100.0f + 10.0f * (float)i, dy = 50.0f - 5.0f * (float)i;
        for (int y = 0; y < kH; ++y) {
          float* mx = mapX.ptr<float>(y);
          float* my = mapY.ptr<float>(y);
          // remap looks up the source position for each output pixel, so subtracting dx and dy
          // moves the picture right and down. Facet 7 shifts by 170 and 15: output (200, 100)
          // reads source (30, 85), and positions left of or above the image give 0. Filling the
          // maps is part of the measured time.
          for (int x = 0; x < kW; ++x) mx[x] = (float)x - dx, my[x] = (float)y - dy;
        }
        cv::remap(plane, dst, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::DoNotOptimize(dst.data);
      }
    }
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
  kvKVPImageDestroy(in);
}
BENCHMARK(PlainRemaps3x8At6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
