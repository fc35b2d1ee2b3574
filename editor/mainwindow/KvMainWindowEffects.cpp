// The effects list and effect selection: the list in the engine's priority
// order, setting an effect up (panel, tool control, brush values, tips,
// render), the engine's debounced selection requests and the panel's
// signals (tool groups, tool commands, undo points).

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFrame>
#include <QListWidget>
#include <QTimer>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImProc.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "presets/KvPresets.h"
#include "shell/KvTrace.h"

namespace {

const char kMaskTools[] = "masktools";
const char kSmartMaskTool[] = "smartmasktool";
const char kBrushTool[] = "brushtool";

// Numbered slots of a tool parameter.
enum ToolSlot : int {
  kSlotOn = 0,
  kSlotSize = 8,
  kSlotLevel = 9,
  kSlotHardness = 13,
  kSlotEdgeAwareness = 14,
  kSlotOpacity = 15
};

// Engine requests within this time lead to one selection.
constexpr int kSelectDebounceMs = 300;

bool isToolKind(const QString& kind) {
  return kvIsParamKind(kind, kMaskTools) || kvIsParamKind(kind, kSmartMaskTool) || kvIsParamKind(kind, kBrushTool);
}

}  // namespace

// ---- the list ------------------------------------------------------------------------

void KvMainWindow::showFilters() {
  if (!engine || !effectsList) return;
  const QMap<QString, int> priorities = engine->getFilterPriorityMap();
  QStringList displayNames;
  for (int i = 0; i < priorities.size(); ++i) {
    const QString name = priorities.key(i);  // empty when no effect has it
    const QString display = QCoreApplication::translate("QObject", name.toUtf8().constData());
    effectNames.insert(display, name);
    effectNames.insert(name, name);
    displayNames.append(display);
  }
  effectsList->insertItems(0, displayNames);
}

// ---- selection -------------------------------------------------------------------------

void KvMainWindow::filterAtIndexSelected(int idx) {
  QListWidgetItem* item = effectsList && idx >= 0 && idx < effectsList->count() ? effectsList->item(idx) : nullptr;
  filterItemSelected(item);
}

void KvMainWindow::filterItemSelected(QListWidgetItem* item) {
  // 1. Tool state back to viewing.
  toolCommand = -1;
  selectiveBrush = 0;
  setMouseMode(KvImage::MM_VIEW);
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MM_VIEW);

  // 2-5. Panel frame, effect, engine set-up and the list's tool tip.
  const QString name = item ? effectNames.value(item->text()) : QString();
  currentFilter = name;
  currentFilterFile = filterFiles.value(name);
  const KVFilterInfo info = setupSelectedFilter();

  // 6. Start-up selection: only the zoom.
  if (!doFilterEnabled) {
    if (info.zoomsupport == 3)
      zoomFit();
    else
      zoomChanged();
    doFilterEnabled = true;
  }

  // 7. Progress record and the panel's controls.
  progress = KVProgress{kProgressRange, kProgressRange, progProc, this, 0};
  engine->setProgressBar(&progress);
  engine->getFilterUI(panelFrame, panelLayout, 240);

  // 8. Before start-up ends the image data learns the visible part.
  if (!ready && views[0]) {
    QRect rect = views[0]->canvas()->getViewImageRect();
    imageData->setInRectDec(rect, views[0]->canvas()->getViewImageDec());
  }

  // 9-11. The effect's tool control and the window's brush values.
  if (findToolControl()) {
    engine->updateParamValue(toolGroup, toolParam, kSlotSize, brushSize);
    if (kvIsParamKind(toolKind, kSmartMaskTool)) {
      engine->updateParamValue(toolGroup, toolParam, kSlotLevel, brushValue);
    } else if (kvIsParamKind(toolKind, kBrushTool)) {
      engine->updateParamValue(toolGroup, toolParam, kSlotLevel, brushValue);
      engine->updateParamValue(toolGroup, toolParam, kSlotHardness, 1.0);
      engine->updateParamValue(toolGroup, toolParam, kSlotOpacity, 0.25);
      engine->updateParamValue(toolGroup, toolParam, kSlotEdgeAwareness, 0.5);
    }
  }

  // 12. Fresh preview images.
  imageData->setupIOImages();
  if (ready) gotoPreviewMode();

  // 13. Depth-map tip.
  if (info.needsInputMask)
    provideTip(depthMapReady ? 1 : 0);
  else
    provideTip(depthMapReady ? 2 : 3);

  // 14-17.
  if (ready) callDoFilter();
  if (!presetsPanelUpdated) {
    presetsPanelUpdated = true;
    if (presetsPanel) presetsPanel->doUpdate();
  }
  imageData->resetIOImageROI();
  imageData->setupIOImages();
  if (!selectingProgrammatically) emit requestUndoRedo(1, 0);
}

