// The full denoiser entry on 12 and 24 MP pictures (three 16-bit planes of a
// photograph scaled up, with noise of 3 % of full scale), with the system's
// settings and with the luma sharpening on, beside OpenCV's non-local means
// for colour images on the same picture as 8-bit BGR. peakMB is the
// process's peak resident size after the run.
//
// BM_DenoiseDn4Stages runs the full denoiser's steps one by one, as the main
// effect calls it (the bundled sample photograph scaled to 24 MP, its noise
// measured and scaled by a suppression of 0.6), on 1 and 4 threads, with the
// seconds of each step as counters: the luma/chroma transform, the chroma
// median, the pyramids' set-up, each layer and the way back.

#include <benchmark/benchmark.h>

#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "KVPImage.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvutils/kvbaseRank.h"
#include "src/ambrelCore.h"
#include "src/denoise4_if.h"
#include "src/denoise4_tables.h"
#include "src/portutil.h"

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

// The sample photograph at about 24 MP as R, G, B planes of 15-bit samples,
// the way the main effect hands its working image to the denoiser.
std::vector<cv::Mat> samplePlanes() {
  cv::Mat p = cv::imread(KV_SHARE_DIR "/samples/sample.jpg", cv::IMREAD_COLOR);
  if (p.empty()) p = photo(640, 480);
  const double aspect = (double)p.cols / p.rows;
  const int w = 2 * (int)std::lround(std::sqrt(24e6 * aspect) / 2);
  const int h = 2 * (int)std::lround(w / aspect / 2);
  cv::resize(p, p, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  std::vector<cv::Mat> ch, out(3);
  cv::split(p, ch);
  for (int k = 0; k < 3; ++k) ch[2 - k].convertTo(out[k], CV_16S, 128.0);
  return out;
}

void BM_DenoiseDn4Stages(benchmark::State& state) {
  const int threads = (int)state.range(0);
  const std::vector<cv::Mat> source = samplePlanes();
  float measured[6];
  dn4EstNoise(const_cast<std::vector<cv::Mat>&>(source), measured);
  const ambrel::ScaledNoise n = ambrel::scaleNoise(measured, 0.6f);
  const float* lv = n.level;  // lumaMid, chromaU, chromaV, lumaDark, lumaBright, spectrumPos
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  const int padW = dn4PaddedSize(source[0].cols), padH = dn4PaddedSize(source[0].rows);
  const char* names[] = {"yuv_s", "median_s", "pyramids_s", "base_s", "layer2_s", "layer1_s", "chroma_s",
                         "layer0_s", "rgb_s"};
  double sec[9] = {};
  for (auto _ : state) {
    std::vector<cv::Mat> planes(3);
    for (int k = 0; k < 3; ++k) source[k].copyTo(planes[k]);
    GIMG<short> Y(padW, padH), U(padW, padH), V(padW, padH);
    std::vector<cv::Mat> yuv;
    for (GIMG<short>* g : {&Y, &U, &V}) yuv.emplace_back(padH, padW, CV_16SC1, g->data, g->pitch);
    int at = 0;
    double t = omp_get_wtime();
    auto lap = [&] {
      const double now = omp_get_wtime();
      sec[at++] = now - t;
      t = now;
    };
    NormalizerTables tables;
    NoiseNormalizer* nn[3] = {&tables.nn, &tables.nn, &tables.nn};
    const float g = setup(&tables.nn, lv[3], lv[0], lv[4], 0.95f) / (lv[0] + 1e-13f);
    rgbToYUVN(planes, yuv, nn);
    lap();
    kvRepeatMedian16s(&U, 1);
    kvRepeatMedian16s(&V, 1);
    lap();
    const float sY = lv[0] * g, s = 2.5f * sY;
    const float sigma[4] = {s, s, s, s};
    const float gain[4] = {1.f, lv[1] * g / (sY + 1e-6f), lv[2] * g / (sY + 1e-6f), 1.f};
    Denoise3DCT dn;
    KVProgress pr{97000, 100000, nullptr, nullptr, 0};
    dn.progress = &pr;
    dn.setParams(true, lv[5], sigma, gain, 0.f, 0.f, 0.004f);
    dn.setup(&Y);
    dn.setup(&U);
    dn.setup(&V);
    lap();
    dn.dnBaseLayer();
    lap();
    dn.dnLayer2();
    lap();
    dn.dnLayer1G();
    lap();
    dn.dnChromaL1();
    lap();
    dn.dnLayer0G();
    lap();
    yuvnToRGB(yuv, planes, nn);
    lap();
    double total = 0;
    for (double x : sec) total += x;
    state.SetIterationTime(total);
  }
  omp_set_num_threads(saved);
  for (int i = 0; i < 9; ++i) state.counters[names[i]] = sec[i];
}
BENCHMARK(BM_DenoiseDn4Stages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
