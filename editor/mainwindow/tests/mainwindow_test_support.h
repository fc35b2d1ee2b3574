/*
 * Lets a test build a real main window on synthetic pixels and look inside it. A test first
 * creates an Environment, which sets up process-wide state, then Planes, and passes the planes to
 * makeWindow. From there KvMainWindowTestAccess reads or changes the window's members directly.
 * The Environment has to outlive the windows that rely on its data root, settings or trace,
 * because its destructor takes all of these back.
 */
#pragma once
// Helpers of the main window tests: an environment with its own data root
// and the user's locations in Qt's test mode, synthetic 16-bit planes, and
// the friend through which tests reach the window's private state.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "mainwindow/KvMainWindow.h"

// Forward declarations are enough because the accessors only pass pointers along; a test that
// calls into one of these widgets includes its header itself.
class QPushButton;
class QToolButton;
class QButtonGroup;
class QLabel;
class QListWidget;
class QSplitter;
class QTimer;
class QProgressBar;

// Accessors that return a value or pointer give a snapshot of the member, while those that return
// a reference let a test overwrite it in place. Such a write goes straight to the member, so no
// window code runs in response. Indexes are passed on unchecked, so the caller keeps them within
// the window's arrays.
struct KvMainWindowTestAccess {
  static ImageView* view(KvMainWindow& w, int i) { return w.views[i]; }
  // A reference to the pointer itself, so a test can swap or null the view, where view() only
  // reads it.
  static ImageView*& viewSlot(KvMainWindow& w, int i) { return w.views[i]; }
  static QImage*& viewImageSlot(KvMainWindow& w, int i) { return w.viewImages[i]; }
  static int& numViews(KvMainWindow& w) { return w.numViews; }
  static int& viewMode(KvMainWindow& w, int i) { return w.viewModes[i]; }
  static QImage* defaultMask(KvMainWindow& w) { return w.defaultMask; }
  static KVPImage* defaultMaskRecord(KvMainWindow& w) { return w.defaultMaskRecord; }
  static QImage* selAdjMask(KvMainWindow& w, int i) { return w.selAdjMasks[i]; }
  static KVPImage* selAdjRecord(KvMainWindow& w, int i) { return w.selAdjRecords[i]; }
  static int brushSize(KvMainWindow& w) { return w.brushSize; }
  // The writable counterpart of brushSize().
  static int& brushSizeRef(KvMainWindow& w) { return w.brushSize; }
  static float& brushHardness(KvMainWindow& w) { return w.brushHardness; }
  static float& brushOpacity(KvMainWindow& w) { return w.brushOpacity; }
  static float& brushEdgeAwareness(KvMainWindow& w) { return w.brushEdgeAwareness; }
  static QString zoomText(KvMainWindow& w) { return w.zoomText; }
  static int productId(KvMainWindow& w) { return w.productId; }
  static int toolCommand(KvMainWindow& w) { return w.toolCommand; }
  static int mouseMode(KvMainWindow& w) { return w.mouseMode; }
  static KVQuickLookWidget* quickLook(KvMainWindow& w) { return w.quickLook; }
  static KVPresetPreviewWidget* presetPreview(KvMainWindow& w) { return w.presetPreview; }
  static KvHistory* history(KvMainWindow& w) { return w.history; }
  static KvUpdateManager* updateManager(KvMainWindow& w) { return w.updateManager; }
  // Refers to the live record, so values read through it later reflect the window's progress at
  // that time.
  static const KVProgress& progress(KvMainWindow& w) { return w.progress; }
  static QPushButton* okButton(KvMainWindow& w) { return w.okButton; }
  static QPushButton* cancelButton(KvMainWindow& w) { return w.cancelButton; }
  static QPushButton* menuButton(KvMainWindow& w) { return w.menuButton; }
  static QPushButton* originalButton(KvMainWindow& w) { return w.originalButton; }
  static QPushButton* processedButton(KvMainWindow& w) { return w.processedButton; }
  static QPushButton* resetButton(KvMainWindow& w) { return w.resetButton; }
  static QPushButton* applyButton(KvMainWindow& w) { return w.applyButton; }
  static QToolButton* randomButton(KvMainWindow& w) { return w.randomButton; }
  static QToolButton* undoButton(KvMainWindow& w) { return w.undoButton; }
  static QToolButton* redoButton(KvMainWindow& w) { return w.redoButton; }
  static QToolButton* singleViewButton(KvMainWindow& w) { return w.singleViewButton; }
  static QToolButton* splitViewButton(KvMainWindow& w) { return w.splitViewButton; }
  static QToolButton* leftPanelButton(KvMainWindow& w) { return w.leftPanelButton; }
  static QToolButton* rightPanelButton(KvMainWindow& w) { return w.rightPanelButton; }
  static QToolButton* bgButton(KvMainWindow& w) { return w.bgButton; }
  static QToolButton* zoomButton(KvMainWindow& w) { return w.zoomButton; }
  static QToolButton* zoomToggleButton(KvMainWindow& w) { return w.zoomToggleButton; }
  static QMenu* zoomMenu(KvMainWindow& w) { return w.zoomMenu; }
  static QButtonGroup* previewButtonGroup(KvMainWindow& w) { return w.previewButtonGroup; }
  static QButtonGroup* splitButtonGroup(KvMainWindow& w) { return w.splitButtonGroup; }
  static QSplitter* mainSplitter(KvMainWindow& w) { return w.mainSplitter; }
  static QTimer* resizeTimer(KvMainWindow& w) { return w.resizeTimer; }
  static QTimer* filterSelectTimer(KvMainWindow& w) { return w.filterSelectTimer; }
  static QListWidget* effectsList(KvMainWindow& w) { return w.effectsList; }
  static QLabel* statusTip(KvMainWindow& w) { return w.statusTip; }
  static QProgressBar* progressBar(KvMainWindow& w) { return w.progressBar; }
  static QMenu* menu(KvMainWindow& w) { return w.menu; }
  static QWidget* panelContainer(KvMainWindow& w) { return w.panelContainer; }
  // Unlike the accessors above, this and provideTip run the window's own private code, with
  // whatever effects that has.
  static void connectCanvas(KvMainWindow& w, KvImage* canvas) { w.connectCanvas(canvas); }
  static void provideTip(KvMainWindow& w, int tip) { w.provideTip(tip); }
};

