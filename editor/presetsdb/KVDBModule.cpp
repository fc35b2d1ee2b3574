// Construction, the database file and its setting, the schema, and how every
// local operation opens its connection.

#include "presetsdb/KVDBModule.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QStringList>

#include "presetsdb/ExchangeLink.h"
#include "presetsdb/KVDBLocalConnection.h"
#include "presetsdb/KVDBQuiktintPhoto.h"
#include "presetsdb/KVDBRows.h"
#include "shell/KvAnimatedWaitDialog.h"

namespace {

constexpr const char* kFileName = "VeltoPresetsDB";
constexpr const char* kFileNameKey = "KV_LOCALDB_NAME";

// The three tables in creation order, as "name (column definitions)".
QStringList tableDefinitions() {
  return {QStringLiteral("effects_cache_t ") + kvdbEffectsColumnDefinitions(),
          QStringLiteral("owned_products_cache_t (productID INTEGER)"),
          QStringLiteral("quiktint_photos_cache_t (photoID INTEGER PRIMARY KEY, photoTitle VARCHAR(60), "
                         "artist VARCHAR(60), artistURL VARCHAR(80), photo BLOB, photoPriority INTEGER)")};
}

}  // namespace

KVDBModule::KVDBModule(const QString& key, const QString& folder)
    : dbFolder(folder), productKey(key.trimmed().remove(QLatin1Char(' '))), platform(QStringLiteral("Macintosh")) {
  determineLocalDBName();
  if (cacheExists())
    cacheReady = true;
  else
    createLocalDB();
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
  if (!QDir(dbFolder).exists()) QDir().mkpath(dbFolder);
  KVDBLocalConnection connection(dbFileName);
  if (!connection.isOpen()) return;
  QSqlQuery query(connection.database());
  bool lastCreated = false;
  for (const QString& table : tableDefinitions()) lastCreated = query.exec(QStringLiteral("CREATE TABLE ") + table);
  query.finish();
  // On a file that has the tables all three fail and the flag stays.
  if (lastCreated) cacheReady = true;
}

void KVDBModule::deleteLocalDB() {
  {
    const QString name = KVDBLocalConnection::threadConnectionName();
    if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
  }
  if (!dbFileName.isEmpty() && QFile::remove(dbFileName)) cacheReady = false;
  dbFileName.clear();
  QSettings().setValue(QLatin1String(kFileNameKey), QString());
}

void KVDBModule::prepareCache() {
  if (!cacheReady) createLocalDB();
}

bool KVDBModule::openLocal(KVDBLocalConnection& connection) {
  if (!connection.isOpen()) return false;
  if (!tablesChecked) {
    // A file can exist without tables (made empty, or left by a failed
    // creation); construction takes it as ready, so make what is missing.
    QSqlQuery query(connection.database());
    bool all = true;
    for (const QString& table : tableDefinitions())
      all = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table) && all;
    tablesChecked = all;
  }
  return true;
}

bool KVDBModule::bindAll(QSqlQuery& query, const QVector<NamedValue>& values) {
  for (const NamedValue& v : values) query.bindValue(QLatin1String(v.first), v.second);
  return true;
}
