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
#include "panel/KvToolCodes.h"
#include "presets/KvPresets.h"
#include "shell/KvTrace.h"

namespace {

// The parameter kinds that count as a tool control. adoptToolControl looks for them in the
// effect's groups, and the kind it finds decides which brush values go to the engine and how the
// panel's tool codes are carried out.
const char kMaskTools[] = "masktools";
const char kSmartMaskTool[] = "smartmasktool";
const char kBrushTool[] = "brushtool";

// Engine requests within this time lead to one selection.
constexpr int kSelectDebounceMs = 300;

bool isToolKind(const QString& kind) {
  return kvIsParamKind(kind, kMaskTools) || kvIsParamKind(kind, kSmartMaskTool) || kvIsParamKind(kind, kBrushTool);
}

}  // namespace

// ---- the list ------------------------------------------------------------------------

void KvMainWindow::showFilters() {
  if (!engine || !effectsList) return;
  // The map runs from name to priority, so the loop looks names up backwards, with the row number
  // as the priority. This relies on priorities that run from 0 to size - 1: with three effects, 0,
  // 1 and 2 are looked up.
  const QMap<QString, int> priorities = engine->getFilterPriorityMap();
  QStringList displayNames;
  for (int i = 0; i < priorities.size(); ++i) {
    const QString name = priorities.key(i);  // empty when no effect has it
    const QString display = QCoreApplication::translate("QObject", name.toUtf8().constData());
    // Both the shown text and the internal name lead to the internal name. List items are looked
    // up by their text, while onSelectFilterItem passes in whatever name the engine sent.
    effectNames.insert(display, name);
    effectNames.insert(name, name);
    displayNames.append(display);
  }
  effectsList->insertItems(0, displayNames);
}

// ---- selection -------------------------------------------------------------------------

void KvMainWindow::filterAtIndexSelected(int idx) {
  // A bad index or a list not yet made gives a null item, which filterItemSelected takes as no
  // effect chosen.
  QListWidgetItem* item = effectsList && idx >= 0 && idx < effectsList->count() ? effectsList->item(idx) : nullptr;
  filterItemSelected(item);
}

void KvMainWindow::filterItemSelected(QListWidgetItem* item) {
  // 1. Tool state back to viewing.
  toolCommand = -1;
  // Zero stands for no selective brush chosen yet; onFilterUIGroupChanged then falls back to brush
  // 1.
  selectiveBrush = 0;
  setToolMode(KvImage::MM_VIEW);

  // 2-5. Panel frame, effect, engine set-up and the list's tool tip.
  const QString name = item ? effectNames.value(item->text()) : QString();
  // With a null item both the name and the file are empty, and the set-up still runs with them.
  // The engine and the image data are used below without a null test, so both must exist before
  // the first selection.
  currentFilter = name;
  currentFilterFile = filterFiles.value(name);
  const KVFilterInfo info = setupSelectedFilter();

  // 6. Start-up selection: only the zoom.
  if (!doFilterEnabled) {
    if (info.zoomsupport == 3)
      zoomFit();
    else
      zoomChanged();
    // The branch turns the flag on again itself, so one selection takes it each time the flag is
    // cleared.
    doFilterEnabled = true;
  }

  // 7. Progress record and the panel's controls.
  progress = KVProgress{kProgressRange, kProgressRange, progProc, this, 0};
  // The engine gets the address of a member, not of a local, because the record must outlive this
  // call.
  engine->setProgressBar(&progress);
  engine->getFilterUI(panelFrame, panelLayout, 240);
  // The column is measured from the widgets in the panel, so this has to follow getFilterUI, which
  // fills the layout.
  fitParameterColumn();

  // 8. Before start-up ends the image data learns the visible part.
  if (!ready && views[0]) {
    QRect rect = views[0]->canvas()->getViewImageRect();
    imageData->setInRectDec(rect, views[0]->canvas()->getViewImageDec());
  }

  // 9-11. The effect's tool control and the window's brush values.
  if (findToolControl()) {
    // Carries the window's brush size into the new effect's control, so that panel and brush agree
    // after a change of effect.
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushSize, brushSize);
    if (kvIsParamKind(toolKind, kSmartMaskTool)) {
      engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushValue, brushValue);
    } else if (kvIsParamKind(toolKind, kBrushTool)) {
      engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushValue, brushValue);
      // Fixed starting values for a paint brush. When the user opens the tool's group,
      // onFilterUIGroupChanged replaces them with the window's own hardness, opacity and edge
      // awareness.
      engine->updateParamValue(toolGroup, toolParam, KvToolCode::Hardness, 1.0);
      engine->updateParamValue(toolGroup, toolParam, KvToolCode::Opacity, 0.25);
      engine->updateParamValue(toolGroup, toolParam, KvToolCode::EdgeAwareness, 0.5);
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
    // Set before the call, so that a selection made from inside doUpdate does not start a second
    // update.
    presetsPanelUpdated = true;
    if (presetsPanel) presetsPanel->doUpdate();
  }
  imageData->resetIOImageROI();
  imageData->setupIOImages();
  // A selection made by code leaves no undo point of its own.
  if (!selectingProgrammatically) emit requestUndoRedo(1, 0);
}

