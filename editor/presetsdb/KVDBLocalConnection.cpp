/*
 * Gives each thread its own named SQLite connection, since Qt lets a connection be used only in
 * the thread that made it. The constructors take a registered connection, borrow an open one or
 * register a new one. The destructor closes what was not borrowed; the GUI thread's plain name
 * stays registered for reuse.
 */
#include "presetsdb/KVDBLocalConnection.h"

#include <QCoreApplication>
#include <QThread>

namespace {

constexpr const char* kConnectionName = "veltoexchangelocal";

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

}  // namespace

QString KVDBLocalConnection::threadConnectionName() {
  const QString base = QString::fromLatin1(kConnectionName);
  if (onGuiThread()) return base;
  return base + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

KVDBLocalConnection::KVDBLocalConnection(const QString& fileName, Source source) : name(threadConnectionName()) {
  if (fileName.isEmpty()) return;
  if (source == TakeRegistered) {
    if (!QSqlDatabase::contains(name)) return;
    db = QSqlDatabase::database(name, false);
    // Another module's file is not ours to write.
    if (db.databaseName() != fileName) {
      db = QSqlDatabase();
      return;
    }
    removeWhenDone = !onGuiThread();
    db.open();
    return;
  }
  registerAndOpen(fileName);
}

KVDBLocalConnection::KVDBLocalConnection(const QString& fileName, KVDBLocalConnection* shared)
    : name(threadConnectionName()) {
  if (fileName.isEmpty()) return;
  // Only a suffixed connection of this same thread is borrowed: "veltoexchangelocal-x" fits the
  // GUI thread, while a worker's name has hex digits where the dash is expected.
  if (shared && shared->isOpen() && shared->db.databaseName() == fileName &&
      shared->name.startsWith(name + QLatin1Char('-'))) {
    db = shared->db;
    borrowed = true;
    return;
  }
  registerAndOpen(fileName);
}

KVDBLocalConnection::KVDBLocalConnection(const QString& fileName, const QString& suffix)
    : name(threadConnectionName() + QLatin1Char('-') + suffix) {
  if (fileName.isEmpty()) return;
  registerAndOpen(fileName);
  removeWhenDone = true;
}

void KVDBLocalConnection::registerAndOpen(const QString& fileName) {
  if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
  db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  db.setDatabaseName(fileName);
  db.setHostName(QStringLiteral("localhost"));
  removeWhenDone = !onGuiThread();
  db.open();
}

KVDBLocalConnection::~KVDBLocalConnection() {
  if (borrowed) return;
  if (db.isOpen()) db.close();
  // Drops this handle first, because removeDatabase warns and leaves queries unusable while a
  // QSqlDatabase still refers to the connection.
  db = QSqlDatabase();
  if (removeWhenDone) QSqlDatabase::removeDatabase(name);
}
