// Block DCTs: one nDCT8x8x8 + nIDCT8x8x8 pair on the serial path (as inside
// the denoiser's parallel loops) and on the forking path (a call from
// outside any parallel region), beside cv::dct on the eight slices plus a
// 1-D pass along the slice axis; many pairs spread over a team; the 4 × 4
// DCT beside cv::dct.

#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include <opencv2/core.hpp>

#include "kvutils/DCT.h"

namespace {

std::vector<float> block() {
  std::vector<float> b(512);
  cv::Mat m(1, 512, CV_32F, b.data());
  cv::randu(m, -100.f, 100.f);
  return b;
}

// range(0): 1 = one thread (serial path), 0 = the default team (forks).
void BM_DCT3DPair(benchmark::State& state) {
  std::vector<float> b = block();
  const int saved = omp_get_max_threads();
  if (state.range(0)) omp_set_num_threads(1);
  for (auto _ : state) {
    nDCT8x8x8(b.data());
    nIDCT8x8x8(b.data());
    benchmark::DoNotOptimize(b.data());
  }
  omp_set_num_threads(saved);
  state.SetLabel(state.range(0) ? "serial" : "forking");
}
BENCHMARK(BM_DCT3DPair)->Arg(1)->Arg(0)->ArgName("serial");

void cvDct3D(float* p, int flags) {
  for (int s = 0; s < 8; ++s) {
    cv::Mat slice(8, 8, CV_32F, p + 64 * s);
    cv::dct(slice, slice, flags);
  }
  cv::Mat all(8, 64, CV_32F, p), t;
  cv::transpose(all, t);
  cv::dct(t, t, flags | cv::DCT_ROWS);
  cv::transpose(t, all);
}

void BM_DCT3DPairOpenCV(benchmark::State& state) {
  std::vector<float> b = block();
  for (auto _ : state) {
    cvDct3D(b.data(), 0);
    cvDct3D(b.data(), cv::DCT_INVERSE);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_DCT3DPairOpenCV);

// 4096 blocks filtered in a parallel loop, each with one pair: the
// denoiser's pattern. Time per block.
void BM_DCT3DPairManyBlocks(benchmark::State& state) {
  const int n = 4096;
  std::vector<float> blocks((size_t)n * 512);
  cv::Mat m(1, (int)blocks.size(), CV_32F, blocks.data());
  cv::randu(m, -100.f, 100.f);
  const int threads = (int)state.range(0);
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16)
    for (int k = 0; k < n; ++k) {
      nDCT8x8x8(&blocks[(size_t)k * 512]);
      nIDCT8x8x8(&blocks[(size_t)k * 512]);
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DCT3DPairManyBlocks)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime();

void BM_DCT4x4(benchmark::State& state) {
  std::vector<float> b = block();
  for (auto _ : state) {
    kvDCT4x4(b.data());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_DCT4x4);

void BM_DCT4x4OpenCV(benchmark::State& state) {
  std::vector<float> b = block();
  cv::Mat m(4, 4, CV_32F, b.data());
  for (auto _ : state) {
    cv::dct(m, m);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_DCT4x4OpenCV);

}  // namespace

BENCHMARK_MAIN();
