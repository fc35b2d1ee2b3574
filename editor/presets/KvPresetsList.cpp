// The presets panel's working half: database records listed as entries, the
// four views, clicking and applying, the hover preview, favourites, entry
// icons, the arrow keys, and the info box and statistics.

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

#include "filterengine/KVFilterModuleInterace.h"
#include "mainwindow/MyImageData.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/PresetItem.h"
#include "presetsdb/KVDBModuleEffect.h"

namespace {

// Shown by updatePresetIcon for an entry whose rating is zero or less.
constexpr const char* kCameraIcon = ":/images/Camera.png";
// The listing name of a collection's own listing.
constexpr const char* kSearchView = "Search";
constexpr int kEntryWidth = 200;

// Overwrites the item's fields from the record, so an item that already sits in the cache is
// brought up to date each time it is listed. That includes its parameters: a block which a
// snapshot or applied view had put into the item is replaced here.
void fillFromRecord(PresetItem* item, const KVDBModuleEffect& record, int index, KvPresetWindowInterface* window) {
  item->name = record.name;
  item->title = record.name;
  item->author = record.creatorName;
  // The comparison is exact and case-sensitive, so an empty or differently spelled creator name
  // leaves the preset modifiable.
  item->modifiable = record.creatorName != QLatin1String("Velto Labs");
  item->description = record.description;
  item->goodFor = record.keywords;
  item->category = QStringLiteral("MyVelto");
  item->collection = record.genre;
  // The cast drops any fraction: an average of 4.7 becomes 4, and 0.6 becomes 0, which
  // updatePresetIcon shows with the camera icon.
  item->myRating = static_cast<int>(record.avgrating);
  item->sharedRating = item->myRating;
  item->puid = record.effectID;
  item->listIndex = index;
  item->workflow = record.forAppName;
  item->locale = record.locale;
  item->filePath = record.fileName;
  // The palette colours are converted through the window: set it first.
  item->mainWindow = window;
  item->setColors(record.colorPalette);
  item->colorWeights = record.colorWeights;
  item->xml = record.xml;
  item->colorModel = record.colorModel;
  item->setParams(record.params);
}

}  // namespace

// ---- listing ---------------------------------------------------------------------

void KvPresets::connectEntry(KVPresetItemWidget* entry) {
  connect(entry, &KVPresetItemWidget::presetClicked, this, &KvPresets::doPresetClicked);
  connect(entry, &KVPresetItemWidget::presetHoverEntered, this, &KvPresets::doPresetEntered);
  connect(entry, &KVPresetItemWidget::presetHoverExit, this, &KvPresets::doPresetExit);
  connect(entry, &KVPresetItemWidget::icon1Clicked, this, &KvPresets::doFavorite);
}

// The index must be the position the entry gets in presetWidgets, because clicks, hovering and
// icon updates find an entry again through its item's listIndex. Callers therefore take the size
// of the list before the entry is appended.
void KvPresets::addEntry(PresetItem* item, const QString& name, int index) {
  auto* entry = new KVPresetItemWidget(kEntryWidth, name, index, item, presetEntryFrame, false);
  connectEntry(entry);
  presetWidgets.append(entry);
  presetEntryLayout->addWidget(entry);
  // Each entry starts with the same star whatever its rating; updatePresetIcon picks the icon that
  // fits the rating.
  entry->setIcon(QIcon(QString::fromLatin1(KVPresetItemWidget::kStar221Icon)));
  entry->showApplied(anyApplied && item && item->puid == appliedPuid);
}

// Remembers the PUID as well as marking the entries, so that addEntry can mark the preset again
// when a later view lists it. Going through the whole list also takes the mark off the preset
// applied before.
void KvPresets::markApplied(int puid) {
  anyApplied = true;
  appliedPuid = puid;
  for (KVPresetItemWidget* entry : presetWidgets)
    entry->showApplied(entry->presetItem() && entry->presetItem()->puid == puid);
}

