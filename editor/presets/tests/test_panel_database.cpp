// The presets panel and the presets database: the start, the one-time
// import, loading a collection from its files or from the database, records
// made from items, and re-creating the database, on a real SQLite file in a
// temporary folder.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSet>
#include <QSettings>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <functional>

#include "panel_test_support.h"
#include "presets/KVPresetsCache.h"
#include "presets/PresetItem.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/tests/presetsdb_test_support.h"

using namespace presetstest;

namespace {

// Stands in for the clock once a test hands it to PresetItem::setClock. Ids made of an item's
// texts and the time then come out the same on a second call, so a test can compute an id again
// and compare it.
QTime fixedTime() { return QTime(10, 20, 30); }

// The progress dialog as the panel drives it; cancelled once it has shown
// cancelAfter collections.
struct FakeProgress {
  struct Dialog : KvPresetsProgress {
    explicit Dialog(FakeProgress* owner) : owner(owner) {}
    // Counts the dialogs destroyed. Since install hands each one over as a unique_ptr, closed
    // reaching opened means that the panel has let go of all of them.
    ~Dialog() override { ++owner->closed; }
    // Cancelling depends on the labels seen so far: with cancelAfter 1 the answer is no before the
    // first label and yes from then on. The default of -1 never cancels, while 0 would cancel
    // before any collection is shown.
    bool wasCanceled() override { return owner->cancelAfter >= 0 && owner->labels.size() >= owner->cancelAfter; }
    void setValue(int value) override { owner->values << value; }
    void setLabelText(const QString& text) override { owner->labels << text; }
    FakeProgress* owner;
  };
  // Replaces only the progress factory and leaves the rest of the seam as it was. Title and range
  // hold the values of the latest dialog, whereas opened, values and labels add up over all
  // dialogs of a test.
  void install(KvPresetsDialogs& seam) {
    seam.progress = [this](const QString& t, int minimum, int maximum) -> std::unique_ptr<KvPresetsProgress> {
      title = t;
      range = {minimum, maximum};
      ++opened;
      return std::make_unique<Dialog>(this);
    };
  }
  QString title;
  QPair<int, int> range;
  int opened = 0;
  int closed = 0;
  int cancelAfter = -1;
  QVector<int> values;
  QStringList labels;
};

// Fixture with a scripted progress dialog and settings in the state of a first start. QSettings
// and the clock of PresetItem outlive a test, so whatever a test changes there has to be undone
// here, or it would leak into the next one.
class DatabaseTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Without these two entries dbSync takes the start for the first one and imports every
    // collection. A value left by an earlier test would make it skip the import.
    QSettings().remove(QStringLiteral("DB_SYNC_REQUIRED"));
    QSettings().remove(QStringLiteral("IMPORTED_COLLECTIONS"));
    // Works on a copy of the scripted dialogs' seam: the other dialogs still answer from the
    // dialog member, and only progress goes to the fake. This has to follow PanelTest::SetUp, as
    // the panel must exist to be given the seam.
    KvPresetsDialogs seam = dialog.seam();
    progress.install(seam);
    panel->setDialogs(seam);
  }
  void TearDown() override {
    PanelTest::TearDown();
    QSettings().remove(QStringLiteral("DB_SYNC_REQUIRED"));
    // SyncRunsOnlyWhenNeeded points this entry at a file that does not exist, so it is dropped
    // too.
    QSettings().remove(QStringLiteral("KV_LOCALDB_NAME"));
    QSettings().remove(QStringLiteral("IMPORTED_COLLECTIONS"));
    PresetItem::setClock(nullptr);
  }
  // The collections that have records for the application the tests use. Tests that expect several
  // names sort the list first, so they rely on no order from the database.
  QStringList recorded() { return db()->getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel")); }
  // The path by which tests reach the database behind the panel's back: to read it over a
  // connection of their own, to damage it, or to remove it.
  QString dbFile() const { return dbDir.filePath(QStringLiteral("VeltoPresetsDB")); }

  FakeProgress progress;
};

