// The window's glue to the presets: applying a snapshot's stored block, when
// clicks and hovers are accepted, the quick-look browser made anew for each
// request and closed again, and runs without a user, which show no preview,
// no browser and no first-run guide.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>

#include <cstring>

#include "engine_test_support.h"
#include "mainwindow/KVFirstTimeUI.h"
#include "mainwindow/NavView.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/PresetItem.h"
#include "shell/KvWindowDelegate.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

constexpr int kSnapshotPuid = 5150;

FakeEffect detailsEffect() {
  FakeEffect e = WindowFixture::mainEffect();
  e.params += {{QStringLiteral("2Details"), QStringLiteral("Strength"), QStringLiteral("slider"), 0, 5, 1}};
  return e;
}

int visibleGuides() {
  int n = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<KVFirstTimeUI*>(top) && top->isVisible()) ++n;
  return n;
}

class PresetGlue : public testing::Test {
 protected:
  void SetUp() override {
    f.build();
    fe = f.useFakeEngine({detailsEffect()});
    ASSERT_TRUE(f.window->doPreProcessing(1));
    QObject::connect(f.window.get(), &KvMainWindow::requestUndoRedo, [this](int cmd, int type) {
      if (cmd == 1 && type == 0) ++undoPoints;
    });
    std::memset(&block, 0, sizeof block);
    block.saturation = 1.5;
    block.useColor = 1;
    KVPresetsCache::instance()->insertSnapshot(kSnapshotPuid, block);
    // A marked preset: its name says nothing of a snapshot, and its file
    // holds other values than the stored block.
    item.name = QStringLiteral("Golden Hour");
    item.puid = kSnapshotPuid;
    item.filePath = f.writeFile(
        QStringLiteral("golden.vpp"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><VeltoLabs><VeltoAmbrel Version=\"5.0\" FILTER=\"Ambrel\">"
        "<P NAME=\"Golden Hour\"><Parameters PARAM_GROUP=\"2Details\" Strength=\"4000\"/></P>"
        "</VeltoAmbrel></VeltoLabs></root>\n");
    fe->pushes.clear();
    fe->calls.clear();
  }
  void TearDown() override { KVPresetsCache::instance()->removeSnapshot(kSnapshotPuid); }

  // What the delegate pushes for the block after a reset, on a fresh engine.
  QStringList expectedPushes() {
    FakeEngine reference;
    reference.addEffect(detailsEffect());
    reference.setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));
    KvWindowDelegate::Inst()->forceUndoCustom(&reference);
    KvWindowDelegate::Inst()->updateFEWithParams(&reference, block);
    return reference.pushes;
  }

  WindowFixture f;
  FakeEngine* fe = nullptr;
  int undoPoints = 0;
  piParam block{};
  PresetItem item;
};

TEST_F(PresetGlue, ASnapshotsBlockReachesTheEngineThroughTheDelegateWithOneUndoPoint) {
  f.window->applySnapshot(&item);
  EXPECT_EQ(fe->pushes, expectedPushes());
  EXPECT_EQ(fe->previewRuns(), 1);
  EXPECT_EQ(undoPoints, 1);
  EXPECT_EQ(Access::currentPreset(*f.window), &item);
  // The render read the engine's values back into the window's block.
  EXPECT_DOUBLE_EQ(f.window->params.saturation, 1.5);
}

TEST_F(PresetGlue, WithTheLoupeShownTheSnapshotIsRenderedThereWithoutReadingItsFile) {
  f.window->getNavView()->tabWidget()->setCurrentIndex(1);
  fe->pushes.clear();
  fe->calls.clear();
  f.window->applySnapshot(&item);
  EXPECT_EQ(fe->thumbRuns(), 1);
  EXPECT_EQ(fe->pushes, expectedPushes());
  EXPECT_FALSE(fe->pushes.contains(QStringLiteral("2Details|Strength=4")));
}

TEST_F(PresetGlue, ANullSnapshotChangesNothing) {
  PresetItem* before = Access::currentPreset(*f.window);
  const piParam params = f.window->params;
  f.window->applySnapshot(nullptr);
  EXPECT_EQ(Access::currentPreset(*f.window), before);
  EXPECT_TRUE(fe->pushes.isEmpty());
  EXPECT_TRUE(fe->calls.isEmpty());
  EXPECT_EQ(undoPoints, 0);
  EXPECT_EQ(std::memcmp(&params, &f.window->params, sizeof params), 0);
}

