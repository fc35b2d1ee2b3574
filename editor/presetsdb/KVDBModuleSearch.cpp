// The searches of the local cache: by strategy (collection, one hue, two
// hues, keywords, random), favourites, dominant colours, a weighted palette
// and PUIDs, the listings, the collection and workflow lists and the counts.
// Every value from an argument is bound; the statements are built only from
// the fixed column names and colour formulas below.

#include <QColor>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <iterator>

#include "presetsdb/KVDBLocalConnection.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "presetsdb/KVDBRows.h"

namespace {

// The columns the preset searches read, in this order.
const QStringList& presetColumns() {
  static const QStringList columns = {"effectID",        "name",         "description",     "xml",
                                      "avgrating",       "keyWords",     "category",        "genre",
                                      "forAppID",        "colorPalette", "colorWeights",    "dominantColorR1",
                                      "dominantColorG1", "dominantColorB1", "colorModel",   "locale",
                                      "forAppName",      "params",       "fileName"};
  return columns;
}

// The columns the listings read, in this order.
const QStringList& listingColumns() {
  static const QStringList columns = {"effectID",   "creatorName", "creatorID", "name",     "description",
                                      "price",      "isDemo",      "xml",       "avgrating", "numRatings",
                                      "numApplied", "forAppID",    "packID",    "keywords", "category",
                                      "genre",      "beforeImgTiny", "afterImgTiny"};
  return columns;
}

QString selectFrom(const QStringList& columns, const char* rest) {
  return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM effects_cache_t") +
         QLatin1String(rest);
}

QString presetSelect(const char* rest) { return selectFrom(presetColumns(), rest); }

// A decimal integer, 0 when the text is not one.
qint64 decimalOr0(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

// ---- colour distances ----------------------------------------------------------

// Y, U and V of a reference colour: computed in double, summed left to
// right, truncated toward zero.
struct Yuv {
  int y, u, v;
};

Yuv referenceYuv(const QColor& c) {
  const double r = c.red(), g = c.green(), b = c.blue();
  return {int(0.3 * r + 0.58 * g + 0.11 * b), int(-0.147 * r - 0.288 * g + 0.436 * b),
          int(0.615 * r - 0.51 * g - 0.1 * b)};
}

// The same values of a row's dominant colour n ("1" or "2"), computed by
// SQLite in floating point from the row's integer columns.
QString rowY(const char* n) {
  return QStringLiteral("(0.3*dominantColorR%1 + 0.58*dominantColorG%1 + 0.11*dominantColorB%1)").arg(QLatin1String(n));
}
QString rowU(const char* n) {
  return QStringLiteral("(-0.147*dominantColorR%1 - 0.288*dominantColorG%1 + 0.436*dominantColorB%1)")
      .arg(QLatin1String(n));
}
QString rowV(const char* n) {
  return QStringLiteral("(0.615*dominantColorR%1 - 0.51*dominantColorG%1 - 0.1*dominantColorB%1)")
      .arg(QLatin1String(n));
}

// (expression - :parameter)²
QString squaredDifference(const QString& expression, const char* parameter) {
  const QString d = QStringLiteral("(%1 - :%2)").arg(expression, QLatin1String(parameter));
  return d + QLatin1Char('*') + d;
}

// weight·0.3·ΔY² + ΔU² + ΔV² of the row's colour n against the bound
// reference values: the weight multiplies only the luminance term.
QString weightedTerms(const char* n, const char* weight, const char* y, const char* u, const char* v) {
  return QStringLiteral(":%1*0.3*").arg(QLatin1String(weight)) + squaredDifference(rowY(n), y) +
         QStringLiteral(" + ") + squaredDifference(rowU(n), u) + QStringLiteral(" + ") +
         squaredDifference(rowV(n), v);
}

}  // namespace

// ---- running the statements ----------------------------------------------------

QVector<KVDBModuleEffect*> KVDBModule::selectRecords(const QString& statement, const QVector<NamedValue>& values,
                                                     const QStringList& columns, QString* error) {
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return {};
  QSqlQuery query(connection.database());
  QVector<KVDBModuleEffect*> records = selectInto(query, statement, values, columns, error);
  query.finish();
  return records;
}

QVector<KVDBModuleEffect*> KVDBModule::selectInto(QSqlQuery& query, const QString& statement,
                                                  const QVector<NamedValue>& values, const QStringList& columns,
                                                  QString* error) {
  // A statement that does not prepare (a missing table) fails with its own
  // text, not the execution's.
  const bool ran = query.prepare(statement) && bindAll(query, values) && query.exec();
  if (!ran) {
    if (error) *error = query.lastError().text();
    return {};
  }
  return kvdbReadRows(query, columns);
}

QStringList KVDBModule::selectTrimmedTexts(const QString& statement, const QVector<NamedValue>& values) {
  QStringList texts;
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return texts;
  QSqlQuery query(connection.database());
  if (query.prepare(statement) && bindAll(query, values) && query.exec())
    while (query.next()) texts << query.value(0).toString().trimmed();
  query.finish();
  return texts;
}

int KVDBModule::countRows(const QString& statement) {
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return 0;
  QSqlQuery query(connection.database());
  int rows = 0;
  if (query.exec(statement))
    while (query.next()) ++rows;
  query.finish();
  return rows;
}

// ---- searches ------------------------------------------------------------------

QVector<KVDBModuleEffect*> KVDBModule::getCachedEffects(KVDBCurrentGetStrategy strategy, const QString& text) {
  switch (strategy) {
    case 3:  // a collection, or everything
      if (text.toLower() == QLatin1String("show all")) return selectRecords(presetSelect(""), {}, presetColumns());
      return selectRecords(presetSelect(" WHERE genre = :genre ORDER BY name"), {{":genre", text}},
                           presetColumns());
    case 4: {  // one hue, ±10; hues do not wrap around
      const qint64 hue = decimalOr0(text);
      return selectRecords(
          presetSelect(" WHERE hueColor1 >= :low AND hueColor1 <= :high ORDER BY hueColor1 LIMIT 20"),
          {{":low", hue - 10}, {":high", hue + 10}}, presetColumns());
    }
    case 5: {  // two hues, ±13 each; one value searches the first hue only
      if (text.isEmpty()) return {};
      const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
      const qint64 first = decimalOr0(parts[0]);
      if (parts.size() == 1)
        return selectRecords(
            presetSelect(" WHERE hueColor1 >= :low1 AND hueColor1 <= :high1 ORDER BY hueColor1 LIMIT 20"),
            {{":low1", first - 13}, {":high1", first + 13}}, presetColumns());
      const qint64 second = decimalOr0(parts[1]);
      return selectRecords(presetSelect(" WHERE hueColor1 >= :low1 AND hueColor1 <= :high1 AND hueColor2 >= :low2 "
                                        "AND hueColor2 <= :high2 ORDER BY hueColor1 LIMIT 20"),
                           {{":low1", first - 13}, {":high1", first + 13}, {":low2", second - 13},
                            {":high2", second + 13}},
                           presetColumns());
    }
    case 6:  // keywords: SQLite's LIKE, ASCII letters in any case, % and _ as wildcards
      return selectRecords(presetSelect(" WHERE keyWords LIKE :pattern OR category LIKE :pattern OR genre LIKE "
                                        ":pattern OR name LIKE :pattern OR description LIKE :pattern LIMIT 16"),
                           {{":pattern", QLatin1Char('%') + text + QLatin1Char('%')}}, presetColumns());
    case 8:  // random
      return selectRecords(presetSelect(" ORDER BY RANDOM() LIMIT 12"), {}, presetColumns());
    default:
      return {};
  }
}

QVector<KVDBModuleEffect*> KVDBModule::getMyFavorites(QString& text) {
  prepareCache();
  return selectRecords(presetSelect(" WHERE avgrating > 4"), {}, presetColumns(), &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByDominantColor(QString& text, const QColor& colour) {
  prepareCache();
  const Yuv c = referenceYuv(colour);
  const QString distance = QStringLiteral("0.25*") + squaredDifference(rowY("1"), "y") + QStringLiteral(" + ") +
                           squaredDifference(rowU("1"), "u") + QStringLiteral(" + ") +
                           squaredDifference(rowV("1"), "v");
  return selectRecords(
      presetSelect(" ORDER BY ") + distance + QStringLiteral(" ASC LIMIT 16"),
      {{":y", c.y}, {":u", c.u}, {":v", c.v}}, presetColumns(), &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsBy2DominantColors(QString& text, const QColor& c1,
                                                                    const QColor& c2) {
  prepareCache();
  return selectRecords(
      presetSelect(" WHERE ABS(dominantColorR1 - :r1) <= 20 AND ABS(dominantColorG1 - :g1) <= 20 AND "
                   "ABS(dominantColorB1 - :b1) <= 20 AND ABS(dominantColorR2 - :r2) <= 20 AND "
                   "ABS(dominantColorG2 - :g2) <= 20 AND ABS(dominantColorB2 - :b2) <= 20 LIMIT 25 OFFSET 0"),
      {{":r1", c1.red()},
       {":g1", c1.green()},
       {":b1", c1.blue()},
       {":r2", c2.red()},
       {":g2", c2.green()},
       {":b2", c2.blue()}},
      presetColumns(), &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByWeightedColors(QString& text,
                                                                   const QMap<float, QColor>& palette) {
  // The map is in ascending weight: A is the last (heaviest) entry, B the
  // one before. With one entry only colour 1 is compared; with none there is
  // nothing to compare with.
  if (palette.isEmpty()) return {};
  prepareCache();
  auto a = std::prev(palette.end());
  const Yuv ya = referenceYuv(a.value());
  QString distance = weightedTerms("1", "w1", "ya", "ua", "va");
  QVector<NamedValue> values = {{":w1", double(a.key())}, {":ya", ya.y}, {":ua", ya.u}, {":va", ya.v}};
  if (palette.size() > 1) {
    auto b = std::prev(a);
    const Yuv yb = referenceYuv(b.value());
    distance += QStringLiteral(" + ") + weightedTerms("2", "w2", "yb", "ub", "vb");
    values << NamedValue{":w2", double(b.key())} << NamedValue{":yb", yb.y} << NamedValue{":ub", yb.u}
           << NamedValue{":vb", yb.v};
  }
  return selectRecords(presetSelect(" ORDER BY ") + distance + QStringLiteral(" ASC LIMIT 16"), values,
                       presetColumns(), &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsForPUIDs(QString& text, const QVector<int>& puids) {
  // Also run on a pool thread: the connection is that thread's own, and the
  // preset columns hold no image, so no pixmap is made off the GUI thread.
  if (puids.isEmpty()) return {};
  prepareCache();
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return {};
  QVector<KVDBModuleEffect*> records;
  QSqlQuery query(connection.database());
  const QString statement = presetSelect(" WHERE effectID = :effectID");
  for (int puid : puids) records += selectInto(query, statement, {{":effectID", puid}}, presetColumns(), &text);
  query.finish();
  return records;
}

// ---- listings, lists and counts ------------------------------------------------

QVector<KVDBModuleEffect*> KVDBModule::getAllCachedEffects(KVDBModuleSortPref preference, int limit) {
  if (preference == 0) return selectRecords(selectFrom(listingColumns(), " ORDER BY name"), {}, listingColumns());
  if (preference == 3)
    return selectRecords(selectFrom(listingColumns(), " ORDER BY avgrating DESC LIMIT :limit"),
                         {{":limit", limit}}, listingColumns());
  return selectRecords(selectFrom(listingColumns(), ""), {}, listingColumns());
}

QVector<KVDBModuleEffect*> KVDBModule::getCachedEffectsForProduct(KVDBModuleProductId product) {
  return selectRecords(selectFrom(listingColumns(), " WHERE forAppID = :forAppID ORDER BY avgrating DESC"),
                       {{":forAppID", product}}, listingColumns());
}

QVector<KVDBModuleEffect*> KVDBModule::getMyFavoriteEffectsInChunks(QString& /*text*/, int /*first*/,
                                                                     int /*count*/) {
  // Every column is selected; the first 18 (effectID to afterImg) are read,
  // so the records carry the full images and no tiny ones.
  return selectRecords(QStringLiteral("SELECT * FROM effects_cache_t WHERE avgrating > 4"), {},
                       kvdbEffectsColumnNames().mid(0, 18));
}

QStringList KVDBModule::getAllCollectionsForWorkflow(const QString& workflow) {
  return selectTrimmedTexts(QStringLiteral("SELECT DISTINCT genre FROM effects_cache_t WHERE forAppName = :workflow"),
                            {{":workflow", workflow}});
}

QStringList KVDBModule::getAllWorkflows() {
  return selectTrimmedTexts(QStringLiteral("SELECT DISTINCT forAppName FROM effects_cache_t"), {});
}

int KVDBModule::numOfAllCachedEffects() { return countRows(QStringLiteral("SELECT effectID FROM effects_cache_t")); }

int KVDBModule::numOfMyFavEffects() {
  return countRows(QStringLiteral("SELECT effectID FROM effects_cache_t WHERE avgrating > 4"));
}
