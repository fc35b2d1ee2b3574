#pragma once
// The presets panel of the main window: the preset collections, a view
// chooser, the scrolling list of preset entries of the chosen collection or
// view, and a bottom bar with the preset options menu and the snapshot
// button. The main window creates one, sets mainWindow and imageData right
// after construction, connects presetEntered, quickLookClicked and
// presetApplied, and calls the operations under "Used by the main window".

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "filterengine/KVFilterParams.h"
#include "piParam.h"
#include "presets/KvPresetsDialogs.h"

class KVDBModuleEffect;
class KVPresetItemWidget;
class KvSavePresetDialog;
class KvPresetWindowInterface;
class KvPresetsDatabase;
struct KvDatabaseOpening;
class MyImageData;
class PresetItem;
class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QImage;
class QKeyEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QScrollArea;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

// Sets a flag for a scope and gives it the chosen value on every way out.
class KvFlagScope {
 public:
  KvFlagScope(bool& flag, bool after) : flag(flag), after(after) { flag = true; }
  ~KvFlagScope() { flag = after; }
  KvFlagScope(const KvFlagScope&) = delete;
  KvFlagScope& operator=(const KvFlagScope&) = delete;

 private:
  bool& flag;
  bool after;
};

// One entry of getPresetsInfo: the entry's preset in short.
struct KVPresetInfo {
  int listIndex = 0;
  QString name;  // the item's title
  int rating = 0;
  int puid = -1;
  PresetItem* item = nullptr;  // not owned
};

class KvPresets : public QWidget {
  Q_OBJECT

 public:
  // The image is not used.
  explicit KvPresets(QImage* image, QWidget* parent = nullptr);
  // Removes the snapshot records from the database, then deletes it.
  ~KvPresets() override;

  // Used by the main window.
  void loadPresets(const QString& presetsRoot, const QString& productKey);
  bool arePresetsEnabled();
  QVector<PresetItem*> getPresetItems(const QString& collection);
  void applyPreset(int puid, const QString& workflow, const QString& collection);
  void reloadCurrentCollection();

  // Collections.
  void populateCollectionList();
  void addCollection(const QString& name);
  void setCurrentCollection(const QString& name);
  void reset();
  void doClear();

  // Listing, applying and hovering.
  void rePopulatePresetsUi(const QVector<KVDBModuleEffect*>& records, const QString& viewName);
  void applyPreset(int index);
  void selectAndApplyPreset(int puid);
  void updatePresetIcon(PresetItem* item);
  void updatePresetThumbs();
  // Only the entries of the preset applied last show the applied dot.
  void markApplied(int puid);
  PresetItem* currentPresetItem();
  PresetItem* getFirstItem();
  // Gives entry index the selected state and look without counting as a click.
  void setCurrentPreset(int index);
  void disablePresets(bool disabled) { presetsDisabled = disabled; }
  // The entry at index, or null.
  KVPresetItemWidget* entryAt(int index) const;
  QMap<int, KVPresetInfo> getPresetsInfo(const QString& collection);
  void getHistogram(int puid, QString& first, QString& second);
  void clearHistogram();

  // The database glue and collection loading.
  bool dbSync(bool force);
  int loadPresetsOfCollection(const QString& collection, const QString& productKey);
  bool collectionRecordedInDB(const QString& collection, const QString& productKey);
  void recordPresetInDB(PresetItem* item);
  void removeRecordFromDB(int puid);
  void removeSnapshotsFromDB();
  void updatePresetParamsInDB(int puid, const piParam& params);
  // The database module, created on first need; null when its file cannot
  // be used (the user was told once, and presets are listed from files).
  KvPresetsDatabase* ensureDatabase();

  // What the panel asks the user through (tests replace the dialogs).
  void setDialogs(const KvPresetsDialogs& seam) { dialogs = seam; }

  // Saving and files.
  void autoSavePreset(const QString& name, const QString& workflow, const QString& collection);
  void loadPresetFromFile(const QString& path, const QString& collection);

