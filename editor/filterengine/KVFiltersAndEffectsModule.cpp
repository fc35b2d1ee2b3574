/*
 * Runs effect scripts on the images handed in and ties the script engine, the effect object, both
 * loaders and the panel together. Set-up evaluates a script file in the shared script engine and
 * then calls its setupFilter(); a run calls doFilter(), which belongs to the script evaluated
 * last, so set-up has to come first. m_feState keeps a second run from starting during the first,
 * and the input, mask and output lists hold the images of the run. doFilter() replays the history
 * before the current filter, with the first output of one run becoming the input of the next. A
 * run's status goes to the panel before it is returned.
 */
#include "KVFiltersAndEffectsModule.h"

#include <QColor>
#include <QFile>

#include "KVEffect.h"
#include "KVEffectLoader.h"
#include "KVFilterLoader.h"
#include "KvEffectWizard.h"
#include "panel/KVFilterUI.h"
#include "shell/KvTrace.h"

namespace {

KVFilterPanelInterface* makeEditorPanel(KVFiltersAndEffectsModule* engine) { return new KVFilterUI(engine); }

// Flags the first image alone; an empty list or a null first entry changes nothing.
void markChanged(const KVPImageList& images) {
  if (!images.isEmpty() && images.first()) images.first()->memFlags |= KV_MEM_CHANGED;
}

}  // namespace

// ---- construction ------------------------------------------------------------

KVFiltersAndEffectsModule::KVFiltersAndEffectsModule(QWidget* parent, const QString& filtersPath,
                                                     const QString& pluginsPath, const QString& masksPath,
                                                     const QString& grainPath, KVProgress* /*progress*/,
                                                     const KVFilterPanelFactory& panelFactory)
    : QObject(nullptr),
      m_clientWidget(parent),
      m_filtersPath(filtersPath),
      m_pluginsPath(pluginsPath),
      m_masksPath(masksPath),
      m_grainPath(grainPath) {
  // The objects get this engine while it is still being built, so their constructors may use only
  // the paths, the script engine and what was created above them.
  m_pluginLoader = std::make_unique<KVEffectLoader>(this);
  m_filterLoader = std::make_unique<KVFilterLoader>(this);
  m_effect = std::make_unique<KVEffect>(this);
  m_filterUI.reset(panelFactory ? panelFactory(this) : makeEditorPanel(this));

  // Needs m_effect, and must precede the loading of the scripts, whose top-level code may already
  // refer to KV.
  createQtScriptObject();
  // Every script is evaluated before any plug-in is loaded, so top-level
  // script code cannot reach a plug-in.
  m_filterLoader->loadValidFilters();
  m_pluginLoader->loadPlugins();
}

KVFiltersAndEffectsModule::~KVFiltersAndEffectsModule() {
  // Released by hand because the members' own order would destroy the script engine first. Here it
  // outlives all four, and the effect goes before the loader of the plug-ins it refers to. reset()
  // nulls the pointer before deleting, so a call that arrives while the panel is dying finds no
  // panel.
  m_filterUI.reset();
  m_effect.reset();
  m_pluginLoader.reset();
  m_filterLoader.reset();
}

// ---- boxes ---------------------------------------------------------------------

