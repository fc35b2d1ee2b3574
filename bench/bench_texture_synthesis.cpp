// Texture synthesis at the effect's settings (patch 256, overlap 48, 64
// candidates, tolerance 0.1): a 2000 x 2000 output of three 16-bit planes
// from a 1024 x 1024 texture, with one thread and with all threads.

#include <benchmark/benchmark.h>

#include <omp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/TextureSynthesizer.h"

namespace {

// Three 16-bit planes (0..32767) of a photograph at the given side, or of
// smoothed noise without one.
std::vector<cv::Mat> photoPlanes(const char* file, int side) {
  cv::Mat bgr = cv::imread(std::string("/usr/share/doc/opencv-doc/examples/data/") + file, cv::IMREAD_COLOR);
  if (bgr.empty()) {
    bgr.create(side, side, CV_8UC3);
    cv::randu(bgr, 0, 255);
    cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 3.0);
  }
  cv::resize(bgr, bgr, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
  std::vector<cv::Mat> planes;
  cv::split(bgr, planes);
  for (cv::Mat& p : planes) p.convertTo(p, CV_16S, 32767.0 / 255.0);
  return planes;
}

void TextureSynthesis2000From1024(benchmark::State& st) {
  const int threads = st.range(0) == 0 ? omp_get_num_procs() : (int)st.range(0);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  const std::vector<cv::Mat> texture = photoPlanes("baboon.jpg", 1024);
  const std::vector<cv::Mat> input = photoPlanes("fruits.jpg", 2000);
  std::vector<cv::Mat> out(3);
  for (auto _ : st) {
    st.PauseTiming();
    for (int k = 0; k < 3; ++k) input[k].copyTo(out[k]);
    std::srand(1);
    st.ResumeTiming();
    TextureSynthesizer ts(2000, 2000, 256, 48, 64, 0.1f);
    ts.synthesize(texture, out, 3);
    benchmark::DoNotOptimize(out[0].data);
  }
  omp_set_num_threads(saved);
  st.counters["threads"] = threads;
  st.SetItemsProcessed(st.iterations() * 2000LL * 2000LL);
}
BENCHMARK(TextureSynthesis2000From1024)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