// Replaces the listed entries with one for each record that is not null. The records are only read
// here and stay with the caller. The items belong to the cache, keyed by effectID, so a preset
// listed before keeps its item and other holders of that pointer see the refreshed values.
void KvPresets::rePopulatePresetsUi(const QVector<KVDBModuleEffect*>& records, const QString& viewName) {
  currentView = viewName;
  doClear();
  // A collection is listed under "Search": the collection that was listed
  // stays the current one (recording "Search" would make the next reload,
  // the quick look and applying by PUID look for a collection of that name).
  if (viewName != currentCollection && viewName != QLatin1String(kSearchView)) {
    setCurrentCollection(viewName);
    selectCollectionRow(viewName, true);
  }
  static const QMap<QString, int> viewIndexes{
      {QStringLiteral("Collection"), 0}, {QStringLiteral("Favorites"), 1},
      {QStringLiteral("Snapshots"), 2},  {QStringLiteral("Applied"), 3}};
  // A name outside the map, such as that of a collection, leaves the combo box as it is.
  if (viewIndexes.contains(viewName)) viewCombo->setProperty("currentIndex", viewIndexes.value(viewName));

  KVPresetsCache* cache = KVPresetsCache::instance();
  for (const KVDBModuleEffect* record : records) {
    if (!record) continue;
    // Taken from the list and not from a loop counter, so a skipped null record leaves no gap:
    // starting from an empty list, a record, a null and another record give the indexes 0 and 1.
    const int index = presetWidgets.size();
    PresetItem* item = cache->getPresetItem(record->effectID);
    if (!item) {
      item = new PresetItem();
      cache->insertPreset(record->effectID, item);
    }
    fillFromRecord(item, *record, index, mainWindow);
    addEntry(item, record->name, index);
  }
  presetScrollArea->verticalScrollBar()->setValue(0);
}

// ---- views --------------------------------------------------------------------------

void KvPresets::handleViewFilter(int index) {
  kvPresetsGuard("KQ-KvPresets::handleViewFilter()", [&] {
    // The numbers match viewIndexes in rePopulatePresetsUi and must be changed together with it.
    // Another index, such as the -1 of a combo box without a selection, does nothing.
    switch (index) {
      case 0: reloadCurrentCollection(); break;
      case 1: showFavorites(); break;
      case 2: showSnapshots(); break;
      case 3: showPreviouslyApplied(); break;
      default: break;
    }
  });
}

void KvPresets::showFavorites() {
  kvPresetsGuard("KQ-KvPresets::showFavorites()", [&] {
    KvPresetsDatabase* db = ensureDatabase();
    QString text;
    const KvOwnedRecords found(db ? db->getMyFavorites(text) : QVector<KVDBModuleEffect*>());
    if (!found.records.isEmpty()) rePopulatePresetsUi(found.records, QStringLiteral("Favorites"));
    // Has to follow the listing, since addEntry gives every entry the same icon and the ratings
    // show only after this pass.
    updatePresetThumbs();
    presetCount = found.records.size();
    clearCollectionSelection();
  });
}

void KvPresets::showSnapshots() {
  kvPresetsGuard("KQ-KvPresets::showSnapshots()", [&] {
    // The cache knows which PUIDs are snapshots, but the records come from the database, so a
    // snapshot needs both to be listed. This is why addSnapshot records the item in the database
    // and inserts it into the cache before it calls this method.
    const QVector<int> puids = KVPresetsCache::instance()->getSnapshotPUIDs();
    if (puids.isEmpty()) {
      doClear();
    } else {
      KvPresetsDatabase* db = ensureDatabase();
      QString text;
      const KvOwnedRecords found(db ? db->getEffectsForPUIDs(text, puids) : QVector<KVDBModuleEffect*>());
      if (!found.records.isEmpty()) rePopulatePresetsUi(found.records, QStringLiteral("Snapshots"));
      presetCount = found.records.size();
    }
    clearCollectionSelection();
  });
}

void KvPresets::showPreviouslyApplied() {
  kvPresetsGuard("KQ-KvPresets::showPreviouslyApplied()", [&] {
    // These are the presets recorded through insertApplied after a successful click. Clicking one
    // in this view applies the block kept at that time, not the parameters in its database record.
    const QVector<int> puids = KVPresetsCache::instance()->getAppliedPUIDs();
    if (!puids.isEmpty()) {
      KvPresetsDatabase* db = ensureDatabase();
      QString text;
      const KvOwnedRecords found(db ? db->getEffectsForPUIDs(text, puids) : QVector<KVDBModuleEffect*>());
      if (!found.records.isEmpty()) rePopulatePresetsUi(found.records, QStringLiteral("Applied"));
    }
    clearCollectionSelection();
  });
}

// ---- clicking and applying --------------------------------------------------------

