// The presets panel's construction, layout, menus, connections and
// destruction, with a fake presets database.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "presets/KVPresetItemWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KvPresets.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/PresetItem.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "widgets_test_support.h"

namespace {

// Holds a set of record ids; tells its owner what is left when deleted.
// Answers as the database module does: a present id is "already exists",
// and after deleteLocalDB nothing is stored any more.
class FakeDatabase : public KvPresetsDatabase {
 public:
  // The set behind leftOnDelete must outlive the database, because the destructor writes to it.
  FakeDatabase(QSet<int> ids, QSet<int>* leftOnDelete) : records(std::move(ids)), left(leftOnDelete) {}
  ~FakeDatabase() override { *left = records; }
  int recordPresetInLocalDB(KVDBModuleEffect* record, QString& text) override;
  // The id is logged in removals even when no such record was stored, so the log shows the calls
  // and not their effect.
  void removeRecordFromLocalDB(int effectID) override {
    records.remove(effectID);
    genres.remove(effectID);
    removals.append(effectID);
  }
  // erase() invalidates the iterator and returns the next valid one, so the loop advances by hand
  // in the other branch alone. Ids handed to the constructor have no entry in genres and are not
  // found here.
  void removeAllRecordsFor(const QString& genre) override {
    for (auto it = genres.begin(); it != genres.end();) {
      if (it.value() == genre) {
        records.remove(it.key());
        it = genres.erase(it);
      } else {
        ++it;
      }
    }
  }
  void updatePresetParams(int effectID, const QByteArray& bytes) override {
    // An update for an unknown id is dropped and does not create a record.
    if (records.contains(effectID)) params[effectID] = bytes;
  }
  void updatePresetRating(int effectID, int rating) override {
    if (records.contains(effectID)) ratings[effectID] = rating;
  }
  // The flag stays set, so later attempts to record are ignored. Parameter bytes, ratings and the
  // removal log are kept.
  void deleteLocalDB() override {
    records.clear();
    genres.clear();
    deleted = true;
  }
  // The fake knows ids, collections and ratings only: searches by hue,
  // keyword or colour find nothing.
  QVector<KVDBModuleEffect*> getCachedEffects(KVDBCurrentGetStrategy strategy, const QString& text) override {
    // Strategy 3 is the one search the fake answers. "Show all" is matched in any letter case,
    // while a collection's name must match exactly.
    if (strategy != 3) return {};
    const bool all = text.toLower() == QLatin1String("show all");
    return made([&](int id) { return all || genres.value(id) == text; });
  }
  QVector<KVDBModuleEffect*> getMyFavorites(QString&) override {
    // Ratings of 5 and above count as favourites. An id without a rating reads as 0 from the hash
    // and is left out.
    return made([&](int id) { return ratings.value(id) > 4; });
  }
  QVector<KVDBModuleEffect*> getEffectsByDominantColor(QString&, const QColor&) override { return {}; }
  QVector<KVDBModuleEffect*> getEffectsByWeightedColors(QString&, const QMap<float, QColor>&) override { return {}; }
  QVector<KVDBModuleEffect*> getEffectsForPUIDs(QString&, const QVector<int>& puids) override {
    QVector<KVDBModuleEffect*> out;
    // The result follows the order of the requested ids, and a repeated id gives a record each
    // time. Unknown ids are skipped.
    for (int id : puids)
      if (records.contains(id)) out << record(id);
    return out;
  }
  QStringList getAllCollectionsForWorkflow(const QString&) override {
    // Distinct names, each trimmed afterwards.
    QStringList distinct, names;
    // Names are compared before they are trimmed, so "Film" and "Film " both count and the result
    // holds "Film" twice. The order is that of the hash, which is not fixed.
    for (const QString& g : genres)
      if (!distinct.contains(g)) {
        distinct << g;
        names << g.trimmed();
      }
    return names;
  }