KVFilterInfo KvMainWindow::setupSelectedFilter() {
  delete panelFrame;
  panelFrame = nullptr;
  delete panelLayout;
  panelLayout = new QVBoxLayout();
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(3);
  panelLayout->setAlignment(Qt::AlignTop);
  panelFrame = new QFrame(this);
  panelFrame->setFrameStyle(QFrame::StyledPanel);
  panelLayout->addWidget(panelFrame);
  if (panelContainer) {
    if (auto* box = qobject_cast<QBoxLayout*>(panelContainer->layout()))
      box->addLayout(panelLayout);
    else if (!panelContainer->layout())
      panelContainer->setLayout(panelLayout);
  }

  engine->setupFilter(currentFilterFile);
  const KVFilterInfo info = engine->filterInfo();
  if (effectsList)
    effectsList->setToolTip(QCoreApplication::translate("ClassicCollection", info.about.toUtf8().constData()));
  return info;
}

bool KvMainWindow::findToolControl() {
  currentGroups.clear();
  currentGroups = engine->uiGroups();
  for (auto g = currentGroups.constBegin(); g != currentGroups.constEnd(); ++g) {
    if (!g.value()) continue;
    for (auto p = g.value()->params.constBegin(); p != g.value()->params.constEnd(); ++p) {
      if (!isToolKind(p.value().type)) continue;
      toolGroup = g.key();
      toolKind = p.value().type.toLower();
      toolParam = p.value().name.isEmpty() ? p.key() : p.value().name;
      return true;
    }
  }
  return false;
}

void KvMainWindow::filterItemSelectedFromFE(QListWidgetItem* item) {
  if (!item || !effectsList) return;
  const QString name = effectNames.value(item->text());
  if (name.isEmpty() || name == currentFilter) return;
  effectsList->setCurrentItem(item);
  effectsList->setFocus();
  item->setSelected(true);
  if (filterSelectTimer->isActive()) filterSelectTimer->stop();
  filterSelectTimer->start(kSelectDebounceMs);
}

void KvMainWindow::handleFilterSelectedFromFETimer() {
  toolCommand = -1;
  selectiveBrush = 0;
  QListWidgetItem* item = effectsList ? effectsList->currentItem() : nullptr;
  const QString name = item ? effectNames.value(item->text()) : QString();
  currentFilter = name;
  currentFilterFile = filterFiles.value(name);
  setupSelectedFilter();
  engine->getFilterUI(panelFrame, panelLayout, 240);
  panelLayout->addStretch();
  findToolControl();
}

void KvMainWindow::onSelectFilterItem(QString aEffectName) {
  const QString name = effectNames.value(aEffectName);
  if (name.isEmpty() || name == currentFilter || !effectsList) return;
  const QList<QListWidgetItem*> items = effectsList->findItems(name, Qt::MatchExactly);
  if (items.isEmpty()) return;
  doFilterEnabled = false;
  filterItemSelectedFromFE(items.first());
  doFilterEnabled = true;
}

// ---- panel signals ---------------------------------------------------------------------

void KvMainWindow::onFilterUIGroupChanged(QString grpName, bool newState) {
  if (grpName != toolGroup) return;
  if (!newState) {
    if (applyingPreset) return;
    setMouseMode(KvImage::MM_VIEW);
    for (int i = 0; i < numViews && i < kMaxViews; ++i)
      if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MM_VIEW);
    imageData->resetIOImageROI();
    toolCommand = -1;
    return;
  }
  if (kvIsParamKind(toolKind, kBrushTool)) {
    setBrush(KvImage::MM_PAINT, KvImage::BM_DRAW, 3, (brushSize - 1) / 2, brushHardness);
    imageData->m_brushValue = uchar(brushValue);
    updateMaskView();
    engine->updateParamValue(toolGroup, toolParam, kSlotOn, 1.0);
    engine->updateParamValue(toolGroup, toolParam, kSlotSize, brushSize);
    engine->updateParamValue(toolGroup, toolParam, kSlotLevel, brushValue);
    engine->updateParamValue(toolGroup, toolParam, kSlotHardness, brushHardness);
    engine->updateParamValue(toolGroup, toolParam, kSlotOpacity, brushOpacity);
    engine->updateParamValue(toolGroup, toolParam, kSlotEdgeAwareness, brushEdgeAwareness);
    toolCommand = 8;
    selectiveBrushChanged(selectiveBrush != 0 ? selectiveBrush : 1);
    callDoFilter();
    unsetCursor();
  }
  if (depthMapReady) updateMaskView();
}