void KvPresets::doPresetClicked(PresetItem* item) {
  // The path of every application by click, by index or by PUID. The current view decides where
  // the parameters come from; the outcome then decides whether the selection is rolled back or the
  // preset is recorded and marked as applied.
  kvPresetsGuard("KQ-KvPresets::doPresetClicked()", [&] {
    if (!item) return;
    if (!mainWindow || !mainWindow->okToClick()) {
      // Refused: the clicked entry is not left selected either, so that
      // the next click on it counts.
      if (KVPresetItemWidget* entry = entryAt(selectedIndex)) entry->setUnSelected();
      if (KVPresetItemWidget* entry = entryAt(item->listIndex))
        if (entry->presetItem() == item) entry->setUnSelected();
      return;
    }
    emit presetApplied();
    // Kept before selectedIndex changes, for the way back after a refusal. With entry 2 selected
    // and entry 5 clicked and refused, entry 5 is unselected, selectedIndex returns to 2 and entry
    // 2 is selected again if it was before.
    const int previous = selectedIndex;
    KVPresetItemWidget* previousEntry = previous != item->listIndex ? entryAt(previous) : nullptr;
    const bool previousSelected = previousEntry && previousEntry->isSelected();
    if (selectedIndex != item->listIndex) {
      if (KVPresetItemWidget* entry = entryAt(selectedIndex)) entry->setUnSelected();
      selectedIndex = item->listIndex;
    }
    KVPresetsCache* cache = KVPresetsCache::instance();
    const int puid = item->puid;
    const QString view = currentView.toLower();
    // Two flags, because there are three outcomes. When the cache holds no block for the PUID,
    // both stay false: nothing is rolled back, and nothing is recorded or marked as applied.
    bool applied = false, refused = false;
    if (view.contains(QLatin1String("snapshots"))) {
      if ((applied = cache->snapshotExists(puid))) {
        // Listing filled the item from its database record; the block kept for the snapshot has to
        // take its place before the window applies the item.
        item->params = cache->getSnapshotParams(puid);
        mainWindow->applySnapshot(item);
      }
    } else if (view.contains(QLatin1String("applied"))) {
      if (cache->presetApplied(puid)) {
        item->params = cache->getAppliedParams(puid);
        refused = !(applied = mainWindow->tryApplyPreset(item));
      }
    } else {
      refused = !(applied = mainWindow->tryApplyPreset(item));
    }
    if (refused) {
      // Its file gives no preset (the window said why): the settings, the
      // selection and the applied record stay as they were.
      if (KVPresetItemWidget* entry = entryAt(item->listIndex))
        if (entry->presetItem() == item) entry->setUnSelected();
      selectedIndex = previous;
      if (previousSelected) previousEntry->setSelectedQuietly();
      return;
    }
    // Entries showing the same preset look selected; this is no click.
    for (KVPresetItemWidget* entry : presetWidgets)
      if (entry->presetItem() && entry->presetItem()->title == item->title) entry->setSelectedQuietly();
    // The block it was applied with, for the "Applied" view; an entry whose
    // block was missing applied nothing and is not recorded as applied.
    if (const piParam* block = mainWindow->currentParams(); block && applied) cache->insertApplied(puid, *block);
    if (applied) markApplied(puid);
  });
}

void KvPresets::applyPreset(int puid, const QString& /*workflow*/, const QString& collection) {
  // The search below covers only the listed entries, so the preset's collection has to be loaded
  // first. A PUID that is still not listed applies nothing.
  if (collection != currentCollection) {
    setCurrentCollection(collection);
    // Becoming current loads that collection.
    selectCollectionRow(collection, false);
  }
  for (KVPresetItemWidget* entry : presetWidgets) {
    if (entry->presetItem() && entry->presetItem()->puid == puid) {
      doPresetClicked(entry->presetItem());
      return;
    }
  }
}

void KvPresets::applyPreset(int index) {
  if (KVPresetItemWidget* entry = entryAt(index)) doPresetClicked(entry->presetItem());
}

void KvPresets::selectAndApplyPreset(int puid) {
  KvPresetsDatabase* db = ensureDatabase();
  if (!db) return;
  QString text;
  // The record is needed for its genre, which names the collection to list. It is used only while
  // found is in scope. Without a database or a matching record nothing is applied.
  const KvOwnedRecords found(db->getEffectsForPUIDs(text, {puid}));
  if (found.records.isEmpty()) return;
  const KVDBModuleEffect* record = found.records.first();
  applyPreset(puid, record->forAppName, record->genre);
}