// Shared by the full selection and the debounced one. It replaces the panel's frame and layout
// with empty ones and loads the effect; the caller then has the engine fill them through
// getFilterUI.
KVFilterInfo KvMainWindow::setupSelectedFilter() {
  // Deleting a QLayout does not delete the widgets it arranges, so the frame is deleted separately
  // and takes its child widgets with it.
  delete panelFrame;
  panelFrame = nullptr;
  delete panelLayout;
  panelLayout = new QVBoxLayout();
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(3);
  panelLayout->setAlignment(Qt::AlignTop);
  // The window is just the first parent: once the layout is installed in panelContainer, Qt moves
  // the frame under that container.
  panelFrame = new QFrame(this);
  panelFrame->setFrameStyle(QFrame::StyledPanel);
  panelLayout->addWidget(panelFrame);
  if (panelContainer) {
    // setupUI gives the container a vertical box, so the new layout is normally nested in it. The
    // other branch serves a container that has no layout yet.
    if (auto* box = qobject_cast<QBoxLayout*>(panelContainer->layout()))
      box->addLayout(panelLayout);
    else if (!panelContainer->layout())
      panelContainer->setLayout(panelLayout);
  }

  // The effect must be loaded before filterInfo is asked, as the answer describes the loaded
  // effect.
  engine->setupFilter(currentFilterFile);
  const KVFilterInfo info = engine->filterInfo();
  if (effectsList)
    effectsList->setToolTip(QCoreApplication::translate("ClassicCollection", info.about.toUtf8().constData()));
  return info;
}

bool KvMainWindow::findToolControl() {
  currentGroups.clear();
  currentGroups = engine->uiGroups();
  // The first group with a tool control wins. A later group with its own tool gets its turn when
  // it opens and onFilterUIGroupChanged adopts it.
  for (auto g = currentGroups.constBegin(); g != currentGroups.constEnd(); ++g)
    if (adoptToolControl(g.key(), g.value())) return true;
  return false;
}

// Makes the first tool parameter of the group the current tool. For a null group or one without a
// tool it returns false and leaves the tool fields alone, so opening a plain slider group does not
// take the tool away from its owner.
bool KvMainWindow::adoptToolControl(const QString& groupKey, const KVFilterParamGroup* group) {
  if (!group) return false;
  for (auto p = group->params.constBegin(); p != group->params.constEnd(); ++p) {
    if (!isToolKind(p.value().type)) continue;
    toolGroup = groupKey;
    toolKind = p.value().type.toLower();
    // The parameter's own name goes before its map key; updateParamValue is later called with
    // whichever was taken.
    toolParam = p.value().name.isEmpty() ? p.key() : p.value().name;
    // Negative when the control names no selective brush, which the brush code tests with
    // toolBrushKind < 0.
    toolBrushKind = KvToolCode::brushKindIn(p.value().specialType);
    return true;
  }
  return false;
}

