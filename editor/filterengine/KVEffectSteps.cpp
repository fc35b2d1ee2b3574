// The effect object's step slots: what a script's "doFilter()" calls to run
// effect steps through the plug-ins. A step is prepareEffect (the effect and
// its parameter map), setValue for its parameters, the optional input and
// mask choices, then applyEffect (returns the step's number) or, for the
// run's last step, applyFinalEffect, which writes into the engine's outputs
// and ends the run.
//
// Step outputs outside the final step are records of this object, kept by
// step number and reused run after run; their planes belong to the plug-in
// (and its imaging library) that filled them and go back through its deAlloc.

#include <QMessageBox>

#include <algorithm>

#include "KVEffect.h"
#include "KVFiltersAndEffectsModule.h"

namespace {

constexpr int kStatusOk = KVFE_RESULT_OK;
constexpr int kProgressFull = 100000;

// Mask numbers the main window keeps for the selective effects, by the word
// the effect's name contains; the first match decides.
struct MaskWord {
  const char* word;
  int mask;
};
constexpr MaskWord kMaskWords[] = {{"seldodge", 1},  {"selburn", 2},   {"selcolor", 3},
                                   {"seldetail", 4}, {"selsmooth", 5}, {"brushout", 6}};

}  // namespace

// ---- choosing the step --------------------------------------------------------------

void KVEffect::prepareEffect(const QString& aEffect, bool /*aSaveOutput*/) {
  enter("prepareEffect");
  if (m_status != kStatusOk) return;
  KVEffectInterface* plugin = m_engine ? m_engine->getPluginForEffect(aEffect) : nullptr;
  if (!plugin) {
    // The panel says so after the run, with the reason (the file missing or
    // the loader's error); a box here would only repeat it.
    fail(KVSTEP_NO_PLUGIN, m_engine ? m_engine->missingPluginReason(aEffect) : aEffect);
    return;
  }
  m_currentEffect = aEffect.toLower();
  m_paramMap = m_engine->effectDLLParams(m_currentEffect);
  m_useInputSteps = false;
  m_inputStep = 0;
  m_maskStep = 0;
  m_inputSteps.clear();
  if (m_final) plugin->updateEvent(KVQPLUGIN_EVENT_FINAL_STEP);
  if (!m_pendingCurve.isEmpty()) {
    plugin->setCurve(m_pendingCurve, m_pendingCurveMode);
    m_pendingCurve.clear();
  }
}

void KVEffect::handCurve(const QPolygon& points, KVCurveMode mode) {
  KVEffectInterface* plugin = m_engine ? m_engine->getPluginForEffect(m_currentEffect) : nullptr;
  if (plugin) {
    plugin->setCurve(points, mode);
    m_pendingCurve.clear();
    return;
  }
  m_pendingCurve = points;
  m_pendingCurveMode = mode;
}

void KVEffect::setValue(const QString& aDLLParam, float aValue) {
  enter("setValue");
  if (m_status != kStatusOk) return;
  // Before any prepareEffect there is no map to write into: the name is not
  // found either.
  auto it = m_paramMap ? m_paramMap->find(aDLLParam) : QMap<QString, float>::iterator();
  if (!m_paramMap || it == m_paramMap->end()) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, aDLLParam);
    return;
  }
  it.value() = aValue;
}

void KVEffect::useOutputOf(int aStepId) {
  enter("useOutputOf");
  if (aStepId > m_stepCount) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, QString::number(aStepId));
    return;
  }
  m_inputStep = aStepId;
}

void KVEffect::useMaskOutputOf(int aStepId) {
  enter("useMaskOutputOf");
  m_maskStep = aStepId;
}

void KVEffect::useSteps(const QList<int>& aSteps) {
  enter("useSteps");
  if (m_status != kStatusOk) return;
  for (int step : aSteps) {
    if (step > m_stepCount) {
      reportScriptError(KVFE_RESULT_SCRIPT_ERROR, QStringLiteral("Invalid input steps"));
      return;
    }
  }
  m_inputSteps = aSteps;
  m_useInputSteps = true;
}

