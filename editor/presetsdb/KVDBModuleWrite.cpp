// The operations that write the local cache: preset rows with their derived
// colour values and JPEG images, deletions, ratings, parameter blocks, and
// the photos and owned-products tables.

#include <QColor>
#include <QFile>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "presetsdb/KVDBLocalConnection.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "presetsdb/KVDBQuiktintPhoto.h"
#include "presetsdb/KVDBRows.h"

namespace {

// The length of the side that is fixed; the other follows the proportions, so 400 x 300 becomes 80
// x 60.
constexpr int kTinySide = 80;

// A NULL column for a null image, its JPEG bytes otherwise.
QVariant imageValue(const QPixmap& pixmap) {
  // An empty byte array would be stored as an empty blob, so a null QVariant of the byte type is
  // bound, which the SQL driver writes as NULL.
  const QByteArray bytes = kvdbJpegBytes(pixmap);
  return bytes.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(bytes);
}

// Binds hueColorN, satColorN and lumColorN as Qt's colour class derives them:
// the HSL hue (-1 for grey), the HSV saturation and the HSL lightness.
void bindDerivedColour(QSqlQuery& query, char n, int r, int g, int b) {
  // A QColor is invalid when a channel lies outside 0..255, and the derived values would be
  // meaningless, so 300 counts as 255 and -5 as 0. Blue (0, 0, 255) gives hue 240 and saturation
  // 255; getCachedEffects searches the hue columns by range.
  const QColor colour(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
  const QString suffix = QString(QLatin1Char(n));
  query.bindValue(QStringLiteral(":hueColor") + suffix, colour.hslHue());
  query.bindValue(QStringLiteral(":satColor") + suffix, colour.saturation());
  query.bindValue(QStringLiteral(":lumColor") + suffix, colour.lightness());
}

}  // namespace

// Writes one row over a connection of its own. A placeholder added to kvdbEffectsInsertStatement
// needs a bindValue of the same name here. On failure the result is false and error, if given,
// receives the database's text.
bool KVDBModule::insertRecord(const KVDBModuleEffect& r, QString* error) {
  prepareCache();
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) {
    if (error) *error = connection.database().lastError().text();
    return false;
  }
  QSqlQuery query(connection.database());
  if (!query.prepare(kvdbEffectsInsertStatement())) {
    if (error) *error = query.lastError().text();
    return false;
  }
  query.bindValue(QStringLiteral(":effectID"), r.effectID);
  query.bindValue(QStringLiteral(":creatorName"), r.creatorName);
  query.bindValue(QStringLiteral(":creatorID"), r.creatorID);
  query.bindValue(QStringLiteral(":name"), r.name);
  query.bindValue(QStringLiteral(":description"), r.description);
  // The floats are widened to double, the floating type SQL drivers bind as a number. Widening is
  // exact, so 4.3f is stored as about 4.3000002.
  query.bindValue(QStringLiteral(":price"), double(r.price));
  query.bindValue(QStringLiteral(":isDemo"), r.isDemo);
  query.bindValue(QStringLiteral(":xml"), r.xml);
  query.bindValue(QStringLiteral(":avgrating"), double(r.avgrating));
  query.bindValue(QStringLiteral(":numRatings"), r.numRatings);
  query.bindValue(QStringLiteral(":numApplied"), r.numApplied);
  query.bindValue(QStringLiteral(":forAppID"), r.forAppID);
  query.bindValue(QStringLiteral(":packID"), r.packID);
  query.bindValue(QStringLiteral(":keywords"), r.keywords);
  query.bindValue(QStringLiteral(":category"), r.category);
  query.bindValue(QStringLiteral(":genre"), r.genre);
  query.bindValue(QStringLiteral(":params"), r.params);
  query.bindValue(QStringLiteral(":fileName"), r.fileName);
  query.bindValue(QStringLiteral(":lumVariance"), double(r.lumVariance));
  query.bindValue(QStringLiteral(":colorVariance"), double(r.colorVariance));
  query.bindValue(QStringLiteral(":dominantColorR1"), r.dominantColorR1);
  query.bindValue(QStringLiteral(":dominantColorG1"), r.dominantColorG1);
  query.bindValue(QStringLiteral(":dominantColorB1"), r.dominantColorB1);
  query.bindValue(QStringLiteral(":dominantColorR2"), r.dominantColorR2);
  query.bindValue(QStringLiteral(":dominantColorG2"), r.dominantColorG2);
  query.bindValue(QStringLiteral(":dominantColorB2"), r.dominantColorB2);
  query.bindValue(QStringLiteral(":forAppName"), r.forAppName);
  query.bindValue(QStringLiteral(":locale"), r.locale);
  query.bindValue(QStringLiteral(":colorModel"), r.colorModel);
  query.bindValue(QStringLiteral(":colorPalette"), r.colorPalette);
  query.bindValue(QStringLiteral(":colorWeights"), r.colorWeights);
  bindDerivedColour(query, '1', r.dominantColorR1, r.dominantColorG1, r.dominantColorB1);
  bindDerivedColour(query, '2', r.dominantColorR2, r.dominantColorG2, r.dominantColorB2);

