#pragma once
// Helpers of the start-up tests: settings kept in a private folder, a fake
// main window that records what the runs ask of it, a trace object whose
// error dialog goes through a recording seam, and small image files.

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/MyImageData.h"
#include "shell/KvRunWindow.h"
#include "shell/KvTrace.h"
#include "trace_test_util.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace startuptest {

// Settings of the test in a folder of its own, under the editor's names.
class SettingsScope {
 public:
  SettingsScope() {
    tracetest::ensureApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("VeltoLabs"));
    QCoreApplication::setApplicationName(QStringLiteral("veltoambrel5"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(m_dir.path()));
    QSettings().clear();
  }
  ~SettingsScope() { QSettings().clear(); }

 private:
  tracetest::TempDir m_dir;
};

// A trace object in gKvTrace_p for one test; its dialogs are counted by the
// seam and never shown.
class TraceScope {
 public:
  explicit TraceScope(bool headless = false) {
    delete gKvTrace_p;
    gKvTrace_p = new KvTrace;
    gKvTrace_p->setHeadless(headless);
    KvTrace::ReportSeam seam;
    seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
      boxes << box.text() + QStringLiteral(" | ") + box.informativeText();
      return nullptr;
    };
    gKvTrace_p->setReportSeam(seam);
  }
  ~TraceScope() {
    delete gKvTrace_p;
    gKvTrace_p = nullptr;
  }
  QString trace() const { return QString::fromUtf8(gKvTrace_p->contents()); }
  QStringList boxes;
};

// What building the fake window throws: nothing, what the real window
// throws when its image buffers cannot be had (KvImageDataError), or a bare
// text.
enum class BuildThrow { None, ImageDataError, Text };

inline const char* imageTooBigText() { return "Memory allocation failure - Image size too big"; }

// What the fake window is told to do and what it saw.
struct FakeScript {
  bool presetReadable = true;
  bool preProcessingOk = true;
  int resultAfterApply = 0;  // result code after okClicked / okForPixdeck / exec
  int resultBefore = 0;
  // Runs on the planes when the window applies (e.g. changes samples).
  std::function<void(const KvWindowArgs&)> apply;
  // Runs in the event loop before the user presses OK.
  std::function<void()> beforeOk;
  BuildThrow throwOnBuild = BuildThrow::None;
};

struct FakeLog {
  QStringList calls;
  KvWindowArgs args;
  piParam paramsAtBuild{};
  bool built = false;
  bool destroyed = false;
};

class FakeWindow : public KvRunWindow {
 public:
  FakeWindow(const KvWindowArgs& args, const FakeScript& script, FakeLog& log)
      : m_args(args), m_script(script), m_log(log), m_result(script.resultBefore) {
    log.args = args;
    std::memcpy(&log.paramsAtBuild, args.params, sizeof(piParam));
    std::memcpy(&m_params, args.params, sizeof(piParam));
    log.built = true;
  }
  ~FakeWindow() override { m_log.destroyed = true; }

  bool readPresetFile(const QString& path) override {
    m_log.calls << QStringLiteral("readPresetFile ") + path;
    return m_script.presetReadable;
  }
  void setDefaultParams() override {
    m_log.calls << QStringLiteral("setDefaultParams");
    m_params.regions = 7.5;  // what a preset would set
  }
  void setParamsFromOutside(bool on) override { m_log.calls << QStringLiteral("fromOutside %1").arg(on); }
  bool doPreProcessing(int type) override {
    m_log.calls << QStringLiteral("doPreProcessing %1").arg(type);
    if (!m_script.preProcessingOk) m_result = 1;
    return m_script.preProcessingOk;
  }
  void okForPixdeck() override { applyNow(QStringLiteral("okForPixdeck")); }
  void okClicked() override { applyNow(QStringLiteral("okClicked")); }
  int resultCode() const override { return m_result; }
  piParam currentParams() const override { return m_params; }
  void show() override { m_log.calls << QStringLiteral("show"); }
  void showMaximized() override { m_log.calls << QStringLiteral("showMaximized"); }
  void raise() override { m_log.calls << QStringLiteral("raise"); }

