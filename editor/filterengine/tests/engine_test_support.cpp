/*
 * Supplies the fixtures on which the engine tests run: one process-wide application, scripts
 * written in scrambled form, a capture of the boxes that would be shown, and doubles for the panel
 * and for the steps a script calls. EngineHarness ties them together: a script it sets up calls
 * `T`, the step double reads the engine's images and writes a status back, and the panel double
 * logs what the engine asks of it. MainEffectTest runs the engine on the default folders instead.
 * Deadline stands apart and ends the process when a test hangs.
 */
#include "engine_test_support.h"

#include <QAbstractButton>
#include <QFile>
#include <QPluginLoader>
#include <QScriptEngine>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "filterengine/KVEffectLoader.h"
#include "filterengine/KVFilterLoader.h"

// Leak checking in sanitizer builds: fontconfig (loaded by QApplication),
// the script engine's runtime and the offscreen platform's screen (once Qt's
// plug-in loader has been used) keep allocations for the life of the process.
// Qt's libraries have no frame pointers: full unwinding lets the suppressions
// see the frames they name.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "fast_unwind_on_malloc=0:allocator_may_return_null=1"; }
// Each entry is matched against the function and module names in a leak's stack. The symbol is
// weak, so a test program that defines its own list replaces this one at link time.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt5Script.so\nleak:QGuiApplicationPrivate::createPlatformIntegration\n";
}

namespace enginetest {

void ensureApplication() {
  // Qt allows one application object per process, so repeated calls from every fixture must do
  // nothing.
  if (QApplication::instance()) return;
  // An unset or empty variable selects the offscreen platform; a platform chosen by the caller is
  // kept. It has to be set before QApplication is constructed, which is when it is read.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv for its whole life, so they are static rather
  // than locals of this call.
  static int argc = 1;
  static char name[] = "editor_filterengine_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

// Returns the path's QFileInfo even if the file could not be opened, so a failed write shows only
// when the script is used. Truncating lets a test rewrite a script under the same name.
QFileInfo writeScript(const QString& folder, const QString& fileName, const QString& plain) {
  const QString path = QDir(folder).absoluteFilePath(fileName);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(KVFilterLoader::encryptDecrypt(plain).toLatin1());
  return QFileInfo(path);
}

// QFile::copy() does not overwrite, so a second call with the same folder and file name gives
// null. The loader is a temporary, but its destructor does not unload the library, so the returned
// root object stays valid.
QObject* installPlugin(const QString& library, const QString& folder, const QString& fileName) {
  const QString path = QDir(folder).absoluteFilePath(fileName);
  return QFile::copy(library, path) ? QPluginLoader(path).instance() : nullptr;
}

// One arg() call fills every %1 in the text. The name goes into JavaScript string literals
// unescaped, so it must hold no quote or backslash.
QString filterScript(const QString& name) {
  return QStringLiteral(
             "KV.filtername = \"%1\";\n"
             "KV.priority = 3;\n"
             "function setupFilter() { T.setup(\"%1\"); }\n"
             "function doFilter() { T.run(\"%1\"); }\n")
      .arg(name);
}

// ---- the shipped main effect ----------------------------------------------------------

void MainEffectTest::SetUp() {
  // A failed ASSERT here makes googletest skip the test body, so the tests can use engine, plugin
  // and filter without checking them.
  ensureApplication();
  engine = std::make_unique<KVFiltersAndEffectsModule>(nullptr, kvDefaultFiltersFolder(), kvDefaultPluginsFolder(),
                                                       QString(), QString(), nullptr);
  plugin = engine->getPluginForEffect(QStringLiteral("m5ambrel"));
  ASSERT_NE(plugin, nullptr) << qPrintable(kvDefaultPluginsFolder());
  const QMap<QString, QFileInfo> filters = engine->getFilterMap();
  ASSERT_TRUE(filters.contains(QStringLiteral("Ambrel"))) << qPrintable(kvDefaultFiltersFolder());
  filter = filters.value(QStringLiteral("Ambrel"));
  ASSERT_EQ(engine->setupFilter(filter), KVFE_RESULT_OK);
  // KVFE_RESULT_OK alone does not prove a good set-up: errors of the effect object leave that
  // result unchanged and show up as boxes.
  ASSERT_TRUE(capture.boxes().empty());
}

// Parameters are stored under a numbered key, so the plain name is translated first. The
// contains() check also rejects a name that belongs to another group; without it params[key] would
// insert a new entry. A failed ASSERT leaves only this helper, and the calling test goes on.
void MainEffectTest::set(const QString& group, const QString& param, float value) {
  KVFilterParamGroup* g = engine->effect()->model().group(group);
  ASSERT_NE(g, nullptr) << qPrintable(group);
  const QString key = engine->effect()->getKeyForParam(param);
  ASSERT_TRUE(g->params.contains(key)) << qPrintable(param);
  g->params[key].value = value;
}

// The thread is started in the body, once the mutex, the condition and the flag exist. It sleeps
// until the destructor sets the flag or the time runs out.
Deadline::Deadline(int seconds, std::string what) {
  m_thread = std::thread([this, seconds, what = std::move(what)] {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before waiting and after each wake-up, so a scope that ends before
    // the thread gets here is noticed and a spurious wake-up does not count.
    if (m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; })) return;
    std::fprintf(stderr, "FAILED: %s did not end within %d s\n", what.c_str(), seconds);
    std::fflush(stderr);
    // The guarded thread may still be stuck, so the process ends without destructors or exit
    // handlers, which might wait for it. That is also why stderr is flushed first.
    std::_Exit(1);
  });
}

