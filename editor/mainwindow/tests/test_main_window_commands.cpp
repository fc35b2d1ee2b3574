// The small commands of the main window: vendor links, preferences, the
// update check, the trace dump, the first-run guide, the zoom controls, the preview animation, mouse modes
// and the undo requests.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include "mainwindow/ImageView.h"
#include "mainwindow/KVFirstTimeUI.h"
#include "mainwindow/KvImage.h"
#include "mainwindow_test_support.h"
#include "mainwindow_url_recorder.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KvPresets.h"
#include "shell/KvPreferencesDialog.h"
#include "shell/KvTrace.h"
#include "shell/KvUpdateManager.h"
#include "shell/tests/update_feed_channel.h"
#include "kvimlib.h"

using mwtest::Environment;
using mwtest::Planes;
using A = KvMainWindowTestAccess;

namespace {

// Fixture for the window's commands. SetUp sends every http and https address the desktop services
// are asked to open to the recorder, so tests compare addresses without a browser. Members are
// built in declaration order and destroyed in reverse: the environment and planes exist before the
// window that needs them, and the recorder and both lists outlive it. TearDown runs before any
// member is destroyed, so the handlers and the seam are already gone when the window dies.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The seam's lambda captures the fixture, and gKvTrace_p outlives it, so the empty seam must
    // go in before the fixture is destroyed. Headless goes back on for the tests that never call
    // watchBoxes().
    gKvTrace_p->setHeadless(true);
    gKvTrace_p->setReportSeam(KvTrace::ReportSeam());
  }
  // Boxes are shown (to the seam, which records their texts) from here on.
  void watchBoxes() {
    KvTrace::ReportSeam seam;
    // The lambda stands in for running the box: it notes the text and the parent, then returns no
    // button, so no test waits for a click.
    seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
      boxes << box.text();
      parents << box.parentWidget();
      return nullptr;
    };
    gKvTrace_p->setReportSeam(seam);
    gKvTrace_p->setHeadless(false);
  }
  // Calls the slot by name through the meta-object, which works whatever the slot's C++ access.
  // The window lives in the test's thread, so the slot has finished when this returns. The ASSERT
  // leaves only this helper: after an unknown name the test goes on with its next line.
  void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), slot)) << slot; }

  Environment env;
  Planes planes{40, 30};
  MainWindowUrlRecorder recorder;
  QStringList boxes;
  QList<QWidget*> parents;
  // The true builds the window without its interface; tests that need something shown build
  // another one with false.
  std::unique_ptr<KvMainWindow> w = mwtest::makeWindow(planes, true);
};

TEST_F(CommandsTest, VendorLinksOpenTheVendorPagesOfTheirKinds) {
  // The window's vendor number is 99, so each link takes the vendor form
  // on the base addresses of the settings.
  QSettings().setValue(QStringLiteral("VENDOR_SITE"), QStringLiteral("https://example.org"));
  QSettings().setValue(QStringLiteral("VENDOR_GALLERY_SITE"), QStringLiteral("https://gallery.example.org"));
  struct Case {
    const char* slot;
    const char* url;
  };
  // The number 99 ends every address here but the product page's, and the gallery link alone is
  // built on VENDOR_GALLERY_SITE.
  const Case cases[] = {{"goToSupportUrl", "https://example.org/support/99"},
                        {"goToProductUrl", "https://example.org/ambrel"},
                        {"goToGalleryUrl", "https://gallery.example.org/keyword/ambrel/99"},
                        {"goToTutorialUrl", "https://example.org/tutorials/ambrel/99"},
                        {"goToForumUrl", "https://example.org/my-account/99"}};
  for (const Case& c : cases) {
    // Emptied for each case, since the comparison is with the whole list: an address left from the
    // case before, or one opened twice, would fail it.
    recorder.urls.clear();
    invoke(c.slot);
    EXPECT_EQ(recorder.urls, QStringList{QLatin1String(c.url)}) << c.slot;
  }
  // With the key gone the link falls back to a built-in base address, and the vendor number is
  // still appended to it.
  QSettings().remove(QStringLiteral("VENDOR_SITE"));
  recorder.urls.clear();
  invoke("goToSupportUrl");
  EXPECT_EQ(recorder.urls, QStringList{QStringLiteral("https://www.veltolabs.com/support/99")});

  // The guide's address is opened exactly as stored, with no vendor number or path added.
  QSettings().setValue(QStringLiteral("USER_GUIDE_URL"), QStringLiteral("https://example.org/guide"));
  recorder.urls.clear();
  invoke("getUserGuide");
  EXPECT_EQ(recorder.urls, QStringList{QStringLiteral("https://example.org/guide")});
  // An empty address opens nothing.
  QSettings().setValue(QStringLiteral("USER_GUIDE_URL"), QString());
  recorder.urls.clear();
  invoke("getUserGuide");
  EXPECT_TRUE(recorder.urls.isEmpty());
}