// Turns a brush code of the panel into the selective brush number, for example KindDodge into 1
// and KindColor into 3. Any other code, also the negative one for no kind, gives -1, so callers
// test for a result above zero.
int KvMainWindow::selectiveBrushOf(int kind) {
  switch (kind) {
    case KvToolCode::KindColor: return 3;
    case KvToolCode::KindDodge: return 1;
    case KvToolCode::KindBurn: return 2;
    case KvToolCode::KindDetail: return 4;
    case KvToolCode::KindSmooth: return 5;
    case KvToolCode::KindBrushOut: return 6;
    default: return -1;
  }
}

void KvMainWindow::filterItemSelectedFromFE(QListWidgetItem* item) {
  if (!item || !effectsList) return;
  const QString name = effectNames.value(item->text());
  // A request for the effect already shown is dropped, which spares rebuilding its panel.
  if (name.isEmpty() || name == currentFilter) return;
  // The list's current item is what the timer handler reads back, so the last request wins without
  // being stored anywhere else.
  effectsList->setCurrentItem(item);
  effectsList->setFocus();
  item->setSelected(true);
  // Every request starts the wait afresh: with requests at 0 and 200 ms, the selection comes at
  // about 500 ms.
  if (filterSelectTimer->isActive()) filterSelectTimer->stop();
  filterSelectTimer->start(kSelectDebounceMs);
}

// The lighter selection for requests from the engine. It loads the effect and builds its panel,
// but starts no render, changes no zoom, writes no brush values and asks for no undo point.
void KvMainWindow::handleFilterSelectedFromFETimer() {
  toolCommand = -1;
  selectiveBrush = 0;
  QListWidgetItem* item = effectsList ? effectsList->currentItem() : nullptr;
  const QString name = item ? effectNames.value(item->text()) : QString();
  currentFilter = name;
  currentFilterFile = filterFiles.value(name);
  setupSelectedFilter();
  engine->getFilterUI(panelFrame, panelLayout, 240);
  fitParameterColumn();
  // Added after the engine's rows so that the free space lies below them.
  panelLayout->addStretch();
  // The result is not needed, as no brush values are written here. The search still has to run, so
  // that later panel signals find the right tool group.
  findToolControl();
}

void KvMainWindow::onSelectFilterItem(QString aEffectName) {
  const QString name = effectNames.value(aEffectName);
  if (name.isEmpty() || name == currentFilter || !effectsList) return;
  const QList<QListWidgetItem*> items = effectsList->findItems(name, Qt::MatchExactly);
  if (items.isEmpty()) return;
  // The flag is off just while the list's current item changes, since QListWidget emits its
  // signals from inside that call. The timer handler runs later and does not look at the flag.
  doFilterEnabled = false;
  filterItemSelectedFromFE(items.first());
  doFilterEnabled = true;
}

// ---- panel signals ---------------------------------------------------------------------

