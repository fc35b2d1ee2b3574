// The quick-look browser's searches behind its header controls and cell
// labels: by collection, keywords (throttled), hue, colour, palette, PUID
// lists, favourites, marked and applied presets, at random and "back"; the
// similar-preset picking mode; choosing, starring and marking a preset.
// Every search asks the browser's own database module; a result replaces
// the grid and is kept in the search history, no result changes nothing
// (except for a keyword search, whose grid then says that nothing matched).

#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>

#include "panel/KvSlider.h"
#include "presets/KVClickableLabel.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/KvPresetsDialogs.h"
#include "presets/PresetItem.h"
#include "shell/KvTrace.h"

namespace {

// The kinds of search as the history keeps them.
constexpr int kCollection = 3;
constexpr int kOneHue = 4;
constexpr int kTwoHues = 5;
constexpr int kKeywords = 6;
constexpr int kFavourites = 7;
constexpr int kRandom = 8;
constexpr int kDominantColour = 9;
constexpr int kWeightedColours = 10;
constexpr int kPuidList = 11;

constexpr int kRetryMs = 50;
constexpr int kFillAfterSearchMs = 10;
constexpr int kKeywordPauseMs = 1250;
constexpr int kIconSide = 15;

const char kSelectCollection[] = "Select Collection";
const char kSearchTag[] = "KQ-KVQuickLookWidget::search";

// Sets a flag for the life of the scope, however it is left.
struct RaisedFlag {
  explicit RaisedFlag(bool& f) : flag(f) { flag = true; }
  ~RaisedFlag() { flag = false; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;
  bool& flag;
};

// Releases the semaphore however the scope is left.
struct ReleaseOnExit {
  QSemaphore& semaphore;
  ~ReleaseOnExit() { semaphore.release(); }
};

KVDBSearchCriteria criteria(int kind) {
  KVDBSearchCriteria c;
  c.strategy = kind;
  return c;
}

}  // namespace

// ---- guard and common frame -----------------------------------------------------------

void KVQuickLookWidget::doStop() {
  loadingActive = false;
  if (stopButton) stopButton->setEnabled(false);
}

bool KVQuickLookWidget::safeToStartSearch() { return db && !searchRunning && !populating; }

bool KVQuickLookWidget::showResults(QVector<KVDBModuleEffect*>& records, const KVDBSearchCriteria& search) {
  // A text that no preset holds is an answer too: the grid must not keep
  // the presets of an earlier text.
  if (records.isEmpty() && search.strategy != kKeywords) return false;
  // Read before the rebuild, which resets it for the next search.
  const bool record = recordHistory;
  if (records.isEmpty()) {
    showNoMatch(search.searchText);
  } else {
    reCreateUI(records);
    QTimer::singleShot(kFillAfterSearchMs, this, SLOT(rePopulateImages()));
  }
  if (record) {
    searchHistory.append(search);
    if (searchHistory.size() > 1) lastSearchButton->setEnabled(true);
  }
  return true;
}

void KVQuickLookWidget::doSearch(KVDBCurrentGetStrategy strategy, QString text) {
  kvPresetsGuard(kSearchTag, [&] {
    doStop();
    if (!safeToStartSearch()) return;
    QVector<KVDBModuleEffect*> records;
    {
      const RaisedFlag running(searchRunning);
      records = db->getCachedEffects(strategy, text);
    }
    KVDBSearchCriteria search = criteria(strategy);
    search.searchText = text;
    showResults(records, search);
  });
}

// ---- text searches ------------------------------------------------------------------

void KVQuickLookWidget::searchRandom() {
  doStop();
  if (!safeToStartSearch()) {
    QTimer::singleShot(kRetryMs, this, SLOT(searchRandom()));
    return;
  }
  doSearch(kRandom, QString());
}

void KVQuickLookWidget::searchByCollection(const QString& collection) {
  if (collection == QLatin1String(kSelectCollection) || collection.size() < 2) return;
  doSearch(kCollection, collection);
}

void KVQuickLookWidget::showNoMatch(const QString& text) {
  doClear();
  noMatchLabel = new QLabel(tr("No preset holds %1 in its name, description, keywords, category or collection.")
                                .arg(QChar(0x201C) + text + QChar(0x201D)),
                            gridFrame);
  noMatchLabel->setObjectName(QStringLiteral("noMatchLabel"));
  // The text typed is shown as typed, whatever characters it holds.
  noMatchLabel->setTextFormat(Qt::PlainText);
  noMatchLabel->setAlignment(Qt::AlignCenter);
  noMatchLabel->setStyleSheet(QStringLiteral("color: rgb(190,190,190);"));
  gridLayout->addWidget(noMatchLabel, 0, 0);
}

void KVQuickLookWidget::searchByKeywords(QString text) {
  // At most one search per pause; the text typed during a pause is
  // searched when it ends, so the grid always ends on the text typed last.
  keywordText = text;
  keywordPending = true;
  runPendingKeywordSearch();
}

void KVQuickLookWidget::runPendingKeywordSearch() {
  if (!keywordPending || !textSearchAllowed) return;
  // A text shorter than two characters is not searched.
  if (keywordText.size() < 2) {
    keywordPending = false;
    return;
  }
  doStop();
  if (!safeToStartSearch()) {
    // The fill stops at its next step (or the running search ends).
    QTimer::singleShot(kRetryMs, this, SLOT(runPendingKeywordSearch()));
    return;
  }
  keywordPending = false;
  textSearchAllowed = false;
  QTimer::singleShot(kKeywordPauseMs, this, SLOT(reAllowTextSearch()));
  doSearch(kKeywords, keywordText);
}

void KVQuickLookWidget::reAllowTextSearch() {
  textSearchAllowed = true;
  runPendingKeywordSearch();
}

void KVQuickLookWidget::searchByHue(float hue) { doSearch(kOneHue, QString::number(int(hue))); }

void KVQuickLookWidget::searchByHue(KvSlider* slider) {
  if (slider) doSearch(kOneHue, QString::number(int(slider->value)));
}

PresetItem* KVQuickLookWidget::presetNamed(const KVClickableLabel* label) const {
  if (!label) return nullptr;
  const QString name = label->name();
  for (PresetItem* preset : presets)
    if (preset && preset->name == name) return preset;
  return nullptr;
}

void KVQuickLookWidget::findSimilarClickedByHue(KVClickableLabel* label) {
  // A label whose name the translation table changed names no preset.
  const PresetItem* preset = presetNamed(label);
  if (!preset) return;
  QString hues;
  const QMap<float, QColor> colours = preset->weightedColors();
  for (auto it = colours.constBegin(); it != colours.constEnd(); ++it)
    hues += QString::number(it.value().hslHue()) + QLatin1Char(' ');
  doSearch(kTwoHues, hues.trimmed());
}

// ---- colour searches -------------------------------------------------------------------

void KVQuickLookWidget::findSimilarClicked(KVClickableLabel* label) {
  if (const PresetItem* preset = presetNamed(label)) searchByWeightedColor(preset->weightedColors());
}

void KVQuickLookWidget::searchByWeightedColor(QMap<float, QColor> palette) {
  kvPresetsGuard(kSearchTag, [&] {
    doStop();
    if (!safeToStartSearch()) {
      searchPalette = palette;
      QTimer::singleShot(kRetryMs, this, SLOT(delayedSearchByWeightedColor()));
      return;
    }
    QString text;
    QVector<KVDBModuleEffect*> records = db->getEffectsByWeightedColors(text, palette);
    KVDBSearchCriteria search = criteria(kWeightedColours);
    search.weightedColors = palette;
    showResults(records, search);
  });
}

void KVQuickLookWidget::delayedSearchByWeightedColor() { searchByWeightedColor(searchPalette); }

void KVQuickLookWidget::searchByDominantColor(QColor colour) {
  kvPresetsGuard(kSearchTag, [&] {
    doStop();
    if (!safeToStartSearch()) {
      searchColor = colour;
      QTimer::singleShot(kRetryMs, this, SLOT(delayedSearchByDominantColor()));
      return;
    }
    QString text;
    QVector<KVDBModuleEffect*> records = db->getEffectsByDominantColor(text, colour);
    KVDBSearchCriteria search = criteria(kDominantColour);
    search.color = colour;
    showResults(records, search);
  });
}

void KVQuickLookWidget::delayedSearchByDominantColor() {
  // A rebuild in between forgets the pending colour.
  if (searchColor.isValid()) searchByDominantColor(searchColor);
}

void KVQuickLookWidget::handleColorPaletteClicked(KVClickableLabel* label) {
  if (label) searchByDominantColor(label->bgColor());
}

// ---- lists of presets ------------------------------------------------------------------

void KVQuickLookWidget::searchByPUIDs(QVector<int> puids) {
  if (puids.isEmpty()) return;
  kvPresetsGuard(kSearchTag, [&] {
    doStop();
    if (!safeToStartSearch()) return;
    QString text;
    QVector<KVDBModuleEffect*> records;
    {
      const RaisedFlag running(searchRunning);
      records = db->getEffectsForPUIDs(text, puids);
    }
    KVDBSearchCriteria search = criteria(kPuidList);
    search.puids = puids;
    showResults(records, search);
  });
}

void KVQuickLookWidget::showFavorites() {
  kvPresetsGuard(kSearchTag, [&] {
    doStop();
    if (!safeToStartSearch()) return;
    QString text;
    QVector<KVDBModuleEffect*> records = db->getMyFavorites(text);
    showResults(records, criteria(kFavourites));
  });
}

void KVQuickLookWidget::handleMarkedItems() {
  KVPresetsCache* cache = KVPresetsCache::instance();
  if (!cache->anySnapshots()) return;
  searchByPUIDs(cache->getSnapshotPUIDs());
}

void KVQuickLookWidget::showHistoryItems() { searchByPUIDs(KVPresetsCache::instance()->getAppliedPUIDs()); }

void KVQuickLookWidget::handleViewFilter(int index) {
  switch (index) {
    case 0: gotoLastSearch(); break;
    case 1: showFavorites(); break;
    case 2: handleMarkedItems(); break;
    case 3: showHistoryItems(); break;
    default: break;
  }
}

// ---- back ------------------------------------------------------------------------------

void KVQuickLookWidget::gotoLastSearch() {
  // The last entry is the search on display.
  if (searchHistory.size() < 2) return;
  recordHistory = false;
  searchHistory.removeLast();
  const KVDBSearchCriteria previous = searchHistory.last();
  switch (previous.strategy) {
    case 2:
    case kCollection:
    case kOneHue:
    case kTwoHues:
    case kKeywords:
    case kRandom: doSearch(previous.strategy, previous.searchText); break;
    case kFavourites: showFavorites(); break;
    case kDominantColour: searchByDominantColor(previous.color); break;
    case kWeightedColours: searchByWeightedColor(previous.weightedColors); break;
    case kPuidList: searchByPUIDs(previous.puids); break;
    default: break;
  }
  recordHistory = true;
  if (searchHistory.size() < 2) lastSearchButton->setEnabled(false);
}

// ---- similar presets -----------------------------------------------------------------

void KVQuickLookWidget::pickItemForSimilarSearch() {
  if (pickForSimilar)
    exitPresetSelectForSearchMode();
  else
    enterPresetSelectForSearchMode();
}

void KVQuickLookWidget::enterPresetSelectForSearchMode() {
  pickForSimilar = true;
  similarButton->setChecked(true);
  const QPixmap picture = QPixmap(QStringLiteral(":/images/similar.png")).scaled(kIconSide, kIconSide);
  setCursor(QCursor(picture, kIconSide / 2, kIconSide / 2));
}

void KVQuickLookWidget::exitPresetSelectForSearchMode() {
  pickForSimilar = false;
  similarButton->setChecked(false);
  setCursor(Qt::ArrowCursor);
}

void KVQuickLookWidget::pickColorToSearch() {
  if (gKvTrace_p)
    gKvTrace_p->message(QMessageBox::Information, QString(), tr("Color Pick Feature Not Implemented"),
                        QMessageBox::Ok, this);
  colorPickButton->setChecked(false);
}

// ---- choosing, starring and marking -----------------------------------------------------

void KVQuickLookWidget::handleLabelClicked(KVClickableLabel* label) {
  kvPresetsGuard("KQ-KVQuickLookWidget::handleLabelClicked()", [&] {
    doStop();
    if (pickForSimilar) {
      findSimilarClicked(label);
      exitPresetSelectForSearchMode();
      return;
    }
    PresetItem* preset = presetNamed(label);
    if (!preset) return;
    KVPresetsCache::instance()->insertApplied(preset->puid, preset->params);
    // The receiver applies the preset; the browser may not outlive that.
    const QPointer<KVQuickLookWidget> alive(this);
    emit presetClicked(preset->puid, preset->workflow, preset->collection);
    if (alive) closeQuicklook();
  });
}

void KVQuickLookWidget::handleFavClicked(KVClickableLabel* label) {
  // A star whose id lies outside the shown presets does nothing.
  if (!label || label->id() < 0 || label->id() >= presets.size()) return;
  PresetItem* preset = presets[label->id()];
  if (!preset) return;
  kvPresetsGuard("KQ-KVQuickLookWidget::handleFavClicked()", [&] {
    const bool favourite = preset->myRating > 1;
    const int rating = favourite ? 1 : 5;
    preset->myRating = rating;
    preset->sharedRating = rating;
    label->setPixmap(starPixmap(!favourite));
    if (db) db->updatePresetRating(preset->puid, rating);
  });
}

void KVQuickLookWidget::markClicked(KVClickableLabel* label) {
  if (!label) return;
  kvPresetsGuard("KQ-KVQuickLookWidget::markClicked()", [&] {
    const int puid = label->id();
    KVPresetsCache* cache = KVPresetsCache::instance();
    if (cache->snapshotExists(puid)) {
      cache->removeSnapshot(puid);
      label->setPixmap(iconPixmap(":/images/snapshot.png", kIconSide));
    } else {
      piParam block;
      std::memset(&block, 0, sizeof block);
      if (db) {
        // The one lookup off the GUI thread: the module opens and removes
        // its own connection on the pool thread, and this thread waits
        // without touching the database.
        KvPresetsDatabase* database = db;
        QVector<KVDBModuleEffect*> records;
        {
          const RaisedFlag running(searchRunning);
          // Waiting on the future itself could run the task on this
          // thread; the semaphore waits for a pool thread to have run it.
          QSemaphore done;
          QFuture<QVector<KVDBModuleEffect*>> lookup = QtConcurrent::run([database, puid, &done] {
            const ReleaseOnExit release{done};
            QString text;
            return database->getEffectsForPUIDs(text, QVector<int>{puid});
          });
          done.acquire();
          records = lookup.result();
        }
        const KvOwnedRecords found(records);
        if (!found.records.isEmpty() && found.records.first()) {
          const QByteArray& blob = found.records.first()->params;
          std::memcpy(&block, blob.constData(), std::min<size_t>(size_t(blob.size()), sizeof block));
        }
      }
      cache->insertSnapshot(puid, block);
      if (mainWindow) cache->insertSnapshot(puid, mainWindow->feParams());
      label->setPixmap(iconPixmap(":/images/snapshotChecked.png", kIconSide));
    }
    markedButton->setEnabled(cache->anySnapshots());
  });
}
