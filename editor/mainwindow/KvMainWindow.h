#pragma once
// The editor's only top-level window. Start-up builds it once on the image
// planes it obtained and either shows it or drives it without showing it
// (host without interface, batch). The window owns the image data, the
// filter engine, the views, the navigator, the presets panel, the undo
// history, the update checker and the quick-look browser, and it is the hub
// through which they talk: every connection between them is made by the
// window (setupConnections, and split for a second view), by name.
//
// Bodies live in several files: KvMainWindow.cpp (construction, settings,
// folders, tear-down), KvMainWindowLayout.cpp (widgets, actions, menu,
// connections, links), KvMainWindowParts.cpp (the small entry points that
// construction reaches), KvMainWindowMasks.cpp, KvMainWindowTools.cpp and
// KvMainWindowUndo.cpp (masks, mask tools and picks, undo and redo),
// KvMainWindowLoupe.cpp (the loupe) and KvMainWindowPresets.cpp (preset
// previews, the quick-look browser and snapshots).

#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QColor>
#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

#include <functional>
#include <memory>

#include "KVPImage.h"
#include "filterengine/KVFilterParams.h"
#include "mainwindow/KvHistory.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindowInterface.h"
#include "piParam.h"
#include "presets/KvPresetWindowInterface.h"

class QAbstractButton;
class QButtonGroup;
class QCloseEvent;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPropertyAnimation;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;
class QXmlStreamReader;
class QAction;

class MyImageData;
class KvPresets;
class KVPresetPreviewWidget;
class ImageView;
class NavView;
class PresetThumb;
class KVQuickLookWidget;
class KVFirstTimeUI;
class KVFiltersAndEffectsModule;
class KvUpdateManager;
class KvWindowDelegate;
class KvSlider;
class PresetItem;

// One parameter snapshot: the window owns the copied groups.
struct KvSnapshot {
  KVFilterParamGroupMap groups;
};

class KvMainWindow : public QDialog, public KvMainWindowInterface, public KvPresetWindowInterface {
  Q_OBJECT

  // Tests reach the window's private state through this. It is defined
  // once, in editor/mainwindow/tests/mainwindow_test_support.h: extend it
  // there rather than defining another.
  friend struct KvMainWindowTestAccess;
  friend struct KvMainWindowViewsTestAccess;

 public:
  static constexpr int kMaxViews = 2;
  static constexpr int kNumMasks = 7;
  // Range and maximum of every progress record the window builds.
  static constexpr int kProgressRange = 100000;
  // The tool command of the paint brush (brush dots, mouse mode 11).
  static constexpr int kPaintToolCommand = 8;
  // The tool command of the smart brush (keep and cut strokes, mode 9).
  static constexpr int kSmartBrushToolCommand = 6;

  // The planes stay the caller's and must outlive the window; the final
  // apply writes into them. The block is copied. With noUI the window is
  // never shown and init2 runs before the constructor returns. Throws the
  // image data's text when the screen images cannot be allocated.
  KvMainWindow(unsigned char* plane0, unsigned char* plane1, unsigned char* plane2, int rowBytes, int width,
               int height, int mode, piParam* params, bool noUI);
  ~KvMainWindow() override;

  // ---- construction stages and settings --------------------------------
  void init(piParam* params);
  // Without a stored (or readable) "geometry" a window that is shown opens
  // on the whole available area of its screen.
  void readSettings();
  void writeSettings();
  // Where a window of the given place and minimum size goes in a screen's
  // available area: the same place when it lies inside, moved inside when
  // its size fits, a null rectangle when it cannot fit.
  static QRect placeOnScreen(const QRect& place, const QSize& minimum, const QRect& area);

  // ---- installed folders (under the data root) and the user's folders ---
  QString filtersPath() const;
  QString pluginsPath() const;
  QString masksPath() const;
  QString grainPath() const;
  // Presets root in the user's writable location; a first start copies the
  // installed collections there.
  void setPresetsFolder();
  // The presets database folder (the user's application data + "/Data/").
  QString presetsDBLocation() const;

