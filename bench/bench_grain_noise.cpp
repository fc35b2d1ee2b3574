// Value noise for the simulated grain: genPerlinNoise on a 6000 x 256 strip
// with one thread and with all threads, beside a plain single-thread loop
// that evaluates every lattice hash of the four smoothed corners on its own
// (36 per octave instead of the 16 the field shares); and the simulated
// grain effect on 6000 x 4000.

#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {
constexpr int W = 6000, H = 4000, Strip = 256;

void BM_GenPerlinNoise(benchmark::State& state) {
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : (int)state.range(0);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  cv::Mat ref(Strip, W, CV_16SC1), out;
  for (auto _ : state) genPerlinNoise(ref, out, 1.0, 0.51, 0.5, 8, 100, 0, 0, H, W);
  omp_set_num_threads(saved);
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations() * (int64_t)W * Strip);
}
BENCHMARK(BM_GenPerlinNoise)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The plain loop: the smoothed value of each corner from its own nine hashes.
double plainCorner(int i, int j) {
  auto n = PerlinField::lattice;
  return (n(i - 1, j - 1) + n(i + 1, j - 1) + n(i - 1, j + 1) + n(i + 1, j + 1)) / 16 +
         (n(i - 1, j) + n(i + 1, j) + n(i, j - 1) + n(i, j + 1)) / 8 + n(i, j) / 4;
}
double plainBlend(double p, double q, double t) {
  const double s = 1 - t;
  return p * (3 * s * s - 2 * s * s * s) + q * (3 * t * t - 2 * t * t * t);
}
double plainHeight(double x, double y, double frequency, int octaves, int lattice) {
  double sum = 0, w = 1, f = frequency;
  for (int k = 0; k < octaves; ++k, w *= 1.0, f *= 2) {
    const double u = y * f + lattice, v = x * f + lattice;
    const int U = (int)u, V = (int)v;
    const double a = plainBlend(plainCorner(U, V), plainCorner(U + 1, V), u - U);
    const double b = plainBlend(plainCorner(U, V + 1), plainCorner(U + 1, V + 1), u - U);
    sum += w * plainBlend(a, b, v - V);
  }
  return 0.5 * sum;
}

void BM_PlainValueNoiseLoop(benchmark::State& state) {
  cv::Mat out(Strip, W, CV_16SC1);
  const int lattice = 2 + 100 * 100;
  for (auto _ : state)
    for (int y = 0; y < Strip; ++y)
      for (int x = 0; x < W; ++x)
        out.at<short>(y, x) = cv::saturate_cast<short>(32767.0 * plainHeight(x, y, 0.51, 8, lattice));
  state.SetItemsProcessed(state.iterations() * (int64_t)W * Strip);
}
BENCHMARK(BM_PlainValueNoiseLoop)->Unit(benchmark::kMillisecond);

void BM_AddSimGrain(benchmark::State& state) {
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat p(H, W, CV_16SC1, in->plane[k], (size_t)in->pitch);
    cv::randu(p, 0, 32768);
  }
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  const SimGrainParams p{0.6f, 0.5f, 1.0f, 0.0f, 0.0f};
  for (auto _ : state) kvcAddSimGrain(nullptr, nullptr, in, out, &p);
  kvKVPImageDestroy(out);
  kvKVPImageDestroy(in);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_AddSimGrain)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