namespace mwtest {

void ensureApp();

// Synthetic 16-bit planes (0..32767): a gradient with a bright block.
struct Planes {
  // Takes sizes in pixels and allocates width * height samples for each plane; the block is
  // brighter than the gradient only in part, so tests should compare exact samples.
  Planes(int width, int height);
  int width;
  int height;
  // Bytes, not samples, from one row to the next: width * 2 with no padding, so 200 for a width of
  // 100.
  int rowBytes;
  // Row-major, with pixel (x, y) at index y * width + x.
  std::vector<unsigned short> p0, p1, p2;
  // Points into the vector for i, with any index other than 0 or 1 giving p2. The pointer lasts
  // until that vector is resized or destroyed.
  unsigned char* plane(int i);
};

// A private data root (VELTO_DATA_ROOT) with the installed folders, the
// user's locations in Qt's test mode, and the product's settings names. The
// settings and the user's presets root start empty.
class Environment {
 public:
  // Use one at a time: the destructor switches test mode off instead of restoring an earlier
  // state, so an inner Environment would end the redirection of an outer one.
  Environment();
  ~Environment();
  QString dataRoot() const { return m_root.path(); }
  // Adds an installed preset collection with one file.
  void installPresetCollection(const QString& name, const QString& file, const QByteArray& contents);
  // Every file below the data root with its size and time, for "never
  // written" checks.
  QStringList dataRootListing() const;
  // Depends on the application names and test mode, so the result is the test location only while
  // an Environment exists.
  static QString userPresetsRoot();
  // Deletes the settings and the whole application data folder. Call it only while an Environment
  // exists; otherwise the same calls reach the locations of the current application and user.
  static void clearUserLocations();

 private:
  // Created before the constructor body runs and removed after the destructor body, so the folder
  // exists for as long as the variable points to it.
  QTemporaryDir m_root;
  QByteArray m_oldRoot;
  // Tells the destructor whether to put m_oldRoot back or to unset the variable.
  bool m_hadRoot;
  QString m_oldOrg;
  QString m_oldApp;
  // True only if the constructor created the global trace, which makes this object responsible for
  // deleting it.
  bool m_ownTrace = false;
  // The trace's earlier mode, restored even when the trace belongs to someone else.
  bool m_wasHeadless = false;
};

// The window receives raw pointers into planes, so keep planes alive and unresized while the
// window may use them. Null params selects a zeroed block.
std::unique_ptr<KvMainWindow> makeWindow(Planes& planes, bool noUI, piParam* params = nullptr);

}  // namespace mwtest
