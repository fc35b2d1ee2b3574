// Undo and redo: the window's record history is stepped by its buttons, and
// each step is carried out on the image data's parameter or mask history;
// the buttons and the mask tool's undo and redo follow those histories.
// Recording (onUndoRedoRequest) and the parameter buttons' update live
// with the window's small entry points (KvMainWindowParts.cpp).

#include <QListWidget>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "panel/KvToolCodes.h"

namespace {

constexpr int kUndoRequest = 2;
constexpr int kRedoRequest = 3;

}  // namespace

void KvMainWindow::undoToolButtonClicked() { emit requestUndoRedo(kUndoRequest, 0); }

void KvMainWindow::redoToolButtonClicked() { emit requestUndoRedo(kRedoRequest, 0); }

void KvMainWindow::doUndo(const kvHistData& record) { stepHistory(record, kUndoRequest); }

void KvMainWindow::doRedo(const kvHistData& record) { stepHistory(record, kRedoRequest); }

void KvMainWindow::stepHistory(const kvHistData& record, int request) {
  const QString name = effectNames.value(record.effect);
  if (record.kind == 0) {
    // The record's effect comes back first, without a record of its own.
    selectingProgrammatically = true;
    if (name != currentFilter && effectsList) {
      const QList<QListWidgetItem*> items = effectsList->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
      if (!items.isEmpty()) {
        filterItemSelected(items.first());
        effectsList->setCurrentItem(items.first());
      }
    }
    imageData->paramHistoryRequest(request);
    selectingProgrammatically = false;
  } else if (record.kind == 1) {
    if (record.brush != selectiveBrush) selectiveBrushChanged(record.brush);
    imageData->trimapHistoryRequest(request);
    engine->setMaskQImage(imageData->maskImage(), toolGroup);
  }
}

void KvMainWindow::setEnableTrimapUndoReDo(int histStatus) {
  trimapUndoStatus = histStatus;
  updateButtonsEnable();
}

void KvMainWindow::updateButtonsEnable() {
  engine->setEnableDoFilter(false);
  engine->updateParamValue(toolGroup, toolParam, KvToolCode::Undo, double(trimapUndoStatus & KVHIST_CAN_UNDO));
  engine->updateParamValue(toolGroup, toolParam, KvToolCode::Redo, double(trimapUndoStatus & KVHIST_CAN_REDO));
  maskDirty = true;
  engine->setEnableDoFilter(true);
}

void KvMainWindow::undoTrimapChange() {
  emit requestTrimapUndoRedo(kUndoRequest);
  updateMaskView();
}

void KvMainWindow::redoTrimapChange() {
  emit requestTrimapUndoRedo(kRedoRequest);
  updateMaskView();
}
