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

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::applySnapshot(PresetItem* /*item*/) {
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

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::doQuickLook() {
}

// Snapshots, quick look and preset previews fills this.
void KvMainWindow::captureSnapshot() {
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

// The loupe fills the rest; the place is kept already.
void KvMainWindow::setLoupeAt(QPoint& pos, bool /*aUpdateParams*/) {
  loupePos = pos;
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

