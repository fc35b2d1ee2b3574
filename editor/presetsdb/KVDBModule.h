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
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <utility>

#include "presets/KvPresetsDatabase.h"
#include "presetsdb/KVDBTypes.h"

class ExchangeLink;
class KVDBLocalConnection;
class KVDBModuleEffect;
class KVDBPrompter;
class KvAnimatedWaitDialog;
class QColor;
class QSqlQuery;
struct KVDBQuiktintPhoto;

class KVDBModule : public QObject, public KvPresetsDatabase {
  Q_OBJECT

 public:
  // productKey is trimmed and loses every blank; the file is folder +
  // "VeltoPresetsDB" (plain concatenation: the folder ends with "/"). An
  // existing file is checked first (kvdbInspectFile): one that is ours is
  // taken as ready; a damaged or foreign one is moved aside (never deleted)
  // and a new one made in its place; one that cannot be used where it is (a
  // folder in its place, a read-only file) is left alone and never written.
  // Without a file the folder, file and tables are created. opening() tells
  // which of these happened.
  KVDBModule(const QString& productKey, const QString& folder);
  ~KVDBModule() override;

  static constexpr const char* kFileName = "VeltoPresetsDB";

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
  KvDatabaseOpening opening() const override { return openingReport; }

  // ---- imports ----------------------------------------------------------------
  // One transaction on one connection, which every operation of this module
  // on the GUI thread uses until it ends: begin takes the file's write lock
  // (waiting for another program's for a while); commit makes all its rows
  // visible at once, rollback none. False with the driver's text when the
  // lock cannot be had or the commit fails (then nothing was written).
  bool beginImport(QString* error) override;
  bool commitImport(QString* error) override;
  void rollbackImport() override;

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

  // ---- searches -----------------------------------------------------------
  // Records are new and the caller's. The searches with a text argument
  // create the cache first when it is not ready and put the driver's text
  // there when a statement fails; every failure yields an empty result.

  // 3: a collection by exact name, ordered by name ("show all" in any case:
  // every row); 4: one hue, ±10, by hue, at most 20; 5: two hues separated
  // by a blank, ±13 each, by first hue, at most 20 (one value: the first hue
  // only; an empty text: nothing); 6: keywords, category, collection, name
  // or description LIKE %text%, at most 16; 8: 12 at random. Hues are read
  // as decimal integers, 0 when not one. Other strategies find nothing.
  QVector<KVDBModuleEffect*> getCachedEffects(KVDBCurrentGetStrategy strategy, const QString& text) override;
  // Rows rated above 4.
  QVector<KVDBModuleEffect*> getMyFavorites(QString& text) override;
  // The 16 rows whose dominant colour 1 is nearest the colour:
  // 0.25·ΔY² + ΔU² + ΔV², ascending.
  QVector<KVDBModuleEffect*> getEffectsByDominantColor(QString& text, const QColor& colour) override;
  // Up to 25 rows whose dominant colours 1 and 2 are each within 20 per
  // channel of c1 and c2; no order.
  QVector<KVDBModuleEffect*> getEffectsBy2DominantColors(QString& text, const QColor& c1, const QColor& c2);
  // The 16 rows nearest the palette's two heaviest colours A and B:
  // wA·0.3·ΔY₁² + ΔU₁² + ΔV₁² + wB·0.3·ΔY₂² + ΔU₂² + ΔV₂², ascending (each
  // weight multiplies only its luminance term). One entry: colour 1 only;
  // none: nothing, and no statement runs.
  QVector<KVDBModuleEffect*> getEffectsByWeightedColors(QString& text, const QMap<float, QColor>& palette) override;
  // One lookup per PUID, in order, duplicates kept, missing ones skipped; the
  // last failure's text. Safe on a pool thread while the module is otherwise
  // idle: it uses that thread's own connection and makes no pixmap.
  QVector<KVDBModuleEffect*> getEffectsForPUIDs(QString& text, const QVector<int>& puids) override;

