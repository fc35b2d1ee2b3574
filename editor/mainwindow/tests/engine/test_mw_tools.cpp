// The window's mask tools: brush size and tools on every view, the mask
// display adjustments, gradient lines, tool-state changes and cursors, and
// picks on the image that become a position, a mask level or a colour.

#include <gtest/gtest.h>

#include <QLabel>

#include "engine_test_support.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "panel/KvToolCodes.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

// Calls one of the window's slots by name through Qt's meta-object system. The Q_ARG types have to
// match the slot's signature; if they don't, or if no such slot exists, invokeMethod returns false
// and the failure shows the slot's name.
template <class... Args>
void invoke(KvMainWindow& w, const char* slot, Args... args) {
  // A fatal assertion returns from this helper only. The calling test runs on, so its later checks
  // may fail as well.
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot, args...)) << slot;
}

// A built window with the tool effect on a fake engine. SetUp builds the window first, because the
// engine and the image data are fetched through it. Both are kept as plain pointers that the
// fixture doesn't delete.
class WindowTools : public testing::Test {
 protected:
  void SetUp() override {
    f.build();
    fe = f.useToolEffect();
    data = f.window->getImageData();
  }
  // Looked up anew on each call, so it also finds the second view once the window is split.
  KvImage* canvas(int i) { return Access::view(*f.window, i)->canvas(); }
  QString tip() { return Access::statusTip(*f.window)->text(); }

  // The picks below are divided by this size: x by 192, y by 108.
  WindowFixture f{192, 108};
  FakeEngine* fe = nullptr;
  MyImageData* data = nullptr;
};

TEST_F(WindowTools, BrushSizeAndToolsReachBothViewsOfASplit) {
  invoke(*f.window, "doSplitView", Q_ARG(int, 1));
  ASSERT_EQ(Access::numViews(*f.window), 2);
  // Each pair is a brush size and the line width every canvas must get, (size - 1) / 2 in whole
  // numbers: 100 gives 49, 20 gives 9 and 1 gives 0.
  for (const auto& c : {std::pair<int, int>{100, 49}, {1, 0}, {20, 9}}) {
    invoke(*f.window, "setBrushSize", Q_ARG(int, c.first));
    EXPECT_EQ(Access::brushSize(*f.window), c.first);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(canvas(i)->m_lineWidth, c.second) << c.first << " view " << i;
  }
  // Kind 4 is the fill with label 0, so both canvases have to hold the mode and the label, not
  // just the first.
  invoke(*f.window, "toolButtonClicked", Q_ARG(int, 4));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(canvas(i)->m_mode, KvImage::MM_FILL) << i;
    EXPECT_EQ(canvas(i)->m_tmValue, 0) << i;
  }
  invoke(*f.window, "setAutoComp", Q_ARG(bool, true));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(canvas(i)->m_autoComp, 1) << i;
}

TEST_F(WindowTools, ToolButtonsChooseBrushesAndFillsWithTheirTips) {
  // Written straight to the field, not through setBrushSize, so the tool click is what must bring
  // the width to the canvas: (21 - 1) / 2 = 10.
  Access::brushSize(*f.window) = 21;
  // Kinds 0 to 2 brush and 3 to 5 fill, each trio with the labels 1 (keep), 0 (cut) and 2
  // (compute) in that order.
  const struct {
    int kind;
    KvImage::MMODE mode;
    int label;
    const char* tip;
  } cases[] = {{0, KvImage::MM_BRUSH, 1, "Brush over the area that you want to keep. "},
               {1, KvImage::MM_BRUSH, 0, "Brush over the area that you want to cut. "},
               {2, KvImage::MM_BRUSH, 2, "Brush over the area that you want to compute. "},
               {3, KvImage::MM_FILL, 1, "Fill over the area that you want to keep. "},
               {4, KvImage::MM_FILL, 0, "Fill over the area that you want to cut. "},
               {5, KvImage::MM_FILL, 2, "Fill over the area that you want to compute. "}};
  for (const auto& c : cases) {
    invoke(*f.window, "toolButtonClicked", Q_ARG(int, c.kind));
    EXPECT_EQ(Access::toolCommand(*f.window), c.kind);
    EXPECT_EQ(Access::mouseMode(*f.window), int(c.mode)) << c.kind;
    EXPECT_EQ(canvas(0)->m_mode, c.mode) << c.kind;
    EXPECT_EQ(canvas(0)->m_tmValue, c.label) << c.kind;
    EXPECT_EQ(tip(), QLatin1String(c.tip)) << c.kind;
    if (c.mode == KvImage::MM_BRUSH) {
      EXPECT_EQ(canvas(0)->m_lineWidth, 10) << c.kind;
      EXPECT_FLOAT_EQ(canvas(0)->m_hardness, 1.0f) << c.kind;
    }
  }
  // Any other kind leaves the views without a tool and the default cursor.
  invoke(*f.window, "toolButtonClicked", Q_ARG(int, 9));
  EXPECT_EQ(Access::mouseMode(*f.window), 0);
  EXPECT_EQ(canvas(0)->m_mode, KvImage::MM_VIEW);
  EXPECT_EQ(canvas(0)->cursor().shape(), Qt::ArrowCursor);
}

