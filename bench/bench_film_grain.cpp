// Film grain from the shipped textures: generateGrain on 6000 x 4000 at
// sizes 1 and 16 (the file decoded once per call, a texture quilted per
// 512-pixel tile), and adding the grain with applyGrain16S.

#include <benchmark/benchmark.h>

#include <string>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "kvutils/DataRoot.h"

namespace {
constexpr int W = 6000, H = 4000;

const std::string& grainFolder() {
  static const std::string folder = kvLibDataFolder("Ambrel 5/Grain");
  return folder;
}

void BM_GenerateGrain(benchmark::State& state) {
  const int size = (int)state.range(0);
  cv::Mat grain(H, W, CV_16SC1, cv::Scalar(0));
  for (auto _ : state) {
    try {
      generateGrain(grain, grain, 1, (float)size, 12, grainFolder().c_str(), nullptr);
    } catch (...) {
      state.SkipWithError("no grain textures (build the kvgraintexturefiles target)");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_GenerateGrain)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ApplyGrain16S(benchmark::State& state) {
  cv::Mat image(H, W, CV_16SC1), grain(H, W, CV_16SC1), out;
  cv::randu(image, 0, 32767);
  cv::randu(grain, -16384, 16256);
  for (auto _ : state) applyGrain16S(image, grain, out, 1.0f, 12);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_ApplyGrain16S)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
