#include "presetsdb/KVDBFileCheck.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SQLite's primary result codes that the check tells apart.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNotADatabase = 26;

KVDBFileVerdict verdict(KVDBFileVerdict::Kind kind, const QString& reason) { return {kind, reason}; }

// A statement that failed: damaged data, another program's lock that
// outlasted the wait (the file is left alone and not used in this run: each
// operation would wait as long again), or a failure that says nothing about
// the file's content, which leaves it alone.
KVDBFileVerdict failedStatement(const QSqlError& error) {
  const int code = error.nativeErrorCode().toInt() & 0xff;
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  if (code == kSqliteCorrupt || code == kSqliteNotADatabase) return verdict(KVDBFileVerdict::Damaged, text);
  if (code == kSqliteBusy || code == kSqliteLocked)
    return verdict(KVDBFileVerdict::Unusable, QStringLiteral("another program keeps it locked (%1)").arg(text));
  return verdict(KVDBFileVerdict::Unusable, text);
}

// Name and declared type of each column of a definition "name (column TYPE,
// ...)", the type without PRIMARY KEY, in upper case.
struct Table {
  QString name;
  QStringList columns;  // "name TYPE"
};

Table parseDefinition(const QString& definition) {
  Table table;
  const int open = definition.indexOf(QLatin1Char('('));
  table.name = definition.left(open).trimmed();
  const QString body = definition.mid(open + 1, definition.lastIndexOf(QLatin1Char(')')) - open - 1);
  for (const QString& part : body.split(QStringLiteral(", "))) {
    QString column = part.trimmed().toUpper();
    column.remove(QStringLiteral(" PRIMARY KEY"));
    const int blank = column.indexOf(QLatin1Char(' '));
    table.columns << part.trimmed().left(blank).toUpper() + QLatin1Char(' ') + column.mid(blank + 1);
  }
  return table;
}

KVDBFileVerdict checkContent(QSqlDatabase& db, const QStringList& definitions) {
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("PRAGMA quick_check"))) return failedStatement(query.lastError());
  QStringList findings;
  while (query.next()) findings << query.value(0).toString();
  if (findings != QStringList{QStringLiteral("ok")})
    return verdict(KVDBFileVerdict::Damaged, findings.isEmpty() ? QStringLiteral("it fails SQLite's check")
                                                                : findings.first());

  if (!query.exec(QStringLiteral(
          "SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name")))
    return failedStatement(query.lastError());
  QStringList tables;
  while (query.next()) tables << query.value(0).toString();
  int ours = 0;
  bool presetsTable = false;
  for (const QString& definition : definitions) {
    const Table expected = parseDefinition(definition);
    if (!tables.contains(expected.name, Qt::CaseInsensitive)) continue;
    ++ours;
    if (definition == definitions.first()) presetsTable = true;
    // The name comes from our own definitions, never from the file.
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(expected.name)))
      return failedStatement(query.lastError());
    QStringList columns;
    while (query.next())
      columns << query.value(1).toString().toUpper() + QLatin1Char(' ') + query.value(2).toString().toUpper();
    if (columns != expected.columns)
      return verdict(KVDBFileVerdict::Damaged,
                     QStringLiteral("its table %1 does not have the columns of the presets table").arg(expected.name));
  }
  if (ours == 0 && !tables.isEmpty())
    return verdict(KVDBFileVerdict::Damaged, QStringLiteral("it is not a presets database (it holds the tables %1)")
                                                 .arg(tables.join(QStringLiteral(", "))));
  // Emptied to 0 bytes, or left by a creation cut short: it holds no preset.
  if (!presetsTable) return verdict(KVDBFileVerdict::New, QStringLiteral("it holds no presets table"));
  return {};
}

}  // namespace

KVDBFileVerdict kvdbInspectFile(const QString& path, const QStringList& definitions, int busyWaitMs) {
  const QFileInfo info(path);
  if (info.isDir()) return verdict(KVDBFileVerdict::Unusable, QStringLiteral("a folder is in its place"));
  if (!info.isFile()) return verdict(KVDBFileVerdict::Unusable, QStringLiteral("it is not a file"));
  // SQLite writes the file and, beside it, its journal.
  const QByteArray file = QFile::encodeName(path), folder = QFile::encodeName(info.absolutePath());
  if (::access(file.constData(), R_OK | W_OK) != 0 || ::access(folder.constData(), W_OK) != 0)
    return verdict(KVDBFileVerdict::Unusable,
                   QStringLiteral("it cannot be written (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));

  const QString name = QStringLiteral("veltoexchangelocal-check-%1")
                           .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
  KVDBFileVerdict result;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, busyWaitMs)));
    if (!db.open())
      result = verdict(KVDBFileVerdict::Unusable, db.lastError().text());
    else
      result = checkContent(db, definitions);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return result;
}

QString kvdbMoveAside(const QString& path, QString* error) {
  const QString base = path + QStringLiteral(".damaged-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 1; n < 100; ++n) {
    const QString target = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(target);
    // Never over another file, not even one that appears meanwhile.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
      return QString();
    }
    return target;
  }
  if (error) *error = QString::fromLocal8Bit(std::strerror(EEXIST));
  return QString();
}