PresetItem* KvPresets::currentPresetItem() {
  // Null while no entry is selected, which callers have to check.
  KVPresetItemWidget* entry = entryAt(selectedIndex);
  return entry ? entry->presetItem() : nullptr;
}

PresetItem* KvPresets::getFirstItem() {
  KVPresetItemWidget* entry = entryAt(0);
  return entry ? entry->presetItem() : nullptr;
}

// ---- hover preview ---------------------------------------------------------------------

bool KvPresets::arePresetsEnabled() { return !presetsDisabled && mainWindow && mainWindow->okToHover(); }

void KvPresets::doPresetEntered(PresetItem* item) {
  if (!item || !arePresetsEnabled() || (imageData && imageData->busy())) return;
  // No nested hover while this runs; the flag comes back on every way out.
  const KvFlagScope noHover(presetsDisabled, presetsDisabled);
  kvPresetsGuard("KQ-KvPresets::doPresetEntered()", [&] {
    // The previous preview's snapshot is released before the next is taken.
    qDeleteAll(savedParamGroups);
    savedParamGroups.clear();
    KVFilterModuleInterace* engine = mainWindow->filterEngine();
    if (engine) savedParamGroups = engine->uiGroupsSnapshot();
    // Lets doPresetExit tell whether the entry being left is still the one hovered last.
    hoveredIndex = item->listIndex;

    const int puid = item->puid;
    KVPresetsCache* cache = KVPresetsCache::instance();
    KVPreviewCache* previews = KVPreviewCache::instance();
    if (currentView.toLower().contains(QLatin1String("snapshots")) && cache->snapshotExists(puid)) {
      // The old preview goes before the snapshot's block is set, so that a picture made from other
      // parameters does not stand for the snapshot.
      previews->remove(puid);
      item->params = cache->getSnapshotParams(puid);
    }
    // Nothing has been rendered up to here, so leaving early needs no restoring of the engine.
    if (!showPreviews) return;
    // Announces the name with an empty picture first, as rendering may take a while; the signal is
    // sent again once there is a thumbnail.
    if (!previews->previewExists(puid)) emit presetEntered(item->name, 0, QPixmap());
    // Rendering the thumbnail runs the effect with the preset's parameters.
    QPixmap* preview = item->getThumbPixmap();
    // The entry's dot marks the preset applied last, not the previews
    // made: dots on every preset the pointer rested on read as applied.
    if (preview && !preview->isNull() && preview->width() > 0) emit presetEntered(item->name, 0, *preview);
    // The histogram goes back to the selected preset, not the hovered one; with no selection both
    // strings are empty.
    const PresetItem* selected = currentPresetItem();
    mainWindow->setVFxColorHist(selected ? selected->xml : QString(), selected ? selected->colorModel : QString(),
                                false);
    // The user's parameters back into the engine, exactly: the block does
    // not carry every setting, so it is taken from them, not pushed.
    mainWindow->restoreFEParams(savedParamGroups);
  });
}

void KvPresets::doPresetExit(PresetItem* item) {
  // The index check drops a late exit. If the pointer moves from entry 3 to entry 4 and the enter
  // is handled first, hoveredIndex is already 4, and the exit of entry 3 must not clear the new
  // preview.
  if (!item || !(arePresetsEnabled() || !showPreviews) || item->listIndex != hoveredIndex) return;
  emit presetEntered(QString(), 0, QPixmap());
}

void KvPresets::leaveEvent(QEvent* event) {
  if (mainWindow) mainWindow->hidePresetPreview();
  hoveredIndex = -1;
  // Read again whenever the pointer leaves the panel, so a changed setting counts from the next
  // visit. Previews are on when the setting was never stored.
  showPreviews = QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool();
  QWidget::leaveEvent(event);
}

// ---- favourites and icons -------------------------------------------------------------

void KvPresets::doFavorite(PresetItem* item) {
  kvPresetsGuard("KQ-KvPresets::doFavorite()", [&] {
    if (!item) return;
    // Works as a toggle: a rating of 0 or 1 becomes 5, and one of 2 or more becomes 1. Without a
    // database the new rating lives only in the item, until the next listing overwrites it from a
    // record.
    const int rating = item->myRating < 2 ? 5 : 1;
    item->myRating = rating;
    item->sharedRating = rating;
    updatePresetIcon(item);
    if (KvPresetsDatabase* db = ensureDatabase()) db->updatePresetRating(item->puid, rating);
  });
}