// The brush size and the command are set as bare fields, and restoreToolState has to derive the
// canvas's tool from them: size 41 gives width 20. The paint brush's value 3 is distinct from the
// labels 0 to 2 of the mask tools.
TEST_F(WindowTools, RestoringTheToolStateBringsBackOnlyThePaintBrush) {
  Access::brushSize(*f.window) = 41;
  Access::toolCommand(*f.window) = KvMainWindow::kPaintToolCommand;
  f.window->restoreToolState();
  EXPECT_EQ(canvas(0)->m_mode, KvImage::MM_PAINT);
  EXPECT_EQ(canvas(0)->m_tmValue, 3);
  EXPECT_EQ(canvas(0)->m_lineWidth, 20);
  EXPECT_FLOAT_EQ(canvas(0)->m_hardness, 0.1f);  // the settings' default hardness
  // Another command must also clear the MM_PAINT left on the canvas by the first restore.
  Access::toolCommand(*f.window) = 7;
  f.window->restoreToolState();
  EXPECT_EQ(canvas(0)->m_mode, KvImage::MM_VIEW);
}

// Command 9 appears with all three brush modes and gets three different tips, so the mode counts
// before the command. In mode 0 the command decides: 8, 9 and 10 each have their own tip.
TEST_F(WindowTools, BrushModeChangesSpeakByMode) {
  const struct {
    int brushMode, command;
    const char* tip;
  } cases[] = {{1, 9, "Pick a foreground color"},
               {2, 9, "Pick a background color"},
               {0, 8, "Brush out the object with specfied FB color."},
               {0, 9, "Brush out the foreground within specified color range."},
               {0, 10, "Brush out the background within specified color range."}};
  for (const auto& c : cases) {
    Access::toolCommand(*f.window) = c.command;
    invoke(*f.window, "doBrushModeChange", Q_ARG(int, c.brushMode), Q_ARG(int, 1));
    EXPECT_EQ(canvas(0)->m_brushMode, KvImage::BRUSHMODE(c.brushMode));
    EXPECT_EQ(tip(), QLatin1String(c.tip));
  }
}

// Feather size is held to 0 to 10 and strength to 0 to 1; for the vignette size only the upper
// bound 1 is tried. The value is read back from the image data, past the window's slot.
TEST_F(WindowTools, MaskAdjustmentsAreClampedBeforeTheImageData) {
  const struct {
    const char* slot;
    double value;
    float expected;
    // The getter that belongs to the slot, so one loop can check all three settings.
    float (MyImageData::*read)() const;
  } cases[] = {{"maskAdjustFeatherSize", 12.5, 10.0f, &MyImageData::featherSize},
               {"maskAdjustFeatherSize", -3.0, 0.0f, &MyImageData::featherSize},
               {"maskAdjustFeatherSize", 2.5, 2.5f, &MyImageData::featherSize},
               {"maskAdjustStrength", -0.2, 0.0f, &MyImageData::maskStrength},
               {"maskAdjustStrength", 1.5, 1.0f, &MyImageData::maskStrength},
               {"maskAdjustStrength", 0.25, 0.25f, &MyImageData::maskStrength},
               {"maskAdjustVignetteSize", 7.0, 1.0f, &MyImageData::vignetteSize},
               {"maskAdjustVignetteSize", 0.5, 0.5f, &MyImageData::vignetteSize}};
  for (const auto& c : cases) {
    invoke(*f.window, c.slot, Q_ARG(double, c.value));
    EXPECT_FLOAT_EQ((data->*c.read)(), c.expected) << c.slot << " " << c.value;
  }
}

