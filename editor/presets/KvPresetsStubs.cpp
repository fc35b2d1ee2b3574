// Bodies of the presets panel's operations that later work fills in; each
// is empty or minimal and says what will replace it.

#include <QVector>

#include "presets/KvPresets.h"

// Saving, editing, deleting, import, export and snapshots.
void KvPresets::doImportPreset() {}
void KvPresets::doImportFromInternet() {}
void KvPresets::doExportPreset() {}
void KvPresets::addSnapshot() {}
void KvPresets::loadPresetFromFile(const QString&, const QString&) {}
