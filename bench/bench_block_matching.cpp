// Block-matching denoise per 128 × 128 tile: group matching, the k-d
// forest's build and search alone, the patch-group filter and both together on a photograph tile with added
// noise, beside OpenCV's non-local means on the same tile (time and PSNR as
// counters); one expansion and the 16-bit Laplacian pyramid built and
// collapsed on a 2048 × 2048 plane.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kvenhlib/BMKDForest.h"
#include "kvenhlib/BlockMatching.h"
#include "kvenhlib/PatchGroupFilter.h"
#include "kvenhlib/PyramidLap16s.h"

namespace {

const int kTile = 128;
const float kNoise = 0.05f;  // of full scale

// A grey photograph tile in [0, 1] (a smooth synthetic scene without one),
// and the same with Gaussian noise.
struct Tiles {
  cv::Mat clean, noisy;  // CV_32F
  Tiles() {
    cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg", cv::IMREAD_GRAYSCALE);
    if (photo.empty()) {
      photo.create(kTile * 2, kTile * 2, CV_8U);
      for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x)
          photo.at<unsigned char>(y, x) = (unsigned char)(128 + 100 * std::sin(x * 0.07) * std::cos(y * 0.05));
    }
    photo(cv::Rect(photo.cols / 2 - kTile / 2, photo.rows / 2 - kTile / 2, kTile, kTile))
        .convertTo(clean, CV_32F, 1.0 / 255);
    noisy = clean.clone();
    std::mt19937 rng(1);
    std::normal_distribution<float> d(0.f, kNoise);
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) noisy.at<float>(y, x) += d(rng);
  }
};
const Tiles& tiles() {
  static const Tiles t;
  return t;
}

void load(GIMG<float>& tile, const cv::Mat& m) {
  for (int y = 0; y < kTile; ++y) std::memcpy(tile.roiRow(y), m.ptr<float>(y), kTile * sizeof(float));
}

double psnr(const cv::Mat& a, const cv::Mat& b) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / (double)a.total();
  return 10 * std::log10(1.0 / mse);
}

const std::vector<float> kTable(64, 1.f);
const float kSigma = 2.7f * kNoise;

void BM_MatchGroups(benchmark::State& state) {
  GIMG<float> tile(kTile, kTile);
  load(tile, tiles().noisy);
  BMResult g;
  g.setup(kTile, kTile, 8, 4, 8);
  BMParams bm;
  for (auto _ : state) benchmark::DoNotOptimize(bm.matchGroups(tile, g));
  state.counters["features"] = (kTile / 2 - 3) * (kTile / 2 - 3);
  state.counters["references"] = g.refX * g.refY;
}
BENCHMARK(BM_MatchGroups)->Unit(benchmark::kMicrosecond);

// The k-d forest of one tile's matching alone: the half-resolution
// tile's 4 x 4 features as the group matcher makes them, the forest built
// over them, and all its references searched (2 trees, 24 checks, 8
// neighbours).
struct TileForest {
  GIMG<float> half{kTile / 2, kTile / 2};
  BMResult rec;
  ImBMAnn ann{2, 24, 0.5f};
  size_t positions = 0;
  TileForest() {
    GIMG<float> tile(kTile, kTile);
    load(tile, tiles().noisy);
    for (int y = 0; y < kTile / 2; ++y)
      for (int x = 0; x < kTile / 2; ++x)
        half.roiRow(y)[x] = 0.25f * (tile.roiRow(2 * y)[2 * x] + tile.roiRow(2 * y)[2 * x + 1] +
                                     tile.roiRow(2 * y + 1)[2 * x] + tile.roiRow(2 * y + 1)[2 * x + 1]);
    rec.setup(kTile / 2, kTile / 2, 4, 2, 8);
    ann.build(half, rec);
    positions = (size_t)rec.posX * rec.posY;
  }
  flann::Matrix<float> data() { return flann::Matrix<float>(ann.features, positions, 16); }
};

void BM_ForestBuild(benchmark::State& state) {
  TileForest t;
  for (auto _ : state) {
    KvKDForest forest(t.data(), 2);
    forest.seed(12345u);
    forest.buildIndex();
    benchmark::DoNotOptimize(forest.usedMemory());
  }
}
BENCHMARK(BM_ForestBuild)->Unit(benchmark::kMicrosecond);

