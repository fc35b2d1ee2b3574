// Writing the local cache: a record's row with its derived colours and JPEG
// copies, duplicates and failed inserts, deletions, ratings, parameter
// blocks, photos and owned products.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBQuiktintPhoto.h"
#include "presetsdb_test_support.h"

namespace {

// Gives each test a fresh temporary folder and a module whose cache file lies in it, so rows and
// triggers left by one test can't reach another. The tests write through the module and check
// through separate dbtest::Reader objects opened on dbFileName, so they see what reached the file
// and not the module's own memory.
class KVDBWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::ensureApp();
    ASSERT_TRUE(dir.isValid());
    module = std::make_unique<KVDBModule>(QStringLiteral("VeltoAmbrel"), dir.path() + QLatin1Char('/'));
    // A fatal failure here makes gtest skip the test body, so no test runs against a cache that
    // did not open.
    ASSERT_TRUE(module->cacheReady);
  }

  // Returns the message the module left, where empty means the row was stored. The return code is
  // expected to be 0 in every case, also for the duplicate and the refused insert below, so only
  // the text tells success from failure.
  QString record(KVDBModuleEffect& r) {
    QString text;
    EXPECT_EQ(module->recordPresetInLocalDB(&r, text), 0);
    return text;
  }
  // Stores a minimal record for tests that need just an id and a genre to select on, and fails the
  // test if the insert left a message.
  void record(int id, const QString& genre, const QString& name = QStringLiteral("n")) {
    KVDBModuleEffect r;
    r.effectID = id;
    r.genre = genre;
    r.name = name;
    EXPECT_TRUE(record(r).isEmpty());
  }
  // Sorted by effectID, so the expected lists don't depend on the order in which SQLite returns
  // the rows.
  QVariantList ids(const QString& sql = QStringLiteral("SELECT effectID FROM effects_cache_t ORDER BY effectID")) {
    QVariantList out;
    for (const QVariantList& row : dbtest::Reader(module->dbFileName).rows(sql)) out << row.value(0);
    return out;
  }

  // Declared before module, so it is destroyed after it: the module goes away before its folder is
  // deleted.
  QTemporaryDir dir;
  std::unique_ptr<KVDBModule> module;
};

// Colour within JPEG's error of a flat colour.
void expectNear(QColor actual, QColor expected) {
  // JPEG is lossy, so each channel may differ by up to 8: a red of 200 passes from 192 to 208.
  EXPECT_NEAR(actual.red(), expected.red(), 8);
  EXPECT_NEAR(actual.green(), expected.green(), 8);
  EXPECT_NEAR(actual.blue(), expected.blue(), 8);
}

TEST_F(KVDBWriteTest, RecordRoundTripsEveryField) {
  auto in = dbtest::fullRecord(1234);
  EXPECT_TRUE(record(*in).isEmpty());

  dbtest::Reader reader(module->dbFileName);
  const dbtest::Records rows = dbtest::owned(reader.records());
  ASSERT_EQ(rows.size(), 1u);
  const KVDBModuleEffect& out = *rows[0];
  EXPECT_EQ(out.effectID, 1234);
  EXPECT_EQ(out.creatorName, in->creatorName);
  EXPECT_EQ(out.creatorID, 42);
  EXPECT_EQ(out.name, in->name);
  EXPECT_EQ(out.description, in->description);
  // The float fields can be compared exactly because 1.25, 4.5, 0.125 and 3.5 have exact binary
  // forms, which survive a trip through a wider floating-point column. A value such as 0.1 could
  // differ by its rounding.
  EXPECT_EQ(out.price, 1.25f);
  EXPECT_TRUE(out.isDemo);
  EXPECT_EQ(out.xml, in->xml);
  EXPECT_EQ(out.avgrating, 4.5f);
  EXPECT_EQ(out.numRatings, 12);
  EXPECT_EQ(out.numApplied, 30);
  EXPECT_EQ(out.forAppID, 5);
  EXPECT_EQ(out.packID, 9);
  EXPECT_EQ(out.keywords, in->keywords);
  EXPECT_EQ(out.category, in->category);
  EXPECT_EQ(out.genre, in->genre);
  EXPECT_EQ(out.forAppName, in->forAppName);
  EXPECT_EQ(out.locale, in->locale);
  EXPECT_EQ(out.lumVariance, 0.125f);
  EXPECT_EQ(out.colorVariance, 3.5f);
  EXPECT_EQ(out.dominantColorR1, 51);
  EXPECT_EQ(out.dominantColorG1, 102);
  EXPECT_EQ(out.dominantColorB1, 153);
  EXPECT_EQ(out.dominantColorR2, 255);
  EXPECT_EQ(out.dominantColorG2, 0);
  EXPECT_EQ(out.dominantColorB2, 0);
  EXPECT_EQ(out.colorPalette, in->colorPalette);
  EXPECT_EQ(out.colorWeights, in->colorWeights);
  EXPECT_EQ(out.colorModel, in->colorModel);
  EXPECT_EQ(out.params, in->params);
  EXPECT_EQ(out.fileName, in->fileName);

  // Images come back as JPEG: same size, colour within the encoder's error.
  ASSERT_EQ(out.beforeImg.size(), QSize(160, 100));
  ASSERT_EQ(out.afterImg.size(), QSize(60, 120));
  expectNear(out.beforeImg.toImage().pixelColor(80, 50), QColor(200, 40, 40));
  expectNear(out.afterImg.toImage().pixelColor(30, 60), QColor(40, 40, 200));
  // Both tiny copies are scaled to 80 wide because the before image is landscape. The 160x100
  // image shrinks to 80x50, while the 60x120 one grows to 80x160.
  EXPECT_EQ(out.beforeImgTiny.size(), QSize(80, 50));
  EXPECT_EQ(out.afterImgTiny.size(), QSize(80, 160));
  // substr counts bytes on a blob, and FF D8 is the marker that opens every JPEG stream. This
  // shows the stored format, which a successful decode alone would not.
  EXPECT_EQ(reader.value(QStringLiteral("SELECT substr(beforeImg, 1, 2) FROM effects_cache_t")).toByteArray(),
            QByteArray("\xff\xd8"));
}

