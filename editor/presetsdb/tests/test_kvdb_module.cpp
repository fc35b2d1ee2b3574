// The presets database module's construction, file, schema, connections,
// deletion and use from another thread.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "presetsdb/KVDBFileCheck.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBQuiktintPhoto.h"
#include "presetsdb/KVDBRows.h"
#include "presetsdb_test_support.h"

namespace {

// The construction test compares these statements word for word with the sql column of
// sqlite_master and in creation order, so spacing, case, column order and table order all count. A
// schema change in the module has to be repeated here exactly.
const char* const kSchema[] = {
    "CREATE TABLE effects_cache_t (effectID INTEGER PRIMARY KEY, creatorName VARCHAR(60), creatorID INTEGER, "
    "name VARCHAR(60), description VARCHAR(255), price FLOAT, isDemo INTEGER, xml TEXT, avgrating FLOAT, "
    "numRatings INTEGER, numApplied INTEGER, forAppID INTEGER, packID INTEGER, keywords VARCHAR(200), "
    "category VARCHAR(20), genre VARCHAR(20), beforeImg BLOB, afterImg BLOB, beforeImgTiny BLOB, "
    "afterImgTiny BLOB, params BLOB, fileName VARCHAR(200), lumVariance FLOAT, colorVariance FLOAT, "
    "hueColor1 INTEGER, satColor1 INTEGER, lumColor1 INTEGER, hueColor2 INTEGER, satColor2 INTEGER, "
    "lumColor2 INTEGER, dominantColorR1 INTEGER, dominantColorG1 INTEGER, dominantColorB1 INTEGER, "
    "dominantColorR2 INTEGER, dominantColorG2 INTEGER, dominantColorB2 INTEGER, forAppName VARCHAR(20), "
    "locale VARCHAR(10), colorModel TEXT, colorPalette TEXT, colorWeights VARCHAR(999))",
    "CREATE TABLE owned_products_cache_t (productID INTEGER)",
    "CREATE TABLE quiktint_photos_cache_t (photoID INTEGER PRIMARY KEY, photoTitle VARCHAR(60), "
    "artist VARCHAR(60), artistURL VARCHAR(80), photo BLOB, photoPriority INTEGER)",
};

// The tables and columns the three statements make, on a database of its own.
QVector<QVariantList> expectedSchema() {
  // Lets SQLite itself turn the statements into a schema, so both sides of a comparison come
  // through the same Reader::schema() call. The reader is declared after the folder and is
  // therefore destroyed before the folder is removed.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("reference"));
  dbtest::Reader reader(file);
  for (const char* statement : kSchema) reader.exec(QString::fromLatin1(statement));
  return reader.schema();
}

// A default QSettings takes its store from the application's organisation and name, so the value
// outlives a single module. The tests read it right after constructing or deleting a module,
// before another one can replace it.
QString settingValue() { return QSettings().value(QStringLiteral("KV_LOCALDB_NAME")).toString(); }

class KVDBModuleTest : public ::testing::Test {
 protected:
  // The application object comes first, before a test touches settings or SQL drivers. A fatal
  // failure in SetUp keeps the test body from running, so the bodies can rely on root.
  void SetUp() override {
    dbtest::ensureApp();
    ASSERT_TRUE(dir.isValid());
    // The module appends its file name to the folder text as it stands, so the slash must already
    // be there; the construction cases show what happens without it.
    root = dir.path() + QLatin1Char('/');
  }
  QTemporaryDir dir;
  QString root;
};

// ---- construction ------------------------------------------------------------

struct ConstructionCase {
  const char* what;
  // May be null, in which case the temporary folder is left empty before construction.
  std::function<void(const QString& root)> setUp;
  const char* folder;  // below the temporary folder
  // Spelled out in full and not derived from folder, because the two are joined as plain text:
  // "Data" gives "DataVeltoPresetsDB", a file beside the place where a Data folder would be.
  const char* file;    // the database file, below the temporary folder
  bool ready;          // cacheReady after construction
  bool tables;         // the file holds the three tables
  qint64 size;         // -1: no file; -2: a file of any size
};

// Runs each case in a temporary folder of its own and checks three things in turn: the module's
// public fields and the stored setting, the file on disk, and the tables read back through a
// separate connection.
TEST_F(KVDBModuleTest, ConstructionMakesOrTakesTheFile) {
  // Opening for writing creates the file, and the QFile destructor closes it at 0 bytes.
  const auto emptyFile = [](const QString& root) {
    QDir().mkpath(root + QStringLiteral("Data"));
    QFile f(root + QStringLiteral("Data/VeltoPresetsDB"));
    f.open(QIODevice::WriteOnly);
  };
  // A plain file stands where a parent folder is needed. This makes mkpath fail for root too,
  // which missing permissions would not.
  const auto plainFileInTheWay = [](const QString& root) {
    QFile f(root + QStringLiteral("plain"));
    f.open(QIODevice::WriteOnly);
  };
  const ConstructionCase cases[] = {
      {"a missing folder and its parents are made", nullptr, "a/b/Data/", "a/b/Data/VeltoPresetsDB", true, true, -2},
      {"no trailing slash joins the folder's last name", nullptr, "Data", "DataVeltoPresetsDB", true, true, -2},
      {"an existing empty file is a new database: its tables are made", emptyFile, "Data/", "Data/VeltoPresetsDB",
       true, true, -2},
      {"a folder that cannot be made gives nothing", plainFileInTheWay, "plain/Data/", "plain/Data/VeltoPresetsDB",
       false, false, -1},
  };
  // The same for all cases, so the reference database is built once, outside the loop.
  const QVector<QVariantList> schema = expectedSchema();
  for (const ConstructionCase& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString base = caseDir.path() + QLatin1Char('/');
    if (c.setUp) c.setUp(base);
    const QString file = base + QLatin1String(c.file);

    // The blanks around and inside the product name are deliberate input: productKey must come out
    // as "VeltoAmbrel", with all three removed.
    KVDBModule module(QStringLiteral(" Velto Ambrel "), base + QLatin1String(c.folder));
    EXPECT_EQ(module.dbFolder, base + QLatin1String(c.folder));
    EXPECT_EQ(module.dbFileName, file);
    // The name is published even when the folder could not be made and cacheReady is false, so a
    // filled setting does not prove that a usable file exists.
    EXPECT_EQ(settingValue(), file);
    EXPECT_EQ(module.cacheReady, c.ready);
    EXPECT_EQ(module.productKey, QStringLiteral("VeltoAmbrel"));
    EXPECT_EQ(module.platform, QStringLiteral("Macintosh"));

    const QFileInfo info(file);
    if (c.size == -1) {
      EXPECT_FALSE(info.exists());
      // The remaining checks need a file on disk.
      continue;
    }
    ASSERT_TRUE(info.isFile());
    if (c.size >= 0) {
      EXPECT_EQ(info.size(), c.size);
    }
    if (c.tables) {
      // The module is still alive here, so this second connection sees just what has been
      // committed to the file.
      dbtest::Reader reader(file);
      EXPECT_EQ(reader.schema(), schema);
      // The statements are stored as they were run: no index, no constraint.
      const auto stored = reader.rows(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY rowid"));
      // Fatal, because the loop below indexes three rows.
      ASSERT_EQ(stored.size(), 3);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i].value(0).toString(), QString::fromLatin1(kSchema[i]));
    }
  }
}