TEST_F(DatabaseTest, ImportProgressRunsAheadOfTheFiles) {
  // One report is expected for each file, and its first number never passes the count. With 10
  // files report i, counted from 0, is min(i + 3, 10); with 5 it is min(i + 2, 5); with 4 it is 4
  // from the start, and the setup text is not shown at all.
  const struct {
    int files;
    QVector<QPair<long, long>> reported;
    bool text;
  } cases[] = {
      {10, {{3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 10}, {9, 10}, {10, 10}, {10, 10}, {10, 10}}, true},
      {5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {5, 5}}, true},
      {4, {{4, 4}, {4, 4}, {4, 4}, {4, 4}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    const QString collection = QStringLiteral("C%1").arg(c.files);
    for (int i = 0; i < c.files; ++i) writePreset(collection, QStringLiteral("P%1").arg(i));
    // The window is shared by all rounds, so its reports are emptied before each. The collection
    // name holds the file count (C10, C5, C4), which makes every load a first one that really
    // imports.
    window.progress.clear();
    window.progressTexts.clear();
    EXPECT_EQ(panel->loadPresetsOfCollection(collection, QStringLiteral("VeltoAmbrel")), c.files);
    EXPECT_EQ(window.progress, c.reported);
    // The text while importing, cleared at the end.
    EXPECT_EQ(window.progressTexts.contains(QStringLiteral("Initial setup for ") + collection + " presets"), c.text);
    EXPECT_TRUE(window.progressTexts.last().isEmpty());
  }
}

TEST_F(DatabaseTest, FirstLoadImportsAndListsAndTheNextListsFromTheDatabase) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  QFile notes(root.filePath(QStringLiteral("Travel/notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  // A stale count that the load has to replace: 2 is expected afterwards, not 1 + 2.
  panel->presetCount = 1;

  // A new collection shows its presets at once, not only at the next start.
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 2);
  // Sorted as a copy, because the order in which the folder was read does not matter here. The
  // text file in the folder must not turn up in the list.
  QStringList files = panel->presetFiles;
  files.sort();
  EXPECT_EQ(files, (QStringList{"Alps.vpp", "Beach.vpp"}));
  EXPECT_EQ(recorded(), QStringList{"Travel"});
  // Both rounds check the same listing. Round 0 sees the result of the import and then loads again
  // at its end, so round 1 sees what the second load listed. The return value counts the presets
  // imported, which is why it is 2 and then 0 although two entries are shown each time.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(panel->presetWidgets.size(), 2);
    EXPECT_EQ(entry(0)->name(), QStringLiteral("Alps"));  // by name
    EXPECT_EQ(entry(1)->presetItem()->filePath, root.filePath(QStringLiteral("Travel/Beach.vpp")));
    EXPECT_EQ(panel->presetCount, 2);
    EXPECT_EQ(panel->currentView, QStringLiteral("Search"));
    EXPECT_FALSE(panel->presetsDisabled);
    // Listed from the database the second time: nothing is read.
    if (load == 0) {
      EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 0);
    }
  }
  // Still two rows after two loads: the second one added nothing.
  EXPECT_EQ(dbtest::Reader(dbFile()).value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t")).toInt(), 2);
}

TEST_F(DatabaseTest, ARecordedCollectionWithoutMatchingRecordsListsNothing) {
  // Collections are compared trimmed, records by their exact collection.
  record(*presetRecord(7901, QStringLiteral("A"), QStringLiteral(" Travel ")));
  listNames({QStringLiteral("Shown")}, 7902);
  panel->presetCount = 5;
  EXPECT_TRUE(panel->collectionRecordedInDB(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")));
  // Trimming is the only leniency: the comparison minds upper and lower case, and a record made
  // for one application does not count for another.
  EXPECT_FALSE(panel->collectionRecordedInDB(QStringLiteral("travel"), QStringLiteral("VeltoAmbrel")));
  EXPECT_FALSE(panel->collectionRecordedInDB(QStringLiteral("Travel"), QStringLiteral("Other")));
  // The collection counts as recorded, so no import is tried and the result is 0. The lookup for
  // exactly "Travel" then finds no row, as the stored name has blanks around it. The count drops
  // from 5 to 0, but the entry listed before stays.
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 0);
  EXPECT_EQ(panel->presetCount, 0);
  EXPECT_EQ(panel->presetWidgets.size(), 1);  // nothing listed over it
}

TEST_F(DatabaseTest, AMissingOrEmptyFolderImportsNothing) {
  makeCollection(QStringLiteral("Empty"));
  for (const char* name : {"Empty", "Missing", "../Empty"}) {
    // Disabled before each load, so the check below shows that the panel is enabled again even
    // when there was nothing to import.
    panel->disablePresets(true);
    EXPECT_EQ(panel->loadPresetsOfCollection(QString::fromLatin1(name), QStringLiteral("VeltoAmbrel")), 0) << name;
    EXPECT_FALSE(panel->presetsDisabled);
  }
  EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(DatabaseTest, UnreadableAndTruncatedFilesAreSkipped) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Good"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Cut"));
  makeCollection(QStringLiteral("Travel"), {QStringLiteral("broken.vpp")});
  // A preset file cut off inside its parameters parses up to the cut.
  QFile cut(root.filePath(QStringLiteral("Travel/Cut.vpp")));
  ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
  const QByteArray whole = cut.readAll();
  // Checked before the cut, since indexOf gives -1 for a text that is not there and the file would
  // then not be shortened as the test needs.
  ASSERT_GT(whole.indexOf("Adaptive_Exposure"), 0);
  ASSERT_TRUE(cut.resize(whole.indexOf("Adaptive_Exposure")));
  cut.close();
  // Captured around the load alone, because the skipped file is reported by name on stderr. The
  // result of 1 counts only the good preset out of three files.
  testing::internal::CaptureStderr();
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cut.vpp"), std::string::npos) << err;
  dbtest::Records rows = dbtest::owned(db()->getCachedEffects(3, QStringLiteral("Travel")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->name, QStringLiteral("Good"));
}

// The database file cannot be used where it is: one message, and the
// presets are listed from their files each time, with nothing stored.
TEST_F(DatabaseTest, WithoutAUsableDatabaseThePresetsAreListedFromTheirFiles) {
  // Each case spoils the place of the database before the panel first needs it. The folder put in
  // the file's place has a folder inside, so it is not empty. In the second case cleanPath drops
  // the closing slash, so that a plain file takes the name the data folder would need.
  const struct {
    const char* what;
    std::function<void(const QString& folder)> block;
    const char* reason;
  } cases[] = {
      {"a folder in its place",
       [](const QString& folder) { QDir().mkpath(folder + QStringLiteral("VeltoPresetsDB/inside")); },
       "a folder is in its place"},
      {"a folder that cannot be made",
       [](const QString& folder) {
         QFile blocker(QDir::cleanPath(folder));
         blocker.open(QIODevice::WriteOnly);
       },
       "cannot be created"},
  };
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    window.databaseFolder = folder.filePath(QStringLiteral("Data")) + QLatin1Char('/');
    c.block(window.databaseFolder);
    // A new panel for each case, made after the folder is set and blocked, so nothing an earlier
    // panel found out about its database is carried over.
    newPanel();
    boxes.shown.clear();
    // Both loads return 2, since without a database nothing can be marked as imported and the
    // files are read every time. Over the two loads there must still be just one message, which is
    // checked after the loop.
    for (int load = 0; load < 2; ++load) {
      EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 2) << load;
      ASSERT_EQ(panel->presetWidgets.size(), 2);
      EXPECT_EQ(entry(0)->name(), QStringLiteral("Alps"));
      EXPECT_EQ(entry(1)->presetItem()->filePath, root.filePath(QStringLiteral("Travel/Beach.vpp")));
    }
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.reason))) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(panel->database, nullptr);
  }
}