  // ---- start modes, apply path and progress -----------------------------
  bool doPreProcessing(int type);
  bool isOKToExit();
  void doProgressProc(long current, long total);
  int doProgressDlgProc(long current, long total, bool closeAtEnd);

  // ---- parameters and presets into the engine ---------------------------
  void initWithParameters(piParam* params);
  void setParams(piParam* params) override;
  void loadParams();
  void initWithDefaultParams();
  void saveLastUsedSettings(QString name);
  void updateFEWithParams();
  void saveCurrentSettings();
  KVFilterParamGroupMap feParams();
  void feParamReset();
  // The engine's parameters exactly as the groups (a snapshot of them) hold
  // them, shown in the panel, and the block from them.
  void restoreFEParams(QMap<QString, KVFilterParamGroup*> groups) override;
  // The snapshot's parameters into the engine: its stored groups when the
  // cache holds them, else its block through the delegate.
  void applySnapshotParams(int puid);
  // The snapshot the presets panel has just taken: applied as applySnapshot
  // does, but without opening the panel's default groups.
  void applyTakenSnapshot(PresetItem* item) override;
  void setDefaultParams();
  // The values of the preset read at start-up (presetValues) into the
  // engine, by control kind as a preset click applies them; nothing when
  // no preset was read.
  void pushReadPreset();
  void readPreset(QString text);
  // Reads a preset file into presetValues through the presets panel's
  // reader (PresetReader), so batch and host preset runs apply what a click
  // in the panel applies. True only when a group with a non-empty key
  // gained a value; otherwise the reason is reported (2008), presetValues
  // stays as it was and false is returned.
  bool readPresetFile(const QString& path);
  int readPresetElement(QXmlStreamReader& reader, int major, int minor);
  void readPresetElements(QXmlStreamReader& reader);
  void readParameters(QXmlStreamAttributes attributes);
  // False, with the engine untouched and the reason in presetReadError,
  // when the item's file gives no preset (it cannot be read, is damaged or
  // cut short).
  bool reReadPresetAndUpdateFEParams(PresetItem* item) override;
  // applyPreset, telling whether it applied; a refusal is told in a box.
  bool tryApplyPreset(PresetItem* item) override;
  void updateFEWithPresetParams(PresetItem* item);
  void randParams(piParam* params);
  void setRandomParams();

  // ---- effect list --------------------------------------------------------
  void createFilterItems();
  void showFilters();

  // ---- layout, status tip, links ------------------------------------------
  void setupUI(QImage* viewImage, QImage* previewImage);
  // Widens the parameter column beyond its usual 262 when its parts need
  // it: the effects list, the header above the panel, and the panel's rows
  // beside the vertical scroll bar.
  void fitParameterColumn();
  void createActions();
  void createMenu();
  void setupConnections();
  void provideTip(int tip);
  void updateStatusTip(QString text, bool show);
  void clearStatusTip();
  QFont getFont();
  void forceOpenDefaluts();
  void setVFxColorHist(QString a, QString b, bool c);
  bool isBuiltInCollection(const QString& name);
  void prophotoToDeviceOrSRGB(unsigned char* src, unsigned char* dst) override;

  // ---- views and view modes -------------------------------------------------
  void switchToView(int type);
  bool spaceKey(bool pressed);
  QImage* getViewImagePtr();
  ImageView* getImageViewPtr();
  void updateView(QRect& rect, int mode);
  void split(int from, int to);
  void unsplit(int from, int to);
  void updateSplitButtons(int type);
  void gotoPreviewMode();
  void addViewButton(QHBoxLayout* layout, QButtonGroup* group, QAbstractButton* button, int id);
  void removeViewButton(QHBoxLayout* layout, QButtonGroup* group, QAbstractButton* button);
  void moveViewButton(QAbstractButton* button, QHBoxLayout* fromLayout, QButtonGroup* fromGroup,
                      QHBoxLayout* toLayout, QButtonGroup* toGroup, int id);
  void createTrimapViewButton();
  void createMaskViewButton();
  void createMaskView2Button();
  void createPreview2Buttons();