// Two modules live on one file at the same time. What one commits the other must see, and the
// second construction must find the tables and leave them as they are.
TEST_F(KVDBModuleTest, SecondModuleOnTheFileCreatesNothingAndSharesRows) {
  KVDBModule panel(QStringLiteral("VeltoAmbrel"), root);
  KVDBModule browser(QStringLiteral("VeltoAmbrel"), root);
  EXPECT_TRUE(browser.cacheReady);
  // The cast and the class name are checked through a QObject pointer, so they depend on the
  // module's own meta-object and on its name carrying no namespace.
  QObject* object = &browser;
  EXPECT_EQ(qobject_cast<KVDBModule*>(object), &browser);
  EXPECT_TRUE(object->inherits("KVDBModule"));

  auto record = dbtest::fullRecord(7);
  QString text;
  // The return value is 0 for a new row and for a duplicate alike; the text is what tells the two
  // apart.
  EXPECT_EQ(panel.recordPresetInLocalDB(record.get(), text), 0);
  EXPECT_TRUE(text.isEmpty());
  // The browser's module sees the row the panel's wrote.
  EXPECT_EQ(browser.recordPresetInLocalDB(record.get(), text), 0);
  EXPECT_EQ(text, QStringLiteral("already exists"));
  dbtest::Reader reader(panel.dbFileName);
  EXPECT_EQ(reader.value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t")).toInt(), 1);
  // Still three entries after two constructions: the second one added neither a table nor an
  // index.
  EXPECT_EQ(reader.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")).toInt(), 3);
}

// A file without the presets table holds no preset: it is taken as a new
// database (the panel then imports every collection), its missing tables
// are made, and what it holds of ours stays.
TEST_F(KVDBModuleTest, AFileWithoutThePresetsTableIsANewDatabase) {
  const struct {
    const char* what;
    const char* statement;  // run on the file first; none: a file of 0 bytes
    int ownedRows;          // rows of owned_products_cache_t afterwards
  } cases[] = {
      {"emptied to 0 bytes", nullptr, 0},
      {"only the owned products table, with a row",
       "CREATE TABLE owned_products_cache_t (productID INTEGER); INSERT INTO owned_products_cache_t VALUES (7)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString folder = caseDir.path() + QLatin1Char('/');
    const QString file = folder + QStringLiteral("VeltoPresetsDB");
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    if (c.statement) {
      // Qt's SQLite driver runs one statement per call, so the text is cut at "; " and executed
      // piece by piece.
      for (const QString& part : QString::fromLatin1(c.statement).split(QStringLiteral("; "))) {
        ASSERT_TRUE(dbtest::Reader(file).exec(part));
      }
    }

    KVDBModule module(QStringLiteral("VeltoAmbrel"), folder);
    const KvDatabaseOpening opening = module.opening();
    EXPECT_EQ(opening.outcome, KvDatabaseOpening::Created);
    EXPECT_TRUE(opening.reason.contains(QStringLiteral("no presets table"))) << opening.reason.toStdString();
    // Nothing is moved aside here, unlike a damaged or foreign file: the file is completed in
    // place, which is how the row with product 7 survives.
    EXPECT_TRUE(opening.movedTo.isEmpty());
    EXPECT_TRUE(module.cacheReady);
    dbtest::Reader reader(file);
    // The tables in any order of creation.
    QVector<QVariantList> schema = reader.schema(), expected = expectedSchema();
    // QVariantList has no ordering suited to sorting, so each schema row is flattened to one text
    // with bars between its values. Both sides are sorted because the second case already has
    // owned_products_cache_t before the other tables are made.
    const auto byText = [](const QVariantList& a, const QVariantList& b) {
      return QVariant(a).toStringList().join(QLatin1Char('|')) < QVariant(b).toStringList().join(QLatin1Char('|'));
    };
    std::sort(schema.begin(), schema.end(), byText);
    std::sort(expected.begin(), expected.end(), byText);
    EXPECT_EQ(schema, expected);
    EXPECT_EQ(reader.value(QStringLiteral("SELECT COUNT(*) FROM owned_products_cache_t")).toInt(), c.ownedRows);

    // Writing a preset shows that the newly made table is usable, not just present. It also puts a
    // row in the file that the next module opens.
    auto record = dbtest::fullRecord(11);
    QString text;
    module.recordPresetInLocalDB(record.get(), text);
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_EQ(reader.value(QStringLiteral("SELECT name FROM effects_cache_t WHERE effectID = 11")).toString(),
              record->name);
    // Once it holds the table, the next start keeps it.
    KVDBModule next(QStringLiteral("VeltoAmbrel"), folder);
    EXPECT_EQ(next.opening().outcome, KvDatabaseOpening::Kept);
  }
}

TEST_F(KVDBModuleTest, UnopenableFileGivesEmptyResultsAndWritesNothing) {
  // A folder where the file should be: SQLite cannot open it.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("VeltoPresetsDB/inside")));
  // The folder under the file's name is not empty, so it could not be cleared out of the way by a
  // plain rmdir either.
  KVDBModule module(QStringLiteral("VeltoAmbrel"), root);
  EXPECT_EQ(module.opening().outcome, KvDatabaseOpening::Unusable);
  EXPECT_FALSE(module.cacheReady);
  // Set in memory only. Reading the products back later must give this list, since no database can
  // supply one.
  module.ownedProducts = {4, 5};

  auto record = dbtest::fullRecord(1);
  // A marker value: the call must leave the text alone. The return value is 0 although nothing was
  // stored, so neither result reports the failure; cacheReady does.
  QString text = QStringLiteral("untouched");
  EXPECT_EQ(module.recordPresetInLocalDB(record.get(), text), 0);
  EXPECT_EQ(text, QStringLiteral("untouched"));
  module.recordCustomerProductsInLocalDB();
  EXPECT_EQ(module.getMyCachedProducts(), QVector<int>({4, 5}));
  module.removeAllRecordsFor(QStringLiteral("Film Collection"));
  EXPECT_TRUE(QFileInfo(module.dbFileName).isDir());
  // The folder is still the single entry, so no journal, no moved file and no replacement appeared
  // beside it.
  EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"VeltoPresetsDB"});
}

// ---- deleting the file ---------------------------------------------------------

// Every registered connection names a file: none fell back to SQLite's
// temporary database.
void expectNoNamelessConnection() {
  // The second argument false keeps the lookup from opening the connection, so the check does not
  // change the state it inspects.
  for (const QString& name : QSqlDatabase::connectionNames())
    EXPECT_FALSE(QSqlDatabase::database(name, false).databaseName().isEmpty()) << name.toStdString();
}

TEST_F(KVDBModuleTest, DeleteRemovesTheFileAndLaterWritesGoNowhere) {
  KVDBModule module(QStringLiteral("VeltoAmbrel"), root);
  // Copied first, because deleteLocalDB() clears dbFileName and the path is needed for the checks
  // after it.
  const QString file = module.dbFileName;
  module.deleteLocalDB();
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(module.cacheReady);
  EXPECT_TRUE(module.dbFileName.isEmpty());
  EXPECT_TRUE(settingValue().isEmpty());

  auto record = dbtest::fullRecord(3);
  QString text;
  EXPECT_EQ(module.recordPresetInLocalDB(record.get(), text), 0);
  module.ownedProducts = {1, 2};
  module.recordCustomerProductsInLocalDB();
  module.ownedProducts = {8};
  // Had the write of 1 and 2 reached some database, those two would be read back here. Getting 8
  // shows that the result comes from the list in memory.
  EXPECT_EQ(module.getMyCachedProducts(), QVector<int>({8}));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(file));
  // Listing the whole folder also catches a file recreated under another name.
  EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  expectNoNamelessConnection();
}