// A damaged or foreign file is moved aside (never deleted), a new one is
// made, every collection is imported into it again, and the user is told
// once; the foreign file gets none of our tables.
TEST_F(DatabaseTest, ADamagedDatabaseIsMovedAsideAndTheCollectionsImportedAgain) {
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  ScopedSetting last(QStringLiteral("LAST_USED_COLLECTION"), QStringLiteral("Travel"));
  // A database of ours with rows, made by a first start.
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  ASSERT_EQ(panel->presetWidgets.size(), 2);
  // The panel is destroyed before the file is read as plain bytes, so that no connection of the
  // panel is at work on it meanwhile.
  panel.reset();
  QFile file(dbFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray good = file.readAll();
  file.close();
  // Makes sure that half the file is still over 4096 bytes. The SQLite header takes up the first
  // 100, so the truncated file keeps it and is reported as malformed, not as something other than
  // a database.
  ASSERT_GT(good.size(), 8192);

  // WriteOnly empties the file first, so the new bytes are all it holds. An ASSERT only leaves the
  // function it stands in, here the lambda, and needs that function to return void.
  const auto writeBytes = [this](const QByteArray& bytes) {
    QFile f(dbFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  // The loop has removed the file before this runs, so the statement makes a new database that
  // holds the one table it creates and nothing else.
  const auto sqlite = [this](const char* statement) { dbtest::Reader(dbFile()).rows(QString::fromLatin1(statement)); };
  // The same bytes on every run: each is the low byte of i * 7919 / 8, so they begin with 0 and
  // then 0xDD (7919 / 8 = 989). That cannot be taken for the text an SQLite file starts with.
  QByteArray noise;
  for (int i = 0; i < 5000; ++i) noise.append(char((i * 7919) >> 3));
  const struct {
    const char* what;
    std::function<void()> damage;
    const char* reason;
  } cases[] = {
      {"truncated", [&] { writeBytes(good.left(good.size() / 2)); }, "malformed"},
      {"random bytes", [&] { writeBytes(noise); }, "not a database"},
      {"wrong columns", [&] { sqlite("CREATE TABLE effects_cache_t (effectID INTEGER PRIMARY KEY, name TEXT)"); },
       "effects_cache_t"},
      {"another program's database", [&] { sqlite("CREATE TABLE accounts (id INTEGER, owner TEXT)"); }, "accounts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes everything, including the file the previous case had moved aside. Otherwise the
    // search for the moved file below would find more than one.
    for (const QString& name : QDir(dbDir.path()).entryList(QDir::Files)) QFile::remove(dbDir.filePath(name));
    c.damage();
    QFile damaged(dbFile());
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    // Read after the damage and before the panel sees the file, because two of the cases build it
    // through SQLite and its bytes are not known beforehand. The file moved aside must match them
    // exactly.
    const QByteArray bytes = damaged.readAll();
    damaged.close();
    // Says that the one-time import is done. The collections must therefore come back because the
    // database is new, not because the flag asks for it.
    QSettings().setValue(QStringLiteral("DB_SYNC_REQUIRED"), false);
    boxes.shown.clear();

    newPanel();
    panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.reason))) << boxes.shown[0].text.toStdString();
    const QStringList aside = QDir(dbDir.path()).entryList({QStringLiteral("VeltoPresetsDB.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    // The message has to give the name of the moved file, so the user can find it.
    EXPECT_TRUE(boxes.shown[0].text.contains(aside[0]));
    QFile kept(dbDir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes) << "the user's file was changed";
    // The new file has every collection again, and the panel lists it.
    QStringList names = recorded();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Film", "Travel"}));
    ASSERT_EQ(panel->presetWidgets.size(), 2);
    EXPECT_EQ(entry(0)->name(), QStringLiteral("Alps"));
    // Lets go of the new database before the next round deletes the files in the folder.
    panel.reset();
  }
}

// A database emptied to 0 bytes, or without the presets table, is a new
// one: with the one-time import long done, every collection is imported
// into it again, and nothing is said.
TEST_F(DatabaseTest, ADatabaseWithoutThePresetsTableGetsEveryCollectionAgain) {
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  ScopedSetting last(QStringLiteral("LAST_USED_COLLECTION"), QStringLiteral("Travel"));
  const struct {
    const char* what;
    std::function<void()> empty;
  } cases[] = {
      {"0 bytes", [this] { QFile(dbFile()).resize(0); }},
      {"its presets table dropped", [this] { dbtest::Reader(dbFile()).rows(QStringLiteral("DROP TABLE effects_cache_t")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round begins with a complete start, so the database is filled and the flag is clear
    // before it is emptied. The panel is gone by the time the file is changed.
    newPanel();
    panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
    ASSERT_EQ(panel->presetWidgets.size(), 2);
    panel.reset();
    ASSERT_FALSE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
    c.empty();
    boxes.shown.clear();
    newPanel();
    panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
    QStringList names = recorded();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Film", "Travel"}));
    // Asks for the records of every collection at once: one of Film and two of Travel.
    EXPECT_EQ(dbtest::owned(db()->getCachedEffects(3, QStringLiteral("show all"))).size(), 3u);
    ASSERT_EQ(panel->presetWidgets.size(), 2);
    EXPECT_TRUE(boxes.shown.empty());
    panel.reset();
  }
}

// Rows lost from a database that was filled long ago (every row deleted,
// or some): the next start records the files that have none again, once,
// and says so in one line; files that never give a preset (a damaged one,
// one of a format refused) are looked at without a word at every start.
TEST_F(DatabaseTest, RowsLostFromTheDatabaseAreRecordedAgainAtTheNextStart) {
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  makeCollection(QStringLiteral("Odd"));
  // A real preset serves as the source of both bad files. One is its first half; the other is
  // whole but carries a different version number. It is copied before replace, which changes the
  // array it is called on.
  const QByteArray whole = readAll(root.filePath(QStringLiteral("Travel/Alps.vpp")));
  ASSERT_TRUE(writeAll(root.filePath(QStringLiteral("Odd/Cut.vpp")), whole.left(whole.size() / 2)));
  ASSERT_TRUE(writeAll(root.filePath(QStringLiteral("Odd/Old.vpp")), QByteArray(whole).replace("Version=\"5.1.0\"", "Version=\"1.0\"")));
  ScopedSetting last(QStringLiteral("LAST_USED_COLLECTION"), QStringLiteral("Travel"));
  const QString travel = root.filePath(QStringLiteral("Travel/"));
  // The rows in the order files() reads them, by collection and then by path. The two files of Odd
  // are left out, as they never get a row.
  const QVector<QVariantList> everyFile = {{root.filePath("Film/Grain.vpp")}, {travel + "Alps.vpp"}, {travel + "Beach.vpp"}};
  // One complete start with a new panel, returning what it wrote to stderr. The boxes are emptied
  // first, so a check after it covers this start alone. The panel stays alive, and the caller
  // resets it before touching the file.
  const auto start = [this] {
    boxes.shown.clear();
    newPanel();
    testing::internal::CaptureStderr();
    panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
    return QString::fromStdString(testing::internal::GetCapturedStderr());
  };
  const auto files = [this] {
    return dbtest::Reader(dbFile()).rows(QStringLiteral("SELECT fileName FROM effects_cache_t ORDER BY genre, fileName"));
  };
  // One line is expected for each collection that lost rows, with the number recorded again: 1 for
  // Film and 2 for Travel when all are gone, 1 for Travel when only Alps is. Odd gets no line,
  // although its files have no rows either.
  const struct {
    const char* what;
    const char* statement;
    QStringList said;
  } cases[] = {
      {"every row deleted", "DELETE FROM effects_cache_t",
       {"The presets database lacked 1 of the presets of Film; they are recorded again.",
        "The presets database lacked 2 of the presets of Travel; they are recorded again."}},
      {"one row deleted", "DELETE FROM effects_cache_t WHERE fileName LIKE '%/Alps.vpp'",
       {"The presets database lacked 1 of the presets of Travel; they are recorded again."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file and both settings brings back the state before any start, so neither case
    // depends on what the other left behind.
    QFile(dbFile()).remove();
    QSettings().remove(QStringLiteral("DB_SYNC_REQUIRED"));
    QSettings().remove(QStringLiteral("IMPORTED_COLLECTIONS"));
    start();  // the one-time import
    ASSERT_EQ(files(), everyFile);
    panel.reset();
    // A start with nothing lost reads nothing and says nothing.
    EXPECT_TRUE(start().isEmpty());
    EXPECT_TRUE(boxes.shown.empty());
    panel.reset();

    dbtest::Reader(dbFile()).rows(QString::fromLatin1(c.statement));
    const QString err = start();
    EXPECT_EQ(files(), everyFile);
    QStringList said = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(said, c.said) << err.toStdString();
    // The lines have to reach the trace as well as stderr, while no box is shown.
    for (const QString& line : c.said) EXPECT_TRUE(boxes.trace.contents().contains(line.toUtf8()));
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_EQ(panel->presetWidgets.size(), 2);
    panel.reset();
    // One more start shows that the repair lasts: no line is written again and no row is doubled.
    EXPECT_TRUE(start().isEmpty());
    EXPECT_EQ(files(), everyFile);
    panel.reset();
  }
}

// A start that could not use the database (another program kept it locked)
// leaves the one-time import to be done: the next start does it.
TEST_F(DatabaseTest, AStartWithoutTheDatabaseLeavesTheImportForTheNext) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  {
    // A new file, before any import.
    KVDBModule made(QStringLiteral("VeltoAmbrel"), dbDir.path() + QLatin1Char('/'));
  }
  dbtest::Reader other(dbFile());
  // An exclusive transaction keeps other connections from writing, and in SQLite's default journal
  // mode from reading too. It lasts until the ROLLBACK below.
  ASSERT_TRUE(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
  // Has to come before dbSync, which works through the collections the panel knows at that time.
  panel->populateCollectionList();
  panel->dbSync(false);
  EXPECT_EQ(panel->database, nullptr);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("locked"))) << boxes.shown[0].text.toStdString();
  // SetUp removed the entry, and an entry that is not there reads as false. True therefore means
  // that the panel stored it, and this is what brings the import about at the next start.
  EXPECT_TRUE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
  ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));

  // The new panel stands for the next start. With the lock gone it finds the flag set, imports and
  // clears it.
  newPanel();
  panel->populateCollectionList();
  EXPECT_TRUE(panel->dbSync(false));
  EXPECT_EQ(recorded(), QStringList{"Travel"});
  EXPECT_FALSE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
}

TEST_F(DatabaseTest, AnItemBecomesARecord) {
  PresetItem::setClock(&fixedTime);
  PresetItem item;
  describeGoldenItem(item);
  item.mainWindow = &window;
  item.setColors(QStringLiteral("10,20,30  40,50,60  70,80,90  100,110,120  130,140,150"));
  // Weights and colours belong together by position, so 0.7 goes with 40,50,60. The two histogram
  // texts and the two variances differ from each other as well, so fields swapped on their way
  // into the record would be noticed.
  item.colorWeights = QStringLiteral("0.2 0.7 0.1");
  item.xml = QStringLiteral("first histogram");
  item.colorModel = QStringLiteral("second histogram");
  item.filePath = QStringLiteral("/presets/My Collection/My_Warm_Look.vpp");
  item.lumVariance = 0.5f;
  item.colorVariance = 1.5f;
  item.myRating = 5;
  panel->recordPresetInDB(&item);
  // recordPresetInDB writes the id it gave the record back into the item. Callers need it to find
  // the row again, and a value of -1 would mean that none was given.
  const int puid = item.puid;
  EXPECT_NE(puid, -1);

  dbtest::Reader reader(dbFile());
  dbtest::Records rows = dbtest::owned(reader.records());
  ASSERT_EQ(rows.size(), 1u);
  const KVDBModuleEffect& r = *rows[0];
  EXPECT_EQ(r.effectID, puid);
  EXPECT_EQ(r.creatorName, QStringLiteral("A. Maker"));
  EXPECT_EQ(r.creatorID, 0);
  EXPECT_EQ(r.name, QStringLiteral("My Warm Look"));
  EXPECT_EQ(r.description, QStringLiteral("Warm & soft"));
  EXPECT_EQ(r.price, 0.0f);
  EXPECT_FALSE(r.isDemo);
  EXPECT_EQ(r.xml, QStringLiteral("first histogram"));
  EXPECT_EQ(r.avgrating, 5.0f);
  EXPECT_EQ(r.numRatings + r.numApplied + r.forAppID + r.packID, 0);
  EXPECT_EQ(r.keywords, QStringLiteral("portrait, warm landscape"));
  EXPECT_EQ(r.category, QStringLiteral("Color"));
  EXPECT_EQ(r.genre, QStringLiteral("My Collection"));
  EXPECT_EQ(r.forAppName, QStringLiteral("VeltoAmbrel"));
  EXPECT_EQ(r.locale, QStringLiteral("de_DE"));
  EXPECT_TRUE(r.beforeImg.isNull());
  EXPECT_TRUE(r.afterImg.isNull());
  EXPECT_EQ(r.lumVariance, 0.5f);
  EXPECT_EQ(r.colorVariance, 1.5f);
  // Colour 1 is the palette colour of weight 0.7, colour 2 that of 0.2.
  EXPECT_EQ(QColor(r.dominantColorR1, r.dominantColorG1, r.dominantColorB1), QColor(40, 50, 60));
  EXPECT_EQ(QColor(r.dominantColorR2, r.dominantColorG2, r.dominantColorB2), QColor(10, 20, 30));
  EXPECT_EQ(r.colorPalette, item.colorPalette);
  EXPECT_EQ(r.colorWeights, QStringLiteral("0.2 0.7 0.1"));
  EXPECT_EQ(r.colorModel, QStringLiteral("second histogram"));
  EXPECT_TRUE(r.params.isEmpty());
  EXPECT_EQ(r.fileName, item.filePath);
}

TEST_F(DatabaseTest, DominantColoursAndKeywords) {
  const QString palette = QStringLiteral("10,20,30  40,50,60  70,80,90  100,110,120  130,140,150");
  // A single weight leaves the second colour black. In the row with x, the unreadable weight keeps
  // its place: the last 0.5 takes the third colour, and the second result is 40,50,60, the colour
  // at the place of the x, not the first one. Without a palette the weights are not stored either.
  const struct {
    const char* weights;
    bool withPalette;
    QColor first, second;
    bool paletteKept;
  } cases[] = {
      {"0.2 0.7 0.1", true, QColor(40, 50, 60), QColor(10, 20, 30), true},
      {"0.4", true, QColor(10, 20, 30), QColor(0, 0, 0), true},
      {"0.5 x 0.5", true, QColor(70, 80, 90), QColor(40, 50, 60), true},  // a later equal weight wins
      {"0.2 0.7 0.1", false, QColor(0, 0, 0), QColor(0, 0, 0), false},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weights);
    PresetItem item;
    item.mainWindow = &window;
    // A new name for each item, as the name is among the texts an id is made of. The rows of
    // earlier rounds stay in the table, so each round picks its own by id.
    item.name = QStringLiteral("Item %1").arg(++id);
    item.goodFor = QStringLiteral("warm");
    if (c.withPalette) item.setColors(palette);
    item.colorWeights = QString::fromLatin1(c.weights);
    panel->recordPresetInDB(&item);
    dbtest::Reader reader(dbFile());
    dbtest::Records rows = dbtest::owned(reader.records(QStringLiteral("WHERE effectID = %1").arg(item.puid)));
    ASSERT_EQ(rows.size(), 1u);
    const KVDBModuleEffect& r = *rows[0];
    EXPECT_EQ(QColor(r.dominantColorR1, r.dominantColorG1, r.dominantColorB1), c.first);
    EXPECT_EQ(QColor(r.dominantColorR2, r.dominantColorG2, r.dominantColorB2), c.second);
    EXPECT_EQ(r.colorPalette.isEmpty(), !c.paletteKept);
    EXPECT_EQ(r.colorWeights.isEmpty(), !c.paletteKept);
    // Only goodFor is set on these items, and the stored text keeps a blank after it.
    EXPECT_EQ(r.keywords, QStringLiteral("warm "));
  }
}

TEST_F(DatabaseTest, ACopyRecordedInTheSameSecondGetsAnIdOfItsOwn) {
  PresetItem::setClock(&fixedTime);
  PresetItem item;
  item.name = QStringLiteral("Twice");
  item.description = QStringLiteral("first");
  panel->recordPresetInDB(&item);
  const int first = item.puid;
  // This holds only because the clock stands still: getPUID works the id out anew from the same
  // texts and the same time.
  EXPECT_EQ(first, item.getPUID());
  panel->recordPresetInDB(&item);
  const int second = item.puid;
  EXPECT_NE(second, first);
  // The first id is taken by then, so the record goes in under the one that getPUID gives for 1.
  // The clash is settled without a message to the user.
  EXPECT_EQ(second, item.getPUID(1));
  EXPECT_TRUE(boxes.shown.empty());
  dbtest::Reader reader(dbFile());
  // Both rows are there: recording the item again adds a row and does not replace the first.
  EXPECT_EQ(reader.rows(QStringLiteral("SELECT effectID FROM effects_cache_t ORDER BY rowid")),
            (QVector<QVariantList>{{first}, {second}}));
}

TEST_F(DatabaseTest, SyncRunsOnlyWhenNeeded) {
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  panel->populateCollectionList();

  // First start: the flag is unset, so every collection is imported.
  EXPECT_TRUE(panel->dbSync(false));
  EXPECT_EQ(progress.title, QStringLiteral("One time setup for presets"));
  // The range runs from 0 to the index of the last collection, so two collections give 0 to 1 and
  // the values 0 and 1. The labels count from 1.
  EXPECT_EQ(progress.range, qMakePair(0, 1));
  EXPECT_EQ(progress.values, (QVector<int>{0, 1}));
  EXPECT_EQ(progress.labels, (QStringList{"[1/2]  Processing Collection: Film ... Please Wait !",
                                          "[2/2]  Processing Collection: Travel ... Please Wait !"}));
  EXPECT_EQ(progress.closed, 1);
  EXPECT_FALSE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
  EXPECT_EQ(recorded().size(), 2);

  // The flag clear and the file there: nothing runs.
  EXPECT_FALSE(panel->dbSync(false));
  EXPECT_EQ(progress.opened, 1);
  // Forced: it runs (the collections are recorded now, so they are listed).
  EXPECT_FALSE(panel->dbSync(true));
  EXPECT_EQ(progress.opened, 2);
  // The file gone: it runs again.
  QSettings().setValue(QStringLiteral("KV_LOCALDB_NAME"), dbDir.filePath(QStringLiteral("gone")));
  panel->dbSync(false);
  EXPECT_EQ(progress.opened, 3);
}

TEST_F(DatabaseTest, CancelledSyncLeavesTheRestForTheirFirstLoad) {
  for (const char* c : {"A", "B", "C"}) writePreset(QString::fromLatin1(c), QStringLiteral("P"));
  panel->populateCollectionList();
  // The cancel takes effect between collections. A is labelled and still recorded in full, then
  // the loop ends before B and the value jumps to 2, the end of the range for three collections.
  progress.cancelAfter = 1;
  panel->dbSync(false);
  EXPECT_EQ(progress.values, (QVector<int>{0, 2}));  // the last value when cancelled
  EXPECT_EQ(recorded(), QStringList{"A"});
  // The flag is cleared even after a cancel, so the next start does not bring the one-time import
  // back. B is imported by its first load below, and C stays unrecorded until it gets one.
  EXPECT_FALSE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("B"), QStringLiteral("VeltoAmbrel")), 1);
  QStringList names = recorded();
  names.sort();
  EXPECT_EQ(names, (QStringList{"A", "B"}));
}

TEST_F(DatabaseTest, SyncWithoutCollectionsLeavesNoDialog) {
  // Puts the seam back without the fake, so a dialog left open would be a real window that the
  // search through the top-level widgets can find. populateCollectionList is not called, so the
  // panel has no collections to work through.
  panel->setDialogs(dialog.seam());  // the real progress dialog
  EXPECT_TRUE(panel->dbSync(false));
  EXPECT_FALSE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QProgressDialog*>(w)) << "left over";
}

TEST_F(DatabaseTest, StartImportsThenListsTheRememberedCollection) {
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  writePreset(QStringLiteral("Travel"), QStringLiteral("Alps"));
  ScopedSetting last(QStringLiteral("LAST_USED_COLLECTION"), QStringLiteral("Travel"));
  // Emptied so that the folder has to come from the argument of loadPresets, not from what the
  // fixture set up.
  panel->presetsRoot.clear();
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  EXPECT_EQ(panel->collectionNames, (QStringList{"Film", "Travel"}));
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Travel"));
  EXPECT_EQ(panel->collectionList->currentItem()->text(), QStringLiteral("Travel"));
  ASSERT_EQ(panel->presetWidgets.size(), 2);
  EXPECT_EQ(entry(0)->name(), QStringLiteral("Alps"));
  EXPECT_TRUE(panel->quickViewButton->isEnabled());
}

TEST_F(DatabaseTest, StartWithoutTheRememberedCollectionSelectsNone) {
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  // The default collection, "Classic Collection", has no folder here.
  EXPECT_EQ(panel->currentCollection, QStringLiteral("Classic Collection"));
  EXPECT_EQ(panel->collectionList->currentItem(), nullptr);
  EXPECT_TRUE(panel->presetWidgets.isEmpty());
}

TEST_F(DatabaseTest, ARenamedCollectionIsImportedUnderItsNewName) {
  writePreset(QStringLiteral("Travel"), QStringLiteral("Beach"));
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  selectRow(QStringLiteral("Travel"));
  ASSERT_EQ(panel->presetWidgets.size(), 1);
  dialog.answers = {QStringLiteral("Journeys")};
  panel->doRenameCollection();
  // Returns 1 because the new name has no import of its own yet, so the file is read again from
  // the renamed folder. The reload after it then lists the entry with its new collection and path.
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Journeys"), QStringLiteral("VeltoAmbrel")), 1);
  panel->reloadCurrentCollection();
  ASSERT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(entry(0)->presetItem()->collection, QStringLiteral("Journeys"));
  EXPECT_EQ(entry(0)->presetItem()->filePath, root.filePath(QStringLiteral("Journeys/Beach.vpp")));
}

TEST_F(DatabaseTest, RecordRemovalAndParameterBlobs) {
  panel->removeRecordFromDB(1234);  // before any database use: nothing made
  EXPECT_EQ(panel->database, nullptr);
  record(*presetRecord(7931, QStringLiteral("A"), QStringLiteral("Travel")));
  piParam block{};
  // One non-zero value in every byte, padding included, lets the stored blob be compared with a
  // plain array of the same size. It shows that the block is written whole, as raw bytes.
  std::memset(&block, 0x5a, sizeof block);
  panel->updatePresetParamsInDB(7931, block);
  dbtest::Reader reader(dbFile());
  EXPECT_EQ(reader.value(QStringLiteral("SELECT params FROM effects_cache_t WHERE effectID = 7931")).toByteArray(),
            QByteArray(sizeof(piParam), '\x5a'));
  panel->removeRecordFromDB(7931);
  EXPECT_EQ(reader.value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t")).toInt(), 0);
}

TEST_F(DatabaseTest, RecreateAsksFirst) {
  record(*presetRecord(7941, QStringLiteral("A"), QStringLiteral("Travel")));
  // Set to false so that the value true after the second call can only come from recreateDB. The
  // record above makes sure that there is a file to delete.
  QSettings().setValue(QStringLiteral("DB_SYNC_REQUIRED"), false);
  boxes.answers = {QMessageBox::No};
  panel->recreateDB();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, QStringLiteral("This will close VeltoAmbrel ... \nDo you want to continue?"));
  EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(QFileInfo::exists(dbFile()));
  EXPECT_FALSE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
  EXPECT_EQ(window.cancels, 0);

  // Answering No changed nothing, so the same file and flag serve for Yes. This time the file is
  // deleted, the flag asks for a full import at the next start, the stored path is emptied, and
  // the window is told to close once.
  boxes.answers = {QMessageBox::Yes};
  panel->recreateDB();
  EXPECT_FALSE(QFileInfo::exists(dbFile()));
  EXPECT_TRUE(QSettings().value(QStringLiteral("DB_SYNC_REQUIRED")).toBool());
  EXPECT_TRUE(QSettings().value(QStringLiteral("KV_LOCALDB_NAME")).toString().isEmpty());
  EXPECT_EQ(window.cancels, 1);
}

TEST_F(DatabaseTest, IdenticalCopiesAreAllListedAndHeadlessImportShowsNothing) {
  // Five files of one preset read in the same second share every text the
  // id is made of; each still gets an id of its own.
  PresetItem::setClock(&fixedTime);
  writePreset(QStringLiteral("Travel"), QStringLiteral("Same"));
  for (int i = 1; i < 5; ++i)
    ASSERT_TRUE(QFile::copy(root.filePath(QStringLiteral("Travel/Same.vpp")),
                            root.filePath(QStringLiteral("Travel/Copy%1.vpp").arg(i))));
  ScopedSetting last(QStringLiteral("LAST_USED_COLLECTION"), QStringLiteral("Travel"));
  // Without a user to answer, neither the progress dialog nor a message box may open. Anything
  // worth telling can go only to stderr and the trace, so both are searched for complaints about
  // an id that is taken.
  boxes.trace.setHeadless(true);
  testing::internal::CaptureStderr();
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  EXPECT_EQ(progress.opened, 0);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_FALSE(err.contains(QStringLiteral("already exists"))) << err.toStdString();
  EXPECT_FALSE(QString::fromUtf8(boxes.trace.contents()).contains(QStringLiteral("DB Error")));
  ASSERT_EQ(panel->presetWidgets.size(), 5);
  // A set drops duplicates, so a size of 5 means that no two entries share an id.
  QSet<int> ids;
  for (int i = 0; i < 5; ++i) ids.insert(entry(i)->presetItem()->puid);
  EXPECT_EQ(ids.size(), 5);
}

// Collection folders are collections whatever their names hold.
TEST_F(DatabaseTest, CollectionNamesWithQuotesPercentSemicolonsAndAnyLetters) {
  const QStringList names = {QStringLiteral("Say \"cheese\""), QStringLiteral("100% Film"),
                             QStringLiteral("Warm; soft"), QString::fromUtf8("Été à Łódź 東京")};
  for (const QString& name : names) writePreset(name, QStringLiteral("Look of ") + name);
  panel->loadPresets(root.path(), QStringLiteral("VeltoAmbrel"));
  QStringList sortedNames = names;
  // QString compares by code unit and not by the rules of a language, so the name beginning with É
  // (U+00C9) comes after the one with W, and the one beginning with a digit comes first. The
  // panel's own list has to be in this same order.
  std::sort(sortedNames.begin(), sortedNames.end());
  EXPECT_EQ(panel->collectionNames, sortedNames);
  QStringList stored = recorded();
  stored.sort();
  EXPECT_EQ(stored, sortedNames);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    // Selecting the row both lists the collection and stores its name as the last used one. The
    // name thus has to survive the folder, the database and the settings unchanged.
    selectRow(name);
    ASSERT_EQ(panel->presetWidgets.size(), 1);
    EXPECT_EQ(entry(0)->name(), QStringLiteral("Look of ") + name);
    EXPECT_EQ(QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString(), name);
  }
}

