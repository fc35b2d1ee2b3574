// The image data's two hot paths: set-up's conversion of a 24-megapixel
// 16-bit image into the source screen image, and one preview round (a
// 1600 x 1000 region at decimation 4 cut from it, a fake effect that copies
// its input, the conversion and the scaled copy into the view).

#include <benchmark/benchmark.h>

#include <QImage>
#include <opencv2/core.hpp>

#include <vector>

#include "bench_qt_app.h"
#include "kvimlib.h"
#include "bench_imagedata_fixture.h"
#include "mainwindow/MyImageData.h"

namespace {
constexpr int W = 6000, H = 4000;

using benchimagedata::CopyEngine;
using benchimagedata::Window;

struct Source {
  Source() : planes(3, std::vector<int16_t>(size_t(W) * H)) {
    for (auto& p : planes) {
      cv::Mat m(H, W, CV_16SC1, p.data());
      cv::randu(m, 0, 32768);
    }
  }
  uchar* plane(int i) { return reinterpret_cast<uchar*>(planes[i].data()); }
  std::vector<std::vector<int16_t>> planes;
};

void BM_SetupConversion24MP(benchmark::State& state) {
  benchEnsureApp();
  Source src;
  Window window;
  QImage view(W, H, QImage::Format_ARGB32);
  MyImageData data(&window);
  for (auto _ : state) {
    data.setup(src.plane(0), src.plane(1), src.plane(2), W * 2, 3, W, H, &view);
    benchmark::DoNotOptimize(data.image()->constBits());
  }
}
BENCHMARK(BM_SetupConversion24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewRound1600x1000Dec4(benchmark::State& state) {
  benchEnsureApp();
  Source src;
  Window window;
  QImage view(W, H, QImage::Format_ARGB32);
  window.view = &view;
  MyImageData data(&window);
  data.setup(src.plane(0), src.plane(1), src.plane(2), W * 2, 3, W, H, &view);
  data.m_engine = &window.engine;
  QRect region(2000, 1500, 1600, 1000);
  data.setInRectDec(region, 4);
  for (auto _ : state) {
    if (data.doFilter(QFileInfo()) != 1) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(view.constBits());
  }
}
BENCHMARK(BM_PreviewRound1600x1000Dec4)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
