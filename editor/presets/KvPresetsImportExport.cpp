// The presets panel's files in and out, and snapshots: importing a preset
// file into the current collection, exporting the selected preset's file,
// and taking a snapshot of the current settings, which is listed in the
// Snapshots view and applied at once.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

#include "presets/KVPresetsCache.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"

namespace {

void printError(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
}

// Writes bytes as target. With newOnly an existing target is not opened.
// False, with the stderr line, when target cannot be opened or the bytes
// cannot all be written.
bool writePresetFile(const QString& target, const QByteArray& bytes, bool newOnly) {
  QFile out(target);
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | (newOnly ? QIODevice::NewOnly : QIODevice::Truncate);
  if (!out.open(mode)) {
    printError(QStringLiteral("Error: Cannot write file %1: %2").arg(target, out.errorString()));
    return false;
  }
  if (out.write(bytes) != bytes.size()) {
    printError(QStringLiteral("Error: Cannot write file %1: %2").arg(target, out.errorString()));
    return false;
  }
  return true;
}

// The bytes of the preset file source; false, with the stderr line, when
// it is no regular file of preset size or cannot be read.
bool readPresetFile(const QString& source, QByteArray* bytes) {
  QString reason;
  if (kvReadPresetBytes(source, bytes, &reason)) return true;
  printError(QStringLiteral("Error: Cannot read file %1: %2").arg(source, reason));
  return false;
}

}  // namespace

// ---- import ---------------------------------------------------------------------------

void KvPresets::doImportPreset() {
  kvPresetsGuard("KQ-KvPresets::doImportPreset()", [&] {
    const QString path = dialogs.chooseOpenFile(QStringLiteral("Open Preset File"), QDir::homePath(),
                                                QStringLiteral("*.vpp"));
    const QString fileName = QFileInfo(path).fileName();
    const QString folder = collectionFolder(currentCollection);
    const QString target = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName;
    // A file of that name is never replaced, whether the list of the
    // folder read last names it or only the folder holds it.
    if (!fileName.isEmpty() &&
        (presetFiles.contains(fileName, Qt::CaseSensitive) || (!target.isEmpty() && QFileInfo::exists(target)))) {
      kvPresetsBox(tr("<p>The preset file already exists."));
      return;
    }
    if (path.isEmpty()) return;
    // The bytes checked are the bytes copied: the file is read once.
    QByteArray bytes;
    {
      PresetReader reader(QStringLiteral("VeltoAmbrel"), mainWindow ? mainWindow->currentEffectName() : QString(),
                          this, mainWindow);
      const int read = reader.readFile(path, &bytes);
      qDeleteAll(reader.items());
      // A file that gives no preset (cut short, damaged, of no preset
      // format) is not copied into the collection. Formats 0 and 1 were
      // told by the reader.
      if (read <= 0) {
        if (!reader.errorText().isEmpty())
          kvPresetsBox(tr("<p>The preset file %1 cannot be imported: %2.")
                           .arg(fileName.toHtmlEscaped(), reader.errorText().toHtmlEscaped()));
        return;
      }
      presetCount += read;
    }
    thumbnailsPending = true;
    updatePresets(false);
    if (target.isEmpty()) {
      printError(QStringLiteral("Error: Cannot write file %1: %2").arg(fileName, tr("no collection folder")));
      return;
    }
    if (!writePresetFile(target, bytes, true)) return;
    loadPresetFromFile(target, currentCollection);
  });
}

void KvPresets::loadPresetFromFile(const QString& path, const QString& collection) {
  PresetReader reader(QStringLiteral("VeltoAmbrel"), collection, this, mainWindow);
  reader.readFile(path);
  std::vector<std::unique_ptr<PresetItem>> read(reader.items().begin(), reader.items().end());
  if (read.empty()) return;
  // The item read last is kept (by the presets cache, once it has its id);
  // the others of the file go.
  PresetItem* item = read.back().release();
  item->mainWindow = mainWindow;
  item->listIndex = presetWidgets.size();
  item->collection = collection;
  if (collection == currentCollection) showEntryAt(item, item->name, item->listIndex);
  recordPresetInDB(item);
  KVPresetsCache::instance()->insertPreset(item->puid, item);
}

// ---- export ----------------------------------------------------------------------------

void KvPresets::doExportPreset() {
  kvPresetsGuard("KQ-KvPresets::doExportPreset()", [&] {
    const QString target =
        dialogs.chooseSaveFile(tr("Save File"), QDir::homePath(), tr("Velto Preset files (*.vpp)"));
    if (target.isEmpty()) return;
    const PresetItem* item = currentPresetItem();
    if (!item) return;
    const QString source = item->filePath;
    // Opening the preset's own file for writing would empty it.
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    if (!canonicalSource.isEmpty() && QFileInfo(target).canonicalFilePath() == canonicalSource) {
      printError(QStringLiteral("Error: Cannot write file %1: %2").arg(target, tr("it is the preset's own file")));
      return;
    }
    QByteArray bytes;
    if (readPresetFile(source, &bytes)) writePresetFile(target, bytes, false);
  });
}

void KvPresets::doImportFromInternet() {
  std::printf("Presets::doImportFromInternet called\n");
  std::fflush(stdout);
}

// ---- snapshots ---------------------------------------------------------------------------

void KvPresets::addSnapshot() {
  kvPresetsGuard("KQ-KvPresets::addSnapshot()", [&] {
    PresetItem* selected = currentPresetItem();
    if (!selected || !mainWindow) return;
    KVPresetsCache* cache = KVPresetsCache::instance();
    const int n = cache->getSnapshotPUIDs().size();
    selected->setParams(mainWindow->currentParams());

    auto* snapshot = new PresetItem();
    snapshot->mainWindow = mainWindow;
    snapshot->listIndex = n;
    snapshot->name = tr("Snapshot") + QStringLiteral(" - ") + QString::number(n);
    snapshot->title = snapshot->name;
    snapshot->creationDate = QDate::currentDate().toString(Qt::ISODate);
    snapshot->modifiable = true;
    snapshot->myRating = 1;
    snapshot->sharedRating = 1;
    snapshot->category = QStringLiteral("MyVelto");
    takeCurrentSettings(snapshot);
    snapshot->collection = QStringLiteral("Snapshots");
    snapshot->filePath = selected->filePath;

    recordPresetInDB(snapshot);
    // The cache keeps the item for the run, so the Snapshots view lists it.
    cache->insertPreset(snapshot->puid, snapshot);
    cache->insertSnapshot(snapshot->puid, *mainWindow->currentParams());
    cache->insertSnapshot(snapshot->puid, mainWindow->feParams());
    showSnapshots();
    mainWindow->applyTakenSnapshot(snapshot);
    markApplied(snapshot->puid);
    snapshot->getThumbPixmap();
  });
}
