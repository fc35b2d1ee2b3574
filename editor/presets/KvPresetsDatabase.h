#pragma once
// What the presets panel needs of the presets database module. The module
// (KVDBModule) implements it; tests give a fake. Kept small on purpose:
// operations are added here as the panel comes to use them.

#include <QByteArray>
#include <QString>

class KVDBModuleEffect;

class KvPresetsDatabase {
 public:
  virtual ~KvPresetsDatabase() = default;

  // Records the preset unless its effect id (PUID) is present: then text
  // becomes "already exists"; a failed insert puts the database's error text
  // there. Always 0; the record stays the caller's.
  virtual int recordPresetInLocalDB(KVDBModuleEffect* record, QString& text) = 0;
  // Deletes the record with that effect id (PUID); an unknown id is no error.
  virtual void removeRecordFromLocalDB(int effectID) = 0;
  // Deletes every record of the collection (exact, case-sensitive name).
  virtual void removeAllRecordsFor(const QString& genre) = 0;
  // Replaces the parameter block of that record.
  virtual void updatePresetParams(int effectID, const QByteArray& params) = 0;
  // Stores the rating (5 a favourite, 1 not) of that record.
  virtual void updatePresetRating(int effectID, int rating) = 0;
  // Removes the database file; until a new module is made, nothing is stored.
  virtual void deleteLocalDB() = 0;
};