void KvMainWindow::onFilterUIGroupChanged(QString grpName, bool newState) {
  // An effect may hold a tool control in several groups (one per selective
  // brush): the group that opens becomes the tool group.
  if (newState && engine) adoptToolControl(grpName, engine->uiGroups().value(grpName, nullptr));
  // Signals of groups without the current tool end here. A group that has just opened with a tool
  // was adopted above and passes.
  if (grpName != toolGroup) return;
  if (!newState) {
    // While a preset is being applied, a closing group must leave the mouse mode, the region and
    // the tool command as they are.
    if (applyingPreset) return;
    setToolMode(KvImage::MM_VIEW);
    imageData->resetIOImageROI();
    toolCommand = -1;
    return;
  }
  // The brush the tool control names (and with it the mask it paints).
  const int brush = selectiveBrushOf(toolBrushKind);
  if (kvIsParamKind(toolKind, kBrushTool)) {
    // The radius leaves out the centre pixel: size 21 gives 10, and size 1 gives 0, a single
    // point.
    setBrush(KvImage::MM_PAINT, KvImage::BM_DRAW, 3, (brushSize - 1) / 2, brushHardness);
    imageData->m_brushValue = uchar(brushValue);
    // The eraser painted at full opacity: the brush is back at its own.
    imageData->m_brushOpacity = brushOpacity;
    updateMaskView();
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::ToolOn, 1.0);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushSize, brushSize);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushValue, brushValue);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::Hardness, brushHardness);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::Opacity, brushOpacity);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::EdgeAwareness, brushEdgeAwareness);
    // The kind doubles as the tool code, so it is sent only when the control names one.
    if (toolBrushKind >= 0) engine->updateParamValue(toolGroup, toolParam, toolBrushKind, 0.0);
    toolCommand = kPaintToolCommand;
    // The control's own brush comes first, then the one already chosen, then brush 1. With no kind
    // named and selectiveBrush at 4, brush 4 stays.
    selectiveBrushChanged(brush > 0 ? brush : selectiveBrush != 0 ? selectiveBrush : 1);
    callDoFilter();
    unsetCursor();
  } else if (kvIsParamKind(toolKind, kSmartMaskTool) && brush > 0) {
    // A selective smart brush: keep strokes first, as its brush button.
    setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 1, (brushSize - 1) / 2, 1.0f);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::ToolOn, 1.0);
    engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushSize, brushSize);
    toolCommand = kSmartBrushToolCommand;
    selectiveBrushChanged(brush);
    callDoFilter();
    unsetCursor();
  }
  // A mask tool, or a smart brush without a selective kind, comes here with its mode unchanged;
  // its tool is chosen later through onFilterUISignaled.
  if (depthMapReady) updateMaskView();
}

void KvMainWindow::maskStrokeStarted() {
  // Painting with a group's brush uses the group, as moving one of its
  // sliders does.
  if (!engine || !engine->isEnableGroupSet()) return;
  const KVFilterParamGroup* group = engine->uiGroups().value(toolGroup, nullptr);
  if (!group) return;
  // The keys are collected first and written afterwards, because updateParamValue works on the
  // same group and might disturb the walk through its parameters.
  QStringList off;
  for (auto p = group->params.constBegin(); p != group->params.constEnd(); ++p)
    if (kvIsParamKind(p.value().type, KVParamKind::kUsageCheckbox) && p.value().value == 0.0f) off << p.key();
  for (const QString& key : off) engine->updateParamValue(toolGroup, key, 1.0);
}

