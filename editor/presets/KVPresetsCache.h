#pragma once
// Process-wide tables by PUID: the preset items made from database
// records (owned, kept for the life of the process), the parameter blocks
// of presets applied since start, and the snapshots. Absent keys give
// null, false, an empty map or a block of zero bytes. The applied presets
// and the snapshots are listed in the order they first came in.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include "filterengine/KVFilterParams.h"
#include "piParam.h"

class PresetItem;

class KVPresetsCache : public QObject {
  Q_OBJECT

 public:
  static KVPresetsCache* instance();

  void insertPreset(int puid, PresetItem* item);
  bool presetExists(int puid) const { return presetItems.contains(puid); }
  PresetItem* getPresetItem(int puid) const { return presetItems.value(puid, nullptr); }

  void insertApplied(int puid, const piParam& params) { insertInOrder(appliedParams, appliedOrder, puid, params); }
  bool presetApplied(int puid) const { return appliedParams.contains(puid); }
  bool anyApplied() const { return !appliedParams.isEmpty(); }
  piParam getAppliedParams(int puid) const { return blockOf(appliedParams, puid); }
  QVector<int> getAppliedPUIDs() const { return appliedOrder; }

  void insertSnapshot(int puid, const piParam& params) { insertInOrder(snapshotParams, snapshotOrder, puid, params); }
  // The groups are kept, not owned.
  void insertSnapshot(int puid, const QMap<QString, KVFilterParamGroup*>& groups) {
    snapshotFEParams.insert(puid, groups);
  }
  void insertSnapshot(int puid, const QMap<QString, QMap<QString, QString>>& values) {
    snapshotParamsMaps.insert(puid, values);
  }
  bool snapshotExists(int puid) const { return snapshotParams.contains(puid); }
  bool anySnapshots() const { return !snapshotParams.isEmpty(); }
  piParam getSnapshotParams(int puid) const { return blockOf(snapshotParams, puid); }
  QMap<QString, KVFilterParamGroup*> getSnapshotFEParams(int puid) const { return snapshotFEParams.value(puid); }
  QMap<QString, QMap<QString, QString>> getSnapshotParamsMap(int puid) const {
    return snapshotParamsMaps.value(puid);
  }
  QVector<int> getSnapshotPUIDs() const { return snapshotOrder; }
  // Drops the block only: the groups and value maps of the snapshot stay.
  void removeSnapshot(int puid) {
    snapshotParams.remove(puid);
    snapshotOrder.removeAll(puid);
  }

 private:
  KVPresetsCache() = default;
  ~KVPresetsCache() override = default;

  static piParam blockOf(const QHash<int, piParam>& table, int puid);
  // A block under puid; a new puid goes to the end of order.
  static void insertInOrder(QHash<int, piParam>& table, QVector<int>& order, int puid, const piParam& params);

  static KVPresetsCache* mInstance;
  QHash<int, QMap<QString, KVFilterParamGroup*>> snapshotFEParams;
  QHash<int, piParam> snapshotParams;
  QVector<int> snapshotOrder;  // the keys of snapshotParams as they came
  QHash<int, QMap<QString, QMap<QString, QString>>> snapshotParamsMaps;
  QHash<int, piParam> appliedParams;
  QVector<int> appliedOrder;  // the keys of appliedParams as they came
  QHash<int, PresetItem*> presetItems;
};