// The flag changes under the lock so that the wake-up cannot be missed, and the lock is released
// before join() because the watcher needs it to return. Without the join, destroying a running
// std::thread would terminate the process.
Deadline::~Deadline() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_over = true;
  }
  m_done.notify_all();
  m_thread.join();
}

// ---- trace -------------------------------------------------------------------

TraceCapture::TraceCapture() : m_previous(gKvTrace_p) {
  KvTrace::ReportSeam seam;
  // The seam keeps copies of the box's icon and texts and answers with no button. It captures
  // this, so the capture has to stay at one address while installed.
  seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
    m_boxes.push_back(Box{box.icon(), box.windowTitle(), box.text()});
    return nullptr;
  };
  m_trace.setReportSeam(seam);
  gKvTrace_p = &m_trace;
}

// Puts back the trace object found at construction, so nested captures must end in reverse order.
TraceCapture::~TraceCapture() { gKvTrace_p = m_previous; }

// ---- panel double ----------------------------------------------------------------

int PanelDouble::doFilter(bool announce) {
  // The order is part of the double's contract: the cancel event goes out before the new run, and
  // filterDone() comes before the result is reported. A cancelled result then makes
  // handlePluginError() send the engine KVFE_EVENT_CANCELLED.
  calls << QStringLiteral("doFilter %1").arg(announce);
  m_engine->updateFEState(KVFE_EVENT_CANCEL);
  if (announce) m_engine->filterWidgetsUpdated();
  const int result = m_engine->doFilter(m_engine->currentFilter());
  m_engine->filterDone(result);
  handlePluginError(result);
  return result;
}

