// The searches of the local cache: strategies, colours, PUIDs (also from a
// pool thread), favourites, listings, collection and workflow lists, counts
// and failures.

#include <gtest/gtest.h>

#include <QColor>
#include <QMap>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <functional>

#include "presetsdb/KVDBModule.h"
#include "presetsdb_test_support.h"

namespace {

// One seeded row; the other columns stay NULL.
struct Row {
  // The id, name and genre are required; the rest have defaults, so a test names what it searches
  // by. An omitted colour is black and is stored as 0, 0, 0, which the colour searches treat as a
  // real colour.
  Row(int id, QString name, QString genre, int hue1 = 0, int hue2 = 0, QString keywords = {}, QString category = {},
      QString description = {}, double rating = 0, QColor colour1 = Qt::black, QColor colour2 = Qt::black,
      QString workflow = {}, int forAppID = 0)
      : id(id),
        name(std::move(name)),
        genre(std::move(genre)),
        hue1(hue1),
        hue2(hue2),
        keywords(std::move(keywords)),
        category(std::move(category)),
        description(std::move(description)),
        rating(rating),
        colour1(colour1),
        colour2(colour2),
        workflow(std::move(workflow)),
        forAppID(forAppID) {}
  int id;
  QString name, genre;
  int hue1, hue2;
  QString keywords, category, description;
  double rating;
  QColor colour1, colour2;
  // Stored in the forAppName column.
  QString workflow;
  int forAppID;
};

class KVDBSearchTest : public ::testing::Test {
 protected:
  // The module is built here and not in a constructor, so an invalid folder stops the test first.
  // It is declared after the folder and is therefore destroyed before the folder is removed.
  void SetUp() override {
    dbtest::ensureApp();
    ASSERT_TRUE(dir.isValid());
    module = std::make_unique<KVDBModule>(QStringLiteral("VeltoAmbrel"), dir.path() + QLatin1Char('/'));
  }

  // Inserts by plain SQL, past the module, so the searches are tested on exact hues, colours and
  // ratings, independently of how the module records a preset.
  void seed(const QVector<Row>& rows) {
    dbtest::Reader reader(module->dbFileName);
    for (const Row& r : rows) {
      // The 17 values are bound by position, so the column list, the placeholders and the value
      // list must keep the same order and length.
      reader.rows(QStringLiteral("INSERT INTO effects_cache_t (effectID, name, genre, hueColor1, hueColor2, keywords, "
                                 "category, description, avgrating, dominantColorR1, dominantColorG1, "
                                 "dominantColorB1, dominantColorR2, dominantColorG2, dominantColorB2, forAppName, "
                                 "forAppID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {r.id, r.name, r.genre, r.hue1, r.hue2, r.keywords, r.category, r.description, r.rating,
                   r.colour1.red(), r.colour1.green(), r.colour1.blue(), r.colour2.red(), r.colour2.green(),
                   r.colour2.blue(), r.workflow, r.forAppID});
      // rows() returns no status of its own, so the error text is what reveals a failed insert.
      ASSERT_TRUE(reader.lastError.isEmpty()) << reader.lastError.toStdString();
    }
  }