// The stored triple mixes two colour models: hue and lightness are those of HSL, but saturation is
// QColor::saturation(), the HSV one. For 51, 102, 153 the HSV saturation is (153 - 51) / 153 * 255
// = 170, where HSL would give about 127. Lightness is (153 + 51) / 2 = 102. Greys have no hue,
// which Qt reports as -1.
TEST_F(KVDBWriteTest, DerivedColoursFollowQtsColourClass) {
  struct Case {
    const char* what;
    int r, g, b;
    int hue, saturation, lightness;
  } const cases[] = {
      {"grey", 128, 128, 128, -1, 0, 128},
      {"black (no palette)", 0, 0, 0, -1, 0, 0},
      {"red", 255, 0, 0, 0, 255, 128},
      {"steel blue", 51, 102, 153, 210, 170, 102},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVDBModuleEffect r;
    // A new id for each case avoids the duplicate check, and the query below selects by it, as
    // rows of earlier cases are still in the table.
    r.effectID = ++id;
    r.dominantColorR1 = c.r;
    r.dominantColorG1 = c.g;
    r.dominantColorB1 = c.b;
    // Colour 2 gets the colour's complement, so the two sets are not mixed up.
    r.dominantColorR2 = 255 - c.r;
    r.dominantColorG2 = 255 - c.g;
    r.dominantColorB2 = 255 - c.b;
    EXPECT_TRUE(record(r).isEmpty());
    // The second colour's expected values are computed by Qt, while the first colour's are
    // literals. Steel blue's complement is 204, 153, 102.
    const QColor second(255 - c.r, 255 - c.g, 255 - c.b);
    const auto row = dbtest::Reader(module->dbFileName)
                         .rows(QStringLiteral("SELECT hueColor1, satColor1, lumColor1, hueColor2, satColor2, "
                                              "lumColor2 FROM effects_cache_t WHERE effectID = ?"),
                               {id});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0], QVariantList({c.hue, c.saturation, c.lightness, second.hslHue(), second.saturation(),
                                    second.lightness()}));
  }
}