  void retranslateUi() {}
  void clearSettings() {}
  void updatePresetThumbView(PresetItem*) {}

  virtual void updatePresets(bool withProgress);
  virtual void setupInfoBox();
  virtual void clearInfoBox();
  virtual void displayPresetInfo(PresetItem* item);

 signals:
  void preProcDone();
  void snapshotEntered(QString name, int index);
  void presetEntered(QString name, int index, QPixmap preview);
  void presetApplied();
  void progress(int percent);
  void quickLookClicked(QString collectionName);

 public slots:
  void doPresetEntered(PresetItem* item);
  void doPresetExit(PresetItem* item);
  void doUpdate() {}
  void addSnapshot();
  void reReadSettings() {}
  void recreateDB();
  void doSavePreset();
  void doEditPreset();
  void doDeletePreset();
  void doImportPreset();
  void doImportFromInternet();
  void doExportPreset();
  void doPresetClicked(PresetItem* item);
  void doAddNewCollection();
  void doRemoveCollection();
  void doRenameCollection();
  void doCollectionChanged(QListWidgetItem* currItem_p, QListWidgetItem* prevItem_p);
  void doFavorite(PresetItem* item);
  void doQuickView();
  void showPreviouslyApplied();
  void showSnapshots();
  void showFavorites();
  void handleViewFilter(int index);

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Makes the database module with the product key and the main window's
  // presets-database folder; null without a main window.
  virtual KvPresetsDatabase* createDatabase(const QString& productKey);

 private:
  void setupMenus();
  void setupUi();
  void setupPresetsUi();
  void setupConnections();

  // Collections: the folder of a collection name when the name is one
  // plain folder name directly under the presets root, else empty.
  QString collectionFolder(const QString& name) const;
  // Asks for a collection name until one is accepted; false when cancelled
  // or left empty. Refused names show their message and ask again.
  bool askCollectionName(const QString& title, const QString& label, const QString& initial,
                         bool newCollection, QString* name);
  // Makes current the first row whose text is name; with quiet, without
  // reporting the change (so nothing is loaded).
  void selectCollectionRow(const QString& name, bool quiet);
  // No collection row highlighted, without reporting it.
  void clearCollectionSelection();
  // Makes the entry for one listed record.
  void addEntry(PresetItem* item, const QString& name, int index);
  // Connects an entry's signals to the panel, as every listing does.
  void connectEntry(KVPresetItemWidget* entry);
  // An entry for a saved or loaded item at index: in the place of the entry
  // there, or at the end; with its icon.
  void showEntryAt(PresetItem* item, const QString& name, int index);
  // The file of a preset of that base name in the collection's folder;
  // empty when the collection is no folder directly under the presets root.
  QString presetFilePath(const QString& collection, const QString& baseName) const;
  // What a save may do to the preset file at path.
  enum class Replacing {
    Free,       // no file there (or no path yet)
    Refused,    // a maker's preset: the user was told to use another name
    Declined,   // a user's preset the user chose to keep
    Confirmed,  // a user's preset the user chose to overwrite
  };
  // Asks what the file at path may become: a maker's preset is refused, a
  // user's asks the overwrite question; no file asks nothing.
  Replacing askReplacing(const QString& path);
  // The index of the entry shown for the file at path, or -1.
  int entryOfFile(const QString& path) const;
  // Removes the collection's database records of the file at path.
  void removeRecordsOfFile(const QString& collection, const QString& path);
  // Steps 6 on of a save, for the accepted dialog; the entry of a file
  // replaced gives its place to the new one.
  void savePreset(const KvSavePresetDialog& dialog, const QString& name);
  // Into item: the effect's current groups, the window's block refreshed
  // from them, and the effect's name (a save and a snapshot take these).
  void takeCurrentSettings(PresetItem* item);
  // Reads the preset files of a collection that is not recorded (or not
  // wholly: files recorded already are skipped) and records them in one
  // transaction; the number of presets read, -1 when the database did not
  // take them (the user was told, the first time; nothing of them is stored).
  int importCollection(const QString& collection, const QString& productKey);
  // At a start without the one-time import: every imported collection's
  // preset files that have no row (rows lost or deleted) and give a preset
  // are recorded again, said in one line on stderr and in the trace.
  void recordMissingPresets();
  // Lists a collection straight from its files, without the database; the
  // number of presets read.
  int listPresetFiles(const QString& collection, const QString& productKey);
  // Records the item under the first free variant of its PUID; the
  // database's error text, empty when it was stored.
  QString recordItem(KvPresetsDatabase* db, PresetItem* item);
  // What the new database module found at its file: a new or replaced file
  // asks for the import of every collection; a replaced or unusable one is
  // told to the user (once), and an unusable one is given up.
  void takeOpening(const KvDatabaseOpening& opening);
  // Whether the collection's import committed into the file in use.
  bool isImported(const QString& collection) const;
  void markImported(const QString& collection, bool imported);

