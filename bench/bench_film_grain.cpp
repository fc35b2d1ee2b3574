// Film grain from the shipped textures: generateGrain on 6000 x 4000 at
// sizes 1 and 16 (the file decoded once per call, a texture quilted per
// 512-pixel tile), adding the grain with applyGrain16S, and the
// black-and-white grain step kvBWAddGrain on 6000 x 4000, which decodes the
// texture file once per call and quilts a texture for every 512-pixel block
// (its counter: the share of the time spent reading and descrambling the
// file).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <opencv2/core.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "kvutils/DataRoot.h"
#include "src/effecta.h"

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
double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_BWAddGrain(benchmark::State& state) {
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  for (int k = 0; k < 3; ++k) cv::Mat(H, W, CV_16SC1, in->plane[k], (size_t)in->pitch).setTo(16384);
  cv::Mat plane(H, W, CV_16SC1, cv::Scalar(0));
  CBlockProcP1 bp;
  bp.init(plane, plane, 512, 512, false, 32, 8, 1);
  const int blocks = bp.m_tilesX * bp.m_tilesY;
  double readTime = 0, stepTime = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (effecta::kvBWAddGrain(nullptr, in, out, 12, 1.0f, 1, grainFolder().c_str()) != 1) {
      state.SkipWithError("kvBWAddGrain failed (no grain textures?)");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    readGrainScan(12, grainFolder().c_str());  // the file read of one call
    stepTime += seconds(t1 - t0);
    readTime += seconds(std::chrono::steady_clock::now() - t1);
  }
  state.counters["blocks"] = blocks;
  state.counters["file_read_share"] = stepTime > 0 ? readTime / stepTime : 0;
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
  kvKVPImageDestroy(out);
  kvKVPImageDestroy(in);
}
BENCHMARK(BM_BWAddGrain)->Unit(benchmark::kMillisecond)->Iterations(2);
}  // namespace

BENCHMARK_MAIN();
