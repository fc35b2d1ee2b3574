// The effect object's step slots: what a script's "doFilter()" calls to run
// effect steps through the plug-ins. Here are their entries (last call,
// phase, status gate), the choice of the step's effect with its "not
// served" error, the run's end and the small queries; building the plug-in
// records, running the step and keeping its output are the step runner's.

#include "KVEffect.h"
#include "KVFiltersAndEffectsModule.h"

int KVEffect::applyEffect() {
  enter("applyEffect");
  return 0;
}

int KVEffect::applyFinalEffect() {
  enter("applyFinalEffect");
  applyEffect();
  // The final step ends the run.
  m_phase = QLatin1String(kPhaseSetup);
  m_lastCall.clear();
  return 0;
}

void KVEffect::prepareEffect(const QString& aEffect, bool /*aSaveOutput*/) {
  enter("prepareEffect");
  if (m_status != KVFE_RESULT_OK) return;
  if (!m_engine || !m_engine->getPluginForEffect(aEffect)) {
    reportScriptError(KVSTEP_NO_PLUGIN, aEffect);
    return;
  }
  m_currentEffect = aEffect.toLower();
}

void KVEffect::useOutputOf(int /*aStepId*/) { enter("useOutputOf"); }

void KVEffect::useMaskOutputOf(int /*aStepId*/) { enter("useMaskOutputOf"); }

void KVEffect::useSteps(const QList<int>& /*aSteps*/) { enter("useSteps"); }

void KVEffect::freeOutputOf(int /*aStepId*/) { enter("freeOutputOf"); }

void KVEffect::setValue(const QString& /*aDLLParam*/, float /*aValue*/) { enter("setValue"); }

void KVEffect::setMaskFilename(const QString& /*aFilename*/) { enter("setMaskFilename"); }

void KVEffect::setSpecialCase(int aSpecialCase) { m_specialCase = aSpecialCase; }

bool KVEffect::checkMask(int aIndex) const {
  if (!m_engine) return false;
  const KVPImageList masks = m_engine->inputMasks();
  return aIndex >= 0 && aIndex < masks.size() && masks.at(aIndex) != nullptr;
}

void KVEffect::clearCashedImages() {
  // No step output is kept yet; the run's state goes back to its start.
  m_phase = QLatin1String(kPhaseSetup);
  m_lastCall.clear();
}

QString KVEffect::getDLLErrorString() const {
  KVEffectInterface* plugin = m_engine ? m_engine->getPluginForEffect(m_currentEffect) : nullptr;
  return plugin ? plugin->errorString() : QString();
}
