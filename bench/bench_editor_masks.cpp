// The brush on a 24-megapixel image: a 50-dab stroke of radius 50 (each
// dab through the image data, as the canvas sends them), and one brush
// timer tick: the selective preview of the brushed rectangle inside a
// 1600 x 1000 visible region at decimation 4, with an effect that copies its
// input.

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

// The image data over random 16-bit planes, with a mask of 126.
struct Brushed {
  Brushed() : planes(3, std::vector<int16_t>(size_t(W) * H)), view(W, H, QImage::Format_ARGB32),
              mask(W, H, QImage::Format_Indexed8), data(&window) {
    for (auto& p : planes) {
      cv::Mat m(H, W, CV_16SC1, p.data());
      cv::randu(m, 0, 32768);
    }
    window.view = &view;
    data.setup(plane(0), plane(1), plane(2), W * 2, 3, W, H, &view);
    data.m_engine = &window.engine;
    mask.fill(126);
    maskRec.type = IMTYPE_8U;
    maskRec.numPlane = 1;
    maskRec.plane[0] = mask.bits();
    maskRec.pitch = mask.bytesPerLine();
    maskRec.width = W;
    maskRec.height = H;
    maskRec.origImage = &maskRec;
    maskRec.origImInfo = KVROI{1, 0, 0, W, H};
    KVPImage* list[MyImageData::kMaskCount] = {&maskRec};
    data.setMasks(&mask, &maskRec, list);
    data.m_brushHardness = 0.5f;
  }
  uchar* plane(int i) { return reinterpret_cast<uchar*>(planes[i].data()); }
  // 50 dabs of radius 50 on a diagonal through the visible region.
  void stroke() {
    for (int i = 0; i < 50; ++i) {
      QPoint p(2100 + i * 28, 1550 + i * 18);
      data.onPaintCircle(p, 50, i == 0 ? 0 : 1, false);
    }
  }

  std::vector<std::vector<int16_t>> planes;
  Window window;
  QImage view;
  QImage mask;
  KVPImage maskRec{};
  MyImageData data;
};

void BM_BrushStroke50DabsR50_24MP(benchmark::State& state) {
  benchEnsureApp();
  Brushed b;
  for (auto _ : state) {
    state.PauseTiming();
    b.mask.fill(126);
    state.ResumeTiming();
    b.stroke();
    benchmark::DoNotOptimize(b.mask.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_BrushStroke50DabsR50_24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrushTickPreview1600x1000Dec4(benchmark::State& state) {
  benchEnsureApp();
  Brushed b;
  QRect region(2000, 1500, 1600, 1000);
  b.data.setInRectDec(region, 4);
  b.stroke();
  for (auto _ : state) {
    b.data.onBrushTimerExpiry();
    benchmark::DoNotOptimize(b.view.constBits());
  }
  b.data.brushTimer()->stop();
}
BENCHMARK(BM_BrushTickPreview1600x1000Dec4)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
