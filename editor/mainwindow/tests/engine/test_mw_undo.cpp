// Undo and redo through the window's record history: parameter steps come
// back with their effect, mask steps with their selective brush, and the
// buttons and the mask tool follow the histories' status.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QToolButton>

#include "engine_test_support.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/ParamHistory.h"
#include "panel/KvToolCodes.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

void invoke(KvMainWindow& w, const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot)) << slot; }

void command(KvMainWindow& w, int code) {
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, "onFilterUISignaled", Q_ARG(int, code), Q_ARG(double, 0.0),
                                        Q_ARG(QString, QString()), Q_ARG(QString, QString())));
}

// The engine's current value of a slider of the tool effect.
float amount(FakeEngine* fe) {
  const KVFilterParamGroupMap groups = fe->uiGroups();
  return groups.contains(QStringLiteral("1Mask")) ? groups[QStringLiteral("1Mask")]->params[QStringLiteral("Amount")].value
                                                  : -1.0f;
}

class WindowUndo : public testing::Test {
 protected:
  void SetUp() override {
    f.build();
    FakeEffect other = WindowFixture::mainEffect();
    other.name = QStringLiteral("Other");
    other.priority = 1;
    fe = f.useFakeEngine({WindowFixture::toolEffect(QStringLiteral("masktools")), other});
    // Both histories start empty, as after a fresh start.
    emit f.window->requestUndoRedo(0, 0);
    emit f.window->requestParamUndoRedo(0);
    history = Access::history(*f.window);
  }
  // A user's click on the effect at row.
  void click(int row) { Access::filterItemSelected(*f.window, Access::effectsList(*f.window)->item(row)); }
  // A parameter change the panel reports (an undo point).
  void change(float value) {
    fe->updateParamValue(QStringLiteral("1Mask"), QStringLiteral("Amount"), value);
    emit f.window->requestUndoRedo(1, 0);
  }

  WindowFixture f;
  FakeEngine* fe = nullptr;
  KvHistory* history = nullptr;
};

TEST_F(WindowUndo, UndoWithoutAStepToReturnToChangesNothing) {
  invoke(*f.window, "undoToolButtonClicked");
  EXPECT_TRUE(history->undoStack().isEmpty());
  EXPECT_FALSE(Access::undoButton(*f.window)->isEnabled());

  // The first record is the base state, which stays.
  click(0);
  fe->calls.clear();
  invoke(*f.window, "undoToolButtonClicked");
  EXPECT_EQ(history->undoStack().size(), 1);
  EXPECT_TRUE(history->redoStack().isEmpty());
  EXPECT_FALSE(fe->calls.contains(QStringLiteral("updateUIGroups")));
  EXPECT_FALSE(Access::undoButton(*f.window)->isEnabled());
  EXPECT_FALSE(Access::redoButton(*f.window)->isEnabled());
}

TEST_F(WindowUndo, UndoReturnsToTheRecordBelowAndRedoReappliesTheTop) {
  click(0);       // A: Amount 0.5
  change(0.9f);   // B
  EXPECT_TRUE(Access::undoButton(*f.window)->isEnabled());
  invoke(*f.window, "undoToolButtonClicked");
  EXPECT_FLOAT_EQ(amount(fe), 0.5f);
  EXPECT_TRUE(Access::redoButton(*f.window)->isEnabled());
  EXPECT_FALSE(Access::undoButton(*f.window)->isEnabled());
  invoke(*f.window, "redoToolButtonClicked");
  EXPECT_FLOAT_EQ(amount(fe), 0.9f);
  EXPECT_TRUE(Access::undoButton(*f.window)->isEnabled());
  EXPECT_FALSE(Access::redoButton(*f.window)->isEnabled());
}

TEST_F(WindowUndo, UndoAcrossAnEffectSwitchSelectsTheEffectAgainWithoutANewRecord) {
  click(0);       // effect A ("Masks")
  change(0.8f);   // a preset applied on A
  click(1);       // effect B ("Other")
  ASSERT_EQ(history->undoStack().size(), 3);
  fe->calls.clear();
  invoke(*f.window, "undoToolButtonClicked");
  EXPECT_EQ(f.window->currentFilter, QStringLiteral("Masks"));
  EXPECT_EQ(Access::effectsList(*f.window)->currentItem()->text(), QStringLiteral("Masks"));
  EXPECT_EQ(history->undoStack().size(), 2);
  EXPECT_EQ(history->redoStack().size(), 1);
  // Selected first, then A's parameters as the preset left them.
  const int setup = fe->calls.indexOf(QStringLiteral("setupFilter Masks"));
  const int restore = fe->calls.indexOf(QStringLiteral("updateUIGroups"));
  ASSERT_GE(setup, 0);
  EXPECT_GT(restore, setup);
  EXPECT_FLOAT_EQ(amount(fe), 0.8f);
  EXPECT_FALSE(Access::selectingProgrammatically(*f.window));
}

