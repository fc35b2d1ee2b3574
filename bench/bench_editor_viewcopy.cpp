// The preview's scaled copy: a 6000 x 4000 BGRA image into a 1280 x 853
// rectangle, through the library's copy and through QImage::scaled; and a
// preview at 1/2 and 1/6 placed into the 6000 x 4000 view image as the
// window places it (each pixel over its block), against a bilinear
// enlargement of the same size.

#include <benchmark/benchmark.h>

#include <QImage>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
// A preview at 1/dec of the view image, random pixels.
QImage previewAt(int dec) {
  QImage img(SW / dec, SH / dec, QImage::Format_ARGB32);
  cv::Mat m(img.height(), img.width(), CV_8UC4, img.bits(), (size_t)img.bytesPerLine());
  cv::randu(m, 0, 256);
  return img;
}

void BM_PlacePreviewIntoView(benchmark::State& state) {
  const int dec = (int)state.range(0);
  const QImage preview = previewAt(dec);
  QImage view(SW, SH, QImage::Format_ARGB32);
  for (auto _ : state)
    benchmark::DoNotOptimize(copyBgraToBgraRect(preview.constBits(), preview.bytesPerLine(), preview.width(),
                                                preview.height(), view.bits(), view.bytesPerLine(), 0, 0, SW, SH, 4));
}
BENCHMARK(BM_PlacePreviewIntoView)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BilinearEnlargementIntoView(benchmark::State& state) {
  const int dec = (int)state.range(0);
  QImage preview = previewAt(dec);
  QImage view(SW, SH, QImage::Format_ARGB32);
  const cv::Mat from(preview.height(), preview.width(), CV_8UC4, preview.bits(), (size_t)preview.bytesPerLine());
  cv::Mat to(SH, SW, CV_8UC4, view.bits(), (size_t)view.bytesPerLine());
  for (auto _ : state) {
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(to.data);
  }
}
BENCHMARK(BM_BilinearEnlargementIntoView)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