void KVEffect::setSpecialCase(int aSpecialCase) { m_specialCase = aSpecialCase; }

// ---- running the step -----------------------------------------------------------------

void KVEffect::fillStepInput(KVEffectPluginInput& input) const {
  const KVPImageList engineInputs = m_engine->inputImages();
  if (m_useInputSteps) {
    for (int step : m_inputSteps)
      input.images.append(step == 0 ? engineInputs.value(0, nullptr) : m_stepOutputs.value(step, nullptr));
  } else if (m_inputStep != 0 && m_stepCount != 1) {
    input.images.append(m_stepOutputs.value(m_inputStep, nullptr));
  } else {
    input.images = engineInputs;
  }

  if (m_maskStep != 0)
    input.masks.append(m_stepOutputs.value(m_maskStep, nullptr));
  else
    input.masks = m_engine->inputMasks();

  const int steps = m_effectsused.size();
  input.progress.range = steps < 2 ? kProgressFull : (kProgressFull / steps) * m_stepCount;
  input.progress.max = kProgressFull;
  input.progress.callback = m_engine->isInteractiveMode() ? nullptr : &feProgProc;
  input.progress.user = m_engine;
  input.progress.current = 0;
  input.roi = m_engine->roi();
  input.specialCase = m_specialCase;
}

KVPImage* KVEffect::stepOutputRecord() {
  KVPImage*& record = m_stepImages[m_stepCount];
  if (!record) record = new KVPImage{};
  return record;
}

void KVEffect::freeMasksAfterStep() {
  if (m_currentEffect.contains(QLatin1String("adj"))) return;
  for (const MaskWord& entry : kMaskWords) {
    if (!m_currentEffect.contains(QLatin1String(entry.word))) continue;
    m_engine->emitFreeMask(0);
    m_engine->emitFreeMask(entry.mask);
    return;
  }
}

int KVEffect::applyEffect() {
  enter("applyEffect");
  if (m_status == kStatusOk) {
    ++m_stepCount;
    KVEffectInterface* plugin = m_engine ? m_engine->getPluginForEffect(m_currentEffect) : nullptr;
    if (!plugin) {
      m_status = KVSTEP_NO_PLUGIN;
    } else {
      m_usedPlugins.insert(m_currentEffect, plugin);
      KVEffectPluginInput input;
      fillStepInput(input);
      KVEffectPluginOutput output;
      if (m_finalStep) {
        output.images = m_engine->outputImages();
      } else {
        output.images.append(stepOutputRecord());
        m_stepPlugins.insert(m_stepCount, plugin);
      }
      if (plugin->requirements() == 1) plugin->setPath(m_engine->grainPath(), KVQPLUGIN_PATH_GRAIN);

      KVScriptWatchdog* watchdog = m_engine->scriptWatchdog();
      // An input taken from a step that has no output (freed, failed or
      // never run) fails the step instead of reaching the plug-in.
      if (input.images.contains(nullptr)) {
        m_status = KVSTEP_LIB_ERROR;
      } else if (watchdog && watchdog->stopsSteps()) {
        // The script is being stopped at a limit: no step runs any more.
        m_status = KVFE_RESULT_SCRIPT_ERROR;
      } else {
        KVEffectPluginIO io{&input, &output};
        // The plug-in's time counts only towards the run ceiling.
        const KVScriptWatchdog::PluginWork work(watchdog);
        m_status = plugin->applyEffect(m_currentEffect, &io);
      }
      if (m_status == KVSTEP_OK && !m_finalStep) {
        m_stepOutputs.insert(m_stepCount, output.images.first());
        if (m_final) freeMasksAfterStep();
      }
      reportKeptBytes();
    }
  }
  if (m_finalStep) {
    if (m_final) freeStepOutputs();
    resetRun();
  }
  return m_stepCount;
}

