#pragma once
// The presets database module: a local cache of presets in one SQLite file,
// "VeltoPresetsDB" in the editor's data folder, with the tables
// effects_cache_t (one row per preset), owned_products_cache_t and
// quiktint_photos_cache_t. The presets panel and the quick-look browser each
// hold their own module on the same file.
//
// Every operation opens the file itself, runs its statements with bound
// values and closes it again; nothing stays open between calls. Operations
// run on the calling thread; a failure yields the empty result and is
// reported only through a text argument where an operation has one.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <initializer_list>
#include <utility>

#include "presets/KvPresetsDatabase.h"

class KVDBLocalConnection;
class KVDBModuleEffect;
class KvAnimatedWaitDialog;
struct KVDBQuiktintPhoto;

class KVDBModule : public QObject, public KvPresetsDatabase {
  Q_OBJECT

 public:
  // productKey is trimmed and loses every blank; the file is folder +
  // "VeltoPresetsDB" (plain concatenation: the folder ends with "/"). An
  // existing file is taken as ready and not opened; otherwise the folder,
  // file and tables are created.
  KVDBModule(const QString& productKey, const QString& folder);
  ~KVDBModule() override;

  // ---- the file -----------------------------------------------------------
  bool cacheExists() const;
  // dbFileName from dbFolder; writes the setting KV_LOCALDB_NAME.
  void determineLocalDBName();
  // Creates the folder with its parents, the file and the three tables;
  // cacheReady becomes true when the last table was created.
  void createLocalDB();
  // Removes the file (cacheReady false when it went) and clears dbFileName
  // and the setting either way; until a new module is made, reads are empty
  // and writes are lost.
  void deleteLocalDB() override;
  void setUsedCache(bool used) { usedCache = used; }

  // ---- row writes ---------------------------------------------------------
  // Inserts one row from the record, with the derived hue, saturation and
  // lightness of both dominant colours and JPEG copies of the images.
  void addRecordToLocalDB(KVDBModuleEffect* record);
  // Inserts the record unless its effectID is present ("already exists" in
  // text, row unchanged). A failed insert puts the driver's text there.
  // Always 0; the record stays the caller's.
  int recordPresetInLocalDB(KVDBModuleEffect* record, QString& text) override;
  void removeRecordFromLocalDB(int effectID) override;
  // Deletes every row of the collection (exact, case-sensitive match).
  void removeAllRecordsFor(const QString& genre) override;
  // The rating is stored as that whole number.
  void updatePresetRating(int effectID, int rating) override;
  // updatePresetRating(effectID, rating); text unchanged; always 0.
  int addEffectRating(QString& text, int effectID, int rating);
  void updatePresetParams(int effectID, const QByteArray& params) override;
  // Writes photoList on the connection an earlier operation registered; a
  // photo whose insert fails is skipped.
  void addNewPhotosToLocalDB();
  // Replaces the rows of owned_products_cache_t by ownedProducts.
  void recordCustomerProductsInLocalDB();
  // Reloads ownedProducts from the table (rows in reverse order) and returns
  // a copy; unchanged when the file does not open.
  QVector<int> getMyCachedProducts();

  // ---- state --------------------------------------------------------------
  QString dbFolder;
  QString dbFileName;
  bool cacheReady = false;  // the three tables are taken to exist
  QString productKey;       // not read by any operation
  QString platform;         // "Macintosh"; not read by any operation
  bool usedCache = false;   // not read by any operation
  QVector<int> ownedProducts;
  QList<KVDBQuiktintPhoto*> photoList;  // owned
  int exchangeUserId = 0;
  KvAnimatedWaitDialog* waitDialog = nullptr;  // made and deleted by whoever shows it

 private:
  // Creates the cache when it is not ready.
  void prepareCache();
  // Opens the connection; on the first open of this module also creates any
  // missing table, so a file left without tables becomes usable.
  bool openLocal(KVDBLocalConnection& connection);
  // Inserts the record's row; false with the driver's text on failure.
  bool insertRecord(const KVDBModuleEffect& record, QString* error);
  using NamedValue = std::pair<const char*, QVariant>;
  // Runs one statement with its named values bound; true when it ran.
  bool execLocal(const QString& statement, std::initializer_list<NamedValue> values);

  bool tablesChecked = false;
};