  // What the event loop does in the fake: the user presses OK. When the
  // window's check refuses it, the window stays open and the user cancels.
  void exec() {
    if (m_script.beforeOk) m_script.beforeOk();
    if (m_args.okCheck && !m_args.okCheck()) {
      m_log.calls << QStringLiteral("OK refused");
      m_result = 1;
      return;
    }
    applyNow(QStringLiteral("exec"));
  }

 private:
  void applyNow(const QString& what) {
    m_log.calls << what;
    if (m_script.apply) m_script.apply(m_args);
    m_params.contrast = 0.25;  // the applied setting
    m_result = m_script.resultAfterApply;
  }

  KvWindowArgs m_args;
  FakeScript m_script;
  FakeLog& m_log;
  piParam m_params;
  int m_result;
};

// A run environment over the fake window.
inline KvRunEnv fakeEnv(const FakeScript& script, FakeLog& log, int lockTimeoutMs = 2000) {
  auto current = std::make_shared<FakeWindow*>(nullptr);
  KvRunEnv env;
  env.makeWindow = [script, &log, current](const KvWindowArgs& args) -> std::unique_ptr<KvRunWindow> {
    if (script.throwOnBuild == BuildThrow::ImageDataError) throw KvImageDataError(imageTooBigText());
    if (script.throwOnBuild == BuildThrow::Text) throw "window build failed";
    auto w = std::make_unique<FakeWindow>(args, script, log);
    *current = w.get();
    return w;
  };
  env.setAppWindow = [&log](KvRunWindow* w) { log.calls << (w ? QStringLiteral("appWindow set") : QStringLiteral("appWindow cleared")); };
  env.exec = [current]() {
    if (*current) (*current)->exec();
    return 0;
  };
  env.lockTimeoutMs = lockTimeoutMs;
  // A host run's channels are made by the test itself.
  env.hostPid = long(::getpid());
  return env;
}

// An 8-bit RGB image with distinct samples.
inline QImage pattern8(int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 3 + 17) % 256));
  return img;
}

// A 16-bit RGB image with distinct samples.
inline QImage pattern16(int w, int h) {
  QImage img(w, h, QImage::Format_RGBX64);
  for (int y = 0; y < h; ++y) {
    QRgba64* px = reinterpret_cast<QRgba64*>(img.scanLine(y));
    for (int x = 0; x < w; ++x)
      px[x] = QRgba64::fromRgba64(quint16((x * 2311 + y * 97) % 65536), quint16((x * 401 + y * 4099) % 65536),
                                  quint16((x * y * 13 + 1000) % 65536), 65535);
  }
  return img;
}

// An uncompressed little-endian TIFF of w x h CMYK pixels, 8 bits per ink
// (QImage writes no CMYK): ten tags, the four sample sizes, the pixels.
inline std::string cmykTiff(int w, int h) {
  std::string out("II*\0", 4);
  const auto u16 = [&out](unsigned v) { out += char(v & 0xff), out += char(v >> 8 & 0xff); };
  const auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  const unsigned tags = 10, bitsAt = 8 + 2 + 12 * tags + 4, pixelsAt = bitsAt + 8;
  const unsigned bytes = unsigned(w) * unsigned(h) * 4;
  u32(8);
  u16(tags);
  const auto tag = [&](unsigned id, unsigned type, unsigned count, unsigned value) {
    u16(id), u16(type), u32(count);
    if (type == 3 && count == 1) u16(value), u16(0);
    else u32(value);
  };
  tag(256, 3, 1, unsigned(w));     // width
  tag(257, 3, 1, unsigned(h));     // height
  tag(258, 3, 4, bitsAt);          // bits per sample, at bitsAt
  tag(259, 3, 1, 1);               // no compression
  tag(262, 3, 1, 5);               // separated: inks
  tag(273, 4, 1, pixelsAt);        // strip offset
  tag(277, 3, 1, 4);               // samples per pixel
  tag(278, 3, 1, unsigned(h));     // rows per strip
  tag(279, 4, 1, bytes);           // strip size
  tag(284, 3, 1, 1);               // interleaved
  u32(0);
  for (int i = 0; i < 4; ++i) u16(8);
  for (unsigned i = 0; i < bytes; ++i) out += char((i * 29) & 0xff);
  return out;
}

}  // namespace startuptest
