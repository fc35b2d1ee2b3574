// Construction, the database file and its setting, the schema, and how every
// local operation opens its connection.

#include "presetsdb/KVDBModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "presetsdb/ExchangeLink.h"
#include "presetsdb/KVDBFileCheck.h"
#include "presetsdb/KVDBLocalConnection.h"
#include "presetsdb/KVDBQuiktintPhoto.h"
#include "presetsdb/KVDBRows.h"
#include "shell/KvAnimatedWaitDialog.h"

namespace {

// Settings key under which determineLocalDBName stores the full path of the database file and
// deleteLocalDB stores an empty text.
constexpr const char* kFileNameKey = "KV_LOCALDB_NAME";

}  // namespace

// The key loses whitespace at both ends and then every blank inside, so " AB 12 " is kept as
// "AB12". The rest settles what happens to the file before any operation can touch it.
KVDBModule::KVDBModule(const QString& key, const QString& folder)
    : dbFolder(folder), productKey(key.trimmed().remove(QLatin1Char(' '))), platform(QStringLiteral("Macintosh")) {
  determineLocalDBName();
  openingReport.file = dbFileName;
  const QFileInfo info(dbFileName);
  // A link whose target is gone does not count as existing, so isSymLink sends it through the
  // inspection too, instead of letting createLocalDB write through it.
  if (info.exists() || info.isSymLink()) {
    const KVDBFileVerdict verdict = kvdbInspectFile(dbFileName, kvdbTableDefinitions());
    openingReport.reason = verdict.reason;
    if (verdict.kind == KVDBFileVerdict::Usable) {
      cacheReady = true;
      return;
    }
    if (verdict.kind == KVDBFileVerdict::New) {
      // A file without the presets table holds no preset: it is a new
      // database, and every collection is imported into it.
      openingReport.outcome = KvDatabaseOpening::Created;
      KVDBLocalConnection connection = localConnection();
      // openLocal returns true as soon as the file is open, even if a table could not be made;
      // tablesChecked adds that all the definitions ran.
      cacheReady = openLocal(connection) && tablesChecked;
      return;
    }
    if (verdict.kind == KVDBFileVerdict::Damaged) {
      QString error;
      openingReport.movedTo = kvdbMoveAside(dbFileName, &error);
      if (!openingReport.movedTo.isEmpty()) {
        openingReport.outcome = KvDatabaseOpening::Replaced;
        createLocalDB();
        return;
      }
      openingReport.reason += QStringLiteral("; it cannot be moved aside: ") + error;
    }
    openingReport.outcome = KvDatabaseOpening::Unusable;
    // From here localConnection passes an empty file name, createLocalDB returns at once and
    // openLocal refuses, so the file stays as it was found.
    fileUsable = false;
    return;
  }
  createLocalDB();
  if (cacheExists()) {
    openingReport.outcome = KvDatabaseOpening::Created;
  } else {
    openingReport.outcome = KvDatabaseOpening::Unusable;
    openingReport.reason = QStringLiteral("it cannot be created");
  }
}

KVDBModule::~KVDBModule() {
  qDeleteAll(photoList);
  delete waitDialog;
}

bool KVDBModule::cacheExists() const { return QFile::exists(dbFileName); }

void KVDBModule::determineLocalDBName() {
  dbFileName = dbFolder + QLatin1String(kFileName);
  QSettings().setValue(QLatin1String(kFileNameKey), dbFileName);
}

void KVDBModule::createLocalDB() {
  if (!fileUsable) return;
  if (!QDir(dbFolder).exists()) QDir().mkpath(dbFolder);
  KVDBLocalConnection connection = localConnection();
  if (!connection.isOpen()) return;
  QSqlQuery query(connection.database());
  bool lastCreated = false;
  // The flag is overwritten on each pass, so only the last definition decides: results of false,
  // false, true still make the cache ready.
  for (const QString& table : kvdbTableDefinitions()) lastCreated = query.exec(QStringLiteral("CREATE TABLE ") + table);
  query.finish();
  // On a file that has the tables all three fail and the flag stays.
  if (lastCreated) cacheReady = true;
}

void KVDBModule::deleteLocalDB() {
  {
    const QString name = KVDBLocalConnection::threadConnectionName();
    // The handle is fetched without opening it and closed first, because some platforms refuse to
    // remove a file that is still open. The block ends the handle before the removal.
    if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
  }
  if (!dbFileName.isEmpty() && QFile::remove(dbFileName)) cacheReady = false;
  // With the name empty, later connections open nothing, so no operation can bring the file back
  // by accident.
  dbFileName.clear();
  QSettings().setValue(QLatin1String(kFileNameKey), QString());
}

void KVDBModule::prepareCache() {
  if (!cacheReady) createLocalDB();
}

KVDBLocalConnection KVDBModule::localConnection() {
  // The connection can be neither copied nor moved; it is built directly in the caller's variable,
  // so this must stay a plain return of a temporary.
  return KVDBLocalConnection(fileUsable ? dbFileName : QString(), importConnection.get());
}

bool KVDBModule::openLocal(KVDBLocalConnection& connection) {
  if (!fileUsable || !connection.isOpen()) return false;
  if (!tablesChecked) {
    // A file can exist without tables (made empty, or left by a failed
    // creation); construction takes it as ready, so make what is missing.
    QSqlQuery query(connection.database());
    bool all = true;
    for (const QString& table : kvdbTableDefinitions())
      all = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table) && all;
    tablesChecked = all;
  }
  return true;
}

bool KVDBModule::beginImport(QString* error) {
  if (importConnection) return false;
  prepareCache();
  // The suffix gives the import a connection name of its own; under the plain thread name, the
  // next operation to register would replace it in mid-transaction.
  auto connection =
      std::make_unique<KVDBLocalConnection>(fileUsable ? dbFileName : QString(), QStringLiteral("import"));
  // Missing tables are made before BEGIN, so a later rollback does not take them away.
  if (!openLocal(*connection)) {
    if (error) *error = connection->database().lastError().text();
    return false;
  }
  {
    QSqlQuery query(connection->database());
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
      if (error) *error = query.lastError().text();
      return false;
    }
  }
  // Stored only once the transaction has begun: from this point localConnection lends it to the
  // other operations. On the failures above, the local pointer closes it.
  importConnection = std::move(connection);
  return true;
}

bool KVDBModule::commitImport(QString* error) {
  if (!importConnection) return false;
  bool committed;
  {
    QSqlQuery query(importConnection->database());
    committed = query.exec(QStringLiteral("COMMIT"));
    if (!committed) {
      // The driver's text is read before the rollback, since running another statement on the same
      // query replaces its last error.
      if (error) *error = query.lastError().text();
      query.exec(QStringLiteral("ROLLBACK"));
    }
  }
  // The query above has ended with its block, so no statement is alive when the connection closes.
  importConnection.reset();
  return committed;
}

void KVDBModule::rollbackImport() {
  if (!importConnection) return;
  // The temporary query dies at the end of this statement, before the connection goes.
  QSqlQuery(importConnection->database()).exec(QStringLiteral("ROLLBACK"));
  importConnection.reset();
}

bool KVDBModule::bindAll(QSqlQuery& query, const QVector<NamedValue>& values) {
  // The query must already be prepared with these names, since preparing a statement afterwards
  // drops the bound values.
  for (const NamedValue& v : values) query.bindValue(QLatin1String(v.first), v.second);
  return true;
}
