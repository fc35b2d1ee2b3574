// The window's preview road on a 24 MP photograph, as a user meets it: the
// real main window (offscreen, in a 1920 x 1080 window unless
// KV_BENCH_WINDOW=WxH says otherwise) on the shipped effect script, plug-in
// and library, started as file mode starts it, the main groups and the
// border and vignette switched on. Each iteration lets go of a panel slider
// (or clicks a group's check box); the time is from the release to the end
// of the first paint of the canvas that shows the new preview. Counters:
// "loupe_ms" to the end of the paint of the new loupe picture (with the
// loupe tab shown), "paint_ms" the canvas paint that showed the preview,
// "after_ms" what the event loop still works on in the half second after
// the release returned, "busy_ms" the window's whole work for the action
// (the release and after_ms; the next action waits for it), "gui_cpu_ms"
// the window thread's processor time from the release to the paint (its
// share of the library's parallel loops included; on a loaded machine
// closer to what an idle one would take than the wall time) and the worst
// iteration.
//
// On an X server (QT_QPA_PLATFORM=xcb) the BM_ScreenSliderToPreview cases
// do what a user does and see what the screen shows: the mouse presses,
// drags and lets go of the slider's handle through the X server (XTest), and
// the time runs from the release to the moment the X server's own picture of
// the canvas (read back from it on a connection of a watcher thread, from
// the end of the window's paint on) shows the new preview;
// BM_ScreenSliderToPreviewPolling reads it from the release on.
//
// The photograph: the file named by KV_BENCH_PHOTO, else the EveningGlow
// wallpaper (Debian's plasma-workspace-wallpapers), else OpenCV's fruits,
// scaled to about 24 MP in the set-up. The figures are wall times, with
// OpenMP's wait as the editor starts with it unless the environment names
// one: state the load. KV_BENCH_ITERATIONS sets the rounds of each case (8),
// for a profiler.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAbstractSlider>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_editor_env.h"
#include "mainwindow/KvImProc.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "panel/KVFilterCheckbox.h"
#include "panel/KvFilterGroupButton.h"
#include "panel/KvSlider.h"
#include "shell/KvFileRun.h"
#include "shell/KvTrace.h"

#if defined(KV_BENCH_XTEST)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Processor time of the calling thread, in ms.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The photograph at about 24 MP in the three 16-bit planes file mode makes
// of an 8-bit file (samples shifted left by 7).
bool loadPhoto(kvfile::Planes& planes) {
  cv::Mat bgr = cv::imread(benchPhotoPath(), cv::IMREAD_COLOR);
  if (bgr.empty()) return false;
  const double scale = std::sqrt(24.0e6 / (double(bgr.cols) * bgr.rows));
  cv::resize(bgr, bgr, cv::Size(int(bgr.cols * scale), int(bgr.rows * scale)), 0, 0, cv::INTER_CUBIC);
  planes.width = bgr.cols;
  planes.height = bgr.rows;
  for (int c = 0; c < 3; ++c) planes.plane[c].resize(size_t(bgr.cols) * bgr.rows);
  for (int y = 0; y < bgr.rows; ++y) {
    const uchar* row = bgr.ptr<uchar>(y);
    for (int x = 0; x < bgr.cols; ++x)
      for (int c = 0; c < 3; ++c) planes.plane[c][size_t(y) * bgr.cols + x] = uint16_t(row[3 * x + 2 - c] << 7);
  }
  return true;
}

// A cheap fingerprint of what a widget shows on the screen: a grid of the
// pixels in its window's backing store at the widget points where(gx, gy)
// names (gx 0..96, gy 0..60).
uint64_t fingerprint(QWidget* w, const std::function<QPoint(int, int)>& where) {
  QBackingStore* store = w->window()->backingStore();
  const QImage* screen = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
  if (!screen || screen->isNull()) return 0;
  const QRect area = QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()) & screen->rect();
  if (area.isEmpty()) return 0;
  uint64_t h = 1469598103934665603ull;
  for (int gy = 0; gy < 61; ++gy)
    for (int gx = 0; gx < 97; ++gx) {
      const QPoint p = w->mapTo(w->window(), where(gx, gy));
      h = (h ^ (area.contains(p) ? screen->pixel(p) : 0u)) * 1099511628211ull;
    }
  return h;
}

