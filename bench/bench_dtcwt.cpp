// Dual-tree complex wavelet transform (forward + inverse), the wavelet luma
// denoiser and the three-image chroma denoiser on 800 x 800 tiles, with 3
// and 4 levels.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "kvenhlib/DTCWT2d.h"
#include "kvenhlib/DTCWT2dDenoise.h"

namespace {
// Times the wavelet round trip and the two denoisers with image filling and object set-up done
// before the timed loop, so only the processing counts. The images are never refilled: each pass
// is handed the same buffers as the one before.
constexpr int N = 800;

void randomise(GIMG<float>& img, float lo, float hi) {
  // The matrix is only a header over the image's own memory, with the pitch as its row step in
  // bytes, so randu writes straight into img and skips any row padding.
  cv::Mat m(img.roiHeight, img.roiWidth, CV_32FC1, img.data, img.pitch);
  cv::randu(m, lo, hi);
}

void BM_DTCWTForwardInverse(benchmark::State& state) {
  const int levels = (int)state.range(0);
  GIMG<float> img(N, N);
  randomise(img, 0.0f, 1.0f);
  CDTDWT2d t({N, N}, levels);
  for (auto _ : state) {
    t.input().load(img.data, img.pitch, {N, N});
    t.forward();
    t.inverse(false);
    // Stored back into img, so the next pass loads this reconstruction; both copies are part of
    // the measured time.
    t.input().store(img.data, img.pitch, {N, N});
  }
}
BENCHMARK(BM_DTCWTForwardInverse)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DTCWTLumaDenoise(benchmark::State& state) {
  const int levels = (int)state.range(0);
  GIMG<float> img(N, N);
  randomise(img, 0.0f, 1.0f);
  CDTDWT2dDenoise dn;
  dn.setup(N, N, levels);
  for (auto _ : state) dn.denoise(img, 0.02f, 0.06f);
}
BENCHMARK(BM_DTCWTLumaDenoise)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DTCWTChromaDenoise(benchmark::State& state) {
  const int levels = (int)state.range(0);
  GIMG<float> y(N, N), cb(N, N), cr(N, N);
  randomise(y, 0.0f, 1.0f);
  // Chroma is centred on zero, unlike the luma's 0 to 1.
  randomise(cb, -0.2f, 0.2f);
  randomise(cr, -0.2f, 0.2f);
  CDTDWT2dDnCbCr dn;
  dn.setup(N, N, levels, false);
  for (auto _ : state) dn.denoiseC(y, cb, cr, 0.02f, 0.02f, 0.5f, 0.01f, 0.5f);
}
BENCHMARK(BM_DTCWTChromaDenoise)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
