// The small commands of the main window: vendor links, the trace dump, the
// first-run guide, the zoom controls, the preview animation, mouse modes
// and the undo requests.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QToolButton>

#include "mainwindow/ImageView.h"
#include "mainwindow/KVFirstTimeUI.h"
#include "mainwindow/KvImage.h"
#include "mainwindow_test_support.h"
#include "mainwindow_url_recorder.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KvPresets.h"
#include "shell/KvTrace.h"
#include "kvimlib.h"

using mwtest::Environment;
using mwtest::Planes;
using A = KvMainWindowTestAccess;

namespace {

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  }
  void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), slot)) << slot; }

  Environment env;
  Planes planes{40, 30};
  MainWindowUrlRecorder recorder;
  std::unique_ptr<KvMainWindow> w = mwtest::makeWindow(planes, true);
};

TEST_F(CommandsTest, VendorLinksOpenTheirKindsAndAnEmptyAddressOpensNothing) {
  struct Case {
    const char* slot;
    int kind;
  };
  const Case cases[] = {{"goToSupportUrl", 0},
                        {"goToProductUrl", 1},
                        {"goToGalleryUrl", 2},
                        {"goToTutorialUrl", 4},
                        {"goToForumUrl", 9}};
  for (const Case& c : cases) {
    QSettings().setValue(QStringLiteral("VENDOR_URL_%1").arg(c.kind), QStringLiteral("https://example.org/k%1").arg(c.kind));
    recorder.urls.clear();
    invoke(c.slot);
    EXPECT_EQ(recorder.urls, QStringList{QStringLiteral("https://example.org/k%1").arg(c.kind)}) << c.slot;

    QSettings().setValue(QStringLiteral("VENDOR_URL_%1").arg(c.kind), QString());
    recorder.urls.clear();
    invoke(c.slot);
    EXPECT_TRUE(recorder.urls.isEmpty()) << c.slot;
  }
  QSettings().remove(QStringLiteral("VENDOR_URL_0"));
  recorder.urls.clear();
  invoke("goToSupportUrl");
  ASSERT_EQ(recorder.urls.size(), 1);
  EXPECT_TRUE(recorder.urls[0].startsWith(QStringLiteral("https://")));

  QSettings().setValue(QStringLiteral("USER_GUIDE_URL"), QStringLiteral("https://example.org/guide"));
  recorder.urls.clear();
  invoke("getUserGuide");
  EXPECT_EQ(recorder.urls, QStringList{QStringLiteral("https://example.org/guide")});
}

TEST_F(CommandsTest, DumpTraceShowsErrorOneEvenWithoutLibraryText) {
  QStringList boxes;
  KvTrace::ReportSeam seam;
  seam.runBox = [&](QMessageBox& box) -> QAbstractButton* {
    boxes << box.text();
    return nullptr;
  };
  gKvTrace_p->setReportSeam(seam);
  gKvTrace_p->setHeadless(false);
  clearErrMsg();
  invoke("doDumpTrace");
  gKvTrace_p->setHeadless(true);
  gKvTrace_p->setReportSeam(KvTrace::ReportSeam());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], KvTrace::errorBoxText(1, QStringLiteral("Image Proc Error")));
  EXPECT_TRUE(gKvTrace_p->contents().contains("KQ-MainWindow::doDumpTrace(), ImProc Trace - "));


  invoke("doClearTrace");
  EXPECT_STREQ(getErrMsg(), "");
}

TEST_F(CommandsTest, FirstRunGuideFollowsItsSettingAndStaysAwayWithoutInterface) {
  auto guides = [] {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<KVFirstTimeUI*>(top) && top->isVisible()) ++n;
    return n;
  };
  QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), false);
  w->showFirstTimeUI();  // without interface: nothing
  EXPECT_EQ(guides(), 0);

  auto shown = mwtest::makeWindow(planes, false);
  shown->showFirstTimeUI();
  EXPECT_EQ(guides(), 1);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<KVFirstTimeUI*>(top)) top->close();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(guides(), 0);

  QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), true);
  shown->showFirstTimeUI();
  EXPECT_EQ(guides(), 0);
  // The menu's command shows it whatever the setting says.
  ASSERT_TRUE(QMetaObject::invokeMethod(shown.get(), "focedShowFirstTimeUI"));
  EXPECT_EQ(guides(), 1);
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
  EXPECT_EQ(A::zoomButton(*w)->text(), QStringLiteral("%1%").arg(zoom * 100.0, 5, 'f', 1));
  A::view(*w, 0)->canvas()->m_zoom = 0.5;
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
  w->setupPreviewAnimation();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(preview->isHidden());
  EXPECT_EQ(preview->geometry().left(), w->getPresetsPanel()->width());
  w->hidePresetPreview();
}

TEST_F(CommandsTest, MouseModeReachesEveryCanvas) {
  w->setMouseMode(KvImage::MM_PAINT);
  EXPECT_EQ(A::mouseMode(*w), int(KvImage::MM_PAINT));
  EXPECT_EQ(A::view(*w, 0)->canvas()->m_mode, KvImage::MM_PAINT);
  // The undo buttons' update puts the window's mode back on the first canvas.
  A::view(*w, 0)->canvas()->m_mode = KvImage::MM_VIEW;
  w->setEnableUndoReDo(3);
  EXPECT_EQ(A::view(*w, 0)->canvas()->m_mode, KvImage::MM_PAINT);
  EXPECT_TRUE(A::undoButton(*w)->isEnabled());
  EXPECT_TRUE(A::redoButton(*w)->isEnabled());
}

TEST_F(CommandsTest, UndoRequestsStepTheWindowHistory) {
  KvHistory* history = A::history(*w);
  history->clearAll();
  QList<int> trimapRequests;
  QObject::connect(w.get(), &KvMainWindow::requestTrimapUndoRedo, [&](int cmd) { trimapRequests << cmd; });
  emit w->requestUndoRedo(1, 0);
  emit w->requestUndoRedo(1, 1);
  ASSERT_EQ(history->undoStack().size(), 2);
  EXPECT_EQ(history->undoStack()[1].kind, 1);
  EXPECT_EQ(trimapRequests, QList<int>{1});
  emit w->requestUndoRedo(2, 0);  // undo
  EXPECT_EQ(history->undoStack().size(), 1);
  EXPECT_EQ(history->redoStack().size(), 1);
  emit w->requestUndoRedo(3, 0);  // redo
  EXPECT_EQ(history->undoStack().size(), 2);
  EXPECT_TRUE(history->redoStack().isEmpty());
  emit w->requestUndoRedo(7, 0);  // unknown commands change nothing
  EXPECT_EQ(history->undoStack().size(), 2);
}

}  // namespace