// The grid over a widget's area.
std::function<QPoint(int, int)> widgetGrid(QWidget* w) {
  return [w](int gx, int gy) { return QPoint(gx * (w->width() - 1) / 96, gy * (w->height() - 1) / 60); };
}

// The grid over the image a canvas shows, wherever the canvas places it
// (a canvas resized by a pixel shows the same picture a pixel further on).
std::function<QPoint(int, int)> imageGrid(KvImage* c) {
  return [c](int gx, int gy) {
    const QRect r = c->getViewImageRect();
    return c->transformFromImageToDeviceCoordinates(
        QPoint(r.left() + gx * (r.width() - 1) / 96, r.top() + gy * (r.height() - 1) / 60));
  };
}

// Stamps the end of the first paint after which a widget shows another
// picture on the screen than when armed.
class PaintClock : public QObject {
 public:
  PaintClock(QWidget* widget, std::function<QPoint(int, int)> where) : m_widget(widget), m_where(std::move(where)) {
    widget->installEventFilter(this);
  }
  void arm() {
    m_before = fingerprint(m_widget, m_where);
    m_seen = false;
  }
  bool seen() const { return m_seen; }
  Clock::time_point at() const { return m_at; }
  // Called at the stamp (none: nothing).
  void onPainted(std::function<void()> f) { m_onPainted = std::move(f); }
  // How long that paint took.
  double paintMs() const { return m_paintMs; }
  // The painting thread's processor time at its end.
  double cpuAt() const { return m_cpuAt; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || m_inside) return false;
    // The paint itself, then the stamp.
    const Clock::time_point start = Clock::now();
    m_inside = true;
    QCoreApplication::sendEvent(o, e);
    m_inside = false;
    if (!m_seen && fingerprint(m_widget, m_where) != m_before) {
      m_at = Clock::now();
      m_cpuAt = threadCpuMs();
      m_paintMs = msSince(start, m_at);
      m_seen = true;
      if (m_onPainted) m_onPainted();
    }
    return true;
  }

 private:
  QWidget* m_widget;
  std::function<QPoint(int, int)> m_where;
  uint64_t m_before = 0;
  bool m_seen = false;
  bool m_inside = false;
  Clock::time_point m_at;
  double m_paintMs = 0;
  double m_cpuAt = 0;
  std::function<void()> m_onPainted;
};

// Time the event loop spends awake (handling something) since the last
// reset.
class BusyClock : public QObject {
 public:
  explicit BusyClock(QAbstractEventDispatcher* d) {
    connect(d, &QAbstractEventDispatcher::awake, this, [this] {
      if (!m_awake) m_since = Clock::now();
      m_awake = true;
    });
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (m_awake) m_busyMs += msSince(m_since, Clock::now());
      m_awake = false;
    });
  }
  void reset() {
    m_busyMs = 0;
    m_awake = true;
    m_since = Clock::now();
  }
  double busyMs() const { return m_busyMs; }

 private:
  bool m_awake = false;
  Clock::time_point m_since;
  double m_busyMs = 0;
};

struct Session {
  KvMainWindow* window = nullptr;
  KvImage* canvas = nullptr;
  std::unique_ptr<PaintClock> preview, loupe;
  std::unique_ptr<BusyClock> busy;
};

Session* gSession = nullptr;

// Runs the event loop for ms (it sleeps while nothing is due).
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

KvSlider* findSlider(const QString& group, const QString& name) {
  for (KvSlider* s : gSession->window->findChildren<KvSlider*>())
    if (s->groupName == group && s->paramName == name) return s;
  return nullptr;
}

KVFilterCheckbox* findCheckbox(const QString& group, const QString& name) {
  for (KVFilterCheckbox* b : gSession->window->findChildren<KVFilterCheckbox*>())
    if (b->group() == group && b->name() == name) return b;
  return nullptr;
}

// Lets go of the slider at value, as the mouse does.
void release(KvSlider* slider, double value) {
  slider->slider->setSliderDown(true);
  slider->slider->setSliderPosition(int(std::lround(value * slider->scale)));
  slider->slider->setSliderDown(false);
}