// The before image alone decides which side of both copies becomes 80: the width if it is wider
// than high, else the height. Each copy keeps its own proportions, so a 200x100 after image beside
// a portrait before image becomes 160x80. A square before image takes the height branch.
TEST_F(KVDBWriteTest, TinyCopiesFollowTheBeforeImagesShape) {
  struct Case {
    const char* what;
    QSize before, after;
    QSize tinyBefore, tinyAfter;  // empty: NULL stored
  } const cases[] = {
      {"landscape before: both 80 wide", {160, 100}, {50, 100}, {80, 50}, {80, 160}},
      {"portrait before: both 80 high", {100, 160}, {200, 100}, {50, 80}, {160, 80}},
      {"square before: both 80 high", {120, 120}, {200, 100}, {80, 80}, {160, 80}},
      {"no images: NULL everywhere", {}, {}, {}, {}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVDBModuleEffect r;
    r.effectID = ++id;
    // A default QSize is empty, so in the last case no pixmap is set and both images stay null.
    if (!c.before.isEmpty()) r.beforeImg = dbtest::filled(c.before.width(), c.before.height(), Qt::darkGreen);
    if (!c.after.isEmpty()) r.afterImg = dbtest::filled(c.after.width(), c.after.height(), Qt::yellow);
    EXPECT_TRUE(record(r).isEmpty());

    dbtest::Reader reader(module->dbFileName);
    const dbtest::Records rows = dbtest::owned(reader.records(QStringLiteral("WHERE effectID = %1").arg(id)));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->beforeImgTiny.isNull(), c.tinyBefore.isEmpty());
    EXPECT_EQ(rows[0]->afterImgTiny.isNull(), c.tinyAfter.isEmpty());
    if (!c.tinyBefore.isEmpty()) {
      EXPECT_EQ(rows[0]->beforeImgTiny.size(), c.tinyBefore);
      EXPECT_EQ(rows[0]->afterImgTiny.size(), c.tinyAfter);
    }
    if (c.before.isEmpty()) {
      // Asks SQL directly because an empty blob would also load as a null image. Only IS NULL
      // shows that nothing was stored.
      EXPECT_EQ(reader.value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t WHERE effectID = ? AND "
                                            "beforeImg IS NULL AND afterImg IS NULL AND beforeImgTiny IS NULL "
                                            "AND afterImgTiny IS NULL"),
                             {id})
                    .toInt(),
                1);
    }
  }
}

TEST_F(KVDBWriteTest, DuplicateIsRefusedAndAFailedInsertIsReported) {
  KVDBModuleEffect first;
  first.effectID = 7;
  first.name = QStringLiteral("First");
  EXPECT_TRUE(record(first).isEmpty());

  KVDBModuleEffect again;
  again.effectID = 7;
  again.name = QStringLiteral("Second");
  // The second record shares only the id with the first, so the id alone makes it a duplicate. The
  // name read back next shows that the existing row is not overwritten.
  EXPECT_EQ(record(again), QStringLiteral("already exists"));
  EXPECT_EQ(dbtest::Reader(module->dbFileName).value(QStringLiteral("SELECT name FROM effects_cache_t")).toString(),
            QStringLiteral("First"));

  // A database that refuses the insert: the caller learns it from the text.
  ASSERT_TRUE(dbtest::Reader(module->dbFileName)
                  .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON effects_cache_t "
                                       "BEGIN SELECT RAISE(ABORT, 'insert refused'); END")));
  // Uses an unused id, so the record gets past the duplicate check and reaches the trigger.
  KVDBModuleEffect refused;
  refused.effectID = 8;
  const QString text = record(refused);
  // Looks for the trigger's message inside the text rather than comparing the whole, since the
  // database layer may add words of its own.
  EXPECT_TRUE(text.contains(QStringLiteral("insert refused"))) << text.toStdString();
  EXPECT_EQ(ids(), QVariantList({7}));
}