// The line runs over 160 pixels from 255 down to 55. An even ramp would give about 252 at x = 12,
// 155 at 90, 80 at 150 and 57 at 168; the bounds leave room around these.
TEST_F(WindowTools, AGradientLineRampsTheMaskFromTheBrushValueToTheEndValue) {
  // Cleared first, so a 0 far from the line proves that the gradient left that row alone.
  data->maskImage()->fill(0);
  Access::brushValue(*f.window) = 255;
  f.window->setGradientEndValue(55);
  Access::gradientLine(*f.window, QPoint(10, 50), QPoint(170, 50), 6);
  const uchar* row = data->maskImage()->constScanLine(50);
  EXPECT_GT(row[12], 230);
  EXPECT_LT(row[168], 80);
  EXPECT_GT(row[90], row[150]);
  EXPECT_EQ(data->maskImage()->constScanLine(5)[90], 0);  // outside the band
}

TEST_F(WindowTools, APaintBrushCursorIsDrawnOnlyForThePaintMode) {
  invoke(*f.window, "onFilterUISignaled", Q_ARG(int, KvToolCode::BrushSizeMoving), Q_ARG(double, 40.0),
         Q_ARG(QString, QString()), Q_ARG(QString, QString()));
  EXPECT_EQ(f.window->cursor().shape(), Qt::ArrowCursor);  // mouse mode 0: no brush cursor
  f.window->setMouseMode(KvImage::MM_PAINT);
  // The cursor's pixmap is two pixels larger than the size 40, and its hot spot is the middle, 42
  // / 2 = 21.
  f.window->setBrushCursor(KvImage::MM_PAINT, 40, 20, 1.0);
  ASSERT_EQ(f.window->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(f.window->cursor().pixmap().size(), QSize(42, 42));
  EXPECT_EQ(f.window->cursor().hotSpot(), QPoint(21, 21));
}

// Uses a fixture of its own, because it needs the effect named "brushtool" and the default picture
// size.
TEST(WindowBrushTool, OpeningTheBrushGroupPaintsIntoTheFirstSelectiveMask) {
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useToolEffect(QStringLiteral("brushtool"));
  // Drops the calls made while setting up, so the mask and the single preview run below come from
  // opening the group.
  fe->calls.clear();
  ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "onFilterUIGroupChanged", Q_ARG(QString, QStringLiteral("1Mask")),
                                        Q_ARG(bool, true)));
  EXPECT_EQ(Access::toolCommand(*f.window), KvMainWindow::kPaintToolCommand);
  EXPECT_EQ(Access::view(*f.window, 0)->canvas()->m_mode, KvImage::MM_PAINT);
  EXPECT_EQ(Access::selectiveBrush(*f.window), 1);
  ASSERT_NE(Access::selAdjMask(*f.window, 1), nullptr);
  // The same pointer, not an equal copy: what is painted into the image data's mask lands in the
  // selective mask itself.
  EXPECT_EQ(f.window->getImageData()->maskImage(), Access::selAdjMask(*f.window, 1));
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("setMaskQImage 1Mask 180x120")));
  EXPECT_EQ(fe->previewRuns(), 1);
}

// ---- picks -------------------------------------------------------------------------------

