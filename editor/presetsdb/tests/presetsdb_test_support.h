#pragma once
// Shared pieces of the presets database tests: the application object, a
// reader that looks at a database file through a connection of its own, and
// a fully filled record.

#include <QColor>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <memory>

#include "presets/tests/widgets_test_support.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "presetsdb/KVDBRows.h"

namespace dbtest {

// The presets tests' widget application, with its settings in a temporary
// folder.
inline void ensureApp() { presetstest::ensureWidgetApp(); }

// Runs statements on a file through a connection that is not the module's.
class Reader {
 public:
  explicit Reader(const QString& file) : name(QStringLiteral("dbtest-reader-%1").arg(++count())) {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    db.open();
  }
  ~Reader() {
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }

  // Every row of the statement, each as its values; bound values in order.
  QVector<QVariantList> rows(const QString& sql, const QVariantList& values = {}) {
    QVector<QVariantList> result;
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) {
      lastError = q.lastError().text();
      return result;
    }
    while (q.next()) {
      QVariantList row;
      for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
      result << row;
    }
    return result;
  }

  QVariant value(const QString& sql, const QVariantList& values = {}) {
    const auto r = rows(sql, values);
    return r.isEmpty() ? QVariant() : r.first().value(0);
  }

  bool exec(const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql);
  }

  // Whole rows of effects_cache_t read into records by the module's mapping.
  QVector<KVDBModuleEffect*> records(const QString& where = QString()) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT * FROM effects_cache_t ") + where);
    QStringList columns;
    for (int i = 0; i < q.record().count(); ++i) columns << q.record().fieldName(i);
    return kvdbReadRows(q, columns);
  }

  // The tables' names and column lists (name, type, primary key), in order.
  QVector<QVariantList> schema() {
    QVector<QVariantList> result;
    for (const QVariantList& table : rows(QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY rowid"))) {
      result << table;
      for (QVariantList column :
           rows(QStringLiteral("PRAGMA table_info(%1)").arg(table.value(1).toString()))) {
        column.removeAt(0);  // column number
        result << column;
      }
    }
    return result;
  }

  QString lastError;

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  QString name;
  QSqlDatabase db;
};

using Records = std::vector<std::unique_ptr<KVDBModuleEffect>>;
inline Records owned(const QVector<KVDBModuleEffect*>& list) {
  Records out;
  for (KVDBModuleEffect* r : list) out.emplace_back(r);
  return out;
}

inline QPixmap filled(int w, int h, QColor colour) {
  QPixmap p(w, h);
  p.fill(colour);
  return p;
}

// A record with every field set.
inline std::unique_ptr<KVDBModuleEffect> fullRecord(int id) {
  auto r = std::make_unique<KVDBModuleEffect>();
  r->effectID = id;
  r->creatorName = QStringLiteral("Anne O'Neil");
  r->creatorID = 42;
  r->name = QStringLiteral("Warm \"Glow\"; DROP TABLE effects_cache_t; --");
  r->description = QStringLiteral("Soft light — über warm");
  r->price = 1.25f;
  r->isDemo = true;
  r->xml = QStringLiteral("<hist a=\"1\"/>");
  r->avgrating = 4.5f;
  r->numRatings = 12;
  r->numApplied = 30;
  r->forAppID = 5;
  r->packID = 9;
  r->keywords = QStringLiteral("warm soft light");
  r->category = QStringLiteral("Tone");
  r->genre = QStringLiteral("Film Collection");
  r->forAppName = QStringLiteral("VeltoAmbrel");
  r->locale = QStringLiteral("en_GB");
  r->beforeImg = filled(160, 100, QColor(200, 40, 40));
  r->afterImg = filled(60, 120, QColor(40, 40, 200));
  r->lumVariance = 0.125f;
  r->colorVariance = 3.5f;
  r->dominantColorR1 = 51;
  r->dominantColorG1 = 102;
  r->dominantColorB1 = 153;
  r->dominantColorR2 = 255;
  r->dominantColorG2 = 0;
  r->dominantColorB2 = 0;
  r->colorPalette = QStringLiteral("1 2 3");
  r->colorWeights = QStringLiteral("0.6 0.3 0.1");
  r->colorModel = QStringLiteral("second histogram");
  r->params = QByteArray("\x00\x01\xfe\xff", 4);
  r->fileName = QStringLiteral("Warm Glow.vpp");
  return r;
}

}  // namespace dbtest
