// The client of the remote preset exchange: the connection, the listings of
// shared effects with their images, the counts, usage and ratings, and the
// genre and category names. Every value from an argument is bound; the
// statements are built only from the fixed texts below.

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include "presetsdb/ExchangeLink.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "presetsdb/KVDBRows.h"

namespace {

// Keys under which QSettings holds the host, the user and the certificate authority file;
// openExchangeDB reads them anew at each opening, so a changed setting takes effect with the next
// one.
const char kHostKey[] = "KV_EXCHANGE_HOST";
const char kUserKey[] = "KV_EXCHANGE_USER";
const char kCaFileKey[] = "KV_EXCHANGE_CA_FILE";
const char kDatabase[] = "glimmexdb";

// The columns the listings read; creationTime (after isDemo) only orders.
QString listingSelect(bool withCreationTime) {
  // %1 becomes either "creationTime, " or nothing, so the comma belongs to the replacement and the
  // list stays well formed both ways. readExchangeRow goes by column names, so the extra column
  // shifts no other value.
  return QStringLiteral("SELECT effectID, name, description, creatorID, xml, avgrating, price, isDemo, %1forApp, "
                        "packID, keyWords, category, genre, numRatings, numApplied FROM effects_t")
      .arg(withCreationTime ? QStringLiteral("creationTime, ") : QString());
}

// Has five placeholders, one for each pattern keywordValues returns; a column added here needs a
// pattern there. It starts with a blank because it is appended straight to a SELECT.
const QString& keywordCondition() {
  static const QString condition = QStringLiteral(
      " WHERE keyWords LIKE ? OR category LIKE ? OR genre LIKE ? OR name LIKE ? OR description LIKE ?");
  return condition;
}

// "sky" becomes "%sky%" and so matches anywhere in a text. A % or _ typed in the keyword still
// works as a wildcard, since binding does not escape it, and an empty keyword gives "%%", which
// matches any text that is not NULL.
QVariantList keywordValues(const QString& keyword) {
  const QString pattern = QLatin1Char('%') + keyword + QLatin1Char('%');
  return {pattern, pattern, pattern, pattern, pattern};
}

// Fills the record from an effects_t row; forApp is the record's forAppID.
void readExchangeRow(const QStringList& columns, const QVariantList& row, KVDBModuleEffect& record) {
  for (int i = 0; i < columns.size() && i < row.size(); ++i) {
    const QString& column = columns[i];
    kvdbSetField(record, column.compare(QLatin1String("forApp"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("forAppID")
                             : column,
                 row[i]);
  }
}

const QStringList& builtInGenres() {
  static const QStringList names = {"Landscape", "Architecture", "Portrait",    "Wedding",   "Macro",
                                    "Wild Life", "Nature",       "Interiors",   "Sports/Action",
                                    "Fashion",   "Travel",       "Street",      "Night",     "Infrared",
                                    "Fine Art",  "Photo Journalism"};
  return names;
}

const QStringList& builtInCategories() {
  static const QStringList names = {"Black & White",        "Stylized / Painterly Looks",   "HDR",
                                    "Historical Process Simulation", "Film / Vintage Looks", "Toned",
                                    "Vibrant",              "Slight / Subtle Looks"};
  return names;
}

}  // namespace

// ---- connection ------------------------------------------------------------------

int KVDBModule::openExchangeDB(QString& text) {
  // Returns 7 on each failure and 8 for a newly opened link. The old link is dropped first, so
  // after a failure there is no link and execExchange answers false.
  exchange.reset();
  const QSettings settings;
  ExchangeLink::Target target;
  target.host = settings.value(QLatin1String(kHostKey)).toString();
  target.user = settings.value(QLatin1String(kUserKey)).toString();
  target.caFile = settings.value(QLatin1String(kCaFileKey)).toString();
  target.port = exchangePort;
  target.database = QLatin1String(kDatabase);
  // Without authorities to check the server against, the credentials would
  // go to whoever answers.
  if (target.caFile.isEmpty()) {
    text = QStringLiteral("No certificate authority file is set for the exchange (%1)").arg(QLatin1String(kCaFileKey));
    return 7;
  }
  if (!QFileInfo(target.caFile).isReadable()) {
    text = QStringLiteral("The exchange's certificate authority file cannot be read: %1").arg(target.caFile);
    return 7;
  }
  auto link = std::make_unique<ExchangeLink>();
  if (!link->open(target, &text)) return 7;
  exchange = std::move(link);
  return 8;
}

ExchangeLink* KVDBModule::exchangeLink() const { return exchange.get(); }

// Returns 0 when the open link is reused, 8 when one was just opened and 7 when that failed.
// Callers therefore test for 7 alone, and a link that has closed is replaced at the next call.
int KVDBModule::connectExchange(QString& text) {
  if (exchange && exchange->isOpen()) return 0;
  return openExchangeDB(text);
}

// Runs a statement on the present link without connecting, so callers go through connectExchange
// first. With no link it returns false and leaves error untouched. rows is overwritten in either
// case, so nothing from an earlier statement remains in it.
bool KVDBModule::execExchange(const QString& statement, const QVariantList& values, QVector<QVariantList>* rows,
                              QString* error) {
  ExchangeLink::Rows answer;
  const bool ran = exchange && exchange->exec(statement, values, &answer, error);
  if (rows) *rows = answer.values;
  return ran;
}

// ---- listings ----------------------------------------------------------------------

QVector<KVDBModuleEffect*> KVDBModule::listExchangeEffects(const QString& condition, const QVariantList& values,
                                                           bool withCreationTime, QString* imageError) {
  // The connection's own text is dropped: when connecting fails, the caller gets an empty list and
  // an unchanged imageError.
  QString ignored;
  if (connectExchange(ignored) == 7) return {};
  ExchangeLink::Rows effects;
  if (!exchange->exec(listingSelect(withCreationTime) + condition, values, &effects, imageError)) return {};

  QVector<KVDBModuleEffect*> records;
  const int idColumn = effects.columns.indexOf(QStringLiteral("effectID"));
  const int creatorColumn = effects.columns.indexOf(QStringLiteral("creatorID"));
  // Each effect costs two more statements, one for the creator's name and one for the images: a
  // listing of 20 effects runs 1 + 2 * 20 = 41. A failed name lookup leaves the name empty, while
  // a failed image query skips that effect alone.
  for (const QVariantList& row : effects.values) {
    QVector<QVariantList> answer;
    const QString creatorName = execExchange(QStringLiteral("SELECT getScreenName(?)"), {row.value(creatorColumn)},
                                             &answer) && !answer.isEmpty()
                                    ? answer[0].value(0).toString()
                                    : QString();
    QVector<QVariantList> images;
    if (!execExchange(QStringLiteral("SELECT beforeImage, afterImage FROM eximages_t WHERE effectID = ?"),
                      {row.value(idColumn)}, &images)) {
      if (imageError) *imageError = QStringLiteral("IMAGE Not read back ");
      continue;
    }
    // One record is made per image row: an effect with no row in eximages_t does not appear, and
    // one with two rows appears twice, each with its own image pair.
    for (const QVariantList& image : images) {
      auto* record = new KVDBModuleEffect();
      readExchangeRow(effects.columns, row, *record);
      record->creatorName = creatorName;
      kvdbSetField(*record, QStringLiteral("beforeImg"), image.value(0));
      kvdbSetField(*record, QStringLiteral("afterImg"), image.value(1));
      records << record;
    }
  }
  return records;
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByCreatorInChunks(QString& text, int creatorId, int offset,
                                                                   int count) {
  // The values follow the placeholders, not the arguments: LIMIT takes count before OFFSET takes
  // offset. With count 20 and offset 40 the third chunk of 20 is read, rows 41 to 60. The other
  // chunked listings bind in the same order.
  return listExchangeEffects(QStringLiteral(" WHERE creatorID = ? LIMIT ? OFFSET ?"), {creatorId, count, offset},
                             false, &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByGenreInChunks(QString& text, const QString& genre, int offset,
                                                                 int count) {
  return listExchangeEffects(QStringLiteral(" WHERE genre = ? LIMIT ? OFFSET ?"), {genre, count, offset}, false,
                             &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByCategoryInChunks(QString& text, const QString& category,
                                                                    int offset, int count) {
  return listExchangeEffects(QStringLiteral(" WHERE category = ? LIMIT ? OFFSET ?"), {category, count, offset},
                             false, &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByKeywordInChunks(QString& text, const QString& keyword,
                                                                   int offset, int count) {
  return listExchangeEffects(keywordCondition() + QStringLiteral(" LIMIT ? OFFSET ?"),
                             keywordValues(keyword) << count << offset, false, &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsByRating(QString& text, float minimum) {
  return listExchangeEffects(QStringLiteral(" WHERE avgrating >= ?"), {double(minimum)}, false, &text);
}

QVector<KVDBModuleEffect*> KVDBModule::getEffectsForProductInChunks(int offset, int count,
                                                                    KVDBModuleProductId product) {
  // This listing has no text: a failure leaves no trace.
  return listExchangeEffects(QStringLiteral(" WHERE forApp = ? ORDER BY avgrating DESC LIMIT ? OFFSET ?"),
                             {product, count, offset}, true, nullptr);
}

QVector<KVDBModuleEffect*> KVDBModule::getAllEffectsInChunks(QString& text, int offset, int count,
                                                             KVDBModuleSortPref preference) {
  // A sort column cannot be bound, since a bound value would be a constant to sort by, so
  // preference only chooses among fixed texts. Values other than 1, 2 and 4 sort by rating.
  const char* order = preference == 1   ? "creationTime DESC"
                      : preference == 2 ? "creatorID ASC"
                      : preference == 4 ? "numApplied DESC"
                                        : "avgrating DESC";
  return listExchangeEffects(QStringLiteral(" ORDER BY %1 LIMIT ? OFFSET ?").arg(QLatin1String(order)),
                             {count, offset}, true, &text);
}

// ---- counts, usage and ratings -----------------------------------------------------

int KVDBModule::countExchangeEffects(const QString& condition, const QVariantList& values) {
  // Without a connection the count is 0, a failed statement gives -1, and otherwise the ids
  // fetched are counted here, so 0 may also mean that the exchange was not reached.
  QString ignored;
  if (connectExchange(ignored) == 7) return 0;
  QVector<QVariantList> rows;
  if (!execExchange(QStringLiteral("SELECT effectID FROM effects_t") + condition, values, &rows)) return -1;
  return rows.size();
}

int KVDBModule::numOfEffects() { return countExchangeEffects(QString(), {}); }

int KVDBModule::numOfEffectsForCategory(const QString& category) {
  return countExchangeEffects(QStringLiteral(" WHERE category = ?"), {category});
}

int KVDBModule::numOfEffectsForCreator(int creatorId) {
  return countExchangeEffects(QStringLiteral(" WHERE creatorID = ?"), {creatorId});
}

int KVDBModule::numOfEffectForProduct(KVDBModuleProductId product) {
  return countExchangeEffects(QStringLiteral(" WHERE forApp = ?"), {product});
}

int KVDBModule::numOfEffectsForKeyWord(const QString& keyword) {
  return countExchangeEffects(keywordCondition(), keywordValues(keyword));
}

int KVDBModule::numOfEffectsForGenre(const QString& genre) {
  return countExchangeEffects(QStringLiteral(" WHERE genre = ?"), {genre});
}

// The addition happens inside the UPDATE, so two users applying the same effect at once do not
// overwrite each other's count. Failures are silent.
void KVDBModule::recordUsageForEffect(int effectId) {
  QString ignored;
  if (connectExchange(ignored) == 7) return;
  execExchange(QStringLiteral("UPDATE effects_t SET numApplied = numApplied + 1 WHERE effectID = ?"), {effectId},
               nullptr);
}

// Stores the user's rating, then recomputes the product's average from all its ratings and stores
// that. Returns 7 without a connection, 17 when the rating could not be looked up or stored, 18
// when it was stored but the average was not, and otherwise connectExchange's 0 or 8.
int KVDBModule::addProductRating(QString& text, int productId, int rating) {
  const int connected = connectExchange(text);
  if (connected == 7) return 7;

  QVector<QVariantList> mine;
  if (!execExchange(QStringLiteral("SELECT rating FROM product_ratings_t WHERE raterID = ? AND productID = ?"),
                    {exchangeUserId, productId}, &mine))
    return 17;
  QString error;
  // A row from the lookup means this user has rated the product already, which selects the update
  // function instead of the add function.
  const QString store = mine.isEmpty() ? QStringLiteral("SELECT addUserProductRating(?, ?, ?)")
                                       : QStringLiteral("SELECT updateUserProductRating(?, ?, ?)");
  if (!execExchange(store, {exchangeUserId, productId, rating}, nullptr, &error)) {
    text = QStringLiteral("RATING ADD FAILED: ") + error;
    return 17;
  }
  text = QStringLiteral("RATING ADDED");

  // An average that cannot be read is not stored as 0.
  QVector<QVariantList> all;
  bool averaged = execExchange(QStringLiteral("SELECT rating FROM product_ratings_t WHERE productID = ?"),
                               {productId}, &all, &error);
  double sum = 0.0;
  for (const QVariantList& row : all) sum += row.value(0).toDouble();
  // Ratings 5, 4 and 3 give 12.0 / 3 = 4.0; the test for an empty list avoids a division by zero.
  const double average = all.isEmpty() ? 0.0 : sum / all.size();
  if (!averaged ||
      !execExchange(QStringLiteral("SELECT updateProductRating(?, ?)"), {productId, average}, nullptr, &error)) {
    text = QStringLiteral("RATING NOT UPDATED ") + error;
    return 18;
  }
  text = QStringLiteral("RATING UPDATED");
  return connected;
}

// ---- names -------------------------------------------------------------------------

QStringList KVDBModule::exchangeNames(QString& text, const char* statement, const QStringList& builtIn) {
  // Two cases give the built-in names: no connection and an empty table. A failed statement gives
  // an empty list instead, so callers must expect one.
  if (connectExchange(text) == 7) return builtIn;
  QVector<QVariantList> rows;
  if (!execExchange(QLatin1String(statement), {}, &rows)) return {};
  QStringList names;
  for (const QVariantList& row : rows) names << row.value(0).toString();
  return names.isEmpty() ? builtIn : names;
}

QStringList KVDBModule::getGenres(QString& text) {
  return exchangeNames(text, "SELECT genreName FROM genres_t ORDER BY genreName ASC", builtInGenres());
}

QStringList KVDBModule::getCategories(QString& text) {
  return exchangeNames(text, "SELECT catName FROM categories_t ORDER BY catName ASC", builtInCategories());
}

// The first table word contained in the lower-cased name decides, so the order of the table
// matters: "Tint for Ambrel" gives 51, not 52. A name with neither word gives 0.
int KVDBModule::determineAppID(const QString& productName) {
  struct App {
    const char* word;
    int id;
  };
  static const App apps[] = {{"ambrel", 51}, {"tint", 52}};
  const QString name = productName.toLower();
  for (const App& app : apps)
    if (name.contains(QLatin1String(app.word))) return app.id;
  return 0;
}
