// Noise-normalising conversions on a 3000 x 2000 image: 8-bit RGB into
// G/Db/Dr and Y/U/V planes and back (plain and masked), beside cv::LUT of the
// same 8-bit image through a 256-entry 16-bit table.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "kvutils/NoiseNormalize.h"

namespace {

// Times conversions between interleaved 8-bit RGB and three 16-bit planes in both directions, with
// a plain table lookup as the yardstick. The benchmarks share one lazily built fixture holding the
// tables, the random image, the planes and the mask. The backward benchmarks first run the
// matching forward conversion untimed, so the planes hold values of the right kind whichever
// benchmark ran before. Throughput is counted in pixels, 6,000,000 per iteration.
const int kW = 3000, kH = 2000;

// Member order matters: nn is initialised with pointers into f and g, so both vectors must be
// declared before it and must not be resized later. own holds the planes, while planes has the
// bare pointers that the conversions take.
struct Fixture {
  std::vector<short> f, g;
  NoiseNormalizer nn;
  cv::Mat rgb;
  std::vector<std::unique_ptr<GIMG<short>>> own;
  GIMG<short>* planes[3];
  GIMG<unsigned char> mask;

  Fixture() : f(32768), g(32768), nn{f.data(), g.data(), 0, 0, 0, 0, 0}, rgb(kH, kW, CV_8UC3), mask(kW + 96, kH + 96) {
    setup(&nn, 0.004f, 0.01f, 0.006f, 0.95f);
    cv::randu(rgb, 0, 256);
    for (int k = 0; k < 3; ++k) {
      own.emplace_back(new GIMG<short>(kW + 96, kH + 96));
      planes[k] = own[k].get();
    }
    // This is only a header over the mask's own memory, using its pitch as the row step, so the
    // random fill lands in the mask itself.
    cv::Mat m(mask.height, mask.width, CV_8UC1, mask.data, (size_t)mask.pitch);
    cv::randu(m, 0, 256);
  }
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes ahead of its timed loop.
  static Fixture f;
  return f;
}

void BM_PSRGBToGDbDr8u(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) kvPSRGBToGDbDr(false, fx.rgb.data, (int)fx.rgb.step, kW, kH, fx.planes, &fx.nn);
  state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_PSRGBToGDbDr8u)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RGBToYUV8u(benchmark::State& state) {
  Fixture& fx = fixture();
  NoiseNormalizer* nn[3] = {&fx.nn, &fx.nn, &fx.nn};
  for (auto _ : state) kvRGBToYUV(fx.rgb.data, (int)fx.rgb.step, kW, kH, fx.planes, nn);
  state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_RGBToYUV8u)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GDbDrToPSRGB8u(benchmark::State& state) {
  Fixture& fx = fixture();
  kvPSRGBToGDbDr(false, fx.rgb.data, (int)fx.rgb.step, kW, kH, fx.planes, &fx.nn);
  cv::Mat out = fx.rgb.clone();
  const bool masked = state.range(0) != 0;
  for (auto _ : state)
    kvGDbDrToPSRGB(fx.planes, false, out.data, (int)out.step, kW, kH, &fx.nn, 0.5f, masked ? &fx.mask : nullptr);
  state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
  state.SetLabel(masked ? "masked" : "plain");
}
BENCHMARK(BM_GDbDrToPSRGB8u)->Arg(0)->Arg(1)->ArgName("mask")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YUVToRGB8u(benchmark::State& state) {
  Fixture& fx = fixture();
  NoiseNormalizer* nn[3] = {&fx.nn, &fx.nn, &fx.nn};
  // The planes are shared and may still hold G/Db/Dr from another benchmark, so they are refilled
  // here.
  kvRGBToYUV(fx.rgb.data, (int)fx.rgb.step, kW, kH, fx.planes, nn);
  cv::Mat out = fx.rgb.clone();
  for (auto _ : state) kvYUVToRGB(fx.planes, out.data, (int)out.step, kW, kH, nn);
  state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_YUVToRGB8u)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LUTOpenCV8u(benchmark::State& state) {
  Fixture& fx = fixture();
  cv::Mat lut(1, 256, CV_16SC1), out;
  // An 8-bit value times 128 is its index on the table's 15-bit scale: 1 reads entry 128 and 255
  // reads entry 32640, inside the 32768 entries.
  for (int v = 0; v < 256; ++v) lut.at<short>(v) = fx.f[v * 128];
  for (auto _ : state) cv::LUT(fx.rgb, lut, out);
  state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_LUTOpenCV8u)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