// With no browser to open (the offscreen platform has none), every link of
// the menu says so over the window, with the address to copy.
TEST_F(CommandsTest, MenuLinksWithoutABrowserGiveTheAddress) {
  // Undoes what SetUp registered, so the request goes past the recorder to the platform. TearDown
  // unregisters the same schemes again, which does nothing the second time.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QSettings().setValue(QStringLiteral("VENDOR_SITE"), QStringLiteral("https://example.org"));
  QSettings().setValue(QStringLiteral("USER_GUIDE_URL"), QStringLiteral("https://example.org/guide"));
  const struct {
    const char* slot;
    const char* url;
  } cases[] = {{"getUserGuide", "https://example.org/guide"},
               {"goToSupportUrl", "https://example.org/support/99"},
               {"goToTutorialUrl", "https://example.org/tutorials/ambrel/99"}};
  watchBoxes();
  for (const auto& c : cases) {
    boxes.clear();
    parents.clear();
    invoke(c.slot);
    // Has to be an ASSERT: the lines below index boxes[0] and parents[0], which must not happen on
    // empty lists.
    ASSERT_EQ(boxes.size(), 1) << c.slot;
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("No web browser could be opened."))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QLatin1String(c.url))) << boxes[0].toStdString();
    EXPECT_EQ(parents[0], w.get());
  }
  for (const char* key : {"VENDOR_SITE", "USER_GUIDE_URL"}) QSettings().remove(QLatin1String(key));
}

TEST_F(CommandsTest, PreferencesOpenModallyOverTheWindowAndOkStoresThem) {
  // Starts from 1 so that the 0 read at the end can only come from the dialog's OK.
  QSettings().setValue(QStringLiteral("ENABLE_TOOLTIP"), 1);
  QWidget* parent = nullptr;
  // The modal dialog keeps doPreferences from returning, so the work on it is queued first and
  // runs inside the dialog's own event loop. If no preferences dialog is active by then, parent
  // stays null and the check after the call fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<KvPreferencesDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    parent = dialog->parentWidget();
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
      if (box->text() == QLatin1String("Enable Tooltips")) box->setChecked(false);
    // The click ends the dialog's loop, and only then does the invoke below return.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  invoke("doPreferences");
  EXPECT_EQ(parent, w.get());
  EXPECT_EQ(QSettings().value(QStringLiteral("ENABLE_TOOLTIP")), QVariant(0));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(CommandsTest, CheckForUpdatesAsksTheFeedAndTellsTheAnswer) {
  // The test still reads this pointer after handing it to the update manager, to count the
  // requests, so the channel has to stay alive through the check.
  auto* channel = new FakeFeedChannel;
  channel->body = "<VeltoAmbrel><version>5.1.0</version></VeltoAmbrel>";
  A::updateManager(*w)->setFeedChannel(channel);
  watchBoxes();
  invoke("checkForUpdate");
  // The answer may arrive through the event loop, so events are run until a box is recorded. After
  // 20 rounds without one the loop gives up, and the comparison with the expected text fails
  // instead of hanging.
  for (int i = 0; i < 20 && boxes.isEmpty(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(channel->requests.size(), 1);
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Updates Not Available")});
}

TEST_F(CommandsTest, DumpTraceShowsErrorOneEvenWithoutLibraryText) {
  watchBoxes();
  // Empties the library's error text first, so the number 1 and the general wording in the box
  // cannot come from an earlier failure.
  clearErrMsg();
  invoke("doDumpTrace");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], KvTrace::errorBoxText(1, QStringLiteral("Image Proc Error")));
  EXPECT_TRUE(gKvTrace_p->contents().contains("KQ-MainWindow::doDumpTrace(), ImProc Trace - "));


  invoke("doClearTrace");
  EXPECT_STREQ(getErrMsg(), "");
}

TEST_F(CommandsTest, FirstRunGuideFollowsItsSettingAndStaysAwayWithoutInterface) {
  // Counts only visible guides: one that is closed but not yet deleted no longer counts.
  auto guides = [] {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<KVFirstTimeUI*>(top) && top->isVisible()) ++n;
    return n;
  };
  // The stored value works the other way round from its name: false lets the guide appear, and
  // true, set further down, keeps it away.
  QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), false);
  w->showFirstTimeUI();  // without interface: nothing
  EXPECT_EQ(guides(), 0);

  auto shown = mwtest::makeWindow(planes, false);
  shown->showFirstTimeUI();
  EXPECT_EQ(guides(), 1);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<KVFirstTimeUI*>(top)) top->close();
  QApplication::processEvents();
  // A plain processEvents() outside a running event loop leaves deferred deletions waiting, so
  // they are delivered explicitly here.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(guides(), 0);

  QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), true);
  shown->showFirstTimeUI();
  EXPECT_EQ(guides(), 0);
  // The menu's command shows it whatever the setting says.
  ASSERT_TRUE(QMetaObject::invokeMethod(shown.get(), "focedShowFirstTimeUI"));
  EXPECT_EQ(guides(), 1);
  // Closes the guide the menu command opened, so that no top-level window is left for later tests.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<KVFirstTimeUI*>(top)) top->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CommandsTest, ZoomControlsAndTheirLabel) {
  QMenu* zoomMenu = A::zoomMenu(*w);
  QStringList texts;
  for (QAction* a : zoomMenu->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"400%", "300%", "200%", "100%", "Fit", "50%"}));
  EXPECT_EQ(A::zoomButton(*w)->menu(), zoomMenu);
  EXPECT_EQ(A::zoomButton(*w)->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(A::zoomButton(*w)->size(), QSize(50, 20));
  EXPECT_EQ(A::zoomToggleButton(*w)->size(), QSize(20, 20));
  // The label shows the first view's zoom in "%1%" form, width 5, one decimal.
  const double zoom = A::view(*w, 0)->canvas()->m_zoom;
  // The number is padded to five characters: a zoom of 0.5 gives 50.0, which is four, so the label
  // below starts with a space.
  EXPECT_EQ(A::zoomButton(*w)->text(), QStringLiteral("%1%").arg(zoom * 100.0, 5, 'f', 1));
  A::view(*w, 0)->canvas()->m_zoom = 0.5;
  // Writing m_zoom directly tells nobody, so the label is refreshed by hand.
  w->zoomChanged();
  EXPECT_EQ(A::zoomButton(*w)->text(), QStringLiteral(" 50.0%"));
  // Fit returns the canvas to its fit zoom.
  invoke("zoomFit");
  EXPECT_NEAR(A::view(*w, 0)->canvas()->m_zoom, A::view(*w, 0)->canvas()->getFitZoom(), 0.001);
}

