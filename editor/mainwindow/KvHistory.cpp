/*
 * Keeps two stacks of states for the main window and moves one record between them per step. Undo
 * needs two records: the popped top goes to the redo stack and the record beneath it is handed to
 * the window, while redo hands over the restored record itself.
 */
#include "KvHistory.h"

#include "KvMainWindowInterface.h"

KvHistory::KvHistory(KvMainWindowInterface* window) : m_mainWindow(window) {}

KvHistory::~KvHistory() { clearAll(); }

void KvHistory::add(const kvHistData& record) {
  clearRedo();
  if (m_undo.size() < m_maxDepth) m_undo.push_back(record);
}

bool KvHistory::undo() {
  if (m_undo.size() < 2) return false;
  m_redo.push_back(m_undo.takeLast());
  // A copy: the window may record further steps while it carries this out.
  const kvHistData previous = m_undo.last();
  if (m_mainWindow) m_mainWindow->doUndo(previous);
  return true;
}

bool KvHistory::redo() {
  if (m_redo.isEmpty()) return false;
  m_undo.push_back(m_redo.takeLast());
  const kvHistData restored = m_undo.last();
  if (m_mainWindow) m_mainWindow->doRedo(restored);
  return true;
}

int KvHistory::status() const {
  return (m_undo.size() > 1 ? KVHIST_CAN_UNDO : 0) | (m_redo.isEmpty() ? 0 : KVHIST_CAN_REDO);
}

void KvHistory::clearUndo() { m_undo.clear(); }

void KvHistory::clearRedo() { m_redo.clear(); }

void KvHistory::clearAll() {
  clearUndo();
  clearRedo();
}

void KvHistory::forgetMaskSteps() {
  for (QVector<kvHistData>* stack : {&m_undo, &m_redo})
    for (kvHistData& record : *stack)
      if (record.kind == 1) record = kvHistData{0, record.effect, 0};
}

// Walks from the newest record down, so with count 2 and five mask steps of the brush the top two
// stay and the lower three become kind 0. The redo stack is left alone.
void KvHistory::keepMaskSteps(int brush, int count) {
  int kept = 0;
  for (int i = m_undo.size() - 1; i >= 0; --i) {
    kvHistData& record = m_undo[i];
    if (record.kind != 1 || record.brush != brush) continue;
    if (kept < count)
      ++kept;
    else
      record = kvHistData{0, record.effect, 0};
  }
}