// What an action changes on the screen.
enum class Shows { Preview, PreviewAndLoupe, Loupe };

// One user action per iteration, timed from the action to the end of the
// first paint that shows the new preview (or, for a loupe placement, the
// new loupe picture).
void measure(benchmark::State& state, const std::function<void(int)>& act, Shows shows) {
  Session& s = *gSession;
  const bool preview = shows != Shows::Loupe, loupe = shows != Shows::Preview;
  s.window->getNavView()->tabWidget()->setCurrentIndex(loupe ? 1 : 0);
  settle(600);
  double worstMs = 0, sumLoupe = 0, sumBusy = 0, sumAfter = 0, sumPaint = 0, sumCpu = 0;
  int i = 0;
  for (auto _ : state) {
    s.preview->arm();
    s.loupe->arm();
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = threadCpuMs();
    act(i++);
    const Clock::time_point returned = Clock::now();
    s.busy->reset();
    settle(500);
    if ((preview && !s.preview->seen()) || (loupe && !s.loupe->seen())) {
      state.SkipWithError("no new picture was painted");
      return;
    }
    const PaintClock& timed = preview ? *s.preview : *s.loupe;
    const double ms = msSince(t0, timed.at());
    state.SetIterationTime(ms / 1000.0);
    worstMs = std::max(worstMs, ms);
    if (loupe) sumLoupe += msSince(t0, s.loupe->at());
    sumBusy += msSince(t0, returned) + s.busy->busyMs();
    sumAfter += s.busy->busyMs();
    sumPaint += timed.paintMs();
    sumCpu += timed.cpuAt() - cpu0;
  }
  const double n = double(state.iterations());
  state.counters["worst_ms"] = worstMs;
  state.counters["busy_ms"] = sumBusy / n;
  state.counters["after_ms"] = sumAfter / n;
  state.counters["paint_ms"] = sumPaint / n;
  state.counters["gui_cpu_ms"] = sumCpu / n;
  if (loupe) state.counters["loupe_ms"] = sumLoupe / n;
  const QRect rect = s.canvas->getViewImageRect();
  state.SetLabel(QStringLiteral("%1x%2 at 1/%3 in a %4x%5 canvas")
                     .arg(rect.width())
                     .arg(rect.height())
                     .arg(s.canvas->getViewImageDec())
                     .arg(s.canvas->width())
                     .arg(s.canvas->height())
                     .toStdString());
}

struct SliderCase {
  const char* group;
  const char* name;
  double a, b;  // released at a in the set-up, then at b and a in turn
};

const SliderCase kSliders[] = {
    {"1Adaptive Exposure", "Adaptive Exposure", 0.45, 0.55}, {"2Details", "Strength", 1.8, 2.2},
    {"3Color", "Saturation", 1.15, 1.25},                    {"7Border", "Size", 0.2, 0.3},
    {"8Vignette", "Vignette Strength", -0.4, -0.6},
};

void BM_SliderToPreview(benchmark::State& state, SliderCase c, Shows shows) {
  KvSlider* slider = findSlider(QLatin1String(c.group), QLatin1String(c.name));
  if (!slider) {
    state.SkipWithError("no such slider");
    return;
  }
  // To whichever of the two it is not at (a case may start where the one
  // before ended).
  measure(state, [&](int) { release(slider, std::abs(slider->value - c.a) < 1e-6 ? c.b : c.a); }, shows);
}

void BM_CheckboxToPreview(benchmark::State& state) {
  KVFilterCheckbox* box = findCheckbox(QStringLiteral("8Vignette"), QStringLiteral("Use Vignette"));
  if (!box) {
    state.SkipWithError("no such check box");
    return;
  }
  measure(state, [&](int) { box->click(); }, Shows::Preview);
}