  // ---- zoom, side panels, keys ------------------------------------------------
  void createZoomButtons();
  void zoomChanged();
  void handleKeyPressEvent(QKeyEvent* event);
  void evaluateFilterForZooming();

  // ---- masks ------------------------------------------------------------------------
  void createDftMask();
  void setupMaskForSelAdj(int index);
  void selectiveBrushChanged(int index);
  void resetMask(int index);
  void resetMasks();
  void updateMaskView();
  // Size of the mask thumbnail for an image: 180 on its longer side, the
  // shorter truncated, never below 1.
  static QSize maskThumbnailSize(int width, int height);
  // The level a fill command writes: 0 below 0, even values up to 254.
  static int maskFillValue(int fillValue);
  void setupMaskForFilter(QString effect, int index);
  void createMasksForFilter(QString effect);
  void resetMasksForFilter(QString effect);
  void deallocMasks();

  // ---- tools, brushes, cursors --------------------------------------------------
  void setMouseMode(KvImage::MMODE mode);
  void setBrush(KvImage::MMODE mmode, KvImage::BRUSHMODE bm, int type, int lineWidth, float value);
  void setBrushType(int type);
  void setFillType(int type);
  void setBrushValue(int value);
  void setGradientEndValue(int value);
  void setBrushCursor(KvImage::MMODE mmode, int size, int edge, double scale);
  void saveToolState();
  void restoreToolState();
  void updateButtonsEnable();
  void updateToolsEnable();
  void createToolButtons();

  // ---- undo and redo ----------------------------------------------------------------
  void doUndo(const kvHistData& record) override;
  void doRedo(const kvHistData& record) override;
  void updateParamUndoRedoButtons();

  // ---- snapshots, quick look, preset previews ---------------------------------------
  void initPresetPreview();
  int previewSize() override;
  QImage procPresetThumbView(PresetItem* item) override;
  bool okToClick();
  bool okToHover();
  void issueSnapshotCmd();

  // ---- KvMainWindowInterface ---------------------------------------------------------
  KVFilterModuleInterace* filterEngine() override;
  QFileInfo currentEffectFile() override;
  piParam* currentParams() override { return &params; }
  KvImage* activeCanvas() override;
  void getIccInfo(KVICCInfo* info) override;
  // Switches the tool group on (its usage check boxes), as a change of one
  // of its sliders does while the engine ticks groups.
  void maskStrokeStarted() override;

  // ---- KvPresetWindowInterface (the rest are the members above) --------------------
  QString currentEffectName() override { return currentFilter; }
  void setSpaceKeyEnabled(bool enabled) override { spaceKeyEnabled = enabled; }
  void setProgressText(const QString& text) override { progressText = text; }
  QString presetsDatabaseFolder() override { return presetsDBFolder; }

  // ---- accessors -------------------------------------------------------------------------
  MyImageData* getImageData() const { return imageData; }
  KvPresets* getPresetsPanel() const { return presetsPanel; }
  NavView* getNavView() const { return navView; }
  KVQuickLookWidget* getQuickLook() const { return quickLook; }
  int getNumViews() const { return numViews; }
  bool isNoUI() const { return noUI; }
  bool isReady() const { return ready; }

  // ---- members read or written by start-up, the presets panel and the image data ----
  // Outcome for start-up: 0 applied, 1 cancelled, -1 apply failed.
  int resultCode = -1;
  // The product parameter block (by value).
  piParam params{};
  // Set by start-up in host mode: the block comes from the host.
  bool paramsFromHost = false;
  // Set by start-up in file mode: asked when OK is pressed, before the final
  // render; false keeps the window open (the check has told the user why).
  std::function<bool()> okCheck;
  // Root folder of the preset collections.
  QString presetReadError;  // why the last preset item read gave no preset
  QString presetsFolder;
  // Folder of the presets database, ending in "/".
  QString presetsDBFolder;
  // Text shown with the progress bar (the presets panel sets it).
  QString progressText;
  // While false the space key does nothing.
  bool spaceKeyEnabled = true;
  // Name and script file of the current effect.
  QString currentFilter;
  QFileInfo currentFilterFile;
  // The filter engine, owned.
  KVFiltersAndEffectsModule* engine = nullptr;
  // The product delegate, not owned.
  KvWindowDelegate* delegate = nullptr;

