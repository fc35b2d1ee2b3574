// Mouse scripts for every mode of the canvas: which signal each press, move
// and release sends, in image coordinates.

#include "canvas_test_support.h"

#include <gtest/gtest.h>

using namespace canvastest;
using Line = std::tuple<QPoint, QPoint, int, int, int>;
using Circle = std::tuple<QPoint, int, int, bool>;

namespace {

// Replays presses, moves and releases on a canvas and compares the signals that come out with
// expected lists. A test writes the mode, line width and other settings straight into the canvas's
// members, sends events through press(), move() and release(), then reads the vectors and counters
// of a SignalRecorder attached to that canvas. The recorder adds up until it is cleared, so a test
// that needs a fresh start clears it or makes a new one. Tests about the image's border build a
// second canvas that is larger than its image and give it a recorder of its own.
class CanvasMouse : public ::testing::Test {
protected:
    // Image and widget of the same size: device and image points coincide.
    void SetUp() override
    {
        img = solidImage(400, 300);
        canvas = shownCanvas(&img, 400, 300);
        // Tests that leave zoom and origin alone use device points as image points, which needs
        // exactly these values. A failed ASSERT in SetUp() keeps the test body from running.
        ASSERT_EQ(canvas->m_orig, QPoint(0, 0));
        ASSERT_DOUBLE_EQ(canvas->m_zoom, 1.0);
        rec = std::make_unique<SignalRecorder>(canvas.get());
    }
    KvImage* c() { return canvas.get(); }

    // The canvas is built on a pointer to img and the recorder on a pointer to the canvas. Members
    // are destroyed in reverse order of declaration, so the recorder goes first and the image
    // last; keep this order.
    QImage img;
    std::unique_ptr<KvImage> canvas;
    std::unique_ptr<SignalRecorder> rec;
};

}  // namespace

TEST_F(CanvasMouse, BrushStrokeDabSegmentsAndEnd)
{
    struct StrokeCase {
        KvImage::MMODE mode;
        int autoComp;
        // Width field of the signal that ends the stroke: a negative marker instead of a real
        // width, -1 with autoComp 0 and -2 with autoComp 1.
        int endWidth;
    };
    const StrokeCase cases[] = {
        {KvImage::MM_BRUSH, 0, -1},
        {KvImage::MM_BRUSH, 1, -2},
        {KvImage::MM_SMART_BRUSH, 0, -1},
        {KvImage::MM_SMART_BRUSH, 1, -2},
    };
    for (const StrokeCase& t : cases) {
        rec->lines.clear();
        c()->m_mode = t.mode;
        c()->m_autoComp = t.autoComp;
        c()->m_lineWidth = 5;
        c()->m_tmValue = 2;
        press(c(), {10, 10});
        move(c(), {20, 15});
        move(c(), {30, 15});
        release(c(), {30, 16});
        // The release is one pixel below the last move on purpose: the end signal must carry the
        // release point (30, 16) twice, and no segment from (30, 15) to it may appear.
        const std::vector<Line> expected = {
            {{10, 10}, {10, 10}, 5, 2, t.mode},
            {{10, 10}, {20, 15}, 5, 2, t.mode},
            {{20, 15}, {30, 15}, 5, 2, t.mode},
            {{30, 16}, {30, 16}, t.endWidth, 2, t.mode},
        };
        EXPECT_EQ(rec->lines, expected) << "mode " << t.mode << " autoComp " << t.autoComp;
    }
}

