// The exchange's listings against the fixture's twenty effects (see
// fixtures/exchange-schema.sql): conditions, orders and windows, one record
// per image row (effect 8 has two, effect 5 none), the fields of a record,
// and a listing whose image read fails.

#include <QSet>

#include <algorithm>
#include <functional>

#include "exchange_test_support.h"

using extest::ExchangeTest;
using extest::ids;
using extest::server;

namespace {

using ExchangeListing = ExchangeTest;
using Listing = std::function<QVector<KVDBModuleEffect*>(KVDBModule&, QString&)>;

// Only the fixture's effects: the upload tests add others (their ratings
// are empty, their times new, their creator 0, their application 53).
QVector<int> fixtureOnly(const QVector<int>& list) {
  // Order and repeats are kept, so effect 8 still shows up twice and the listing's order can be
  // compared.
  QVector<int> out;
  for (int id : list)
    if (id >= 1 && id <= 20) out << id;
  return out;
}

TEST_F(ExchangeListing, ConditionsOrdersAndWindows) {
  struct Case {
    const char* name;
    Listing list;
    QVector<int> expected;
  };
  // The lambdas below capture these by reference, so they must outlive the loop over the cases.
  const QString night = QStringLiteral("Night"), street = QStringLiteral("Street"), hdr = QStringLiteral("HDR");
  // Windows count effects, not records. Creator 4 has effects 4, 8, 12, 16 and 20; offset 1 and
  // count 2 pick 8 and 12, and the two images of 8 make it 8, 8, 12. In the product window, offset
  // 2 and count 3 pick 5, 19 and 13, but 5 has no image, so two records remain.
  const Case cases[] = {
      {"creator 2", [](KVDBModule& m, QString& t) { return m.getEffectsByCreatorInChunks(t, 2, 0, 100); },
       {2, 6, 10, 14, 18}},
      {"creator 4: effect 8 twice", [](KVDBModule& m, QString& t) { return m.getEffectsByCreatorInChunks(t, 4, 0, 100); },
       {4, 8, 8, 12, 16, 20}},
      {"creator 4 from the second, two",
       [](KVDBModule& m, QString& t) { return m.getEffectsByCreatorInChunks(t, 4, 1, 2); }, {8, 8, 12}},
      {"genre", [&](KVDBModule& m, QString& t) { return m.getEffectsByGenreInChunks(t, night, 0, 100); },
       {4, 9, 14, 19}},
      {"genre: effect 5 has no image",
       [&](KVDBModule& m, QString& t) { return m.getEffectsByGenreInChunks(t, street, 0, 100); }, {10, 15, 20}},
      {"category", [&](KVDBModule& m, QString& t) { return m.getEffectsByCategoryInChunks(t, hdr, 0, 100); },
       {1, 4, 7, 10, 13, 16, 19}},
      {"keyword in keyWords",
       [](KVDBModule& m, QString& t) { return m.getEffectsByKeywordInChunks(t, QStringLiteral("WARM"), 0, 100); },
       {1, 3, 7, 9, 11, 13, 15, 17, 19}},
      {"keyword with a percent sign and an apostrophe",
       [](KVDBModule& m, QString& t) { return m.getEffectsByKeywordInChunks(t, QStringLiteral("0% O'Brien"), 0, 100); },
       {7}},
      {"keyword that would be SQL",
       [](KVDBModule& m, QString& t) {
         // The quotes belong to the searched text, which no effect contains, so the expected list
         // is empty.
         return m.getEffectsByKeywordInChunks(t, QStringLiteral("x' OR '1'='1"), 0, 100);
       },
       {}},
      // Effects 1, 3 and 5 skipped (5 has no image anyway).
      {"keyword window",
       [](KVDBModule& m, QString& t) { return m.getEffectsByKeywordInChunks(t, QStringLiteral("warm"), 3, 2); },
       {7, 9}},
      {"rating 4 and above", [](KVDBModule& m, QString& t) { return m.getEffectsByRating(t, 4.0f); },
       {8, 8, 11, 14, 17}},
      {"product, best rated first", [](KVDBModule& m, QString&) { return m.getEffectsForProductInChunks(0, 100, 51); },
       {17, 11, 19, 13, 7, 1, 15, 9, 3}},
      {"product window", [](KVDBModule& m, QString&) { return m.getEffectsForProductInChunks(2, 3, 51); },
       {19, 13}},
      // Offset 10, count 5: rows 11 to 15 of the order, then their images.
      {"all best rated, offset 10 count 5",
       [](KVDBModule& m, QString& t) { return m.getAllEffectsInChunks(t, 10, 5, 3); }, {7, 4, 1, 18, 15}},
      {"all with preference 0 as best rated, offset 10 count 5",
       [](KVDBModule& m, QString& t) { return m.getAllEffectsInChunks(t, 10, 5, 0); }, {7, 4, 1, 18, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh text for each case, so a message from one listing cannot fail the next.
    QString text;
    // Comparing the vectors checks order and repeats as well as membership.
    EXPECT_EQ(ids(c.list(*module, text)), c.expected);
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
  }
}

TEST_F(ExchangeListing, EveryPreferenceOrdersTheWholeExchange) {
  struct Case {
    int preference;
    QVector<int> expected;
  };
  // Preferences 0 and 7 expect the same list as 3: without an order of their own, they fall back
  // to best rated. Each list has 20 entries, the twenty effects less 5 plus the second record of
  // 8. Under preference 4, effect 13 already leads, so the uses that the usage test adds to it do
  // not disturb the order.
  const Case cases[] = {
      {0, {17, 14, 11, 8, 8, 2, 19, 16, 13, 10, 7, 4, 1, 18, 15, 12, 9, 6, 3, 20}},
      {1, {9, 18, 7, 16, 14, 3, 12, 1, 10, 19, 8, 8, 17, 6, 15, 4, 13, 2, 11, 20}},
      {3, {17, 14, 11, 8, 8, 2, 19, 16, 13, 10, 7, 4, 1, 18, 15, 12, 9, 6, 3, 20}},
      {4, {13, 6, 19, 12, 18, 11, 4, 17, 10, 3, 16, 9, 2, 15, 8, 8, 1, 14, 7, 20}},
      {7, {17, 14, 11, 8, 8, 2, 19, 16, 13, 10, 7, 4, 1, 18, 15, 12, 9, 6, 3, 20}},
  };
  for (const Case& c : cases) {
    QString text;
    // The window of 1000 leaves room for 980 uploaded effects beside the fixture's twenty. Uploads
    // are filtered out afterwards because their place varies with the order; newest first puts
    // them in front.
    EXPECT_EQ(fixtureOnly(ids(module->getAllEffectsInChunks(text, 0, 1000, c.preference))), c.expected)
        << "preference " << c.preference;
  }
  // By creator id: creators 1 to 4 in turn (the order within one is open).
  QString text;
  // The records are kept here, not just their ids, because the check needs creatorID.
  QVector<KVDBModuleEffect*> byCreator = module->getAllEffectsInChunks(text, 0, 1000, 2);
  QVector<int> creators;
  QVector<int> all;
  for (KVDBModuleEffect* r : byCreator) {
    creators << r->creatorID;
    all << r->effectID;
  }
  qDeleteAll(byCreator);
  // Checked on the unfiltered list: uploaded effects have creator 0 and belong in front of
  // creators 1 to 4. Equal neighbours count as sorted.
  EXPECT_TRUE(std::is_sorted(creators.begin(), creators.end()));
  QVector<int> sorted = fixtureOnly(all);
  // Sorting removes the open order within a creator, leaving a check that each effect with an
  // image is present, 8 twice and 5 not at all.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (QVector<int>{1, 2, 3, 4, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(ExchangeListing, RecordsCarryTheRowTheScreenNameAndBothImages) {
  QString text;
  // The word occurs in the effect's name and not in its keywords, so this also shows that the
  // search covers names.
  QVector<KVDBModuleEffect*> records = module->getEffectsByKeywordInChunks(text, QStringLiteral("O'Brien"), 0, 10);
  // An assertion rather than an expectation, since records[0] below needs an element.
  ASSERT_EQ(records.size(), 1);
  const KVDBModuleEffect& r = *records[0];
  EXPECT_EQ(r.effectID, 7);
  EXPECT_EQ(r.name, QStringLiteral("100% O'Brien"));
  EXPECT_EQ(r.description, QStringLiteral("Look number 7"));
  EXPECT_EQ(r.creatorID, 3);
  EXPECT_EQ(r.creatorName, QStringLiteral("creator-3"));
  EXPECT_EQ(r.xml, QStringLiteral("<preset id=\"7\"/>"));
  EXPECT_FLOAT_EQ(r.avgrating, 2.25f);
  EXPECT_TRUE(r.isDemo);
  EXPECT_EQ(r.forAppID, 51);
  EXPECT_EQ(r.keywords, QStringLiteral("kw7 warm"));
  EXPECT_EQ(r.category, QStringLiteral("HDR"));
  EXPECT_EQ(r.genre, QStringLiteral("Portrait"));
  EXPECT_EQ(r.numRatings, 7);
  // Only a lower bound, because recording a use raises this number on the server.
  EXPECT_GE(r.numApplied, 10);
  // The real size shows that the image bytes were decoded; an undecodable image would be a null
  // pixmap of size 0 by 0.
  EXPECT_EQ(r.beforeImg.size(), QSize(16, 12));
  EXPECT_EQ(r.afterImg.size(), QSize(16, 12));
  // The listing leaves the tiny images unset.
  EXPECT_TRUE(r.beforeImgTiny.isNull());
  qDeleteAll(records);
}

TEST_F(ExchangeListing, AnUnreadableImageTableLeavesEveryEffectOut) {
  // This account can read the effects but not their images, so the listing fails at its second
  // step.
  useServer(server()["NO_IMAGES_USER"], server()["CA_FILE"]);
  QString text;
  EXPECT_TRUE(ids(module->getEffectsByCreatorInChunks(text, 2, 0, 100)).isEmpty());
  // The trailing space is part of the expected text.
  EXPECT_EQ(text, QStringLiteral("IMAGE Not read back "));
  // The product listing has no text to set.
  EXPECT_TRUE(ids(module->getEffectsForProductInChunks(0, 100, 51)).isEmpty());
  // The effects themselves are readable.
  EXPECT_EQ(module->numOfEffectsForCreator(2), 5);
}

TEST_F(ExchangeListing, AFailedListingGivesTheServersText) {
  // Here reading the effects themselves is refused, so the text comes from the server instead of
  // being the fixed image message.
  useServer(server()["NO_READ_USER"], server()["CA_FILE"]);
  QString text;
  EXPECT_TRUE(ids(module->getEffectsByGenreInChunks(text, QStringLiteral("Night"), 0, 10)).isEmpty());
  // Only one word is compared, as the rest of the message is the server's own wording.
  EXPECT_TRUE(text.contains(QLatin1String("denied"))) << text.toStdString();
}

}  // namespace
