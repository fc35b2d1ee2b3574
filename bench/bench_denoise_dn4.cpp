// The full denoiser entry on 12 and 24 MP pictures (three 16-bit planes of a
// photograph scaled up, with noise of 3 % of full scale), with the system's
// settings and with the luma sharpening on, beside OpenCV's non-local means
// for colour images on the same picture as 8-bit BGR. peakMB is the
// process's peak resident size after the run.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "KVPImage.h"
#include "src/denoise4_if.h"

namespace {
cv::Mat photo(int w, int h) {
  cv::Mat p = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg");
  if (p.empty()) {
    p.create(480, 640, CV_8UC3);
    cv::randu(p, 40, 220);
    cv::GaussianBlur(p, p, cv::Size(0, 0), 8);
  }
  cv::resize(p, p, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  return p;
}

std::vector<cv::Mat> noisyPlanes(const cv::Mat& bgr) {
  std::vector<cv::Mat> ch, out(3);
  cv::split(bgr, ch);
  cv::RNG rng(5);
  for (int k = 0; k < 3; ++k) {
    cv::Mat f, n(bgr.size(), CV_32F);
    ch[2 - k].convertTo(f, CV_32F, 128.0);
    rng.fill(n, cv::RNG::NORMAL, 0, 1000);
    f += n;
    f = cv::max(cv::min(f, 32767.0), 0.0);
    f.convertTo(out[k], CV_16S);
  }
  return out;
}

double peakMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_maxrss / 1024.0;
}

void BM_DenoiseDn4(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1);
  const float sharpen = state.range(2) ? 0.5f : 0.0f;
  const std::vector<cv::Mat> source = noisyPlanes(photo(w, h));
  std::vector<cv::Mat> planes(3);
  float measured[6];
  dn4EstNoise(const_cast<std::vector<cv::Mat>&>(source), measured);
  // Scaled as the main effect does at suppression 1.
  const float levels[6] = {1.5f * measured[0], 2.5f * measured[1], 2.5f * measured[2],
                           1.5f * measured[3], 1.5f * measured[4], std::min(measured[5], 0.7f)};
  int rc = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 3; ++k) source[k].copyTo(planes[k]);
    KVProgress pr{0, 0, nullptr, nullptr, 0};
    state.ResumeTiming();
    rc = DenoiseDn4(&pr, planes, levels, 0.f, sharpen, 1, 0.004f, 0.f, 0.f, 1, nullptr, nullptr);
  }
  if (rc != 1) state.SkipWithError("DenoiseDn4 failed");
  state.counters["MP"] = w * (double)h / 1e6;
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_DenoiseDn4)->Args({4000, 3000, 0})->Args({6000, 4000, 0})->Args({4000, 3000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FastNlMeansColored(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1);
  cv::Mat noisy = photo(w, h), out;
  cv::Mat n(noisy.size(), CV_16SC3);
  cv::RNG(5).fill(n, cv::RNG::NORMAL, 0, 8);  // 3 % of 255
  cv::Mat wide;
  noisy.convertTo(wide, CV_16SC3);
  cv::Mat(wide + n).convertTo(noisy, CV_8UC3);
  const int saved = cv::getNumThreads();
  cv::setNumThreads(4);
  for (auto _ : state) cv::fastNlMeansDenoisingColored(noisy, out, 8, 8, 7, 21);
  cv::setNumThreads(saved);
  state.counters["MP"] = w * (double)h / 1e6;
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_FastNlMeansColored)->Args({4000, 3000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
