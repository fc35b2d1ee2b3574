// The presets panel's changes to the user's own presets: saving the current
// settings as a new preset, editing a preset's descriptive texts, deleting a
// preset or a snapshot, and writing a preset file without a dialog. A preset
// is a file in its collection's folder and a record in the database; both
// change together.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>

#include "filterengine/KVFilterModuleInterace.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresets.h"
#include "presets/KvSavePresetDialog.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/PresetWriter.h"

namespace {

constexpr const char* kVeltoLabs = "Velto Labs";

QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// One path component from a preset name: blanks become "_", and so do
// separators and characters no file name can hold; "." and ".." are "_",
// and a leading "." becomes "_" so that the file is not hidden (the
// collection's import would pass it over).
QString fileBaseName(QString name) {
  if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("_");
  for (QChar& c : name)
    if (c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
      c = QLatin1Char('_');
  if (name.startsWith(QLatin1Char('.'))) name[0] = QLatin1Char('_');
  return name;
}

// True when path names a file whose folder lies inside the presets root
// (links resolved).
bool insideRoot(const QString& root, const QString& path) {
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
  return !canonicalRoot.isEmpty() && !folder.isEmpty() && folder.startsWith(canonicalRoot + QLatin1Char('/'));
}

// A preset file the panel may delete: a ".vpp" file inside the presets
// root, also when it is reached through links.
bool deletablePreset(const QString& root, const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || file.suffix() != QLatin1String("vpp")) return false;
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  return !canonicalRoot.isEmpty() && file.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')) &&
         insideRoot(root, path);
}

// A maker's preset, by what its file says: the author "Velto Labs" or not
// modifiable. A listed item does not know (the database keeps no creator),
// so the file decides; when it cannot be read, the item's own fields do.
bool predefinedPreset(const PresetItem& item, const QString& effectName, KvPresets* panel,
                      KvPresetWindowInterface* window) {
  PresetReader reader(QStringLiteral("VeltoAmbrel"), effectName, panel, window);
  reader.readFile(item.filePath);
  const std::vector<std::unique_ptr<PresetItem>> read(reader.items().begin(), reader.items().end());
  const PresetItem& source = read.empty() ? item : *reader.currentPreset();
  return source.author == QLatin1String(kVeltoLabs) || !source.modifiable;
}

bool samePath(const QString& a, const QString& b) {
  return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

QString KvPresets::presetFilePath(const QString& collection, const QString& baseName) const {
  const QString folder = collectionFolder(collection);
  if (folder.isEmpty() || baseName.isEmpty()) return QString();
  const QString path = folder + QLatin1Char('/') + fileBaseName(baseName) + QStringLiteral(".vpp");
  return insideRoot(presetsRoot, path) ? path : QString();
}

void KvPresets::showEntryAt(PresetItem* item, const QString& name, int index) {
  auto* entry = new KVPresetItemWidget(200, name, index, item, presetEntryFrame, false);
  connectEntry(entry);
  if (KVPresetItemWidget* old = entryAt(index)) {
    // The replaced entry's place and index go to the new one.
    const int at = presetEntryLayout->indexOf(old);
    presetEntryLayout->removeWidget(old);
    presetEntryLayout->insertWidget(at, entry);
    presetWidgets[index] = entry;
    old->hide();
    delete old;
  } else {
    presetWidgets.append(entry);
    presetEntryLayout->addWidget(entry);
  }
  updatePresetIcon(item);
}

void KvPresets::takeCurrentSettings(PresetItem* item) {
  KVFilterModuleInterace* engine = mainWindow->filterEngine();
  if (engine) item->setParamsMap(engine->uiGroups());
  mainWindow->saveCurrentSettings();
  item->setParams(mainWindow->currentParams());
  if (engine) item->setParamsMap(engine->uiGroups());
  item->filter = mainWindow->currentEffectName();
}

// ---- save -------------------------------------------------------------------------------

void KvPresets::doSavePreset() {
  kvPresetsGuard("KQ-KvPresets::doSavePreset()", [&] {
    // Hover previews and the window's event pumping wait for the save.
    const KvFlagScope saving(presetsDisabled, false);
    for (;;) {
      clearHistogram();
      if (mainWindow) mainWindow->setSpaceKeyEnabled(false);
      KvSavePresetDialog dialog(this);
      dialog.setDialogs(dialogs);
      const bool accepted = dialogs.runSaveDialog(dialog) == QDialog::Accepted;
      if (mainWindow) mainWindow->setSpaceKeyEnabled(true);
      if (!accepted) return;
      if (dialog.isNewCollection) addCollection(dialog.chosenCollection);
      const QString name = dialog.savedName.simplified();
      if (name.isEmpty()) {
        kvPresetsBox(tr("<p>The preset name is empty. Please enter a preset name."));
        continue;
      }
      if (dialog.chosenCollection.isEmpty()) {
        kvPresetsBox(tr("<p>Collection has not been selected. Please setect a collection."));
        continue;
      }
      int replaced = -1;
      bool refused = false;
      for (int i = 0; i < presetWidgets.size(); ++i) {
        PresetItem* shown = presetWidgets.at(i)->presetItem();
        if (!shown || shown->name != name) continue;
        if (!shown->modifiable ||
            predefinedPreset(*shown, mainWindow ? mainWindow->currentEffectName() : QString(), this, mainWindow)) {
          kvPresetsBox(tr("<p>The preset name you entered is a predefined preset. Please use another name."));
          refused = true;
        } else if (kvPresetsBox(tr("<p>The preset name already exists. Do you want to overwrite it?"), QString(),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No) {
          return;
        } else {
          replaced = i;
        }
        break;
      }
      if (refused) continue;
      savePreset(dialog, name, replaced);
      return;
    }
  });
}

void KvPresets::savePreset(const KvSavePresetDialog& dialog, const QString& name, int replaced) {
  if (!mainWindow) return;
  mainWindow->setProgressText(tr("Saving preset... Please wait !"));
  mainWindow->doProgressProc(0, 4);
  // The progress text is cleared and the bar hidden on every way out.
  struct ProgressEnd {
    KvPresetWindowInterface* window;
    ~ProgressEnd() {
      window->doProgressProc(4, 4);
      window->setProgressText(QString());
    }
  } progressEnd{mainWindow};

  const int index = replaced >= 0 ? replaced : presetWidgets.size();
  auto item = std::make_unique<PresetItem>();
  item->mainWindow = mainWindow;
  item->listIndex = index;
  item->name = name;
  item->title = name;
  item->creationDate = today();
  item->modifiable = true;
  item->myRating = 1;
  item->sharedRating = 1;
  item->category = dialog.chosenCollection;
  item->collection = dialog.chosenCollection;
  item->setDataFromDlg(dialog.values());
  if (!productKey.toLower().contains(QLatin1String("modista"))) takeCurrentSettings(item.get());

  QString folder = dialog.chosenCollection;
  if (collectionList->count() == 0) {
    // No collection folder could be made: ask for one.
    doAddNewCollection();
    if (!collectionList->currentItem()) return;
    folder = collectionList->currentItem()->text();
  }
  const QString path = presetFilePath(folder, name);
  item->filePath = path;

  mainWindow->doProgressProc(1, 4);
  PresetWriter writer(this);
  const bool written = !path.isEmpty() && writer.writeXmlFile(path, item.get());
  // The engine's groups are not the item's to keep: the values written are
  // in paramGroups now.
  item->paramsMap.clear();
  mainWindow->doProgressProc(2, 4);
  if (!written) {
    // A preset that is not on disk is neither shown nor recorded.
    kvPresetsBox(tr("<h3>Save Preset Failed</h3><p>Failed to save the preset."));
    return;
  }
  const bool shown = currentCollection == folder;
  if (replaced >= 0) {
    // The replaced preset's record goes when its file was the one written.
    PresetItem* old = presetWidgets.at(replaced)->presetItem();
    if (old && samePath(old->filePath, path)) removeRecordFromDB(old->puid);
  }
  PresetItem* saved = item.release();
  if (shown)
    showEntryAt(saved, name, index);
  else
    saved->listIndex = presetWidgets.size();
  mainWindow->doProgressProc(3, 4);
  recordPresetInDB(saved);
  // The cache keeps the item, as it keeps those of listed records.
  KVPresetsCache::instance()->insertPreset(saved->puid, saved);
}

// ---- edit ---------------------------------------------------------------------------------

void KvPresets::doEditPreset() {
  kvPresetsGuard("KQ-KvPresets::doEditPreset()", [&] {
    PresetItem* item = currentPresetItem();
    if (!item) return;
    const KvFlagScope editing(presetsDisabled, false);
    if (mainWindow) mainWindow->setSpaceKeyEnabled(false);
    const QString collection = item->collection.isEmpty() ? currentCollection : item->collection;
    KvSavePresetDialog dialog(this);
    dialog.setDialogs(dialogs);
    dialog.setItemsToEdit(item->name, item->author, item->description, item->goodFor, collection);
    const bool accepted = dialogs.runSaveDialog(dialog) == QDialog::Accepted;
    if (mainWindow) mainWindow->setSpaceKeyEnabled(true);
    if (!accepted) return;
    const QString name = dialog.savedName.simplified();
    if (name.isEmpty()) {
      kvPresetsBox(tr("<p>The preset name is empty. Please enter a preset name."));
      doSavePreset();
      return;
    }

    // A listed item carries neither the parameters nor the effect name:
    // they come from its file and are written back unchanged.
    PresetReader reader(QStringLiteral("VeltoAmbrel"), mainWindow ? mainWindow->currentEffectName() : QString(),
                        this, mainWindow);
    reader.readFile(item->filePath);
    const std::vector<std::unique_ptr<PresetItem>> read(reader.items().begin(), reader.items().end());
    auto copy = std::make_unique<PresetItem>(*item);
    if (!read.empty()) {
      copy->paramGroups = reader.currentPreset()->paramGroups;
      copy->filter = reader.currentPreset()->filter;
    }
    copy->paramsMap.clear();
    copy->mainWindow = mainWindow;
    copy->listIndex = presetWidgets.size();
    copy->name = name;
    copy->title = name;
    copy->creationDate = today();
    copy->modifiable = true;
    copy->category = collection;
    copy->collection = collection;
    copy->setDataFromDlg(dialog.values());
    if (mainWindow) copy->setParams(mainWindow->currentParams());
    const QString path = presetFilePath(collection, name);
    copy->filePath = path;

    PresetWriter writer(this);
    if (path.isEmpty() || !writer.writeXmlFile(path, copy.get())) {
      // The old file and record stay.
      kvPresetsBox(tr("<h3>Save Edit Failed</h3><p>Failed to save the preset."));
      return;
    }
    if (!samePath(item->filePath, path)) {
      const bool removed = deletablePreset(presetsRoot, item->filePath) &&
                           (QFile::remove(item->filePath) || QDir().remove(item->filePath));
      if (!removed) kvPresetsBox(tr("<h3>Problem Encountered</h3><p>Failed to remove existing preset file"));
    }
    removeRecordFromDB(item->puid);
    PresetItem* edited = copy.release();
    recordPresetInDB(edited);
    KVPresetsCache::instance()->insertPreset(edited->puid, edited);
    doClear();
    loadPresetsOfCollection(collection, productKey);
  });
}

// ---- delete -------------------------------------------------------------------------------

void KvPresets::doDeletePreset() {
  kvPresetsGuard("KQ-KvPresets::doDeletePreset()", [&] {
    std::printf("Presets::doDeletePreset called\n");
    std::fflush(stdout);
    PresetItem* item = currentPresetItem();
    if (!item) return;
    const bool predefined =
        predefinedPreset(*item, mainWindow ? mainWindow->currentEffectName() : QString(), this, mainWindow);
    if (currentView.toLower().contains(QLatin1String("snapshots"))) {
      // A snapshot lives in the cache: its file and record stay.
      KVPresetsCache::instance()->removeSnapshot(item->puid);
      showSnapshots();
      return;
    }
    if (predefined) {
      kvPresetsBox(tr("<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."));
      return;
    }
    if (!deletablePreset(presetsRoot, item->filePath) || !QFile::remove(item->filePath)) {
      kvPresetsBox(tr("<h3>Delete Preset Failed</h3><p>Failed to delete the file."));
      return;
    }
    removeRecordFromDB(item->puid);
    if (KVPresetItemWidget* entry = entryAt(selectedIndex)) {
      presetWidgets.remove(selectedIndex);
      presetEntryLayout->removeWidget(entry);
      delete entry;
    }
    selectedIndex = 0;
    doClear();
    loadPresetsOfCollection(currentCollection, productKey);
  });
}

// ---- without a dialog ---------------------------------------------------------------------

void KvPresets::autoSavePreset(const QString& name, const QString& workflow, const QString& collection) {
  kvPresetsGuard("KQ-KvPresets::autoSavePreset()", [&] {
    PresetItem item;
    item.mainWindow = mainWindow;
    item.listIndex = presetWidgets.size();
    item.name = name;
    item.title = name;
    item.creationDate = today();
    item.modifiable = true;
    item.myRating = 1;
    item.sharedRating = 1;
    item.category = collection;
    item.collection = collection;
    item.workflow = workflow;
    if (mainWindow) item.setParams(mainWindow->currentParams());
    // Blanks become "_" without simplifying the name first.
    const QString path = presetFilePath(collection, name);
    item.filePath = path;
    if (path.isEmpty()) return;
    PresetWriter writer(this);
    writer.writeXmlFile(path, &item);
  });
}