void BM_ForestSearch(benchmark::State& state) {
  TileForest t;
  KvKDForest forest(t.data(), 2);
  forest.seed(12345u);
  forest.buildIndex();
  flann::KNNSimpleResultSet<float> found(8);
  KvKDForest::Scratch scratch;
  for (auto _ : state)
    for (int gy = 0; gy < t.rec.refY; ++gy)
      for (int gx = 0; gx < t.rec.refX; ++gx) {
        found.clear();
        forest.search(found, t.ann.features + 16 * ((size_t)gy * 2 * t.rec.posX + 2 * gx), 24, 0.f, scratch);
        benchmark::DoNotOptimize(found.worstDist());
      }
  state.counters["queries"] = t.rec.refX * t.rec.refY;
}
BENCHMARK(BM_ForestSearch)->Unit(benchmark::kMicrosecond);

// Includes reloading the noisy tile (a 64 KiB copy) every iteration.
void BM_FilterGroups(benchmark::State& state) {
  GIMG<float> tile(kTile, kTile);
  load(tile, tiles().noisy);
  BMResult g;
  g.setup(kTile, kTile, 8, 4, 8);
  BMParams bm;
  bm.matchGroups(tile, g);
  PatchGroupFilter f;
  f.setup(g, kTable.data(), 0.f);
  for (auto _ : state) {
    load(tile, tiles().noisy);
    benchmark::DoNotOptimize(f.filterGroups(tile, g, kSigma));
  }
}
BENCHMARK(BM_FilterGroups)->Unit(benchmark::kMicrosecond);

void BM_DenoiseTileBM3D(benchmark::State& state) {
  GIMG<float> tile(kTile, kTile);
  BMResult g;
  g.setup(kTile, kTile, 8, 4, 8);
  BMParams bm;
  PatchGroupFilter f;
  f.setup(g, kTable.data(), 0.f);
  for (auto _ : state) {
    load(tile, tiles().noisy);
    bm.matchGroups(tile, g);
    f.filterGroups(tile, g, kSigma);
  }
  cv::Mat out(kTile, kTile, CV_32F);
  for (int y = 0; y < kTile; ++y) std::memcpy(out.ptr<float>(y), tile.roiRow(y), kTile * sizeof(float));
  state.counters["psnr_noisy"] = psnr(tiles().clean, tiles().noisy);
  state.counters["psnr_out"] = psnr(tiles().clean, out);
}
BENCHMARK(BM_DenoiseTileBM3D)->Unit(benchmark::kMicrosecond);

// OpenCV's non-local means on the 8-bit tile (7 × 7 patches, 21 × 21
// search), h = the noise level in 8-bit units.
void BM_DenoiseTileFastNlMeans(benchmark::State& state) {
  cv::Mat noisy8, out8;
  tiles().noisy.convertTo(noisy8, CV_8U, 255.0);
  for (auto _ : state) {
    cv::fastNlMeansDenoising(noisy8, out8, kNoise * 255.f, 7, 21);
    benchmark::DoNotOptimize(out8.data);
  }
  cv::Mat out;
  out8.convertTo(out, CV_32F, 1.0 / 255);
  state.counters["psnr_noisy"] = psnr(tiles().clean, tiles().noisy);
  state.counters["psnr_out"] = psnr(tiles().clean, out);
}
BENCHMARK(BM_DenoiseTileFastNlMeans)->Unit(benchmark::kMicrosecond);

void fillPlane(GIMG<short>& plane) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-16000, 16000);
  for (int y = 0; y < plane.roiHeight; ++y)
    for (int x = 0; x < plane.roiWidth; ++x) plane.roiRow(y)[x] = (short)d(rng);
}

// One expansion of a 1024 × 1024 level into 2048 × 2048.
void BM_Expand2x(benchmark::State& state) {
  GIMG<short> lo(1024, 1024), hi(2048, 2048);
  fillPlane(lo);
  for (auto _ : state) expand2x(&lo, &hi);
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_Expand2x)->Unit(benchmark::kMillisecond);

void BM_PyramidBuildCollapse(benchmark::State& state) {
  const int n = 2048;
  GIMG<short> plane(n, n);
  fillPlane(plane);
  for (auto _ : state) {
    PyramidLap16s pyr(&plane, 3);
    for (int k = 0; k < 3; ++k) pyr.collapseTop();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)n * n);
}
BENCHMARK(BM_PyramidBuildCollapse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