void PanelDouble::generateFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) {
  // Pointers are logged as 1 or 0, not as addresses, so the expected line is the same in each run,
  // for example "generateFilterUI 1 1 0".
  calls << QStringLiteral("generateFilterUI %1 %2 %3").arg(frame != nullptr).arg(layout != nullptr).arg(unused);
}
void PanelDouble::forceOpenCategory(const QString& name, bool open) {
  calls << QStringLiteral("forceOpenCategory %1 %2").arg(name).arg(open);
}
void PanelDouble::forceOpenGroup(const QString& name, bool open) {
  calls << QStringLiteral("forceOpenGroup %1 %2").arg(name).arg(open);
}
void PanelDouble::handleColorSelected(const QColor& c) {
  calls << QStringLiteral("handleColorSelected %1 %2 %3 %4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
QVector<QPoint> PanelDouble::controlPoints() {
  calls << QStringLiteral("controlPoints");
  return points;
}
void PanelDouble::forceCollapseCategories() { calls << QStringLiteral("forceCollapseCategories"); }
bool PanelDouble::isBusy() {
  calls << QStringLiteral("isBusy");
  return busy;
}
void PanelDouble::handleGlobalUndo(bool restore) { calls << QStringLiteral("handleGlobalUndo %1").arg(restore); }
void PanelDouble::setHistogramImage(QImage* image) {
  calls << QStringLiteral("setHistogramImage %1").arg(image != nullptr);
}
void PanelDouble::doMaskPreviews(QImage* image, const QString& name) {
  calls << QStringLiteral("doMaskPreviews %1 %2").arg(image != nullptr).arg(name);
}
void PanelDouble::doGrainPreview(QImage* image, const QString& name) {
  calls << QStringLiteral("doGrainPreview %1 %2").arg(image != nullptr).arg(name);
}
void PanelDouble::updateHistoryWidget(const QString& name, bool enabled) {
  calls << QStringLiteral("updateHistoryWidget %1 %2").arg(name).arg(enabled);
}
void PanelDouble::handlePluginError(int status) {
  calls << QStringLiteral("handlePluginError %1").arg(status);
  if (status == KVSTEP_CANCELLED) m_engine->updateFEState(KVFE_EVENT_CANCELLED);
}
void PanelDouble::updateWidget(const QString& group, const QString& param, const QString& kind, double value) {
  calls << QStringLiteral("updateWidget %1 %2 %3 %4").arg(group, param, kind).arg(value);
}
void PanelDouble::updateWidget(const QString& group, const QString& param, const QString& kind, double value,
                               int element) {
  calls << QStringLiteral("updateWidget %1 %2 %3 %4 %5").arg(group, param, kind).arg(value).arg(element);
}
void PanelDouble::updateWidget(const QString& group, const QString& param, const QString& kind, double a, double b,
                               double c) {
  calls << QStringLiteral("updateWidget %1 %2 %3 %4 %5 %6").arg(group, param, kind).arg(a).arg(b).arg(c);
}
void PanelDouble::updateWidget(const QString& group, const QString& param, const QString& kind,
                               const QString& format, const QString& text) {
  // All five texts go in through one arg() call, so a format such as "%1.2f" is inserted as it is
  // and its %1 is not taken for a placeholder.
  calls << QStringLiteral("updateWidget %1 %2 %3 %4 %5").arg(group, param, kind, format, text);
}
void PanelDouble::updateCurve(const QString& group, const QString& param, const QString& kind,
                              const QPolygon& points) {
  // Only the number of points is logged, not their positions.
  calls << QStringLiteral("updateCurve %1 %2 %3 %4").arg(group, param, kind).arg(points.size());
}

// ---- step double -------------------------------------------------------------------

StepDouble::StepDouble(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

QStringList StepDouble::runOrder() const {
  QStringList order;
  for (const Run& r : runs) order << r.filter;
  return order;
}

void StepDouble::setup(const QString& filter) { setups << filter; }

// The input's width is copied before the output is written, because later runs may change the same
// record. The run number counts from 1: the first filter writes width 1, and a second filter fed
// with that image records inputWidth 1. Without an input the width is -1.
void StepDouble::run(const QString& filter) {
  const KVPImageList inputs = m_engine->inputImages();
  KVPImage* input = inputs.isEmpty() ? nullptr : inputs.first();
  runs.push_back(Run{filter, input, input ? input->width : -1, m_engine->inputMasks(), m_engine->feState()});
  const KVPImageList outputs = m_engine->outputImages();
  if (!outputs.isEmpty() && outputs.first()) outputs.first()->width = static_cast<int>(runs.size());
  m_engine->effect()->setStatus(statusFor.value(filter, 1));
}

// Mirrors a plug-in step of a script: the plug-in is registered as used under the lower-case
// effect name before it runs, and its result is both returned and stored as status. Without a
// plug-in nothing runs, and KVSTEP_NO_PLUGIN takes the place of the result.
int StepDouble::apply(const QString& effect) {
  KVEffectInterface* plugin = m_engine->getPluginForEffect(effect);
  if (!plugin) {
    m_engine->effect()->setStatus(KVSTEP_NO_PLUGIN);
    return KVSTEP_NO_PLUGIN;
  }
  m_engine->effect()->addUsedPlugin(effect.toLower(), plugin);
  KVEffectPluginInput input;
  input.images = m_engine->inputImages();
  input.masks = m_engine->inputMasks();
  input.progress = KVProgress{100000, 100000, &feProgProc, m_engine, 0};
  input.roi = m_engine->roi();
  KVEffectPluginOutput output;
  output.images = m_engine->outputImages();
  KVEffectPluginIO io{&input, &output};
  const int result = plugin->applyEffect(effect.toLower(), &io);
  m_engine->effect()->setStatus(result);
  return result;
}

// Unlike apply(), an effect without a plug-in is passed over here and the status stays as it was.
void StepDouble::use(const QString& effect) {
  if (KVEffectInterface* plugin = m_engine->getPluginForEffect(effect))
    m_engine->effect()->addUsedPlugin(effect.toLower(), plugin);
}

// ---- harness -------------------------------------------------------------------------

EngineHarness::EngineHarness(const QString& pluginsFolder) {
  // The application comes first because the engine and the doubles are Qt objects. The trace
  // capture is a member, so it is already installed when the engine is built.
  ensureApplication();
  auto factory = [this](KVFiltersAndEffectsModule* engine) -> KVFilterPanelInterface* {
    // The engine decides when the panel is created; the harness only keeps a plain pointer to it
    // and does not delete it.
    m_panel = new PanelDouble(engine);
    return m_panel;
  };
  const QString root = m_dir.path();
  m_engine = std::make_unique<KVFiltersAndEffectsModule>(nullptr, root, pluginsFolder, root + QStringLiteral("/masks"),
                                                         root + QStringLiteral("/grain"), nullptr, factory);
  m_steps = std::make_unique<StepDouble>(m_engine.get());
  QScriptEngine* script = m_engine->scriptEngine();
  // newQObject() leaves ownership with C++ by default, so the script engine does not delete the
  // step double. `T` must be set before a script's functions use it.
  script->globalObject().setProperty(QStringLiteral("T"), script->newQObject(m_steps.get()));
}

EngineHarness::~EngineHarness() {
  // The script engine still holds a wrapper around the step double, so the engine goes first.
  // Member order alone would destroy m_steps before m_engine.
  m_engine.reset();
  m_steps.reset();
}

QFileInfo EngineHarness::addFilter(const QString& name) {
  return writeScript(m_dir.path(), name + QStringLiteral(".js"), filterScript(name));
}

}  // namespace enginetest
