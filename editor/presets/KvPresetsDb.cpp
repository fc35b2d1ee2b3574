// The presets panel and the presets database: the start of the panel's
// data, the one-time import of every collection, loading one collection
// (from the database when it is recorded there, otherwise by importing its
// preset files), turning an item into a record, and re-creating the
// database.

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSettings>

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
constexpr KVDBCurrentGetStrategy kByCollection = 3;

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

}  // namespace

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
  QSettings settings;
  const bool syncRequired = settings.value(QLatin1String(kSyncKey), true).toBool();
  const QString dbFile = settings.value(QLatin1String(kFileKey), QString()).toString();
  if (force || syncRequired || dbFile.isEmpty() || !QFile::exists(dbFile)) {
    const int n = collectionNames.size();
    // A run without a user imports without showing anything.
    const bool headless = gKvTrace_p && gKvTrace_p->isHeadless();
    std::unique_ptr<KvPresetsProgress> progress =
        headless ? nullptr : dialogs.openProgress(tr("One time setup for presets"), 0, n - 1);
    const QStringList names = collectionNames;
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
  settings.setValue(QLatin1String(kSyncKey), false);
  return syncRequired;
}

// ---- loading one collection ----------------------------------------------------------

bool KvPresets::collectionRecordedInDB(const QString& collection, const QString& key) {
  KvPresetsDatabase* db = ensureDatabase();
  return db && db->getAllCollectionsForWorkflow(key).contains(collection, Qt::CaseSensitive);
}

int KvPresets::loadPresetsOfCollection(const QString& collection, const QString& key) {
  const bool recorded = collectionRecordedInDB(collection, key);
  // Hover previews and the window's event pumping wait until it is loaded.
  const KvFlagScope loading(presetsDisabled, false);
  if (recorded) {
    const KvOwnedRecords found(ensureDatabase()->getCachedEffects(kByCollection, collection));
    presetCount = found.records.size();
    if (!found.records.isEmpty()) rePopulatePresetsUi(found.records, QStringLiteral("Search"));
    updatePresetThumbs();
    return 0;
  }
  return importCollection(collection, key);
}

int KvPresets::importCollection(const QString& collection, const QString& key) {
  // Only a folder directly under the presets root is read.
  const QString folder = collectionFolder(collection);
  presetFiles.clear();
  if (folder.isEmpty()) return 0;
  PresetReader reader(key, collection, this, mainWindow);
  presetFiles = QDir(folder).entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Unsorted);
  const int n = presetFiles.size();
  if (n == 0) return 0;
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
    const QString path = folder + QLatin1Char('/') + presetFiles.at(k - 1);
    const int count = reader.readFile(path);
    result += count;
    // The reader's items are ours; the last one of the file is recorded.
    const std::vector<std::unique_ptr<PresetItem>> items(reader.items().begin(), reader.items().end());
    if (count > 0 && reader.currentPreset()) {
      PresetItem* item = reader.currentPreset();
      item->listIndex = presetWidgets.size();
      item->collection = collection;
      item->filePath = path;
      recordPresetInDB(item);
    }
  }
  if (mainWindow) mainWindow->setProgressText(QString());
  presetCount += result;
  return result;
}

// ---- records -------------------------------------------------------------------------------

void KvPresets::recordPresetInDB(PresetItem* item) {
  if (!item) return;
  KvPresetsDatabase* db = ensureDatabase();
  if (!db) return;
  KVDBModuleEffect record;
  record.effectID = item->getPUID();
  record.creatorName = item->author;
  record.creatorID = 0;
  record.name = item->name;
  record.description = item->description;
  record.price = 0.0f;
  record.isDemo = false;
  record.xml = item->xml;
  record.avgrating = static_cast<float>(item->myRating);
  record.keywords = item->goodFor + QLatin1Char(' ') + item->alsoGoodFor;
  record.category = item->category;
  record.genre = item->collection;
  record.forAppName = productKey;
  record.locale = item->locale;
  record.lumVariance = item->lumVariance;
  record.colorVariance = item->colorVariance;
  if (!item->paletteColors.isEmpty()) {
    QColor first, second;
    dominantColours(*item, &first, &second);
    record.dominantColorR1 = first.red();
    record.dominantColorG1 = first.green();
    record.dominantColorB1 = first.blue();
    record.dominantColorR2 = second.red();
    record.dominantColorG2 = second.green();
    record.dominantColorB2 = second.blue();
    record.colorPalette = item->colorPalette;
    record.colorWeights = item->colorWeights;
  }
  record.colorModel = item->colorModel;
  record.fileName = item->filePath;

  QString errorText;
  db->recordPresetInLocalDB(&record, errorText);
  if (!errorText.isEmpty())
    kvPresetsMessage(QMessageBox::Information, QStringLiteral("DB Error"),
                     errorText + QString::number(record.effectID) + record.name);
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
    if (KvPresetsDatabase* db = ensureDatabase()) db->deleteLocalDB();
    if (mainWindow) mainWindow->cancelClicked();
  });
}
