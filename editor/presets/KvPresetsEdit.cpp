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

// A maker's preset, by what the file at path says: the author "Velto Labs"
// or not modifiable. A listed item does not know (the database keeps no
// creator), so the file decides; when it cannot be read, the listed item's
// own fields do, and without one it is the user's.
bool predefinedPreset(const QString& path, const PresetItem* listed, KvPresets* panel,
                      KvPresetWindowInterface* window) {
  PresetReader reader(QStringLiteral("VeltoAmbrel"), window ? window->currentEffectName() : QString(), panel,
                      window);
  reader.readFile(path);
  const std::vector<std::unique_ptr<PresetItem>> read(reader.items().begin(), reader.items().end());
  const PresetItem* source = read.empty() ? listed : reader.currentPreset();
  return source && (source->author == QLatin1String(kVeltoLabs) || !source->modifiable);
}

bool samePath(const QString& a, const QString& b) {
  return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

int KvPresets::entryOfFile(const QString& path) const {
  if (path.isEmpty()) return -1;
  for (int i = 0; i < presetWidgets.size(); ++i) {
    const PresetItem* item = presetWidgets.at(i)->presetItem();
    if (item && samePath(item->filePath, path)) return i;
  }
  return -1;
}

KvPresets::Replacing KvPresets::askReplacing(const QString& path) {
  // Names that differ only where the file name has "_" for a blank, and a
  // preset of the collection that is not shown, have the same file: the
  // file decides, not the names listed.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return Replacing::Free;
  const int shown = entryOfFile(path);
  const PresetItem* listed = shown >= 0 ? presetWidgets.at(shown)->presetItem() : nullptr;
  if ((listed && !listed->modifiable) || predefinedPreset(path, listed, this, mainWindow)) {
    kvPresetsBox(tr("<p>The preset name you entered is a predefined preset. Please use another name."));
    return Replacing::Refused;
  }
  if (kvPresetsBox(tr("<p>The preset name already exists. Do you want to overwrite it?"), QString(),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
    return Replacing::Declined;
  return Replacing::Confirmed;
}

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
      // Without a collection row the folder is asked for later: a new one.
      const QString path =
          collectionList->count() > 0 ? presetFilePath(dialog.chosenCollection, name) : QString();
      const Replacing replacing = askReplacing(path);
      if (replacing == Replacing::Refused) continue;
      if (replacing == Replacing::Declined) return;
      savePreset(dialog, name);
      return;
    }
  });
}

void KvPresets::savePreset(const KvSavePresetDialog& dialog, const QString& name) {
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

  auto item = std::make_unique<PresetItem>();
  item->mainWindow = mainWindow;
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
  // The entry of the file replaced gives its place to the new one.
  const int replaced = entryOfFile(path);
  const int index = replaced >= 0 ? replaced : presetWidgets.size();
  item->listIndex = index;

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
  // The records of the file replaced go, whether it was listed or not.
  removeRecordsOfFile(folder, path);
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
    // The name's file may be another preset's (a file not named after its
    // preset): replaced only as a save would replace it.
    const bool another = !path.isEmpty() && !samePath(item->filePath, path);
    if (another) {
      const Replacing replacing = askReplacing(path);
      if (replacing == Replacing::Refused || replacing == Replacing::Declined) return;
    }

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
    if (another) removeRecordsOfFile(collection, path);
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
    const bool predefined = predefinedPreset(item->filePath, item, this, mainWindow);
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
