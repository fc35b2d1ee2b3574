// The preview's scaled copy: a 6000 x 4000 BGRA image into a 1280 x 853
// rectangle, through the library's copy and through QImage::scaled.

#include <benchmark/benchmark.h>

#include <QImage>
#include <opencv2/core.hpp>

#include "kvimlibMask.h"

namespace {
constexpr int SW = 6000, SH = 4000, DW = 1280, DH = 853;

QImage source() {
  QImage img(SW, SH, QImage::Format_ARGB32);
  cv::Mat m(SH, SW, CV_8UC4, img.bits(), (size_t)img.bytesPerLine());
  cv::randu(m, 0, 256);
  return img;
}

void BM_CopyBgraToBgraRect(benchmark::State& state) {
  const QImage src = source();
  QImage view(DW + 40, DH + 40, QImage::Format_ARGB32);
  for (auto _ : state)
    benchmark::DoNotOptimize(copyBgraToBgraRect(src.constBits(), src.bytesPerLine(), SW, SH, view.bits(),
                                                view.bytesPerLine(), 20, 20, DW, DH, 4));
}
BENCHMARK(BM_CopyBgraToBgraRect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QImageScaledSmooth(benchmark::State& state) {
  const QImage src = source();
  for (auto _ : state) {
    QImage out = src.scaled(DW, DH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_QImageScaledSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
