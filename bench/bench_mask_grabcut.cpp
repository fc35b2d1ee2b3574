// GrabCut refinement of a 2000 × 1500 region of a photograph (at the
// coarsest pyramid level, carried back by guided up-sampling) beside a plain
// OpenCV GrabCut of the same rectangle at full size; the keep-band trimap
// with a band of 25 on 24 MP.

#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_mask_fixture.h"
#include "src/mask_grabcut.h"

namespace {

using mask_bench::photo;

// Codes of a painted mask: cut strokes along the sides, a keep stroke
// through the middle, the rest undecided.
cv::Mat strokes(int w, int h) {
  cv::Mat m(h, w, CV_8UC1, cv::Scalar(126));
  cv::line(m, {20, 0}, {20, h - 1}, cv::Scalar(1), 9);
  cv::line(m, {w - 21, 0}, {w - 21, h - 1}, cv::Scalar(1), 9);
  cv::line(m, {w / 3, h / 2}, {2 * w / 3, h / 2}, cv::Scalar(255), 15);
  return m;
}

void BM_GrabCutRegion(benchmark::State& state) {
  const int w = 2000, h = 1500;
  cv::Mat bgra = mask_bench::photoBgra(w, h), entry = strokes(w, h), alpha = entry.clone(), stroke(h, w, CV_8UC1);
  MaskBuffers rec = mask_bench::recordOver(bgra, alpha, stroke);
  for (auto _ : state) {
    state.PauseTiming();
    alpha = entry.clone();
    rec.alpha = alpha.data;
    rec.alphaStep = (int32_t)alpha.step;
    state.ResumeTiming();
    if (grabCutRegion(&rec, 0) != 1) state.SkipWithError("grabCutRegion failed");
  }
  releaseGrabCutCache(rec.grabCache);
}
BENCHMARK(BM_GrabCutRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVGrabCutFullSize(benchmark::State& state) {
  const int w = 2000, h = 1500;
  const cv::Mat image = photo(w, h), codes = strokes(w, h);
  cv::Mat labels(h, w, CV_8UC1), bgd, fgd;
  for (auto _ : state) {
    labels.setTo(cv::GC_PR_BGD);
    labels.setTo(cv::GC_BGD, codes == 1);
    labels.setTo(cv::GC_FGD, codes == 255);
    cv::grabCut(image, labels, cv::Rect(5, 5, w - 10, h - 10), bgd, fgd, 3, cv::GC_INIT_WITH_MASK);
  }
}
BENCHMARK(BM_OpenCVGrabCutFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeepBandTrimap24MP(benchmark::State& state) {
  const int w = 6000, h = 4000;
  cv::Mat stroke(h, w, CV_8UC1, cv::Scalar(0)), alpha(h, w, CV_8UC1), none(h, w, CV_8UC4, cv::Scalar(0));
  cv::circle(stroke, {w / 2, h / 2}, 1500, cv::Scalar(255), cv::FILLED);
  MaskBuffers rec = mask_bench::recordOver(none, alpha, stroke);
  for (auto _ : state) buildKeepBandTrimap(&rec, 25);
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_KeepBandTrimap24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
