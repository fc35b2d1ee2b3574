// Construction, settings, folders and tear-down of the main window.

#include "KvMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include "filterengine/KVDataRoot.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KVFirstTimeUI.h"
#include "mainwindow/KvImProc.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "shell/KvStartup.h"
#include "shell/KvTrace.h"
#include "shell/KvUpdateManager.h"
#include "shell/KvWindowDelegate.h"

namespace {

const char kCtorTag[] = "KQ-MainWindow::MainWindow()";
const char kCtorEndTag[] = "KQ-MainWindow::mainWindow()  - end";
const char kProductFolder[] = "Ambrel 5";
const char kToolTipStyle[] = "QToolTip{ background-color: rgb(68,73,77);color: rgb(221,221,221);}";

// Takes the part below the product folder, so productFolder("Masks") asks kvDataFolder for "Ambrel
// 5/Masks".
QString productFolder(const char* sub) {
  return kvDataFolder(QLatin1String(kProductFolder) + QLatin1Char('/') + QLatin1String(sub));
}

}  // namespace

// The order of the stages matters: the delegate comes first because pluginsPath asks it for a
// folder, then the image data and the default mask, then the engine, and init last, which uses
// them all. A failure in the middle part is undone here and passed on to the caller.
KvMainWindow::KvMainWindow(unsigned char* plane0, unsigned char* plane1, unsigned char* plane2, int rowBytes,
                           int width, int height, int mode, piParam* params, bool noUI)
    : QDialog(nullptr), imageWidth(width), imageHeight(height), noUI(noUI) {
  kvTrace(kCtorTag, "begin");
  delegate = KvWindowDelegate::Inst();
  // The views and viewImages arrays have kMaxViews entries and tearDown loops by this count, so
  // the delegate's number is forced into 1 to 2: a 0 becomes 1 and a 5 becomes 2.
  numViews = qBound(1, delegate->numOfViews(), int(kMaxViews));
  zoomText = QStringLiteral("100%");

  // C++ does not run the destructor of an object whose constructor threw, so the handler has to
  // call tearDown itself. That works at any point of the block because the owned pointers start as
  // null, and deleting null does nothing.
  try {
    imageData = new MyImageData(this);
    viewImages[0] = new QImage(width, height, QImage::Format_ARGB32);
    // QImage reports a failed allocation by being null rather than by throwing, so it has to be
    // asked before setup is given the image.
    if (viewImages[0]->isNull()) throw KvImageDataError("Memory allocation failure - Image size too big");
    imageData->setup(plane0, plane1, plane2, rowBytes, mode, width, height, viewImages[0]);

    createDftMask();
    // Slot 0 and the default mask are the same objects. They are freed through the slot only, so a
    // separate delete of defaultMask would free them twice.
    selAdjMasks[0] = defaultMask;
    selAdjRecords[0] = defaultMaskRecord;
    for (int i = 1; i < kNumMasks; ++i) {
      selAdjMasks[i] = nullptr;
      selAdjRecords[i] = nullptr;
    }
    imageData->setMasks(defaultMask, defaultMaskRecord, selAdjRecords);

    progress = KVProgress{kProgressRange, kProgressRange, progProc, this, 0};
    presetsPanelUpdated = false;

    engine = new KVFiltersAndEffectsModule(this, filtersPath(), pluginsPath(), masksPath(), grainPath(), &progress);
    filterFiles = engine->getFilterMap();
    imageData->m_engine = engine;

    init(params);
  } catch (...) {
    tearDown();
    throw;
  }

  depthMapReady = false;
  setStyleSheet(QLatin1String(kToolTipStyle));

  // With an interface, init2 waits for the event loop, so quickLook is still null when the
  // constructor returns and until the timer has fired.
  if (noUI)
    init2();
  else
    QTimer::singleShot(100, this, SLOT(init2()));

  kvTrace(kCtorEndTag, static_cast<void*>(this));
}