  // Makes a new object on each call and keeps no pointer to it, so it belongs to the caller. A
  // missing genre or rating gives an empty text or 0.
  KVDBModuleEffect* record(int id) const {
    auto* r = new KVDBModuleEffect();
    r->effectID = id;
    r->genre = genres.value(id);
    r->avgrating = ratings.value(id);
    return r;
  }
  // Returns new records for the ids that keep() accepts. The ids are sorted first because a QSet
  // has no fixed order, and the tests need the same result on every run.
  template <class Keep>
  QVector<KVDBModuleEffect*> made(Keep keep) const {
    QList<int> ids = records.values();
    std::sort(ids.begin(), ids.end());
    QVector<KVDBModuleEffect*> out;
    for (int id : ids)
      if (keep(id)) out << record(id);
    return out;
  }

  QSet<int> records;
  QHash<int, QString> genres;
  QHash<int, QByteArray> params;
  QHash<int, int> ratings;
  // Set by deleteLocalDB() and not reset afterwards.
  bool deleted = false;
  QVector<int> removals;
  QSet<int>* left;
};

// The return value is 0 in every case, so a caller can recognise a duplicate by the text alone.
// For a null record, or after deleteLocalDB(), the text is left as it was.
int FakeDatabase::recordPresetInLocalDB(KVDBModuleEffect* record, QString& text) {
  if (deleted || !record) return 0;
  if (records.contains(record->effectID)) {
    text = QStringLiteral("already exists");
    return 0;
  }
  records.insert(record->effectID);
  genres.insert(record->effectID, record->genre);
  return 0;
}

// A panel whose database on demand is the fake.
class PanelWithFakeDb : public KvPresets {
 public:
  PanelWithFakeDb(QSet<int> ids, QSet<int>* left) : KvPresets(nullptr), ids(std::move(ids)), left(left) {}
  QString createdWith;

 protected:
  // Notes the key it was asked with and hands a new fake to the panel. The ids are copied, so the
  // panel's own set is unchanged by later removals.
  KvPresetsDatabase* createDatabase(const QString& key) override {
    createdWith = key;
    return new FakeDatabase(ids, left);
  }

 private:
  QSet<int> ids;
  QSet<int>* left;
};

// A separator is shown as "|", so that a comparison of the list also checks where the separators
// are.
QStringList actionTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
  return texts;
}

class PresetsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { presetstest::ensureWidgetApp(); }
};

