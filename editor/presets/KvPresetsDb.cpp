// The presets panel and the presets database: the start of the panel's
// data, the one-time import of every collection, loading one collection
// (from the database when it is recorded there, otherwise by importing its
// preset files), turning an item into a record, and re-creating the
// database.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "shell/KvTrace.h"
#include "shell/KvWindowDelegate.h"

namespace {

constexpr const char* kSyncKey = "DB_SYNC_REQUIRED";
constexpr const char* kFileKey = "KV_LOCALDB_NAME";
// The collections whose import committed, in the database file in use.
constexpr const char* kImportedKey = "IMPORTED_COLLECTIONS";
constexpr KVDBCurrentGetStrategy kByCollection = 3;
// How many ids a preset may try before its copies count as the same preset.
constexpr int kPuidVariants = 1000;

// Dominant colours 1 and 2 of the palette: the colours of the greatest and
// the second-greatest weight (a later equal weight replaces the colour);
// black for colour 2 when there is only one weight.
void dominantColours(const PresetItem& item, QColor* first, QColor* second) {
  QMap<float, QColor> byWeight;
  const QStringList parts = item.colorWeights.trimmed().split(QLatin1Char(' '), Qt::KeepEmptyParts);
  for (int i = 0; i < parts.size() && i < item.paletteColors.size(); ++i)
    byWeight.insert(parts.at(i).toFloat(), item.paletteColors.at(i));
  *first = QColor(0, 0, 0);
  *second = QColor(0, 0, 0);
  if (byWeight.isEmpty()) return;
  auto heaviest = std::prev(byWeight.end());
  *first = heaviest.value();
  if (heaviest != byWeight.begin()) *second = std::prev(heaviest).value();
}

// The database record of an item, without its id.
std::unique_ptr<KVDBModuleEffect> recordOf(const PresetItem& item, const QString& productKey) {
  auto record = std::make_unique<KVDBModuleEffect>();
  record->creatorName = item.author;
  record->creatorID = 0;
  record->name = item.name;
  record->description = item.description;
  record->price = 0.0f;
  record->isDemo = false;
  record->xml = item.xml;
  record->avgrating = static_cast<float>(item.myRating);
  record->keywords = item.goodFor + QLatin1Char(' ') + item.alsoGoodFor;
  record->category = item.category;
  record->genre = item.collection;
  record->forAppName = productKey;
  record->locale = item.locale;
  record->lumVariance = item.lumVariance;
  record->colorVariance = item.colorVariance;
  if (!item.paletteColors.isEmpty()) {
    QColor first, second;
    dominantColours(item, &first, &second);
    record->dominantColorR1 = first.red();
    record->dominantColorG1 = first.green();
    record->dominantColorB1 = first.blue();
    record->dominantColorR2 = second.red();
    record->dominantColorG2 = second.green();
    record->dominantColorB2 = second.blue();
    record->colorPalette = item.colorPalette;
    record->colorWeights = item.colorWeights;
  }
  record->colorModel = item.colorModel;
  record->fileName = item.filePath;
  return record;
}

// The reader's items of the file at path, ours; the last one (the preset
// recorded) is handed out, with its collection and file.
std::unique_ptr<PresetItem> readPreset(PresetReader& reader, const QString& path, const QString& collection,
                                       int* count) {
  *count = reader.readFile(path);
  std::vector<std::unique_ptr<PresetItem>> items(reader.items().begin(), reader.items().end());
  if (*count <= 0 || items.empty() || items.back().get() != reader.currentPreset()) return nullptr;
  std::unique_ptr<PresetItem> item = std::move(items.back());
  item->collection = collection;
  item->filePath = path;
  return item;
}

void tell(const QString& text) {
  kvPresetsMessage(QMessageBox::Warning, QObject::tr("Presets Database"), text);
}

// The names (without folder) of the files the collection's rows of the
// workflow were read from.
QSet<QString> recordedFileNames(KvPresetsDatabase* db, const QString& collection, const QString& key) {
  QSet<QString> names;
  const KvOwnedRecords found(db->getCachedEffects(kByCollection, collection));
  for (const KVDBModuleEffect* record : found.records)
    if (record->forAppName == key) names.insert(QFileInfo(record->fileName).fileName());
  return names;
}

// Whether one of the files in folder gives a preset, read without telling
// (a file that never gives one is no reason to record anything).
bool anyGivesAPreset(const QString& folder, const QStringList& files, const QString& key) {
  PresetReader reader(key, QString());
  reader.setQuiet(true);
  for (const QString& name : files) {
    const int count = reader.readFile(folder + QLatin1Char('/') + name);
    qDeleteAll(reader.items());
    if (count > 0) return true;
  }
  return false;
}

}  // namespace

