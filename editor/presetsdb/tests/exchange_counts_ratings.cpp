// The exchange's counts, usage, ratings and name lists against the loopback
// server: the counts and their −1, one more use of an effect, a rating's add
// and update paths with the product's average and the codes 0, 8, 17 and
// 18, and the genre and category names with their built-in stand-ins.

#include <QDateTime>

#include "exchange_test_support.h"

using extest::ExchangeTest;
using extest::server;

namespace {

using ExchangeCounts = ExchangeTest;
using ExchangeRating = ExchangeTest;
using ExchangeNames = ExchangeTest;

TEST_F(ExchangeCounts, CountsOfTheMatchingEffectsAndMinusOneWhenTheReadFails) {
  // The upload tests may have added effects of their own.
  const int total = query(QStringLiteral("SELECT COUNT(*) FROM effects_t")).values.value(0).value(0).toInt();
  ASSERT_GE(total, 20);
  EXPECT_EQ(module->numOfEffects(), total);
  EXPECT_EQ(module->numOfEffectsForCategory(QStringLiteral("HDR")), 7);
  EXPECT_EQ(module->numOfEffectsForCreator(3), 5);
  EXPECT_EQ(module->numOfEffectForProduct(52), 10);
  // Effect 5 counts though it has no image; "%" stays a wildcard, a quote
  // stays text.
  EXPECT_EQ(module->numOfEffectsForKeyWord(QStringLiteral("warm")), 10);
  EXPECT_EQ(module->numOfEffectsForKeyWord(QStringLiteral("0% O'Brien")), 1);
  EXPECT_EQ(module->numOfEffectsForKeyWord(QStringLiteral("x' OR '1'='1")), 0);
  EXPECT_EQ(module->numOfEffectsForGenre(QStringLiteral("Macro")), 4);

  useServer(server()["NO_READ_USER"], server()["CA_FILE"]);
  QString text;
  ASSERT_EQ(module->openExchangeDB(text), 8) << text.toStdString();
  EXPECT_EQ(module->numOfEffects(), -1);
  EXPECT_EQ(module->numOfEffectsForGenre(QStringLiteral("Macro")), -1);
}

TEST_F(ExchangeCounts, UsageAddsOneToTheEffectOnly) {
  auto applied = [&](int id) {
    return query(QStringLiteral("SELECT numApplied FROM effects_t WHERE effectID = ?"), {id})
        .values.value(0)
        .value(0)
        .toInt();
  };
  const int before = applied(13), neighbour = applied(12);
  module->recordUsageForEffect(13);
  EXPECT_EQ(applied(13), before + 1);
  EXPECT_EQ(applied(12), neighbour);
  module->recordUsageForEffect(987654);  // no such effect: nothing changes, nothing fails
  EXPECT_EQ(applied(13), before + 1);
}

TEST_F(ExchangeRating, AddThenUpdateKeepsOneRatingPerUserAndTheAverage) {
  // A product of this run only.
  const int product = 1000 + int(QDateTime::currentMSecsSinceEpoch() % 1000000);
  auto average = [&] {
    return query(QStringLiteral("SELECT average FROM product_averages_t WHERE productID = ?"), {product})
        .values.value(0)
        .value(0);
  };
  auto ratings = [&] {
    return query(QStringLiteral("SELECT raterID, rating FROM product_ratings_t WHERE productID = ? ORDER BY raterID"),
                 {product})
        .values;
  };
  QString text;
  module->setExchangeUserId(1);
  EXPECT_EQ(module->addProductRating(text, product, 4), 8);  // this call opened the exchange
  EXPECT_EQ(text, QStringLiteral("RATING UPDATED"));
  EXPECT_DOUBLE_EQ(average().toDouble(), 4.0);

  module->setExchangeUserId(2);
  EXPECT_EQ(module->addProductRating(text, product, 5), 0);  // already open
  EXPECT_EQ(text, QStringLiteral("RATING UPDATED"));
  EXPECT_DOUBLE_EQ(average().toDouble(), 4.5);

  // User 1 again: the rating is replaced, not added.
  module->setExchangeUserId(1);
  EXPECT_EQ(module->addProductRating(text, product, 2), 0);
  EXPECT_EQ(ratings(), (QVector<QVariantList>{{qlonglong(1), qlonglong(2)}, {qlonglong(2), qlonglong(5)}}));
  EXPECT_DOUBLE_EQ(average().toDouble(), 3.5);
}

TEST_F(ExchangeRating, RefusedRatingGivesSeventeenAndRefusedAverageEighteen) {
  const int product = 2000000 + int(QDateTime::currentMSecsSinceEpoch() % 1000000);
  module->setExchangeUserId(3);
  QString text;
  // The server takes ratings of 0 to 5 only.
  EXPECT_EQ(module->addProductRating(text, product, 9), 17);
  EXPECT_EQ(text, QStringLiteral("RATING ADD FAILED: rating out of range"));
  EXPECT_TRUE(query(QStringLiteral("SELECT rating FROM product_ratings_t WHERE productID = ?"), {product})
                  .values.isEmpty());
  // It keeps averages of positive product ids only: the rating is stored,
  // the average is not.
  EXPECT_EQ(module->addProductRating(text, -product, 3), 18);
  EXPECT_EQ(text, QStringLiteral("RATING NOT UPDATED no such product"));
  EXPECT_EQ(query(QStringLiteral("SELECT rating FROM product_ratings_t WHERE productID = ?"), {-product}).values.size(),
            1);
}

TEST_F(ExchangeNames, TheServersNamesOrTheBuiltInOnesWhenItHasNone) {
  QString text;
  // genres_t is empty: the 16 built-in names, in their order.
  const QStringList genres = module->getGenres(text);
  EXPECT_EQ(genres, (QStringList{"Landscape", "Architecture", "Portrait", "Wedding", "Macro", "Wild Life", "Nature",
                                 "Interiors", "Sports/Action", "Fashion", "Travel", "Street", "Night", "Infrared",
                                 "Fine Art", "Photo Journalism"}));
  EXPECT_EQ(module->getCategories(text), (QStringList{"Black & White", "HDR", "Toned"}));
  EXPECT_TRUE(text.isEmpty());

  // A read that fails gives no names at all.
  useServer(server()["NO_READ_USER"], server()["CA_FILE"]);
  ASSERT_EQ(module->openExchangeDB(text), 8) << text.toStdString();
  EXPECT_TRUE(module->getGenres(text).isEmpty());
  EXPECT_TRUE(module->getCategories(text).isEmpty());
}

}  // namespace
