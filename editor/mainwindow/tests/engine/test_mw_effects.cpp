// The effects list, effect selection, the engine's debounced requests, the
// depth-map tips, the brush tool's values, apply-effect and progress.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QProgressBar>
#include <QTimer>

#include "engine_test_support.h"
#include "mainwindow/KvImage.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

// Runs the main window against a fake engine that logs its calls, so the tests can count set-ups,
// panel builds, preview and final runs and parameter pushes. Each test makes its own WindowFixture
// and calls build() first; where effects are needed, useFakeEngine() then fills the list. Window
// state is set and read through Access, and rows are chosen by their place in priority order.
// Tests that depend on timers, layout or posted events turn the event loop with wait().
FakeEffect effect(const char* name, int priority) {
  FakeEffect e;
  e.name = QLatin1String(name);
  e.priority = priority;
  return e;
}

// Runs a nested event loop instead of sleeping, so the window's own timers and posted events are
// handled during the wait.
void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QStringList listTexts(KvMainWindow& w) {
  QStringList texts;
  for (int i = 0; i < Access::effectsList(w)->count(); ++i) texts << Access::effectsList(w)->item(i)->text();
  return texts;
}

TEST(MainWindowEffects, ShowFiltersListsTheEffectsInPriorityOrder) {
  WindowFixture f;
  f.build();
  // Given in neither priority nor alphabetical order, so a list left as given (Zeta, Alpha, Mid)
  // or sorted by name (Alpha, Mid, Zeta) fails the check. The lowest number comes first.
  f.useFakeEngine({effect("Zeta", 0), effect("Alpha", 2), effect("Mid", 1)});
  EXPECT_EQ(listTexts(*f.window), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Mid"), QStringLiteral("Alpha")}));
  EXPECT_EQ(Access::effectNames(*f.window).value(QStringLiteral("Alpha")), QStringLiteral("Alpha"));
  EXPECT_EQ(Access::effectNames(*f.window).size(), 3);
}

TEST(MainWindowEffects, ClickingAnEffectSetsItUpAndRecordsAnUndoPoint) {
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect(), effect("Second", 1)});
  Access::ready(*f.window) = true;
  int undoPoints = 0;
  QObject::connect(f.window.get(), &KvMainWindow::requestUndoRedo, [&](int cmd, int type) {
    if (cmd == 1 && type == 0) ++undoPoints;
  });
  QListWidgetItem* second = Access::effectsList(*f.window)->item(1);
  Access::filterItemSelected(*f.window, second);
  EXPECT_EQ(f.window->currentFilter, QStringLiteral("Second"));
  EXPECT_EQ(f.window->currentFilterFile.completeBaseName(), QStringLiteral("Second"));
  // Comparing the whole filtered list checks two things: one set-up was made, and it was for the
  // clicked effect. The first effect was never set up on the way.
  EXPECT_EQ(fe->calls.filter(QStringLiteral("setupFilter")), QStringList{QStringLiteral("setupFilter Second")});
  EXPECT_EQ(fe->previewRuns(), 1);
  EXPECT_EQ(undoPoints, 1);
  // Again: the panel is rebuilt and rendered again.
  Access::filterItemSelected(*f.window, second);
  // A click on the effect that is already current is carried out in full, unlike an engine request
  // for it, which is dropped.
  EXPECT_EQ(fe->setups(), 2);
  EXPECT_EQ(fe->previewRuns(), 2);
  EXPECT_EQ(fe->panelBuilds, 2);
}