  QTemporaryDir dir;
  std::unique_ptr<KVDBModule> module;
};

// The records' PUIDs in order; the records are deleted.
QVector<int> idsOf(const QVector<KVDBModuleEffect*>& records) {
  QVector<int> ids;
  // owned() takes the records over and they are freed when the loop ends. A result may therefore
  // be passed to idsOf() once, and its pointers are dead afterwards.
  for (const auto& r : dbtest::owned(records)) ids << r->effectID;
  return ids;
}

// ---- getCachedEffects ----------------------------------------------------------

QVector<Row> dozenRows() {
  // Fourteen rows, two more than the random search returns. The hues sit on the edges of the
  // ranges: 344 and 345 around 355 - 10, 10 and 11 around 0 + 10, 53 and 54 around 40 + 13, 213
  // and 214 around 200 + 13.
  return {
      {1, "Delta", "Film", 345},
      {2, "Alpha", "Film", 350, 0, "soft WARM light"},
      {3, "Charlie", "Film", 359},
      {4, "Bravo", "film", 0},
      {5, "Echo", "HDR", 5, 0, "", "Warmth"},
      {6, "Fox", "HDR", -1},
      {7, "Golf", "HDR", 10},
      {8, "Hotel", "HDR", 11},
      {9, "India", "Toned", 40, 200, "", "", "a warm look"},
      {10, "Juliet", "Toned", 53, 187},
      {11, "Kilo", "Toned", 27, 213},
      {12, "Lima", "Toned", 41, 214},
      {13, "Warm Mike", "Toned", 54, 200},
      {14, "November", "Warmers", 344},
  };
}

// One hue matches within 10 and two hues within 13, ends included, with the rows ordered by the
// first hue. For "355" the range is 345 to 365, so hues 345, 350 and 359 match, while 0 and 5
// would match only if hues wrapped. For "40 200" row 12 fails on its second hue, 214, and row 13
// on its first, 54.
TEST_F(KVDBSearchTest, StrategiesFindTheirRowsInTheirOrder) {
  seed(dozenRows());
  struct Case {
    const char* what;
    int strategy;
    const char* text;
    QVector<int> ids;
  } const cases[] = {
      {"show all in any case: every row, unordered", 3, "Show ALL", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"a collection, exact name, by name", 3, "Film", {2, 3, 1}},
      {"a collection in another case is another one", 3, "film", {4}},
      {"hue 355 does not wrap around", 4, "355", {1, 2, 3}},
      {"a text that is no number is hue 0, greys included", 4, "abc", {6, 4, 5, 7}},
      {"two hues: the first two values", 5, "40 200 120", {11, 9, 10}},
      {"one hue value: the first hue only", 5, "40", {11, 9, 12, 10}},
      {"no hue value", 5, "", {}},
      {"keywords in all five columns, ASCII case ignored", 6, "WARM", {2, 5, 9, 13, 14}},
      {"a percent sign is a wildcard", 6, "so%light", {2}},
      {"a lone percent sign matches every row", 6, "%", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"strategy 2 runs nothing", 2, "Film", {}},
      {"strategy 7 is not a text search", 7, "Film", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the order as well as the content. The fourteen rows stay below the limits of the
    // text searches, so no expected row is cut off.
    EXPECT_EQ(idsOf(module->getCachedEffects(c.strategy, QString::fromUtf8(c.text))), c.ids);
  }

  // Random: at most 12 distinct rows.
  QVector<int> random = idsOf(module->getCachedEffects(8, QString()));
  EXPECT_EQ(random.size(), 12);
  // std::unique removes just neighbouring duplicates, so the ids are sorted first. It returns the
  // end when there was nothing to remove.
  std::sort(random.begin(), random.end());
  EXPECT_EQ(std::unique(random.begin(), random.end()), random.end());
}

TEST_F(KVDBSearchTest, SearchesStopAtTheirLimits) {
  // Thirty rows that differ only in id and name, so each of them matches each search below and the
  // size of a result is the search's own limit. The highest limit is 25, so thirty is enough to
  // show them.
  QVector<Row> rows;
  for (int id = 1; id <= 30; ++id) {
    // The number is padded to two digits, p01 to p30, so that order by name equals order by id.
    Row r{id, QStringLiteral("p%1").arg(id, 2, 10, QLatin1Char('0')), "Many", 100, 100, "x"};
    r.rating = 5;
    r.colour1 = r.colour2 = QColor(90, 90, 90);
    rows << r;
  }
  seed(rows);
  QString text;
  const QColor grey(90, 90, 90);
  // Going through idsOf() frees the records as well as counting them.
  const auto count = [](const QVector<KVDBModuleEffect*>& records) { return idsOf(records).size(); };
  EXPECT_EQ(count(module->getCachedEffects(4, "100")), 20);
  EXPECT_EQ(count(module->getCachedEffects(5, "100 100")), 20);
  EXPECT_EQ(count(module->getCachedEffects(6, "x")), 16);
  EXPECT_EQ(count(module->getCachedEffects(8, "")), 12);
  EXPECT_EQ(count(module->getEffectsByDominantColor(text, grey)), 16);
  EXPECT_EQ(count(module->getEffectsBy2DominantColors(text, grey, grey)), 25);
  // The weights are map keys and must differ; two equal ones would leave a palette with a single
  // entry.
  EXPECT_EQ(count(module->getEffectsByWeightedColors(text, {{0.6f, grey}, {0.3f, grey}})), 16);
  // Favourites and a named collection have no such limit: all thirty rows come back.
  EXPECT_EQ(count(module->getMyFavorites(text)), 30);
  EXPECT_EQ(count(module->getCachedEffects(3, "Many")), 30);
  EXPECT_TRUE(text.isEmpty());
}

// ---- colours -------------------------------------------------------------------

TEST_F(KVDBSearchTest, DominantColourRanksBySingleColourDistance) {
  // Against black (Y = U = V = 0) the distances are 0.25·Y² + U² + V²:
  // grey 10 24.5, blue 20 81.2, red 20 168.9, green 20 170.9. With a
  // luminance factor of 1 the grey would come after the blue.
  seed({{1, "red20", "", 0, 0, "", "", "", 0, QColor(20, 0, 0)},
        {2, "green20", "", 0, 0, "", "", "", 0, QColor(0, 20, 0)},
        {3, "blue20", "", 0, 0, "", "", "", 0, QColor(0, 0, 20)},
        {4, "grey10", "", 0, 0, "", "", "", 0, QColor(10, 10, 10)},
        {5, "black", "", 0, 0, "", "", "", 0, QColor(0, 0, 0), QColor(255, 255, 255)}});
  QString text;
  // Row 5 comes first with distance 0 although its second colour is white, so that colour plays no
  // part. The ids run against the expected order, so rows returned in order of insertion would
  // fail.
  EXPECT_EQ(idsOf(module->getEffectsByDominantColor(text, Qt::black)), QVector<int>({5, 4, 3, 1, 2}));
  EXPECT_TRUE(text.isEmpty());
}

TEST_F(KVDBSearchTest, TwoColoursMatchWithin20PerChannel) {
  // The two colours lie more than 20 apart in each channel, so a row that matches one of them
  // cannot match the other by accident.
  const QColor c1(100, 100, 100), c2(200, 50, 50);
  seed({{1, "exact", "", 0, 0, "", "", "", 0, c1, c2},
        {2, "red1 +20", "", 0, 0, "", "", "", 0, QColor(120, 100, 100), c2},
        {3, "green1 -21", "", 0, 0, "", "", "", 0, QColor(100, 79, 100), c2},
        {4, "blue2 -20", "", 0, 0, "", "", "", 0, c1, QColor(200, 50, 30)},
        {5, "red2 +21", "", 0, 0, "", "", "", 0, c1, QColor(221, 50, 50)},
        {6, "colours swapped", "", 0, 0, "", "", "", 0, c2, c1}});
  QString text;
  // The limit of 20 is included: 120 against 100 passes, while 79 against 100 and 221 against 200
  // are 21 off and fail. Row 6 fails because the first colour is compared with the first and the
  // second with the second, never crosswise.
  EXPECT_EQ(idsOf(module->getEffectsBy2DominantColors(text, c1, c2)), QVector<int>({1, 2, 4}));
}

TEST_F(KVDBSearchTest, WeightedPaletteUsesTheTwoHeaviestAndWeighsLuminanceOnly) {
  const QColor a(0, 0, 0), b(0, 0, 200), light(255, 255, 255);
  // The rows are inserted out of their expected order, with Q before P, so the ranking has to come
  // from the distances.
  seed({// Colour 1 is A exactly, so only the colour-2 terms count:
        // 0.3·0.3·ΔY² + ΔU² + ΔV² is 35.3 for P and 84.0 for Q. Weighing
        // whole terms would put Q first.
        {1, "Q: chroma off B", "", 0, 0, "", "", "", 0, a, QColor(0, 0, 220)},
        {2, "P: luminance off B", "", 0, 0, "", "", "", 0, a, QColor(20, 20, 220)},
        // Matches the lightest entry and B: first if the two lightest were used.
        {3, "white and B", "", 0, 0, "", "", "", 0, light, b},
        {4, "A and B", "", 0, 0, "", "", "", 0, a, b},
        // 618 and 8030; for one entry they show colour 2 is left out.
        {5, "A and blue", "", 0, 0, "", "", "", 0, a, QColor(0, 0, 255)},
        {6, "near A and black", "", 0, 0, "", "", "", 0, QColor(10, 10, 10), a}});
  QString text;
  // QMap sorts by key, so the lightest entry comes first when iterating and the two heaviest, a
  // and b, come last.
  const QMap<float, QColor> palette = {{0.1f, light}, {0.3f, b}, {0.6f, a}};
  // Row 4 matches both colours and has distance 0. Rows 2, 1, 5 and 6 follow with 35.3, 84.0, 618
  // and 8030, and row 3 is last because its white first colour is furthest from a.
  EXPECT_EQ(idsOf(module->getEffectsByWeightedColors(text, palette)), QVector<int>({4, 2, 1, 5, 6, 3}));

  // One entry: only colour-1 terms. Rows 1, 2, 4 and 5 tie at 0; a black
  // colour 2 in place of the missing entry would put row 5 after row 6.
  QVector<int> one = idsOf(module->getEffectsByWeightedColors(text, {{0.5f, a}}));
  // Fatal, because the slices and the iterator arithmetic below need six elements.
  ASSERT_EQ(one.size(), 6);
  EXPECT_EQ(one.mid(4), QVector<int>({6, 3}));
  // The order among rows with equal distance is not fixed, so the four tied ids are sorted before
  // they are compared.
  std::sort(one.begin(), one.begin() + 4);
  EXPECT_EQ(one.mid(0, 4), QVector<int>({1, 2, 4, 5}));
  EXPECT_TRUE(text.isEmpty());
}

// ---- PUIDs ---------------------------------------------------------------------

TEST_F(KVDBSearchTest, PuidsKeepOrderAndDuplicatesOnAPoolThread) {
  seed({{3, "three", "A"}, {5, "five", "A"}, {7, "seven", "A"}});
  QString text;
  // PUID 4 is not in the table and is skipped without an error. The two 7s must be two separate
  // records, since idsOf() frees each one it is given.
  EXPECT_EQ(idsOf(module->getEffectsForPUIDs(text, {7, 3, 7, 4})), QVector<int>({7, 3, 7}));
  EXPECT_TRUE(idsOf(module->getEffectsForPUIDs(text, {})).isEmpty());

  const QStringList namesBefore = QSqlDatabase::connectionNames();
  QStringList namesInThread;
  // result() blocks until the pool thread has finished, so the locals captured by reference stay
  // alive and are safely written before they are read below.
  QVector<KVDBModuleEffect*> found = QtConcurrent::run([&] {
                                       QVector<KVDBModuleEffect*> records =
                                           module->getEffectsForPUIDs(text, {7, 3, 7});
                                       // Read in the pool thread after the search has returned, so
                                       // a connection still registered at that point would show
                                       // up.
                                       namesInThread = QSqlDatabase::connectionNames();
                                       return records;
                                     }).result();
  EXPECT_EQ(namesInThread, namesBefore);  // the thread's connection is gone again
  EXPECT_EQ(QSqlDatabase::connectionNames(), namesBefore);
  const dbtest::Records records = dbtest::owned(found);
  // Fatal, because the next lines index three records.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->name, QStringLiteral("seven"));
  EXPECT_EQ(records[1]->name, QStringLiteral("three"));
  EXPECT_EQ(records[2]->effectID, 7);
  EXPECT_TRUE(text.isEmpty());
}

// ---- columns read ----------------------------------------------------------------

TEST_F(KVDBSearchTest, EachReadFillsOnlyItsColumns) {
  // One record with its columns filled is written through the module, then read back by three
  // searches that each take a different set of columns.
  auto in = dbtest::fullRecord(9);
  QString text;
  module->recordPresetInLocalDB(in.get(), text);

  // Preset columns: the preset's texts, rating, colour 1, block; no images.
  dbtest::Records preset = dbtest::owned(module->getEffectsForPUIDs(text, {9}));
  ASSERT_EQ(preset.size(), 1u);
  const KVDBModuleEffect& p = *preset[0];
  EXPECT_EQ(p.name, in->name);
  EXPECT_EQ(p.description, in->description);
  EXPECT_EQ(p.xml, in->xml);
  // An exact comparison is sound here: 4.5, like 1.25 further down, has an exact binary form and
  // survives the trip through the database unchanged.
  EXPECT_EQ(p.avgrating, 4.5f);
  EXPECT_EQ(p.keywords, in->keywords);
  EXPECT_EQ(p.category, in->category);
  EXPECT_EQ(p.genre, in->genre);
  EXPECT_EQ(p.forAppID, 5);
  EXPECT_EQ(p.colorPalette, in->colorPalette);
  EXPECT_EQ(p.colorWeights, in->colorWeights);
  EXPECT_EQ(QColor(p.dominantColorR1, p.dominantColorG1, p.dominantColorB1), QColor(51, 102, 153));
  EXPECT_EQ(p.colorModel, in->colorModel);
  EXPECT_EQ(p.locale, in->locale);
  EXPECT_EQ(p.forAppName, in->forAppName);
  EXPECT_EQ(p.params, in->params);
  EXPECT_EQ(p.fileName, in->fileName);
  // A column that is not read leaves the record's default. The author is in the row, as the
  // listing below shows, so an empty name here means that it was not read.
  EXPECT_TRUE(p.creatorName.isEmpty());
  EXPECT_EQ(p.dominantColorR2, 0);
  EXPECT_TRUE(p.beforeImg.isNull() && p.beforeImgTiny.isNull());

  // Listing columns: the author and counts with the tiny images.
  dbtest::Records listing = dbtest::owned(module->getAllCachedEffects(0, 0));
  ASSERT_EQ(listing.size(), 1u);
  const KVDBModuleEffect& l = *listing[0];
  EXPECT_EQ(l.creatorName, in->creatorName);
  EXPECT_EQ(l.creatorID, 42);
  EXPECT_EQ(l.price, 1.25f);
  EXPECT_TRUE(l.isDemo);
  EXPECT_EQ(l.numRatings, 12);
  EXPECT_EQ(l.numApplied, 30);
  EXPECT_EQ(l.packID, 9);
  // The small images are 80 wide and keep their proportions: 160 x 100 becomes 80 x 50, and 60 x
  // 120 is enlarged to 80 x 160. The full sizes are checked in the favourites below.
  EXPECT_EQ(l.beforeImgTiny.size(), QSize(80, 50));
  EXPECT_EQ(l.afterImgTiny.size(), QSize(80, 160));
  EXPECT_TRUE(l.beforeImg.isNull());
  // The palette is stored too, since the first read returned it; the listing does not include it.
  EXPECT_TRUE(l.colorPalette.isEmpty());

  // Favourites in chunks: the first 18 columns, so the full images.
  dbtest::Records chunk = dbtest::owned(module->getMyFavoriteEffectsInChunks(text, 0, 10));
  ASSERT_EQ(chunk.size(), 1u);
  EXPECT_EQ(chunk[0]->beforeImg.size(), QSize(160, 100));
  EXPECT_EQ(chunk[0]->afterImg.size(), QSize(60, 120));
  // In the table's column order beforeImg and afterImg are the 17th and 18th columns. The small
  // images and params come after them and stay at their defaults.
  EXPECT_TRUE(chunk[0]->beforeImgTiny.isNull());
  EXPECT_EQ(chunk[0]->genre, in->genre);
  EXPECT_TRUE(chunk[0]->params.isEmpty());
  EXPECT_TRUE(text.isEmpty());
}

// ---- favourites, listings, lists and counts ---------------------------------------

TEST_F(KVDBSearchTest, FavouritesListingsCollectionsAndCounts) {
  // Names, ids and ratings each sort differently, so an expected list shows which order was used.
  // One genre and one workflow have blanks around them for the list checks at the end.
  seed({{1, "c", " Film ", 0, 0, "", "", "", 4.0, Qt::black, Qt::black, "VeltoAmbrel", 5},
        {2, "a", "Film", 0, 0, "", "", "", 4.5, Qt::black, Qt::black, "VeltoAmbrel", 6},
        {3, "b", "HDR", 0, 0, "", "", "", 5.0, Qt::black, Qt::black, " Other ", 5},
        {4, "d", "Toned", 0, 0, "", "", "", 1.0, Qt::black, Qt::black, "VeltoAmbrel", 5}});
  QString text;
  // A favourite is rated above 4: row 1 with exactly 4.0 is left out. The order is by name, a
  // before b; by rating, row 3 would come first.
  EXPECT_EQ(idsOf(module->getMyFavorites(text)), QVector<int>({2, 3}));  // 4 is no favourite
  EXPECT_EQ(module->numOfMyFavEffects(), 2);
  EXPECT_EQ(module->numOfAllCachedEffects(), 4);
  // A chunk size of 0 does not mean an empty result here: both favourites are returned.
  EXPECT_EQ(idsOf(module->getMyFavoriteEffectsInChunks(text, 0, 0)), QVector<int>({2, 3}));

  // By name: a, b, c, d.
  EXPECT_EQ(idsOf(module->getAllCachedEffects(0, 0)), QVector<int>({2, 3, 1, 4}));
  // These are the rows rated 5.0 and 4.5, highest first. With 0 as the second argument the same
  // call gives no rows, and with 1 as the first argument a second argument of 2 holds no rows
  // back.
  EXPECT_EQ(idsOf(module->getAllCachedEffects(3, 2)), QVector<int>({3, 2}));
  EXPECT_TRUE(idsOf(module->getAllCachedEffects(3, 0)).isEmpty());
  EXPECT_EQ(idsOf(module->getAllCachedEffects(1, 2)), QVector<int>({1, 2, 3, 4}));
  // Row 2 has forAppID 6 and is left out; the others come by name: b, c, d.
  EXPECT_EQ(idsOf(module->getCachedEffectsForProduct(5)), QVector<int>({3, 1, 4}));

  // Distinct values, each trimmed afterwards.
  EXPECT_EQ(module->getAllCollectionsForWorkflow(QStringLiteral("VeltoAmbrel")),
            QStringList({"Film", "Film", "Toned"}));
  // The workflow name is compared with regard to case.
  EXPECT_TRUE(module->getAllCollectionsForWorkflow(QStringLiteral("veltoambrel")).isEmpty());
  EXPECT_EQ(module->getAllWorkflows(), QStringList({"VeltoAmbrel", "Other"}));
  EXPECT_TRUE(text.isEmpty());
}

// ---- failures ------------------------------------------------------------------

TEST_F(KVDBSearchTest, FailedStatementsGiveEmptyResultsAndTheDriversText) {
  seed({{1, "one", "Film", 0, 0, "", "", "", 5}});
  // Has to run before the drop, so that the module has already opened the file with its tables in
  // place.
  EXPECT_EQ(module->numOfAllCachedEffects(), 1);  // first use: the tables are there
  ASSERT_TRUE(dbtest::Reader(module->dbFileName).exec(QStringLiteral("DROP TABLE effects_cache_t")));

  using Search = std::function<QVector<KVDBModuleEffect*>(QString&)>;
  const struct {
    const char* what;
    Search run;
  } withText[] = {
      {"favourites", [&](QString& t) { return module->getMyFavorites(t); }},
      {"dominant colour", [&](QString& t) { return module->getEffectsByDominantColor(t, Qt::red); }},
      {"two colours", [&](QString& t) { return module->getEffectsBy2DominantColors(t, Qt::red, Qt::blue); }},
      {"weighted", [&](QString& t) { return module->getEffectsByWeightedColors(t, {{0.5f, Qt::red}}); }},
      {"PUIDs", [&](QString& t) { return module->getEffectsForPUIDs(t, {1}); }},
  };
  for (const auto& c : withText) {
    SCOPED_TRACE(c.what);
    // A new text for each search, so a message left by the one before cannot satisfy the check.
    QString text;
    EXPECT_TRUE(idsOf(c.run(text)).isEmpty());
    // This wording is SQLite's own, so the driver's message must reach the caller's text.
    EXPECT_TRUE(text.contains(QStringLiteral("no such table"))) << text.toStdString();
  }
  // An empty palette runs no statement: the text stays.
  QString untouched = QStringLiteral("kept");
  EXPECT_TRUE(idsOf(module->getEffectsByWeightedColors(untouched, {})).isEmpty());
  // An untouched text therefore does not show that a search ran, only that no statement failed.
  EXPECT_EQ(untouched, QStringLiteral("kept"));

  // These calls have no text argument, so a failed statement looks the same as finding nothing.
  EXPECT_TRUE(idsOf(module->getCachedEffects(3, "Film")).isEmpty());
  EXPECT_TRUE(idsOf(module->getAllCachedEffects(0, 0)).isEmpty());
  EXPECT_TRUE(module->getAllWorkflows().isEmpty());
  // The count was 1 before the table was dropped. A failure yields 0, which a caller cannot tell
  // from an empty table.
  EXPECT_EQ(module->numOfAllCachedEffects(), 0);
}

}  // namespace
