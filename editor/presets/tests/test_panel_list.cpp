// The presets panel's list: records listed as entries, the views, clicks and
// applying, the arrow keys, the hover preview and favourites, with the fake
// window and a real database in a temporary folder.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

#include "mainwindow/MyImageData.h"
#include "panel_test_support.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/PresetItem.h"

using namespace presetstest;

namespace {

// The picture the entry's star shows, compared by its pixels.
QImage starOf(KVPresetItemWidget* entry) {
  // The button is found by its object name, so renaming it in the entry widget leaves a null
  // pointer here.
  auto* star = entry->findChild<QToolButton*>(QStringLiteral("favoriteButton"));
  return star->icon().pixmap(13, 13).toImage();
}
// Drawn at the same 13 by 13 as in starOf, because images of different sizes never compare equal.
QImage picture(const char* path) { return QIcon(QString::fromLatin1(path)).pixmap(13, 13).toImage(); }

// Drives the panel through listed records, clicks and key events and reads the outcome from the
// fake window, the entries and the caches. The preset and preview caches outlive a test, so the
// tests work with id ranges of their own and remove the snapshots they insert.
class ListTest : public PanelTest {
 protected:
  void keyUp(int key) {
    // Just the release is sent, with no press before it, so the tests rely on the panel acting on
    // key release. sendEvent delivers directly, so the effect can be checked on return.
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(panel.get(), &event);
  }
};

TEST_F(ListTest, RecordsBecomeEntriesInOrder) {
  // The records differ where the conversion has a rule: a rating with a fraction, an author
  // differing just in case, and a negative rating.
  rows.push_back(presetRecord(7901, QStringLiteral("Warm"), QStringLiteral("Travel"), 4.9f, "Velto Labs"));
  rows.push_back(presetRecord(7902, QStringLiteral("Cool"), QStringLiteral("Travel"), 1.0f, "velto labs"));
  rows.push_back(presetRecord(7903, QStringLiteral("Soft"), QStringLiteral("Travel"), -1.0f));
  // Five colours parted by double spaces, which must give five palette entries and five
  // conversions by the window.
  rows[0]->colorPalette = QStringLiteral("10,20,30  40,50,60  70,80,90  100,110,120  130,140,150");
  rows[0]->colorWeights = QStringLiteral("0.2 0.2 0.2 0.2 0.2");
  // Each byte is 1, so finding a 1 at offset 1255 below shows that the copy of the block reaches
  // that far.
  rows[0]->params = QByteArray(sizeof(piParam), '\x01');
  rows[0]->xml = QStringLiteral(" first ");
  rows[0]->colorModel = QStringLiteral("second");
  list(rows, QStringLiteral("Search"));

  ASSERT_EQ(panel->presetWidgets.size(), 3);
  for (int i = 0; i < 3; ++i) {
    KVPresetItemWidget* e = entry(i);
    EXPECT_EQ(e->id(), i);
    EXPECT_EQ(e->presetItem()->listIndex, i);
    EXPECT_EQ(e->rowWidth(), 250);
    EXPECT_EQ(panel->presetEntryLayout->itemAt(i)->widget(), e);
    // Right after listing, the entries show the same star whatever their rating. The rating's
    // picture appears with updatePresetThumbs below.
    EXPECT_EQ(starOf(e), picture(KVPresetItemWidget::kStar221Icon));
  }
  PresetItem* warm = entry(0)->presetItem();
  // The entry points to the item held by the cache, not to a copy, which is why a later listing
  // can update it in place.
  EXPECT_EQ(warm, KVPresetsCache::instance()->getPresetItem(7901));
  EXPECT_EQ(warm->name, QStringLiteral("Warm"));
  EXPECT_EQ(warm->title, QStringLiteral("Warm"));
  EXPECT_EQ(warm->author, QStringLiteral("Velto Labs"));
  EXPECT_FALSE(warm->modifiable);
  // The author "velto labs" does not match "Velto Labs": the comparison minds upper and lower
  // case, so this preset can be modified.
  EXPECT_TRUE(entry(1)->presetItem()->modifiable);
  EXPECT_EQ(warm->category, QStringLiteral("MyVelto"));
  EXPECT_EQ(warm->goodFor, QStringLiteral("warm "));
  EXPECT_EQ(warm->collection, QStringLiteral("Travel"));
  // The record's 4.9 is cut to 4, not rounded to 5.
  EXPECT_EQ(warm->myRating, 4);
  EXPECT_EQ(warm->sharedRating, 4);
  EXPECT_EQ(warm->puid, 7901);
  EXPECT_EQ(warm->workflow, QStringLiteral("VeltoAmbrel"));
  EXPECT_EQ(warm->locale, QStringLiteral("en_GB"));
  EXPECT_EQ(warm->filePath, QStringLiteral("/nowhere/Warm.vpp"));
  EXPECT_EQ(warm->paletteColors.size(), 5);
  EXPECT_EQ(window.conversions, 5);  // through the window
  EXPECT_EQ(warm->colorWeights, QStringLiteral("0.2 0.2 0.2 0.2 0.2"));
  EXPECT_EQ(warm->xml, QStringLiteral(" first "));
  EXPECT_EQ(warm->colorModel, QStringLiteral("second"));
  EXPECT_EQ(reinterpret_cast<const uchar*>(&warm->params)[1255], 1);
  EXPECT_EQ(warm->mainWindow, &window);

  panel->updatePresetThumbs();
  EXPECT_EQ(starOf(entry(0)), picture(KVPresetItemWidget::kStar140Icon));  // 4
  EXPECT_EQ(starOf(entry(1)), picture(KVPresetItemWidget::kStar221Icon));  // 1
  EXPECT_EQ(starOf(entry(2)), picture(":/images/Camera.png"));             // -1

  // Listed again, a cached id gets the same item with the record's fields.
  rows[0]->name = QStringLiteral("Warmer");
  list(rows, QStringLiteral("Search"));
  EXPECT_EQ(entry(0)->presetItem(), warm);
  EXPECT_EQ(warm->name, QStringLiteral("Warmer"));
  // The second listing replaces the entries. Had it appended, there would be six.
  EXPECT_EQ(panel->presetWidgets.size(), 3);
}

TEST_F(ListTest, ASearchListingKeepsTheCurrentCollection) {
  makeCollection(QStringLiteral("Travel"));
  makeCollection(QStringLiteral("Favorites"));
  panel->populateCollectionList();
  panel->currentCollection = QStringLiteral("Travel");
  listNames({"A"}, 7911);
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Travel"));
  EXPECT_EQ(panel->currentView, QStringLiteral("Search"));
  // Another view name is not a collection either; a row of that name is
  // made current without loading it.
  panel->viewCombo->setCurrentIndex(0);
  // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so a count of 0
  // shows that the panel moved the combo in code.
  QSignalSpy activated(panel->viewCombo, QOverload<int>::of(&QComboBox::activated));
  listNames({"A", "B"}, 7911, QStringLiteral("Favorites"));
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Travel"));
  // The highlighted row and currentCollection differ here: the row follows the view's name, while
  // the collection stays Travel.
  EXPECT_EQ(panel->collectionList->currentItem()->text(), QStringLiteral("Favorites"));
  EXPECT_EQ(panel->presetWidgets.size(), 2);
  EXPECT_EQ(panel->viewCombo->currentIndex(), 1);
  EXPECT_EQ(activated.count(), 0);
}

TEST_F(ListTest, ClicksApplyByView) {
  KVPresetsCache* cache = KVPresetsCache::instance();
  // Ids count up from the one given to listNames, so the second entry is 7922, and it gets no
  // block on purpose.
  cache->insertSnapshot(7921, blockOf(2.5));
  window.params = blockOf(9.0);
  QSignalSpy applied(panel.get(), &KvPresets::presetApplied);

  // Snapshots: the snapshot path with the cached block, never the preset one.
  listNames({"Snapshot - 0", "Snapshot - 1"}, 7921, QStringLiteral("Snapshots"));
  entry(0)->setSelected();
  ASSERT_EQ(window.applied.size(), 1);
  EXPECT_TRUE(window.applied[0].snapshot);
  EXPECT_EQ(firstOf(window.applied[0].block), 2.5);
  // What is recorded as applied is the window's block, 9.0, and not the snapshot's own 2.5. The
  // Applied view below depends on this.
  EXPECT_EQ(firstOf(cache->getAppliedParams(7921)), 9.0);
  entry(1)->setSelected();  // no cached block: selected, nothing applied
  EXPECT_EQ(window.applied.size(), 1);
  EXPECT_FALSE(cache->presetApplied(7922));
  EXPECT_EQ(panel->selectedIndex, 1);
  EXPECT_TRUE(entry(1)->isSelected());
  EXPECT_FALSE(entry(0)->isSelected());
  // presetApplied was emitted for both clicks, also for the one that had no block to apply.
  EXPECT_EQ(applied.count(), 2);

  // Applied: the applied path with the block it was applied with.
  listNames({"Snapshot - 0", "Never"}, 7921, QStringLiteral("Applied"));
  // Cleared so that the checks below count just the clicks made in the Applied view.
  window.applied.clear();
  entry(1)->setSelected();
  EXPECT_TRUE(window.applied.isEmpty());
  entry(0)->setSelected();
  ASSERT_EQ(window.applied.size(), 1);
  EXPECT_FALSE(window.applied[0].snapshot);
  // The 9.0 was stored by the click in the Snapshots view. The snapshot's 2.5 would mean that the
  // wrong cache was read.
  EXPECT_EQ(firstOf(window.applied[0].block), 9.0);
  cache->removeSnapshot(7921);
}

TEST_F(ListTest, EqualTitlesAreMarkedAndAppliedOnce) {
  listNames({"Warm", "Cool", "Warm"}, 7931);
  // The third entry is marked along with the first but must not send its own click, which would
  // apply a second preset.
  QSignalSpy clicked2(entry(2), &KVPresetItemWidget::presetClicked);
  entry(0)->setSelected();
  EXPECT_EQ(window.applied.size(), 1);
  EXPECT_TRUE(entry(0)->isSelected());
  EXPECT_TRUE(entry(2)->isSelected());
  EXPECT_FALSE(entry(1)->isSelected());
  EXPECT_EQ(clicked2.count(), 0);
  EXPECT_TRUE(KVPresetsCache::instance()->presetApplied(7931));
}

TEST_F(ListTest, ClickRefusedWhileBusy) {
  listNames({"A", "B"}, 7941);
  entry(0)->setSelected();
  ASSERT_EQ(window.applied.size(), 1);
  window.clickable = false;
  QSignalSpy applied(panel.get(), &KvPresets::presetApplied);
  entry(1)->setSelected();
  EXPECT_EQ(window.applied.size(), 1);
  EXPECT_EQ(applied.count(), 0);
  // A refused click also takes the mark off the entry selected before, so neither is selected. A
  // preset that cannot be read behaves differently, as the next test shows.
  EXPECT_FALSE(entry(0)->isSelected());
  EXPECT_FALSE(entry(1)->isSelected());
  // The style is checked as well as the flag, so the refused entry does not go on looking
  // selected.
  EXPECT_EQ(entry(1)->styleSheet(), QString(KVPresetItemWidget::normalStyle()));
  // Once clicks are accepted again the same entry counts.
  window.clickable = true;
  entry(1)->setSelected();
  EXPECT_EQ(window.applied.size(), 2);
  EXPECT_EQ(window.applied.last().item, entry(1)->presetItem());
}

// A preset the window refuses (its file gives none): the entry is not
// selected, the one selected before stays so, and nothing is recorded as
// applied, in the collection and in the Applied view.
TEST_F(ListTest, APresetTheWindowRefusesLeavesSelectionAndAppliedRecord) {
  KVPresetsCache* cache = KVPresetsCache::instance();
  listNames({"A", "B"}, 7961);
  entry(0)->setSelected();
  ASSERT_EQ(window.applied.size(), 1);
  // The click itself is accepted here. It is the window that turns this item down when asked to
  // apply it.
  window.unreadable = {entry(1)->presetItem()};
  entry(1)->setSelected();
  EXPECT_EQ(window.applied.size(), 1);
  EXPECT_TRUE(entry(0)->isSelected());
  EXPECT_FALSE(entry(1)->isSelected());
  EXPECT_EQ(panel->selectedIndex, 0);
  EXPECT_FALSE(cache->presetApplied(7962));
  // Readable again, the same entry counts.
  window.unreadable.clear();
  entry(1)->setSelected();
  EXPECT_EQ(window.applied.size(), 2);
  EXPECT_TRUE(entry(1)->isSelected());
  EXPECT_EQ(panel->selectedIndex, 1);

  listNames({"A", "B"}, 7961, QStringLiteral("Applied"));
  // Entry 0 was applied above and so has a block in the cache: the refusal comes from the window,
  // not from a missing block.
  window.unreadable = {entry(0)->presetItem()};
  window.applied.clear();
  entry(0)->setSelected();
  EXPECT_TRUE(window.applied.isEmpty());
  EXPECT_FALSE(entry(0)->isSelected());
}

TEST_F(ListTest, ApplyingByPuidLoadsItsCollection) {
  makeCollection(QStringLiteral("Travel"));
  makeCollection(QStringLiteral("Portraits"));
  panel->populateCollectionList();
  listNames({"A", "B"}, 7951);
  panel->currentCollection = QStringLiteral("Travel");
  // The PUID alone picks the preset: 7952 is the second entry, B, and the name passed matches
  // neither.
  panel->applyPreset(7952, QStringLiteral("ignored"), QStringLiteral("Travel"));
  ASSERT_EQ(window.applied.size(), 1);
  EXPECT_EQ(window.applied[0].item->puid, 7952);
  EXPECT_EQ(panel->currentPresetItem(), entry(1)->presetItem());
  EXPECT_EQ(panel->getFirstItem(), entry(0)->presetItem());
  // Another collection: its row is chosen, which loads it (and clears).
  panel->applyPreset(7952, QString(), QStringLiteral("Portraits"));
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Portraits"));
  // Still the one from before: Portraits holds no presets, so after the change of collection there
  // is nothing to apply.
  EXPECT_EQ(window.applied.size(), 1);
  EXPECT_EQ(panel->currentPresetItem(), nullptr);
  EXPECT_EQ(panel->getFirstItem(), nullptr);
}

TEST_F(ListTest, ArrowKeysWrapAround) {
  keyUp(Qt::Key_Down);  // no entries: nothing
  EXPECT_TRUE(window.applied.isEmpty());
  listNames({"A", "B", "C"}, 7961);
  // Set directly, so nothing is applied yet and the three presses below account for all three
  // applied presets.
  panel->selectedIndex = 2;
  keyUp(Qt::Key_Down);
  // From 2, Down goes past the last of three entries to 0. Up from 0 then goes back to 2, and once
  // more to 1.
  EXPECT_EQ(panel->selectedIndex, 0);
  keyUp(Qt::Key_Up);
  EXPECT_EQ(panel->selectedIndex, 2);
  keyUp(Qt::Key_Up);
  EXPECT_EQ(panel->selectedIndex, 1);
  ASSERT_EQ(window.applied.size(), 3);
  EXPECT_EQ(window.applied[0].item, entry(0)->presetItem());
  EXPECT_EQ(window.applied[1].item, entry(2)->presetItem());
  keyUp(Qt::Key_Left);
  EXPECT_EQ(window.applied.size(), 3);
}

TEST_F(ListTest, HoverPreviewRendersAndGivesTheParametersBack) {
  SnapshotEngine engine;
  window.engine = &engine;
  window.thumb = QImage(64, 32, QImage::Format_ARGB32);
  window.thumb.fill(Qt::red);
  window.params = blockOf(3.0);
  listNames({"A", "B"}, 7971);
  // A preview left in the cache would let the first hover skip the rendering that is counted
  // below.
  KVPreviewCache::instance()->remove(7971);
  rows[1]->xml = QStringLiteral("h1");
  entry(1)->presetItem()->xml = QStringLiteral("h1");
  entry(1)->presetItem()->colorModel = QStringLiteral("h2");
  // The second entry is selected while the first is hovered, so the pair h1 and h2 must come from
  // the selected preset.
  panel->selectedIndex = 1;
  QSignalSpy entered(panel.get(), &KvPresets::presetEntered);

  panel->doPresetEntered(entry(0)->presetItem());
  // Two signals for one hover: the name with a null picture first, then the name again with the
  // rendered preview.
  ASSERT_EQ(entered.count(), 2);
  EXPECT_EQ(entered[0][0].toString(), QStringLiteral("A"));
  EXPECT_TRUE(entered[0][2].value<QPixmap>().isNull());
  // The 64 by 32 thumbnail arrives at half its size.
  EXPECT_EQ(entered[1][2].value<QPixmap>().size(), QSize(32, 16));
  EXPECT_EQ(window.renders, 1);
  EXPECT_EQ(panel->hoveredIndex, 0);
  EXPECT_EQ(window.colorHists, (QVector<QPair<QString, QString>>{{"h1", "h2"}}));
  // The user's groups come back exactly; the block, which does not carry
  // every setting, is not pushed over them.
  EXPECT_EQ(window.restored, (QVector<QStringList>{{"1Adaptive Exposure", "2Details"}}));
  EXPECT_EQ(window.initialised, 0);
  EXPECT_EQ(window.pushes, 0);
  // The flag is down again after the rendering. Left up, it would block the next hover, as the
  // refused one below shows.
  EXPECT_FALSE(panel->presetsDisabled);

  // Cached now: no null-picture emit and no second rendering.
  entered.clear();
  panel->doPresetEntered(entry(0)->presetItem());
  EXPECT_EQ(entered.count(), 1);
  EXPECT_EQ(window.renders, 1);

  // Not while hovering is refused or the panel holds its flag.
  window.hoverable = false;
  panel->doPresetEntered(entry(1)->presetItem());
  window.hoverable = true;
  panel->disablePresets(true);
  panel->doPresetEntered(entry(1)->presetItem());
  panel->disablePresets(false);
  // The two hovers that were let through took one each, also the one served from the cache. The
  // two refused ones took none.
  EXPECT_EQ(engine.snapshots, 2);
  EXPECT_EQ(panel->hoveredIndex, 0);
  KVPreviewCache::instance()->remove(7971);
}

// An image data whose run is in progress.
class BusyImageData : public MyImageData {
 public:
  // Sets the flag directly, so the panel sees a run in progress without one being started.
  BusyImageData() : MyImageData(nullptr) { m_busy = true; }
};

TEST_F(ListTest, NoHoverWhileTheImageRenders) {
  SnapshotEngine engine;
  window.engine = &engine;
  BusyImageData busy;
  panel->imageData = &busy;
  listNames({"A"}, 7976);
  panel->doPresetEntered(entry(0)->presetItem());
  EXPECT_EQ(engine.snapshots, 0);
  // -1 stands for no hovered entry: the refused hover leaves it as it was.
  EXPECT_EQ(panel->hoveredIndex, -1);
  // The panel belongs to the fixture and outlives this local object, so the pointer is cleared
  // before the object goes.
  panel->imageData = nullptr;
}

TEST_F(ListTest, HoverWithoutPreviewsOnlyTakesTheSnapshot) {
  SnapshotEngine engine;
  window.engine = &engine;
  listNames({"A", "B"}, 7981);
  // Set on the panel, not in the stored setting, which is how the Leave event at the end can turn
  // it on again.
  panel->showPreviews = false;
  QSignalSpy entered(panel.get(), &KvPresets::presetEntered);
  panel->doPresetEntered(entry(1)->presetItem());
  EXPECT_EQ(entered.count(), 0);
  EXPECT_EQ(panel->hoveredIndex, 1);
  EXPECT_EQ(engine.snapshots, 1);
  EXPECT_TRUE(window.restored.isEmpty());
  EXPECT_EQ(window.pushes, 0);

  // Leaving the entry clears the preview; leaving the panel hides it.
  panel->doPresetExit(entry(1)->presetItem());
  ASSERT_EQ(entered.count(), 1);
  EXPECT_TRUE(entered[0][0].toString().isEmpty());
  // Steps before this may have hidden the preview already, so just the increase is checked.
  const int hides = window.previewHides;
  sendPlain(panel.get(), QEvent::Leave);
  EXPECT_EQ(window.previewHides, hides + 1);
  EXPECT_EQ(panel->hoveredIndex, -1);
  EXPECT_TRUE(panel->showPreviews);  // the setting read again
}

TEST_F(ListTest, HoversReleaseEveryParameterSnapshot) {
  SnapshotEngine engine;
  window.engine = &engine;
  listNames({"A", "B"}, 7986);
  // Alternating between the two entries makes each call a move to another entry, as when the mouse
  // runs along the list.
  for (int i = 0; i < 100; ++i) panel->doPresetEntered(entry(i % 2)->presetItem());
  EXPECT_EQ(engine.snapshots, 100);
  EXPECT_FALSE(engine.allReleased());  // the last one is kept
  // Destroying the panel gives up the last snapshot. The engine is still alive here, so it can be
  // asked about it.
  panel.reset();
  EXPECT_TRUE(engine.allReleased());
  KVPreviewCache::instance()->remove(7986);
  KVPreviewCache::instance()->remove(7987);
}

TEST_F(ListTest, SnapshotHoverDropsItsPreview) {
  SnapshotEngine engine;
  window.engine = &engine;
  window.thumb = QImage(8, 8, QImage::Format_ARGB32);
  KVPresetsCache::instance()->insertSnapshot(7991, blockOf(4.0));
  QPixmap old(4, 4);
  // An old picture is put in the cache. For an ordinary preset it would be shown without
  // rendering, as the hover test above checks.
  KVPreviewCache::instance()->insert(7991, &old);
  listNames({"Snapshot - 0"}, 7991, QStringLiteral("Snapshots"));
  panel->doPresetEntered(entry(0)->presetItem());
  EXPECT_EQ(window.renders, 1);  // rendered anew with the snapshot's block
  // The item now holds the block stored for the snapshot, which is what the preview was rendered
  // with.
  EXPECT_EQ(firstOf(entry(0)->presetItem()->params), 4.0);
  KVPresetsCache::instance()->removeSnapshot(7991);
  KVPreviewCache::instance()->remove(7991);
}

// Ratings 0 and 1 count as unmarked and go to 5, while 2, 4 and 5 count as marked and go to 1. The
// boundary lies between 1 and 2.
TEST_F(ListTest, FavouriteMarkToggles) {
  const struct {
    float before;
    int after;
  } cases[] = {{0, 5}, {1, 5}, {2, 1}, {4, 1}, {5, 1}};
  int id = 8001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    rows.clear();
    rows.push_back(presetRecord(id, QStringLiteral("P"), QStringLiteral("Travel"), c.before));
    // The record must be in the database before the click, since the new rating is read back from
    // there.
    record(*rows[0]);
    list(rows, QStringLiteral("Search"));
    entry(0)->findChild<QToolButton*>(QStringLiteral("favoriteButton"))->click();
    PresetItem* item = entry(0)->presetItem();
    EXPECT_EQ(item->myRating, c.after);
    EXPECT_EQ(item->sharedRating, c.after);
    EXPECT_EQ(starOf(entry(0)),
              picture(c.after == 5 ? KVPresetItemWidget::kStar140Icon : KVPresetItemWidget::kStar221Icon));
    QString text;
    auto found = db()->getEffectsForPUIDs(text, {id});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->avgrating, float(c.after));
    // The caller owns the records returned by this query.
    qDeleteAll(found);
    // A new id for each case, because the cache would return the same item for an old one.
    ++id;
  }
}

