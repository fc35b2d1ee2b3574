#pragma once
// Shared set-up of the filter-engine tests: the offscreen application, a
// private temporary folder, scrambled script fixtures, a trace object whose
// box seam records every box, a double of the parameter panel and a double of
// the effect steps that scripts call as `T`.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "shell/KvTrace.h"

namespace enginetest {

void ensureApplication();

// Writes plain script text, scrambled as the engine reads it.
QFileInfo writeScript(const QString& folder, const QString& fileName, const QString& plain);

// Copies the stand-in plug-in library into folder as fileName and loads it:
// its root object, null when it could not be copied or loaded.
QObject* installPlugin(const QString& library, const QString& folder, const QString& fileName);

// A script named name (priority 3) whose setupFilter() calls T.setup(name)
// and whose doFilter() calls T.run(name).
QString filterScript(const QString& name);

// One box that reached the trace object's seam.
struct Box {
  QMessageBox::Icon icon;
  QString title;
  QString text;
};

// A trace object installed as gKvTrace_p for its lifetime; interactive boxes
// are recorded instead of shown.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  KvTrace& trace() { return m_trace; }
  const std::vector<Box>& boxes() const { return m_boxes; }

 private:
  KvTrace m_trace;
  KvTrace* m_previous;
  std::vector<Box> m_boxes;
};

// The parameter panel's double: records every call as one line, and answers
// a run's result and its own run request as the editor's panel does.
class PanelDouble : public KVFilterPanelInterface {
 public:
  explicit PanelDouble(KVFiltersAndEffectsModule* engine) : m_engine(engine) {}

  // The panel's run request: event 3, optional filterUIUpdated, the run,
  // filterDone and the result report.
  int doFilter(bool announce);

  void generateFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) override;
  void forceOpenCategory(const QString& name, bool open) override;
  void forceOpenGroup(const QString& name, bool open) override;
  void handleColorSelected(const QColor& colour) override;
  QVector<QPoint> controlPoints() override;
  void forceCollapseCategories() override;
  bool isBusy() override;
  void handleGlobalUndo(bool restore) override;
  void setHistogramImage(QImage* image) override;
  void doMaskPreviews(QImage* image, const QString& name) override;
  void doGrainPreview(QImage* image, const QString& name) override;
  void updateHistoryWidget(const QString& name, bool enabled) override;
  void handlePluginError(int status) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, double value) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, double value,
                    int element) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, double a, double b,
                    double c) override;
  void updateWidget(const QString& group, const QString& param, const QString& kind, const QString& format,
                    const QString& text) override;
  void updateCurve(const QString& group, const QString& param, const QString& kind, const QPolygon& points) override;

  QStringList calls;
  bool busy = true;
  QVector<QPoint> points{QPoint(0, 0), QPoint(255, 255)};

 private:
  KVFiltersAndEffectsModule* m_engine;
};

// What scripts call as `T`: records set-ups and runs, and runs plug-in steps
// the way the effect object does.
class StepDouble : public QObject {
  Q_OBJECT

 public:
  struct Run {
    QString filter;
    KVPImage* input;
    int inputWidth;  // the width the input held when the run began
    KVPImageList masks;
    int state;       // the engine's state during the run
  };

  explicit StepDouble(KVFiltersAndEffectsModule* engine);

  std::vector<Run> runs;
  QStringList setups;
  // Status each filter's run leaves in the effect object (1 when absent).
  QMap<QString, int> statusFor;
  QStringList runOrder() const;

 public slots:
  void setup(const QString& filter);
  // Records the run and writes the run's number into the first output's
  // width, so the next filter's input shows whose output it is.
  void run(const QString& filter);
  // One plug-in step on the engine's images with the engine's progress
  // callback; the step's result becomes the effect object's status.
  int apply(const QString& effect);
  // Records plug-ins as used by this filter.
  void use(const QString& effect);

 private:
  KVFiltersAndEffectsModule* m_engine;
};

// Tests of the shipped main effect: an engine on the build tree's "Ambrel"
// script, effect plug-in and imaging library, the script set up.
class MainEffectTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { engine.reset(); }
  // A value of the model: group and parameter by the names the script gives.
  void set(const QString& group, const QString& param, float value);

  TraceCapture capture;
  std::unique_ptr<KVFiltersAndEffectsModule> engine;
  KVEffectInterface* plugin = nullptr;
  QFileInfo filter;
};

// An engine over a temporary filters folder, with the panel and step doubles
// and a trace capture.
class EngineHarness {
 public:
  explicit EngineHarness(const QString& pluginsFolder = QString());
  ~EngineHarness();

  KVFiltersAndEffectsModule& engine() { return *m_engine; }
  PanelDouble& panel() { return *m_panel; }
  StepDouble& steps() { return *m_steps; }
  TraceCapture& capture() { return m_capture; }
  QString folder() const { return m_dir.path(); }

  // Writes filterScript(name) as name.js.
  QFileInfo addFilter(const QString& name);

 private:
  QTemporaryDir m_dir;
  TraceCapture m_capture;
  PanelDouble* m_panel = nullptr;
  std::unique_ptr<KVFiltersAndEffectsModule> m_engine;
  std::unique_ptr<StepDouble> m_steps;
};

// Fails the test process when the scope still lives after seconds: a test
// whose script would run for ever without the limit under test fails in
// its own time instead of hanging the suite.
class Deadline {
 public:
  Deadline(int seconds, std::string what);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_over = false;
  std::thread m_thread;
};

// A blank image record of the given width.
inline KVPImage makeImage(int width) {
  KVPImage image{};
  image.width = width;
  image.height = 1;
  return image;
}

}  // namespace enginetest
