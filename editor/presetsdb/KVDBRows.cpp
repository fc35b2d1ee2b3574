/*
 * Builds the SQL text that creates and fills the cache tables, and turns query rows back into
 * KVDBModuleEffect records. One static column table drives both: the definitions, the name list
 * and the INSERT text walk it in order, while reading finds a column's setter by lower-case name.
 * kvdbReadRows steps the query and passes each row to kvdbReadRow, which hands its values one by
 * one to kvdbSetField. Pictures are encoded as JPEG separately, for callers to bind.
 */
#include "presetsdb/KVDBRows.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSqlQuery>
#include <QVariant>

#include "presetsdb/KVDBModuleEffect.h"

namespace {

using Setter = void (*)(KVDBModuleEffect&, const QVariant&);

// An undecodable or empty value gives a null pixmap; the format is detected
// from the data.
QPixmap pixmapFrom(const QVariant& value) {
  // QPixmap needs a running QGuiApplication, so rows with picture columns can be read only once
  // one exists.
  QPixmap pixmap;
  const QByteArray bytes = value.toByteArray();
  if (!bytes.isEmpty()) pixmap.loadFromData(bytes);
  return pixmap;
}

struct Column {
  const char* name;
  const char* sqlType;
  Setter set;  // null for the derived hue, saturation and lightness columns
};

// The conversion is pasted in as text and uses the lambda's own v, which is why table entries can
// say v.toInt(). The lambda captures nothing, so it converts to a plain Setter pointer.
#define KV_FIELD(field, conversion) \
  [](KVDBModuleEffect& r, const QVariant& v) { r.field = conversion; }

// The order here is the order of the table's columns, the name list and the INSERT placeholders,
// so a change reaches all three together.
const Column kColumns[] = {
    {"effectID", "INTEGER PRIMARY KEY", KV_FIELD(effectID, v.toInt())},
    {"creatorName", "VARCHAR(60)", KV_FIELD(creatorName, v.toString())},
    {"creatorID", "INTEGER", KV_FIELD(creatorID, v.toInt())},
    {"name", "VARCHAR(60)", KV_FIELD(name, v.toString())},
    {"description", "VARCHAR(255)", KV_FIELD(description, v.toString())},
    {"price", "FLOAT", KV_FIELD(price, v.toFloat())},
    {"isDemo", "INTEGER", KV_FIELD(isDemo, v.toBool())},
    {"xml", "TEXT", KV_FIELD(xml, v.toString())},
    {"avgrating", "FLOAT", KV_FIELD(avgrating, v.toFloat())},
    {"numRatings", "INTEGER", KV_FIELD(numRatings, v.toInt())},
    {"numApplied", "INTEGER", KV_FIELD(numApplied, v.toInt())},
    {"forAppID", "INTEGER", KV_FIELD(forAppID, v.toInt())},
    {"packID", "INTEGER", KV_FIELD(packID, v.toInt())},
    {"keywords", "VARCHAR(200)", KV_FIELD(keywords, v.toString())},
    {"category", "VARCHAR(20)", KV_FIELD(category, v.toString())},
    {"genre", "VARCHAR(20)", KV_FIELD(genre, v.toString())},
    {"beforeImg", "BLOB", KV_FIELD(beforeImg, pixmapFrom(v))},
    {"afterImg", "BLOB", KV_FIELD(afterImg, pixmapFrom(v))},
    {"beforeImgTiny", "BLOB", KV_FIELD(beforeImgTiny, pixmapFrom(v))},
    {"afterImgTiny", "BLOB", KV_FIELD(afterImgTiny, pixmapFrom(v))},
    {"params", "BLOB", KV_FIELD(params, v.toByteArray())},
    {"fileName", "VARCHAR(200)", KV_FIELD(fileName, v.toString())},
    {"lumVariance", "FLOAT", KV_FIELD(lumVariance, v.toFloat())},
    {"colorVariance", "FLOAT", KV_FIELD(colorVariance, v.toFloat())},
    {"hueColor1", "INTEGER", nullptr},
    {"satColor1", "INTEGER", nullptr},
    {"lumColor1", "INTEGER", nullptr},
    {"hueColor2", "INTEGER", nullptr},
    {"satColor2", "INTEGER", nullptr},
    {"lumColor2", "INTEGER", nullptr},
    {"dominantColorR1", "INTEGER", KV_FIELD(dominantColorR1, v.toInt())},
    {"dominantColorG1", "INTEGER", KV_FIELD(dominantColorG1, v.toInt())},
    {"dominantColorB1", "INTEGER", KV_FIELD(dominantColorB1, v.toInt())},
    {"dominantColorR2", "INTEGER", KV_FIELD(dominantColorR2, v.toInt())},
    {"dominantColorG2", "INTEGER", KV_FIELD(dominantColorG2, v.toInt())},
    {"dominantColorB2", "INTEGER", KV_FIELD(dominantColorB2, v.toInt())},
    {"forAppName", "VARCHAR(20)", KV_FIELD(forAppName, v.toString())},
    {"locale", "VARCHAR(10)", KV_FIELD(locale, v.toString())},
    {"colorModel", "TEXT", KV_FIELD(colorModel, v.toString())},
    {"colorPalette", "TEXT", KV_FIELD(colorPalette, v.toString())},
    {"colorWeights", "VARCHAR(999)", KV_FIELD(colorWeights, v.toString())},
};

#undef KV_FIELD

// Stops the build when a column is added or dropped without updating the count; names, types and
// order are not checked.
static_assert(sizeof(kColumns) / sizeof(kColumns[0]) == 41, "effects_cache_t has 41 columns");

// Setters by lower-case column name.
const QHash<QString, Setter>& settersByName() {
  // Built once, on the first call. Columns with a null setter are left out, so hueColor1 looks the
  // same to a lookup as an unknown name.
  static const QHash<QString, Setter> setters = [] {
    QHash<QString, Setter> byName;
    for (const Column& c : kColumns)
      if (c.set) byName.insert(QString::fromLatin1(c.name).toLower(), c.set);
    return byName;
  }();
  return setters;
}

}  // namespace