int KVEffect::applyFinalEffect() {
  m_finalStep = true;
  return applyEffect();
}

void KVEffect::resetRun() {
  m_stepCount = 0;
  m_useInputSteps = false;
  m_inputStep = 0;
  m_maskStep = 0;
  m_inputSteps.clear();
  m_finalStep = false;
  m_phase = QLatin1String(kPhaseSetup);
  m_lastCall.clear();
}

// ---- step outputs ------------------------------------------------------------------------

void KVEffect::freeOutputOf(int aStepId) {
  enter("freeOutputOf");
  KVPImage* record = m_stepOutputs.value(aStepId, nullptr);
  if (aStepId == 0 || !record) return;
  for (auto it = m_stepOutputs.constBegin(); it != m_stepOutputs.constEnd(); ++it)
    if (it.key() != aStepId && it.value() == record) return;
  if (KVEffectInterface* plugin = m_stepPlugins.value(aStepId, nullptr)) {
    const KVScriptWatchdog::PluginWork work(m_engine ? m_engine->scriptWatchdog() : nullptr);
    plugin->deAlloc(record);
  }
  m_stepOutputs.remove(aStepId);
  reportKeptBytes();
}

void KVEffect::freeStepOutputs() {
  // Every record this object made, also those of failed or freed steps,
  // goes back to the plug-in that filled it and is then destroyed.
  const KVScriptWatchdog::PluginWork work(m_engine ? m_engine->scriptWatchdog() : nullptr);
  for (auto it = m_stepImages.constBegin(); it != m_stepImages.constEnd(); ++it) {
    KVPImage* record = it.value();
    if (!record) continue;
    KVEffectInterface* plugin = m_stepPlugins.value(it.key(), nullptr);
    if (plugin && (m_stepOutputs.value(it.key()) == record || record->plane[0])) plugin->deAlloc(record);
    delete record;
  }
  m_stepImages.clear();
  m_stepOutputs.clear();
  m_stepPlugins.clear();
  reportKeptBytes();
}

void KVEffect::reportKeptBytes() const {
  KVScriptWatchdog* watchdog = m_engine ? m_engine->scriptWatchdog() : nullptr;
  if (!watchdog) return;
  int64_t bytes = 0;
  for (const KVPImage* record : m_stepImages) {
    if (!record || record->pitch <= 0 || record->height <= 0) continue;
    for (int p = 0; p < std::min(record->numPlane, 4); ++p)
      if (record->plane[p]) bytes += int64_t(record->pitch) * record->height;
  }
  watchdog->setKeptBytes(bytes);
}

void KVEffect::clearCashedImages() {
  freeStepOutputs();
  resetRun();
}

void KVEffect::prepareForReApply() {
  if (!m_finalStep) return;
  if (m_final) freeStepOutputs();
  resetRun();
}

// ---- masks -------------------------------------------------------------------------------

void KVEffect::setMaskFilename(const QString& aFilename) {
  enter("setMaskFilename");
  if (m_maskFileSent || !m_engine) return;
  KVEffectInterface* plugin = m_engine->getPluginForEffect(m_currentEffect);
  if (!plugin) return;
  plugin->setMaskFilename(m_engine->masksPath() + QStringLiteral("/") + aFilename);
  m_maskFileSent = true;
}

bool KVEffect::checkMask(int aIndex) const {
  if (!m_engine) return false;
  const KVPImageList masks = m_engine->inputMasks();
  return aIndex >= 0 && aIndex < masks.size() && masks.at(aIndex) != nullptr;
}

QString KVEffect::getDLLErrorString() const {
  KVEffectInterface* plugin = m_engine ? m_engine->getPluginForEffect(m_currentEffect) : nullptr;
  return plugin ? plugin->errorString() : QString();
}