// ---- the database and what it found ------------------------------------------------

KvPresetsDatabase* KvPresets::ensureDatabase() {
  if (!database && !databaseUnusable) {
    database = createDatabase(QStringLiteral("VeltoAmbrel"));
    if (database) takeOpening(database->opening());
  }
  return database;
}

void KvPresets::takeOpening(const KvDatabaseOpening& opening) {
  QSettings settings;
  switch (opening.outcome) {
    case KvDatabaseOpening::Kept:
      return;
    case KvDatabaseOpening::Created:
      // A new file holds nothing: every collection is imported into it.
      settings.setValue(QLatin1String(kSyncKey), true);
      settings.remove(QLatin1String(kImportedKey));
      return;
    case KvDatabaseOpening::Replaced:
      settings.setValue(QLatin1String(kSyncKey), true);
      settings.remove(QLatin1String(kImportedKey));
      tell(tr("The presets database %1 was damaged (%2). It was moved aside as %3; a new one was made and the "
              "presets are imported into it again.")
               .arg(opening.file, opening.reason, opening.movedTo));
      return;
    case KvDatabaseOpening::Unusable:
      tell(tr("The presets database %1 cannot be used (%2). The presets are listed from their files, without "
              "the database.")
               .arg(opening.file, opening.reason));
      // Nothing reaches the file from now on.
      delete database;
      database = nullptr;
      databaseUnusable = true;
      return;
  }
}

bool KvPresets::isImported(const QString& collection) const {
  return QSettings().value(QLatin1String(kImportedKey)).toStringList().contains(collection, Qt::CaseSensitive);
}

void KvPresets::markImported(const QString& collection, bool imported) {
  QSettings settings;
  QStringList names = settings.value(QLatin1String(kImportedKey)).toStringList();
  names.removeAll(collection);
  if (imported) names << collection;
  settings.setValue(QLatin1String(kImportedKey), names);
}

// ---- start and the one-time import --------------------------------------------------

void KvPresets::loadPresets(const QString& root, const QString& key) {
  presetsRoot = root;
  productKey = key;
  populateCollectionList();
  dbSync(false);
  if (collectionNames.isEmpty()) return;
  currentCollection =
      QSettings().value(QStringLiteral("LAST_USED_COLLECTION"), KvWindowDelegate::Inst()->defaultCollection()).toString();
  // Becoming current loads the collection.
  selectCollectionRow(currentCollection, false);
}

bool KvPresets::dbSync(bool force) {
  // A damaged file is replaced first, which asks for the import.
  ensureDatabase();
  QSettings settings;
  const bool syncRequired = settings.value(QLatin1String(kSyncKey), true).toBool();
  const QString dbFile = settings.value(QLatin1String(kFileKey), QString()).toString();
  const bool run = force || syncRequired || dbFile.isEmpty() || !QFile::exists(dbFile);
  if (run) {
    const int n = collectionNames.size();
    // A run without a user imports without showing anything.
    const bool headless = gKvTrace_p && gKvTrace_p->isHeadless();
    std::unique_ptr<KvPresetsProgress> progress =
        headless ? nullptr : dialogs.openProgress(tr("One time setup for presets"), 0, n - 1);
    const QStringList names = collectionNames;
    // The imports fill no list: the start lists the remembered collection.
    const KvFlagScope importing(syncing, false);
    for (int i = 0; i < names.size(); ++i) {
      if (progress && progress->wasCanceled()) {
        progress->setValue(n - 1);
        break;
      }
      if (progress) {
        progress->setValue(i);
        progress->setLabelText(QStringLiteral("[%1/%2]  ").arg(i + 1).arg(n) + tr("Processing Collection") +
                               QStringLiteral(": ") + names.at(i) + QStringLiteral(" ... ") + tr("Please Wait !"));
      }
      loadPresetsOfCollection(names.at(i), productKey);
    }
  }
  // Written once the loop is over: a start cut short imports again, and so
  // does the next start after imports the database did not take (it was
  // unusable, locked, or busy with another run's import).
  settings.setValue(QLatin1String(kSyncKey), run && (!database || importsFailed));
  if (!run) recordMissingPresets();
  return syncRequired;
}

