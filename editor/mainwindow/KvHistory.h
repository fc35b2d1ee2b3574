#pragma once
// The main window's undo history: one record per user-visible step, telling
// which effect was current and which sub-history (parameters or mask) holds
// the step. Like the parameter history it holds states, not actions: the top
// of the undo stack describes the current state, the bottom entry the base
// state, which is never undone.

#include <QString>
#include <QVector>

class KvMainWindowInterface;

// One main-window history record, held by value.
struct kvHistData {
  int kind = 0;    // 0 the parameter history holds the step, 1 the mask history
  QString effect;  // the effect current when the step was recorded
  int brush = 0;   // kind 1: the selective brush then current; 0 for kind 0
};

inline bool operator==(const kvHistData& a, const kvHistData& b) {
  return a.kind == b.kind && a.effect == b.effect && a.brush == b.brush;
}

// Status bits shared by both histories.
enum KvHistoryStatus : int { KVHIST_CAN_UNDO = 1, KVHIST_CAN_REDO = 2 };

class KvHistory {
 public:
  static constexpr int kMaxDepth = 1000;

  // The window carries out every undo and redo; it is not owned.
  explicit KvHistory(KvMainWindowInterface* window);
  ~KvHistory();
  KvHistory(const KvHistory&) = delete;
  KvHistory& operator=(const KvHistory&) = delete;

  // Drops the redo records, then records the step unless the undo stack is
  // full.
  void add(const kvHistData& record);
  // Moves the top record onto the redo stack and has the window return to
  // the record now on top. False, changing nothing, on the base entry alone.
  bool undo();
  // Moves the last undone record back and has the window redo it. False on
  // an empty redo stack.
  bool redo();
  // KVHIST_CAN_UNDO when more than one record is held, KVHIST_CAN_REDO when a
  // redo record exists.
  int status() const;

  void clearUndo();
  void clearRedo();
  void clearAll();

  // A mask step (kind 1) whose mask state is gone is carried out as a step
  // of the parameters alone (kind 0): every mask step, after the masks were
  // reset; or those of brush beyond its newest count on the undo stack,
  // after its mask history dropped its oldest states.
  void forgetMaskSteps();
  void keepMaskSteps(int brush, int count);

  const QVector<kvHistData>& undoStack() const { return m_undo; }
  const QVector<kvHistData>& redoStack() const { return m_redo; }

 private:
  QVector<kvHistData> m_undo;
  QVector<kvHistData> m_redo;
  int m_maxDepth = kMaxDepth;
  KvMainWindowInterface* m_mainWindow;
};