// An import runs in one transaction and counts only once it committed: one
// that cannot get the file records nothing, and rows an import left without
// its mark (cut short by an older version) are completed, never doubled.
TEST_F(DatabaseTest, AnImportCountsOnceCommittedAndALaterLoadFinishesWhatIsMissing) {
  for (const char* name : {"A", "B", "C"}) writePreset(QStringLiteral("Travel"), QString::fromLatin1(name));
  // The row of one file, as an import cut short left it.
  PresetItem partial;
  partial.name = QStringLiteral("A");
  partial.collection = QStringLiteral("Travel");
  partial.filePath = root.filePath(QStringLiteral("Travel/A.vpp"));
  panel->recordPresetInDB(&partial);
  ASSERT_EQ(recorded(), QStringList{"Travel"});

  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 2);
  ASSERT_EQ(panel->presetWidgets.size(), 3);
  // This connection stays open to the end of the test, since it also plays the other program that
  // holds the lock.
  dbtest::Reader reader(dbFile());
  EXPECT_EQ(reader.rows(QStringLiteral("SELECT fileName FROM effects_cache_t ORDER BY fileName")),
            (QVector<QVariantList>{{root.filePath("Travel/A.vpp")},
                                   {root.filePath("Travel/B.vpp")},
                                   {root.filePath("Travel/C.vpp")}}));
  // Imported now: its files are not read again.
  writePreset(QStringLiteral("Travel"), QStringLiteral("D"));
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel")), 0);
  EXPECT_EQ(panel->presetWidgets.size(), 3);

  // Another program holds the file's write lock longer than an import
  // waits: nothing is recorded, the presets are listed from their files.
  writePreset(QStringLiteral("Film"), QStringLiteral("Grain"));
  // BEGIN IMMEDIATE takes the write lock but lets others go on reading. The panel can still find
  // out that Film is not recorded, and fails only when it wants to write.
  reader.rows(QStringLiteral("BEGIN IMMEDIATE"));
  // The 1 counts a preset read from its file, not one recorded.
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Film"), QStringLiteral("VeltoAmbrel")), 1);
  reader.rows(QStringLiteral("ROLLBACK"));
  ASSERT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(entry(0)->name(), QStringLiteral("Grain"));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("The presets of Film cannot be recorded")));
  EXPECT_FALSE(recorded().contains(QStringLiteral("Film")));
  // No other import is tried (none waits again), nothing more is told.
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Film"), QStringLiteral("VeltoAmbrel")), 1);
  EXPECT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_FALSE(recorded().contains(QStringLiteral("Film")));
  // The next start records it.
  newPanel();
  EXPECT_EQ(panel->loadPresetsOfCollection(QStringLiteral("Film"), QStringLiteral("VeltoAmbrel")), 1);
  EXPECT_TRUE(recorded().contains(QStringLiteral("Film")));
}

}  // namespace