// Runs inside the constructor's try block, so whatever is thrown here ends in tearDown. The
// widgets have to exist before the connections, the settings and the button states that use them.
void KvMainWindow::init(piParam* params) {
  resizeTimer = new QTimer(this);
  // Starting a QTimer that is already running restarts it, so a burst of starts on a single-shot
  // timer ends in one timeout after the last of them.
  resizeTimer->setSingleShot(true);
  filterSelectTimer = new QTimer(this);
  filterSelectTimer->setSingleShot(true);

  setupUI(viewImages[0], imageData->image());
  createActions();
  createMenu();
  kvTrace(kCtorTag, "Setup Connections begin");
  setupConnections();
  kvTrace(kCtorTag, "Setup Connections end");

  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setWindowTitle(kvstartup::windowTitle());

  // Has to come before the brush values are copied into the image data below; otherwise the image
  // data would get the member defaults instead of the stored settings.
  readSettings();
  undoButton->setEnabled(false);
  redoButton->setEnabled(false);
  brushValue = 255;
  // A gradient fades the brush's level out to nothing at its end point (no
  // control sets another end level).
  gradientEndValue = 0;
  imageData->m_brushHardness = brushHardness;
  imageData->m_brushEdgeAwareness = brushEdgeAwareness;
  imageData->m_brushOpacity = brushOpacity;

  setMouseMode(KvImage::MM_VIEW);
  views[0]->canvas()->setMyCursor(KvImage::MM_VIEW, 0);
  viewModes[0] = 0;
  viewModes[1] = 3;

  history = new KvHistory(this);
  initWithParameters(params);

  views[0]->canvas()->setZoom(0);
  zoomChanged();
  singleViewButton->setEnabled(false);
  views[1] = nullptr;
  presetsPanel->mainWindow = this;
  presetsPanel->imageData = imageData;

  setPresetsFolder();
  updateManager = new KvUpdateManager(this);
  imageData->setupIOImages();
  kvTrace(kCtorEndTag, static_cast<void*>(this));
}

void KvMainWindow::init2() {
  quickLook = new KVQuickLookWidget(QSize(), QVector<PresetItem*>(), QString(), QString(), this);
  quickLook->hide();
  // The preview may have been made before this runs, so it is built only when still missing.
  if (!presetPreview) initPresetPreview();
  QTimer::singleShot(1000, this, SLOT(showFirstTimeUI()));
  emit requestUndoRedo(1, 0);
}

// ---- settings --------------------------------------------------------------------

void KvMainWindow::readSettings() {
  // A QSettings without arguments finds its store by the organisation and application names set on
  // QCoreApplication. They have to be the same here and in writeSettings for the values to come
  // back.
  QSettings settings;
  const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
  // restoreGeometry returns false for an empty or unreadable array, which is how a first start is
  // told from a later one. Without an interface the result is not used to place the window.
  const bool restored = restoreGeometry(geometry);
  if (!noUI) {
    if (restored)
      keepOnScreen();
    else
      openOnAvailableScreen();
  }
  brushSize = settings.value(QStringLiteral("brushSize"), 100).toInt();
  // Integer division turns the brush size into the canvas's line width: size 100 gives 49 and size
  // 1 gives 0.
  if (views[0]) views[0]->canvas()->setLineWidth((brushSize - 1) / 2);
  brushHardness = settings.value(QStringLiteral("brushHardness"), 0.1f).toFloat();
  brushOpacity = settings.value(QStringLiteral("brushOpacity"), 0.25f).toFloat();
  brushEdgeAwareness = settings.value(QStringLiteral("brushEdgeAwareness"), 0.5f).toFloat();
  // The image data draws its mask displays with the background colour.
  const QColor colour = settings.value(QStringLiteral("BG_COLOR"), QColor(100, 100, 100, 255)).value<QColor>();
  if (imageData) imageData->setBackgroundColour(colour.isValid() ? colour : QColor(100, 100, 100, 255));
}

void KvMainWindow::openOnAvailableScreen() {
  QScreen* screen = this->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Maximised where a window manager honours it; the available area as the
  // window's own geometry where none does (and as the size it returns to).
  setGeometry(screen->availableGeometry());
  // The flag is added to the current state, so other state bits of the window are kept.
  setWindowState(windowState() | Qt::WindowMaximized);
}

// For example, an 800 x 600 window at (1500, 900) in an area of 1920 x 1040 at the origin has its
// right edge at 2299, beyond 1919, and its bottom at 1499, beyond 1039. It is moved to (1120, 440)
// with its size unchanged.
QRect KvMainWindow::placeOnScreen(const QRect& place, const QSize& minimum, const QRect& area) {
  // The size is raised to the minimum before the fit is tested, because a saved size below the
  // minimum would pass the test and then grow out of the area.
  QRect fitted(place.topLeft(), place.size().expandedTo(minimum));
  if (fitted.width() > area.width() || fitted.height() > area.height()) return QRect();
  if (fitted.right() > area.right()) fitted.moveRight(area.right());
  if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
  // The size is known to fit by now, so moving to the left or top edge cannot push the opposite
  // side out again.
  if (fitted.left() < area.left()) fitted.moveLeft(area.left());
  if (fitted.top() < area.top()) fitted.moveTop(area.top());
  return fitted;
}

