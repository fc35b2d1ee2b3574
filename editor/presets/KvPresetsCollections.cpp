// The presets panel's collections: the folders under the presets root, the
// current collection and its setting, new, rename and delete, and the
// clearing of the preset list that every listing starts with.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "presets/KVPresetItemWidget.h"
#include "presets/KvPresetNames.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/PresetItem.h"

namespace {

constexpr const char* kLastUsedKey = "LAST_USED_COLLECTION";

// The current row, unless there is none or it is a built-in collection
// (then with the refusal shown).
QListWidgetItem* editableRow(QListWidget* list, KvPresetWindowInterface* window, const QString& refusal) {
  QListWidgetItem* row = list->currentItem();
  if (row && window && window->isBuiltInCollection(row->text())) {
    kvPresetsBox(refusal);
    return nullptr;
  }
  return row;
}

}  // namespace

QString KvPresets::collectionFolder(const QString& name) const {
  // Any folder found under the root is a collection, whatever its name
  // holds ('"', '%', ';', letters of any script); the characters refused
  // in new names are only refused there.
  if (name.isEmpty() || presetsRoot.isEmpty() || name.contains(QLatin1Char('/')) ||
      name == QLatin1String(".") || name == QLatin1String(".."))
    return QString();
  const QString root = QDir::cleanPath(QDir(presetsRoot).absolutePath());
  const QString folder = QDir::cleanPath(root + QLatin1Char('/') + name);
  // One folder name, directly under the root.
  if (QFileInfo(folder).absolutePath() != root) return QString();
  return folder;
}

