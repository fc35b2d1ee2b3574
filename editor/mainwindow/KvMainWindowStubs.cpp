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

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::applySnapshot(PresetItem* /*item*/) {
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

// Masks held by the window fills this.
void KvMainWindow::fillMaskWith(int /*fillValue*/) {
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


// Masks held by the window fills this.
void KvMainWindow::createMask(QImage** /*mask*/, KVPImage** /*record*/) {
}