void KvMainWindow::onFilterUISignaled(int tid, double value, QString /*grpName*/, QString /*paramName*/) {
  const int r = (brushSize - 1) / 2;
  const bool masks = kvIsParamKind(toolKind, kMaskTools);
  const bool smart = kvIsParamKind(toolKind, kSmartMaskTool);
  const bool brush = kvIsParamKind(toolKind, kBrushTool);
  auto tip = [this](const char* text) { updateStatusTip(tr(text), false); };
  switch (tid) {
    case 0:  // keep
      if (masks) {
        toolCommand = 0;
        setBrush(KvImage::MM_BRUSH, KvImage::BM_DRAW, 1, r, 1.0f);
        tip("Brush over the area that you want to keep. ");
      } else if (smart) {
        setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 1, r, 1.0f);
        setBrushValue(255);
      } else if (brush) {
        imageData->m_brushValue = uchar(brushValue);
        imageData->m_brushOpacity = brushOpacity;
        engine->updateParamValue(toolGroup, toolParam, kSlotLevel, brushValue);
      }
      break;
    case 1:  // cut
      if (masks) {
        toolCommand = 1;
        setBrush(KvImage::MM_BRUSH, KvImage::BM_DRAW, 0, r, 1.0f);
        tip("Brush over the area that you want to cut. ");
      } else if (smart) {
        setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 0, r, 1.0f);
        setBrushValue(0);
      } else if (brush) {
        imageData->m_brushValue = 0;
        imageData->m_brushOpacity = 1.0f;
        engine->updateParamValue(toolGroup, toolParam, kSlotLevel, 0.0);
      }
      break;
    case 2:  // compute
      toolCommand = 2;
      setBrush(KvImage::MM_BRUSH, KvImage::BM_DRAW, 2, r, 1.0f);
      tip("Brush over the area that you want to compute. ");
      break;
    case 3:
      toolCommand = 3;
      setFillType(1);
      tip("Fill over the area that you want to keep. ");
      break;
    case 4:
      toolCommand = 4;
      setFillType(0);
      tip("Fill over the area that you want to cut. ");
      break;
    case 5:
      toolCommand = 5;
      setFillType(2);
      tip("Fill over the area that you want to compute. ");
      break;
    case 6: undoTrimapChange(); break;
    case 7: redoTrimapChange(); break;
    case 8:
      setBrushSize(int(value));
      unsetCursor();
      break;
    case 9: setBrushValue(int(value)); break;
    case 10: setGradientEndValue(int(value)); break;
    case 13:
      brushHardness = float(value);
      for (int i = 0; i < numViews && i < kMaxViews; ++i)
        if (views[i]) {
          views[i]->canvas()->m_hardness = float(value);
          views[i]->canvas()->setMyCursor(KvImage::MMODE(mouseMode));
        }
      imageData->m_brushHardness = float(value);
      unsetCursor();
      break;
    case 14:
      brushEdgeAwareness = float(value);
      imageData->m_brushEdgeAwareness = float(value);
      break;
    case 15:
      brushOpacity = float(value);
      imageData->m_brushOpacity = float(value);
      break;
    case 16:
      resetMask(selectiveBrush);
      imageData->resetIOImageROI();
      callDoFilter();
      break;
    case 17: fillMaskWith(int(value)); break;
    case 19:
      if (value != 0.0) {
        provideTip(7);
        saveToolState();
        setMouseMode(KvImage::MM_GRADIENT);
        for (int i = 0; i < numViews && i < kMaxViews; ++i)
          if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MM_GRADIENT);
      } else {
        setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 3, r, 1.0f);
      }
      break;
    case 20:
      setMouseMode(KvImage::MM_PICK_CENTER);
      for (int i = 0; i < numViews && i < kMaxViews; ++i)
        if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MM_PICK_CENTER);
      updateStatusTip(tr("Click on image to Make a selection of the focus center. "), false);
      provideTip(8);
      break;
    case 21: setBrushCursor(KvImage::MMODE(mouseMode), int(value), int(brushHardness * value), 1.0); break;
    case 22: setBrushCursor(KvImage::MMODE(mouseMode), brushSize, int(brushSize * value), 1.0); break;
    case 23: selectiveBrushChanged(3); break;
    case 24: selectiveBrushChanged(1); break;
    case 25: selectiveBrushChanged(2); break;
    case 26: selectiveBrushChanged(4); break;
    case 27: selectiveBrushChanged(5); break;
    case 28: selectiveBrushChanged(6); break;
    default: break;  // 11, 12, 18 and others
  }
}

void KvMainWindow::handleFilterUIChanged() {
  emit requestUndoRedo(1, 0);
  QTimer::singleShot(10, this, SLOT(redoLoupe()));
}

void KvMainWindow::doSliderChange(KvSlider* /*slider*/) {
  kvTrace("KQ-MainWindow::doSliderChange()", "begin");
  kvTrace("KQ-MainWindow::doSliderChange()", "end");
}

void KvMainWindow::doViewChanged() {
  kvTrace("KQ-MainWindow::doViewChanged()", "begin");
  if (ready && (viewModes[0] == 3 || (numViews == 2 && viewModes[1] == 3))) callDoFilter();
  kvTrace("KQ-MainWindow::doViewChanged() - end", QVariant(ready));
}
