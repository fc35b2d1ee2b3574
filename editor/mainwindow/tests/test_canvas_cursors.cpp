// Cursors of the canvas: which cursor each mode gets, the sizes of the drawn
// brush cursors and what the two drawing functions put into the pixmap.

#include "canvas_test_support.h"
#include "mainwindow/KvCursors.h"

#include <QBitmap>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cmath>

using namespace canvastest;

namespace {

class CanvasCursors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        img = solidImage(64, 64);
        parent = std::make_unique<QWidget>();
        canvas = new KvImage(&img, parent.get());  // a child, as in the image views
    }

    // Applies the state and rebuilds the cursor.
    void setup(int mode, int bm, int w, int tm, float hardness, double zoom)
    {
        canvas->m_mode = KvImage::MMODE(mode);
        canvas->m_brushMode = KvImage::BRUSHMODE(bm);
        canvas->m_lineWidth = w;
        canvas->m_tmValue = tm;
        canvas->m_hardness = hardness;
        canvas->m_zoom = zoom;
        canvas->setMyCursor(canvas->m_mode, -1);
    }
    bool hasOwnCursor() const { return canvas->testAttribute(Qt::WA_SetCursor); }

    QImage img;
    std::unique_ptr<QWidget> parent;
    KvImage* canvas = nullptr;
};

QImage argb(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); }

// Pixels clear of the cross (more than 2.5 pixels from both of its lines).
template <typename Pred>
int countOffCross(const QImage& im, int c, Pred pred)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (std::abs(x + 0.5 - c) > 2.5 && std::abs(y + 0.5 - c) > 2.5 && pred(im.pixel(x, y)))
                ++n;
    return n;
}

bool visible(QRgb p) { return qAlpha(p) > 0; }
bool darkGrey(QRgb p) { return qAlpha(p) > 0 && qRed(p) < 128 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p); }
bool reddish(QRgb p) { return qAlpha(p) > 0 && qRed(p) > qGreen(p) + 60 && qGreen(p) == qBlue(p); }

}  // namespace

TEST_F(CanvasCursors, BrushCursorSizes)
{
    struct SizeCase {
        int mode, w;
        float hardness;
        double zoom;
        int side;
        const char* what;
    };
    const SizeCase cases[] = {
        {1, 2, 1.0f, 1.0, 10, "radius 2: D 5, cross only"},
        {1, 2, 1.0f, 2.0, 14, "D 10: D + 4, still no circle"},
        {1, 10, 1.0f, 2.0, 46, "radius 10 at zoom 2: D 42"},
        {1, 10, 1.0f, 0.25, 10, "radius 10 at zoom 1/4: D 5"},
        {10, 10, 1.0f, 2.0, 46, "smooth brush as mode 1"},
        {9, 64, 1.0f, 1.0, 257, "smart 64: 253 + 4"},
        {9, 63, 1.0f, 1.0, 200, "smart 63: 196 + 4"},
        {9, 10, 1.0f, 0.5, 49, "smart 10 at zoom 1/2: int(45) + 4"},
        {11, 20, 0.1f, 1.0, 43, "paint 20: D 41 + 2"},
        {11, 0, 1.0f, 1.0, 3, "paint 0: D 1 + 2"},
    };
    for (const SizeCase& t : cases) {
        setup(t.mode, 0, t.w, 0, t.hardness, t.zoom);
        const QCursor cur = canvas->cursor();
        ASSERT_EQ(cur.shape(), Qt::BitmapCursor) << t.what;
        EXPECT_EQ(cur.pixmap().size(), QSize(t.side, t.side)) << t.what;
        EXPECT_EQ(cur.hotSpot(), QPoint(t.side / 2, t.side / 2)) << t.what;
    }
}

