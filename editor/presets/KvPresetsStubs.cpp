// Bodies of the presets panel's operations that later work fills in; each
// is empty or minimal and says what will replace it.

#include <QVector>

#include "presets/KvPresets.h"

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