 public:
  QToolButton* snapshotButton = nullptr;
  QToolButton* quickViewButton = nullptr;
  QToolButton* presetOptionsButton = nullptr;
  QVBoxLayout* mainLayout = nullptr;
  QGroupBox* bottomBar = nullptr;
  QVBoxLayout* presetEntryLayout = nullptr;
  QScrollArea* presetScrollArea = nullptr;
  QFrame* presetEntryFrame = nullptr;
  QVector<KVPresetItemWidget*> presetWidgets;
  int selectedIndex = 0;
  int hoveredIndex = -1;
  QAction* saveAction = nullptr;
  QAction* deleteAction = nullptr;
  QAction* importAction = nullptr;
  QAction* exportAction = nullptr;
  QAction* editAction = nullptr;
  QMenu* presetOptionsMenu = nullptr;
  QAction* showFavoritesAction = nullptr;
  QAction* showAppliedAction = nullptr;
  QAction* showSnapshotsAction = nullptr;
  QMenu* presetViewMenu = nullptr;
  QComboBox* viewCombo = nullptr;
  KvPresetWindowInterface* mainWindow = nullptr;  // not owned
  MyImageData* imageData = nullptr;    // not owned
  QString presetsRoot;
  QStringList presetFiles;
  int presetCount = 0;
  // The PUID of the preset (or snapshot) applied last, while there is one.
  bool anyApplied = false;
  int appliedPuid = 0;
  bool thumbnailsPending = true;
  bool showPreviews = true;
  bool presetsDisabled = false;
  QListWidget* collectionList = nullptr;
  QToolButton* collectionOptionsButton = nullptr;
  QAction* newCollectionAction = nullptr;
  QAction* deleteCollectionAction = nullptr;
  QAction* renameCollectionAction = nullptr;
  QMenu* collectionMenu = nullptr;
  QStringList collectionNames;
  QString currentCollection;
  QString productKey;
  QString currentView;
  KvPresetsDatabase* database = nullptr;  // owned
  bool databaseUnusable = false;          // its file could not be used: none is made again
  bool syncing = false;                   // dbSync is importing every collection
  bool importsFailed = false;             // an import did not get in: none is tried again
  KVFilterParamGroupMap savedParamGroups;  // owned: released before the next hover
  QLabel* infoTitleLabel = nullptr;
  QFrame* infoBox = nullptr;
  QLabel* nameCaption = nullptr;
  QLabel* nameLabel = nullptr;
  QLabel* createdByCaption = nullptr;
  QLabel* createdByLabel = nullptr;
  QLabel* categoryCaption = nullptr;
  QLabel* categoryLabel = nullptr;
  QLabel* descriptionCaption = nullptr;
  QTextEdit* descriptionText = nullptr;

 private:
  KvPresetsDialogs dialogs;
};