TEST_F(CommandsTest, PreviewAnimationShowsThePreviewBesideThePresetsPanel) {
  KVPresetPreviewWidget* preview = A::presetPreview(*w);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isHidden());
  // The preview is not expected to be in place on return, so events are run for 50 ms before it is
  // checked.
  w->setupPreviewAnimation();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(preview->isHidden());
  // The left edge equals the panel's width, so the preview starts where the panel ends.
  EXPECT_EQ(preview->geometry().left(), w->getPresetsPanel()->width());
  w->hidePresetPreview();
}

TEST_F(CommandsTest, MouseModeReachesEveryCanvas) {
  w->setMouseMode(KvImage::MM_PAINT);
  EXPECT_EQ(A::mouseMode(*w), int(KvImage::MM_PAINT));
  EXPECT_EQ(A::view(*w, 0)->canvas()->m_mode, KvImage::MM_PAINT);
  // The undo buttons' update puts the window's mode back on the first canvas.
  A::view(*w, 0)->canvas()->m_mode = KvImage::MM_VIEW;
  // The status is a pair of bits, 1 for undo and 2 for redo, so 3 enables both buttons.
  w->setEnableUndoReDo(3);
  EXPECT_EQ(A::view(*w, 0)->canvas()->m_mode, KvImage::MM_PAINT);
  EXPECT_TRUE(A::undoButton(*w)->isEnabled());
  EXPECT_TRUE(A::redoButton(*w)->isEnabled());
}

TEST_F(CommandsTest, UndoRequestsStepTheWindowHistory) {
  KvHistory* history = A::history(*w);
  // Starts from empty stacks, since the sizes below are absolute.
  history->clearAll();
  QList<int> trimapRequests;
  QList<int> paramRequests;
  QObject::connect(w.get(), &KvMainWindow::requestTrimapUndoRedo, [&](int cmd) { trimapRequests << cmd; });
  QObject::connect(w.get(), &KvMainWindow::requestParamUndoRedo, [&](int cmd) { paramRequests << cmd; });
  // A mask edit with no mask state before it (nothing to take it back to)
  // stays a step of its parameters.
  emit w->requestUndoRedo(1, 1);
  ASSERT_EQ(history->undoStack().size(), 1);
  EXPECT_EQ(history->undoStack()[0].kind, 0);
  // Its mask state is there now, for the next edit to be taken back to.
  history->clearAll();
  // The first request may have left entries in both lists, and the checks below compare whole
  // lists.
  trimapRequests.clear();
  paramRequests.clear();
  emit w->requestUndoRedo(1, 0);
  emit w->requestUndoRedo(1, 1);
  // The step of kind 0 comes first and the mask edit is on top at index 1. Only the mask edit
  // asked for a mask snapshot, while both asked for a parameter one.
  ASSERT_EQ(history->undoStack().size(), 2);
  EXPECT_EQ(history->undoStack()[1].kind, 1);
  EXPECT_EQ(trimapRequests, QList<int>{1});
  // Every record holds its parameters, a mask edit's too.
  EXPECT_EQ(paramRequests, (QList<int>{1, 1}));
  emit w->requestUndoRedo(2, 0);  // undo
  // Undo moves one of the two steps across, leaving one on each stack; redo then brings it back,
  // giving two and none.
  EXPECT_EQ(history->undoStack().size(), 1);
  EXPECT_EQ(history->redoStack().size(), 1);
  emit w->requestUndoRedo(3, 0);  // redo
  EXPECT_EQ(history->undoStack().size(), 2);
  EXPECT_TRUE(history->redoStack().isEmpty());
  emit w->requestUndoRedo(7, 0);  // unknown commands change nothing
  EXPECT_EQ(history->undoStack().size(), 2);
}

}  // namespace
