// The window's glue to the presets: the floating preset preview, preset
// thumbnails through the image data, when the presets may react to clicks
// and hovers, the quick-look browser (made anew for every request, its
// clicks handed to the presets panel) and applying a snapshot's stored
// parameter block. Runs without a user show no preview and no browser.

#include <QApplication>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDialogs.h"
#include "presets/PresetItem.h"
#include "shell/KvTrace.h"
#include "shell/KvWindowDelegate.h"

namespace {

const char kSnapshotTag[] = "KQ-MainWindow::applySnapshot()";
const char kQuickLookTag[] = "KQ-MainWindow::handleQuickLook()";
const char kPreviewTag[] = "KQ-MainWindow::previewPreset()";

}  // namespace

// ---- floating preview ----------------------------------------------------------------

void KvMainWindow::hidePresetPreview() {
  if (presetPreview) presetPreview->hide();
}

void KvMainWindow::previewPreset(QString name, int /*index*/, QPixmap pixmap) {
  if (noUI) return;
  kvPresetsGuard(kPreviewTag, [&] {
    if (!presetPreview) initPresetPreview();
    presetPreview->setPixmap(pixmap);
    presetPreview->setInfo(name);
    if (presetPreview->isHidden()) {
      setupPreviewAnimation();
      presetPreview->show();
    }
  });
}

void KvMainWindow::previewSnapshot(QString name, int index) {
  if (noUI) return;
  kvPresetsGuard(kPreviewTag, [&] {
    if (!presetPreview) initPresetPreview();
    // Nothing stores snapshot pictures: the lookup finds none.
    const QImage picture = snapshotImages.value(index);
    presetPreview->setPixmap(QPixmap::fromImage(picture));
    presetPreview->setInfo(name);
    if (presetPreview->isHidden()) setupPreviewAnimation();
  });
}

QImage KvMainWindow::procPresetThumbView(PresetItem* item) {
  if (!imageData) return QImage();
  QImage image;
  // A render that throws gives no thumbnail; the presets show the preset
  // without one.
  kvPresetsGuard("KQ-MainWindow::procPresetThumbView()", [&] { image = imageData->procPresetThumbView(item); });
  return image;
}

// ---- when the presets may react --------------------------------------------------

bool KvMainWindow::okToClick() { return !progressShown && ready; }

bool KvMainWindow::okToHover() {
  return QApplication::activeWindow() && !progressShown && ready && quickLook && quickLook->isHidden();
}

// ---- quick look --------------------------------------------------------------------

void KvMainWindow::handleQuickLook(QString text) {
  if (noUI) return;
  kvPresetsGuard(kQuickLookTag, [&] {
    quickLookText = text;
    if (quickLook) {
      disconnect(quickLook, SIGNAL(presetClicked(int,QString,QString)), this,
                 SLOT(handlePresetClicked(int,QString,QString)));
      disconnect(quickLook, SIGNAL(quicklookClosed()), this, SLOT(handleQuicklookClosed()));
      KVQuickLookWidget* old = quickLook;
      quickLook = nullptr;
      delete old;
    }
    // Over the whole client area of the active window.
    const QWidget* active = QApplication::activeWindow();
    const QRect client = active ? active->rect() : rect();
    const QSize size(client.right() - client.left() + 1, client.bottom() - client.top() + 1);
    const QVector<PresetItem*> items = presetsPanel ? presetsPanel->getPresetItems(text) : QVector<PresetItem*>();
    const QString workflow = !items.isEmpty() && items.first() ? items.first()->workflow : QString();

    quickLook = new KVQuickLookWidget(size, items, text, workflow, this);
    if (imageData) quickLook->setBeforeImage(imageData->getBeforeImage());
    // The browser's own connections; the window's fixed ones are made once,
    // in setupConnections.
    connect(quickLook, SIGNAL(presetClicked(int,QString,QString)), this,
            SLOT(handlePresetClicked(int,QString,QString)));
    connect(quickLook, SIGNAL(quicklookClosed()), this, SLOT(handleQuicklookClosed()));
    if (presetsPanel) connect(quickLook, SIGNAL(quicklookClosed()), presetsPanel, SLOT(reReadSettings()));
    spaceKeyEnabled = false;
    quickLook->move(0, 0);
    quickLook->show();
    quickLook->raise();
  });
}

void KvMainWindow::doQuickLook() { handleQuickLook(quickLookText); }

void KvMainWindow::handleQuicklookClosed() {
  kvPresetsGuard("KQ-MainWindow::handleQuicklookClosed()", [&] {
    spaceKeyEnabled = true;
    if (presetsPanel) presetsPanel->reloadCurrentCollection();
    updateProgressBar(0, 0);
  });
}

void KvMainWindow::handlePresetClicked(int aIndex, QString aWorkflow, QString aCollection) {
  kvPresetsGuard("KQ-MainWindow::handlePresetClicked()", [&] {
    if (presetsPanel) presetsPanel->applyPreset(aIndex, aWorkflow, aCollection);
  });
}

// ---- snapshots ---------------------------------------------------------------------

void KvMainWindow::applySnapshot(PresetItem* item) { applySnapshotItem(item, true); }

void KvMainWindow::applyTakenSnapshot(PresetItem* item) { applySnapshotItem(item, false); }

void KvMainWindow::applySnapshotItem(PresetItem* item, bool openDefaultGroups) {
  kvTrace(kSnapshotTag, "begin");
  if (!item) return;
  kvPresetsGuard(kSnapshotTag, [&] {
    currentPreset = item;
    applySnapshotParams(item->puid);
    callDoFilter();
    // The engine holds the snapshot's block already: reading the item
    // again would put its preset file's values in its place.
    if (navView && navView->isLoupeVisible()) setLoupeAt(loupePos, false);
    gotoPreviewMode();
    emit requestUndoRedo(1, 0);
    applyingPreset = true;
    if (openDefaultGroups) forceOpenDefaluts();
  });
  applyingPreset = false;
  kvTrace(kSnapshotTag, "end");
}

void KvMainWindow::applySnapshotParams(int puid) {
  // The groups taken with the snapshot hold every setting exactly; the
  // block lacks some (it never carries the tone strength to the engine).
  KVPresetsCache* cache = KVPresetsCache::instance();
  const KVFilterParamGroupMap groups = cache->getSnapshotFEParams(puid);
  if (!groups.isEmpty()) {
    restoreFEParams(groups);
    return;
  }
  feParamReset();
  delegate->updateFEWithParams(engine, cache->getSnapshotParams(puid));
}

void KvMainWindow::issueSnapshotCmd() {
  emit paramsChanged();
  emit requestUndoRedo(1, 0);
  if (viewModes[0] == 0) showProcessed();
}

void KvMainWindow::captureSnapshot() {}