  // ---- listings, lists and counts (no text; nothing prepared) --------------
  // Preference 0: by name; 3: the `limit` best rated, descending; other: no
  // order.
  QVector<KVDBModuleEffect*> getAllCachedEffects(KVDBModuleSortPref preference, int limit);
  // Rows of that application id, best rated first.
  QVector<KVDBModuleEffect*> getCachedEffectsForProduct(KVDBModuleProductId product);
  // Favourites with the full images (no tiny ones); the arguments are not
  // used.
  QVector<KVDBModuleEffect*> getMyFavoriteEffectsInChunks(QString& text, int first, int count);
  // The distinct collections of the workflow, each trimmed.
  QStringList getAllCollectionsForWorkflow(const QString& workflow) override;
  // The distinct workflows, each trimmed.
  QStringList getAllWorkflows();
  int numOfAllCachedEffects();
  int numOfMyFavEffects();

  // ---- the remote preset exchange -------------------------------------------
  // A MariaDB or MySQL server of shared effects ("glimmexdb", port 3306)
  // reached over TLS through ExchangeLink: host KV_EXCHANGE_HOST and user
  // KV_EXCHANGE_USER from the settings, the password from the system's
  // credential store, the server's certificate verified against the CA file
  // KV_EXCHANGE_CA_FILE (required). GUI thread only; every call blocks until
  // the server answers. The operations below connect when the exchange is
  // not open yet; listings then give an empty list, counts 0.

  // Replaces the exchange connection: 8 when open, 7 with the reason in text.
  int openExchangeDB(QString& text);
  // Listings of effects_t, each effect once per image row of eximages_t
  // (an effect without one is left out), with its creator's screen name and
  // the two images. A failed image read leaves the effect out and sets text
  // to "IMAGE Not read back "; a failed listing sets it to the server's text.
  QVector<KVDBModuleEffect*> getEffectsByCreatorInChunks(QString& text, int creatorId, int offset, int count);
  QVector<KVDBModuleEffect*> getEffectsByGenreInChunks(QString& text, const QString& genre, int offset, int count);
  QVector<KVDBModuleEffect*> getEffectsByCategoryInChunks(QString& text, const QString& category, int offset,
                                                         int count);
  // keyWords, category, genre, name or description LIKE %keyword%.
  QVector<KVDBModuleEffect*> getEffectsByKeywordInChunks(QString& text, const QString& keyword, int offset,
                                                        int count);
  // Every effect rated at least minimum.
  QVector<KVDBModuleEffect*> getEffectsByRating(QString& text, float minimum);
  // The application's effects, best rated first.
  QVector<KVDBModuleEffect*> getEffectsForProductInChunks(int offset, int count, KVDBModuleProductId product);
  // Every effect: 1 newest first, 2 by creator id, 4 most applied first, any
  // other preference best rated first.
  QVector<KVDBModuleEffect*> getAllEffectsInChunks(QString& text, int offset, int count,
                                                   KVDBModuleSortPref preference);
  // Numbers of effects: −1 when the statement fails, 0 when the exchange
  // does not open.
  int numOfEffects();
  int numOfEffectsForCategory(const QString& category);
  int numOfEffectsForCreator(int creatorId);
  int numOfEffectForProduct(KVDBModuleProductId product);
  int numOfEffectsForKeyWord(const QString& keyword);
  int numOfEffectsForGenre(const QString& genre);
  // Counts one more use of the effect.
  void recordUsageForEffect(int effectId);
  // Stores exchangeUserId's rating of the product and the product's new
  // average: 0 (8 when this call opened the exchange) with "RATING
  // UPDATED"; 7 when the exchange does not open; 17 when the rating was not
  // stored ("RATING ADD FAILED: " and the server's text); 18 when the
  // average was not ("RATING NOT UPDATED " and the server's text).
  int addProductRating(QString& text, int productId, int rating);
  // The exchange's genre and category names, sorted; the built-in names
  // when the exchange does not open or has none; empty when the read fails.
  QStringList getGenres(QString& text);
  QStringList getCategories(QString& text);
  // The application id of the maker's product whose word the name holds
  // (in any case); 0 for none.
  static int determineAppID(const QString& productName);
  // The exchange user's id (a later login sets it); the exchange's writes
  // use it as rater and creator id.
  void setExchangeUserId(int id) { exchangeUserId = id; }
  // Moves the exchange off port 3306; for the tests, whose servers must not
  // meet the machine's own.
  void setExchangePort(int port) { exchangePort = port; }
  // The open exchange connection, or null.
  ExchangeLink* exchangeLink() const;

