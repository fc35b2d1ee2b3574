// A stroke of the dodge brush, and a keep or a cut stroke of the Brush Out
// smart brush, on a 24-megapixel photograph in the real window (real
// script, effect plug-in and imaging library, offscreen): the time from the
// mouse's release to the repainted preview, which covers (for the smart
// brush) the matte solved around the stroke, the render of the whole
// preview (the effect's steps, cached where nothing changed, the layer
// blended through the new mask), its conversion and copy into the view, the
// mask thumbnail and the mask history's new state.
//
// Dodge arguments: 0 the dodge group alone, 1 after the adaptive exposure
// (its step cached). Smart brush arguments: 0 keep, 1 cut. The window is 1920 x 1200; the preview is what its view
// shows of the fitted photograph. The photograph: the file KV_BENCH_PHOTO
// names, else the EveningGlow wallpaper of Debian's
// plasma-workspace-wallpapers, else OpenCV's fruits, scaled to 6000 x 4000.

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QMetaObject>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "bench_editor_env.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "panel/KVFilterUI.h"
#include "panel/KvToolCodes.h"

namespace {

constexpr int W = 6000, H = 4000;

// The photograph as the caller's three 16-bit planes.
struct Planes {
  Planes() : data(3, std::vector<int16_t>(size_t(W) * H)) {
    cv::Mat bgr = cv::imread(benchPhotoPath(), cv::IMREAD_COLOR);
    if (bgr.empty()) bgr = cv::Mat(400, 600, CV_8UC3, cv::Scalar(90, 120, 160));
    cv::resize(bgr, bgr, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    std::vector<cv::Mat> ch;
    cv::split(bgr, ch);
    for (int k = 0; k < 3; ++k) ch[2 - k].convertTo(cv::Mat(H, W, CV_16SC1, data[k].data()), CV_16S, 128.0);
  }
  uchar* plane(int i) { return reinterpret_cast<uchar*>(data[i].data()); }
  std::vector<std::vector<int16_t>> data;
};

// A private data root without installed files (the build tree's scripts
// and plug-ins serve), the user's locations in test mode, a headless trace.
struct Setting {
  Setting() {
    benchEditorEnvironment(root.path(), QStringLiteral("veltoambrel5-bench"));
    QSettings().clear();
  }
  QTemporaryDir root;
};

void pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

KVFiltersAndEffectsModule* engineOf(KvMainWindow& w) { return dynamic_cast<KVFiltersAndEffectsModule*>(w.filterEngine()); }

KVFilterUI* panelOf(KvMainWindow& w) {
  KVFiltersAndEffectsModule* engine = engineOf(w);
  return engine ? dynamic_cast<KVFilterUI*>(engine->filterUI()) : nullptr;
}

// Clicks the panel's widget under key (a header or a check box).
bool click(KvMainWindow& w, const QString& key) {
  KVFilterUI* panel = panelOf(w);
  auto* button = panel ? qobject_cast<QAbstractButton*>(panel->widgetMap.value(key).data()) : nullptr;
  if (!button) return false;
  button->click();
  pump(100);
  return true;
}

void send(KvImage* canvas, QEvent::Type type, QPoint image, Qt::MouseButton button, Qt::MouseButtons held) {
  const QPoint at = canvas->transformFromImageToDeviceCoordinates(image);
  QMouseEvent e(type, QPointF(at), QPointF(canvas->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(canvas, &e);
}

// The window on the photograph, shown at a desktop's size, its first
// preview made; null (and the benchmark skipped) when that fails.
std::unique_ptr<KvMainWindow> openWindow(benchmark::State& state, piParam& block) {
  static Setting setting;
  static Planes planes;
  auto window = std::make_unique<KvMainWindow>(planes.plane(0), planes.plane(1), planes.plane(2), W * 2, W, H, 3,
                                               &block, false);
  KvMainWindow& w = *window;
  w.show();
  // Shown maximised on the first start: on the offscreen screen that is
  // small, so the window is brought to a desktop's size afterwards.
  w.showNormal();
  w.setGeometry(0, 0, 1920, 1200);
  pump(300);
  if (!w.doPreProcessing(1)) {
    state.SkipWithError("no preview");
    return nullptr;
  }
  pump(200);
  return window;
}

// One stroke across the middle third of what the view shows, a little lower
// for each stroke number; the time from the release to the repaint.
double strokeAndRelease(KvImage* canvas, const QRect& shown, int stroke) {
  const int y = shown.top() + shown.height() / 3 + (stroke % 20) * shown.height() / 60;
  const int x0 = shown.left() + shown.width() / 3, x1 = shown.left() + 2 * shown.width() / 3;
  send(canvas, QEvent::MouseButtonPress, QPoint(x0, y), Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 10; ++i)
    send(canvas, QEvent::MouseMove, QPoint(x0 + (x1 - x0) * i / 10, y), Qt::NoButton, Qt::LeftButton);
  QElapsedTimer clock;
  clock.start();
  send(canvas, QEvent::MouseButtonRelease, QPoint(x1, y), Qt::LeftButton, Qt::NoButton);
  QCoreApplication::processEvents();  // the repaint the render asked for
  return double(clock.nsecsElapsed()) * 1e-9;
}

// Every iteration one stroke, timed from its release.
void timeStrokes(benchmark::State& state, KvImage* canvas, const QRect& shown) {
  int stroke = 0;
  for (auto _ : state) {
    state.SetIterationTime(strokeAndRelease(canvas, shown, stroke++));
    pump(20);
  }
}

void BM_DodgeStrokeReleaseToPreview24MP(benchmark::State& state) {
  piParam block{};
  auto window = openWindow(state, block);
  if (!window) return;
  KvMainWindow& w = *window;
  KVFiltersAndEffectsModule* engine = engineOf(w);
  const QString exposure = QStringLiteral("1Adaptive Exposure");
  if (state.range(0) == 1 && !click(w, exposure + engine->effect()->getKeyForParam(QStringLiteral("Use Adaptive Exposure")))) {
    state.SkipWithError("no adaptive exposure");
    return;
  }
  if (!click(w, QStringLiteral("2   S E L E C T I V E   A D J U S T M E N T S")) || !click(w, QStringLiteral("Dodge"))) {
    state.SkipWithError("no dodge group");
    return;
  }
  KvImage* canvas = w.findChild<ImageView*>()->canvas();
  const MyImageData* data = w.getImageData();
  timeStrokes(state, canvas, data->inRect());
  state.counters["previewMP"] = double(data->previewInRec()->width) * data->previewInRec()->height * 1e-6;
  state.counters["dec"] = data->dec();
  state.SetLabel(state.range(0) == 1 ? "after the adaptive exposure" : "dodge alone");
  window.reset();
}
BENCHMARK(BM_DodgeStrokeReleaseToPreview24MP)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// The Brush Out group's smart brush, keep (arg 0) or cut (arg 1): each
// stroke is solved into the matte on release, then the preview follows.
void BM_SmartBrushStrokeReleaseToPreview24MP(benchmark::State& state) {
  piParam block{};
  auto window = openWindow(state, block);
  if (!window) return;
  KvMainWindow& w = *window;
  if (!click(w, QStringLiteral("2   S E L E C T I V E   A D J U S T M E N T S")) ||
      !click(w, QStringLiteral("Brush Out"))) {
    state.SkipWithError("no brush out group");
    return;
  }
  const bool cut = state.range(0) == 1;
  QMetaObject::invokeMethod(&w, "onFilterUISignaled", Q_ARG(int, cut ? KvToolCode::Eraser : KvToolCode::Brush),
                            Q_ARG(double, 0.0), Q_ARG(QString, QString()), Q_ARG(QString, QString()));
  KvImage* canvas = w.findChild<ImageView*>()->canvas();
  if (canvas->m_mode != KvImage::MM_SMART_BRUSH) {
    state.SkipWithError("the smart brush is not on");
    return;
  }
  const MyImageData* data = w.getImageData();
  timeStrokes(state, canvas, data->inRect());
  state.SetLabel(cut ? "cut" : "keep");
  window.reset();
}
BENCHMARK(BM_SmartBrushStrokeReleaseToPreview24MP)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
