#pragma once
// Undo history of the current effect's parameter values. Each entry is a
// snapshot of the effect's parameter groups as the filter engine hands it
// out (uiGroupsSnapshot); the top of the undo stack is the current state,
// the bottom entry the base state, which is never undone. Undo and redo
// write the snapshot being returned to back into the parameter panel and
// re-render the preview.
//
// The history owns the group objects of every snapshot it holds and deletes
// them when it drops the snapshot; moving a snapshot between the stacks
// keeps it alive.

#include <QVector>

#include "filterengine/KVFilterParams.h"

class KvImageData;
class KvMainWindowInterface;

class ParamHistory {
 public:
  static constexpr int kMaxDepth = 1000;

  // Neither the image data nor the window is owned.
  ParamHistory(KvImageData* imageData, KvMainWindowInterface* window);
  ~ParamHistory();
  ParamHistory(const ParamHistory&) = delete;
  ParamHistory& operator=(const ParamHistory&) = delete;

  // Takes the snapshot's groups over. Drops the redo snapshots first; at
  // the depth limit the new snapshot is not stored and its groups are
  // deleted at once.
  void add(const KVFilterParamGroupMap& snapshot);
  // Moves the top snapshot onto the redo stack, writes the one now on top
  // into the panel and re-renders. False, changing nothing, when only the
  // base snapshot is held.
  bool undo();
  // Moves the last undone snapshot back, writes it into the panel and
  // re-renders. False on an empty redo stack.
  bool redo();
  // 1 when more than one snapshot is held, 2 when a redo snapshot exists.
  int status() const;

  void clearUndo();
  void clearRedo();
  void clearAll();

  int undoCount() const { return m_undo.size(); }
  int redoCount() const { return m_redo.size(); }

 private:
  static void release(const KVFilterParamGroupMap& snapshot);
  void restore(KVFilterParamGroupMap snapshot);

  QVector<KVFilterParamGroupMap> m_undo;
  QVector<KVFilterParamGroupMap> m_redo;
  int m_maxDepth = kMaxDepth;
  KvImageData* m_imageData;
  KvMainWindowInterface* m_mainWindow;
};