TEST_F(PresetGlue, ClicksWaitForTheRunAndHoversForAHiddenBrowser) {
  EXPECT_TRUE(f.window->okToClick());
  Access::progressShown(*f.window) = true;
  EXPECT_FALSE(f.window->okToClick());
  EXPECT_FALSE(f.window->okToHover());
  Access::progressShown(*f.window) = false;
  Access::ready(*f.window) = false;
  EXPECT_FALSE(f.window->okToClick());
  Access::ready(*f.window) = true;

  f.window->show();
  QApplication::setActiveWindow(f.window.get());
  ASSERT_NE(QApplication::activeWindow(), nullptr);
  EXPECT_TRUE(f.window->okToHover());
  Access::handleQuickLook(*f.window, QStringLiteral("Classic Collection"));
  ASSERT_NE(Access::quickLook(*f.window), nullptr);
  EXPECT_TRUE(Access::quickLook(*f.window)->isVisible());
  EXPECT_FALSE(f.window->okToHover());
  Access::quickLook(*f.window)->closeQuicklook();
  EXPECT_TRUE(f.window->okToHover());
  f.window->hide();
}

TEST_F(PresetGlue, OkToHoverIsFalseBeforeTheThirdStage) {
  // A window of its own, whose third stage has not run yet.
  piParam zero{};
  std::memset(&zero, 0, sizeof zero);
  KvMainWindow early(f.planes->plane(0), f.planes->plane(1), f.planes->plane(2), f.planes->width * 2,
                     f.planes->width, f.planes->height, 3, &zero, false);
  Access::ready(early) = true;
  early.show();
  QApplication::setActiveWindow(&early);
  EXPECT_EQ(Access::quickLook(early), nullptr);
  EXPECT_FALSE(early.okToHover());
  early.hide();
}

TEST_F(PresetGlue, EachQuickLookReplacesThePreviousBrowser) {
  f.window->show();
  QApplication::setActiveWindow(f.window.get());
  Access::handleQuickLook(*f.window, QStringLiteral("Classic Collection"));
  QPointer<KVQuickLookWidget> first = Access::quickLook(*f.window);
  ASSERT_TRUE(first);
  EXPECT_FALSE(f.window->spaceKeyEnabled);
  EXPECT_EQ(first->size(), f.window->size());

  Access::handleQuickLook(*f.window, QStringLiteral("Film Collection"));
  EXPECT_TRUE(first.isNull());
  QPointer<KVQuickLookWidget> second = Access::quickLook(*f.window);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(f.window->findChildren<KVQuickLookWidget*>().size(), 1);

  // The new browser's signals reach the window: closing it re-enables the
  // space key and resets the progress bar.
  emit second->quicklookClosed();
  EXPECT_TRUE(f.window->spaceKeyEnabled);

  // After a resize it comes back 100 ms later at the new size.
  f.window->resize(f.window->width() + 40, f.window->height() + 30);
  settle(300);
  // The browser is made anew: the old one is gone (its address may be reused).
  EXPECT_TRUE(second.isNull());
  KVQuickLookWidget* third = Access::quickLook(*f.window);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->size(), f.window->size());
  f.window->hide();
}

TEST(PresetGlueHeadless, RunsWithoutAUserShowNoPreviewBrowserOrGuide) {
  QSettings().setValue(QLatin1String(KVFirstTimeUI::kSettingKey), false);
  for (bool hostRun : {false, true}) {
    WindowFixture f;
    f.build(!hostRun);  // batch without interface, or a host run of type 0
    f.useFakeEngine({WindowFixture::mainEffect()});
    if (hostRun) {
      ASSERT_TRUE(f.window->doPreProcessing(0));
    }
    ASSERT_TRUE(f.window->isNoUI()) << hostRun;
    QSettings().setValue(QLatin1String(KVFirstTimeUI::kSettingKey), false);

    f.window->previewPreset(QStringLiteral("Golden Hour"), 0, QPixmap(20, 20));
    KVQuickLookWidget* browser = Access::quickLook(*f.window);
    Access::handleQuickLook(*f.window, QStringLiteral("Classic Collection"));
    f.window->showFirstTimeUI();
    // An error report and the guide's timer of the third stage.
    f.trace.reportError(2008, QStringLiteral("Image Proc Error"), QString());
    settle(1200);

    EXPECT_TRUE(Access::presetPreview(*f.window) == nullptr || Access::presetPreview(*f.window)->isHidden()) << hostRun;
    EXPECT_EQ(Access::quickLook(*f.window), browser) << hostRun;
    if (browser) {
      EXPECT_TRUE(browser->isHidden()) << hostRun;
    }
    EXPECT_EQ(visibleGuides(), 0) << hostRun;
  }
  QSettings().remove(QLatin1String(KVFirstTimeUI::kSettingKey));
}

}  // namespace