TEST_F(KVDBModuleTest, DeleteOfAnUnremovableFileKeepsReadyButClearsTheName) {
  KVDBModule module(QStringLiteral("VeltoAmbrel"), root);
  ASSERT_TRUE(module.cacheReady);
  // A folder under the file's name cannot be removed as a file.
  ASSERT_TRUE(QFile::remove(module.dbFileName));
  // The inner folder keeps this one from being empty, and it is checked again at the end to show
  // that the failed deletion removed nothing.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("VeltoPresetsDB/inside")));
  module.deleteLocalDB();
  // Readiness and name part ways here: the module stays ready because the removal failed, yet it
  // has no file name. In this state cacheReady alone cannot guard a write, since SQLite accepts an
  // empty name and opens a temporary database for it.
  EXPECT_TRUE(module.cacheReady);
  EXPECT_TRUE(module.dbFileName.isEmpty());
  EXPECT_TRUE(settingValue().isEmpty());

  auto record = dbtest::fullRecord(3);
  QString text;
  EXPECT_EQ(module.recordPresetInLocalDB(record.get(), text), 0);
  EXPECT_TRUE(text.isEmpty());
  // Gives the photo write something to store, so that addNewPhotosToLocalDB() is tried in the
  // nameless state as well as the preset write.
  module.photoList << new KVDBQuiktintPhoto{1, QStringLiteral("t"), QStringLiteral("a"), QUrl(), QImage(), 0};
  module.addNewPhotosToLocalDB();
  module.ownedProducts = {6};
  EXPECT_EQ(module.getMyCachedProducts(), QVector<int>({6}));
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("VeltoPresetsDB/inside")).isDir());
  expectNoNamelessConnection();
}