TEST_F(CanvasCursors, ModeTable)
{
    struct ModeCase {
        int mode, bm;
        Qt::CursorShape shape;
        int side;  // pixmap side for bitmap cursors
        QPoint hot;
    };
    const ModeCase cases[] = {
        {2, 0, Qt::BitmapCursor, 20, {9, 19}},
        {3, 0, Qt::CrossCursor, 0, {}},
        {4, 0, Qt::OpenHandCursor, 0, {}},
        {5, 0, Qt::BitmapCursor, 24, {2, 19}},
        {6, 1, Qt::BitmapCursor, 24, {2, 19}},
        {6, 2, Qt::BitmapCursor, 24, {2, 19}},
        {7, 0, Qt::BitmapCursor, 46, {23, 23}},
        {12, 0, Qt::CrossCursor, 0, {}},
        {13, 0, Qt::CrossCursor, 0, {}},
    };
    for (const ModeCase& t : cases) {
        setup(t.mode, t.bm, 10, 1, 1.0f, 2.0);
        ASSERT_TRUE(hasOwnCursor()) << t.mode;
        const QCursor cur = canvas->cursor();
        EXPECT_EQ(cur.shape(), t.shape) << t.mode;
        if (t.shape == Qt::BitmapCursor) {
            EXPECT_FALSE(cur.pixmap().isNull()) << t.mode;
            EXPECT_EQ(cur.pixmap().size(), QSize(t.side, t.side)) << t.mode;
            EXPECT_EQ(cur.hotSpot(), t.hot) << t.mode;
        }
    }

    // Modes without a cursor of their own clear the previous one.
    for (int mode : {0, 14, 99, -1}) {
        setup(3, 0, 10, 1, 1.0f, 1.0);
        ASSERT_TRUE(hasOwnCursor());
        setup(mode, 0, 10, 1, 1.0f, 1.0);
        EXPECT_FALSE(hasOwnCursor()) << mode;
        EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor) << mode;
    }
    for (int mode : {6, 7, 8}) {
        setup(mode, 3, 10, 1, 1.0f, 1.0);
        EXPECT_FALSE(hasOwnCursor()) << "brush mode 3 in mode " << mode;
    }
}

TEST_F(CanvasCursors, PicturesDifferByRoleAndColour)
{
    setup(5, 0, 0, 0, 1.0f, 1.0);
    const QImage fgMode5 = argb(canvas->cursor().pixmap());
    setup(6, 1, 0, 0, 1.0f, 1.0);
    const QImage fg = argb(canvas->cursor().pixmap());
    setup(8, 2, 0, 0, 1.0f, 1.0);
    const QImage bg = argb(canvas->cursor().pixmap());
    EXPECT_EQ(fg, fgMode5);
    EXPECT_NE(fg, bg);

    std::vector<QImage> fills;
    for (int tm : {0, 1, 2, 3}) {
        setup(2, 0, 0, tm, 1.0f, 1.0);
        fills.push_back(argb(canvas->cursor().pixmap()));
    }
    for (size_t i = 0; i < fills.size(); ++i)
        for (size_t j = i + 1; j < fills.size(); ++j)
            EXPECT_NE(fills[i], fills[j]) << i << " vs " << j;
}

TEST_F(CanvasCursors, BrushColourFollowsTheTrimapValueAndMode)
{
    struct ColourCase {
        int mode, tm;
        QColor colour;
    };
    const ColourCase cases[] = {
        {1, 0, Qt::red}, {1, 1, Qt::green}, {1, 2, Qt::blue}, {1, 3, Qt::black}, {1, 8, Qt::black},
        {6, 1, Qt::black}, {7, 0, Qt::green}, {8, 1, Qt::red},
    };
    for (const ColourCase& t : cases) {
        setup(t.mode, 0, 10, t.tm, 1.0f, 1.0);  // D 21: a 25 x 25 pixmap
        const QImage im = argb(canvas->cursor().pixmap());
        // Row 13 of the horizontal line: the colour at half coverage over the white halo.
        const QRgb p = im.pixel(11, 13);
        const QColor expected = QColor::fromRgbF(0.5 + 0.5 * t.colour.redF(), 0.5 + 0.5 * t.colour.greenF(),
                                                 0.5 + 0.5 * t.colour.blueF());
        EXPECT_NEAR(qRed(p), expected.red(), 3) << t.mode << "/" << t.tm;
        EXPECT_NEAR(qGreen(p), expected.green(), 3) << t.mode << "/" << t.tm;
        EXPECT_NEAR(qBlue(p), expected.blue(), 3) << t.mode << "/" << t.tm;
    }
    EXPECT_EQ(kvBrushCursorColour(5), QColor(Qt::black));
}

TEST_F(CanvasCursors, CursorPixmapCrossHaloAndCircle)
{
    // Size 14, cross 10: centre 8, the lines run from 4 to 12.
    for (int diameter : {0, 10, 11}) {
        QPixmap pm(14, 14);
        createCursorPixmap(&pm, 14, 10, diameter, Qt::red);
        const QImage im = argb(pm);
        const int circle = countOffCross(im, 8, visible);
        if (diameter > 10)
            EXPECT_GT(circle, 8) << diameter;
        else
            EXPECT_EQ(circle, 0) << "circles start at a diameter of 11, not " << diameter;
        EXPECT_TRUE(reddish(im.pixel(6, 8)));       // the coloured line
        const QRgb halo = im.pixel(6, 9);           // white at half coverage below it
        EXPECT_GE(qRed(halo), 250);
        EXPECT_GE(qGreen(halo), 250);
        EXPECT_GE(qBlue(halo), 250);
        EXPECT_GT(qAlpha(halo), 64);
        EXPECT_LT(qAlpha(halo), 224);
        EXPECT_EQ(qAlpha(im.pixel(0, 0)), 0);       // transparent elsewhere
    }

    // The circle of radius 10 at zoom 2: 42 across, centred at 24.
    QPixmap pm(46, 46);
    createCursorPixmap(&pm, 46, 10, 42, Qt::red);
    const QImage im = argb(pm);
    EXPECT_GT(countOffCross(im, 24, reddish), 40);
    EXPECT_TRUE(visible(im.pixel(24 - 21, 30)) || visible(im.pixel(24 - 22, 30)));
    EXPECT_EQ(qAlpha(im.pixel(12, 12)), 0);  // inside the ring
}

