// Building and tearing down the main window: members, settings, folders,
// the third construction stage, the default mask and the view hand-back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>
#include <QWindow>

#include <cmath>
#include <cstring>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImProc.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "mainwindow_test_support.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "presetsdb/KVDBModule.h"
#include "shell/KvTrace.h"

using mwtest::Environment;
using mwtest::Planes;
using A = KvMainWindowTestAccess;

namespace {

// Builds real main windows from small pixel planes through mwtest::makeWindow and checks what
// construction, stored settings, folder set-up, view switching and tear-down leave behind, reading
// private state through KvMainWindowTestAccess. The flag given to makeWindow decides when the
// third stage runs: with true it is done when the constructor returns, with false it waits for the
// event loop. State passes from one window to the next through QSettings and the user's presets
// folder, so several tests build a window, destroy it and build another. The tests outside the
// fixture cover window placement and the processing handle, which need no main window.
class MainWindowTest : public ::testing::Test {
 protected:
  // Windows are locals of the test bodies, so they are gone before the fixture's members are
  // destroyed. Being declared first, the environment is also set up before the planes and outlives
  // them.
  Environment env;
  // The numbers 64 and 48 come back as literals in the checks on the view image, the default mask
  // and its record; change them together.
  Planes planes{64, 48};
};

TEST_F(MainWindowTest, BuildsWithTheInitialStateAndTearsDown) {
  piParam block{};
  block.adaptiveExposure = 0.75;
  block.useAdaptiveExposure = 1;
  auto w = mwtest::makeWindow(planes, true, &block);

  EXPECT_EQ(w->resultCode, -1);
  EXPECT_EQ(A::zoomText(*w), QStringLiteral("100%"));
  EXPECT_EQ(A::productId(*w), 99);
  EXPECT_EQ(A::toolCommand(*w), -1);
  EXPECT_EQ(A::mouseMode(*w), 0);
  EXPECT_FALSE(w->paramsFromHost);
  EXPECT_FALSE(w->isReady());
  // A comparison of raw bytes covers every field of the block, and any padding, so it fails if
  // construction adjusts even one parameter.
  EXPECT_EQ(std::memcmp(&w->params, &block, sizeof(piParam)), 0);
  EXPECT_EQ(w->getNumViews(), 1);
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  // The second slot already has mode 3 although only one view exists; its view and image pointers
  // stay null until a split.
  EXPECT_EQ(A::viewMode(*w, 1), 3);
  EXPECT_EQ(A::view(*w, 1), nullptr);
  EXPECT_EQ(A::viewImageSlot(*w, 1), nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Velto Ambrel 5 v5.1.0"));
  EXPECT_EQ(w->styleSheet(), QStringLiteral("QToolTip{ background-color: rgb(68,73,77);color: rgb(221,221,221);}"));
  EXPECT_EQ(w->parent(), nullptr);

  ASSERT_NE(w->getImageData(), nullptr);
  EXPECT_EQ(w->getImageData()->engine(), static_cast<KVFilterModuleInterace*>(w->engine));
  EXPECT_EQ(w->filterEngine(), static_cast<KVFilterModuleInterace*>(w->engine));
  ASSERT_NE(w->getPresetsPanel(), nullptr);
  EXPECT_EQ(w->getPresetsPanel()->mainWindow, w.get());
  EXPECT_EQ(w->getPresetsPanel()->imageData, w->getImageData());
  EXPECT_NE(A::history(*w), nullptr);
  EXPECT_NE(A::updateManager(*w), nullptr);

  // The view image is the image's size; the first view shows it.
  QImage* viewImage = A::viewImageSlot(*w, 0);
  ASSERT_NE(viewImage, nullptr);
  EXPECT_EQ(viewImage->size(), QSize(64, 48));
  EXPECT_EQ(viewImage->format(), QImage::Format_ARGB32);

  // Progress record of construction.
  const KVProgress& p = A::progress(*w);
  EXPECT_EQ(p.range, 100000);
  EXPECT_EQ(p.max, 100000);
  EXPECT_EQ(p.callback, &progProc);
  EXPECT_EQ(p.user, w.get());
  // Construction may report progress along the way, but the record has to be back at zero when the
  // window is handed over.
  EXPECT_EQ(p.current, 0);

  // Undo and redo stay off until the history says otherwise; one view.
  EXPECT_FALSE(A::undoButton(*w)->isEnabled());
  EXPECT_FALSE(A::redoButton(*w)->isEnabled());
  EXPECT_FALSE(A::singleViewButton(*w)->isEnabled());
  EXPECT_TRUE(A::processedButton(*w)->isHidden());
  EXPECT_TRUE(A::progressBar(*w)->isHidden());
  ASSERT_NE(A::effectsList(*w), nullptr);
  // The effects list holds the installed effects (the build tree's main
  // effect at least), none selected before pre-processing.
  ASSERT_GE(A::effectsList(*w)->count(), 1);
  EXPECT_FALSE(A::effectsList(*w)->item(0)->text().isEmpty());

  // A QPointer turns null when its object is destroyed, so after the reset these two show that the
  // views went with the window and did not leak.
  QPointer<ImageView> view = A::view(*w, 0);
  QPointer<NavView> nav = w->getNavView();
  w.reset();
  EXPECT_TRUE(view.isNull());
  EXPECT_TRUE(nav.isNull());
}

TEST_F(MainWindowTest, DefaultMaskIsAZeroGreyIndexedImageWithItsRecord) {
  auto w = mwtest::makeWindow(planes, true);
  QImage* mask = A::defaultMask(*w);
  KVPImage* rec = A::defaultMaskRecord(*w);
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(mask->format(), QImage::Format_Indexed8);
  EXPECT_EQ(mask->size(), QSize(64, 48));
  ASSERT_EQ(mask->colorCount(), 256);
  // Samples both ends and the middle of the palette: entry i must be the opaque grey (i, i, i), so
  // that index 126, for instance, shows as 126, 126, 126.
  for (int i : {0, 1, 126, 255}) EXPECT_EQ(mask->color(i), qRgb(i, i, i));
  // Each row is fetched by its own scan line because QImage may pad rows. The assertion is a fatal
  // one, so a wrong mask stops at its first bad pixel and does not report up to 3072 of them.
  for (int y = 0; y < mask->height(); ++y)
    for (int x = 0; x < mask->width(); ++x) ASSERT_EQ(mask->constScanLine(y)[x], 0);
  EXPECT_EQ(rec->type, 65);
  EXPECT_EQ(rec->numPlane, 1);
  // The record points into the image's own pixels and holds no copy. The non-const bits() detaches
  // a shared QImage, so this equality would also break if another QImage shared the mask's data.
  EXPECT_EQ(rec->plane[0], mask->bits());
  EXPECT_EQ(rec->pitch, mask->bytesPerLine());
  EXPECT_EQ(rec->width, 64);
  EXPECT_EQ(rec->height, 48);
  EXPECT_EQ(rec->origImage, nullptr);
  EXPECT_EQ(rec->origImInfo.dec, 1);
  EXPECT_EQ(rec->origImInfo.width, 64);
  EXPECT_EQ(rec->origImInfo.height, 48);
  EXPECT_EQ(rec->memFlags, 2u);
  // Slot 0 of the mask table; the others are empty; the image data has it.
  EXPECT_EQ(A::selAdjMask(*w, 0), mask);
  EXPECT_EQ(A::selAdjRecord(*w, 0), rec);
  for (int i = 1; i < 7; ++i) {
    EXPECT_EQ(A::selAdjMask(*w, i), nullptr);
    EXPECT_EQ(A::selAdjRecord(*w, i), nullptr);
  }
  EXPECT_EQ(w->getImageData()->maskImage(), mask);
  EXPECT_EQ(w->getImageData()->maskRec(), rec);
}

TEST_F(MainWindowTest, ThirdStageRunsInsideTheConstructorWithoutInterface) {
  auto w = mwtest::makeWindow(planes, true);
  // No events are processed before these checks, so the widgets can only have been made inside the
  // constructor.
  ASSERT_NE(A::quickLook(*w), nullptr);
  EXPECT_TRUE(A::quickLook(*w)->isHidden());
  ASSERT_NE(A::presetPreview(*w), nullptr);
  EXPECT_TRUE(A::presetPreview(*w)->isHidden());
  EXPECT_EQ(w->previewSize(), 500);
  // The first parameter undo point was recorded.
  ASSERT_EQ(A::history(*w)->undoStack().size(), 1);
  EXPECT_EQ(A::history(*w)->undoStack()[0].kind, 0);
}

TEST_F(MainWindowTest, ThirdStageWaitsForTheEventLoopWithInterface) {
  auto w = mwtest::makeWindow(planes, false);
  EXPECT_EQ(A::quickLook(*w), nullptr);
  EXPECT_EQ(A::presetPreview(*w), nullptr);
  EXPECT_TRUE(A::history(*w)->undoStack().isEmpty());
  // The clock starts after the constructor has returned. Time already spent since the stage was
  // scheduled is not counted, so the 50 ms checked below is a lower bound on what remained of the
  // delay.
  QElapsedTimer clock;
  clock.start();
  // At most 30 s: a bound for a loaded machine.
  while (!A::quickLook(*w) && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_NE(A::quickLook(*w), nullptr);
  EXPECT_GE(clock.elapsed(), 50);  // scheduled, not run at once
  EXPECT_NE(A::presetPreview(*w), nullptr);
  EXPECT_EQ(A::history(*w)->undoStack().size(), 1);
}

TEST_F(MainWindowTest, SetupFailureTextReachesTheCaller) {
  // No screen image can be had for this size.
  Planes tiny(4, 4);
  // The stated size is 2^20 by 2^20, or 2^40 pixels, which at four bytes each is 4 TiB. The planes
  // really hold 4 by 4 pixels, so the constructor has to fail before it reads them at the stated
  // size.
  piParam block{};
  try {
    KvMainWindow w(tiny.plane(0), tiny.plane(1), tiny.plane(2), tiny.rowBytes, 1 << 20, 1 << 20, 3, &block, true);
    // Reached only if construction succeeds. FAIL returns from the test without entering the
    // handler below.
    FAIL() << "expected a throw";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Memory allocation failure - Image size too big");
  }
}

// ---- settings ---------------------------------------------------------------------

TEST_F(MainWindowTest, FirstStartUsesTheDefaults) {
  auto w = mwtest::makeWindow(planes, true);
  EXPECT_EQ(A::brushSize(*w), 100);
  // The canvas line width is half the brush size less one: 100 / 2 - 1 = 49. The size of 40 stored
  // in the next test gives 19 in the same way.
  EXPECT_EQ(A::view(*w, 0)->canvas()->m_lineWidth, 49);
  EXPECT_FLOAT_EQ(A::brushHardness(*w), 0.1f);
  EXPECT_FLOAT_EQ(A::brushOpacity(*w), 0.25f);
  EXPECT_FLOAT_EQ(A::brushEdgeAwareness(*w), 0.5f);
  // The image data draws its masks with the background colour.
  EXPECT_EQ(w->getImageData()->backgroundColour(), QColor(100, 100, 100));
  // The image data receives the brush settings.
  EXPECT_FLOAT_EQ(w->getImageData()->m_brushHardness, 0.1f);
  EXPECT_FLOAT_EQ(w->getImageData()->m_brushOpacity, 0.25f);
  EXPECT_FLOAT_EQ(w->getImageData()->m_brushEdgeAwareness, 0.5f);
}

TEST_F(MainWindowTest, WrittenSettingsReadBackAndBackgroundIsNeverWritten) {
  {
    // The inner scope destroys this window before the settings are read and a second one is built,
    // so the later values can only have come through QSettings.
    auto w = mwtest::makeWindow(planes, true);
    A::brushSizeRef(*w) = 40;
    A::brushHardness(*w) = 0.7f;
    A::brushOpacity(*w) = 0.3f;
    A::brushEdgeAwareness(*w) = 0.9f;
    w->writeSettings();
  }
  QSettings settings;
  // The first window used the default background colour, yet writing the settings must not store
  // it.
  EXPECT_FALSE(settings.contains(QStringLiteral("BG_COLOR")));
  EXPECT_TRUE(settings.contains(QStringLiteral("geometry")));
  EXPECT_EQ(settings.value(QStringLiteral("brushSize")).toInt(), 40);
  // The type is checked apart from the value because a stored double would convert to float just
  // as well and go unnoticed.
  EXPECT_EQ(settings.value(QStringLiteral("brushOpacity")).userType(), int(QMetaType::Float));

  // An alpha of 40 tells the user's entry from the window's own colour, which is opaque. The last
  // check of this test relies on it: had writeSettings stored the window's colour, alpha would
  // come back as 255.
  settings.setValue(QStringLiteral("BG_COLOR"), QColor(10, 20, 30, 40));
  settings.sync();
  auto w = mwtest::makeWindow(planes, true);
  EXPECT_EQ(A::brushSize(*w), 40);
  EXPECT_EQ(A::view(*w, 0)->canvas()->m_lineWidth, 19);
  EXPECT_FLOAT_EQ(A::brushHardness(*w), 0.7f);
  EXPECT_FLOAT_EQ(A::brushOpacity(*w), 0.3f);
  EXPECT_FLOAT_EQ(A::brushEdgeAwareness(*w), 0.9f);
  // Red, green and blue of the stored colour; its alpha is not used.
  EXPECT_EQ(w->getImageData()->backgroundColour(), QColor(10, 20, 30));
  EXPECT_FLOAT_EQ(w->getImageData()->m_brushHardness, 0.7f);
  w->writeSettings();
  EXPECT_EQ(QSettings().value(QStringLiteral("BG_COLOR")).value<QColor>(), QColor(10, 20, 30, 40));
}

TEST_F(MainWindowTest, AnUnreadableBackgroundColourGivesTheDefault) {
  // The text names no colour, so it cannot be turned into a valid QColor and the default grey has
  // to step in.
  QSettings().setValue(QStringLiteral("BG_COLOR"), QStringLiteral("no colour"));
  auto w = mwtest::makeWindow(planes, true);
  EXPECT_EQ(w->getImageData()->backgroundColour(), QColor(100, 100, 100));
}

// Shown the way file mode shows it, with its first view's canvas laid out.
void showAndSettle(KvMainWindow& w) {
  w.show();
  // The native window handle is null until the window has been created, so it is tested before it
  // is used. The loop gives up after 50 rounds and leaves the verdict to the assertion that
  // follows.
  for (int i = 0; i < 50 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents();
  // A fatal assertion in a helper leaves only the helper; the calling test goes on to its own
  // checks.
  ASSERT_TRUE(w.windowHandle() && w.windowHandle()->isExposed());
  // Being exposed does not mean the layout has settled. The extra rounds deliver resize and layout
  // events that are still queued, which the canvas size and fit zoom depend on.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// True when the canvas stands at its fit zoom and the scaled image lies within it. At a zoom of
// 0.5, a 1200 x 800 image counts as 600 x 400. The window must have been shown and laid out first,
// or the canvas size means nothing.
bool imageFitsItsCanvas(KvMainWindow& w, const Planes& image) {
  KvImage* canvas = A::view(w, 0)->canvas();
  const QSize shown = QSize(image.width, image.height) * canvas->m_zoom;
  return std::abs(canvas->m_zoom - canvas->getFitZoom()) < 1e-9 && shown.width() <= canvas->width() &&
         shown.height() <= canvas->height();
}

// The offscreen platform's screen is 800 x 600, smaller than the layout's
// own size: the first start still opens on exactly the screen's room.
TEST_F(MainWindowTest, FirstStartOpensOnTheAvailableScreenWithTheImageFitted) {
  // Larger than the 800 x 600 screen in both directions, so fitting it needs a real reduction.
  Planes photo(1200, 800);
  auto w = mwtest::makeWindow(photo, false);
  showAndSettle(*w);
  const QRect available = w->screen()->availableGeometry();
  // Guards the premise of the test: on a larger screen the layout would fit anyway and the checks
  // below would prove little.
  ASSERT_LT(available.height(), w->sizeHint().height()) << "the screen is meant to be smaller than the layout";
  EXPECT_TRUE(w->isMaximized());
  EXPECT_TRUE(available.contains(w->frameGeometry())) << "frame " << w->frameGeometry().width() << " x "
                                                      << w->frameGeometry().height();
  // A tenth is left for window decoration. Multiplying before dividing matters in integers: 800 *
  // 9 / 10 is 720, while 9 / 10 alone is 0.
  EXPECT_GE(w->width(), available.width() * 9 / 10);
  EXPECT_GE(w->height(), available.height() * 9 / 10);
  EXPECT_TRUE(imageFitsItsCanvas(*w, photo));
}

// Where a restored window goes: left where it was when it lies on the
// screen, moved onto it when its size fits, nowhere (opened as on a first
// start) when it cannot fit.
TEST(MainWindowPlace, AStoredPlaceIsKeptOnTheScreen) {
  // The second screen starts at (1600, 28), so a rule that assumes an origin of zero fails on it.
  const QRect screen(0, 0, 1600, 1000), second(1600, 28, 1280, 772);
  const QSize minimum(848, 560);
  // Worked through: 900 x 600 at (1200, 900) runs over both far edges and moves to 1600 - 900 =
  // 700 and 1000 - 600 = 400. The 400 x 300 place first grows to the minimum of 848 x 560, then
  // moves to 752 and 440. In the last case the stored 640 x 480 would fit 800 x 500, but the
  // minimum does not, so the result is null.
  const struct {
    const char* what;
    QRect area, stored, placed;  // null placed: it cannot fit
  } cases[] = {
      {"inside", screen, QRect(40, 30, 1200, 800), QRect(40, 30, 1200, 800)},
      {"the whole room", screen, screen, screen},
      {"moved below a title bar", screen, QRect(0, 20, 1600, 1000), screen},
      {"past the right and bottom edges", screen, QRect(1200, 900, 900, 600), QRect(700, 400, 900, 600)},
      {"past the left and top edges", screen, QRect(-50, -30, 900, 600), QRect(0, 0, 900, 600)},
      {"smaller than its minimum", screen, QRect(1000, 700, 400, 300), QRect(752, 440, 848, 560)},
      {"on a second screen under its panel", second, QRect(1700, 0, 900, 600), QRect(1700, 28, 900, 600)},
      {"from a larger screen", screen, QRect(100, 50, 2560, 1400), QRect()},
      {"a minimum larger than the screen", QRect(0, 0, 800, 500), QRect(0, 0, 640, 480), QRect()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KvMainWindow::placeOnScreen(c.stored, minimum, c.area), c.placed) << c.what;
}

// The offscreen platform's screen (800 x 600) is smaller than the window's
// minimum size: whatever place was stored, the window comes back on the
// screen, the button bar and all, as on a first start.
TEST_F(MainWindowTest, AStoredGeometryIsRestoredOnTheScreen) {
  Planes photo(1200, 800);
  QRect available;
  {
    auto w = mwtest::makeWindow(photo, false);
    showAndSettle(*w);
    available = w->screen()->availableGeometry();
    // Where the user left it.
    w->setWindowState(Qt::WindowNoState);
    w->setGeometry(40, 30, 640, 480);
    // Lets the new state and geometry take effect before they are saved.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    w->writeSettings();
  }
  const QByteArray left = QSettings().value(QStringLiteral("geometry")).toByteArray();
  // Makes a stored geometry for a chosen place from a plain widget that is never shown, in the
  // same QWidget format that the window restores from.
  const auto saved = [](const QRect& place) {
    QWidget stored;
    stored.setGeometry(place);
    return stored.saveGeometry();
  };
  const struct {
    const char* what;
    QByteArray stored;
  } cases[] = {
      {"where the user left it", left},
      {"the whole room, not maximised", saved(available)},
      {"from a larger screen", saved(QRect(100, 50, 1600, 1000))},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure in this round, including those raised inside
    // showAndSettle.
    SCOPED_TRACE(c.what);
    QSettings().setValue(QStringLiteral("geometry"), c.stored);
    auto w = mwtest::makeWindow(photo, false);
    showAndSettle(*w);
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << frame.width() << " x " << frame.height() << " at " << frame.x()
                                           << ", " << frame.y();
    QPushButton* ok = A::okButton(*w);
    // The button's rectangle is in its own coordinates and has to be mapped to global ones before
    // it can be compared with the screen.
    EXPECT_TRUE(available.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    EXPECT_TRUE(w->isMaximized());
    EXPECT_TRUE(imageFitsItsCanvas(*w, photo));
  }
}

TEST_F(MainWindowTest, CancelWritesTheSettingsAndLeavesResultOne) {
  auto w = mwtest::makeWindow(planes, false);
  // Differs from the default of 100, so finding 64 in the settings shows that cancelling wrote
  // them; nothing here calls writeSettings itself.
  A::brushSizeRef(*w) = 64;
  w->cancelClicked();
  EXPECT_EQ(w->resultCode, 1);
  EXPECT_EQ(QSettings().value(QStringLiteral("brushSize")).toInt(), 64);
}

// ---- folders ------------------------------------------------------------------------

TEST_F(MainWindowTest, InstalledFoldersFollowTheDataRoot) {
  auto w = mwtest::makeWindow(planes, true);
  // cleanPath drops a trailing slash and doubled separators, so the root can be joined to the
  // folder names and compared as text.
  const QString root = QDir::cleanPath(env.dataRoot());
  EXPECT_EQ(w->filtersPath(), root + QStringLiteral("/Ambrel 5/Filters"));
  EXPECT_EQ(w->masksPath(), root + QStringLiteral("/Ambrel 5/Masks"));
  EXPECT_EQ(w->grainPath(), root + QStringLiteral("/Ambrel 5/Grain"));
  EXPECT_EQ(w->pluginsPath(), root + QStringLiteral("/Common/lib"));
  // The engine received them.
  EXPECT_EQ(w->engine->filtersPath(), w->filtersPath());
  EXPECT_EQ(w->engine->masksPath(), w->masksPath());
  EXPECT_EQ(w->engine->grainPath(), w->grainPath());
  EXPECT_EQ(w->engine->pluginsPath(), w->pluginsPath());
}

TEST_F(MainWindowTest, PresetsAndDatabaseLiveInTheUsersLocation) {
  const QByteArray preset = "<VeltoAmbrel Version=\"5.1.0\"/>";
  env.installPresetCollection(QStringLiteral("Classic Collection"), QStringLiteral("Soft.vpp"), preset);
  env.installPresetCollection(QStringLiteral("Film Collection/Sub"), QStringLiteral("Grain.vpp"), "x");
  // Taken before any window exists and compared at the very end: two starts must neither add to
  // nor remove from the installed files.
  const QStringList before = env.dataRootListing();
  const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // If the user's location lay inside the data root, the copied presets would change the listing
  // and the final comparison would mean nothing.
  ASSERT_FALSE(appData.startsWith(QDir::cleanPath(env.dataRoot())));

  {
    auto w = mwtest::makeWindow(planes, true);
    EXPECT_EQ(w->presetsFolder, Environment::userPresetsRoot());
    // cleanPath removes the trailing slash, so it is put back. The database folder ends in a slash
    // and takes a file name directly, while presetsFolder does not and needs one added.
    EXPECT_EQ(w->presetsDBFolder, QDir::cleanPath(appData + QStringLiteral("/Data")) + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(w->presetsDBFolder).isDir());
    // The presets panel's database module keeps its file there.
    auto* db = dynamic_cast<KVDBModule*>(w->getPresetsPanel()->ensureDatabase());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->dbFileName, w->presetsDBFolder + QStringLiteral("VeltoPresetsDB"));
    EXPECT_TRUE(QFileInfo(db->dbFileName).isFile());
    QFile copied(w->presetsFolder + QStringLiteral("/Classic Collection/Soft.vpp"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), preset);
    EXPECT_TRUE(QFileInfo(w->presetsFolder + QStringLiteral("/Film Collection/Sub/Grain.vpp")).isFile());
    // Files pass through a staging folder beside the root, named with .partial, which must be gone
    // once the copy is complete.
    EXPECT_FALSE(QFileInfo(w->presetsFolder + QStringLiteral(".partial")).exists());
  }

  // A second start copies nothing: what the user removed stays removed.
  QFile::remove(Environment::userPresetsRoot() + QStringLiteral("/Classic Collection/Soft.vpp"));
  {
    auto w = mwtest::makeWindow(planes, true);
    EXPECT_FALSE(QFileInfo(w->presetsFolder + QStringLiteral("/Classic Collection/Soft.vpp")).exists());
  }
  EXPECT_EQ(env.dataRootListing(), before);
}

// Returns a marker for a file that cannot be opened, so that a missing preset is not mistaken for
// an empty one.
QByteArray fileContents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST_F(MainWindowTest, ARootWithoutTheInstalledCollectionsGetsThemAgain) {
  const QByteArray installed = "<VeltoAmbrel Version=\"5.1.0\"/>";
  env.installPresetCollection(QStringLiteral("Classic Collection"), QStringLiteral("Soft.vpp"), installed);
  env.installPresetCollection(QStringLiteral("Film Collection/Sub"), QStringLiteral("Grain.vpp"), "x");
  const QString root = Environment::userPresetsRoot();
  const QString soft = root + QStringLiteral("/Classic Collection/Soft.vpp");
  const QString grain = root + QStringLiteral("/Film Collection/Sub/Grain.vpp");

  // What a copy that failed at once leaves behind: an empty root.
  ASSERT_TRUE(QDir().mkpath(root));
  { auto w = mwtest::makeWindow(planes, true); }
  EXPECT_EQ(fileContents(soft), installed);
  EXPECT_EQ(fileContents(grain), QByteArray("x"));

  // A copy cut short after the first collection, which the user has edited
  // since, and a half-copied second one left in the staging folder.
  ASSERT_TRUE(QDir(root + QStringLiteral("/Film Collection")).removeRecursively());
  {
    // The file closes at the end of this scope, which flushes the edit to disk before the next
    // window looks at the folder.
    QFile mine(soft);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    mine.write("mine");
  }
  // A leftover staging folder must neither stop the new copy nor survive it.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral(".partial/Film Collection")));
  { auto w = mwtest::makeWindow(planes, true); }
  EXPECT_EQ(fileContents(soft), QByteArray("mine")) << "a preset the user changed was copied over";
  // The removed collection is back while the edited one is untouched. With the deleted Soft.vpp of
  // the previous test, this shows the unit of repair: a collection whose folder is missing is
  // restored whole, and one whose folder exists is left alone.
  EXPECT_EQ(fileContents(grain), QByteArray("x"));
  EXPECT_FALSE(QFileInfo(root + QStringLiteral(".partial")).exists());
}

TEST_F(MainWindowTest, NoInstalledPresetsGivesAnEmptyUserRoot) {
  auto w = mwtest::makeWindow(planes, true);
  EXPECT_TRUE(QFileInfo(w->presetsFolder).isDir());
  EXPECT_TRUE(QDir(w->presetsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// ---- views handed back to the image data ----------------------------------------

TEST_F(MainWindowTest, ViewPointersWithOneAndTwoViews) {
  auto w = mwtest::makeWindow(planes, true);
  QImage* first = A::viewImageSlot(*w, 0);
  EXPECT_EQ(w->getViewImagePtr(), first);
  EXPECT_EQ(w->getImageViewPtr(), A::view(*w, 0));
  EXPECT_EQ(w->activeCanvas(), A::view(*w, 0)->canvas());

  // A second view as a split makes it.
  QImage* second = new QImage(*first);
  // The slots are references into the window, which takes over both the image and the view and
  // releases them at tear-down. The copied QImage is a separate object, so the pointer checks
  // below can tell the two apart.
  A::viewImageSlot(*w, 1) = second;
  A::viewSlot(*w, 1) = new ImageView(second, w.get());
  A::numViews(*w) = 2;
  EXPECT_EQ(w->getImageViewPtr(), A::view(*w, 1));

  struct Case {
    int mode0, mode1;
    QImage* expected;
  };
  // The first image is chosen only when view 0 has mode 3 and view 1 does not; the other three
  // combinations give the second. The canvas in use must show that same image, so both getters
  // have to follow one rule.
  const Case cases[] = {
      {3, 0, first},   // view 0 processed, view 1 not: the first
      {0, 3, second},  // the usual split: view 1 processed
      {3, 3, second},
      {0, 0, second},
  };
  for (const Case& c : cases) {
    A::viewMode(*w, 0) = c.mode0;
    A::viewMode(*w, 1) = c.mode1;
    EXPECT_EQ(w->getViewImagePtr(), c.expected) << c.mode0 << "," << c.mode1;
    EXPECT_EQ(w->activeCanvas()->m_shownImage_p, c.expected) << c.mode0 << "," << c.mode1;
  }
  // Tear-down releases both views.
  QPointer<ImageView> view1 = A::view(*w, 1);
  w.reset();
  EXPECT_TRUE(view1.isNull());
}

// ---- status tips and small commands ----------------------------------------------

TEST_F(MainWindowTest, TipsShowTheirTextsInItalicTwelvePoint) {
  auto w = mwtest::makeWindow(planes, true);
  QLabel* label = A::statusTip(*w);
  struct Case {
    int tip;
    const char* text;
  };
  // The order matters for tip 3: its empty text follows a longer one, so the label has to be
  // cleared and not merely left as it was.
  const Case cases[] = {
      {0, "Selected effect needs a depth map, please create a map."},
      {1, "Existing depth map will be used, you may adjust/re-create map."},
      {3, ""},
      {5, "All sliders/adjustments have been set to effect's default settings."},
      {7, "Draw a gradient by drawing a line on the mask. Gradient will use the selected starting & ending values."},
      {8, "Click on a point on the depth-map/mask to choose a depth-value."},
  };
  for (const Case& c : cases) {
    A::provideTip(*w, c.tip);
    EXPECT_EQ(label->text(), QString::fromLatin1(c.text)) << c.tip;
  }
  A::provideTip(*w, 42);  // unknown tips change nothing
  EXPECT_EQ(label->text(), QStringLiteral("Click on a point on the depth-map/mask to choose a depth-value."));
  EXPECT_TRUE(label->font().italic());
  EXPECT_EQ(label->font().pointSize(), 12);
  w->clearStatusTip();
  EXPECT_TRUE(label->text().isEmpty());
  EXPECT_EQ(w->getFont().pointSize(), 10);
}

TEST_F(MainWindowTest, BuiltInCollectionsComeFromTheDelegate) {
  auto w = mwtest::makeWindow(planes, true);
  EXPECT_TRUE(w->isBuiltInCollection(QStringLiteral("Classic Collection")));
  // The name is matched with regard to case.
  EXPECT_FALSE(w->isBuiltInCollection(QStringLiteral("classic collection")));
}

// ---- the processing handle ----------------------------------------------------------

TEST(ProcessingHandle, IccInfoWithTheMonitorSettingSetAndUnset) {
  // The application object has to exist before the QWidget below is made.
  mwtest::ensureApp();
  Environment env;
  QWidget widget;
  KvImProc handle;
  unsigned char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  handle.setSourceProfile(source, 8);

  // Unset: the display is sRGB.
  KVICCInfo info{};
  handle.GetIccInfo(&widget, &info);
  // The handle passes on the caller's pointer without copying, so the source buffer must stay
  // alive as long as the profile is in use.
  EXPECT_EQ(info.srcProfile, source);
  EXPECT_EQ(info.srcSize, 8);
  ASSERT_NE(info.dstProfile, nullptr);
  // An ICC profile opens with a 128-byte header, so a greater size means there is content after
  // it.
  EXPECT_GT(info.dstSize, 128);
  EXPECT_EQ(info.dstProfile, handle.monitorProfile);
  const int srgbSize = info.dstSize;

  // Set to a file that is no profile: no display profile.
  QTemporaryDir dir;
  const QString bogus = dir.path() + QStringLiteral("/bogus.icc");
  QFile f(bogus);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a profile");
  f.close();
  QSettings().setValue(QStringLiteral("MONITOR_PROFILE"), bogus);
  handle.GetIccInfo(&widget, &info);
  // A file that is set but unusable does not fall back to sRGB; the caller gets a null profile of
  // size 0.
  EXPECT_EQ(info.dstProfile, nullptr);
  EXPECT_EQ(info.dstSize, 0);

  // Set to a real profile file: those bytes.
  QSettings().remove(QStringLiteral("MONITOR_PROFILE"));
  handle.GetIccInfo(&widget, &info);
  // This constructor copies the bytes. The copy is needed because info points at the handle's own
  // buffer, which a later call may replace.
  const QByteArray srgb(reinterpret_cast<const char*>(info.dstProfile), info.dstSize);
  const QString real = dir.path() + QStringLiteral("/display.icc");
  QFile r(real);
  ASSERT_TRUE(r.open(QIODevice::WriteOnly));
  r.write(srgb);
  // Closing flushes the file, so the handle reads the whole profile in the next call.
  r.close();
  QSettings().setValue(QStringLiteral("MONITOR_PROFILE"), real);
  handle.GetIccInfo(&widget, &info);
  ASSERT_NE(info.dstProfile, nullptr);
  EXPECT_EQ(info.dstSize, srgbSize);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(info.dstProfile), info.dstSize), srgb);
}

TEST(ProcessingHandle, SourceSizeZeroGivesANullProfileAndCallbacksBehave) {
  mwtest::ensureApp();
  KvImProc handle;
  EXPECT_EQ(handle.sourceProfile, nullptr);
  EXPECT_EQ(handle.sourceProfileSize, 0);
  EXPECT_EQ(handle.monitorProfile, nullptr);
  unsigned char bytes[4] = {9, 9, 9, 9};
  // A size of zero counts as no profile even though the pointer is valid, so info must report null
  // and not this buffer.
  handle.setSourceProfile(bytes, 0);
  KVICCInfo info{};
  QWidget widget;
  handle.GetIccInfo(&widget, &info);
  EXPECT_EQ(info.srcProfile, nullptr);
  EXPECT_EQ(info.srcSize, 0);
  // With no images and no area to convert, the call returns 0 and must not touch the null
  // pointers.
  EXPECT_EQ(handle.PS2QImage(&widget, nullptr, nullptr, 0, 0, 0, 0.0f), 0);

  void* p = memAllocProc(64);
  ASSERT_NE(p, nullptr);
  // Writes to the whole block, so an allocation shorter than requested can show up under a memory
  // checker.
  std::memset(p, 0xab, 64);
  memFreeProc(p);
  memFreeProc(nullptr);
  // Both callbacks have to cope with a null user pointer, that is, with no window to report to.
  EXPECT_EQ(progProc(5, 10, nullptr), 1);
  EXPECT_EQ(progDlgProc(5, 10, nullptr), 1);
}

TEST_F(MainWindowTest, ProgressCallbackAlwaysAnswersOne) {
  auto w = mwtest::makeWindow(planes, true);
  EXPECT_EQ(progProc(0, 100, w.get()), 1);
  EXPECT_EQ(progProc(100, 100, w.get()), 1);
  // The second argument is zero here, so a percentage worked out by plain integer division would
  // fail.
  EXPECT_EQ(progProc(50, 0, w.get()), 1);
}

}  // namespace
