// Repaint of the preview canvas: a 24-megapixel screen image at the fit zoom
// in a 1600 x 1000 canvas, the whole widget and a small updated region.

#include "bench_qt_app.h"
#include "mainwindow/KvImage.h"

#include <QImage>
#include <QRegion>

#include <benchmark/benchmark.h>

namespace {

// Measures widget repaints by rendering the canvas into an off-screen image of its own size. The
// patterned picture is built on first use and then shared by both benchmarks, which differ only in
// the region they hand to paintCanvas.
QImage& photo()
{
    static QImage img = [] {
        QImage im(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < im.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(im.scanLine(y));
            for (int x = 0; x < im.width(); ++x)
                row[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) >> 3) & 255);
        }
        return im;
    }();
    return img;
}

void paintCanvas(benchmark::State& state, QRect region)
{
    benchEnsureApp();
    KvImage canvas(&photo());
    canvas.resize(1600, 1000);
    canvas.show();
    // Delivers the events show() left queued before the fit zoom is read and the timing starts.
    QCoreApplication::processEvents();
    canvas.setZoom(canvas.getFitZoom());
    QImage target(canvas.size(), QImage::Format_RGB32);
    // A null rectangle stands for the whole canvas.
    const QRegion clip(region.isNull() ? canvas.rect() : region);
    for (auto _ : state) {
        // The offset is where the region's top left corner lands in the target, so the region at
        // (400, 300) is drawn at (400, 300) there.
        canvas.render(&target, clip.boundingRect().topLeft(), clip);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["zoom"] = canvas.m_zoom;
    // Items are canvas pixels, not photo pixels: 1,600,000 per pass for the whole canvas, 30,000
    // for the 200 x 150 region.
    state.SetItemsProcessed(state.iterations() * qint64(clip.boundingRect().width()) * clip.boundingRect().height());
}

void BM_CanvasPaintFitZoomWhole(benchmark::State& state) { paintCanvas(state, QRect()); }
void BM_CanvasPaintFitZoomRegion(benchmark::State& state) { paintCanvas(state, QRect(400, 300, 200, 150)); }

}  // namespace

BENCHMARK(BM_CanvasPaintFitZoomWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPaintFitZoomRegion)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
