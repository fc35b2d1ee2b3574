// Bodies of the window's operations that are not built yet: each is empty or
// minimal and says what fills it later. Whoever builds an operation moves its
// body out of this file into the file of its topic.

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QResizeEvent>

#include <cstring>

#include "mainwindow/KvMainWindow.h"

// Parameters and presets into the engine moves this.
void KvMainWindow::initWithParameters(piParam* params) {
  if (params) std::memcpy(&this->params, params, sizeof(piParam));
}

// Effect selection fills this: the effects in priority order.
void KvMainWindow::showFilters() {
}

// Start modes, apply path and progress fills this.
bool KvMainWindow::doPreProcessing(int /*type*/) {
  ready = true;
  return true;
}

// Start modes, apply path and progress fills this.
bool KvMainWindow::isOKToExit() {
  return true;
}

// Start modes, apply path and progress fills this.
void KvMainWindow::doProgressProc(long /*current*/, long /*total*/) {
}

// Start modes, apply path and progress fills this.
int KvMainWindow::doProgressDlgProc(long /*current*/, long /*total*/, bool /*closeAtEnd*/) {
  return 1;
}

// Parameters and presets into the engine fills this.
void KvMainWindow::setParams(piParam* /*params*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::loadParams() {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::initWithDefaultParams() {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::saveLastUsedSettings(QString /*name*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::updateFEWithParams() {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::saveCurrentSettings() {
}

// Parameters and presets into the engine fills this.
KVFilterParamGroupMap KvMainWindow::feParams() {
  return KVFilterParamGroupMap();
}

// Parameters and presets into the engine fills this.
void KvMainWindow::feParamReset() {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::restoreFEParams(QMap<QString, KVFilterParamGroup*> /*groups*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::setDefaultParams() {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::readPreset(QString /*text*/) {
}

// Parameters and presets into the engine fills this.
bool KvMainWindow::readPresetFile(const QString& /*path*/) {
  return false;
}

// Parameters and presets into the engine fills this.
int KvMainWindow::readPresetElement(QXmlStreamReader& /*reader*/, int /*major*/, int /*minor*/) {
  return 0;
}

// Parameters and presets into the engine fills this.
void KvMainWindow::readPresetElements(QXmlStreamReader& /*reader*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::readParameters(QXmlStreamAttributes /*attributes*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::reReadPresetAndUpdateFEParams(PresetItem* /*item*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::updateFEWithPresetParams(PresetItem* /*item*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::randParams(piParam* /*params*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::setRandomParams() {
}

// Masks held by the window fills this.
void KvMainWindow::setupMaskForSelAdj(int /*index*/) {
}

// Masks held by the window fills this.
void KvMainWindow::selectiveBrushChanged(int /*index*/) {
}

// Masks held by the window fills this.
void KvMainWindow::resetMask(int /*index*/) {
}

// Masks held by the window fills this.
void KvMainWindow::resetMasks() {
}

// Masks held by the window fills this.
void KvMainWindow::updateMaskView() {
}

// Masks held by the window fills this.
void KvMainWindow::setupMaskForFilter(QString /*effect*/, int /*index*/) {
}

// Masks held by the window fills this.
void KvMainWindow::createMasksForFilter(QString /*effect*/) {
}

// Masks held by the window fills this.
void KvMainWindow::resetMasksForFilter(QString /*effect*/) {
}

// Masks held by the window fills this.
void KvMainWindow::deallocMasks() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setBrush(KvImage::MMODE /*mmode*/, KvImage::BRUSHMODE /*bm*/, int /*type*/, int /*lineWidth*/, float /*value*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setBrushType(int /*type*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setFillType(int /*type*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setBrushValue(int /*value*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setGradientEndValue(int /*value*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setBrushCursor(KvImage::MMODE /*mmode*/, int /*size*/, int /*edge*/, double /*scale*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::saveToolState() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::restoreToolState() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::updateButtonsEnable() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::createToolButtons() {
}

// Undo and redo fills this.
void KvMainWindow::doUndo(const kvHistData& /*record*/) {
}

// Undo and redo fills this.
void KvMainWindow::doRedo(const kvHistData& /*record*/) {
}

// Snapshots, quick look and preset previews fills this.
QImage KvMainWindow::procPresetThumbView(PresetItem* /*item*/) {
  return QImage();
}

// Snapshots, quick look and preset previews fills this.
bool KvMainWindow::okToClick() {
  return ready && !progressShown;
}