// A click in the preview places the loupe there (the loupe tab shown), at
// two places in turn.
void BM_LoupeClick(benchmark::State& state) {
  KvImage* canvas = gSession->canvas;
  const QPoint at[2] = {QPoint(canvas->width() / 3, canvas->height() / 3),
                        QPoint(2 * canvas->width() / 3, 2 * canvas->height() / 3)};
  measure(state,
          [&](int i) {
            const QPoint p = at[i % 2];
            QMouseEvent press(QEvent::MouseButtonPress, p, canvas->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(canvas, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, p, canvas->mapToGlobal(p), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &release);
          },
          Shows::Loupe);
}

#if defined(KV_BENCH_XTEST)
// The X server's picture of a screen rectangle, as a fingerprint of three
// strips of rows across it (a quarter, half and three quarters down).
uint64_t serverFingerprint(Display* d, const QRect& r) {
  uint64_t h = 1469598103934665603ull;
  for (int k = 1; k <= 3; ++k) {
    XImage* im = XGetImage(d, DefaultRootWindow(d), r.left(), r.top() + k * r.height() / 4, r.width(), 4, AllPlanes,
                           ZPixmap);
    if (!im) return 0;
    for (int y = 0; y < im->height; ++y)
      for (int x = 0; x < im->width; x += 2) h = (h ^ XGetPixel(im, x, y)) * 1099511628211ull;
    XDestroyImage(im);
  }
  return h;
}

// Watches a screen rectangle on a connection of its own: arm() takes the
// picture as it is, and the thread stamps the first moment it differs,
// reading the screen from the moment start() is called (or at once, when
// armed to poll from the start). Reading the screen costs the watcher and
// the X server processor time that the window's own threads then lack.
class ScreenWatcher {
 public:
  explicit ScreenWatcher(const QRect& area) : m_area(area) {
    m_thread = std::thread([this] {
      Display* d = XOpenDisplay(nullptr);
      if (!d) {
        m_failed = true;
        return;
      }
      uint64_t before = 0;
      while (!m_stop) {
        if (m_arm.exchange(false)) {
          before = serverFingerprint(d, m_area);
          m_seen = false;
          m_armed = true;
        } else if (m_armed && m_started && serverFingerprint(d, m_area) != before) {
          m_at = Clock::now();
          m_armed = false;
          m_seen = true;
        }
        m_cpuUs = int64_t(threadCpuMs() * 1000.0);
        // Waiting for start() costs next to nothing: no request to the
        // X server.
        std::this_thread::sleep_for(std::chrono::microseconds(m_started || !m_armed ? 500 : 100));
      }
      XCloseDisplay(d);
    });
  }
  ~ScreenWatcher() {
    m_stop = true;
    m_thread.join();
  }
  // Returns once the watcher holds the picture to compare with; it reads
  // the screen again at once (polling) or once start() is called.
  void arm(bool polling) {
    m_seen = false;
    m_started = polling;
    m_arm = true;
    while (m_arm && !m_failed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    while (!m_armed && !m_failed) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void start() { m_started = true; }
  bool seen() const { return m_seen; }
  bool failed() const { return m_failed; }
  Clock::time_point at() const { return m_at; }
  // The watcher thread's processor time so far, in ms.
  double cpuMs() const { return double(m_cpuUs) / 1000.0; }

 private:
  QRect m_area;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_arm{false}, m_armed{false}, m_seen{false}, m_failed{false}, m_started{false};
  std::atomic<int64_t> m_cpuUs{0};
  Clock::time_point m_at;
};

// The X server's processor time so far, in ms (0 when it is not found: its
// process is named by the display's lock file).
double serverCpuMs() {
  const QByteArray display = qgetenv("DISPLAY");
  const int colon = display.indexOf(':');
  if (colon < 0) return 0;
  QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(display.mid(colon + 1)).section('.', 0, 0)));
  if (!lock.open(QIODevice::ReadOnly)) return 0;
  const QByteArray pid = lock.readAll().trimmed();
  // The first field: nanoseconds on a processor.
  QFile stat(QStringLiteral("/proc/%1/schedstat").arg(QString::fromLatin1(pid)));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  return stat.readAll().split(' ').value(0).toDouble() / 1e6;
}

// The centre of a slider's handle on the screen.
QPoint handleCentre(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.singleStep = s->singleStep();
  opt.pageStep = s->pageStep();
  opt.upsideDown = s->invertedAppearance() != (opt.direction == Qt::RightToLeft);
  if (s->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
  return s->mapToGlobal(handle.center());
}

// The screen point that puts a slider's handle at value (its track units).
QPoint handleAt(QSlider* s, int value) {
  const int saved = s->sliderPosition();
  s->blockSignals(true);
  s->setSliderPosition(value);
  const QPoint p = handleCentre(s);
  s->setSliderPosition(saved);
  s->blockSignals(false);
  return p;
}

// Opens the slider's category and group as the user's clicks do and scrolls
// the panel to it, so that its handle is on the screen.
void showOnScreen(KvSlider* slider) {
  for (KvFilterGroupButton* group : gSession->window->findChildren<KvFilterGroupButton*>()) {
    if (group->isTopLevel() || !group->registeredWidgets().contains(slider)) continue;
    for (KvFilterGroupButton* category : gSession->window->findChildren<KvFilterGroupButton*>())
      if (category->isTopLevel() && category->subGroups().contains(group) && !category->isChecked()) {
        category->setChecked(true);
        category->doClicked(true);
      }
    if (!group->isChecked()) {
      group->setChecked(true);
      group->doClicked(true);
    }
  }
  settle(300);
  for (QWidget* w = slider->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(slider);
  settle(300);
}

// Each iteration presses the handle, drags it to the case's other value and
// lets go, all through the X server; timed from the release to the first
// change of the canvas on the X server's screen. The watcher reads the
// screen from the end of the window's own paint of the new preview (the
// screen cannot show it sooner), so its reading takes no processor time from
// the work before; with polling true it reads from the release on, as a
// watcher that knows nothing of the window must. Counters: "window_ms" to
// the end of the window's paint in the same iterations, "watch_cpu_ms" the
// processor time of the watcher and of the X server from the release to
// the change seen, and the worst iteration.
void BM_ScreenSliderToPreview(benchmark::State& state, SliderCase c, bool polling) {
  KvSlider* slider = findSlider(QLatin1String(c.group), QLatin1String(c.name));
  Display* d = XOpenDisplay(nullptr);
  if (!slider || !d) {
    state.SkipWithError(!slider ? "no such slider" : "no X server");
    if (d) XCloseDisplay(d);
    return;
  }
  Session& s = *gSession;
  s.window->getNavView()->tabWidget()->setCurrentIndex(0);
  showOnScreen(slider);
  settle(600);
  const QRect r = s.canvas->getViewImageRect();
  const QRect area(s.canvas->mapToGlobal(s.canvas->transformFromImageToDeviceCoordinates(r.topLeft())),
                   s.canvas->mapToGlobal(s.canvas->transformFromImageToDeviceCoordinates(r.bottomRight())));
  ScreenWatcher watcher(area.normalized() & QRect(0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0)));
  auto move = [&](const QPoint& p) {
    XTestFakeMotionEvent(d, -1, p.x(), p.y(), 0);
    XFlush(d);
  };
  // The watcher starts reading the screen as the window's paint ends.
  s.preview->onPainted([&watcher] { watcher.start(); });
  double worstMs = 0, sumWindow = 0, sumWatchCpu = 0;
  for (auto _ : state) {
    QSlider* track = slider->slider;
    // The farther of the two (a handle lands on whole pixels, near the value).
    const double to = std::abs(slider->value - c.a) < std::abs(slider->value - c.b) ? c.b : c.a;
    const QPoint from = handleCentre(track), target = handleAt(track, int(std::lround(to * slider->scale)));
    move(from);
    settle(60);
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    settle(60);
    move((from + target) / 2);
    settle(30);
    move(target);
    settle(100);
    watcher.arm(polling);
    s.preview->arm();
    const double cpu0 = watcher.cpuMs() + serverCpuMs();
    const Clock::time_point t0 = Clock::now();
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    const Clock::time_point until = t0 + std::chrono::seconds(3);
    while (!watcher.seen() && !watcher.failed() && Clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double watchCpu = watcher.cpuMs() + serverCpuMs() - cpu0;
    if (!watcher.seen() || !s.preview->seen()) {
      s.preview->onPainted(nullptr);
      state.SkipWithError(watcher.failed() ? "the watcher has no X server" : "the screen showed no new preview");
      break;
    }
    const double ms = msSince(t0, watcher.at());
    state.SetIterationTime(ms / 1000.0);
    worstMs = std::max(worstMs, ms);
    sumWindow += msSince(t0, s.preview->at());
    sumWatchCpu += watchCpu;
    settle(500);
  }
  s.preview->onPainted(nullptr);
  XCloseDisplay(d);
  const double n = std::max(1.0, double(state.iterations()));
  state.counters["worst_ms"] = worstMs;
  state.counters["window_ms"] = sumWindow / n;
  state.counters["watch_cpu_ms"] = sumWatchCpu / n;
}
#endif

// The window as file mode shows it, the main groups switched on at
// moderate values (each release switches its group on).
void prepare(Session& s) {
  KvMainWindow& w = *s.window;
  const QStringList size = qEnvironmentVariable("KV_BENCH_WINDOW", QStringLiteral("1920x1080")).split('x');
  w.setWindowState(Qt::WindowNoState);
  w.resize(size.value(0).toInt(), size.value(1).toInt());
  settle(1500);  // the resize's coalesced refresh
  s.canvas = w.activeCanvas();
  s.preview = std::make_unique<PaintClock>(s.canvas, imageGrid(s.canvas));
  QLabel* loupe = w.getNavView()->loupeLabel();
  s.loupe = std::make_unique<PaintClock>(loupe, widgetGrid(loupe));
  s.busy = std::make_unique<BusyClock>(QAbstractEventDispatcher::instance());
  for (const SliderCase& c : kSliders) {
    if (KvSlider* slider = findSlider(QLatin1String(c.group), QLatin1String(c.name))) release(slider, c.a);
    settle(300);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QTemporaryDir root;
  benchEditorEnvironment(root.path(), QStringLiteral("veltoambrel5-bench"));
  QSettings().clear();
  QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), true);
  gKvImProc_p = new KvImProc;

  kvfile::Planes planes;
  if (!loadPhoto(planes)) {
    std::fprintf(stderr, "cannot read %s\n", benchPhotoPath().c_str());
    return 2;
  }
  piParam params = kvfile::defaultParams();
  Session session;
  gSession = &session;
  {
    auto window = std::make_unique<KvMainWindow>(planes.bytes(0), planes.bytes(1), planes.bytes(2), planes.rowBytes(),
                                                 planes.width, planes.height, 3, &params, false);
    session.window = window.get();
    window->setVisible(true);
    window->raise();
    if (!window->doPreProcessing(1)) return 2;
    settle(1500);  // init2 and the first render
    prepare(session);

    // KV_BENCH_ITERATIONS: more rounds, for a profiler.
    const int rounds = qEnvironmentVariableIntValue("KV_BENCH_ITERATIONS") > 0
                           ? qEnvironmentVariableIntValue("KV_BENCH_ITERATIONS")
                           : 8;
    // Every case: timed by hand, in ms, that many rounds.
    const auto timed = [rounds](benchmark::internal::Benchmark* b) {
      b->UseManualTime()->Iterations(rounds)->Unit(benchmark::kMillisecond);
    };
    for (const SliderCase& c : kSliders)
      timed(benchmark::RegisterBenchmark((std::string("BM_SliderToPreview/") + c.name).c_str(), BM_SliderToPreview,
                                         c, Shows::Preview));
    timed(benchmark::RegisterBenchmark("BM_CheckboxToPreview/Use Vignette", BM_CheckboxToPreview));
    timed(benchmark::RegisterBenchmark("BM_SliderToPreviewAndLoupe/Strength", BM_SliderToPreview, kSliders[1],
                                       Shows::PreviewAndLoupe));
    timed(benchmark::RegisterBenchmark("BM_LoupeClick", BM_LoupeClick));
#if defined(KV_BENCH_XTEST)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      for (const SliderCase& c : kSliders)
        timed(benchmark::RegisterBenchmark((std::string("BM_ScreenSliderToPreview/") + c.name).c_str(),
                                           BM_ScreenSliderToPreview, c, false));
      // The main effect's slider with the screen read from the release on.
      timed(benchmark::RegisterBenchmark("BM_ScreenSliderToPreviewPolling/Strength", BM_ScreenSliderToPreview,
                                         kSliders[1], true));
    }
#endif
    benchmark::RunSpecifiedBenchmarks();
    window->cancelClicked();
    settle(100);
  }
  gSession = nullptr;
  delete gKvImProc_p;
  gKvImProc_p = nullptr;
  return 0;
}