TEST_F(CanvasMouse, ShiftPressDrawsALineFromTheLastStroke)
{
    c()->m_mode = KvImage::MM_BRUSH;
    c()->m_lineWidth = 3;
    c()->m_tmValue = 1;
    press(c(), {10, 10});
    move(c(), {40, 20});
    release(c(), {40, 20});
    // Clearing the recorder leaves the canvas's own memory of the stroke's end, (40, 20), which is
    // where the shift line has to start.
    rec->lines.clear();

    press(c(), {100, 80}, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(rec->lines.size(), 1u);
    EXPECT_EQ(rec->lines[0], Line({40, 20}, {100, 80}, 3, 1, 1));
}

TEST_F(CanvasMouse, EventPositionsAreTurnedIntoImagePoints)
{
    c()->m_mode = KvImage::MM_BRUSH;
    c()->m_zoom = 2.0;
    // Device points are image points times the zoom plus the origin, so the way back subtracts the
    // origin first and then divides. Odd device coordinates at zoom 2 give halves, which tell
    // rounding from truncation.
    c()->m_orig = QPoint(-100, -40);
    press(c(), {21, 9});  // (121 / 2, 49 / 2) = (60.5, 24.5): halves round up
    ASSERT_EQ(rec->lines.size(), 1u);
    EXPECT_EQ(std::get<0>(rec->lines[0]), QPoint(61, 25));
}

TEST_F(CanvasMouse, SmoothBrushEndsWithSmoothFill)
{
    c()->m_mode = KvImage::MM_BRUSH_SMOOTH;
    c()->m_lineWidth = 7;
    press(c(), {5, 5});
    move(c(), {9, 5});
    release(c(), {9, 5});
    ASSERT_EQ(rec->lines.size(), 2u);  // dab and segment, no stroke end
    EXPECT_EQ(std::get<2>(rec->lines[1]), 7);
    // The release sends the line width through smoothFill, where the other brushes send a line of
    // width -1 or -2.
    EXPECT_EQ(rec->smoothFills, std::vector<int>{7});
}

TEST_F(CanvasMouse, BrushWithPickingCyclesItsBrushModes)
{
    // Brush mode after each of three clicks, starting from drawing.
    struct PickCase {
        KvImage::MMODE mode;
        // With both pickers the mode goes 0, 1, 2 and back to 0; with a single picker it
        // alternates between drawing and that picker, so the third click draws again.
        int after[3];
    };
    const PickCase cases[] = {
        {KvImage::MM_BRUSH_FG_BG, {1, 2, 0}},
        {KvImage::MM_BRUSH_FG, {1, 0, 1}},
        {KvImage::MM_BRUSH_BG, {2, 0, 2}},
    };
    for (const PickCase& t : cases) {
        // A recorder for this case alone, so that the pick and mode counts below start at zero.
        SignalRecorder r(c());
        c()->m_mode = t.mode;
        c()->m_brushMode = KvImage::BM_DRAW;
        c()->m_tmValue = 3;
        c()->m_lineWidth = 4;
        int picksFg = 0, picksBg = 0;
        for (int click = 0; click < 3; ++click) {
            // The mode is read before the press because the click itself advances it: what the
            // click does follows from the old value, what is reported at its end from the new one.
            const int before = c()->m_brushMode;
            const size_t linesBefore = r.lines.size();
            press(c(), {50, 60});
            move(c(), {55, 62});
            release(c(), {55, 62});
            if (before == 0) {
                // Dab, segment and stroke end.
                ASSERT_EQ(r.lines.size(), linesBefore + 3);
                EXPECT_EQ(r.lines.back(), Line({55, 62}, {55, 62}, -1, 3, t.mode));
            } else {
                EXPECT_EQ(r.lines.size(), linesBefore) << "no strokes while picking";
                (before == 1 ? picksFg : picksBg)++;
            }
            EXPECT_EQ(int(c()->m_brushMode), t.after[click]) << "mode " << t.mode << " click " << click;
            // One mode change per click, sent with the new mode and m_tmValue. The size is
            // asserted first because back() needs an entry.
            ASSERT_EQ(r.brushModes.size(), size_t(click + 1));
            EXPECT_EQ(r.brushModes.back(), std::make_pair(t.after[click], 3));
        }
        EXPECT_EQ(int(r.fgPicks.size()), picksFg);
        EXPECT_EQ(int(r.bgPicks.size()), picksBg);
        for (const QPoint& p : r.fgPicks)
            EXPECT_EQ(p, QPoint(50, 60));
        for (const QPoint& p : r.bgPicks)
            EXPECT_EQ(p, QPoint(50, 60));
    }
}

TEST_F(CanvasMouse, BrushModeOutsideItsRangeDoesNothing)
{
    for (KvImage::MMODE mode : {KvImage::MM_BRUSH_FG_BG, KvImage::MM_BRUSH_FG, KvImage::MM_BRUSH_BG}) {
        c()->m_mode = mode;
        // 5 is none of the values 0, 1 and 2 that the clicks step through. It must outlast the
        // click, with no stroke, pick or mode change sent.
        c()->m_brushMode = KvImage::BRUSHMODE(5);
        press(c(), {50, 60});
        move(c(), {70, 60});
        release(c(), {70, 60});
        EXPECT_EQ(int(c()->m_brushMode), 5);
        EXPECT_EQ(c()->m_lastImagePos, QPoint(70, 60));  // a move still tracks the pointer
    }
    EXPECT_EQ(rec->toolSignals(), 0u);
}

TEST_F(CanvasMouse, ViewModeReportsPressAndSmallClicks)
{
    c()->m_mode = KvImage::MM_VIEW;
    press(c(), {100, 100});
    release(c(), {104, 96});  // within 4 pixels on both axes
    press(c(), {100, 100});
    // 5 pixels in x is one too many: this click still adds true and false to pressed, but
    // smallMoves stays at 1.
    release(c(), {105, 100});
    EXPECT_EQ(rec->pressed, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(rec->smallMoves, 1);
}

TEST_F(CanvasMouse, FillAndPickersAnswerOnlyInsideTheImage)
{
    // A 200 x 100 image centred at (100, 100) in the 400 x 300 canvas.
    QImage small = solidImage(200, 100);
    auto cc = shownCanvas(&small, 400, 300);
    ASSERT_EQ(cc->m_orig, QPoint(100, 100));
    SignalRecorder r(cc.get());
    cc->m_tmValue = 1;

    cc->m_mode = KvImage::MM_FILL;
    press(cc.get(), {50, 50});   // outside
    press(cc.get(), {300, 150}); // image x 200: one past the last column
    // Minus the origin (100, 100) this is image point (50, 20), the one fill expected.
    press(cc.get(), {150, 120});
    ASSERT_EQ(r.floods.size(), 1u);
    EXPECT_EQ(r.floods[0], std::make_pair(QPoint(50, 20), 1));

    // Device x 99 is image x -1 and sends nothing, while (299, 199) is the last pixel, (199, 99).
    // The two expected positions are one press per mode; the releases add none.
    for (KvImage::MMODE mode : {KvImage::MM_PICK_COLOR, KvImage::MM_PICK_CENTER}) {
        cc->m_mode = mode;
        press(cc.get(), {99, 150});
        press(cc.get(), {299, 199});
        release(cc.get(), {299, 199});
    }
    EXPECT_EQ(r.positions, (std::vector<QPoint>{{199, 99}, {199, 99}}));
    EXPECT_EQ(r.floods.size(), 1u);
}

TEST_F(CanvasMouse, SelectionIsNormalisedClippedAndClearedWhenTiny)
{
    c()->m_mode = KvImage::MM_SELECT;
    press(c(), {100, 100});
    ASSERT_EQ(rec->rois.size(), 1u);
    EXPECT_TRUE(rec->rois[0].isNull());

    move(c(), {40, 60});  // dragged up and to the left
    // A QRect made of two points includes both, so this one is 61 x 41 pixels. The pressed point
    // is now its bottom right corner.
    EXPECT_EQ(c()->m_selection, QRect(QPoint(40, 60), QPoint(100, 100)));
    EXPECT_EQ(rec->rois.back(), c()->m_selection);

    move(c(), {450, -20});  // beyond the image: clipped to it
    // The pressed corner (100, 100) stays fixed while the dragged one is cut to the last column,
    // 399, and the first row, 0.
    EXPECT_EQ(c()->m_selection, QRect(QPoint(100, 0), QPoint(399, 100)));
    release(c(), {450, -20});

    struct SizeCase {
        QPoint from, to;
        bool kept;
    };
    // Both end points count, so a drag from 10 to 12 covers 3 pixels. Fewer than 4 on either axis
    // is enough to drop the selection.
    const SizeCase sizes[] = {
        {{10, 10}, {12, 50}, false},  // 3 wide
        {{10, 10}, {50, 12}, false},  // 3 high
        {{10, 10}, {13, 13}, true},   // 4 x 4
        {{10, 10}, {10, 10}, false},
    };
    for (const SizeCase& t : sizes) {
        press(c(), t.from);
        move(c(), t.to);
        EXPECT_EQ(!c()->m_selection.isNull(), t.kept) << t.to.x() << "," << t.to.y();
        EXPECT_EQ(rec->rois.back(), c()->m_selection);
        if (!t.kept) {
            // QRect compares corner by corner, so this asks for the default null rectangle and not
            // for just any empty one.
            EXPECT_EQ(rec->rois.back(), QRect(QPoint(0, 0), QPoint(-1, -1)));
        }
        release(c(), t.to);
    }
}

TEST_F(CanvasMouse, PressInSelectModeClearsTheSelectionWhereverThePanIs)
{
    // A zoom of 1/8 with the view panned: a null device rectangle would turn
    // into a 9 x 9 image rectangle inside the image.
    QImage big = solidImage(800, 600);
    auto cc = shownCanvas(&big, 80, 60);
    cc->setZoom(0.125);
    ASSERT_DOUBLE_EQ(cc->m_zoom, 0.125);
    // With this origin the null rectangle's corners 0 and -1 would map to (0 + 10) * 8 = 80 and
    // (-1 + 10) * 8 = 72, columns 72 to 80 of the image. Clipping would not remove such a
    // rectangle.
    cc->m_orig = QPoint(-10, -10);
    cc->m_mode = KvImage::MM_SELECT;
    SignalRecorder r(cc.get());
    press(cc.get(), {10, 10});
    move(cc.get(), {50, 40});
    ASSERT_FALSE(cc->m_selection.isNull());
    release(cc.get(), {50, 40});
    press(cc.get(), {5, 5});
    EXPECT_TRUE(cc->m_selection.isNull());
    EXPECT_TRUE(r.rois.back().isNull());
}

TEST_F(CanvasMouse, PaintDabsFollowThePathInSteps)
{
    struct PathCase {
        int width;
        QPoint to;
        std::vector<QPoint> dabs;
    };
    // The step s is half the width, or 1 pixel for width 0, and n is the distance divided by s,
    // cut to a whole number. Dabs advance by dx / n and dy / n, also cut: (6, 8) has length 10, so
    // n is 3 and the increments are 2 and 8 / 3 = 2, which ends at (106, 106), short of the
    // pointer.
    const PathCase cases[] = {
        {6, {110, 100}, {{103, 100}, {106, 100}, {109, 100}}},  // d 10, s 3: n 3
        {6, {106, 108}, {{102, 102}, {104, 104}, {106, 106}}},  // increments truncated
        {6, {98, 100}, {}},                                      // shorter than a step
        {20, {100, 130}, {{100, 110}, {100, 120}, {100, 130}}},
        {0, {103, 100}, {{101, 100}, {102, 100}, {103, 100}}},   // width 0: 1-pixel steps
        {0, {100, 100}, {}},
    };
    c()->m_mode = KvImage::MM_PAINT;
    for (const PathCase& t : cases) {
        rec->circles.clear();
        c()->m_lineWidth = t.width;
        press(c(), {100, 100});
        move(c(), t.to);
        release(c(), t.to);
        // The third field tells the event: 0 for the press, 1 for a dab on the way, 2 for the
        // release. The release reports its own point even when the last dab fell short of it, and
        // it alone carries false.
        std::vector<Circle> expected = {{{100, 100}, t.width, 0, true}};
        for (const QPoint& p : t.dabs)
            expected.emplace_back(p, t.width, 1, true);
        expected.emplace_back(t.to, t.width, 2, false);
        EXPECT_EQ(rec->circles, expected) << "width " << t.width << " to " << t.to.x() << "," << t.to.y();
    }
}

TEST_F(CanvasMouse, ShortPaintMovesAddUp)
{
    c()->m_mode = KvImage::MM_PAINT;
    c()->m_lineWidth = 6;
    press(c(), {100, 100});
    move(c(), {101, 100});
    move(c(), {102, 100});
    EXPECT_EQ(rec->circles.size(), 1u);  // only the press
    move(c(), {103, 100});               // 3 pixels from the last dab: one step
    ASSERT_EQ(rec->circles.size(), 2u);
    EXPECT_EQ(rec->circles[1], Circle({103, 100}, 6, 1, true));
    // Distance counts from the last dab at x 103, not from the last pointer position: 105 is 2
    // away and gives nothing, 106 is 3 away and gives the next dab.
    move(c(), {105, 100});
    EXPECT_EQ(rec->circles.size(), 2u);
    move(c(), {106, 100});
    ASSERT_EQ(rec->circles.size(), 3u);
    EXPECT_EQ(rec->circles[2], Circle({106, 100}, 6, 1, true));
}

TEST_F(CanvasMouse, GradientIsClampedToTheImage)
{
    QImage small = solidImage(200, 100);
    auto cc = shownCanvas(&small, 400, 300);
    SignalRecorder r(cc.get());
    cc->m_mode = KvImage::MM_GRADIENT;
    cc->m_lineWidth = 9;

    press(cc.get(), {50, 50});  // image (-50, -50)
    EXPECT_TRUE(cc->m_showLine);
    EXPECT_EQ(cc->m_lineStart, QPoint(0, 0));
    move(cc.get(), {390, 290});  // image (290, 190)
    // The upper limit is the image's width and height, 200 and 100, one past the last pixel,
    // unlike the selection, which stops at the last one.
    EXPECT_EQ(cc->m_lineEnd, QPoint(200, 100));
    move(cc.get(), {150, 290});
    EXPECT_EQ(cc->m_lineEnd, QPoint(50, 100));
    // The release point, image (290, -90), does not move the line: the signal carries the end set
    // by the last move, (50, 100).
    release(cc.get(), {390, 10});
    EXPECT_FALSE(cc->m_showLine);
    ASSERT_EQ(r.gradients.size(), 1u);
    EXPECT_EQ(r.gradients[0], std::make_tuple(QPoint(0, 0), QPoint(50, 100), 9));
}

TEST_F(CanvasMouse, OtherButtonsAndButtonlessMovesDoNothing)
{
    QImage small = solidImage(200, 100);
    auto cc = shownCanvas(&small, 400, 300);
    SignalRecorder r(cc.get());
    cc->m_lineWidth = 4;
    // The range takes in -1 and 14, which the next test treats as unknown modes.
    for (int mode = -1; mode <= 14; ++mode) {
        cc->m_mode = KvImage::MMODE(mode);
        cc->m_brushMode = KvImage::BM_DRAW;
        for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
            press(cc.get(), {150, 120}, b);
            move(cc.get(), {180, 140}, b);
            release(cc.get(), {180, 140}, b);
        }
        move(cc.get(), {120, 110}, Qt::NoButton);
    }
    EXPECT_EQ(r.toolSignals(), 0u);
    EXPECT_TRUE(r.viewRects.empty());
    // The centred image starts at this origin, so a pan by either button would show here as a
    // shift.
    EXPECT_EQ(cc->m_orig, QPoint(100, 100));
    EXPECT_TRUE(cc->m_selection.isNull());
    EXPECT_FALSE(cc->m_showLine);
}

TEST_F(CanvasMouse, UnknownModesAndPanningSignalsStayQuiet)
{
    for (int mode : {-1, 14, 99}) {
        c()->m_mode = KvImage::MMODE(mode);
        press(c(), {10, 10});
        move(c(), {20, 20});
        release(c(), {20, 20});
    }
    // Pan mode reports its release, but never the declared panning signals.
    c()->m_mode = KvImage::MM_PAN;
    press(c(), {10, 10});
    move(c(), {20, 20});
    release(c(), {20, 20});
    // The recorder is not cleared between the scripts, so these totals cover the three unknown
    // modes as well as the pan.
    EXPECT_EQ(rec->viewChanged, 1);
    EXPECT_EQ(rec->panning, 0);
    EXPECT_EQ(rec->toolSignals(), 1u);
}