// Snapshots, quick look and preset previews fills this.
bool KvMainWindow::okToHover() {
  return false;
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::issueSnapshotCmd() {
}

// Undo and redo fills this.
void KvMainWindow::setEnableTrimapUndoReDo(int /*histStatus*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::applyPreset(PresetItem* /*item*/) {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::applySnapshot(PresetItem* /*item*/) {
}

// Effect selection fills this.
void KvMainWindow::doViewChanged() {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::okClicked() {
  resultCode = 0;
  closing = true;
  emit windowClosed(true);
  close();
}

// Start modes, apply path and progress fills this.
void KvMainWindow::okForPixdeck() {
  resultCode = 0;
  closing = true;
  emit windowClosed(true);
  close();
}

// Start modes, apply path and progress fills this.
void KvMainWindow::cancelClicked() {
  writeSettings();
  resultCode = 1;
  closing = true;
  close();
}

// Masks held by the window fills this.
void KvMainWindow::onPaintCirclesCompleted() {
}

// Masks held by the window fills this.
void KvMainWindow::doResetAll() {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::previewSnapshot(QString /*name*/, int /*index*/) {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::previewPreset(QString /*name*/, int /*index*/, QPixmap /*pixmap*/) {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::hidePresetPreview() {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::handlePresetClicked(int /*aIndex*/, QString /*aWorkflow*/, QString /*aCollection*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::handlePresetItemApplied() {
}

// Start modes, apply path and progress fills this.
int KvMainWindow::callDoFilter() {
  return 1;
}

// Masks held by the window fills this.
void KvMainWindow::doSaveAlpha() {
}

// Masks held by the window fills this.
void KvMainWindow::doLoadAlpha() {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::doQuickLook() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::toolButtonClicked(int /*id*/) {
}

// Masks held by the window fills this.
void KvMainWindow::resetTrimap() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::setBrushSize(int /*size*/) {
}

// Undo and redo fills this.
void KvMainWindow::undoToolButtonClicked() {
}

// Undo and redo fills this.
void KvMainWindow::redoToolButtonClicked() {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::captureSnapshot() {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::computeClicked() {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::computeCompleted(int /*cmd*/) {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::computeStarted(int /*cmd*/) {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::computeFailed(int /*cmd*/) {
}

// Effect selection fills this.
void KvMainWindow::handleFilterSelectedFromFETimer() {
}

// Effect selection fills this.
void KvMainWindow::doSliderChange(KvSlider* /*slider*/) {
}

// Parameters and presets into the engine fills this.
void KvMainWindow::doRandParams() {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::doApplyEffect() {
}

// Undo and redo fills this.
void KvMainWindow::undoTrimapChange() {
}

// Undo and redo fills this.
void KvMainWindow::redoTrimapChange() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::changeBrushSize(int /*size*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::maskAdjustVignetteSize(double /*vSize*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::maskAdjustStrength(double /*vStrength*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::maskAdjustFeatherSize(double /*fSize*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::drawAlphaLine(QPoint& /*p0*/, QPoint& /*p1*/, int /*width*/, int /*trValue*/, int /*mmd*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::drawAlphaFlood(QPoint& /*p0*/, int /*trValue*/) {
}

// Masks held by the window fills this.
void KvMainWindow::setAutoComp(bool /*bAuto*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::doBrushModeChange(int /*bm*/, int /*tmVal*/) {
}

// Effect selection fills this.
void KvMainWindow::handleFilterUIChanged() {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::updateProgressBar(int /*portion*/, int /*total*/) {
}

// Effect selection fills this.
void KvMainWindow::onFilterUISignaled(int /*tid*/, double /*value*/, QString /*grpName*/, QString /*paramName*/) {
}

// Effect selection fills this.
void KvMainWindow::onFilterUIGroupChanged(QString /*grpName*/, bool /*newState*/) {
}

// Masks held by the window fills this.
void KvMainWindow::fillMaskWith(int /*fillValue*/) {
}

// Effect selection fills this.
void KvMainWindow::filterItemSelected(QListWidgetItem* /*item*/) {
}

// Effect selection fills this.
void KvMainWindow::filterItemSelectedFromFE(QListWidgetItem* /*item*/) {
}

// Effect selection fills this.
void KvMainWindow::filterAtIndexSelected(int /*idx*/) {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::onFilterDone() {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::onSelectCenter(QString /*groupName*/, QString /*paramName*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::onSelectColor(QString /*groupName*/, QString /*paramName*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::onPositionSelected(QPoint& /*pos*/) {
}

// Mask tools, brushes and picks fills this.
void KvMainWindow::onDrawGradientLine(QPoint& /*startPos*/, QPoint& /*endPos*/, int /*width*/) {
}

// Effect selection fills this.
void KvMainWindow::onSelectFilterItem(QString /*aEffectName*/) {
}

// Masks held by the window fills this.
void KvMainWindow::onFreeMask(int /*id*/) {
}

// The loupe fills this.
void KvMainWindow::handeTabSelection(int /*tab*/) {
}

// The loupe fills this.
void KvMainWindow::enterLoupeMode() {
}

// The loupe fills this.
void KvMainWindow::exitLoupeMode() {
}

// The loupe fills this.
void KvMainWindow::setLoupeAt(QPoint& /*pos*/, bool /*aUpdateParams*/) {
}

// The loupe fills this.
void KvMainWindow::setLoupeAt(QPoint& /*pos*/) {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::handleQuicklookClosed() {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::handleQuickLook(QString /*text*/) {
}

// The loupe fills this.
void KvMainWindow::redoLoupe() {
}

// Start modes, apply path and progress fills this.
void KvMainWindow::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
}

// Masks held by the window fills this.
void KvMainWindow::createMask(QImage** /*mask*/, KVPImage** /*record*/) {
}

