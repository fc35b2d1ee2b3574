// Counting the curve editor's histogram of a 2-megapixel preview, beside
// OpenCV's calcHist over the same four channels of the same buffer.

#include <benchmark/benchmark.h>

#include <QImage>

#include <opencv2/imgproc.hpp>

#include "panel/KVColorTransformation.h"

namespace {

// Runs three ways of counting over the same preview pixels, which are prepared once and kept for
// the whole program. Each benchmark reports its rate in pixels, 2,073,600 per pass, so the figures
// compare directly.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A real photograph tiled over the preview when the documentation package
// has one, else noise.
const QImage& preview() {
  static const QImage image = [] {
    QImage out(kWidth, kHeight, QImage::Format_ARGB32);
    const QImage photo(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/baboon.jpg"));
    if (photo.isNull()) {
      // Wraps the image's own buffer, so the noise lands in out; randu excludes the upper bound,
      // giving 0 to 255.
      cv::Mat noise(kHeight, kWidth, CV_8UC4, out.bits(), out.bytesPerLine());
      cv::randu(noise, 0, 256);
      return out;
    }
    const QImage tile = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
      const QRgb* src = reinterpret_cast<const QRgb*>(tile.constScanLine(y % tile.height()));
      QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
      // The remainder repeats the tile in both directions: with a tile 512 wide, x = 600 reads
      // column 88.
      for (int x = 0; x < kWidth; ++x) dst[x] = src[x % tile.width()];
    }
    return out;
  }();
  return image;
}

void BM_HistogramFromImage(benchmark::State& state) {
  const QImage& image = preview();
  KVColorTransformation t;
  for (auto _ : state) {
    t.createHistogramFromImage(&image);
    // Fetching the entries is timed along with the counting.
    benchmark::DoNotOptimize(t.histogramEntriesForSize(QSize(256, 256)).constData());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HistogramFromImage)->Unit(benchmark::kMillisecond);

void BM_HistogramFrom32ARGB(benchmark::State& state) {
  QImage image = preview();
  KVColorTransformation t;
  // The copied QImage still shares its pixels with preview(), so the first bits() call detaches it
  // and the first pass also pays for copying about 8 MB.
  for (auto _ : state) t.createHistogramFrom32ARGB(image.bits(), kWidth, kHeight, image.bytesPerLine());
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HistogramFrom32ARGB)->Unit(benchmark::kMillisecond);

void BM_CvCalcHistFourChannels(benchmark::State& state) {
  QImage image = preview();
  // Calling bits() here makes that copy before timing starts; mat borrows the memory, so image
  // must outlive it.
  const cv::Mat mat(kHeight, kWidth, CV_8UC4, image.bits(), image.bytesPerLine());
  const int histSize = 256;
  // The upper bound is exclusive, so 256 bins over 0 to 256 hold one value each.
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat hist[4];
  for (auto _ : state) {
    // One call per channel, so the interleaved buffer is walked four times per pass.
    for (int c = 0; c < 4; ++c) cv::calcHist(&mat, 1, &c, cv::Mat(), hist[c], 1, &histSize, ranges);
    benchmark::DoNotOptimize(hist[3].data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CvCalcHistFourChannels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
