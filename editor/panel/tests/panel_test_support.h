#pragma once
// Shared set-up of the parameter panel tests: a real filter engine (with the
// editor's own panel) over a temporary filters folder holding one small
// script, the panel stand-in plug-in as its plug-ins folder, a helper that
// scripts call as `T` to run a plug-in step, and recorders for the panel's
// messages and the engine's header reports.

#include <QFrame>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "panel/KVFilterUI.h"
#include "shell/KvTrace.h"

namespace paneltest {

// The effect the stand-in plug-in serves.
constexpr const char kEffect[] = "m5panelfake";
// The filter name the test script declares.
constexpr const char kFilterName[] = "Panel Test";

// The body of a setupFilter() with three categories: "1Light" (groups Tone
// and Detail), "2Colour" (group "Simplify Mode", kept out of view) and
// "3Finish" (group Grain).
QString threeCategories();

// A script named kFilterName whose setupFilter() runs setup and whose
// doFilter() prepares kEffect and has T run the step.
QString panelScript(bool allowTuning, const QString& setup);

// The stand-in plug-in's root object (one per process).
QObject* fakePlugin();
// Sets the plug-in's steering properties back to their defaults.
void resetFakePlugin();

// What scripts call as `T`.
class StepRunner : public QObject {
  Q_OBJECT

 public:
  explicit StepRunner(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

  // When set, a step first asks the panel for a run of its own, the way a
  // control handler entered through a progress callback would.
  KVFilterUI* reenter = nullptr;
  int nestedResult = 0;
  int stateAfterNested = -1;
  // When set, the next step first runs it once (events pumped by a
  // progress callback, a control used meanwhile).
  std::function<void()> during;
  QStringList log;

 public slots:
  // The current effect's plug-in step; its result becomes the status.
  void step();

 private:
  KVFiltersAndEffectsModule* m_engine;
};

// An engine built without a panel factory, so it makes the editor's panel,
// set up on the test script; a frame with a layout to build into. A trace
// object whose seam records every box is installed while it lives.
class PanelHarness {
 public:
  explicit PanelHarness(bool allowTuning = true, const QString& setup = threeCategories());
  ~PanelHarness();

  KVFiltersAndEffectsModule& engine() { return *m_engine; }
  KVFilterUI& panel() { return *m_panel; }
  StepRunner& steps() { return *m_steps; }
  QFrame* frame() { return m_frame.get(); }
  QVBoxLayout* layout() { return m_layout; }

  void build() { m_engine->getFilterUI(m_frame.get(), m_layout, 0); }
  // The header registered under name.
  KvFilterGroupButton* header(const QString& name);
  // A user's click on that header.
  void click(const QString& name);
  // The engine's header reports since the last call, as "name true|false".
  QStringList takeReports();
  // The boxes of the panel's sink so far: title, text.
  std::vector<std::pair<QString, QString>> messages;
  // The boxes that reached the trace object's seam: title, text.
  std::vector<std::pair<QString, QString>> traceBoxes;
  KvTrace& trace() { return m_trace; }

  // Drops the caller's frame (and with it every widget built into it).
  void dropFrame();
  void newFrame();

 private:
  QTemporaryDir m_dir;
  KvTrace m_trace;
  KvTrace* m_previousTrace;
  std::unique_ptr<QFrame> m_frame;
  QVBoxLayout* m_layout = nullptr;
  std::unique_ptr<KVFiltersAndEffectsModule> m_engine;
  KVFilterUI* m_panel = nullptr;
  std::unique_ptr<StepRunner> m_steps;
  std::unique_ptr<QSignalSpy> m_reports;
};

}  // namespace paneltest