TEST_F(CanvasCursors, SmartBrushPixmapInnerAndOuterCircles)
{
    // Smart brush radius 10 at zoom 1: S 94, inner circle 21 (radius 10),
    // dotted reach of radius 46 in the trimap colour.
    QPixmap pm(94, 94);
    createSmartBrushCursorPixmap(&pm, 94, 10, 21, Qt::red);
    QImage im = argb(pm);
    const int c = 48;
    auto ringCount = [&](double r0, double r1, auto pred) {
        int n = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                const double r = std::hypot(x + 0.5 - c, y + 0.5 - c);
                if (r >= r0 && r <= r1 && std::abs(x + 0.5 - c) > 2.5 && std::abs(y + 0.5 - c) > 2.5 &&
                    pred(im.pixel(x, y)))
                    ++n;
            }
        return n;
    };
    EXPECT_GT(ringCount(8.5, 11.5, darkGrey), 10);   // black inner circle over white
    EXPECT_GT(ringCount(44.5, 47.5, reddish), 30);   // dotted outer circle
    // Dotted, not solid: fewer pixels than the same circle drawn solid.
    const int dotted = ringCount(44.5, 47.5, visible);
    const QImage dottedImage = im;
    QPixmap solidPm(94, 94);
    solidPm.fill(Qt::transparent);
    {
        QPainter p(&solidPm);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::red, 1));
        p.drawEllipse(QRect(2, 2, 92, 92));
    }
    im = argb(solidPm);
    EXPECT_LT(dotted, 0.8 * ringCount(44.5, 47.5, visible));
    im = dottedImage;
    EXPECT_EQ(ringCount(14.0, 42.0, visible), 0);     // nothing in between

    // Paint cursor, radius 20, hardness 0.1: inner 4 (no inner circle),
    // pixmap 43 with the reach circle of radius 19 in white.
    setup(11, 0, 20, 0, 0.1f, 1.0);
    im = argb(canvas->cursor().pixmap());
    ASSERT_EQ(im.size(), QSize(43, 43));
    EXPECT_EQ(countOffCross(im, 21, darkGrey), 0);
    EXPECT_GT(countOffCross(im, 21, visible), 20);
    // Full hardness: inner 41, drawn.
    setup(11, 0, 20, 0, 1.0f, 1.0);
    im = argb(canvas->cursor().pixmap());
    EXPECT_GT(countOffCross(im, 21, darkGrey), 10);

    // Sizes of 10 or less get no reach circle.
    QPixmap small(10, 10);
    createSmartBrushCursorPixmap(&small, 10, 10, 0, Qt::red);
    EXPECT_EQ(countOffCross(argb(small), 6, visible), 0);
}

TEST_F(CanvasCursors, LineWidthChangesRebuildBrushCursors)
{
    canvas->m_mode = KvImage::MM_BRUSH;
    canvas->setLineWidth(10);
    EXPECT_EQ(canvas->cursor().pixmap().size(), QSize(25, 25));
    canvas->m_mode = KvImage::MM_SMART_BRUSH;
    canvas->setLineWidth(5);
    EXPECT_EQ(canvas->cursor().pixmap().size(), QSize(84, 84));
    // Outside the brush modes a new width leaves the cursor alone.
    canvas->m_mode = KvImage::MM_SELECT;
    canvas->setMyCursor(canvas->m_mode);
    canvas->setLineWidth(30);
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(canvas->m_lineWidth, 30);
}

TEST_F(CanvasCursors, NegativeWidthsStillGiveACursor)
{
    for (int mode : {1, 9, 11}) {
        setup(mode, 0, -50, 0, 1.0f, 1.0);
        EXPECT_TRUE(hasOwnCursor()) << mode;
        EXPECT_FALSE(canvas->cursor().pixmap().isNull()) << mode;
    }
}
