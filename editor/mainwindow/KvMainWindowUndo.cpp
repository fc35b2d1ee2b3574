// Undo and redo: one history of what the user did, stepped by the window's
// buttons and by the brush panels' own. Every step restores the parameters
// it left (the image data's parameter history holds one state per step); a
// mask edit also moves the history of the mask it edited (one per brush),
// and the preview is rendered once with both.
// Recording (onUndoRedoRequest) and the parameter buttons' update live
// with the window's small entry points (KvMainWindowParts.cpp).

#include <QListWidget>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/KvHistory.h"
#include "mainwindow/MyImageData.h"
#include "panel/KvToolCodes.h"

namespace {

constexpr int kUndoRequest = 2;
constexpr int kRedoRequest = 3;

}  // namespace

void KvMainWindow::undoToolButtonClicked() { emit requestUndoRedo(kUndoRequest, 0); }

void KvMainWindow::redoToolButtonClicked() { emit requestUndoRedo(kRedoRequest, 0); }

// record is the state to return to; the step undone is the one the history
// has just moved onto its redo stack.
void KvMainWindow::doUndo(const kvHistData& record) {
  const QVector<kvHistData>& undone = history->redoStack();
  stepHistory(record.effect, undone.isEmpty() ? record : undone.last(), kUndoRequest);
}

void KvMainWindow::doRedo(const kvHistData& record) { stepHistory(record.effect, record, kRedoRequest); }

void KvMainWindow::stepHistory(const QString& effect, const kvHistData& step, int request) {
  const QString name = effectNames.value(effect);
  // The effect comes back first, without a record of its own.
  selectingProgrammatically = true;
  if (name != currentFilter && effectsList) {
    const QList<QListWidgetItem*> items = effectsList->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (!items.isEmpty()) {
      filterItemSelected(items.first());
      effectsList->setCurrentItem(items.first());
    }
  }
  if (step.kind == 1) {
    // On the mask the step edited; the brush in use (the one its tool
    // panel paints with) stays in use.
    const int inUse = selectiveBrush;
    if (step.brush != inUse) selectiveBrushChanged(step.brush);
    imageData->stepMaskHistory(request);
    if (selectiveBrush != inUse) selectiveBrushChanged(inUse);
    engine->setMaskQImage(imageData->maskImage(), toolGroup);
  }
  // Every step holds its parameters: restored, and rendered once with the
  // mask the step left.
  imageData->paramHistoryRequest(request);
  selectingProgrammatically = false;
}

void KvMainWindow::setEnableTrimapUndoReDo(int histStatus) {
  trimapUndoStatus = histStatus;
  updateButtonsEnable();
}

int KvMainWindow::maskToolStatus() const {
  const auto ofThisBrush = [this](const QVector<kvHistData>& steps) {
    return !steps.isEmpty() && steps.last().kind == 1 && steps.last().brush == selectiveBrush;
  };
  int status = 0;
  if ((trimapUndoStatus & KVHIST_CAN_UNDO) && history && history->undoStack().size() > 1 &&
      ofThisBrush(history->undoStack()))
    status |= KVHIST_CAN_UNDO;
  if ((trimapUndoStatus & KVHIST_CAN_REDO) && history && ofThisBrush(history->redoStack())) status |= KVHIST_CAN_REDO;
  return status;
}

void KvMainWindow::updateButtonsEnable() {
  maskToolStatusShown = maskToolStatus();
  engine->setEnableDoFilter(false);
  engine->updateParamValue(toolGroup, toolParam, KvToolCode::Undo, double(maskToolStatusShown & KVHIST_CAN_UNDO));
  engine->updateParamValue(toolGroup, toolParam, KvToolCode::Redo, double(maskToolStatusShown & KVHIST_CAN_REDO));
  maskDirty = true;
  engine->setEnableDoFilter(true);
}

// The brush panel's undo and redo step the window's one history, so the
// mask, the boxes and the preview stay together.
void KvMainWindow::undoTrimapChange() {
  if (maskToolStatus() & KVHIST_CAN_UNDO) emit requestUndoRedo(kUndoRequest, 0);
  updateMaskView();
}

void KvMainWindow::redoTrimapChange() {
  if (maskToolStatus() & KVHIST_CAN_REDO) emit requestUndoRedo(kRedoRequest, 0);
  updateMaskView();
}