void KvPresets::recordMissingPresets() {
  KvPresetsDatabase* db = ensureDatabase();
  if (!db) return;
  // The imports fill no list: the start lists the remembered collection.
  const KvFlagScope importing(syncing, false);
  for (const QString& collection : QStringList(collectionNames)) {
    // A collection not imported yet is imported when it is first loaded.
    if (importsFailed || !isImported(collection)) continue;
    const QString folder = collectionFolder(collection);
    if (folder.isEmpty()) continue;
    const QSet<QString> recorded = recordedFileNames(db, collection, productKey);
    QStringList missing;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Name))
      if (!recorded.contains(name)) missing << name;
    if (missing.isEmpty() || !anyGivesAPreset(folder, missing, productKey)) continue;
    // Records the files that have no row, in one transaction.
    const int count = importCollection(collection, productKey);
    if (count <= 0) continue;
    const QString line = tr("The presets database lacked %1 of the presets of %2; they are recorded again.")
                             .arg(count)
                             .arg(collection);
    kvTrace("KQ-KvPresets::recordMissingPresets()", QVariant(line));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
  }
}

// ---- loading one collection ----------------------------------------------------------

bool KvPresets::collectionRecordedInDB(const QString& collection, const QString& key) {
  KvPresetsDatabase* db = ensureDatabase();
  return db && db->getAllCollectionsForWorkflow(key).contains(collection, Qt::CaseSensitive);
}

int KvPresets::loadPresetsOfCollection(const QString& collection, const QString& key) {
  KvPresetsDatabase* db = ensureDatabase();
  const bool recorded = collectionRecordedInDB(collection, key);
  // Hover previews and the window's event pumping wait until it is loaded.
  const KvFlagScope loading(presetsDisabled, false);
  if (!db) return syncing ? 0 : listPresetFiles(collection, key);
  int result = 0;
  // A collection counts as imported once its import committed; one with
  // rows but no such mark (an import cut short by an older version) gets
  // what it misses.
  if (!recorded || !isImported(collection)) {
    result = importCollection(collection, key);
    if (syncing) return std::max(result, 0);
    if (result < 0) return listPresetFiles(collection, key);
  }
  const KvOwnedRecords found(db->getCachedEffects(kByCollection, collection));
  presetCount = found.records.size();
  if (!found.records.isEmpty()) rePopulatePresetsUi(found.records, QStringLiteral("Search"));
  updatePresetThumbs();
  return result;
}

int KvPresets::importCollection(const QString& collection, const QString& key) {
  // Only a folder directly under the presets root is read.
  const QString folder = collectionFolder(collection);
  presetFiles.clear();
  if (folder.isEmpty()) return 0;
  presetFiles = QDir(folder).entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Unsorted);
  const int n = presetFiles.size();
  if (n == 0) return 0;
  KvPresetsDatabase* db = ensureDatabase();
  if (!db || importsFailed) return -1;
  // The first import the database does not take is told, and no other is
  // tried in this run (each would wait for the file as long again).
  const auto failed = [this, &collection](const QString& error) {
    importsFailed = true;
    tell(tr("The presets of %1 cannot be recorded in the presets database (%2); they and the collections "
            "not recorded yet are listed from their files.")
             .arg(collection, error));
    return -1;
  };
  QString error;
  if (!db->beginImport(&error)) return failed(error);
  // Files recorded already (by an import that was cut short, or by another
  // run of the program that imported the collection first) are not read
  // again; inside the transaction the answer stays true until the commit.
  const QSet<QString> recorded = recordedFileNames(db, collection, key);
  PresetReader reader(key, collection, this, mainWindow);
  // The bar runs step files ahead of the file being read.
  const int step = static_cast<int>(n * 0.2);
  int mark = 0;
  int result = 0;
  for (int k = 1; k <= n; ++k) {
    if (mainWindow) {
      if (n > mark && k <= mark + step) {
        mark = k + step;
        mainWindow->setProgressText(tr("Initial setup for") + QLatin1Char(' ') + collection + QLatin1Char(' ') +
                                    tr("presets"));
        mainWindow->doProgressProc(k + step, n);
      } else {
        mainWindow->doProgressProc(n, n);
      }
    }
    if (recorded.contains(presetFiles.at(k - 1))) continue;
    int count = 0;
    const std::unique_ptr<PresetItem> item =
        readPreset(reader, folder + QLatin1Char('/') + presetFiles.at(k - 1), collection, &count);
    result += count;
    if (!item) continue;
    item->listIndex = presetWidgets.size();
    error = recordItem(db, item.get());
    if (!error.isEmpty()) {
      db->rollbackImport();
      if (mainWindow) mainWindow->setProgressText(QString());
      return failed(error);
    }
  }
  if (mainWindow) mainWindow->setProgressText(QString());
  if (!db->commitImport(&error)) return failed(error);
  markImported(collection, true);
  presetCount += result;
  return result;
}

