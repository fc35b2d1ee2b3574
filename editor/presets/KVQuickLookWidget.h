#pragma once
// The full-window browser of preset thumbnails. The main window creates it
// over its client area with the presets of the current collection; the
// browser shows a header bar of search controls and a scrolling grid of
// cells (thumbnail, favourite star, name). The grid is built at once with
// placeholder pictures; the thumbnails, which may each cost an effect run
// on the image, are filled a few at a time and further as the user
// scrolls. A search hands its database records to reCreateUI, which
// rebuilds the grid. Hidden until the caller shows it; GUI thread only.
//
// Bodies: KVQuickLookWidget.cpp (construction, grid, fill, scrolling,
// closing), KVQuickLookSearch.cpp (the searches, history, favourites,
// marks and the similar-preset mode) and KVQuickLookOverlay.cpp (the
// original-image overlay and the cell decorations).

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

#include "presets/KVDBSearchCriteria.h"
#include "presetsdb/KVDBTypes.h"

class KVClickableLabel;
class KVDBModuleEffect;
class KvPresetWindowInterface;
class KvPresetsDatabase;
class KvSlider;
class PresetItem;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPropertyAnimation;
class QResizeEvent;
class QScrollArea;
class QToolButton;

class KVQuickLookWidget : public QFrame {
  Q_OBJECT

  friend struct KVQuickLookTestAccess;

 public:
  // Makes the browser's database connection from the product key and the
  // main window's presets-database folder; the browser owns what it gets.
  using DatabaseFactory = std::function<KvPresetsDatabase*(const QString& productKey, const QString& folder)>;
  // Tests replace the database; an empty factory restores the database
  // module. The constructor calls it, so a subclass could not.
  static void setDatabaseFactory(DatabaseFactory factory);

  // The presets are not owned. The parent is the main window, which also
  // serves the presets (thumbnails); without one the presets render none.
  KVQuickLookWidget(QSize windowSize, QVector<PresetItem*> presets, QString collection, QString workflow,
                    QWidget* parent = nullptr);
  ~KVQuickLookWidget() override;

  // Replaces the grid with one cell per record (the presets cache's item
  // of the record's PUID, made when missing); deletes every record and
  // empties the vector. The caller schedules the fill.
  void reCreateUI(QVector<KVDBModuleEffect*>& records);
  // Empties the grid and resets the fill state; the search history stays.
  void doClear();
  // Does nothing (the main window calls it while it is destroyed).
  static void clear();
  // Ignores the size and closes the browser.
  void handleWindowSizeChanged(QSize size);
  void setBeforeImage(QImage image);

  // The searches' guard and run, and the similar-preset mode.
  bool safeToStartSearch();
  void doSearch(KVDBCurrentGetStrategy strategy, QString text);
  void enterPresetSelectForSearchMode();
  void exitPresetSelectForSearchMode();
  void searchByWeightedColor(QMap<float, QColor> palette);
  void searchByDominantColor(QColor colour);
  void searchByPUIDs(QVector<int> puids);
  // The original-image overlay and the cell decorations.
  void setupOrigAnimation();
  void add5ColorPalette(QHBoxLayout* row, PresetItem* preset, int width);
  KVClickableLabel* createMarkButton(int puid, QString name);
  KVClickableLabel* createSearchButton(int puid, QString name);

  const QVector<PresetItem*>& shownPresets() const { return presets; }

 signals:
  void presetClicked(int puid, QString aWorkflow, QString aCollection);
  void quicklookClosed();
  // Declared only: nothing emits it.
  void quicklookSearched(QVector<PresetItem*> presets, QString text);

 public slots:
  // Hides the overlay, stops the fill, emits quicklookClosed and hides.
  void closeQuicklook();
  void handleLabelClicked(KVClickableLabel* label);
  void findSimilarClickedByHue(KVClickableLabel* label);
  void findSimilarClicked(KVClickableLabel* label);
  void handleColorPaletteClicked(KVClickableLabel* label);
  void markClicked(KVClickableLabel* label);
  // One fill pass: the thumbnails after the last one handled, up to the
  // load limit; events are let through once per row.
  void rePopulateImages();
  // Asks again for the thumbnails a fill found missing.
  void rePopulateMissingImages();
  void pickItemForSimilarSearch();
  void pickColorToSearch();
  void handleOrigClicked(KVClickableLabel* label);
  void searchByKeywords(QString text);
  void searchByCollection(const QString& collection);
  void searchByHue(float hue);
  void searchByHue(KvSlider* slider);
  void searchRandom();
  void handleMarkedItems();
  void showOriginalImage();
  void showHistoryItems();
  void showFavorites();
  void gotoLastSearch();
  void handleFavClicked(KVClickableLabel* label);
  // A scroll down of more than min(thumbSize, 400) since the last step, or
  // a press on the slider, lets the fill reach one row and one preset more.
  void handleScroll(int value);
  void handleScrollSlider();
  void doStop();
  // The end of the keyword pause: the text typed meanwhile is searched.
  void reAllowTextSearch();
  void delayedSearchByWeightedColor();
  void delayedSearchByDominantColor();
  void handleViewFilter(int index);