  // The tiny copies: both scaled along the side the before image is longer
  // on (its width when landscape, else its height).
  const bool landscape = r.beforeImg.width() > r.beforeImg.height();
  // A before image of 400 x 300 is landscape, so an after image of 300 x 400 also gets width 80
  // and a height of about 107. A square or null before image selects height 80.
  const auto tiny = [landscape](const QPixmap& p) {
    if (p.isNull()) return QPixmap();
    return landscape ? p.scaledToWidth(kTinySide, Qt::FastTransformation)
                     : p.scaledToHeight(kTinySide, Qt::FastTransformation);
  };
  query.bindValue(QStringLiteral(":beforeImg"), imageValue(r.beforeImg));
  query.bindValue(QStringLiteral(":afterImg"), imageValue(r.afterImg));
  query.bindValue(QStringLiteral(":beforeImgTiny"), imageValue(tiny(r.beforeImg)));
  query.bindValue(QStringLiteral(":afterImgTiny"), imageValue(tiny(r.afterImg)));

  const bool inserted = query.exec();
  if (!inserted && error) *error = query.lastError().text();
  query.finish();
  return inserted;
}

// Best effort: a null record is ignored and a failed insert goes unreported. The record stays the
// caller's.
void KVDBModule::addRecordToLocalDB(KVDBModuleEffect* record) {
  if (record) insertRecord(*record, nullptr);
}

// Inserts the preset unless its effectID is already present. The result is 0 on every path, so the
// outcome is in text: "already exists" for a duplicate, the error for a failed insert, and no
// change after a successful one.
int KVDBModule::recordPresetInLocalDB(KVDBModuleEffect* record, QString& text) {
  if (!record) return 0;
  prepareCache();
  {
    // This block ends the lookup's query and connection before insertRecord opens its own
    // connection to the same cache.
    KVDBLocalConnection connection = localConnection();
    if (!openLocal(connection)) return 0;
    QSqlQuery query(connection.database());
    query.prepare(QStringLiteral("SELECT effectID FROM effects_cache_t WHERE effectID = :effectID LIMIT 1"));
    query.bindValue(QStringLiteral(":effectID"), record->effectID);
    if (query.exec() && query.next()) {
      text = QStringLiteral("already exists");
      return 0;
    }
    query.finish();
  }
  cacheReady = true;
  // A failed insert is reported, so the panel does not take the preset as
  // recorded.
  QString error;
  if (!insertRecord(*record, &error))
    text = error.isEmpty() ? QStringLiteral("the preset could not be recorded") : error;
  return 0;
}

// True means the statement ran, not that it changed a row: deleting an unknown effectID also gives
// true. The && chain stops at the first step that fails.
bool KVDBModule::execLocal(const QString& statement, const QVector<NamedValue>& values) {
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return false;
  QSqlQuery query(connection.database());
  const bool done = query.prepare(statement) && bindAll(query, values) && query.exec();
  query.finish();
  return done;
}