QMessageBox::StandardButton KVFiltersAndEffectsModule::message(QMessageBox::Icon icon, const QString& title,
                                                               const QString& text) {
  if (gKvTrace_p) return gKvTrace_p->message(icon, title, text);
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  box.exec();
  return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

QString KVFiltersAndEffectsModule::takeScriptError(const QFileInfo& filter) {
  // The engine's line of the throw: a thrown value that is no Error object
  // has no line of its own.
  const int line = m_scriptEngine.uncaughtExceptionLineNumber();
  const QString error = m_scriptEngine.uncaughtException().toString();
  // Clearing discards the exception with its line, so both are read before this.
  m_scriptEngine.clearExceptions();
  // One arg() call, so a "%1" inside the path or the error text stays text.
  return QStringLiteral("%1:%2: %3").arg(filter.absoluteFilePath(), QString::number(line), error);
}

void KVFiltersAndEffectsModule::reportScriptError(const QString& text) {
  message(QMessageBox::Critical, QStringLiteral("QtScript"), text);
}

// The message is traced and shown before a headless run may end. With a user present the function
// returns whatever endsRun says, and the caller has to finish its own clean-up.
void KVFiltersAndEffectsModule::reportTimeLimit(bool endsRun) {
  const QString text = m_watchdog.stopMessage();
  kvTrace("KVFiltersAndEffectsModule - script stopped at its limit", QVariant(text));
  message(QMessageBox::Critical, QStringLiteral("QtScript"), text);
  // A run that nobody watches has no other way to go on: it ends here, with
  // the script's code and the message (a host's record gets them too).
  if (endsRun && gKvTrace_p && gKvTrace_p->isHeadless()) KVScriptWatchdog::endRun(text, true);
}

void KVFiltersAndEffectsModule::execEffectWizard() {
  // Without a user nobody could close the dialog, and exec() would wait forever.
  if (gKvTrace_p && gKvTrace_p->isHeadless()) return;
  KvEffectWizard wizard;
  wizard.exec();
}

// ---- scripts ---------------------------------------------------------------------

void KVFiltersAndEffectsModule::createQtScriptObject() {
  // The engine keeps owning the effect object.
  m_effectScriptValue = m_scriptEngine.newQObject(m_effect.get());
  // KVEffect pointers converted to script values get this object as their prototype, so scripts
  // find its members on them as well.
  m_scriptEngine.setDefaultPrototype(qRegisterMetaType<KVEffect*>("KVEffect*"), m_effectScriptValue);
  m_scriptEngine.globalObject().setProperty(QStringLiteral("KV"), m_effectScriptValue);
  // A script array of numbers reaches useSteps as QList<int>.
  qScriptRegisterSequenceMetaType<QList<int>>(&m_scriptEngine);
  loadTranslator();
}

// Puts qsTr() and its companions into the global object. Scripts share that object and can
// overwrite them, so setupFilter() calls this again after each script.
void KVFiltersAndEffectsModule::loadTranslator() { m_scriptEngine.installTranslatorFunctions(); }

int KVFiltersAndEffectsModule::evaluateFilter(const QFileInfo& filter) {
  // Scripts are read by absolute path only; a relative one would name a file
  // of the current folder and reads as empty.
  QString stored;
  if (filter.isAbsolute()) {
    QFile file(filter.absoluteFilePath());
    // Latin-1 turns a byte into the character of the same number, so the unscrambling works on raw
    // byte values; decoding as UTF-8 would merge or replace bytes above 127.
    if (file.open(QIODevice::ReadOnly)) stored = QString::fromLatin1(file.readAll());
  }
  // A stop in top-level code leaves that script out of a window's lists; a
  // run without a user ends there, as at any other stop. The same file fails
  // the same way at start-up and when it is set up: that is said once.
  return evaluateReported(KVFilterLoader::encryptDecrypt(stored), filter, tr("its top-level code"), true,
                          &m_lastEvaluation, true)
             ? KVFE_RESULT_OK
             : KVFE_RESULT_SCRIPT_ERROR;
}

// The value is stored in *result even when the evaluation fails, so callers must go by the
// returned flag. The once argument affects exceptions only; a stop at a limit is reported every
// time.
bool KVFiltersAndEffectsModule::evaluateReported(const QString& program, const QFileInfo& filter,
                                                 const QString& function, bool endsRun, QScriptValue* result,
                                                 bool once) {
  const QScriptValue value = m_watchdog.evaluate(program, filter.absoluteFilePath() + QStringLiteral(": ") + function);
  if (result) *result = value;
  // Tested before the exception: a stop may leave one behind, which is cleared here so that it is
  // neither reported as a script error nor seen by the next evaluation.
  if (m_watchdog.timedOut()) {
    m_scriptEngine.clearExceptions();
    reportTimeLimit(endsRun);
    return false;
  }
  if (m_scriptEngine.hasUncaughtException()) {
    const QString text = takeScriptError(filter);
    if (!once || !m_reportedErrors.contains(text)) reportScriptError(text);
    if (once) m_reportedErrors.insert(text);
    return false;
  }
  return true;
}

// The width is widened before multiplying: 50000 x 50000 is 2,500,000,000, too much for a 32-bit
// int. An empty list, a null image or a size of zero or less gives 0. The watchdog calls this
// through its callback.
int64_t KVFiltersAndEffectsModule::runImagePixels() const {
  const KVPImage* image = m_inputs.value(0, nullptr);
  return image && image->width > 0 && image->height > 0 ? int64_t(image->width) * image->height : 0;
}

QString KVFiltersAndEffectsModule::filterName() const { return m_effect->getFiltName(); }

int KVFiltersAndEffectsModule::priority() const { return m_effect->getPriority(); }

void KVFiltersAndEffectsModule::loadPlugins() { m_pluginLoader->loadPlugins(); }

void KVFiltersAndEffectsModule::loadFilters() {
  m_filterLoader->loadValidFilters();
  // A new load may again find nothing, so the warning is allowed once more.
  m_saidNoFilters = false;
}

void KVFiltersAndEffectsModule::sayWhenNoFilters() {
  // Said once for what the scripts were loaded into: the two lists are
  // asked for together.
  if (!m_filterLoader->getFilterMap().isEmpty() || m_saidNoFilters) return;
  // Set before the box opens: its event loop can bring in another request for the lists, which
  // would otherwise open a second box.
  m_saidNoFilters = true;
  message(QMessageBox::Warning, tr("Filter Engine"), tr("No valid filters were found !"));
}

QMap<QString, QFileInfo> KVFiltersAndEffectsModule::getFilterMap() {
  sayWhenNoFilters();
  return m_filterLoader->getFilterMap();
}

QMap<QString, int> KVFiltersAndEffectsModule::getFilterPriorityMap() {
  sayWhenNoFilters();
  return m_filterLoader->getPriorityMap();
}

// ---- set-up and runs ---------------------------------------------------------------

int KVFiltersAndEffectsModule::setupFilter(const QFileInfo& filter) {
  m_effect->clear();
  // Set before the evaluation and kept when it fails, so the current filter is the one last tried,
  // not the last that worked.
  m_currentFilter = filter;
  int status = evaluateFilter(filter);
  if (status == KVFE_RESULT_OK) {
    // Called only after the file evaluated without error; otherwise the name could still reach the
    // setupFilter() of the script before it.
    if (!evaluateReported(QStringLiteral("setupFilter()"), filter, QStringLiteral("setupFilter()"), true)) {
      status = KVFE_RESULT_SCRIPT_ERROR;
    } else if (m_feState == KVFE_STATE_NEW || m_feState == KVFE_STATE_CANCEL_ASKED) {
      // A running engine is left alone, so a set-up during a run cannot admit a second one. A
      // failed set-up does not change the state either.
      m_feState = KVFE_STATE_READY;
    }
  }
  loadTranslator();
  return status;
}

int KVFiltersAndEffectsModule::doFilter(const QFileInfo& filter) {
  if (!m_enableDoFilter) return KVFE_RESULT_OK;
  if (m_feState != KVFE_STATE_READY) return KVFE_RESULT_BUSY;

  // Read before the replay, which sets up other scripts and so changes the effect's description.
  const QString name = filterInfo().filtername;
  doFilterFromHistory();
  // The replay leaves its last entry as the current filter. With history A, B and current filter
  // C, A and B run first, then C is set up again, gets its user settings back and runs on B's
  // output.
  if (m_currentFilter != m_savedFilter) {
    setupFilter(m_savedFilter);
    emit loadLastUserSettings(name);
  }

  int result = KVFE_RESULT_OK;
  // A filter in the history is left to the replay; running it here too would apply it twice.
  if (!historyList.contains(filter)) {
    result = executeFilter();
    setupNextInput();
  }
  pluginEvent(KVQPLUGIN_EVENT_FILTER_DONE);
  return result;
}

int KVFiltersAndEffectsModule::doFilterFromHistory() {
  // doFilter() compares against this afterwards to find out whether the replay moved to another
  // script.
  m_savedFilter = m_currentFilter;
  int result = KVFE_RESULT_OK;
  // The panel may change the history while a filter runs: walk a copy.
  const QList<QFileInfo> entries = historyList;
  for (const QFileInfo& entry : entries) {
    const bool current = entry == m_savedFilter;
    QString name;
    // The map leads from name to file, so the name is found by walking it; without a match it
    // stays empty.
    for (auto it = historyFiles.constBegin(); it != historyFiles.constEnd(); ++it)
      if (it.value() == entry) name = it.key();
    // The current filter runs even when switched off. With A on, B off and C off but current, A
    // and C run and B is skipped.
    if (!historyEnabled.value(name, false) && !current) continue;

    m_currentFilter = entry;
    setupFilter(entry);
    // Comes after the set-up, which clears the effect, and before the run, so that settings
    // applied by a directly connected receiver are in place for it.
    emit loadLastUserSettings(name);
    result = executeFilter();
    setupNextInput();
  }
  return result;
}

int KVFiltersAndEffectsModule::executeFilter() {
  if (m_feState != KVFE_STATE_READY) return KVFE_RESULT_BUSY;
  // Set before the script starts, because its progress calls can let further requests in.
  m_feState = KVFE_STATE_RUNNING;
  return runDoFilter();
}

// Runs the current filter, whatever file is passed, without replaying the history or moving the
// output to the input. An engine that is not ready skips the run and still answers OK.
int KVFiltersAndEffectsModule::doFilterForThumb(const QFileInfo& /*filter*/) {
  if (m_enableDoFilter && m_feState == KVFE_STATE_READY) return executeFilter();
  return KVFE_RESULT_OK;
}

// Runs the script that is already set up, on the given images; neither the history nor the enable
// flag decides whether it runs. The lists stay in place afterwards.
int KVFiltersAndEffectsModule::doFECommand(KVFilterEngineCustomCommand command, const KVPImageList& inputs,
                                           const KVPImageList& masks, const KVPImageList& outputs) {
  if (command != KVFE_COMMAND_DO_FILTER) return KVFE_RESULT_UNKNOWN_COMMAND;
  // Refused while a run is in progress: the imaging library runs one effect
  // at a time, and the running step still reads the image lists.
  if (m_feState != KVFE_STATE_READY) return KVFE_RESULT_BUSY;
  setupImageIO(inputs, masks, outputs);
  m_feState = KVFE_STATE_RUNNING;
  return runDoFilter();
}

int KVFiltersAndEffectsModule::runDoFilter() {
  m_watchdog.evaluate(QStringLiteral("doFilter()"), m_currentFilter.absoluteFilePath() + QStringLiteral(": doFilter()"));
  if (m_watchdog.timedOut()) {
    m_scriptEngine.clearExceptions();
    reportTimeLimit(true);
    // A step cut short for the stop is no cancel of the user's.
    if (m_effect->status() == KVFE_RESULT_OK || m_effect->status() == KVSTEP_CANCELLED)
      m_effect->setStatus(KVFE_RESULT_SCRIPT_ERROR);
  } else if (m_scriptEngine.hasUncaughtException()) {
    // A script that stopped half-way has no complete result; the panel's
    // report of the status gives the reason with its file and line.
    const QString error = takeScriptError(m_currentFilter);
    kvTrace("KVFiltersAndEffectsModule::doFilter() - script error", QVariant(error));
    // Recorded in the effect, because the panel call and the return value below both read the
    // status from there.
    m_effect->fail(KVFE_RESULT_SCRIPT_ERROR, error);
  }
  // Called after a success too, and while the state is not yet ready: if the panel opens a box,
  // requests arriving through its event loop are still refused.
  if (m_filterUI) m_filterUI->handlePluginError(m_effect->status());
  // Back to ready also when a cancel was asked but the run ended otherwise.
  if (m_feState == KVFE_STATE_RUNNING || m_feState == KVFE_STATE_CANCEL_ASKED) m_feState = KVFE_STATE_READY;
  return m_effect->status();
}

// A reset does nothing while running, so it cannot free the engine under a working step. A cancel
// only marks the wish; the next feProgProc() call acts on it.
void KVFiltersAndEffectsModule::updateFEState(int event) {
  switch (m_feState) {
    case KVFE_STATE_NEW:
      if (event == KVFE_EVENT_RESET) m_feState = KVFE_STATE_READY;
      break;
    case KVFE_STATE_READY:
      if (event == KVFE_EVENT_START) m_feState = KVFE_STATE_RUNNING;
      break;
    case KVFE_STATE_RUNNING:
      if (event == KVFE_EVENT_DONE)
        m_feState = KVFE_STATE_READY;
      else if (event == KVFE_EVENT_CANCEL)
        m_feState = KVFE_STATE_CANCEL_ASKED;
      break;
    case KVFE_STATE_CANCEL_ASKED:
      if (event == KVFE_EVENT_RESET || event == KVFE_EVENT_CANCELLED) m_feState = KVFE_STATE_READY;
      break;
    default:
      break;
  }
}

int feProgProc(int current, int maximum, void* user) {
  auto* engine = static_cast<KVFiltersAndEffectsModule*>(user);
  // Without an engine there is nobody to report to or to ask for a cancel, so the step simply goes
  // on.
  if (!engine) return 1;
  // A script stopped at a limit ends its running step too.
  if (engine->scriptWatchdog()->stopsSteps()) return 0;
  if (engine->feState() == KVFE_STATE_CANCEL_ASKED) {
    engine->userInfo(KVFiltersAndEffectsModule::tr("Cancelling Current Processing!"));
    return 0;
  }
  // The state was tested above, so a cancel made by a slot of this signal takes effect at the next
  // progress call.
  engine->handleProgressBar(current, maximum);
  return 1;
}

// ---- history ---------------------------------------------------------------------

void KVFiltersAndEffectsModule::addToHistory() { addFilter(m_currentFilter); }

// The name comes from the effect as it is set up now, not from the file passed in, so filter has
// to be the one set up last. A file already listed is left as it is, with its first mask and flag.
void KVFiltersAndEffectsModule::addFilter(const QFileInfo& filter) {
  if (historyList.contains(filter)) return;
  historyList.append(filter);
  const QString name = filterInfo().filtername;
  historyFiles.insert(name, filter);
  if (m_filterUI) m_filterUI->updateHistoryWidget(name, true);
  historyEnabled.insert(name, true);
  // Stores the pointer, not a copy: the mask image must stay alive as long as the entry may be
  // used.
  historyMasks.insert(name, m_masks.isEmpty() ? nullptr : m_masks.first());
}

KVPImageList KVFiltersAndEffectsModule::inputMasks() const {
  if (historyList.isEmpty()) return m_masks;
  // A null here means no entry under this name or one added without a mask; both fall back to the
  // run's own masks.
  KVPImage* mask = historyMasks.value(m_effect->filterInfo().filtername, nullptr);
  if (mask) return KVPImageList{mask};
  return m_masks;
}

// ---- images ------------------------------------------------------------------------

void KVFiltersAndEffectsModule::setupImageIO(const KVPImageList& inputs, const KVPImageList& masks,
                                             const KVPImageList& outputs) {
  // Has to happen before the lists are replaced, since it is the old input that gets flagged.
  if (m_effect->isFinal() && m_enableDoFilter) {
    markChanged(m_inputs);
    m_effect->clearCashedImages();
  }
  m_inputs = inputs;
  m_masks = masks;
  m_outputs = outputs;
}

void KVFiltersAndEffectsModule::setupImageIO(const KVPImageList& inputs, const KVPImageList& masks,
                                             const KVPImageList& outputs, KVROI roi) {
  setupImageIO(inputs, masks, outputs);
  // The overload without a region keeps the one set earlier.
  m_roi = roi;
}

void KVFiltersAndEffectsModule::setROI(KVROI roi) { m_roi = roi; }

void KVFiltersAndEffectsModule::clearCache() {
  if (!m_enableDoFilter) return;
  setNeedUpdateFlag();
  m_effect->clearCashedImages();
}

void KVFiltersAndEffectsModule::setNeedUpdateFlag() { markChanged(m_inputs); }

void KVFiltersAndEffectsModule::clearNeedUpdateFlag() {
  // Removes this one bit and keeps the image's other flags.
  if (!m_inputs.isEmpty() && m_inputs.first()) m_inputs.first()->memFlags &= ~KV_MEM_CHANGED;
}

// The output list is not changed, so the next run has the same image as input and as first output.
// Without outputs the inputs stay as they are.
void KVFiltersAndEffectsModule::setupNextInput() {
  if (m_outputs.isEmpty()) return;
  m_inputs.clear();
  m_inputs.append(m_outputs.first());
}

// Copies the record, so the caller need not keep it; null resets it to a value-initialised one.
void KVFiltersAndEffectsModule::setProgressBar(KVProgress* progress) { m_progress = progress ? *progress : KVProgress{}; }

// ---- model and flags ----------------------------------------------------------------

KVFilterParamGroupMap KVFiltersAndEffectsModule::uiGroups() { return m_effect->groups(); }

KVFilterParamGroupMap KVFiltersAndEffectsModule::uiGroupsSnapshot() { return m_effect->groupsSnapshot(); }

KVFilterInfo KVFiltersAndEffectsModule::filterInfo() { return m_effect->filterInfo(); }

// Takes effect at the next setupImageIO(), which then flags the old input and drops the cached
// images if running is enabled.
void KVFiltersAndEffectsModule::setFinal() { m_effect->setFinal(true); }

void KVFiltersAndEffectsModule::setThumbnailMode(bool on) { m_thumbnailMode = on; }

void KVFiltersAndEffectsModule::setInteractiveMode(bool on) { m_interactiveMode = on; }

void KVFiltersAndEffectsModule::setEnableDoFilter(bool on) { m_enableDoFilter = on; }

void KVFiltersAndEffectsModule::setEnableGroup(bool on) { m_enableGroup = on; }

void KVFiltersAndEffectsModule::handleDelayTimer() {}

// ---- plug-ins ---------------------------------------------------------------------------

KVEffectInterface* KVFiltersAndEffectsModule::getPluginForEffect(const QString& name) const {
  return m_pluginLoader->getPluginForEffect(name);
}

QString KVFiltersAndEffectsModule::missingPluginReason(const QString& name) const {
  return m_pluginLoader->missingPluginReason(m_pluginsPath, name);
}

QMap<QString, float>* KVFiltersAndEffectsModule::effectDLLParams(const QString& name) const {
  KVEffectInterface* plugin = getPluginForEffect(name);
  return plugin ? plugin->libParamsMap(name) : nullptr;
}

void KVFiltersAndEffectsModule::pluginEvent(KVQPluginUpdateEventType type) {
  // Walking a copy keeps the loop valid should a plug-in's handler lead to a change of the
  // effect's map.
  const QMap<QString, KVEffectInterface*> used = m_effect->plugins();
  for (KVEffectInterface* plugin : used)
    if (plugin) plugin->updateEvent(type);
}

// ---- panel forwarding -------------------------------------------------------------------

void KVFiltersAndEffectsModule::getFilterUI(QFrame* frame, QVBoxLayout* layout, int unused) {
  // The panel can be missing: a panel factory may return null, and the destructor releases it
  // first. The forwarding methods therefore test for it.
  if (m_filterUI) m_filterUI->generateFilterUI(frame, layout, unused);
}

void KVFiltersAndEffectsModule::setMaskQImage(QImage* image, const QString& name) {
  if (!m_filterUI) return;
  // The name selects the preview: with one it is a mask preview, without one the grain preview.
  if (!name.isEmpty())
    m_filterUI->doMaskPreviews(image, name);
  else
    m_filterUI->doGrainPreview(image, name);
}

void KVFiltersAndEffectsModule::setHistogramQImage(QImage* image) {
  if (m_filterUI) m_filterUI->setHistogramImage(image);
}

void KVFiltersAndEffectsModule::globalUndo(bool restore) {
  if (m_filterUI) m_filterUI->handleGlobalUndo(restore);
}

bool KVFiltersAndEffectsModule::isBusy() { return m_filterUI ? m_filterUI->isBusy() : false; }

void KVFiltersAndEffectsModule::resetUI() {
  if (m_filterUI) m_filterUI->forceCollapseCategories();
}

QVector<QPoint> KVFiltersAndEffectsModule::getControlPoints() {
  return m_filterUI ? m_filterUI->controlPoints() : QVector<QPoint>();
}

void KVFiltersAndEffectsModule::setColorForPoint(QPoint /*point*/, unsigned int rgb) {
  // Unpacks 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. A top byte is ignored and the
  // colour is always opaque.
  if (m_filterUI) m_filterUI->handleColorSelected(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255));
}

void KVFiltersAndEffectsModule::forceOpen(const QString& name, bool open) {
  if (!m_filterUI) return;
  // The name is offered both as a category and as a group, so the caller need not know which it
  // is.
  m_filterUI->forceOpenCategory(name, open);
  m_filterUI->forceOpenGroup(name, open);
}