void KvMainWindow::keepOnScreen() {
  // The window's centre decides which screen it belongs to. It may lie on no screen at all, for
  // instance when a monitor has been removed, and then the window's own screen and the primary one
  // are tried in turn.
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = this->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // minimumSize holds only a minimum that was set explicitly, while minimumSizeHint comes from the
  // layout; the larger of the two in each direction counts.
  const QRect place =
      placeOnScreen(geometry(), minimumSize().expandedTo(minimumSizeHint()), screen->availableGeometry());
  if (place.isNull())
    openOnAvailableScreen();
  else if (place != geometry())
    setGeometry(place);
}

// Stores under the same keys that readSettings reads. The background colour, which is also read
// there, is not written here.
void KvMainWindow::writeSettings() {
  QSettings settings;
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
  settings.setValue(QStringLiteral("brushSize"), brushSize);
  settings.setValue(QStringLiteral("brushOpacity"), QVariant::fromValue<float>(brushOpacity));
  settings.setValue(QStringLiteral("brushHardness"), QVariant::fromValue<float>(brushHardness));
  settings.setValue(QStringLiteral("brushEdgeAwareness"), QVariant::fromValue<float>(brushEdgeAwareness));
}

// ---- folders ---------------------------------------------------------------------

QString KvMainWindow::filtersPath() const { return productFolder("Filters"); }

QString KvMainWindow::masksPath() const { return productFolder("Masks"); }

QString KvMainWindow::grainPath() const { return productFolder("Grain"); }

QString KvMainWindow::pluginsPath() const { return delegate->macQPluginLocation(); }

QString KvMainWindow::presetsDBLocation() const { return delegate->macPresetsDBLocation(); }

// A failed copy is only traced: the folders are set all the same, and start-up goes on with
// whatever the root holds.
void KvMainWindow::setPresetsFolder() {
  const QString root = KvWindowDelegate::userPresetsFolder();
  if (!copyMissingCollections(productFolder("Presets"), root))
    kvTrace("KQ-MainWindow::setPresetsFolder(), cannot copy the installed presets to", root.toUtf8());
  // Still needed after the copy, which returns early without making the root when no presets are
  // installed.
  if (!QFileInfo(root).isDir()) QDir().mkpath(root);
  presetsFolder = root;
  presetsDBFolder = presetsDBLocation();
}

// A collection that fails does not stop the others; it only turns the result to false. No
// installed folder counts as success, as there is nothing to copy.
bool KvMainWindow::copyMissingCollections(const QString& installed, const QString& root) {
  if (!QFileInfo(installed).isDir()) return true;
  if (!QDir().mkpath(root)) return false;
  // Each collection is copied into a staging folder beside the root and
  // moved in when complete: a copy cut short leaves no half collection in
  // the root, and the next start copies it again. What the root holds
  // already is the user's and is never touched. Runs started together each
  // stage in a folder of their own, and a move never replaces what another
  // run placed meanwhile: theirs is as whole as ours.
  removeStaleStaging(root);
  // The name has to keep the form that removeStaleStaging parses: for a root "Presets" and process
  // 4321 it is "Presets.partial-4321-" and six random characters. Lying beside the root lets a
  // finished collection be moved in by a rename. QTemporaryDir deletes the folder on return, with
  // any failed copies left in it.
  QTemporaryDir staging(root + QStringLiteral(".partial-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
  if (!staging.isValid()) return false;
  bool complete = true;
  const QFileInfoList entries =
      QDir(installed).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString target = root + QLatin1Char('/') + entry.fileName();
    // exists() follows links and is false for a link whose target is gone, so isSymLink is asked
    // as well to leave such a link of the user's in place.
    if (entry.isSymLink() || QFileInfo(target).exists() || QFileInfo(target).isSymLink()) continue;
    const QString staged = staging.path() + QLatin1Char('/') + entry.fileName();
    if (!copyEntry(entry, staged)) {
      complete = false;
      continue;
    }
    const int moved = renameNoReplace(staged, target);
    // Another run placed it first: the root has the collection.
    if (moved != 0 && !(moved == EEXIST && (QFileInfo(target).exists() || QFileInfo(target).isSymLink())))
      complete = false;
  }
  return complete;
}

void KvMainWindow::removeStaleStaging(const QString& root) {
  const QFileInfo rootInfo(root);
  const QString prefix = rootInfo.fileName() + QStringLiteral(".partial");
  const QFileInfoList siblings = rootInfo.dir().entryInfoList({prefix + QLatin1Char('*')},
                                                              QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& sibling : siblings) {
    if (sibling.isSymLink()) continue;
    // "<root>.partial" of earlier versions, or "<root>.partial-<pid>-..."
    // of a run that is gone (killed during its copy).
    const QString rest = sibling.fileName().mid(prefix.size());
    // After the prefix, an empty rest marks the old form. From "-4321-aB3xYz" the number 4321 is
    // taken and its process looked up. Anything else, such as "Old", belongs to neither form and
    // is left alone.
    bool stale = rest.isEmpty();
    if (rest.startsWith(QLatin1Char('-'))) {
      bool isNumber = false;
      const qint64 pid = rest.mid(1).section(QLatin1Char('-'), 0, 0).toLongLong(&isNumber);
      // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone means it is
      // gone; EPERM means it runs under another user, so its folder stays. The number must be
      // above 0 because kill treats 0 and negative values as process groups. errno is read
      // straight after the call, before anything can change it.
      stale = isNumber && pid > 0 && pid != QCoreApplication::applicationPid() && ::kill(pid_t(pid), 0) != 0 &&
              errno == ESRCH;
    }
    if (stale) QDir(sibling.absoluteFilePath()).removeRecursively();
  }
}

int KvMainWindow::renameNoReplace(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
  // The kernel does the check and the move in one step, so no other run can place the target in
  // between.
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL stands for a file system that does not support the flag and ENOSYS for a kernel without
  // the call. Other errors, EEXIST among them, are final and go to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace move: a folder is never moved
  // over a full folder, and the look first leaves only a race with a run
  // that placed the same shipped content.
  if (QFileInfo(to).exists() || QFileInfo(to).isSymLink()) return EEXIST;
  if (::rename(source.constData(), target.constData()) == 0) return 0;
  // A plain rename onto a folder that has content fails with ENOTEMPTY. It is reported as EEXIST
  // so that the caller sees one code for a target that is already there.
  return errno == ENOTEMPTY ? EEXIST : errno;
}

// Calls copyFolder for a folder, which calls back here for each entry, so the two walk the whole
// tree together.
bool KvMainWindow::copyEntry(const QFileInfo& from, const QString& to) {
  if (from.isDir()) return copyFolder(from.absoluteFilePath(), to);
  if (!QFile::copy(from.absoluteFilePath(), to)) return false;
  // QFile::copy takes over the permissions of the source, so a read-only installed file would give
  // the user a preset that cannot be changed. The owner's read and write bits are added to those
  // it has.
  QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner | QFile::ReadOwner);
  return true;
}