void KVDBModule::removeRecordFromLocalDB(int effectID) {
  execLocal(QStringLiteral("DELETE FROM effects_cache_t WHERE effectID = :effectID"), {{":effectID", effectID}});
}

void KVDBModule::removeAllRecordsFor(const QString& genre) {
  execLocal(QStringLiteral("DELETE FROM effects_cache_t WHERE genre = :genre"), {{":genre", genre}});
}

// Overwrites avgrating, which the favourites searches compare with 4: a rating of 5 makes the
// preset a favourite, and 4 or less takes it out.
void KVDBModule::updatePresetRating(int effectID, int rating) {
  execLocal(QStringLiteral("UPDATE effects_cache_t SET avgrating = :avgrating WHERE effectID = :effectID"),
            {{":avgrating", rating}, {":effectID", effectID}});
}

// The result is always 0 and text is unused, so a caller cannot learn from them whether a row was
// updated.
int KVDBModule::addEffectRating(QString& /*text*/, int effectID, int rating) {
  updatePresetRating(effectID, rating);
  return 0;
}

// Replaces the parameter block alone; the other columns, the colours among them, keep their
// values.
void KVDBModule::updatePresetParams(int effectID, const QByteArray& params) {
  execLocal(QStringLiteral("UPDATE effects_cache_t SET params = :params WHERE effectID = :effectID"),
            {{":params", params}, {":effectID", effectID}});
}

void KVDBModule::addNewPhotosToLocalDB() {
  prepareCache();
  if (!cacheReady && !cacheExists()) return;
  KVDBLocalConnection connection(dbFileName, KVDBLocalConnection::TakeRegistered);
  if (!openLocal(connection) || photoList.isEmpty()) return;
  QSqlQuery query(connection.database());
  // The pointers in photoList must not be null, as each is dereferenced. A failed insert does not
  // stop the loop.
  for (const KVDBQuiktintPhoto* photo : photoList) {
    query.prepare(QStringLiteral(
        "INSERT INTO quiktint_photos_cache_t (photoID, photoTitle, artist, artistURL, photo, photoPriority) "
        "VALUES (:photoID, :photoTitle, :artist, :artistURL, :photo, :photoPriority)"));
    query.bindValue(QStringLiteral(":photoID"), photo->photoID);
    query.bindValue(QStringLiteral(":photoTitle"), photo->photoTitle);
    query.bindValue(QStringLiteral(":artist"), photo->artist);
    query.bindValue(QStringLiteral(":artistURL"), photo->artistURL.toString());
    const QByteArray bytes = kvdbJpegBytes(photo->photo);
    query.bindValue(QStringLiteral(":photo"), bytes.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(bytes));
    query.bindValue(QStringLiteral(":photoPriority"), photo->photoPriority);
    query.exec();  // a photo already present is skipped
  }
  query.finish();
}

void KVDBModule::recordCustomerProductsInLocalDB() {
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return;
  QSqlQuery query(connection.database());
  // The table is emptied first so that products no longer in ownedProducts disappear; an empty
  // list leaves an empty table.
  query.exec(QStringLiteral("DELETE FROM owned_products_cache_t"));
  for (int id : ownedProducts) {
    query.prepare(QStringLiteral("INSERT INTO owned_products_cache_t (productID) VALUES (:productID)"));
    query.bindValue(QStringLiteral(":productID"), id);
    query.exec();
  }
  query.finish();
}

// Refreshes ownedProducts from the table and returns it. If the cache cannot be opened, the list
// in memory is returned unchanged; if the query fails, the list is already cleared and comes back
// empty. Prepending reverses the order: rows read as 3, 7, 9 give 9, 7, 3.
QVector<int> KVDBModule::getMyCachedProducts() {
  KVDBLocalConnection connection = localConnection();
  if (!openLocal(connection)) return ownedProducts;
  ownedProducts.clear();
  QSqlQuery query(connection.database());
  if (!query.exec(QStringLiteral("SELECT productID FROM owned_products_cache_t"))) return ownedProducts;
  while (query.next()) ownedProducts.prepend(query.value(0).toInt());
  query.finish();
  return ownedProducts;
}
