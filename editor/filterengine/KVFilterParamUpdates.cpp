// Parameter updates from outside the effect script (panel tool signals,
// picked points, presets, the host's parameter block, undo). They come with
// the parameter-update work; until then an update changes nothing and every
// parameter reads as "mismatch".

#include "KVFiltersAndEffectsModule.h"

void KVFiltersAndEffectsModule::updateParamValue(const QString&, const QString&, double) {}

void KVFiltersAndEffectsModule::updateParamValue(const QString&, const QString&, int, double) {}

void KVFiltersAndEffectsModule::updateParamValue(const QString&, const QString&, const QString&) {}

void KVFiltersAndEffectsModule::updateUIGroups(const KVFilterParamGroupMap&) {}

QString KVFiltersAndEffectsModule::getParamType(const QString&, const QString&) {
  return QStringLiteral("mismatch");
}
