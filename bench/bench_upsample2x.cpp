// Guided 2x up-sampling of a 3000 × 2000 matte to 6000 × 4000 with three
// guide channels, and the 2x down-samplers, beside OpenCV's linear 2x resize
// and its 3-pixel bilateral filter on an image of the same size.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "kvmasklib/CUpsample2X.h"

namespace {
constexpr int W = 6000, H = 4000;

// Fills the image in place through a matrix header. Setting the generator's state first makes the
// pixels depend on the seed alone, and the upper bound of 256 is exclusive, so values reach 255.
void randomise(GIMG<unsigned char>& img, int seed) {
  cv::Mat m(img.height, img.width, CV_8UC1, img.data, img.pitch);
  cv::theRNG().state = seed;
  cv::randu(m, 0, 256);
}

void BM_GuidedUpsample8u(benchmark::State& state) {
  std::vector<GIMG<unsigned char>*> guides;
  for (int c = 0; c < 3; ++c) {
    // The vector holds plain pointers, so these images must be deleted by hand after the loop.
    // Seeds 1 to 3 here and 9 for the matte keep the four images different.
    guides.push_back(new GIMG<unsigned char>(W, H));
    randomise(*guides.back(), 1 + c);
  }
  GIMG<unsigned char> low(W / 2, H / 2), high(W, H);
  randomise(low, 9);
  // The up-sampler takes arrays of image pointers with a count; here each array holds one matte.
  const GIMG<unsigned char>* lows[1] = {&low};
  GIMG<unsigned char>* highs[1] = {&high};
  for (auto _ : state) benchmark::DoNotOptimize(CUpSampleKV2X(lows, highs, 1, guides.data(), 3, 10.0f));
  for (GIMG<unsigned char>* g : guides) delete g;
}
BENCHMARK(BM_GuidedUpsample8u)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DnsampleSmooth8u(benchmark::State& state) {
  GIMG<unsigned char> src(W, H), dst(W / 2, H / 2);
  randomise(src, 3);
  for (auto _ : state) benchmark::DoNotOptimize(CDnsampleKV2X(&src, &dst, true));
}
BENCHMARK(BM_DnsampleSmooth8u)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVResizeLinear2x(benchmark::State& state) {
  cv::Mat low(H / 2, W / 2, CV_8UC1), high;
  cv::randu(low, 0, 256);
  // The output is allocated in the first iteration and reused afterwards, since its size and type
  // stay the same.
  for (auto _ : state) cv::resize(low, high, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
}
BENCHMARK(BM_OpenCVResizeLinear2x)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVBilateral3(benchmark::State& state) {
  cv::Mat in(H, W, CV_8UC1), out;
  cv::randu(in, 0, 256);
  // A diameter of 3 means a radius of 1. With a spatial sigma of 0.825 a directly adjacent pixel
  // of equal value weighs about 0.48 against 1 for the centre.
  for (auto _ : state) cv::bilateralFilter(in, out, 3, 10.0, 0.825);
}
BENCHMARK(BM_OpenCVBilateral3)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