 signals:
  void modeChange(QRect& rect, int mode);
  void requestUpdate(QRect& rect);
  void requestParamUndoRedo(int cmd);
  void requestTrimapUndoRedo(int cmd);
  void requestUndoRedo(int histCmd, int histType);
  void compute(int cmd);
  void paramsChanged();
  void windowClosed(bool aOK);
  void fgColorPicked(QRgb& pixel);
  void bgColorPicked(QRgb& pixel);
  void anchorColorPicked(QRgb& pixel);
  void requestViewImage(int viewMode);

 public slots:
  void setEnableUndoReDo(int histStatus);
  void setEnableTrimapUndoReDo(int histStatus);
  void applyPreset(PresetItem* item);
  void applySnapshot(PresetItem* item);
  void doViewChanged();
  void okClicked();
  void okForPixdeck();
  void cancelClicked();
  void onPaintCirclesCompleted();
  void doResetAll();
  void previewSnapshot(QString name, int index);
  void previewPreset(QString name, int index, QPixmap pixmap);
  void hidePresetPreview();
  void handlePresetClicked(int aIndex, QString aWorkflow, QString aCollection);
  void handlePresetItemApplied();
  void setupPreviewAnimation();
  void showFirstTimeUI();
  void focedShowFirstTimeUI();
  int callDoFilter();