TEST_F(WindowUndo, TheButtonsFollowTheParameterHistoryOnly) {
  const struct {
    int status;
    bool undo, redo;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "setEnableUndoReDo", Q_ARG(int, c.status)));
    ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "setEnableTrimapUndoReDo", Q_ARG(int, 3 - c.status)));
    EXPECT_EQ(Access::undoButton(*f.window)->isEnabled(), c.undo) << c.status;
    EXPECT_EQ(Access::redoButton(*f.window)->isEnabled(), c.redo) << c.status;
  }
}

// The brush panel's undo and redo are the window's own: they are offered
// while the mask history can step and the window's last step (or the next
// to redo) is an edit of this brush's mask.
TEST_F(WindowUndo, TheMaskStatusReachesTheToolWhereTheLastStepIsAnEditOfItsMaskWithRunsHeldOff) {
  click(0);
  command(*f.window, KvToolCode::KindColor);  // brush 3: its empty mask recorded
  f.window->getImageData()->maskImage()->fill(120);
  invoke(*f.window, "onPaintCirclesCompleted");  // a stroke: the last step
  const struct {
    int status;
    const char* undo;
    const char* redo;
  } cases[] = {{0, "1Mask|Tools#6=0", "1Mask|Tools#7=0"},
               {1, "1Mask|Tools#6=1", "1Mask|Tools#7=0"},
               {2, "1Mask|Tools#6=0", "1Mask|Tools#7=0"},  // nothing undone to redo
               {3, "1Mask|Tools#6=1", "1Mask|Tools#7=0"}};
  for (const auto& c : cases) {
    fe->pushes.clear();
    fe->calls.clear();
    Access::maskDirty(*f.window) = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "setEnableTrimapUndoReDo", Q_ARG(int, c.status)));
    EXPECT_EQ(fe->pushes, (QStringList{QLatin1String(c.undo), QLatin1String(c.redo)})) << c.status;
    EXPECT_EQ(fe->calls, (QStringList{QStringLiteral("setEnableDoFilter 0"), QStringLiteral("setEnableDoFilter 1")}));
    EXPECT_TRUE(Access::maskDirty(*f.window));
  }
  // After a slider the brush has nothing of its own to undo; once the
  // slider is undone, the stroke is the last step again.
  change(0.7f);
  ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "setEnableTrimapUndoReDo", Q_ARG(int, 3)));
  EXPECT_EQ(fe->pushes.mid(fe->pushes.size() - 2), (QStringList{"1Mask|Tools#6=0", "1Mask|Tools#7=0"}));
  invoke(*f.window, "undoToolButtonClicked");
  EXPECT_EQ(fe->pushes.mid(fe->pushes.size() - 2), (QStringList{"1Mask|Tools#6=1", "1Mask|Tools#7=0"}));
}

TEST_F(WindowUndo, MaskToolUndoAndRedoRestoreTheMaskAndItsThumbnail) {
  click(0);
  command(*f.window, KvToolCode::KindColor);  // brush 3: its empty mask recorded
  MyImageData* data = f.window->getImageData();
  data->maskImage()->fill(120);
  invoke(*f.window, "onPaintCirclesCompleted");  // a finished stroke
  fe->pushes.clear();

  command(*f.window, KvToolCode::Undo);
  EXPECT_EQ(data->maskImage()->constScanLine(5)[5], 0);
  EXPECT_EQ(qGray(Access::maskThumbnail(*f.window)->pixel(5, 5)), 0);
  EXPECT_TRUE(fe->pushes.contains(QStringLiteral("1Mask|Tools#7=2")));

  command(*f.window, KvToolCode::Redo);
  EXPECT_EQ(data->maskImage()->constScanLine(5)[5], 120);
  EXPECT_EQ(qGray(Access::maskThumbnail(*f.window)->pixel(5, 5)), 120);
}

// A mask step of another brush is carried out on that brush's mask; the
// brush in use (the one its panel paints with) stays.
TEST_F(WindowUndo, AMaskStepOfAnotherBrushIsCarriedOutOnItsMaskAndTheBrushInUseStays) {
  click(0);
  command(*f.window, KvToolCode::KindBurn);  // brush 2: its empty mask recorded
  MyImageData* data = f.window->getImageData();
  data->maskImage()->fill(120);
  invoke(*f.window, "onPaintCirclesCompleted");  // a stroke on brush 2's mask
  command(*f.window, KvToolCode::KindColor);     // brush 3 in use
  fe->calls.clear();
  invoke(*f.window, "undoToolButtonClicked");
  EXPECT_EQ(Access::selAdjMask(*f.window, 2)->constScanLine(5)[5], 0) << "the stroke is taken back";
  EXPECT_EQ(Access::selectiveBrush(*f.window), 3);
  EXPECT_EQ(data->maskImage(), Access::selAdjMask(*f.window, 3));
  EXPECT_EQ(fe->calls.filter(QStringLiteral("setMaskQImage")).last(), QStringLiteral("setMaskQImage 1Mask 48x32"));
  invoke(*f.window, "redoToolButtonClicked");
  EXPECT_EQ(Access::selAdjMask(*f.window, 2)->constScanLine(5)[5], 120) << "and brought back";
  EXPECT_EQ(Access::selectiveBrush(*f.window), 3);
}

}  // namespace