// Stops at the first failure and leaves the part already copied. copyMissingCollections never
// moves such a part into the root, and it goes with the staging folder.
bool KvMainWindow::copyFolder(const QString& from, const QString& to) {
  if (!QDir().mkpath(to)) return false;
  const QFileInfoList entries =
      QDir(from).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    // Links are not followed: only what the installation holds is copied.
    if (entry.isSymLink()) continue;
    if (!copyEntry(entry, to + QLatin1Char('/') + entry.fileName())) return false;
  }
  return true;
}

// ---- tear-down -----------------------------------------------------------------

KvMainWindow::~KvMainWindow() { tearDown(); }

// Called by the destructor or by the constructor's handler, so it has to cope with a window built
// only in part. Widgets and timers deleted here leave their Qt parent's child list, so the base
// class does not delete them a second time.
void KvMainWindow::tearDown() {
  for (KvSnapshot& snapshot : snapshots) {
    // qDeleteAll frees the groups but leaves their pointers in the container, hence the clear.
    qDeleteAll(snapshot.groups);
    snapshot.groups.clear();
  }
  snapshots.clear();

  for (int i = 0; i < kNumMasks; ++i) {
    // The record lies over the mask's pixels, so it goes before the image that holds them.
    delete selAdjRecords[i];
    selAdjRecords[i] = nullptr;
    delete selAdjMasks[i];
    selAdjMasks[i] = nullptr;
  }
  // Slot 0 held the default mask; it is gone with the slots.
  defaultMask = nullptr;
  defaultMaskRecord = nullptr;
  delete maskThumbnail;
  maskThumbnail = nullptr;

  delete engine;
  engine = nullptr;
  // The image data was given viewImages[0] in setup, so it is deleted before the view images
  // below.
  delete imageData;
  imageData = nullptr;
  delete resizeTimer;
  resizeTimer = nullptr;
  delete filterSelectTimer;
  filterSelectTimer = nullptr;
  delete updateManager;
  updateManager = nullptr;
  delete history;
  history = nullptr;

  for (int i = 0; i < numViews && i < kMaxViews; ++i) {
    delete viewImages[i];
    viewImages[i] = nullptr;
    delete views[i];
    views[i] = nullptr;
  }
  delete navView;
  navView = nullptr;
  delete presetsPanel;
  presetsPanel = nullptr;
  // The guide can delete itself when closed. The QPointer is null then, and it also clears itself
  // after this delete, so it needs no reset.
  delete firstTimeUI.data();
  // quickLook is made in init2 and is still null when the window goes before that has run.
  if (quickLook) {
    KVQuickLookWidget::clear();
    delete quickLook;
    quickLook = nullptr;
  }
}