// Checks the state straight after construction and then the layout from the outside in. There is
// no row yet, no hovered index (-1) and no database, which is created on demand.
TEST_F(PresetsPanelTest, BuildsWithAllWidgets) {
  KvPresets panel(nullptr);
  EXPECT_TRUE(panel.presetWidgets.isEmpty());
  EXPECT_EQ(panel.selectedIndex, 0);
  EXPECT_EQ(panel.hoveredIndex, -1);
  EXPECT_EQ(panel.presetCount, 0);
  EXPECT_TRUE(panel.thumbnailsPending);
  EXPECT_TRUE(panel.showPreviews);
  EXPECT_FALSE(panel.presetsDisabled);
  EXPECT_EQ(panel.database, nullptr);
  EXPECT_EQ(panel.mainWindow, nullptr);
  EXPECT_EQ(panel.imageData, nullptr);
  EXPECT_EQ(panel.focusPolicy(), Qt::StrongFocus);
  EXPECT_FALSE(panel.quickViewButton->isEnabled());
  EXPECT_TRUE(panel.snapshotButton->isEnabled());

  // Top to bottom: collections header, 2 px, list, presets header, 3 px,
  // preset list (stretch 1), bottom bar.
  QVBoxLayout* layout = panel.mainLayout;
  ASSERT_EQ(layout, panel.layout());
  // The count is asserted because itemAt() returns null past the end, and its result is used
  // unchecked below.
  ASSERT_EQ(layout->count(), 7);
  EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 4));
  EXPECT_EQ(layout->spacing(), 0);
  auto* collectionsHeader = qobject_cast<QFrame*>(layout->itemAt(0)->widget());
  auto* presetsHeader = qobject_cast<QFrame*>(layout->itemAt(3)->widget());
  // qobject_cast gives null when the item holds no QFrame, so this also checks the kind of widget
  // at both places.
  ASSERT_TRUE(collectionsHeader && presetsHeader);
  EXPECT_EQ(layout->itemAt(1)->spacerItem()->sizeHint().height(), 2);
  EXPECT_EQ(layout->itemAt(2)->widget(), panel.collectionList);
  EXPECT_EQ(layout->itemAt(4)->spacerItem()->sizeHint().height(), 3);
  EXPECT_EQ(layout->itemAt(5)->widget(), panel.presetScrollArea);
  EXPECT_EQ(layout->stretch(5), 1);
  EXPECT_EQ(layout->itemAt(6)->widget(), panel.bottomBar);

  for (QFrame* header : {collectionsHeader, presetsHeader}) {
    EXPECT_EQ(header->maximumSize(), QSize(265, 31));
    EXPECT_EQ(header->styleSheet(), QStringLiteral("background-image: url(:/images/header-left.png);"));
  }
  auto* presetsTitle = presetsHeader->findChild<QLabel*>();
  auto* collectionsTitle = collectionsHeader->findChild<QLabel*>();
  ASSERT_TRUE(presetsTitle && collectionsTitle);
  EXPECT_EQ(presetsTitle->text(), QStringLiteral("   PRESETS"));
  // As wide as its bold text (72 pixels clipped it), 31 high.
  EXPECT_EQ(presetsTitle->maximumHeight(), 31);
  // A maximum below the size hint would cut off the text, so the limit is compared with the hint
  // and not with a fixed number that depends on the font.
  EXPECT_GE(presetsTitle->maximumWidth(), presetsTitle->sizeHint().width());
  EXPECT_TRUE(presetsTitle->font().bold());
  EXPECT_EQ(collectionsTitle->text(), QStringLiteral("  COLLECTIONS"));
  EXPECT_EQ(collectionsTitle->maximumSize(), QSize(243, 31));
  EXPECT_EQ(collectionsTitle->styleSheet(), QStringLiteral("background: transparent;"));
  EXPECT_EQ(presetsHeader->layout()->contentsMargins(), QMargins(0, 0, 10, 0));
  EXPECT_EQ(collectionsHeader->layout()->contentsMargins(), QMargins(5, 0, 10, 0));
  // A widget's parent shows which bar it was placed in: the view controls belong to the presets
  // header, the options button to the collections header.
  EXPECT_EQ(panel.viewCombo->parent(), presetsHeader);
  EXPECT_EQ(panel.quickViewButton->parent(), presetsHeader);
  EXPECT_EQ(panel.collectionOptionsButton->parent(), collectionsHeader);

  // Equal maximum and minimum fix the list's height, so the remaining space goes to the preset
  // list with its stretch of 1.
  EXPECT_EQ(panel.collectionList->maximumHeight(), 220);
  EXPECT_EQ(panel.collectionList->minimumHeight(), 220);
  EXPECT_TRUE(panel.collectionList->hasMouseTracking());
  EXPECT_EQ(panel.presetScrollArea->widget(), panel.presetEntryFrame);
  EXPECT_EQ(panel.presetScrollArea->minimumWidth(), 200);
  // The scroll area resizes the entry frame to its own width. The rows then follow the panel, and
  // no horizontal scroll bar is needed.
  EXPECT_TRUE(panel.presetScrollArea->widgetResizable());
  EXPECT_EQ(panel.presetScrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(panel.presetEntryFrame->layout(), panel.presetEntryLayout);
  EXPECT_EQ(panel.presetEntryFrame->styleSheet(),
            QStringLiteral("background-color: transparent;border-color: transparent;border-width: 0px;"
                           "border-style: solid;\t"));
  EXPECT_EQ(panel.presetEntryLayout->spacing(), 0);
  // Keeps a short list of rows together at the top instead of spreading it over the free height.
  EXPECT_EQ(panel.presetEntryLayout->alignment(), Qt::AlignTop);

  EXPECT_EQ(panel.bottomBar->maximumHeight(), 30);
  EXPECT_EQ(panel.bottomBar->layout()->contentsMargins(), QMargins(10, 0, 10, 0));
  EXPECT_EQ(panel.bottomBar->layout()->sizeConstraint(), QLayout::SetMaximumSize);
  EXPECT_EQ(panel.presetOptionsButton->parent(), panel.bottomBar);
  EXPECT_EQ(panel.snapshotButton->parent(), panel.bottomBar);
}

