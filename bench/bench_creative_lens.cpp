// The creative lens blur on a 6000 x 4000 photograph (24 MP, three 16-bit
// planes) with a 61-pixel hexagonal aperture under a left-to-right ramp map.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bench_photo_record.h"
#include "kvimlib.h"
#include "src/effecta.h"

namespace {

const int kW = 6000, kH = 4000;

void CreativeLensBlur6000x4000(benchmark::State& st) {
  KVPImage* in = benchPhotoRecord(kW, kH);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  KVPImage* aperture = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  effecta::kvLensAperture(nullptr, aperture, 61, 6, 0.2f, 0.0f, 0.0f, 0.1f);
  KVPImage* map = kvKVPImageCreate(IMTYPE_8U, kW, kH, 1);
  cv::Mat m(kH, kW, CV_8UC1, map->plane[0], (size_t)map->pitch);
  for (int x = 0; x < kW; ++x) m.col(x).setTo(255 * x / (kW - 1));
  for (auto _ : st) {
    // Radius 1: the full blur uses the whole 61-pixel aperture.
    benchmark::DoNotOptimize(effecta::kvLensBlur(nullptr, in, out, map, aperture, 1.0f, 0.5f, 0.9f, 0));
    clearErrMsg();
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kW * kH);
  for (KVPImage* r : {in, out, aperture, map}) kvKVPImageDestroy(r);
}
BENCHMARK(CreativeLensBlur6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