void KvPresets::updatePresetIcon(PresetItem* item) {
  if (!item) return;
  KVPresetItemWidget* entry = entryAt(item->listIndex);
  // An item may outlive its entry in the cache and keep the listIndex of an earlier view, where
  // another preset now stands. Comparing the items keeps that preset's icon from being changed.
  if (!entry || entry->presetItem() != item) return;
  entry->showApplied(anyApplied && item->puid == appliedPuid);
  const char* icon = item->myRating == 1  ? KVPresetItemWidget::kStar221Icon
                     : item->myRating <= 0 ? kCameraIcon
                                           : KVPresetItemWidget::kStar140Icon;
  entry->setIcon(QIcon(QString::fromLatin1(icon)));
}

void KvPresets::updatePresetThumbs() {
  for (KVPresetItemWidget* entry : presetWidgets) updatePresetIcon(entry->presetItem());
}

// ---- keys and progress ----------------------------------------------------------------

void KvPresets::keyReleaseEvent(QKeyEvent* event) {
  const int key = event->key();
  if (presetWidgets.isEmpty() || (key != Qt::Key_Down && key != Qt::Key_Up)) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  // The list is not empty here, so last is at least 0 and both keys wrap round. With five entries,
  // Down on 4 goes to 0 and Up on 0 goes to 4; with nothing selected, an index of -1, Down gives 0
  // and Up gives 4.
  const int last = presetWidgets.size() - 1;
  int next;
  if (key == Qt::Key_Down)
    next = selectedIndex >= last ? 0 : selectedIndex + 1;
  else
    next = selectedIndex <= 0 ? last : selectedIndex - 1;
  // Selected as by a key press, which applies it like a click.
  presetWidgets[next]->setSelectedViaKeyPress();
}

void KvPresets::updatePresets(bool withProgress) {
  // Does its work once for each time the flag is raised. Without progress the call only lowers the
  // flag, and preProcDone is not emitted.
  if (!thumbnailsPending) return;
  const int n = presetWidgets.size();
  if (withProgress && mainWindow) {
    for (int i = 0; i < n; ++i) {
      mainWindow->setProgressText(tr("Generating preset thumbnails ..."));
      mainWindow->doProgressProc(i, n);
    }
    mainWindow->doProgressProc(n, n);
    emit preProcDone();
  }
  thumbnailsPending = false;
}

// ---- info box and statistics -----------------------------------------------------------

void KvPresets::displayPresetInfo(PresetItem* item) {
  // The one check covers the labels and the text field too: they are touched only when the box
  // exists.
  if (!item || !infoBox) return;
  nameLabel->setText(item->name);
  createdByLabel->setText(item->author);
  // This label shows the keywords of the record, not the item's category.
  categoryLabel->setText(item->goodFor);
  descriptionText->setText(item->description);
}

void KvPresets::clearInfoBox() {
  if (!infoBox) return;
  nameLabel->clear();
  createdByLabel->clear();
  categoryLabel->clear();
  descriptionText->clear();
}

QMap<int, KVPresetInfo> KvPresets::getPresetsInfo(const QString& /*collection*/) {
  // Describes the entries listed now, whatever collection is named. The keys are list positions,
  // so an entry without an item leaves a gap in them.
  QMap<int, KVPresetInfo> info;
  for (int i = 0; i < presetWidgets.size(); ++i) {
    PresetItem* item = presetWidgets.at(i)->presetItem();
    if (!item) continue;
    info.insert(i, KVPresetInfo{i, item->title, item->myRating, item->puid, item});
  }
  return info;
}

void KvPresets::getHistogram(int puid, QString& first, QString& second) {
  KvPresetsDatabase* db = ensureDatabase();
  // Without a database or a matching record both strings keep what the caller put in them.
  if (!db) return;
  QString text;
  const KvOwnedRecords found(db->getEffectsForPUIDs(text, {puid}));
  if (found.records.isEmpty()) return;
  first = found.records.first()->xml.trimmed();
  second = found.records.first()->colorModel.trimmed();
}

void KvPresets::clearHistogram() {
  if (!mainWindow) return;
  // Shows the histogram of the first selected entry that has an item. Several can look selected,
  // as doPresetClicked selects all entries of the same title; with none selected the histogram
  // stays unchanged.
  for (KVPresetItemWidget* entry : presetWidgets) {
    if (!entry->isSelected() || !entry->presetItem()) continue;
    mainWindow->setVFxColorHist(entry->presetItem()->xml, entry->presetItem()->colorModel, false);
    return;
  }
}