QString kvdbEffectsColumnDefinitions() {
  QStringList parts;
  for (const Column& c : kColumns) parts << QString::fromLatin1(c.name) + QLatin1Char(' ') + QLatin1String(c.sqlType);
  return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QStringList kvdbTableDefinitions() {
  return {QStringLiteral("effects_cache_t ") + kvdbEffectsColumnDefinitions(),
          QStringLiteral("owned_products_cache_t (productID INTEGER)"),
          QStringLiteral("quiktint_photos_cache_t (photoID INTEGER PRIMARY KEY, photoTitle VARCHAR(60), "
                         "artist VARCHAR(60), artistURL VARCHAR(80), photo BLOB, photoPriority INTEGER)")};
}

QStringList kvdbEffectsColumnNames() {
  QStringList names;
  for (const Column& c : kColumns) names << QString::fromLatin1(c.name);
  return names;
}

QString kvdbEffectsInsertStatement() {
  const QStringList names = kvdbEffectsColumnNames();
  QStringList params;
  // Each placeholder is the column name after a colon, as in :effectID. The hue, saturation and
  // lightness columns get one too, though no record field feeds them.
  for (const QString& name : names) params << QLatin1Char(':') + name;
  return QStringLiteral("INSERT INTO effects_cache_t (%1) VALUES (%2)")
      .arg(names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

bool kvdbSetField(KVDBModuleEffect& record, const QString& column, const QVariant& value) {
  // A missing key yields a null Setter, which becomes the false result below.
  const Setter set = settersByName().value(column.toLower());
  if (set) set(record, value);
  return set != nullptr;
}

void kvdbReadRow(const QSqlQuery& query, const QStringList& columns, KVDBModuleEffect& record) {
  // Values are fetched by position, so columns must follow the order of the SELECT list. An SQL
  // NULL converts to 0, false or empty text and overwrites what the field held.
  for (int i = 0; i < columns.size(); ++i) kvdbSetField(record, columns[i], query.value(i));
}

QVector<KVDBModuleEffect*> kvdbReadRows(QSqlQuery& query, const QStringList& columns) {
  QVector<KVDBModuleEffect*> records;
  // Starts after the query's current position: a row already stepped onto is not returned. A query
  // without further rows gives an empty vector.
  while (query.next()) {
    auto* record = new KVDBModuleEffect();
    kvdbReadRow(query, columns, *record);
    records.append(record);
  }
  return records;
}

namespace {

// A template because QPixmap and QImage both offer isNull and save, but share no base class that
// declares them.
template <class Picture>
QByteArray encodeJpeg(const Picture& picture) {
  QByteArray bytes;
  if (picture.isNull()) return bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed save may have written part of the data; clearing it makes failure look like a null
  // picture.
  if (!picture.save(&buffer, "JPG")) bytes.clear();
  return bytes;
}

}  // namespace

QByteArray kvdbJpegBytes(const QPixmap& pixmap) { return encodeJpeg(pixmap); }

QByteArray kvdbJpegBytes(const QImage& image) { return encodeJpeg(image); }