int KvPresets::listPresetFiles(const QString& collection, const QString& key) {
  const QString folder = collectionFolder(collection);
  presetFiles = folder.isEmpty() ? QStringList()
                                 : QDir(folder).entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Name);
  PresetReader reader(key, collection, this, mainWindow);
  std::vector<std::unique_ptr<KVDBModuleEffect>> records;
  QSet<int> taken;
  int result = 0;
  for (const QString& name : presetFiles) {
    int count = 0;
    const std::unique_ptr<PresetItem> item = readPreset(reader, folder + QLatin1Char('/') + name, collection, &count);
    result += count;
    if (!item) continue;
    std::unique_ptr<KVDBModuleEffect> record = recordOf(*item, key);
    int variant = 0;
    while (taken.contains(record->effectID = item->getPUID(variant)) && variant < kPuidVariants) ++variant;
    taken.insert(record->effectID);
    records.push_back(std::move(record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a->name < b->name; });
  QVector<KVDBModuleEffect*> listed;
  for (const auto& r : records) listed << r.get();
  presetCount = listed.size();
  if (!listed.isEmpty()) rePopulatePresetsUi(listed, QStringLiteral("Search"));
  updatePresetThumbs();
  return result;
}

// ---- records -------------------------------------------------------------------------------

void KvPresets::recordPresetInDB(PresetItem* item) {
  if (!item) return;
  KvPresetsDatabase* db = ensureDatabase();
  if (!db) return;
  const QString errorText = recordItem(db, item);
  if (!errorText.isEmpty())
    kvPresetsMessage(QMessageBox::Information, QStringLiteral("DB Error"),
                     errorText + QString::number(item->puid) + item->name);
}

QString KvPresets::recordItem(KvPresetsDatabase* db, PresetItem* item) {
  const std::unique_ptr<KVDBModuleEffect> record = recordOf(*item, productKey);
  QString errorText;
  // Copies of one preset share every text and, read in one second, the
  // time: each gets the next free variant of the id.
  for (int variant = 0; variant <= kPuidVariants; ++variant) {
    record->effectID = item->getPUID(variant);
    errorText.clear();
    db->recordPresetInLocalDB(record.get(), errorText);
    if (errorText != QLatin1String("already exists")) break;
  }
  return errorText;
}

void KvPresets::removeRecordsOfFile(const QString& collection, const QString& path) {
  KvPresetsDatabase* db = ensureDatabase();
  if (!db) return;
  const QString file = QFileInfo(path).absoluteFilePath();
  const KvOwnedRecords found(db->getCachedEffects(kByCollection, collection));
  for (const KVDBModuleEffect* record : found.records)
    if (QFileInfo(record->fileName).absoluteFilePath() == file) db->removeRecordFromLocalDB(record->effectID);
}

void KvPresets::updatePresetParamsInDB(int puid, const piParam& params) {
  if (KvPresetsDatabase* db = ensureDatabase())
    db->updatePresetParams(puid, QByteArray(reinterpret_cast<const char*>(&params), sizeof params));
}

void KvPresets::recreateDB() {
  kvPresetsGuard("KQ-KvPresets::recreateDB()", [&] {
    const QString text = tr("This will close") + QLatin1Char(' ') + productKey + QStringLiteral(" ... \n") +
                         tr("Do you want to continue?");
    if (kvPresetsMessage(QMessageBox::Question, tr("Re-create Presets Database"), text,
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    QSettings().setValue(QLatin1String(kSyncKey), true);
    QSettings().remove(QLatin1String(kImportedKey));
    if (KvPresetsDatabase* db = ensureDatabase()) db->deleteLocalDB();
    if (mainWindow) mainWindow->cancelClicked();
  });
}
