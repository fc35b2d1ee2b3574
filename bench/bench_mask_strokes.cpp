// Keep and cut strokes on a photograph, solved as the user meets them: the
// keep/cut-to-alpha export at half size (mode 0, a whole matte) at 6 MP, and
// one smart-brush stroke (kvSmartPaintAlphaSmooth) at 24 MP after the
// editor's first mask, over the stroke's box and over the whole image.
//
// The photograph is a real 2560 × 1600 wallpaper photo when the desktop's
// wallpapers are installed (a leaf on autumn ground), else OpenCV's sample,
// scaled to the size asked; the label names it. On a shared machine compare
// runs made together (the CPU column is the calling thread's alone).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench_mask_fixture.h"
#include "kvimlibMask.h"
#include "src/mask_common.h"

namespace {

constexpr const char* kLeafPhoto = "/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg";

// The photograph with a fourth byte, w × h, cut to the leaf when `leaf` is
// set; its name through `name`.
cv::Mat strokePhoto(int w, int h, bool leaf, std::string* name) {
  cv::Mat p = cv::imread(kLeafPhoto, cv::IMREAD_COLOR);
  *name = leaf ? "leaf, cut to it" : "leaf";
  if (p.empty()) {
    *name = "fruits";
    return mask_bench::photoBgra(w, h);
  }
  if (leaf) p = p(cv::Rect(1156, 430, 1400, 933));
  cv::Mat scaled, bgra;
  cv::resize(p, scaled, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  cv::cvtColor(scaled, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

// The matte's digest (FNV-1a over its rows), shown in the label so that
// runs of two builds of the library can be told to give the same matte.
std::string digest(const cv::Mat& m) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) h = (h ^ m.ptr<unsigned char>(y)[x]) * 1099511628211ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  return text;
}

// A point of the photograph in thousandths of its width and height.
cv::Point at(int w, int h, int fx, int fy) { return {w * fx / 1000, h * fy / 1000}; }

// On the photograph cut to the leaf: keep strokes (255) along its veins and
// cut strokes (1) on the ground around it.
void paintLeafStrokes(cv::Mat& map, int thickness) {
  const int w = map.cols, h = map.rows;
  const struct {
    int x0, y0, x1, y1, value;
  } strokes[] = {
      {440, 160, 533, 840, 255}, {200, 460, 493, 660, 255}, {747, 360, 627, 660, 255}, {640, 680, 840, 680, 255},
      {40, 120, 360, 120, 1},    {560, 80, 960, 120, 1},    {53, 300, 80, 840, 1},     {907, 320, 960, 660, 1},
      {133, 940, 933, 940, 1},   {267, 240, 333, 360, 1},
  };
  for (const auto& s : strokes)
    cv::line(map, at(w, h, s.x0, s.y0), at(w, h, s.x1, s.y1), cv::Scalar(s.value), thickness);
}

// Mode 0 with border 0 solves the whole picture at half size on the k-d
// cell tree; the strokes leave every cell under the solver's limit.
void BM_KeepCutToAlphaHalfSize(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1);
  std::string name;
  cv::Mat image = strokePhoto(w, h, true, &name);
  cv::Mat entry(h, w, CV_8UC1, cv::Scalar(126));
  paintLeafStrokes(entry, std::max(3, w / 150));
  cv::Mat alpha(h, w, CV_8UC1), stroke(h, w, CV_8UC1);
  for (auto _ : state) {
    state.PauseTiming();
    entry.copyTo(alpha);
    entry.copyTo(stroke);
    MaskBuffers rec = mask_bench::recordOver(image, alpha, stroke);
    rec.border = 0;
    state.ResumeTiming();
    const int rc = kvKeepCutToAlpha(&rec, 0);
    if (rc != 1) state.SkipWithError(("kvKeepCutToAlpha gave " + std::to_string(rc)).c_str());
  }
  state.SetLabel(name + ", matte " + digest(alpha));
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_KeepCutToAlphaHalfSize)->Args({3000, 2000})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The editor's first mask, then one keep stroke of radius 40 along the
// leaf's vein: the stroke is drawn into the alpha map and the stroke map
// (cleared before), and the region is the stroke's box widened by the
// radius (arg 2 = 0) or the whole picture (arg 2 = 1).
void BM_SmartPaintStroke(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1), radius = 40;
  std::string name;
  cv::Mat image = strokePhoto(w, h, false, &name);
  cv::Mat first(h, w, CV_8UC1, cv::Scalar(126)), firstStroke(h, w, CV_8UC1, cv::Scalar(0));
  {
    MaskBuffers rec = mask_bench::recordOver(image, first, firstStroke);
    if (kvInit_Mask(&rec, w / 10, h / 10, 255, w - w / 10, h / 10, 255, w / 10, h - h / 10, 0, w - w / 10,
                    h - h / 10, 0, w / 2, h / 2, 128) != 1) {
      state.SkipWithError("kvInit_Mask failed");
      return;
    }
  }
  const cv::Point a = at(w, h, 690, 400), b = at(w, h, 750, 760);
  cv::Rect box(cv::Point(std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius),
               cv::Point(std::max(a.x, b.x) + radius + 1, std::max(a.y, b.y) + radius + 1));
  if (state.range(2) == 1) box = cv::Rect(0, 0, w, h);
  cv::Mat alpha(h, w, CV_8UC1), stroke(h, w, CV_8UC1);
  for (auto _ : state) {
    state.PauseTiming();
    first.copyTo(alpha);
    stroke.setTo(0);
    cv::line(alpha, a, b, cv::Scalar(255), 2 * radius + 1);
    cv::line(stroke, a, b, cv::Scalar(255), 2 * radius + 1);
    MaskBuffers rec = mask_bench::recordOver(image, alpha, stroke);
    rec.roiX = box.x;
    rec.roiY = box.y;
    rec.roiWidth = box.width;
    rec.roiHeight = box.height;
    maskReductionFactor = 9;
    state.ResumeTiming();
    const int rc = kvSmartPaintAlphaSmooth(&rec, radius, 1.0f);
    if (rc != 1) state.SkipWithError(("kvSmartPaintAlphaSmooth gave " + std::to_string(rc)).c_str());
  }
  state.SetLabel(name + ", matte " + digest(alpha));
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_SmartPaintStroke)
    ->Args({6000, 4000, 0})
    ->Args({6000, 4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