TEST_F(ListTest, ViewsKeepOrClearTheList) {
  KVPresetsCache* cache = KVPresetsCache::instance();
  makeCollection(QStringLiteral("Travel"));
  panel->populateCollectionList();
  selectRow(QStringLiteral("Travel"));
  listNames({"A", "B"}, 8011);

  // No favourites: the list stays; the collection row is no longer current.
  panel->handleViewFilter(1);
  // An empty result keeps the old entries on show, but presetCount already tells of the 0
  // favourites found. The two do not agree in this state.
  EXPECT_EQ(panel->presetWidgets.size(), 2);
  EXPECT_EQ(panel->presetCount, 0);
  EXPECT_EQ(panel->collectionList->currentItem(), nullptr);
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Travel"));

  // Favourites from the database.
  record(*presetRecord(8021, QStringLiteral("Fav"), QStringLiteral("Travel"), 5.0f));
  // Rated 3, so it stays out of the favourites. It is used again below, where the Applied and
  // Snapshots views need an id the database knows.
  record(*presetRecord(8022, QStringLiteral("Plain"), QStringLiteral("Travel"), 3.0f));
  panel->handleViewFilter(1);
  ASSERT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(entry(0)->name(), QStringLiteral("Fav"));
  EXPECT_EQ(panel->presetCount, 1);
  EXPECT_EQ(panel->currentView, QStringLiteral("Favorites"));
  EXPECT_EQ(starOf(entry(0)), picture(KVPresetItemWidget::kStar140Icon));

  // Applied: the PUIDs applied so far that the database knows.
  cache->insertApplied(8022, blockOf(1.0));
  panel->handleViewFilter(3);
  // No exact count: the cache is shared by the whole process and may hold applied ids from other
  // tests.
  ASSERT_FALSE(panel->presetWidgets.isEmpty());
  EXPECT_EQ(panel->currentView, QStringLiteral("Applied"));
  EXPECT_EQ(panel->presetCount, 1);  // not changed by this view
  EXPECT_EQ(panel->viewCombo->currentIndex(), 3);

  // Snapshots: none at all empties the list.
  for (int puid : cache->getSnapshotPUIDs()) cache->removeSnapshot(puid);
  panel->handleViewFilter(2);
  // Unlike the favourites view, an empty Snapshots view clears the list.
  EXPECT_TRUE(panel->presetWidgets.isEmpty());
  cache->insertSnapshot(8022, blockOf(1.0));
  panel->handleViewFilter(2);
  ASSERT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(panel->currentView, QStringLiteral("Snapshots"));
  EXPECT_EQ(panel->presetCount, 1);
  cache->removeSnapshot(8022);
}

TEST_F(ListTest, ProgressOverTheEntries) {
  listNames({"A", "B", "C"}, 8031);
  QSignalSpy done(panel.get(), &KvPresets::preProcDone);
  panel->updatePresets(true);
  // Four reports for three entries: one at 0 before the first, then one after each.
  EXPECT_EQ(window.progress, (QVector<QPair<long, long>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(window.progressTexts.value(0), QStringLiteral("Generating preset thumbnails ..."));
  EXPECT_EQ(done.count(), 1);
  EXPECT_FALSE(panel->thumbnailsPending);
  // The pending flag is down by now, so a second call with the same argument ends without another
  // preProcDone.
  panel->updatePresets(true);  // once only
  EXPECT_EQ(done.count(), 1);
}

}  // namespace
