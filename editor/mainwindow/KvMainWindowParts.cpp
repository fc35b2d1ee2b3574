// The small entry points of the main window that construction reaches:
// the zoom controls, the mouse mode, the undo requests,
// the floating preset preview, the first-run guide, the view hand-back and
// the effects list widget.

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "KvMainWindow.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KVFirstTimeUI.h"
#include "mainwindow/KvImProc.h"
#include "mainwindow/KvTrimapHist.h"
#include "mainwindow/MyImageData.h"
#include "presets/KVPresetPreviewWidget.h"
#include "shell/KvTrace.h"

namespace {

// A resource that cannot be opened gives a null string, so the button simply gets no style rules
// of its own.
QString zoomStyleSheet() {
  QFile file(QStringLiteral(":/qss/toolbutton.qss"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// ---- zoom controls -----------------------------------------------------------------

void KvMainWindow::createZoomButtons() {
  zoomMenu = new QMenu(this);
  struct Row {
    const char* text;
    const char* slot;
  };
  // The row order is both the order in the menu and the index into zoomActions: 400% is 0, Fit is
  // 4, 50% is 5. zoomActions needs a slot for each row, because the loop does not check its bound.
  const Row rows[] = {{"400%", SLOT(zoom400())}, {"300%", SLOT(zoom300())}, {"200%", SLOT(zoom200())},
                      {"100%", SLOT(zoom100())}, {"Fit", SLOT(zoomFit())},   {"50%", SLOT(zoom50())}};
  int i = 0;
  for (const Row& row : rows) {
    QAction* action = zoomMenu->addAction(tr(row.text));
    // The slot comes from the table as text, so a misspelled name still compiles and only shows as
    // a connect warning at run time.
    connect(action, SIGNAL(triggered()), this, row.slot);
    zoomActions[i++] = action;
  }

  zoomButton = new QToolButton(this);
  zoomButton->setToolTip(tr("Zoom Options"));
  zoomButton->setFixedSize(50, 20);
  zoomButton->setAutoRaise(true);
  zoomButton->setPopupMode(QToolButton::InstantPopup);
  zoomButton->setMenu(zoomMenu);
  zoomButton->setText(zoomText);

  zoomToggleButton = new QToolButton(this);
  zoomToggleButton->setFixedSize(20, 20);
  zoomToggleButton->setIcon(QIcon(QStringLiteral(":/images/icons/221Icons/BWIcons221_0000s_0009_magnifier_48.png")));
  zoomToggleButton->setIconSize(QSize(13, 13));
  zoomToggleButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  zoomToggleButton->setAutoRaise(true);
  zoomToggleButton->setToolTip(tr("Toggle Zoom In/Out"));
  zoomToggleButton->setStyleSheet(zoomStyleSheet());
  // Acts on mouse down, not on release as clicked() would.
  connect(zoomToggleButton, SIGNAL(pressed()), this, SLOT(toggleZoom()));
  zoomButton->installEventFilter(this);
  zoomToggleButton->installEventFilter(this);

  // Made without a parent: it still has to be placed in a widget or another layout. The buttons
  // are already children of the window.
  zoomLayout = new QHBoxLayout();
  zoomLayout->setContentsMargins(0, 0, 10, 0);
  zoomLayout->addWidget(zoomToggleButton);
  zoomLayout->addSpacing(0);
  zoomLayout->addWidget(zoomButton);
}

// ---- tools -------------------------------------------------------------------------

void KvMainWindow::setMouseMode(KvImage::MMODE mode) {
  // Kept in the window too, so that updateParamUndoRedoButtons() can put it back on the first
  // canvas.
  mouseMode = mode;
  for (int i = 0; i < numViews; ++i)
    if (views[i]) views[i]->canvas()->m_mode = mode;
}

// ---- undo --------------------------------------------------------------------------

void KvMainWindow::onUndoRedoRequest(int histCmd, int histType) {
  // 0 clears the history, 1 records a step, 2 undoes and 3 redoes; other values change no history
  // but still reach the button check at the end.
  switch (histCmd) {
    case 0:
      history->clearAll();
      break;
    case 1: {
      kvHistData record;
      record.kind = histType;
      record.effect = currentFilter;
      record.brush = histType == 1 ? selectiveBrush : 0;
      // Added before keepMaskSteps() below, so that call already sees the new step.
      history->add(record);
      // A mask edit has its parameters too (a stroke switches its group
      // on): every step restores both, as they were.
      if (histType == 0 || histType == 1) emit requestParamUndoRedo(1);
      if (histType == 1) {
        // Must precede the undoDepth() call: with a direct connection the receiver has run by
        // then, and the depth read is the one after this edit.
        emit requestTrimapUndoRedo(1);
        // Edits whose mask states the history has dropped stay steps of
        // their parameters.
        if (const KvTrimapHist* masks = imageData->maskHistory(selectiveBrush))
          history->keepMaskSteps(selectiveBrush, masks->undoDepth());
      }
      break;
    }
    case 2:
      history->undo();
      break;
    case 3:
      history->redo();
      break;
    default:
      break;
  }
  if (maskToolStatus() != maskToolStatusShown) updateButtonsEnable();
}

void KvMainWindow::setEnableUndoReDo(int histStatus) {
  // Stored so that the buttons can be refreshed later without a new status.
  paramUndoStatus = histStatus;
  updateParamUndoRedoButtons();
}

void KvMainWindow::updateParamUndoRedoButtons() {
  undoButton->setEnabled(paramUndoStatus & KVHIST_CAN_UNDO);
  redoButton->setEnabled(paramUndoStatus & KVHIST_CAN_REDO);
  // Only the first canvas gets the window's mode back here; setMouseMode() reaches the others.
  if (views[0]) views[0]->canvas()->m_mode = KvImage::MMODE(mouseMode);
}

// ---- preset preview ------------------------------------------------------------------

void KvMainWindow::initPresetPreview() {
  // The same number goes to the widget below; change both together, since previewSize() reports
  // this one.
  presetPreviewSize = 500;
  presetPreview = new KVPresetPreviewWidget(500, this, true, false);
  presetPreview->hide();
}

int KvMainWindow::previewSize() { return presetPreviewSize; }

// ---- first-run guide ------------------------------------------------------------------

void KvMainWindow::showFirstTimeUI() {
  // setDefaultParams() sets noUI, so a run fed from preset values opens no guide.
  if (noUI) return;
  // A missing key counts as false, so the guide keeps appearing until true is stored under it.
  if (QSettings().value(QLatin1String(KVFirstTimeUI::kSettingKey), false).toBool()) return;
  focedShowFirstTimeUI();
}

void KvMainWindow::focedShowFirstTimeUI() {
  if (firstTimeUI) return;  // one guide at a time
  firstTimeUI = new KVFirstTimeUI();
  firstTimeUI->show();
}

// ---- views ---------------------------------------------------------------------------

QImage* KvMainWindow::getViewImagePtr() {
  // With two views the second image is chosen, unless mode 3 is in the first view alone: modes 3
  // and 0 give image 0, while 0 and 3, or 3 and 3, give image 1.
  if (numViews < 2) return viewImages[0];
  if (viewModes[0] == 3 && viewModes[1] != 3) return viewImages[0];
  return viewImages[1];
}

// Goes by the view count alone, so for modes 3 and 0 it returns the second view although
// getViewImagePtr() picks the first image.
ImageView* KvMainWindow::getImageViewPtr() { return numViews < 2 ? views[0] : views[1]; }

KvImage* KvMainWindow::activeCanvas() {
  QImage* image = getViewImagePtr();
  // Finds the view by the address of its image, so the canvas belongs to the image
  // getViewImagePtr() chose; without a match the first canvas serves, or null if there is no first
  // view.
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i] && viewImages[i] == image) return views[i]->canvas();
  return views[0] ? views[0]->canvas() : nullptr;
}

void KvMainWindow::getIccInfo(KVICCInfo* info) {
  if (!info) return;
  // Without the image processor the caller's struct is reset, so no earlier values remain in it.
  if (gKvImProc_p)
    gKvImProc_p->GetIccInfo(this, info);
  else
    *info = KVICCInfo{};
}

// Can be null; callers must test it as the window's own methods do.
KVFilterModuleInterace* KvMainWindow::filterEngine() { return engine; }

QFileInfo KvMainWindow::currentEffectFile() { return currentFilterFile; }

// ---- effects list --------------------------------------------------------------------

void KvMainWindow::createFilterItems() {
  effectsList = new QListWidget(this);
  effectsList->setSpacing(3);
  effectsList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  effectsList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  effectsList->setMouseTracking(true);
  effectsList->setMinimumSize(200, 100);
  // A fixed size sets minimum and maximum alike, so these two calls replace the 200 by 100 minimum
  // above.
  effectsList->setFixedWidth(265);
  effectsList->setFixedHeight(265);
  effectsList->setFrameStyle(QFrame::Sunken | QFrame::StyledPanel);
  effectsList->setToolTip(tr("Displays all installed effects. Click on an effect to select it."));
  effectsList->installEventFilter(this);
  effectsListLayout = new QVBoxLayout();
  effectsListLayout->addWidget(effectsList);
  // Only a mouse click on an item arrives here; moving the current row by keyboard or from code
  // does not.
  connect(effectsList, SIGNAL(itemClicked(QListWidgetItem*)), this, SLOT(filterItemSelected(QListWidgetItem*)));
}
