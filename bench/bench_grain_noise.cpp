// Value noise for the simulated grain: genPerlinNoise on a 6000 x 256 strip
// with one thread and with all threads, beside a plain single-thread loop
// that evaluates every lattice hash of the four smoothed corners on its own
// (36 per octave instead of the 16 the field shares); the simulated grain
// effect on a 6000 x 4000 photograph on one and on every processor (wall
// time and the process's processor time), with the glow on the same picture
// as its peer among the finishing groups; and the grain's preview at 1/6 of
// that (1000 x 666), alternating with the plain preview grain beside it (the
// field at six times the frequency, the octaves unweighted and nothing
// measured).

#include <benchmark/benchmark.h>

#include <omp.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "bench_photo_record.h"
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

double clockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// A full-size finishing group on a photograph at 24 MP, at the thread
// count of the argument (0: every processor): wall time, and the
// processor time of the whole process (cpu_s, what the render costs the
// machine).
template <class Render>
void fullSizeGroup(benchmark::State& state, Render render) {
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : (int)state.range(0);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  KVPImage* in = benchPhotoRecord(W, H);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (render(in, out) != 1) state.SkipWithError("the effect failed");
    cpu += clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
  }
  omp_set_num_threads(saved);
  kvKVPImageDestroy(out);
  kvKVPImageDestroy(in);
  state.counters["threads"] = threads;
  state.counters["cpu_s"] = cpu / (double)state.iterations();
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}

// The grain group's render when the picture is saved (decimation 1, the
// script's default size and contrast, some colour).
void BM_AddSimGrain(benchmark::State& state) {
  const SimGrainParams p{0.6f, 0.3f, 0.5f, 0.0f, 0.0f};
  fullSizeGroup(state, [&](KVPImage* in, KVPImage* out) { return kvcAddSimGrain(nullptr, nullptr, in, out, &p); });
}
BENCHMARK(BM_AddSimGrain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Its peer among the finishing groups, on the same picture: the glow.
void BM_DiffusionPeer(benchmark::State& state) {
  DiffusionParams p;
  std::memset(&p, 0, sizeof p);
  p.softness = 0.5f;
  for (float& level : p.lightLevel) level = 0.3f;
  p.diffusionLevel = 0.6f;
  fullSizeGroup(state, [&](KVPImage* in, KVPImage* out) { return kvcDiffusion(nullptr, nullptr, in, out, &p); });
}
BENCHMARK(BM_DiffusionPeer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

constexpr int Dec = 6;

// The preview grain of before: one strip, the plain field.
void plainPreviewGrain(KVPImage* in, KVPImage* out, const SimGrainParams& p) {
  kvKVPImageClone(in, out, 0);
  std::vector<cv::Mat> ip(3), op(3), noise(3);
  for (int k = 0; k < 3; ++k) {
    ip[(size_t)k] = cv::Mat(in->height, in->width, CV_16SC1, in->plane[k], (size_t)in->pitch);
    op[(size_t)k] = cv::Mat(out->height, out->width, CV_16SC1, out->plane[k], (size_t)out->pitch);
    noise[(size_t)k].create(in->height, in->width, CV_16SC1);
    genPerlinNoise(noise[(size_t)k], noise[(size_t)k], 1.0, Dec * ((double)(1.0f - p.size) + 0.01), 0.5, 8, 100 * k,
                   0, 0, in->height, in->width);
  }
  convertColorSpace(noise, noise, true, KV_CC_RGB2HSV);
  noise[1].convertTo(noise[1], CV_16S, p.density);
  convertColorSpace(noise, noise, true, KV_CC_HSV2RGB);
  for (int k = 0; k < 3; ++k) {
    cv::Mat& g = noise[(size_t)k];
    g.convertTo(g, CV_16S, 1.0, -cv::mean(g)[0]);
    genGrainMask(ip[(size_t)k], g, g, p.contrast);
    cv::add(op[(size_t)k], g, op[(size_t)k]);
  }
}

// Arg 0: the effect's preview; arg 1: the plain preview grain.
void BM_SimGrainPreview(benchmark::State& state) {
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, W / Dec, H / Dec, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat p(in->height, in->width, CV_16SC1, in->plane[k], (size_t)in->pitch);
    cv::randu(p, 0, 32768);
  }
  in->origImInfo = KVROI{Dec, 0, 0, W, H};
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  const SimGrainParams p{0.0f, 0.3f, 0.5f, 0.0f, 0.0f};
  for (auto _ : state) {
    if (state.range(0) == 0)
      kvcAddSimGrain(nullptr, nullptr, in, out, &p);
    else
      plainPreviewGrain(in, out, p);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)in->width * in->height);
  kvKVPImageDestroy(out);
  kvKVPImageDestroy(in);
}
BENCHMARK(BM_SimGrainPreview)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
