// Host-layout tile processor: an identity filter over a 6000 x 4000 image of
// three 16-bit channels (type 3), interleaved and planar tiles, beside one
// direct float round trip of the whole image through the primitives.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kvutils/BlockProcC3P3.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {
constexpr int kW = 6000, kH = 4000, kRowBytes = kW * 6;

const std::vector<uint16_t>& hostImage() {
  static const std::vector<uint16_t> img = [] {
    std::vector<uint16_t> v((size_t)kW * 3 * kH);
    std::mt19937 rng(1);
    for (auto& s : v) s = (uint16_t)(rng() % 32769);
    return v;
  }();
  return img;
}

// range(0): 0 = one interleaved tile, 1 = three planes.
void BM_C3P3Identity(benchmark::State& state) {
  const std::vector<uint16_t>& in = hostImage();
  std::vector<uint16_t> out(in.size());
  const bool planar = state.range(0) == 1;
  int tiles = 0;
  for (auto _ : state) {
    CBlockProcC3P3 bp(planar);
    bp.init(3, in.data(), kRowBytes, out.data(), kRowBytes, kW, kH, 240, 240, 0.25f);
    tiles = 0;
    while (planar ? bp.getABlockPlanes() != nullptr : bp.getABlock() != nullptr) {
      bp.setBlock();
      ++tiles;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["tiles"] = tiles;
  state.SetLabel(planar ? "planar" : "interleaved");
}
BENCHMARK(BM_C3P3Identity)->Arg(0)->Arg(1)->ArgName("planar")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same conversions with no tiles: 16-bit to float, scale, back, round.
void BM_DirectConvertRoundTrip(benchmark::State& state) {
  const std::vector<uint16_t>& in = hostImage();
  std::vector<uint16_t> out(in.size());
  std::vector<float> f((size_t)kW * 3 * kH);
  const IppiSize roi{kW, kH};
  const int fStep = kW * 3 * (int)sizeof(float);
  const Ipp32f down[3] = {1.0f / 32768, 1.0f / 32768, 1.0f / 32768}, up[3] = {32768, 32768, 32768};
  for (auto _ : state) {
    ippiConvert_16u32f_C3R(in.data(), kRowBytes, f.data(), fStep, roi);
    ippiMulC_32f_C3IR(down, f.data(), fStep, roi);
    ippiMulC_32f_C3IR(up, f.data(), fStep, roi);
    ippiConvert_32f16u_C3R(f.data(), fStep, out.data(), kRowBytes, roi, ippRndNear);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DirectConvertRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