 private slots:
  void doPreferences();
  void checkForUpdate();
  void getUserGuide();
  void goToSupportUrl();
  void goToProductUrl();
  void goToGalleryUrl();
  void goToForumUrl();
  void goToTutorialUrl();
  void doAbout();
  void doSaveAlpha();
  void doLoadAlpha();
  void doDumpTrace();
  void doClearTrace();
  void init2();
  void doQuickLook();
  void toolButtonClicked(int id);
  void resetTrimap();
  void setBrushSize(int size);
  void undoToolButtonClicked();
  void redoToolButtonClicked();
  void captureSnapshot();
  void onUndoRedoRequest(int histCmd, int histType);
  void doDisplayOriginal(bool mousePressed);
  void previewButtonPressed(int id);
  void showOriginal();
  void showProcessed();
  void doSplitView(int id);
  void setActiveView(int id);
  void doModeChanged(QRect& rect);
  void computeClicked();
  void computeCompleted(int cmd);
  void computeStarted(int cmd);
  void computeFailed(int cmd);
  void zoomIn();
  void zoomOut();
  void zoom400();
  void zoom300();
  void zoom200();
  void zoom100();
  void zoom50();
  void zoomFit();
  void toggleZoom();
  void handleResizeTimerEvent();
  void handleFilterSelectedFromFETimer();
  void doSliderChange(KvSlider* slider);
  void doRandParams();
  void doApplyEffect();
  void moveLeftSplitter();
  void moveRightSplitter();
  void undoTrimapChange();
  void redoTrimapChange();
  void changeBrushSize(int size);
  void maskAdjustVignetteSize(double vSize);
  void maskAdjustStrength(double vStrength);
  void maskAdjustFeatherSize(double fSize);
  void preview2ButtonClicked(int id);
  void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd);
  void drawAlphaFlood(QPoint& p0, int trValue);
  void updateView(QRect& rect);
  void updateActiveView(QRect& rect);
  void viewRectChanged(QRect& rect, int dec, int id);
  void setAutoComp(bool bAuto);
  void doBrushModeChange(int bm, int tmVal);
  void handleFilterUIChanged();
  void updateProgressBar(int portion, int total);
  void showUserInfo(QString text);
  void onFilterUISignaled(int tid, double value, QString grpName, QString paramName);
  void onFilterUIGroupChanged(QString grpName, bool newState);
  void fillMaskWith(int fillValue);
  void filterItemSelected(QListWidgetItem* item);
  void filterItemSelectedFromFE(QListWidgetItem* item);
  void filterAtIndexSelected(int idx);
  void onFilterDone();
  void onSelectCenter(QString groupName, QString paramName);
  void onSelectColor(QString groupName, QString paramName);
  void onPositionSelected(QPoint& pos);
  void onDrawGradientLine(QPoint& startPos, QPoint& endPos, int width);
  void onSelectFilterItem(QString aEffectName);
  void onFreeMask(int id);
  void changePhotoBG();
  void handleResize();
  void handleLeftPanelBtn();
  void handleRightPanelBtn();
  void handeTabSelection(int tab);
  void enterLoupeMode();
  void exitLoupeMode();
  void setLoupeAt(QPoint& pos, bool aUpdateParams);
  void setLoupeAt(QPoint& pos);
  void handleQuicklookClosed();
  void handleQuickLook(QString text);
  void redoLoupe();
  void handleMainSplitter(int pos, int index);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  // A new 8-bit indexed mask of the image size filled with 0, with the grey
  // colour table, and its record (origImage the record itself). Throws
  // KvImageDataError with the out-of-memory text; nothing is made then.
  void createMask(QImage** mask, KVPImage** record);
  // The record over a mask's pixels (type 65, one plane, flags 2); its
  // origImage is the record itself or none.
  static KVPImage* newMaskRecord(QImage* mask, int width, int height, bool selfOrigin);
  // An 8-bit indexed image of the size; null or a null image when memory
  // runs out.
  static std::unique_ptr<QImage> allocateMaskImage(int width, int height);
  // Asks the image data to redraw the whole original image.
  void redrawWholeImage();
  // applySnapshot, opening the panel's default groups or not.
  void applySnapshotItem(PresetItem* item, bool openDefaultGroups);
  // Every view showing the original draws it anew at the preview's current
  // region and reduction.
  void redrawOriginalViews();
  // Mouse mode and its cursor on the window and every view.
  void setToolMode(KvImage::MMODE mode);
  // Stroke or fill mode with a label (1 keep, 0 cut, 2 compute) on every view.
  void setLabelledTool(KvImage::MMODE mode, int label);
  // Tool commands 0 to 5: the keep, cut and compute brushes and fills.
  void selectMaskTool(int command);
  // One undo (request 2) or redo (3) of a step: back to (or on to) a
  // state of effect; a mask step also moves the history of the mask it
  // edited.
  void stepHistory(const QString& effect, const kvHistData& step, int request);
  // The current mask's first state, when its history holds none yet: what
  // its first edit is undone to.
  void recordMaskBase();
  // The undo (1) and redo (2) the brush panel offers: the window's own,
  // while its last step (or the next to redo) is an edit of this brush's
  // mask.
  int maskToolStatus() const;
  // Connects a canvas the way every view's canvas is connected.
  void connectCanvas(KvImage* canvas);
  // Maximised on the available geometry of the window's screen.
  void openOnAvailableScreen();
  // Keeps a restored window on its screen: a place saved on a larger screen,
  // or one Qt moved down below the title bar it assumes, would leave the
  // button bar off it. Moved into the available area when it fits there,
  // else opened as on a first start.
  void keepOnScreen();
  // Copies every installed preset collection (a folder or file of
  // installed) that root lacks into root; true when nothing failed.
  static bool copyMissingCollections(const QString& installed, const QString& root);
  // Removes staging folders beside root that no running copy uses.
  static void removeStaleStaging(const QString& root);
  // Moves from to to unless to exists (then EEXIST); 0 or the errno.
  static int renameNoReplace(const QString& from, const QString& to);
  // One file or folder (links left out), and a folder's whole content.
  static bool copyEntry(const QFileInfo& from, const QString& to);
  static bool copyFolder(const QString& from, const QString& to);
  // Releases everything the window owns, in tear-down order; also undoes a
  // construction that threw.
  void tearDown();
  // Effect selection: a new panel frame, the engine set up with
  // currentFilterFile and the list's tool tip; returns the effect's
  // information.
  KVFilterInfo setupSelectedFilter();
  // currentGroups from the engine, then the first tool control into
  // toolGroup, toolKind, toolParam and toolBrushKind; false (all kept)
  // without one.
  bool findToolControl();
  // The group's tool control, when it has one, becomes the window's.
  bool adoptToolControl(const QString& groupKey, const KVFilterParamGroup* group);
  // The selective brush (mask index) of a brush kind code (23 to 28); -1
  // for any other code.
  static int selectiveBrushOf(int kind);
  // Start types: whether list row 0 holds an installed effect, and its
  // selection without rendering and without an undo record.
  bool hasFirstEffect() const;
  void selectFirstEffectQuietly();
  // The final apply of okClicked (fromOk) and okForPixdeck.
  void finalApply(bool fromOk);
  // A named zoom of the menu: the first view at value, its label on the
  // zoom button, then zoomChanged; nothing when the view is already there.
  void applyNamedZoom(double value, const QString& label);

  // ---- state (construction) -------------------------------------------------------
  QString zoomText = QStringLiteral("100%");
  bool progressShown = false;
  // When the progress bar last took a new value.
  QElapsedTimer progressShownAt;
  bool ready = false;
  bool depthMapReady = false;
  int toolCommand = -1;
  int brushSize = 100;
  int brushValue = 255;
  float brushEdgeAwareness = 0.5f;
  int gradientEndValue = 0;
  float brushHardness = 0.1f;
  float brushOpacity = 0.25f;
  ImageView* views[kMaxViews] = {nullptr, nullptr};
  QImage* viewImages[kMaxViews] = {nullptr, nullptr};
  int numViews = 1;
  bool closing = false;
  MyImageData* imageData = nullptr;
  int imageWidth = 0;
  int imageHeight = 0;
  QVector<KvSnapshot> snapshots;
  NavView* navView = nullptr;
  KvPresets* presetsPanel = nullptr;
  QTimer* resizeTimer = nullptr;
  QTimer* filterSelectTimer = nullptr;
  KvUpdateManager* updateManager = nullptr;
  QString toolGroup;
  QString toolParam;
  QString toolKind;
  // The brush kind (codes 23 to 28) the tool control's special text names,
  // -1 when it names none.
  int toolBrushKind = -1;
  bool selectingProgrammatically = false;
  bool effectApplied = false;
  int selectiveBrush = 0;
  KvHistory* history = nullptr;
  bool applying = false;
  bool applyingPreset = false;
  QProgressDialog* preProcessDialog = nullptr;
  QProgressBar* progressBar = nullptr;
  QLabel* statusTip = nullptr;
  QWidget* panelContainer = nullptr;
  QFrame* panelFrame = nullptr;
  QVBoxLayout* panelLayout = nullptr;
  QMap<QString, QFileInfo> filterFiles;
  KVFilterParamGroupMap currentGroups;
  QListWidget* effectsList = nullptr;
  bool doFilterEnabled = true;
  bool noUI = false;
  bool presetsPanelUpdated = false;
  QMap<QString, QMap<QString, QString>> presetValues;
  QMap<QString, QString> effectNames;
  bool loupeMode = false;
  PresetItem* currentPreset = nullptr;
  KVQuickLookWidget* quickLook = nullptr;
  int productId = 99;
  // Progress record of construction; not read by the engine.
  KVProgress progress{};

  // ---- views and view modes ----------------------------------------------------------
  int activeView = 0;
  int viewModes[kMaxViews] = {0, 3};
  int viewUpdateCount = 0;
  bool spaceDown = false;
  QString photoBackground = QStringLiteral("Default");

  // ---- zoom and side panels ---------------------------------------------------------
  bool leftPanelHidden = false;
  bool rightPanelHidden = false;

  // ---- loupe -------------------------------------------------------------------------
  QPoint loupePos;

  // ---- masks -------------------------------------------------------------------------
  QImage* defaultMask = nullptr;
  KVPImage* defaultMaskRecord = nullptr;
  QImage* selAdjMasks[kNumMasks] = {};
  KVPImage* selAdjRecords[kNumMasks] = {};
  QImage* maskThumbnail = nullptr;
  bool maskDirty = true;
  QMap<QString, QVector<KVPImage*>> effectMaskRecords;
  QMap<QString, QVector<QImage*>> effectMasks;
  // Makes the image of every new mask; tests replace it to run out of memory.
  std::function<std::unique_ptr<QImage>(int width, int height)> newMaskImage = &KvMainWindow::allocateMaskImage;

  // ---- tools -------------------------------------------------------------------------
  int mouseMode = 0;
  int brushMode = 0;
  int brushType = 0;
  QString pickGroup;
  QString pickParam;

  // ---- undo --------------------------------------------------------------------------
  int paramUndoStatus = 0;
  int trimapUndoStatus = 0;
  int maskToolStatusShown = 0;  // what the brush panel's undo and redo show

  // ---- snapshots and previews -------------------------------------------------------
  KVPresetPreviewWidget* presetPreview = nullptr;
  int presetPreviewSize = 500;
  QMap<int, QImage> snapshotImages;
  QString quickLookText;
  QPropertyAnimation* previewAnimation = nullptr;
  // The first-run guide while it is shown (it deletes itself on close).
  QPointer<KVFirstTimeUI> firstTimeUI;

  // ---- widgets (layout) ----------------------------------------------------------------
  QFrame* buttonBar = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* menuButton = nullptr;
  QMenu* menu = nullptr;
  QFrame* previewToolBar = nullptr;
  QFrame* viewFrame = nullptr;
  QGridLayout* viewGrid = nullptr;
  QHBoxLayout* tabButtonLayout = nullptr;
  QPushButton* originalButton = nullptr;
  QPushButton* processedButton = nullptr;
  QButtonGroup* previewButtonGroup = nullptr;
  QToolButton* singleViewButton = nullptr;
  QToolButton* splitViewButton = nullptr;
  QButtonGroup* splitButtonGroup = nullptr;
  QToolButton* leftPanelButton = nullptr;
  QToolButton* rightPanelButton = nullptr;
  QToolButton* bgButton = nullptr;
  QMenu* zoomMenu = nullptr;
  QToolButton* zoomButton = nullptr;
  QToolButton* zoomToggleButton = nullptr;
  QAction* zoomActions[6] = {};
  QHBoxLayout* zoomLayout = nullptr;
  QVBoxLayout* effectsListLayout = nullptr;
  QWidget* leftPanel = nullptr;
  QWidget* rightColumn = nullptr;
  QFrame* paramFrame = nullptr;
  QScrollArea* panelScrollArea = nullptr;
  QFrame* paramHeader = nullptr;
  QPushButton* resetButton = nullptr;
  QToolButton* randomButton = nullptr;
  QPushButton* applyButton = nullptr;
  QToolButton* undoButton = nullptr;
  QToolButton* redoButton = nullptr;
  QSplitter* mainSplitter = nullptr;

  // ---- actions -------------------------------------------------------------------------
  QAction* preferencesAct = nullptr;
  QAction* checkForUpdateAct = nullptr;
  QAction* userGuideAct = nullptr;
  QAction* supportAct = nullptr;
  QAction* productInfoAct = nullptr;
  QAction* aboutAct = nullptr;
  QAction* startupGuideAct = nullptr;
  QAction* galleryAct = nullptr;
  QAction* forumAct = nullptr;
  QAction* tutorialAct = nullptr;
  QAction* clearTraceAct = nullptr;
  QAction* dumpTraceAct = nullptr;
};