// Carries out the codes the tool control sends. The same code can mean different work for the
// three tool kinds, and a kind that does not handle a code lets it pass without effect.
void KvMainWindow::onFilterUISignaled(int tid, double value, QString /*grpName*/, QString /*paramName*/) {
  namespace T = KvToolCode;
  const int r = (brushSize - 1) / 2;
  const bool masks = kvIsParamKind(toolKind, kMaskTools);
  const bool smart = kvIsParamKind(toolKind, kSmartMaskTool);
  const bool brush = kvIsParamKind(toolKind, kBrushTool);
  switch (tid) {
    case T::Brush:  // keep
      if (masks) {
        selectMaskTool(tid);
      } else if (smart) {
        setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 1, r, 1.0f);
        // A selective smart brush paints keep and cut labels; the brush
        // level stays the paint brush's.
        if (toolBrushKind < 0) setBrushValue(255);
      } else if (brush) {
        imageData->m_brushValue = uchar(brushValue);
        imageData->m_brushOpacity = brushOpacity;
        engine->updateParamValue(toolGroup, toolParam, T::BrushValue, brushValue);
        // Going back to the brush ends gradient drawing by restoring the state that the Gradient
        // case saved.
        if (mouseMode == KvImage::MM_GRADIENT) restoreToolState();
      }
      break;
    case T::Eraser:  // cut
      if (masks) {
        selectMaskTool(tid);
      } else if (smart) {
        setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 0, r, 1.0f);
        if (toolBrushKind < 0) setBrushValue(0);
      } else if (brush) {
        // For the paint brush, erasing is painting value 0 at full opacity. The members brushValue
        // and brushOpacity stay untouched, so the Brush case can put the brush's own values back.
        imageData->m_brushValue = 0;
        imageData->m_brushOpacity = 1.0f;
        engine->updateParamValue(toolGroup, toolParam, T::BrushValue, 0.0);
        if (mouseMode == KvImage::MM_GRADIENT) restoreToolState();
      }
      break;
    case T::BackgroundBrush:  // compute
    case T::FloodFill:
    case T::FillCut:
    case T::FillCompute:
      selectMaskTool(tid);
      break;
    case T::Undo: undoTrimapChange(); break;
    case T::Redo: redoTrimapChange(); break;
    case T::BrushSize:
      setBrushSize(int(value));
      unsetCursor();
      break;
    case T::BrushValue: setBrushValue(int(value)); break;
    case T::GradientEnd: setGradientEndValue(int(value)); break;
    case T::Hardness:
      // Hardness is held in three places that must agree: the window's member, each open view's
      // canvas and the image data. The cursor is set again after the canvas has the new value.
      brushHardness = float(value);
      for (int i = 0; i < numViews && i < kMaxViews; ++i)
        if (views[i]) {
          views[i]->canvas()->m_hardness = float(value);
          views[i]->canvas()->setMyCursor(KvImage::MMODE(mouseMode));
        }
      imageData->m_brushHardness = float(value);
      unsetCursor();
      break;
    case T::EdgeAwareness:
      brushEdgeAwareness = float(value);
      imageData->m_brushEdgeAwareness = float(value);
      break;
    case T::Opacity:
      brushOpacity = float(value);
      imageData->m_brushOpacity = float(value);
      break;
    case T::Reset:
      resetMask(selectiveBrush);
      // The region is reset before the render, so that the render does not run on the region left
      // by the last stroke.
      imageData->resetIOImageROI();
      callDoFilter();
      break;
    case T::FillMask: fillMaskWith(int(value)); break;
    case T::Gradient:
      if (value != 0.0) {
        provideTip(7);
        // Saved before the mode changes; the other way round the saved state would already be the
        // gradient's.
        saveToolState();
        setToolMode(KvImage::MM_GRADIENT);
      } else {
        setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, 3, r, 1.0f);
      }
      break;
    case T::CenterPick:
      setToolMode(KvImage::MM_PICK_CENTER);
      updateStatusTip(tr("Click on image to Make a selection of the focus center. "), false);
      provideTip(8);
      break;
    case T::BrushSizeMoving:
      // While a slider moves, just the cursor follows; the stored size changes when BrushSize
      // arrives. At hardness 0.5 a value of 40 gives the cursor sizes 40 and 20.
      setBrushCursor(KvImage::MMODE(mouseMode), int(value), int(brushHardness * value), 1.0);
      break;
    case T::HardnessMoving:
      // Here the size is fixed and the hardness moves: size 40 at 0.25 gives 40 and 10.
      setBrushCursor(KvImage::MMODE(mouseMode), brushSize, int(brushSize * value), 1.0);
      break;
    case T::KindColor:
    case T::KindDodge:
    case T::KindBurn:
    case T::KindDetail:
    case T::KindSmooth:
    case T::KindBrushOut: selectiveBrushChanged(selectiveBrushOf(tid)); break;
    default: break;  // 11, 12, 18 (Compute) and others
  }
}

void KvMainWindow::handleFilterUIChanged() {
  emit requestUndoRedo(1, 0);
  // The short delay lets the current signal finish before the loupe is redone from the event loop.
  QTimer::singleShot(10, this, SLOT(redoLoupe()));
}

void KvMainWindow::doSliderChange(KvSlider* /*slider*/) {
  kvTrace("KQ-MainWindow::doSliderChange()", "begin");
  kvTrace("KQ-MainWindow::doSliderChange()", "end");
}

void KvMainWindow::doViewChanged() {
  kvTrace("KQ-MainWindow::doViewChanged()", "begin");
  // Mode 3 is the processed view. The second view's mode counts only while two views are open, as
  // it may be left over from an earlier split.
  if (ready && (viewModes[0] == 3 || (numViews == 2 && viewModes[1] == 3))) callDoFilter();
  // The original is drawn at the preview's reduction of the visible region:
  // a new region or zoom draws it anew, as the processed view is rendered
  // anew.
  if (ready) redrawOriginalViews();
  kvTrace("KQ-MainWindow::doViewChanged() - end", QVariant(ready));
}