TEST(MainWindowEffects, StartUpSelectionRendersNothing) {
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
  // These two flags put the window in the state of a start-up selection. The selection itself
  // turns doFilterEnabled back on, so rendering is held back for that one selection only.
  Access::doFilterEnabled(*f.window) = false;
  Access::selectingProgrammatically(*f.window) = true;
  Access::filterAtIndexSelected(*f.window, 0);
  EXPECT_EQ(fe->setups(), 1);
  EXPECT_EQ(fe->previewRuns(), 0);
  EXPECT_TRUE(Access::doFilterEnabled(*f.window));
  // Out of range: no item, so no effect is set up.
  Access::filterAtIndexSelected(*f.window, 7);
  // The earlier effect does not stay current: its name is emptied, and the engine is still called,
  // with no effect.
  EXPECT_TRUE(f.window->currentFilter.isEmpty());
  EXPECT_EQ(fe->calls.last(), QStringLiteral("setupFilter <none>"));
}

TEST(MainWindowEffects, ThreeEngineRequestsWithin300MsGiveOneRebuild) {
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect(), effect("Second", 1), effect("Third", 2)});
  Access::filterAtIndexSelected(*f.window, 0);
  // Counted after the first selection, so the differences below belong to the three requests
  // alone.
  const int setups = fe->setups();
  const int builds = fe->panelBuilds;
  QElapsedTimer clock;
  clock.start();
  // Asks for Second, Third, Second while the first effect is current. The last request decides the
  // result. Handling events after each one lets a rebuild that comes too early show up.
  for (int row : {1, 2, 1}) {
    Access::filterItemSelectedFromFE(*f.window, Access::effectsList(*f.window)->item(row));
    QCoreApplication::processEvents();
  }
  // Nothing yet within the 300 ms (a machine too busy to make the three
  // requests in that time cannot tell).
  if (clock.elapsed() < 300) {
    EXPECT_EQ(fe->setups(), setups);
  }
  // Leaves 100 ms beyond the delay. Requests that each kept a timer of their own would give setups
  // + 3 here.
  wait(400);
  EXPECT_EQ(fe->setups(), setups + 1);
  EXPECT_EQ(fe->panelBuilds, builds + 1);
  EXPECT_EQ(f.window->currentFilter, QStringLiteral("Second"));
  // This is the total since the start of the test, so the first selection rendered nothing either.
  EXPECT_EQ(fe->previewRuns(), 0);
  // A request for the current effect, or an unknown one, is dropped.
  Access::onSelectFilterItem(*f.window, QStringLiteral("Second"));
  Access::onSelectFilterItem(*f.window, QStringLiteral("Nothing"));
  EXPECT_FALSE(Access::filterSelectTimer(*f.window)->isActive());
  Access::onSelectFilterItem(*f.window, QStringLiteral("Third"));
  // Shows that a valid request does start the timer, so its rest after the two requests above
  // really means they were dropped.
  EXPECT_TRUE(Access::filterSelectTimer(*f.window)->isActive());
}

TEST(MainWindowEffects, DepthMapTipsFollowTheEffectAndTheMap) {
  FakeEffect needs = effect("Depth", 0);
  needs.needsInputMask = true;
  const struct {
    bool needsMap;
    bool mapReady;
    // The number given to provideTip() and the index into tipTexts. From row to row only one of
    // the two flags changes.
    int tip;
  } rows[] = {{true, false, 0}, {true, true, 1}, {false, true, 2}, {false, false, 3}};
  WindowFixture f;
  f.build();
  f.useFakeEngine({needs, effect("Plain", 1)});
  // The texts of the tips as the window shows them.
  QStringList tipTexts;
  for (int tip = 0; tip < 4; ++tip) {
    // Emptied first, so a tip number that sets no text reads as empty and not as the tip before
    // it.
    KvMainWindowTestAccess::statusTip(*f.window)->clear();
    f.window->provideTip(tip);
    tipTexts << KvMainWindowTestAccess::statusTip(*f.window)->text();
  }
  EXPECT_TRUE(tipTexts[3].isEmpty());
  // With equal texts the first two rows could not tell a missing map from a ready one.
  EXPECT_NE(tipTexts[0], tipTexts[1]);
  for (const auto& row : rows) {
    // Must be set before the selection, because the tip is read straight after it.
    Access::depthMapReady(*f.window) = row.mapReady;
    Access::filterAtIndexSelected(*f.window, row.needsMap ? 0 : 1);
    EXPECT_EQ(Access::statusTip(*f.window)->text(), tipTexts[row.tip]) << row.tip;
  }
}

