// The main window's connections: one table of every connection it makes,
// each checked by name, and the shortcuts of the button bar.

#include <gtest/gtest.h>

#include <QFile>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "mainwindow_test_support.h"
#include "presets/KvPresets.h"

// Qt's own road from a key to the shortcut map (what a key press from the
// window system takes); true when a shortcut took the key.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

using mwtest::Environment;
using mwtest::Planes;
using A = KvMainWindowTestAccess;

namespace {

// Names the ends of a connection without pointing at them. The tables are constants that exist
// before any window does, so each name is turned into a live object by ConnectionsTest::object()
// when a row is checked. A new name needs a case there, or it resolves to null and its rows count
// as not connected.
enum Who { WINDOW, IMAGE_DATA, NAV, PRESETS, ENGINE, VIEW0, CANVAS0, CANVAS1, OK_BTN, CANCEL_BTN, TAB_GROUP,
           ORIGINAL_BTN, UNDO_BTN, REDO_BTN, RESET_BTN, RANDOM_BTN, APPLY_BTN, SPLIT_GROUP, SPLITTER, RESIZE_TIMER,
           SELECT_TIMER, LEFT_BTN, RIGHT_BTN, BG_BTN, EFFECTS_LIST, ZOOM_TOGGLE };

// One connection as four parts. The signatures are bare, without the leading digit that Qt's
// SIGNAL and SLOT macros add; connected() puts it on. Both ends are written with their full
// argument types, because the lookup goes by signature and not by name alone.
struct Row {
  Who sender;
  const char* signal;
  Who receiver;
  const char* slot;
};

// Every connection the window makes while it is built, as the window's
// connection table lists them (the split rows are the CANVAS1 rows below).
const Row kBuildRows[] = {
    // Buttons and timers.
    {OK_BTN, "clicked()", WINDOW, "okClicked()"},
    {CANCEL_BTN, "clicked()", WINDOW, "cancelClicked()"},
    {TAB_GROUP, "buttonPressed(int)", WINDOW, "previewButtonPressed(int)"},
    {ORIGINAL_BTN, "pressed()", WINDOW, "showOriginal()"},
    {ORIGINAL_BTN, "released()", WINDOW, "showProcessed()"},
    {UNDO_BTN, "clicked()", WINDOW, "undoToolButtonClicked()"},
    {REDO_BTN, "clicked()", WINDOW, "redoToolButtonClicked()"},
    {RESET_BTN, "clicked()", WINDOW, "doResetAll()"},
    {RANDOM_BTN, "clicked()", WINDOW, "doRandParams()"},
    {APPLY_BTN, "clicked()", WINDOW, "doApplyEffect()"},
    {SPLIT_GROUP, "buttonClicked(int)", WINDOW, "doSplitView(int)"},
    {SPLITTER, "splitterMoved(int,int)", WINDOW, "handleMainSplitter(int,int)"},
    {RESIZE_TIMER, "timeout()", WINDOW, "handleResizeTimerEvent()"},
    {SELECT_TIMER, "timeout()", WINDOW, "handleFilterSelectedFromFETimer()"},
    {LEFT_BTN, "clicked()", WINDOW, "handleLeftPanelBtn()"},
    {RIGHT_BTN, "clicked()", WINDOW, "handleRightPanelBtn()"},
    {BG_BTN, "clicked()", WINDOW, "changePhotoBG()"},
    {EFFECTS_LIST, "itemClicked(QListWidgetItem*)", WINDOW, "filterItemSelected(QListWidgetItem*)"},
    {ZOOM_TOGGLE, "pressed()", WINDOW, "toggleZoom()"},
    // Views, navigator and image data.
    {VIEW0, "requestUpdate(QRect&)", IMAGE_DATA, "requestUpdate(QRect&)"},
    {CANVAS0, "setRoi(QRect&)", IMAGE_DATA, "setRoi(QRect&)"},
    {CANVAS0, "setRoi(QRect&)", NAV, "setRoi(QRect&)"},
    {CANVAS0, "drawAlphaLine(QPoint&,QPoint&,int,int,int)", WINDOW, "drawAlphaLine(QPoint&,QPoint&,int,int,int)"},
    {CANVAS0, "viewRectChanged(QRect&,int,int)", NAV, "displayImageRect(QRect&,int,int)"},
    {CANVAS0, "viewRectChanged(QRect&,int,int)", WINDOW, "viewRectChanged(QRect&,int,int)"},
    {CANVAS0, "viewChanged()", WINDOW, "doViewChanged()"},
    {CANVAS0, "mousePressedOnImage(bool)", WINDOW, "doDisplayOriginal(bool)"},
    {CANVAS0, "drawAlphaFlood(QPoint&,int)", WINDOW, "drawAlphaFlood(QPoint&,int)"},
    {CANVAS0, "brushModeChanged(int,int)", WINDOW, "doBrushModeChange(int,int)"},
    {CANVAS0, "positionSelected(QPoint&)", WINDOW, "onPositionSelected(QPoint&)"},
    {CANVAS0, "drawGradientLine(QPoint&,QPoint&,int)", WINDOW, "onDrawGradientLine(QPoint&,QPoint&,int)"},
    {CANVAS0, "paintCircle(QPoint&,int,int,bool)", IMAGE_DATA, "onPaintCircle(QPoint&,int,int,bool)"},
    {IMAGE_DATA, "updateView(QRect&)", WINDOW, "updateView(QRect&)"},
    {IMAGE_DATA, "updateActiveView(QRect&)", WINDOW, "updateActiveView(QRect&)"},
    {WINDOW, "requestUpdate(QRect&)", IMAGE_DATA, "requestUpdate(QRect&)"},
    {WINDOW, "modeChange(QRect&,int)", IMAGE_DATA, "modeChange(QRect&,int)"},
    {IMAGE_DATA, "modeChanged(QRect&)", WINDOW, "doModeChanged(QRect&)"},
    {NAV, "moveOrig(QPoint&)", CANVAS0, "updateOrigPositionWithOffset(QPoint&)"},
    {IMAGE_DATA, "paramHistoryStatusChange(int)", WINDOW, "setEnableUndoReDo(int)"},
    {WINDOW, "requestParamUndoRedo(int)", IMAGE_DATA, "paramHistoryRequest(int)"},
    {IMAGE_DATA, "trimapHistoryStatusChange(int)", WINDOW, "setEnableTrimapUndoReDo(int)"},
    {WINDOW, "requestTrimapUndoRedo(int)", IMAGE_DATA, "trimapHistoryRequest(int)"},
    {WINDOW, "requestUndoRedo(int,int)", WINDOW, "onUndoRedoRequest(int,int)"},
    {NAV, "panningCompleted()", WINDOW, "doViewChanged()"},
    {NAV, "tabSelectionChanged(int)", WINDOW, "handeTabSelection(int)"},
    {WINDOW, "compute(int)", IMAGE_DATA, "compute(int)"},
    {IMAGE_DATA, "computeStarted(int)", WINDOW, "computeStarted(int)"},
    {IMAGE_DATA, "computeCompleted(int)", WINDOW, "computeCompleted(int)"},
    {IMAGE_DATA, "computeFailed(int)", WINDOW, "computeFailed(int)"},
    {IMAGE_DATA, "filterDone()", WINDOW, "onFilterDone()"},
    {IMAGE_DATA, "paintCirclesCompleted()", WINDOW, "onPaintCirclesCompleted()"},
    // Presets panel and engine.
    {PRESETS, "presetEntered(QString,int,QPixmap)", WINDOW, "previewPreset(QString,int,QPixmap)"},
    {PRESETS, "quickLookClicked(QString)", WINDOW, "handleQuickLook(QString)"},
    {PRESETS, "presetApplied()", WINDOW, "handlePresetItemApplied()"},
    {ENGINE, "filterProcessingDone(int)", IMAGE_DATA, "handleFilterDone(int)"},
    {ENGINE, "filterUIUpdated()", WINDOW, "handleFilterUIChanged()"},
    {ENGINE, "updateProgressBar(int,int)", WINDOW, "updateProgressBar(int,int)"},
    {ENGINE, "showUserInfo(QString)", WINDOW, "showUserInfo(QString)"},
    {ENGINE, "filterUISignaled(int,double,QString,QString)", WINDOW, "onFilterUISignaled(int,double,QString,QString)"},
    {ENGINE, "filterGroupClicked(QString,bool)", WINDOW, "onFilterUIGroupChanged(QString,bool)"},
    {ENGINE, "selectCenter(QString,QString)", WINDOW, "onSelectCenter(QString,QString)"},
    {ENGINE, "selectColor(QString,QString)", WINDOW, "onSelectColor(QString,QString)"},
    {ENGINE, "selectFilterItem(QString)", WINDOW, "onSelectFilterItem(QString)"},
    {ENGINE, "freeMask(int)", WINDOW, "onFreeMask(int)"},
};

// What a split makes for the second canvas.
const Row kSplitRows[] = {
    {CANVAS1, "drawAlphaLine(QPoint&,QPoint&,int,int,int)", WINDOW, "drawAlphaLine(QPoint&,QPoint&,int,int,int)"},
    {CANVAS1, "drawAlphaFlood(QPoint&,int)", WINDOW, "drawAlphaFlood(QPoint&,int)"},
    {CANVAS1, "viewRectChanged(QRect&,int,int)", NAV, "displayImageRect(QRect&,int,int)"},
    {CANVAS1, "viewRectChanged(QRect&,int,int)", WINDOW, "viewRectChanged(QRect&,int,int)"},
    {CANVAS1, "brushModeChanged(int,int)", WINDOW, "doBrushModeChange(int,int)"},
    {CANVAS1, "viewChanged()", WINDOW, "doViewChanged()"},
    {CANVAS1, "positionSelected(QPoint&)", WINDOW, "onPositionSelected(QPoint&)"},
    {CANVAS1, "mousePressedOnImage(bool)", WINDOW, "doDisplayOriginal(bool)"},
    {CANVAS1, "paintCircle(QPoint&,int,int,bool)", IMAGE_DATA, "onPaintCircle(QPoint&,int,int,bool)"},
};

// Rows a second canvas must not get: they belong to the first only.
const Row kFirstCanvasOnly[] = {
    {CANVAS1, "setRoi(QRect&)", IMAGE_DATA, "setRoi(QRect&)"},
    {CANVAS1, "drawGradientLine(QPoint&,QPoint&,int)", WINDOW, "onDrawGradientLine(QPoint&,QPoint&,int)"},
};

// Each test gets its own window, and it needs one: connected() takes apart what it checks, so a
// window whose rows have been tested is no longer wired. The window is declared after the
// environment and the planes, so it is destroyed before them.
class ConnectionsTest : public ::testing::Test {
 protected:
  Environment env;
  Planes planes{48, 32};
  std::unique_ptr<KvMainWindow> w = mwtest::makeWindow(planes, true);
  // Null except in the test that builds a second view; until it is set, every CANVAS1 row counts
  // as not connected.
  ImageView* second = nullptr;

