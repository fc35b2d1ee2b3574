// Bodies of the presets panel's operations that later work fills in; each
// is empty or minimal and says what will replace it.

#include <QVector>

#include "presets/KvPresets.h"

// Collections: folders under the presets root, the current collection.
void KvPresets::populateCollectionList() {}
void KvPresets::addCollection(const QString&) {}
void KvPresets::setCurrentCollection(const QString&) {}
void KvPresets::reset() {}
void KvPresets::doClear() {}
void KvPresets::reloadCurrentCollection() {}
void KvPresets::doCollectionChanged(QListWidgetItem*, QListWidgetItem*) {}
void KvPresets::doAddNewCollection() {}
void KvPresets::doRemoveCollection() {}
void KvPresets::doRenameCollection() {}

// Listing, views, hover preview and applying.
void KvPresets::rePopulatePresetsUi(const QVector<KVDBModuleEffect*>&, const QString&) {}
void KvPresets::applyPreset(int, const QString&, const QString&) {}
void KvPresets::applyPreset(int) {}
void KvPresets::selectAndApplyPreset(int) {}
void KvPresets::updatePresetIcon(PresetItem*) {}
void KvPresets::updatePresetThumbs() {}
PresetItem* KvPresets::currentPresetItem() { return nullptr; }
PresetItem* KvPresets::getFirstItem() { return nullptr; }
// Also asks the main window whether hovering is allowed, once that is wired.
bool KvPresets::arePresetsEnabled() { return !presetsDisabled; }
QMap<int, KVPresetInfo> KvPresets::getPresetsInfo(const QString&) { return {}; }
void KvPresets::getHistogram(int, QString&, QString&) {}
void KvPresets::clearHistogram() {}
void KvPresets::updatePresets(bool) { thumbnailsPending = false; }
void KvPresets::clearInfoBox() {}
void KvPresets::displayPresetInfo(PresetItem*) {}
void KvPresets::doPresetEntered(PresetItem*) {}
void KvPresets::doPresetExit(PresetItem*) {}
void KvPresets::doPresetClicked(PresetItem*) {}
void KvPresets::doFavorite(PresetItem*) {}
void KvPresets::showPreviouslyApplied() {}
void KvPresets::showSnapshots() {}
void KvPresets::showFavorites() {}
void KvPresets::handleViewFilter(int) {}
void KvPresets::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }
void KvPresets::leaveEvent(QEvent* event) { QWidget::leaveEvent(event); }

// Database glue and collection loading.
void KvPresets::loadPresets(const QString& root, const QString& key) {
  presetsRoot = root;
  productKey = key;
}
bool KvPresets::dbSync(bool) { return false; }
int KvPresets::loadPresetsOfCollection(const QString&, const QString&) { return 0; }
bool KvPresets::collectionRecordedInDB(const QString&, const QString&) { return false; }
void KvPresets::recordPresetInDB(PresetItem*) {}
void KvPresets::updatePresetParamsInDB(int, const piParam&) {}
void KvPresets::recreateDB() {}

// Saving, editing, deleting, import, export and snapshots.
void KvPresets::doSavePreset() {}
void KvPresets::doEditPreset() {}
void KvPresets::doDeletePreset() {}
void KvPresets::doImportPreset() {}
void KvPresets::doImportFromInternet() {}
void KvPresets::doExportPreset() {}
void KvPresets::addSnapshot() {}
void KvPresets::autoSavePreset(const QString&, const QString&, const QString&) {}
void KvPresets::loadPresetFromFile(const QString&, const QString&) {}
