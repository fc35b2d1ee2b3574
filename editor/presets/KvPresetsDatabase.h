#pragma once
// What the presets panel needs of the presets database module. The module
// (KVDBModule) implements it; tests give a fake. Kept small on purpose:
// operations are added here as the panel comes to use them.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

#include "presetsdb/KVDBModuleEffect.h"
#include "presetsdb/KVDBTypes.h"

class QColor;

// Records a search handed over, released with the holder.
struct KvOwnedRecords {
  explicit KvOwnedRecords(QVector<KVDBModuleEffect*> list) : records(std::move(list)) {}
  ~KvOwnedRecords() { qDeleteAll(records); }
  KvOwnedRecords(const KvOwnedRecords&) = delete;
  KvOwnedRecords& operator=(const KvOwnedRecords&) = delete;
  QVector<KVDBModuleEffect*> records;
};

// What the database found at its file when it was made.
struct KvDatabaseOpening {
  enum Outcome {
    Kept,      // the file was there and is used
    Created,   // there was none, or one without the presets table: a new one was made
    Replaced,  // it was damaged or not a presets database: moved aside, a new one made
    Unusable,  // it cannot be used where it is: nothing is stored
  };
  Outcome outcome = Kept;
  QString file;
  QString reason;   // Replaced and Unusable: what was wrong; Created on an existing file: what it lacked
  QString movedTo;  // Replaced: where the old file went
};

class KvPresetsDatabase {
 public:
  virtual ~KvPresetsDatabase() = default;

  virtual KvDatabaseOpening opening() const { return {}; }
  // One collection's import as one transaction: begin (false with the
  // reason when it cannot start), then commit (false with the reason, and
  // nothing stored, when it fails) or rollback. A database without
  // transactions stores each record as it comes.
  virtual bool beginImport(QString* /*error*/) { return true; }
  virtual bool commitImport(QString* /*error*/) { return true; }
  virtual void rollbackImport() {}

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

  // Searches. The records are new and the caller's; a failure gives none
  // (and the database's error text where there is a text argument).
  // 3 a collection ("show all": every preset), 4 one hue, 5 two hues,
  // 6 keywords, 8 random.
  virtual QVector<KVDBModuleEffect*> getCachedEffects(KVDBCurrentGetStrategy strategy, const QString& text) = 0;
  // Presets rated above 4.
  virtual QVector<KVDBModuleEffect*> getMyFavorites(QString& text) = 0;
  // The 16 presets whose first dominant colour is nearest.
  virtual QVector<KVDBModuleEffect*> getEffectsByDominantColor(QString& text, const QColor& colour) = 0;
  // The 16 presets nearest the palette's two heaviest colours.
  virtual QVector<KVDBModuleEffect*> getEffectsByWeightedColors(QString& text,
                                                                const QMap<float, QColor>& palette) = 0;
  // The presets of those PUIDs in that order; may run on a pool thread.
  virtual QVector<KVDBModuleEffect*> getEffectsForPUIDs(QString& text, const QVector<int>& puids) = 0;
  // The collections recorded for the workflow, trimmed.
  virtual QStringList getAllCollectionsForWorkflow(const QString& workflow) = 0;
};
