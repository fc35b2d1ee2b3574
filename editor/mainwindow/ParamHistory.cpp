/*
 * Steps an effect's parameters back and forth between recorded snapshots. add empties the redo
 * stack and pushes; undo and redo move one entry across and pass the new top of the undo stack to
 * restore, which writes it into the engine and then runs the filter. A snapshot that is dropped
 * goes through release, which deletes its groups.
 */
#include "ParamHistory.h"

#include "KvHistory.h"
#include "KvImageData.h"
#include "KvMainWindowInterface.h"
#include "filterengine/KVFilterModuleInterace.h"

ParamHistory::ParamHistory(KvImageData* imageData, KvMainWindowInterface* window)
    : m_imageData(imageData), m_mainWindow(window) {}

ParamHistory::~ParamHistory() { clearAll(); }

void ParamHistory::release(const KVFilterParamGroupMap& snapshot) {
  for (KVFilterParamGroup* group : snapshot) delete group;
}

void ParamHistory::add(const KVFilterParamGroupMap& snapshot) {
  clearRedo();
  if (m_undo.size() < m_maxDepth)
    m_undo.push_back(snapshot);
  else
    release(snapshot);  // refused: nobody else would own its groups
}

// By value: writing the panel may record a new snapshot, which can move the
// stack the snapshot came from.
void ParamHistory::restore(KVFilterParamGroupMap snapshot) {
  KVFilterModuleInterace* engine = m_mainWindow ? m_mainWindow->filterEngine() : nullptr;
  if (engine) {
    engine->setEnableGroup(false);
    engine->updateUIGroups(snapshot);
    engine->setEnableGroup(true);
  }
  if (m_imageData) m_imageData->doFilter(m_mainWindow ? m_mainWindow->currentEffectFile() : QFileInfo());
}

bool ParamHistory::undo() {
  if (m_undo.size() < 2) return false;
  // takeLast moves the entry with its groups still alive; releasing it here would leave redo with
  // dangling pointers.
  m_redo.push_back(m_undo.takeLast());
  restore(m_undo.last());
  return true;
}

bool ParamHistory::redo() {
  if (m_redo.isEmpty()) return false;
  m_undo.push_back(m_redo.takeLast());
  restore(m_undo.last());
  return true;
}

int ParamHistory::status() const {
  // After three adds and one undo, two entries remain and one can be redone, so both bits are set.
  return (m_undo.size() > 1 ? KVHIST_CAN_UNDO : 0) | (m_redo.isEmpty() ? 0 : KVHIST_CAN_REDO);
}

void ParamHistory::clearUndo() {
  while (!m_undo.isEmpty()) release(m_undo.takeLast());
}

void ParamHistory::clearRedo() {
  while (!m_redo.isEmpty()) release(m_redo.takeLast());
}

void ParamHistory::clearAll() {
  clearUndo();
  clearRedo();
}