TEST(MainWindowEffects, TheBrushToolGetsFixedHardnessOpacityAndEdgeAwareness) {
  FakeEffect brush = effect("Brush", 0);
  brush.params = {{QStringLiteral("1Brush"), QStringLiteral("Use Brush"), QStringLiteral("usagecheckbox"), 0, 1, 0},
                  {QStringLiteral("1Brush"), QStringLiteral("Paint"), QStringLiteral("brushtool"), 0, 0, 0}};
  FakeEffect second = WindowFixture::mainEffect();
  // Places this effect after the brush, at row 1.
  second.priority = 1;
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useFakeEngine({brush, second});
  Access::brushSize(*f.window) = 40;
  Access::filterAtIndexSelected(*f.window, 0);
  EXPECT_EQ(Access::toolGroup(*f.window), QStringLiteral("1Brush"));
  EXPECT_EQ(Access::toolParam(*f.window), QStringLiteral("Paint"));
  EXPECT_EQ(Access::toolKind(*f.window), QStringLiteral("brushtool"));
  // Each entry reads group|control#index=value. Only the 40 comes from the size set above. The
  // whole list is compared, so an extra push or another order fails.
  EXPECT_EQ(fe->pushes, (QStringList{QStringLiteral("1Brush|Paint#8=40"), QStringLiteral("1Brush|Paint#9=255"),
                                     QStringLiteral("1Brush|Paint#13=1"), QStringLiteral("1Brush|Paint#15=0.25"),
                                     QStringLiteral("1Brush|Paint#14=0.5")}));
  // An effect without a tool control keeps the last tool.
  Access::filterAtIndexSelected(*f.window, 1);
  EXPECT_EQ(Access::toolGroup(*f.window), QStringLiteral("1Brush"));
  // The brush's five pushes are gone from the record by now, and this effect has added none of
  // that form.
  EXPECT_TRUE(fe->pushes.filter(QStringLiteral("#")).isEmpty());
}

TEST(MainWindowEffects, ToolCommandsSetTheToolCommand) {
  FakeEffect masks = effect("Masks", 0);
  masks.params = {{QStringLiteral("1Mask"), QStringLiteral("Tools"), QStringLiteral("masktools"), 0, 0, 0}};
  WindowFixture f;
  f.build();
  f.useFakeEngine({masks});
  Access::filterAtIndexSelected(*f.window, 0);
  for (int command : {0, 1, 2, 3, 4, 5}) {
    Access::onFilterUISignaled(*f.window, command, 0);
    EXPECT_EQ(Access::toolCommand(*f.window), command);
  }
  // Command 11 is not stored: the value stays at 5, the last one the loop set.
  Access::onFilterUISignaled(*f.window, 11, 0);
  EXPECT_EQ(Access::toolCommand(*f.window), 5);
}