void KvPresets::populateCollectionList() {
  QStringList names = QDir(presetsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
  // Plain, case-sensitive character order.
  std::sort(names.begin(), names.end());
  collectionNames = names;
  for (const QString& name : names) collectionList->addItem(name);
}

void KvPresets::addCollection(const QString& name) {
  collectionNames.append(name);
  // A new name is one the user may type: a refused one makes no folder.
  const QString folder =
      kvNameRefusal(name, KvNameKind::Collection).isEmpty() ? collectionFolder(name) : QString();
  if (!folder.isEmpty() && QDir().mkdir(folder)) collectionList->addItem(name);
}

void KvPresets::setCurrentCollection(const QString& name) {
  const QString lower = name.toLower();
  for (const char* word : {"snapshots", "applied", "favorites", "collection"})
    if (lower.contains(QLatin1String(word))) return;
  currentCollection = name;
}

void KvPresets::reloadCurrentCollection() { loadPresetsOfCollection(currentCollection, productKey); }

void KvPresets::reset() {
  doClear();
  reloadCurrentCollection();
}

void KvPresets::doClear() {
  if (mainWindow) mainWindow->hidePresetPreview();
  for (KVPresetItemWidget* entry : presetWidgets) {
    presetEntryLayout->removeWidget(entry);
    entry->hide();
    delete entry;
  }
  presetWidgets.clear();
  selectedIndex = 0;
  hoveredIndex = -1;
}

void KvPresets::selectCollectionRow(const QString& name, bool quiet) {
  const QList<QListWidgetItem*> rows = collectionList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (rows.isEmpty()) return;
  const QSignalBlocker blocker(quiet ? collectionList : nullptr);
  collectionList->setCurrentItem(rows.first());
}

void KvPresets::clearCollectionSelection() {
  const QSignalBlocker blocker(collectionList);
  collectionList->clearSelection();
  collectionList->setCurrentItem(nullptr);
}

void KvPresets::doCollectionChanged(QListWidgetItem* currItem_p, QListWidgetItem* /*prevItem_p*/) {
  kvPresetsGuard("KQ-KvPresets::doCollectionChanged()", [&] {
    quickViewButton->setEnabled(true);
    doClear();
    // No row is current once the selection was reset: nothing to load.
    if (!currItem_p) return;
    const QString name = currItem_p->text();
    loadPresetsOfCollection(name, productKey);
    currentCollection = name;
    QSettings().setValue(QLatin1String(kLastUsedKey), currentCollection);
    updatePresetThumbs();
    viewCombo->setProperty("currentIndex", 0);
  });
}

bool KvPresets::askCollectionName(const QString& title, const QString& label, const QString& initial,
                                  bool newCollection, QString* name) {
  // Typing a blank in the dialog must not reach the window's space-key tool.
  if (mainWindow) mainWindow->setSpaceKeyEnabled(false);
  if (!kvAskCollectionName(dialogs, title, label, initial, collectionNames, newCollection, name)) return false;
  if (mainWindow) mainWindow->setSpaceKeyEnabled(true);
  return true;
}

void KvPresets::doAddNewCollection() {
  kvPresetsGuard("KQ-KvPresets::doAddNewCollection()", [&] {
    QString name;
    if (!askCollectionName(tr("Create a New Collection"), tr("Collection Name:"), tr("Untitled"), true, &name))
      return;
    collectionNames.append(name);
    const QString folder = collectionFolder(name);
    if (folder.isEmpty() || !QDir().mkdir(folder)) return;
    // Becoming current shows the new, empty collection and remembers it.
    collectionList->addItem(name);
    collectionList->setCurrentRow(collectionList->count() - 1);
  });
}

void KvPresets::doRenameCollection() {
  kvPresetsGuard("KQ-KvPresets::doRenameCollection()", [&] {
    QListWidgetItem* row =
        editableRow(collectionList, mainWindow, tr("<p>This is a built-in collection, it cannot be renamed."));
    if (!row) return;
    const QString oldName = row->text();
    QString newName;
    if (!askCollectionName(tr("Rename Collection"), tr("New Collection Name:"), oldName, false, &newName)) return;
    const QString from = collectionFolder(oldName);
    const QString to = collectionFolder(newName);
    // A folder that cannot be renamed leaves everything as it was; so does
    // a name that a folder (one not listed) already has.
    if (from.isEmpty() || to.isEmpty() || QFileInfo::exists(to) || !QDir().rename(from, to)) return;
    const int at = collectionNames.indexOf(oldName);
    if (at >= 0) collectionNames[at] = newName;
    row->setText(newName);

    // The records name the old collection: without them the folder is
    // imported again under its new name when it is next loaded.
    if (KvPresetsDatabase* db = ensureDatabase()) db->removeAllRecordsFor(oldName);
    markImported(oldName, false);
    if (currentCollection == oldName) currentCollection = newName;
    QSettings settings;
    if (settings.value(QLatin1String(kLastUsedKey)).toString() == oldName)
      settings.setValue(QLatin1String(kLastUsedKey), newName);
    // The entries shown keep working: their files moved with the folder.
    for (KVPresetItemWidget* entry : presetWidgets) {
      PresetItem* item = entry->presetItem();
      if (!item || item->collection != oldName) continue;
      item->collection = newName;
      if (QFileInfo(item->filePath).absolutePath() == from)
        item->filePath = to + QLatin1Char('/') + QFileInfo(item->filePath).fileName();
    }
  });
}

void KvPresets::doRemoveCollection() {
  kvPresetsGuard("KQ-KvPresets::doRemoveCollection()", [&] {
    QListWidgetItem* row =
        editableRow(collectionList, mainWindow, tr("<p>This is a built-in collection, it cannot be deleted."));
    if (!row) return;
    const QString name = row->text();
    const QString folder = collectionFolder(name);
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    if (!files.isEmpty() &&
        kvPresetsBox(tr("Remove Collection"),
                     tr("This collection contains presets, and they will also be deleted.\nDo you want to continue?"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
      return;
    if (KvPresetsDatabase* db = ensureDatabase()) db->removeAllRecordsFor(name);
    markImported(name, false);
    doClear();
    for (const QFileInfo& file : files) QFile::remove(file.absoluteFilePath());
    QDir(QFileInfo(folder).absolutePath()).rmdir(name);
    collectionNames.removeOne(name);
    // The row stays in the list, hidden, and stays the current row.
    row->setHidden(true);
  });
}
