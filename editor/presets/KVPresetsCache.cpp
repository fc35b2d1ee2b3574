/*
 * Creates the shared cache on first use and holds the lookups and inserts that both block tables
 * go through.
 */
#include "presets/KVPresetsCache.h"

#include <cstring>

KVPresetsCache* KVPresetsCache::mInstance = nullptr;

KVPresetsCache* KVPresetsCache::instance() {
  if (!mInstance) mInstance = new KVPresetsCache();
  return mInstance;
}

void KVPresetsCache::insertPreset(int puid, PresetItem* item) {
  // An item stored before under puid stays alive: callers may still hold it.
  presetItems.insert(puid, item);
}

piParam KVPresetsCache::blockOf(const QHash<int, piParam>& table, int puid) {
  auto it = table.constFind(puid);
  if (it != table.constEnd()) return it.value();
  piParam zero;
  std::memset(&zero, 0, sizeof zero);
  return zero;
}

void KVPresetsCache::insertInOrder(QHash<int, piParam>& table, QVector<int>& order, int puid, const piParam& params) {
  // Tested before the insert, which would make every puid look known. Storing 7, 9, 7 leaves the
  // order 7, 9.
  if (!table.contains(puid)) order.append(puid);
  table.insert(puid, params);
}
