#pragma once
// The columns of the presets table and the mapping between its rows and
// KVDBModuleEffect records.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class KVDBModuleEffect;
class QImage;
class QPixmap;
class QSqlQuery;
class QVariant;

// "(effectID INTEGER PRIMARY KEY, creatorName VARCHAR(60), ...)": the 41
// columns of effects_cache_t with their SQL types, in table order.
QString kvdbEffectsColumnDefinitions();

// The three tables of the cache in creation order, each as "name (column
// definitions)": effects_cache_t, owned_products_cache_t,
// quiktint_photos_cache_t.
QStringList kvdbTableDefinitions();

// The 41 column names of effects_cache_t, in table order.
QStringList kvdbEffectsColumnNames();

// "INSERT INTO effects_cache_t (effectID, ...) VALUES (:effectID, ...)"
// naming all 41 columns.
QString kvdbEffectsInsertStatement();

// Fills the record's fields from the query's current row: value i goes into
// the field named columns[i] (names matched without regard to case, so
// "keyWords" is keywords). Columns without a field are skipped; the other
// fields keep their values.
void kvdbReadRow(const QSqlQuery& query, const QStringList& columns, KVDBModuleEffect& record);

// Sets the record's field named column (matched without regard to case)
// from the value, converted as the table's mapping says; false, and nothing
// changed, for a column without a field.
bool kvdbSetField(KVDBModuleEffect& record, const QString& column, const QVariant& value);

// Steps through the query's remaining rows; one new record per row, in row
// order, owned by the caller.
QVector<KVDBModuleEffect*> kvdbReadRows(QSqlQuery& query, const QStringList& columns);

// The image as "JPG" at the encoder's default quality; empty for a null image.
QByteArray kvdbJpegBytes(const QPixmap& pixmap);
QByteArray kvdbJpegBytes(const QImage& image);