// ---- an existing file ------------------------------------------------------------

// Makes the file unwritable for this process: its mode for a user, the
// immutable attribute for root (false when the file system has none).
bool makeReadOnly(const QString& file) {
  // Mode 0444 stops an ordinary user but not root, who may write regardless of mode bits. Root
  // therefore needs the immutable attribute below.
  if (::geteuid() != 0) return ::chmod(QFile::encodeName(file).constData(), 0444) == 0;
  return std::system(("chattr +i '" + file.toStdString() + "' 2>/dev/null").c_str()) == 0;
}
// The attribute has to go before the chmod, which fails on an immutable file. Call this before the
// temporary folder is destroyed, because an immutable file cannot be deleted either.
void makeWritable(const QString& file) {
  if (::geteuid() == 0) (void)std::system(("chattr -i '" + file.toStdString() + "' 2>/dev/null").c_str());
  ::chmod(QFile::encodeName(file).constData(), 0644);
}

// What construction makes of a file it finds: ours is kept; a damaged or
// foreign one is moved aside unchanged and a new one made; one that cannot
// be used where it is stays as it was, and nothing is written into it.
TEST_F(KVDBModuleTest, AnExistingFileIsCheckedBeforeUse) {
  // The bytes of a real database holding preset 5. The cases copy them whole, cut in half, or made
  // read-only.
  QByteArray good;
  {
    QTemporaryDir ref;
    KVDBModule made(QStringLiteral("VeltoAmbrel"), ref.path() + QLatin1Char('/'));
    auto record = dbtest::fullRecord(5);
    QString text;
    made.recordPresetInLocalDB(record.get(), text);
    QFile f(made.dbFileName);
    f.open(QIODevice::ReadOnly);
    good = f.readAll();
  }
  // Guards the fixture: an empty or failed read would leave the cases below testing something
  // other than what their names say.
  ASSERT_GT(good.size(), 4096);
  QByteArray noise(3000, '\0');
  // A fixed formula, so a failure can be repeated. The first byte is 13 >> 3 = 1, while an SQLite
  // file starts with the letter S, so the header cannot match.
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) >> 3);

  using Setup = std::function<bool(const QString& file)>;
  // Returns a setup function that keeps its own copy of the content. It reports success only if
  // the file opened and all bytes were written.
  const auto bytes = [](const QByteArray& content) -> Setup {
    return [content](const QString& file) {
      QFile f(file);
      return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
  };
  // Makes a valid SQLite database whose one table comes from the given statement, for files that
  // are intact but not ours.
  const auto statement = [](const char* sql) -> Setup {
    return [sql](const QString& file) { return dbtest::Reader(file).exec(QString::fromLatin1(sql)); };
  };
  // The "wrong columns" case has one of our table names with a different type and an extra column,
  // and is replaced. The earlier test has the same table with the right columns, and that file is
  // completed in place.
  const struct {
    const char* what;
    Setup setUp;
    KvDatabaseOpening::Outcome outcome;
    // A part of the expected reason, not the whole text.
    const char* reason;
  } cases[] = {
      {"ours", bytes(good), KvDatabaseOpening::Kept, ""},
      {"truncated", bytes(good.left(good.size() / 2)), KvDatabaseOpening::Replaced, "malformed"},
      {"random bytes", bytes(noise), KvDatabaseOpening::Replaced, "not a database"},
      {"wrong columns", statement("CREATE TABLE owned_products_cache_t (productID TEXT, extra INTEGER)"),
       KvDatabaseOpening::Replaced, "owned_products_cache_t"},
      {"another program's", statement("CREATE TABLE accounts (id INTEGER)"), KvDatabaseOpening::Replaced,
       "accounts"},
      {"read-only",
       [&](const QString& file) { return bytes(good)(file) && makeReadOnly(file); }, KvDatabaseOpening::Unusable,
       "cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString folder = caseDir.path() + QLatin1Char('/');
    const QString file = folder + QStringLiteral("VeltoPresetsDB");
    if (!c.setUp(file)) {
      // Only the read-only setup may fail, as some file systems cannot provide it; for the other
      // cases a failed setup ends the test.
      ASSERT_STREQ(c.what, "read-only") << "fixture failed";
      makeWritable(file);
      continue;  // no way to make a file read-only here
    }
    QFile before(file);
    before.open(QIODevice::ReadOnly);
    // Taken before the module sees the file, so the later comparisons are against the untouched
    // bytes.
    const QByteArray content = before.readAll();
    before.close();
    // With a journal beside it, as an import killed mid-way may leave one:
    // it must not reach the new file.
    if (c.outcome == KvDatabaseOpening::Replaced) bytes("journal")(file + QStringLiteral("-journal"));

    KVDBModule module(QStringLiteral("VeltoAmbrel"), folder);
    const KvDatabaseOpening opening = module.opening();
    EXPECT_EQ(opening.outcome, c.outcome);
    // This is the path the module was asked to use, even when the old file now lies under movedTo.
    EXPECT_EQ(opening.file, file);
    EXPECT_TRUE(opening.reason.contains(QLatin1String(c.reason))) << opening.reason.toStdString();
    auto record = dbtest::fullRecord(9);
    QString text;
    // Tries to add preset 9 whatever the outcome. The row count then tells the outcomes apart: 5
    // and 9 give two rows in a kept file, 9 alone gives one in a new file, and an unusable file
    // gives none.
    module.recordPresetInLocalDB(record.get(), text);
    const QVector<KVDBModuleEffect*> found = module.getCachedEffects(3, QStringLiteral("show all"));
    const int rows = found.size();
    // The caller owns the returned records. They are freed here, with just their number kept, so
    // that a fatal assertion further down cannot leak them.
    qDeleteAll(found);
    if (c.outcome == KvDatabaseOpening::Replaced) {
      EXPECT_TRUE(opening.movedTo.startsWith(file + QStringLiteral(".damaged-"))) << opening.movedTo.toStdString();
      QFile aside(opening.movedTo);
      ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
      EXPECT_EQ(aside.readAll(), content) << "the old file changed";
      // SQLite finds a journal by the database's name, so one left under this name would be taken
      // as belonging to the new file.
      EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")));
      EXPECT_EQ(dbtest::Reader(file).schema(), expectedSchema());
      EXPECT_EQ(rows, 1);
    } else {
      EXPECT_TRUE(opening.movedTo.isEmpty());
      EXPECT_EQ(rows, c.outcome == KvDatabaseOpening::Kept ? 2 : 0);
    }
    if (c.outcome == KvDatabaseOpening::Unusable) {
      EXPECT_FALSE(module.cacheReady);
      QFile after(file);
      after.open(QIODevice::ReadOnly);
      EXPECT_EQ(after.readAll(), content);
      // Needed before caseDir goes out of scope, or the folder could not be removed when the file
      // is immutable.
      makeWritable(file);
    }
  }
}

// Another program importing into the file holds its write lock: the file
// is still read, judged whole and kept.
TEST_F(KVDBModuleTest, AFileAnotherProgramWritesIsKept) {
  {
    KVDBModule made(QStringLiteral("VeltoAmbrel"), root);
  }
  dbtest::Reader other(root + QStringLiteral("VeltoPresetsDB"));
  // BEGIN IMMEDIATE takes the write lock at once but still lets other connections read, which is
  // enough for the module to inspect the file.
  ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
  KVDBModule module(QStringLiteral("VeltoAmbrel"), root);
  EXPECT_EQ(module.opening().outcome, KvDatabaseOpening::Kept);
  EXPECT_TRUE(module.cacheReady);
  other.exec(QStringLiteral("ROLLBACK"));
}

// Another program keeps the file locked against readers: it is waited for a
// bounded time, then left alone and not used in this run.
TEST_F(KVDBModuleTest, AFileAnotherProgramKeepsLockedIsWaitedForBrieflyThenLeftAlone) {
  {
    KVDBModule made(QStringLiteral("VeltoAmbrel"), root);
    auto record = dbtest::fullRecord(3);
    QString text;
    made.recordPresetInLocalDB(record.get(), text);
  }
  const QString file = root + QStringLiteral("VeltoPresetsDB");
  dbtest::Reader other(file);
  // Unlike BEGIN IMMEDIATE above, this lock keeps readers out as well.
  ASSERT_TRUE(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
  // An uncommitted change that the rollback at the end must undo: preset 3 then has to be back.
  ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM effects_cache_t")));
  QElapsedTimer clock;
  clock.start();
  // Calls the inspection directly, with a wait of its own choosing, before the module goes through
  // the same situation below.
  const KVDBFileVerdict verdict = kvdbInspectFile(file, kvdbTableDefinitions(), 300);
  EXPECT_EQ(verdict.kind, KVDBFileVerdict::Unusable);
  EXPECT_TRUE(verdict.reason.contains(QStringLiteral("locked"))) << verdict.reason.toStdString();
  // A loose limit of 20 seconds: it catches a wait that does not end, not a slow one.
  EXPECT_LT(clock.elapsed(), 20000) << "the wait is bounded";

  KVDBModule module(QStringLiteral("VeltoAmbrel"), root);
  EXPECT_EQ(module.opening().outcome, KvDatabaseOpening::Unusable);
  EXPECT_TRUE(module.opening().reason.contains(QStringLiteral("locked"))) << module.opening().reason.toStdString();
  EXPECT_FALSE(module.cacheReady);
  QString text;
  auto record = dbtest::fullRecord(4);
  module.recordPresetInLocalDB(record.get(), text);
  // Preset 3 is in the file, but a module that found it unusable returns nothing instead of trying
  // the file again.
  const QVector<KVDBModuleEffect*> found = module.getCachedEffects(3, QStringLiteral("show all"));
  EXPECT_TRUE(found.isEmpty());
  qDeleteAll(found);
  // The other program's work is its own: nothing was written into it.
  ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
  // One row means that preset 3 was restored and preset 4 was not added.
  EXPECT_EQ(dbtest::Reader(file).value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t")).toInt(), 1);
}

// ---- threads -------------------------------------------------------------------

TEST_F(KVDBModuleTest, OtherThreadUsesAndRemovesItsOwnConnection) {
  KVDBModule worker(QStringLiteral("VeltoAmbrel"), root + QStringLiteral("worker/"));
  KVDBModule gui(QStringLiteral("VeltoAmbrel"), root + QStringLiteral("gui/"));
  // No preset 1 exists. The call is made for its side effect of opening the connection in this
  // thread.
  gui.removeRecordFromLocalDB(1);  // registers the GUI thread's connection on gui's file
  ASSERT_TRUE(QSqlDatabase::contains(QStringLiteral("veltoexchangelocal")));
  const QStringList namesBefore = QSqlDatabase::connectionNames();

  worker.ownedProducts = {1, 2};
  QVector<int> readBack;
  QStringList namesInThread;
  // Qt allows a connection to be used only in the thread that created it, so the worker's calls
  // need one of their own. The lambda captures locals by reference, and these are read again only
  // after wait() has returned.
  std::unique_ptr<QThread> thread(QThread::create([&] {
    worker.recordCustomerProductsInLocalDB();
    readBack = worker.getMyCachedProducts();
    // Taken inside the thread, after both calls, so it shows whether their connection was already
    // gone by then.
    namesInThread = QSqlDatabase::connectionNames();
  }));
  thread->start();
  ASSERT_TRUE(thread->wait(30000));

  // The order differs from the 1, 2 held in memory, which shows that the values came from the
  // database and not from ownedProducts.
  EXPECT_EQ(readBack, QVector<int>({2, 1}));
  EXPECT_EQ(namesInThread, namesBefore);
  EXPECT_EQ(QSqlDatabase::connectionNames(), namesBefore);
  // The GUI thread's connection still names gui's file.
  EXPECT_EQ(QSqlDatabase::database(QStringLiteral("veltoexchangelocal"), false).databaseName(), gui.dbFileName);
  dbtest::Reader reader(worker.dbFileName);
  // The rows are in the worker's own file, although the other connection was registered for gui's
  // file all along.
  EXPECT_EQ(reader.value(QStringLiteral("SELECT COUNT(*) FROM owned_products_cache_t")).toInt(), 2);
}

}  // namespace