TEST_F(KVDBWriteTest, DeletesRatingsAndParameterBlocks) {
  record(1, QStringLiteral("Film"));
  record(2, QStringLiteral("Film"));
  record(3, QStringLiteral("film"));
  // The trailing blank makes this a different genre, so the row must outlive both removals below.
  record(4, QStringLiteral("Film "));

  // The collection match is exact and case-sensitive.
  module->removeAllRecordsFor(QStringLiteral("film"));
  EXPECT_EQ(ids(), QVariantList({1, 2, 4}));
  module->removeAllRecordsFor(QStringLiteral("Film"));
  EXPECT_EQ(ids(), QVariantList({4}));
  // Removing an id that has no row is harmless; the next call still removes row 4.
  module->removeRecordFromLocalDB(99);
  module->removeRecordFromLocalDB(4);
  EXPECT_TRUE(ids().isEmpty());

  record(5, QStringLiteral("Film"));
  const QString rating = QStringLiteral("SELECT avgrating FROM effects_cache_t WHERE effectID = 5");
  module->updatePresetRating(5, 5);  // marked a favourite
  EXPECT_EQ(dbtest::Reader(module->dbFileName).value(rating).toDouble(), 5.0);
  module->updatePresetRating(5, 1);  // and unmarked
  EXPECT_EQ(dbtest::Reader(module->dbFileName).value(rating).toDouble(), 1.0);
  // Filled beforehand to show that a successful rating leaves the caller's text untouched.
  QString text = QStringLiteral("kept");
  EXPECT_EQ(module->addEffectRating(text, 5, 3), 0);
  EXPECT_EQ(text, QStringLiteral("kept"));
  // The new rating replaces the stored one and is not averaged in: after 1, a 3 gives 3.0, where a
  // mean would give 2.0.
  EXPECT_EQ(dbtest::Reader(module->dbFileName).value(rating).toDouble(), 3.0);

  // The zero byte in the middle needs the explicit length 3. It also shows that blocks are stored
  // as binary, since handling them as C strings would cut this one to a single byte.
  const QByteArray block("\x01\x00\x02", 3);
  module->updatePresetParams(5, block);
  module->updatePresetParams(6, QByteArray("x"));  // no such row: nothing happens
  EXPECT_EQ(dbtest::Reader(module->dbFileName).value(QStringLiteral("SELECT params FROM effects_cache_t")).toByteArray(),
            block);
  // Shows that the update for id 6 did not create a row.
  EXPECT_EQ(ids(), QVariantList({5}));
}

TEST_F(KVDBWriteTest, OwnedProductsComeBackInReverseAndAreReplaced) {
  module->ownedProducts = {1, 2, 3};
  module->recordCustomerProductsInLocalDB();
  // A different list in memory proves that the call below reads the stored products and overwrites
  // the member, not just returns it.
  module->ownedProducts = {9};
  EXPECT_EQ(module->getMyCachedProducts(), QVector<int>({3, 2, 1}));
  EXPECT_EQ(module->ownedProducts, QVector<int>({3, 2, 1}));

  module->ownedProducts = {5};
  module->recordCustomerProductsInLocalDB();
  // Recording replaces the whole stored set. If it only added rows, 1, 2 and 3 would come back as
  // well.
  EXPECT_EQ(module->getMyCachedProducts(), QVector<int>({5}));
}

// Builds a heap-allocated photo, as photoList holds pointers. The closing 2 is the priority read
// back from photoPriority.
KVDBQuiktintPhoto* photo(int id, const QString& title) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  return new KVDBQuiktintPhoto{id, title, QStringLiteral("Ann"), QUrl(QStringLiteral("https://example.org/ann")),
                               image, 2};
}

TEST_F(KVDBWriteTest, PhotosSkipADuplicateAndStayInTheirOwnFile) {
  // The two photos with id 1 differ in title, so the rows show which one was kept: the first. The
  // duplicate must not stop the photo after it from being stored.
  module->photoList << photo(1, QStringLiteral("first")) << photo(1, QStringLiteral("duplicate"))
                    << photo(2, QStringLiteral("second"));
  module->removeRecordFromLocalDB(0);  // an earlier operation registers the connection
  module->addNewPhotosToLocalDB();

  dbtest::Reader reader(module->dbFileName);
  const auto rows = reader.rows(QStringLiteral(
      "SELECT photoID, photoTitle, artist, artistURL, photoPriority FROM quiktint_photos_cache_t ORDER BY photoID"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0], QVariantList({1, "first", "Ann", "https://example.org/ann", 2}));
  EXPECT_EQ(rows[1].value(1).toString(), QStringLiteral("second"));
  QImage stored;
  // Decodes the stored bytes, which shows that the column holds a complete image file and not raw
  // pixels.
  ASSERT_TRUE(stored.loadFromData(reader.value(QStringLiteral("SELECT photo FROM quiktint_photos_cache_t "
                                                              "WHERE photoID = 2"))
                                      .toByteArray()));
  EXPECT_EQ(stored.size(), QSize(40, 30));

  // When another module's file was registered last, nothing goes into it.
  QTemporaryDir otherDir;
  KVDBModule other(QStringLiteral("VeltoAmbrel"), otherDir.path() + QLatin1Char('/'));
  module->photoList << photo(3, QStringLiteral("third"));
  module->addNewPhotosToLocalDB();
  // Reads the other module's file, which must stay empty although the photo was added while that
  // file was the latest one registered.
  EXPECT_EQ(dbtest::Reader(other.dbFileName).value(QStringLiteral("SELECT COUNT(*) FROM quiktint_photos_cache_t")).toInt(),
            0);
}

}  // namespace