TEST_F(PresetsPanelTest, ButtonsCombosAndMenus) {
  KvPresets panel(nullptr);
  struct Button {
    QToolButton* button;
    QSize iconSize;
    const char* toolTip;
    QMenu* menu;
  };
  // A null menu in the table means that the button must have none, and the popup checks are
  // skipped for it.
  const Button buttons[] = {
      {panel.presetOptionsButton, QSize(12, 12), "Preset options", panel.presetOptionsMenu},
      {panel.collectionOptionsButton, QSize(12, 12), "Collection options", panel.collectionMenu},
      {panel.snapshotButton, QSize(15, 15), "(S) Capture a snapshot of the current settings.", nullptr},
      {panel.quickViewButton, QSize(22, 22), "Click to view all presets in this collection in a grid view",
       nullptr},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.toolTip);
    EXPECT_EQ(b.button->maximumSize(), QSize(22, 22));
    EXPECT_EQ(b.button->iconSize(), b.iconSize);
    EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.toolTip));
    EXPECT_FALSE(b.button->icon().isNull());
    // The shared style sheet comes from the resources.
    EXPECT_TRUE(b.button->styleSheet().contains(QStringLiteral("QToolButton")));
    EXPECT_EQ(b.button->menu(), b.menu);
    if (b.menu) {
      // InstantPopup opens the menu on the press itself, without the delay of the default mode.
      // These buttons have no other action.
      EXPECT_EQ(b.button->popupMode(), QToolButton::InstantPopup);
      EXPECT_TRUE(b.button->autoRaise());
    }
  }
  EXPECT_EQ(panel.snapshotButton->shortcut(), QKeySequence(QStringLiteral("S")));

  ASSERT_EQ(panel.viewCombo->count(), 4);
  const char* views[] = {"Collection...", "Favorites", "Snapshots", "Applied"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(panel.viewCombo->itemText(i), QString::fromLatin1(views[i]));
    EXPECT_FALSE(panel.viewCombo->itemIcon(i).isNull());
  }
  EXPECT_EQ(panel.viewCombo->font().pixelSize(), 11);

  // The edit action's text is taken from the panel, so this checks its place in the menu and not
  // its wording.
  EXPECT_EQ(actionTexts(panel.presetOptionsMenu),
            (QStringList{"Save...", "Delete...", panel.editAction->text(), "|", "Import...", "Export..."}));
  EXPECT_EQ(actionTexts(panel.presetViewMenu),
            (QStringList{"Show Favotire Presets", "Show Applied Presets", "Show Snapshots"}));
  EXPECT_EQ(actionTexts(panel.collectionMenu),
            (QStringList{"New Collection", "Delete Collection", "Rename Collection"}));
  EXPECT_EQ(panel.newCollectionAction->statusTip(), QStringLiteral("Add a new collection."));
  EXPECT_EQ(panel.deleteCollectionAction->statusTip(), QStringLiteral("Delete the selected collection."));
  EXPECT_EQ(panel.renameCollectionAction->statusTip(), QStringLiteral("Rename the selected collection."));
  for (QAction* a : {panel.saveAction, panel.deleteAction, panel.importAction, panel.exportAction,
                     panel.editAction, panel.showFavoritesAction, panel.showAppliedAction,
                     panel.showSnapshotsAction}) {
    SCOPED_TRACE(a->text().toStdString());
    // As children of the panel the actions are deleted with it, whichever menus show them.
    EXPECT_EQ(a->parent(), &panel);
    EXPECT_FALSE(a->icon().isNull());
  }
}

