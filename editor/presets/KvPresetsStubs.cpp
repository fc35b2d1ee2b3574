// Bodies of the presets panel's operations that later work fills in; each
// is empty or minimal and says what will replace it.

#include <QVector>

#include "presets/KvPresets.h"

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