 private slots:
  // Searches the text last typed unless the pause holds it back (its end
  // runs it) or a search or fill runs (then 50 ms later).
  void runPendingKeywordSearch();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The first fill reaches index 7, or 11 in windows taller than 799.
  int initialLoadLimit() const;
  // One cell for the preset at index: thumbnail, star and name, placed by
  // row and column. The constructor's cells name in a 12-pixel font, the
  // rebuilt ones are centred.
  void addCell(PresetItem* preset, int index, bool rebuilt);
  // The header bar: its controls with the mask style and the header font,
  // the workflow's collections with the given one current.
  void buildHeader(const QString& collection, const QString& workflow, const QString& maskStyle, const QFont& font);
  // A 23 x 23 header button (an empty icon size keeps the default).
  QToolButton* headerButton(const char* picture, QSize iconSize, const char* tip, const char* slot,
                            const QString& style);
  // A new, empty grid in the scroll area.
  void newGrid();
  // The end of every search: without records nothing changes (a keyword
  // search shows an empty grid that says so); otherwise the grid is rebuilt
  // from them (which frees them), filled 10 ms later. Either way the search
  // shown is kept in the history unless "back" is re-running it.
  bool showResults(QVector<KVDBModuleEffect*>& records, const KVDBSearchCriteria& search);
  // The grid emptied, with one line saying that no preset holds text.
  void showNoMatch(const QString& text);
  // The first shown preset whose name is the label's; null when none is.
  PresetItem* presetNamed(const KVClickableLabel* label) const;
  // A favourite's (or a plain) star at 15 x 15.
  static QPixmap starPixmap(bool favourite);
  // A picture of the resources scaled to side x side.
  static QPixmap iconPixmap(const char* path, int side);
  // More of the grid may be filled: a row and one preset, 20 ms later.
  void extendLoadLimit(int scrollValue);

  int thumbsPerRow = 4;
  int thumbSize = 0;
  QSize windowSize;
  bool populating = false;
  bool pickForSimilar = false;
  bool textSearchAllowed = true;
  QString keywordText;          // the text last typed in the keyword field
  bool keywordPending = false;  // keywordText is not searched yet
  QLabel* noMatchLabel = nullptr;  // in the grid after a keyword search without result
  QFrame* toolbar = nullptr;
  QList<KVClickableLabel*> thumbLabels;
  QList<KVClickableLabel*> paletteLabels;
  QScrollArea* scrollArea = nullptr;
  QFrame* gridFrame = nullptr;
  QGridLayout* gridLayout = nullptr;
  QImage beforeImage;
  QPropertyAnimation* origAnimation = nullptr;
  KVClickableLabel* origLabel = nullptr;
  int lastScrollValue = 0;
  int loadLimit = 7;
  int lastLoadedIndex = -1;
  bool loadingActive = false;
  bool searchRunning = false;
  QLabel* workflowsLabel = nullptr;
  QComboBox* workflowCombo = nullptr;
  QLabel* collectionsLabel = nullptr;
  QComboBox* collectionCombo = nullptr;
  QLineEdit* keywordsEdit = nullptr;
  QLabel* keywordsLabel = nullptr;
  QComboBox* viewFilterCombo = nullptr;
  QToolButton* lastSearchButton = nullptr;
  QToolButton* markedButton = nullptr;
  QToolButton* favoritesButton = nullptr;
  QToolButton* originalButton = nullptr;
  QToolButton* historyButton = nullptr;
  QToolButton* randomButton = nullptr;
  QToolButton* closeButton = nullptr;
  QToolButton* stopButton = nullptr;
  QToolButton* colorPickButton = nullptr;
  QToolButton* similarButton = nullptr;
  KvPresetWindowInterface* mainWindow = nullptr;
  QVector<PresetItem*> presets;
  QVector<int> missingThumbs;
  QVector<KVDBSearchCriteria> searchHistory;
  bool recordHistory = true;
  QMap<float, QColor> searchPalette;
  QColor searchColor;
  KvPresetsDatabase* db = nullptr;
};