  // ---- developer tools (no caller in the editor) ---------------------------
  // Each asks through the prompter (Qt's dialogs unless set) and ends with
  // nothing changed when a question is cancelled or answered empty.

  // Asks for an effect (name, description, keywords, application, XML file,
  // before and after images, category, genre), shows the cache's file name
  // and writes the effect into the local cache with the next free id. 0.
  int addNewEffectLocalDB(QString& text);
  // Asks the same and uploads the effect, then its images, to the exchange:
  // 13 with "IMAGE ADDED "; 0 when a question was cancelled; 7 when the
  // exchange does not open (asked before the category); 14 "EFFECT ADD
  // FAILED: ..."; 15 "IMAGE ADD FAILED: ..." (the effect row stays).
  int addNewEffect(QString& text);
  // Asks for two images and replaces the exchange images of the effect.
  void updateBeforeAfterImagesForEffect(int effectId);
  // Shows the animated wait dialog with "Smart Sync In Progress...",
  // replacing the one shown before.
  void startWaitAnim();
  // The prompter of the tools (not owned); null for Qt's dialogs.
  void setPrompter(KVDBPrompter* p) { prompter = p; }
  // The image file scaled (smoothly) to 400 pixels on its longer side, as
  // JPEG bytes; empty when the file does not load.
  static QByteArray prepareImage(const QString& path);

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
  KvAnimatedWaitDialog* waitDialog = nullptr;  // startWaitAnim's; deleted with the module

 private:
  // Creates the cache when it is not ready.
  void prepareCache();
  // Opens the connection; on the first open of this module also creates any
  // missing table, so a file left without tables becomes usable.
  bool openLocal(KVDBLocalConnection& connection);
  // Inserts the record's row; false with the driver's text on failure.
  bool insertRecord(const KVDBModuleEffect& record, QString* error);
  using NamedValue = std::pair<const char*, QVariant>;
  // Binds each value to its named parameter; true, for chaining.
  static bool bindAll(QSqlQuery& query, const QVector<NamedValue>& values);
  // Runs one statement with its named values bound; true when it ran.
  bool execLocal(const QString& statement, const QVector<NamedValue>& values);
  // Runs one select and reads the columns of each row, in order, into new
  // records; a failure gives none and the driver's text in *error.
  QVector<KVDBModuleEffect*> selectRecords(const QString& statement, const QVector<NamedValue>& values,
                                           const QStringList& columns, QString* error = nullptr);
  static QVector<KVDBModuleEffect*> selectInto(QSqlQuery& query, const QString& statement,
                                               const QVector<NamedValue>& values, const QStringList& columns,
                                               QString* error);
  // The first column of every row, trimmed.
  QStringList selectTrimmedTexts(const QString& statement, const QVector<NamedValue>& values);
  // The number of rows, counted by stepping through them.
  int countRows(const QString& statement);

  // This thread's connection for one operation: the import's while one
  // runs, else a new one.
  KVDBLocalConnection localConnection();

  bool tablesChecked = false;
  // False for a file that is not ours to write (left where it was found):
  // nothing opens it, no table is made in it.
  bool fileUsable = true;
  KvDatabaseOpening openingReport;
  std::unique_ptr<KVDBLocalConnection> importConnection;

  // ---- exchange ----
  // 0 when the exchange was open, 8 when this call opened it, 7 when it
  // does not open (the reason in text).
  int connectExchange(QString& text);
  // Runs one statement on the exchange; false with the server's text.
  bool execExchange(const QString& statement, const QVariantList& values, QVector<QVariantList>* rows,
                    QString* error = nullptr);
  // The listing's effects with their screen names and images; imageError
  // (may be null) gets "IMAGE Not read back " when an image read fails.
  QVector<KVDBModuleEffect*> listExchangeEffects(const QString& condition, const QVariantList& values,
                                                 bool withCreationTime, QString* imageError);
  int countExchangeEffects(const QString& condition, const QVariantList& values);
  QStringList exchangeNames(QString& text, const char* statement, const QStringList& builtIn);

  std::unique_ptr<ExchangeLink> exchange;
  int exchangePort = 3306;

  // ---- developer tools ----
  KVDBPrompter& prompts();
  KVDBPrompter* prompter = nullptr;
};
