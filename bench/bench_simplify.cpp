// Area opening on a 2048 x 2048 photograph plane beside the brute-force flood
// fill per level of the tests, and the simplify pass on a 2048 x 2048 tile of
// three planes (one plane per thread).

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "kvenhlib/AreaOpening.h"
#include "kvenhlib/SimplifyFilter.h"
#include "tests/area_opening_reference.h"

namespace {

const int kSide = 2048;

// A photograph scaled to the side, or a smooth synthetic scene without one.
cv::Mat makePhoto() {
  cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg", cv::IMREAD_COLOR);
  // imread returns an empty matrix instead of throwing when the file is absent or cannot be
  // decoded, so the benchmark also runs without the photograph.
  if (bgr.empty()) {
    cv::Mat noise(kSide, kSide, CV_8UC3);
    cv::randu(noise, 0, 255);
    cv::GaussianBlur(noise, bgr, cv::Size(0, 0), 4.0);
    // Blurring with sigma 4 pulls the noise close to its mean; this stretches it back over 0 to
    // 255 so that the scene has real contrast.
    cv::normalize(bgr, bgr, 0, 255, cv::NORM_MINMAX);
    return bgr;
  }
  cv::Mat big;
  // The picture is forced to a square, whatever its proportions.
  cv::resize(bgr, big, cv::Size(kSide, kSide), 0, 0, cv::INTER_CUBIC);
  return big;
}

const cv::Mat& photo() {
  static const cv::Mat p = makePhoto();
  return p;
}

cv::Mat greyOf(int side) {
  cv::Mat g;
  cv::cvtColor(photo(), g, cv::COLOR_BGR2GRAY);
  // Area interpolation averages the pixels that fall into one target pixel, which avoids aliasing
  // when shrinking.
  if (side != kSide) cv::resize(g, g, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  return g;
}

// Copies into the image's own memory through a matrix header that carries its row pitch. The sizes
// must agree: with a different size copyTo would allocate a new buffer for the header and leave
// the image unchanged.
void loadGrey(GIMG<unsigned char>& img, const cv::Mat& g) {
  cv::Mat view(img.height, img.width, CV_8U, img.data, (size_t)img.pitch);
  g.copyTo(view);
}

void AreaOpeningApply(benchmark::State& st) {
  const int side = (int)st.range(0);
  const cv::Mat g = greyOf(side);
  GIMG<unsigned char> img(side, side);
  AreaOpening ao;
  ao.area = (double)st.range(1);
  for (auto _ : st) {
    st.PauseTiming();
    // The opening changes the image it is given, so the source is restored before each timed call.
    loadGrey(img, g);
    st.ResumeTiming();
    benchmark::DoNotOptimize(ao.apply(&img));
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)side * side);
}
BENCHMARK(AreaOpeningApply)
    ->Args({512, 64})
    ->Args({kSide, 16})
    ->Args({kSide, 1024})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void AreaOpeningFloodFillReference(benchmark::State& st) {
  const int side = (int)st.range(0);
  const cv::Mat g = greyOf(side);
  // This copy assumes rows without padding, which holds because OpenCV allocated the matrix
  // itself. The input is const, so it needs no reload between iterations.
  const std::vector<uint8_t> in(g.data, g.data + (size_t)side * side);
  for (auto _ : st) benchmark::DoNotOptimize(referenceAreaOpening(in, side, side, (uint32_t)st.range(1)).data());
  st.SetItemsProcessed(st.iterations() * (int64_t)side * side);
}
BENCHMARK(AreaOpeningFloodFillReference)->Args({512, 64})->Unit(benchmark::kMillisecond)->UseRealTime();
// The full side runs a single iteration instead of letting the library choose a count.
BENCHMARK(AreaOpeningFloodFillReference)
    ->Args({kSide, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SimplifyTile(benchmark::State& st) {
  std::vector<cv::Mat> ch;
  cv::split(photo(), ch);
  GIMG<float> r(kSide, kSide), g(kSide, kSide), b(kSide, kSide);
  GIMG<float>* planes[3] = {&r, &g, &b};
  // Benchmark arguments are integers, so the radius comes in tenths: 15 means 1.5 and 25 means
  // 2.5.
  const float radius = (float)st.range(0) / 10.f;
  const int area = (int)st.range(1);
  for (auto _ : st) {
    st.PauseTiming();
    for (int c = 0; c < 3; ++c) {
      cv::Mat view(kSide, kSide, CV_32F, planes[c]->data, (size_t)planes[c]->pitch);
      // OpenCV stores blue first, so index 2 - c puts red into planes[0] and blue into planes[2].
      // The scale maps 255 to 1.0. Refilling here also undoes the in-place result of the previous
      // iteration.
      ch[2 - c].convertTo(view, CV_32F, 1.0 / 255.0);
    }
    st.ResumeTiming();
    SimplifyFilter().Simplify(planes, radius, area);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)kSide * kSide * 3);
}
BENCHMARK(SimplifyTile)->Args({0, 64})->Args({15, 64})->Args({25, 400})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