TEST(MainWindowEffects, ApplyEffectLandsTheResultOrKeepsEverythingOnFailure) {
  // 1 is the fake engine's success; 6 stands for a failed run.
  for (int rc : {1, 6}) {
    SCOPED_TRACE(rc);
    WindowFixture f;
    f.build();
    FakeEngine* fe = f.useFakeEngine({WindowFixture::mainEffect()});
    ASSERT_TRUE(f.window->doPreProcessing(1));
    // Set only after pre-processing, so the start-up work does not meet the failure.
    fe->result = rc;
    fe->calls.clear();
    Access::doApplyEffect(*f.window);
    EXPECT_EQ(fe->finalRuns(), 1);
    if (rc == 1) {
      EXPECT_FALSE(f.planesUnchanged());
      EXPECT_EQ(f.window->resultCode, 0);
      // The reset that follows renders again, and a finished render clears
      // the applied mark: OK then runs the (reset) effect itself.
      EXPECT_EQ(fe->calls.filter(QStringLiteral("doFilter")).last(), QStringLiteral("doFilter preview 1"));
      EXPECT_FALSE(Access::effectApplied(*f.window));
      EXPECT_EQ(f.reports(kvErrApplyFailed), 0);
    } else {
      EXPECT_TRUE(f.planesUnchanged());
      EXPECT_EQ(f.window->resultCode, -1);
      EXPECT_FALSE(Access::effectApplied(*f.window));
      EXPECT_EQ(f.reports(kvErrApplyFailed), 1);
      // A failed run has landed nothing, so there is nothing to take back.
      EXPECT_FALSE(fe->calls.contains(QStringLiteral("globalUndo")));
      // OK still runs the effect: nothing was applied.
      fe->result = 1;
      f.window->okClicked();
      // The failed apply and the run made by OK.
      EXPECT_EQ(fe->finalRuns(), 2);
      EXPECT_EQ(f.window->resultCode, 0);
      EXPECT_FALSE(f.planesUnchanged());
    }
  }
}

TEST(MainWindowEffects, ProgressWithoutInterfaceShowsNoBarAndPumpsNothing) {
  for (bool noUI : {true, false}) {
    SCOPED_TRACE(noUI);
    WindowFixture f;
    f.build(noUI);
    f.useFakeEngine({WindowFixture::mainEffect()});
    Access::ready(*f.window) = true;
    Access::noUI(*f.window) = noUI;
    bool pumped = false;
    // A zero timer fires only when events are handled, so it tells whether updateProgressBar()
    // turned the event loop.
    QTimer::singleShot(0, [&] { pumped = true; });
    Access::updateProgressBar(*f.window, 10, 100);
    QProgressBar* bar = Access::progressBar(*f.window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(pumped, !noUI);
    EXPECT_EQ(bar->isHidden(), noUI);
    EXPECT_EQ(Access::progressShown(*f.window), !noUI);
    Access::updateProgressBar(*f.window, 100, 100);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(Access::progressShown(*f.window));
    // Without an interface the timer is still pending here. It must fire while `pumped` exists,
    // since the lambda holds it by reference.
    wait(1);
  }
}

TEST(MainWindowEffects, TheProgressBarShowingLeavesThePreviewItsSize) {
  WindowFixture f;
  f.build(false);
  f.useFakeEngine({WindowFixture::mainEffect()});
  Access::ready(*f.window) = true;
  f.window->resize(1200, 800);
  f.window->show();
  // Lets the shown window finish its layout before the canvas is measured.
  wait(20);
  KvImage* canvas = f.window->activeCanvas();
  ASSERT_NE(canvas, nullptr);
  const QSize size = canvas->size();
  // A render's progress: the bar shows, then hides; the canvas under the
  // bar neither shrinks nor grows (each change repainted it whole).
  Access::updateProgressBar(*f.window, 10, 100);
  // Layout changes arrive as posted events; measured at once, the canvas could still have its old
  // size.
  wait(1);
  // With the bar hidden, the size check below would prove nothing.
  ASSERT_FALSE(Access::progressBar(*f.window)->isHidden());
  EXPECT_EQ(canvas->size(), size);
  Access::updateProgressBar(*f.window, 100, 100);
  wait(1);
  EXPECT_EQ(canvas->size(), size);
}

TEST(MainWindowEffects, PreProcessingDialogIsNeverShownWithoutInterface) {
  WindowFixture f;
  f.build(true);
  Access::noUI(*f.window) = true;
  EXPECT_EQ(f.window->doProgressDlgProc(1, 10, true), 1);
  // The list of top-level widgets includes hidden ones and dialogs with a parent, so a dialog
  // created but not shown would fail too.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QProgressDialog*>(w), nullptr);
}

}  // namespace