TEST_F(PresetsPanelTest, SignalsInDeclarationOrder) {
  const QMetaObject& meta = KvPresets::staticMetaObject;
  QStringList signalNames;
  // methodOffset() skips what the base classes declare. Signatures are compared in Qt's normalised
  // form, without blanks or parameter names, so a changed argument type or order fails here.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    if (meta.method(i).methodType() == QMetaMethod::Signal)
      signalNames << QString::fromLatin1(meta.method(i).methodSignature());
  EXPECT_EQ(signalNames, (QStringList{"preProcDone()", "snapshotEntered(QString,int)",
                                      "presetEntered(QString,int,QPixmap)", "presetApplied()", "progress(int)",
                                      "quickLookClicked(QString)"}));
}

TEST_F(PresetsPanelTest, QuickViewReportsCurrentCollection) {
  KvPresets panel(nullptr);
  QSignalSpy spy(&panel, &KvPresets::quickLookClicked);
  panel.currentCollection = QStringLiteral("Film Collection");
  // click() on a disabled button does nothing, so the spy must stay at 0 until the button is
  // enabled.
  panel.quickViewButton->click();  // disabled: nothing
  EXPECT_EQ(spy.count(), 0);
  panel.quickViewButton->setEnabled(true);
  panel.quickViewButton->click();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Film Collection"));
}

TEST_F(PresetsPanelTest, SnapshotShortcutClicksTheSnapshotButton) {
  KvPresets panel(nullptr);
  QSignalSpy clicked(panel.snapshotButton, &QToolButton::clicked);
  panel.show();
  // Shortcuts work in the active window, so the panel is shown, activated and waited for before
  // the key is sent. The key goes to the panel and not to the button, which leaves the shortcut as
  // the way to the click.
  QApplication::setActiveWindow(&panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  QTest::keyClick(&panel, Qt::Key_S);
  // A shortcut clicks its button with a short press animation (at most
  // 30 s: a bound for a loaded machine).
  if (clicked.isEmpty()) clicked.wait(30000);
  EXPECT_EQ(clicked.count(), 1);
  // The click reaches addSnapshot: disconnecting finds that connection.
  EXPECT_TRUE(QObject::disconnect(panel.snapshotButton, &QToolButton::clicked, &panel, &KvPresets::addSnapshot));
}

TEST_F(PresetsPanelTest, PreviewSettingReadAtConstruction) {
  // The setting has to be in place before the panel is built, because that is when it is read.
  presetstest::ScopedSetting off(QStringLiteral("SHOW_PRESET_PREVIEWS"), false);
  KvPresets panel(nullptr);
  EXPECT_FALSE(panel.showPreviews);
}

TEST_F(PresetsPanelTest, InfoBoxIsBuiltButNotPlaced) {
  KvPresets panel(nullptr);
  EXPECT_EQ(panel.infoBox, nullptr);
  // The count is taken before the box is built, so that an unchanged count and an index of -1
  // together show the box was not added to the layout.
  const int items = panel.mainLayout->count();
  panel.setupInfoBox();
  ASSERT_TRUE(panel.infoBox && panel.infoTitleLabel && panel.descriptionText);
  EXPECT_EQ(panel.mainLayout->count(), items);
  EXPECT_EQ(panel.mainLayout->indexOf(panel.infoBox), -1);
  EXPECT_EQ(panel.infoBox->maximumSize(), QSize(200, 200));
  EXPECT_EQ(panel.infoTitleLabel->text(), QStringLiteral("Preset Info"));
  EXPECT_TRUE(panel.descriptionText->isReadOnly());
  EXPECT_EQ(panel.descriptionText->maximumSize(), QSize(180, 48));
  auto* grid = qobject_cast<QGridLayout*>(panel.infoBox->layout());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->spacing(), 3);
  const QLabel* captions[] = {panel.nameCaption, panel.createdByCaption, panel.categoryCaption};
  const QLabel* values[] = {panel.nameLabel, panel.createdByLabel, panel.categoryLabel};
  const char* texts[] = {"Name:", "Created By:", "Category:"};
  // Captions are in column 0 and their values beside them in column 1. The description breaks this
  // pattern: its caption is in row 3, its text one row further down in row 4.
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(grid->itemAtPosition(row, 0)->widget(), captions[row]);
    EXPECT_EQ(grid->itemAtPosition(row, 1)->widget(), values[row]);
    EXPECT_EQ(captions[row]->text(), QString::fromLatin1(texts[row]));
    EXPECT_EQ(captions[row]->font().pointSize(), 10);
  }
  EXPECT_EQ(grid->itemAtPosition(3, 0)->widget(), panel.descriptionCaption);
  EXPECT_EQ(grid->itemAtPosition(4, 1)->widget(), panel.descriptionText);
}