  // Resolves a name against the current window at each call, so nothing is cached that a window
  // could replace. The names ending in 0 stand for the first view and its canvas, while CANVAS1 is
  // the test's own view and not one the window made.
  QObject* object(Who who) {
    KvMainWindow& m = *w;
    // There is no default label, so a compiler that checks enum switches can point out a name
    // added to Who without a case here.
    switch (who) {
      case WINDOW: return &m;
      case IMAGE_DATA: return m.getImageData();
      case NAV: return m.getNavView();
      case PRESETS: return m.getPresetsPanel();
      case ENGINE: return m.engine;
      case VIEW0: return A::view(m, 0);
      case CANVAS0: return A::view(m, 0)->canvas();
      case CANVAS1: return second ? second->canvas() : nullptr;
      case OK_BTN: return A::okButton(m);
      case CANCEL_BTN: return A::cancelButton(m);
      case TAB_GROUP: return A::previewButtonGroup(m);
      case ORIGINAL_BTN: return A::originalButton(m);
      case UNDO_BTN: return A::undoButton(m);
      case REDO_BTN: return A::redoButton(m);
      case RESET_BTN: return A::resetButton(m);
      case RANDOM_BTN: return A::randomButton(m);
      case APPLY_BTN: return A::applyButton(m);
      case SPLIT_GROUP: return A::splitButtonGroup(m);
      case SPLITTER: return A::mainSplitter(m);
      case RESIZE_TIMER: return A::resizeTimer(m);
      case SELECT_TIMER: return A::filterSelectTimer(m);
      case LEFT_BTN: return A::leftPanelButton(m);
      case RIGHT_BTN: return A::rightPanelButton(m);
      case BG_BTN: return A::bgButton(m);
      case EFFECTS_LIST: return A::effectsList(m);
      case ZOOM_TOGGLE: return A::zoomToggleButton(m);
    }
    // Reached only by a value that has no case above; connected() treats the null as no
    // connection.
    return nullptr;
  }

