/*
 * Sets up the engine, panel and recorders of the panel tests and takes them down again. The
 * constructor writes a generated script into the temporary folder, makes the engine over it and
 * gives its scripts a StepRunner under the global name T. A run of the script's doFilter()
 * prepares the effect and comes back into step(), which asks the plug-in for a result and stores
 * it as the effect's status. The plug-in object and the trace pointer are shared by the process,
 * so a harness resets the first and puts the second back when it ends.
 */
#include "panel_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPluginLoader>
#include <QScriptEngine>

#include "curve_editor_test_support.h"
#include "filterengine/KVFilterLoader.h"
#include "panel/KvFilterGroupButton.h"

namespace paneltest {

QString threeCategories() {
  return QStringLiteral(
      "KV.addUICategory(\"1Light\", \"Light tip\");\n"
      "KV.addUICategory(\"2Colour\", \"Colour tip\");\n"
      "KV.addUICategory(\"3Finish\", \"Finish tip\");\n"
      "KV.addUIGroup(\"1Light\", \"Tone\", \"Tone tip\");\n"
      "KV.addUIGroup(\"1Light\", \"Detail\", \"Detail tip\");\n"
      "KV.addUIGroup(\"2Colour\", \"Simplify Mode\", \"Mode tip\");\n"
      "KV.addUIGroup(\"3Finish\", \"Grain\", \"Grain tip\");\n"
      "KV.addParameter(\"Tone\", \"Amount\", \"slider\", \"Amount tip\");\n"
      "KV.setName(\"3Finish\", \"7Abschluss\");\n");
}

QString panelScript(bool allowTuning, const QString& setup) {
  // All four strings go into one arg() call, so a percent sign and digit inside setup is not taken
  // for a marker.
  return QStringLiteral(
             "KV.filtername = \"%1\";\n"
             "KV.priority = 3;\n"
             "KV.allowtuning = %2;\n"
             "function setupFilter() {\n%3}\n"
             "function doFilter() { KV.prepareEffect(\"%4\"); T.step(); }\n")
      .arg(QLatin1String(kFilterName), allowTuning ? QStringLiteral("true") : QStringLiteral("false"), setup,
           QLatin1String(kEffect));
}

// The loader is a temporary, but the root object outlives it until an explicit unload(), and
// loaders of the same file share it.
QObject* fakePlugin() { return QPluginLoader(QStringLiteral(KV_PANEL_FAKE_PLUGIN)).instance(); }

void resetFakePlugin() {
  QObject* plugin = fakePlugin();
  if (!plugin) return;
  for (const char* name : {"result", "feedbackResult", "feedbackWidth", "feedbackHeight", "applied", "feedbackCalls",
                           "seenWidth", "seenHeight", "seenType", "seenBytesPerLine", "curveCalls", "curve",
                           "curveMode", "maskFile"})
    plugin->setProperty(name, QVariant());
}

// ---- steps --------------------------------------------------------------------

void StepRunner::step() {
  log << QStringLiteral("step in state %1").arg(m_engine->feState());
  if (reenter) {
    // Cleared before the call: the nested run may enter step() again and would otherwise nest
    // without end.
    KVFilterUI* panel = reenter;
    reenter = nullptr;
    nestedResult = panel->doFilter(false);
    stateAfterNested = m_engine->feState();
  }
  if (during) {
    // Taken out and emptied first, so a step started from inside it does not run it twice.
    const std::function<void()> meanwhile = std::move(during);
    during = nullptr;
    meanwhile();
  }
  KVEffect* effect = m_engine->effect();
  KVEffectInterface* plugin = m_engine->getPluginForEffect(effect->currentEffect());
  const int result = plugin ? plugin->applyEffect(effect->currentEffect(), nullptr) : KVSTEP_NO_PLUGIN;
  effect->setStatus(result);
}

// ---- harness ----------------------------------------------------------------------

PanelHarness::PanelHarness(bool allowTuning, const QString& setup) : m_previousTrace(gKvTrace_p) {
  curve_test::ensureApplication();
  KvTrace::ReportSeam seam;
  seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
    traceBoxes.emplace_back(box.windowTitle(), box.text());
    return nullptr;
  };
  m_trace.setReportSeam(seam);
  gKvTrace_p = &m_trace;
  resetFakePlugin();
  newFrame();

  const QString path = QDir(m_dir.path()).absoluteFilePath(QStringLiteral("panel.js"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(KVFilterLoader::encryptDecrypt(panelScript(allowTuning, setup)).toLatin1());
  // Closing flushes the buffered script to disk before setupFilter() reads it.
  file.close();

  const QString plugins = QFileInfo(QStringLiteral(KV_PANEL_FAKE_PLUGIN)).absolutePath();
  m_engine = std::make_unique<KVFiltersAndEffectsModule>(nullptr, m_dir.path(), plugins, m_dir.path(),
                                                         m_dir.path(), nullptr);
  m_panel = dynamic_cast<KVFilterUI*>(m_engine->filterUI());
  m_steps = std::make_unique<StepRunner>(m_engine.get());
  QScriptEngine* script = m_engine->scriptEngine();
  // newQObject() leaves ownership with C++ by default, so m_steps has to outlive the scripts that
  // use T.
  script->globalObject().setProperty(QStringLiteral("T"), script->newQObject(m_steps.get()));
  if (m_panel)
    m_panel->setMessageSink([this](const QString& title, const QString& text) { messages.emplace_back(title, text); });
  m_reports = std::make_unique<QSignalSpy>(m_engine.get(), &KVFiltersAndEffectsModule::filterGroupClicked);
  // Comes last, so messages and header reports sent during set-up are already recorded.
  m_engine->setupFilter(QFileInfo(path));
}

PanelHarness::~PanelHarness() {
  // The engine goes before the T object its scripts refer to, and the trace pointer is restored
  // last so that teardown still reports to m_trace.
  m_reports.reset();
  m_engine.reset();
  m_steps.reset();
  m_frame.reset();
  gKvTrace_p = m_previousTrace;
}

KvFilterGroupButton* PanelHarness::header(const QString& name) {
  // An unknown name or a widget of another type gives null, which click() ignores.
  return qobject_cast<KvFilterGroupButton*>(m_panel->widgetMap.value(name).data());
}

void PanelHarness::click(const QString& name) {
  if (KvFilterGroupButton* h = header(name)) h->click();
}

QStringList PanelHarness::takeReports() {
  QStringList reports;
  for (const QList<QVariant>& args : *m_reports)
    reports << args.at(0).toString() + (args.at(1).toBool() ? QStringLiteral(" true") : QStringLiteral(" false"));
  m_reports->clear();
  return reports;
}

void PanelHarness::dropFrame() {
  m_frame.reset();
  // The frame owned the layout and deleted it, so the plain pointer must not be kept.
  m_layout = nullptr;
}

void PanelHarness::newFrame() {
  m_frame = std::make_unique<QFrame>();
  m_layout = new QVBoxLayout(m_frame.get());
}

}  // namespace paneltest