TEST_F(PresetsPanelTest, EntriesAndQuietSelection) {
  KvPresets panel(nullptr);
  PresetItem items[3];
  QVector<QSignalSpy*> spies;
  for (int i = 0; i < 3; ++i) {
    // The entry frame is the parent and deletes the rows. The test adds each row to the panel's
    // list and to the layout itself, as both are needed for a working entry.
    auto* entry = new KVPresetItemWidget(200, QStringLiteral("Preset %1").arg(i), i, &items[i], panel.presetEntryFrame);
    panel.presetWidgets.append(entry);
    panel.presetEntryLayout->addWidget(entry);
    spies.append(new QSignalSpy(entry, &KVPresetItemWidget::presetClicked));
  }
  // The items come from the rows in their order, whatever collection name is passed.
  EXPECT_EQ(panel.getPresetItems(QStringLiteral("ignored")),
            (QVector<PresetItem*>{&items[0], &items[1], &items[2]}));

  // Selects the middle row of three without a presetClicked signal. Index 3 equals the count and
  // is the first one outside, and like -1 it must leave this selection as it is.
  panel.setCurrentPreset(1);
  panel.setCurrentPreset(3);   // past the end: nothing
  panel.setCurrentPreset(-1);  // nothing
  EXPECT_FALSE(panel.presetWidgets[0]->isSelected());
  EXPECT_TRUE(panel.presetWidgets[1]->isSelected());
  EXPECT_FALSE(panel.presetWidgets[2]->isSelected());
  EXPECT_EQ(panel.presetWidgets[1]->styleSheet(), QString(KVPresetItemWidget::selectedStyle()));
  for (QSignalSpy* spy : spies) EXPECT_EQ(spy->count(), 0);
  // The spies have no parent, so they are deleted here, while the rows they watch still exist.
  qDeleteAll(spies);
}

// The cache is shared by the whole process, so the test puts its snapshots in and takes them out
// again at the end. Otherwise they would be seen by later tests.
TEST_F(PresetsPanelTest, DestructionRemovesExactlyTheSnapshotRecords) {
  KVPresetsCache::instance()->insertSnapshot(90102, piParam{});
  KVPresetsCache::instance()->insertSnapshot(90103, piParam{});
  // Declared outside the block because the fake fills it when it is deleted together with the
  // panel. It can be read once the block has ended.
  QSet<int> left;
  {
    auto panel = std::make_unique<PanelWithFakeDb>(QSet<int>{90101, 90102, 90103, 90104}, &left);
    // The database must be created first, since a panel without one has nothing to remove from. Of
    // the four ids, 90102 and 90103 are snapshots and go, and 90101 and 90104 stay.
    ASSERT_NE(panel->ensureDatabase(), nullptr);
    EXPECT_EQ(panel->ensureDatabase(), panel->database);  // made once
    EXPECT_EQ(panel->createdWith, QStringLiteral("VeltoAmbrel"));
  }
  EXPECT_EQ(left, (QSet<int>{90101, 90104}));
  KVPresetsCache::instance()->removeSnapshot(90102);
  KVPresetsCache::instance()->removeSnapshot(90103);
}

TEST_F(PresetsPanelTest, DestructionWithoutDatabaseMakesNone) {
  KVPresetsCache::instance()->insertSnapshot(90201, piParam{});
  // -1 is not among the ids given to the fake. If a fake had been made and deleted, it would have
  // overwritten this set, so finding it unchanged shows that none was.
  QSet<int> left{-1};
  {
    PanelWithFakeDb panel(QSet<int>{90201}, &left);
  }
  EXPECT_EQ(left, (QSet<int>{-1}));  // no database was made to remove from
  KVPresetsCache::instance()->removeSnapshot(90201);
}

}  // namespace