TEST_F(WindowTools, APositionPickSendsTheRelativePosition) {
  // Arms the pick and names its target; the group and parameter given here return in the text
  // pushed to the engine.
  invoke(*f.window, "onSelectCenter", Q_ARG(QString, QStringLiteral("1Mask")), Q_ARG(QString, QStringLiteral("Center")));
  EXPECT_EQ(Access::mouseMode(*f.window), int(KvImage::MM_PICK_CENTER));
  EXPECT_EQ(canvas(0)->m_mode, KvImage::MM_PICK_CENTER);
  EXPECT_EQ(tip(), QStringLiteral("Click on image to Make a selection of the focus center. "));

  // Pixel over picture size: 96 / 192 and 54 / 108 are both 0.5, 64 / 192 is 0.333333 and 27 / 108
  // is 0.25.
  const struct {
    QPoint at;
    const char* text;
  } cases[] = {{{96, 54}, "1Mask|Center='POS(0.5, 0.5)'"}, {{64, 27}, "1Mask|Center='POS(0.333333, 0.25)'"}};
  for (const auto& c : cases) {
    fe->pushes.clear();
    fe->calls.clear();
    // The second round picks without onSelectCenter being called again, so the target has to
    // outlast the first pick.
    Access::positionSelected(*f.window, c.at);
    EXPECT_EQ(fe->pushes, QStringList{QLatin1String(c.text)});
    EXPECT_EQ(fe->previewRuns(), 1);
  }
  // The pick ends the tool: no mode, the default cursor, no tip, the preview.
  EXPECT_EQ(Access::mouseMode(*f.window), 0);
  EXPECT_EQ(canvas(0)->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(tip(), QString());
  EXPECT_EQ(Access::viewMode(*f.window, 0), 3);
  EXPECT_TRUE(f.trace.contents().contains("KQ-MainWindow::onPositionSelected() - end"));
}

// The same slot as for a centre, but for this parameter the push carries the mask's level under
// the click, not a relative position.
TEST_F(WindowTools, AFocalPlanePickSendsTheMaskLevel) {
  data->maskImage()->fill(0);
  // Row first, then column: this is the pixel at x = 30, y = 40 that is clicked below.
  data->maskImage()->scanLine(40)[30] = 200;
  invoke(*f.window, "onSelectCenter", Q_ARG(QString, QStringLiteral("1Mask")),
         Q_ARG(QString, QStringLiteral("Select Focal Plane")));
  fe->pushes.clear();
  Access::positionSelected(*f.window, QPoint(30, 40));
  EXPECT_EQ(fe->pushes, QStringList{QStringLiteral("1Mask|Select Focal Plane='FOCUS(200)'")});
}

TEST_F(WindowTools, AColourPickWithoutTargetSendsTheViewPixel) {
  invoke(*f.window, "onSelectColor", Q_ARG(QString, QString()), Q_ARG(QString, QString()));
  EXPECT_EQ(Access::mouseMode(*f.window), int(KvImage::MM_PICK_COLOR));
  EXPECT_EQ(tip(), QStringLiteral("Click on image to pick border color"));
  // 10, 20 and 30 are 0a, 14 and 1e in hex, the colour expected in the engine call. The point is
  // passed in pixels there, not as a fraction.
  data->viewImage()->setPixel(5, 6, qRgb(10, 20, 30));
  fe->calls.clear();
  Access::positionSelected(*f.window, QPoint(5, 6));
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("setColorForPoint 5,6 #0a141e")));
  EXPECT_TRUE(fe->pushes.filter(QStringLiteral("POS(")).isEmpty());
}

// The loupe takes the click before the armed pick does: nothing is pushed, no preview runs, and
// the pick mode stays on, where a completed pick would have reset it to 0.
TEST_F(WindowTools, WithTheLoupeOnACentrePickMovesTheLoupeInstead) {
  invoke(*f.window, "onSelectCenter", Q_ARG(QString, QStringLiteral("1Mask")), Q_ARG(QString, QStringLiteral("Center")));
  Access::loupeMode(*f.window) = true;
  fe->pushes.clear();
  fe->calls.clear();
  Access::positionSelected(*f.window, QPoint(70, 30));
  EXPECT_EQ(Access::loupePos(*f.window), QPoint(70, 30));
  EXPECT_TRUE(fe->pushes.isEmpty());
  EXPECT_EQ(fe->previewRuns(), 0);
  EXPECT_EQ(Access::mouseMode(*f.window), int(KvImage::MM_PICK_CENTER));
}

}  // namespace
