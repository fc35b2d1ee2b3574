// Closed-form matting of a 1024 × 1024 photograph with 24 undecided vertical
// bands 16 pixels wide (491,520 variables, just under the 500,000 limit):
// Laplacian, sort, assembly, factorisation and solve, by the direct solver
// and by the conjugate-gradient path.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvmasklib/CFMatt.h"

namespace {
// Builds one matting problem of regular vertical bands and solves it by either of two solver
// paths. The constants place the 24 bands at columns 13 to 28, 55 to 70 and so on up to 979 to
// 994. The scene is built once and stays unchanged, because each solve works on its own copy of
// alpha.
constexpr int kSide = 1024, kBands = 24, kBandWidth = 16, kPeriod = 42, kFirst = 13;

struct Scene {
  cv::Mat planes[3];
  cv::Mat known, alpha;
  Scene() {
    cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg");
    if (photo.empty()) photo = cv::Mat(kSide, kSide, CV_8UC3, cv::Scalar(90, 140, 200));
    cv::resize(photo, photo, cv::Size(kSide, kSide), 0, 0, cv::INTER_CUBIC);
    cv::split(photo, planes);
    known = cv::Mat(kSide, kSide, CV_8UC1, cv::Scalar(255));
    alpha = cv::Mat(kSide, kSide, CV_8UC1);
    // Between the bands keep and cut alternate.
    for (int x = 0; x < kSide; ++x) {
      // Division truncates towards zero, so x = 5 gives band 0 and offset -8; only the x >= kFirst
      // test keeps it out. At x = 1021 a 25th band would begin, which band < kBands rejects.
      const int band = (x - kFirst) / kPeriod, offset = (x - kFirst) % kPeriod;
      const bool undecided = x >= kFirst && band < kBands && offset < kBandWidth;
      known.col(x).setTo(undecided ? 0 : 255);
      // Adding kPeriod keeps the dividend positive. Columns 0 to 12 get 0, 13 to 54 get 255, 55 to
      // 96 get 0, so a band shares the value of the gap to its right.
      alpha.col(x).setTo(((x + kPeriod - kFirst) / kPeriod) % 2 ? 255 : 0);
    }
  }
};

const Scene& scene() {
  static Scene s;
  return s;
}

void solve(benchmark::State& state, bool direct) {
  const Scene& s = scene();
  const unsigned char* planes[3] = {s.planes[0].data, s.planes[1].data, s.planes[2].data};
  for (auto _ : state) {
    // The clone, parameter setup and release all fall within the timed loop.
    cv::Mat alpha = s.alpha.clone();
    MattParams params;
    initMattParams(&params);
    params.useDirectSolver = direct ? 1 : 0;
    benchmark::DoNotOptimize(cfMattSolve(&params, planes, (int)s.planes[0].step, kSide, kSide, s.known.data,
                                         (int)s.known.step, alpha.data, (int)alpha.step));
    releaseMattParams(&params);
  }
}

void BM_CfMattSolveDirect(benchmark::State& state) { solve(state, true); }
void BM_CfMattSolveConjugateGradients(benchmark::State& state) { solve(state, false); }
}  // namespace

BENCHMARK(BM_CfMattSolveDirect)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CfMattSolveConjugateGradients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