  // Disconnecting by name succeeds exactly when that connection was made.
  bool connected(const Row& row) {
    // Both ends are looked up first, since a null sender or receiver has a wider meaning to Qt's
    // disconnect or is refused by it. A missing object therefore gives false, which fails a row
    // that should exist but would also satisfy a row that should not. The second view must be set
    // before its rows are checked.
    QObject* from = object(row.sender);
    QObject* to = object(row.receiver);
    if (!from || !to) return false;
    // Qt marks a signal's string with a leading 2 and a slot's with a leading 1, so clicked()
    // becomes 2clicked().
    const QByteArray signal = QByteArray("2") + row.signal;
    // A connection may end in another signal, which needs the 2 as well. The receiver's
    // meta-object is asked: an index of 0 or more means the name is one of its signals, and -1
    // means it is taken as a slot.
    const QByteArray slot = QByteArray(to->metaObject()->indexOfSignal(row.slot) >= 0 ? "2" : "1") + row.slot;
    // The check uses the connection up, so the same row gives true only once per window. It
    // removes every connection matching the row together, so one made twice still gives a single
    // true, and the result says nothing about duplicates.
    return QObject::disconnect(from, signal.constData(), to, slot.constData());
  }
};

TEST_F(ConnectionsTest, EveryRowOfTheTableIsConnectedByName) {
  // EXPECT rather than ASSERT, so one run reports every missing row, each with its signal and
  // slot.
  for (const Row& row : kBuildRows) {
    EXPECT_TRUE(connected(row)) << row.signal << " -> " << row.slot;
  }
}

TEST_F(ConnectionsTest, ASecondCanvasGetsTheSplitRowsOnly) {
  // The second view gets its own image object, copied from the first view's slot, so that the test
  // can delete it without touching the window's image.
  QImage* image = new QImage(*A::viewImageSlot(*w, 0));
  second = new ImageView(image, w.get());
  // Runs the window's own wiring for a further canvas directly, without going through a split of
  // the window.
  A::connectCanvas(*w, second->canvas());
  // These rows go first: they prove that the canvas resolves and was wired, which gives the false
  // results on the next line their meaning.
  for (const Row& row : kSplitRows) EXPECT_TRUE(connected(row)) << row.signal << " -> " << row.slot;
  for (const Row& row : kFirstCanvasOnly) EXPECT_FALSE(connected(row)) << row.signal << " -> " << row.slot;
  // The view goes before the image it was built on. Deleting it also takes it off its parent's
  // list of children, so the window will not delete it a second time.
  delete second;
  delete image;
}

// A few rows followed through to their effect.
TEST_F(ConnectionsTest, SignalsReachTheirSlots) {
  // The history status reaches the undo and redo buttons.
  QMetaObject::invokeMethod(w->getImageData(), "paramHistoryStatusChange", Q_ARG(int, 1));
  // Status 1 carries only the undo bit and status 2 only the redo bit. The second status must also
  // switch undo off again, so each one replaces the last instead of adding to it.
  EXPECT_TRUE(A::undoButton(*w)->isEnabled());
  EXPECT_FALSE(A::redoButton(*w)->isEnabled());
  QMetaObject::invokeMethod(w->getImageData(), "paramHistoryStatusChange", Q_ARG(int, 2));
  EXPECT_FALSE(A::undoButton(*w)->isEnabled());
  EXPECT_TRUE(A::redoButton(*w)->isEnabled());

  // The window's own undo request records a step in its history and asks
  // the image data for a parameter snapshot.
  QList<int> paramRequests;
  QObject::connect(w.get(), &KvMainWindow::requestParamUndoRedo, [&](int cmd) { paramRequests << cmd; });
  // Measured rather than taken as zero, because this test does not clear the history first.
  const int before = A::history(*w)->undoStack().size();
  // Command 1 with kind 0 records a parameter step; the same 1 is what goes on to the image data.
  emit w->requestUndoRedo(1, 0);
  EXPECT_EQ(A::history(*w)->undoStack().size(), before + 1);
  ASSERT_EQ(paramRequests.count(), 1);
  EXPECT_EQ(paramRequests[0], 1);
  // Command 0 empties the history, including any steps that were there before this test's own.
  emit w->requestUndoRedo(0, 0);
  EXPECT_TRUE(A::history(*w)->undoStack().isEmpty());

  // The engine's user information becomes the status tip.
  w->engine->userInfo(QStringLiteral("Hello there"));
  EXPECT_EQ(A::statusTip(*w)->text(), QStringLiteral("Hello there"));
}

TEST_F(ConnectionsTest, ShortcutsReachOkAndCancelAndMenuOrderHoldsNoTraceCommands) {
  struct Case {
    QPushButton* button;
    const char* keys;
  };
  const Case cases[] = {{A::okButton(*w), "Ctrl+Return"}, {A::cancelButton(*w), "Esc"}, {A::menuButton(*w), "O"}};
  // Compared as key sequences, not as text, so the spelling of a shortcut does not matter as long
  // as Qt reads the same keys from it.
  for (const Case& c : cases) EXPECT_EQ(c.button->shortcut(), QKeySequence(QString::fromLatin1(c.keys)));
  // Neither is the dialog's default button: plain Return applies nothing.
  EXPECT_FALSE(A::okButton(*w)->autoDefault());
  // In a dialog, an auto-default button can be pressed by plain Return. With this off, OK is
  // reached by Ctrl+Return only, which the test of the keys below relies on.
  EXPECT_FALSE(A::cancelButton(*w)->autoDefault());

  EXPECT_EQ(A::resetButton(*w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
  EXPECT_EQ(A::applyButton(*w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));
  EXPECT_EQ(A::undoButton(*w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  EXPECT_EQ(A::redoButton(*w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  EXPECT_EQ(A::originalButton(*w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
  EXPECT_EQ(A::processedButton(*w)->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));

  QStringList texts;
  // Separators are written as a bar so that they keep their place in the list and the order can be
  // compared by position.
  for (QAction* a : A::menu(*w)->actions()) texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
  // Stops here on a wrong length, since the slices below count from fixed positions: entries 0 to
  // 2, then 4 to 11. Entry 3 is counted in the 12 but its text is not compared.
  ASSERT_EQ(texts.size(), 12);
  EXPECT_EQ(texts.mid(0, 3), (QStringList{"Preferences...", "Check for Updates...", "|"}));
  EXPECT_EQ(texts.mid(4), (QStringList{"Users Guide...", "Tech Support...", "Product Info...", "Gallery ...",
                                        "MyVelto ...", "Tutorials ...", "About...", "Startup Guide..."}));
  EXPECT_FALSE(texts.contains(QStringLiteral("Clear Trace")));
  EXPECT_FALSE(texts.contains(QStringLiteral("Dump Trace")));
  EXPECT_EQ(A::menuButton(*w)->menu(), A::menu(*w));
  // Twelve actions: the two trace commands exist beside the menu.
  int actions = 0;
  // Only the window's direct children are counted, which leaves out actions owned by its child
  // widgets, and separators drop out because their text is empty. The ten menu texts named above
  // and the two trace commands make 12.
  for (QAction* a : w->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (!a->text().isEmpty()) ++actions;
  EXPECT_EQ(actions, 12);
}

// The shortcuts fire with the window shown and the focus anywhere in it.
TEST(MainWindowKeys, CtrlReturnAndEscReachOkAndCancel) {
  Environment env;
  Planes planes(48, 32);
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    int expectedResult;
  };
  // Ctrl+Return is expected to leave result code 0 and Esc 1, so the code tells which button
  // closed the window.
  const Case cases[] = {{Qt::Key_Return, Qt::ControlModifier, 0}, {Qt::Key_Escape, Qt::NoModifier, 1}};
  // OK applies the effect for real, so the plug-in joins the data root.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KV_BUILD_DIR "/lib/libkvAmbrelPlugin.so"),
                          env.dataRoot() + QStringLiteral("/Common/lib/libkvAmbrelPlugin.so")));
  // Each key closes its window, so every case builds its own. The plug-in is copied once, ahead of
  // the loop, since QFile::copy refuses to overwrite and a second copy would fail.
  for (const Case& c : cases) {
    auto w = mwtest::makeWindow(planes, false);
    // As file mode does: select the first effect before the window shows,
    // so OK has an effect to apply.
    ASSERT_TRUE(w->doPreProcessing(1));
    w->show();
    // Qt matches a button's shortcut only while its window is the active one, and a test run may
    // have no window system to activate it, so this is done by hand.
    QApplication::setActiveWindow(w.get());
    // The focus is put on the list and not on either button, so the key can reach its button only
    // as a shortcut.
    A::effectsList(*w)->setFocus();
    QApplication::processEvents();
    // The key goes through the shortcut map, and true means that a shortcut took it. The events
    // run just before let the show and the activation take effect first.
    EXPECT_TRUE(qt_sendShortcutOverrideEvent(A::effectsList(*w), 0, c.key, c.modifiers)) << c.key;
    // The window need not be closed when the key call returns, since OK renders first. Events are
    // run until it disappears; if the time runs out, the loop ends and the visibility check fails
    // instead of the test hanging.
    QElapsedTimer clock;
    clock.start();
    // At most 30 s: a bound for a loaded machine (OK renders for real).
    while (w->isVisible() && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Read after the wait, when the window has closed and its result is settled.
    EXPECT_EQ(w->resultCode, c.expectedResult) << c.key;
    EXPECT_FALSE(w->isVisible());
  }
}

}  // namespace
