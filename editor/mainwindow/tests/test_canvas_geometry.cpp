// Coordinates, fit zoom, origin confinement, zoom and panning of the canvas.

#include "canvas_test_support.h"

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

struct PointCase {
    double zoom;
    QPoint orig;
    QPoint in;
    QPoint toDevice;  // image -> device, rounded
    QPoint toImage;   // device -> image, rounded
};

class CanvasGeometry : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

}  // namespace

TEST_F(CanvasGeometry, PointTransformsRoundHalvesUp)
{
    // Halves go toward plus infinity on both signs: -1.5 -> -1, 2.5 -> 3.
    const PointCase cases[] = {
        {1.0, {0, 0}, {7, -3}, {7, -3}, {7, -3}},
        {0.5, {0, 0}, {3, -3}, {2, -1}, {6, -6}},
        {0.5, {10, -20}, {5, 7}, {13, -16}, {-10, 54}},
        {0.25, {10, -20}, {3, 5}, {11, -19}, {-28, 100}},
        {4.0, {0, 0}, {2, -2}, {8, -8}, {1, 0}},
        {2.0, {-5, 3}, {1, 1}, {-3, 5}, {3, -1}},
    };
    QImage img = solidImage(100, 100);
    KvImage c(&img);
    for (const PointCase& t : cases) {
        c.m_zoom = t.zoom;
        c.m_orig = t.orig;
        EXPECT_EQ(c.transformFromImageToDeviceCoordinates(t.in), t.toDevice) << "zoom " << t.zoom;
        EXPECT_EQ(c.transformFromDeviceToImageCoordinates(t.in), t.toImage) << "zoom " << t.zoom;
    }
}

TEST_F(CanvasGeometry, FloatAndRectTransforms)
{
    QImage img = solidImage(100, 100);
    KvImage c(&img);
    c.m_zoom = 0.25;
    c.m_orig = QPoint(10, -20);
    EXPECT_EQ(c.transformFromImageToDeviceCoordinates(QPointF(3, 5)), QPointF(10.75, -18.75));
    EXPECT_EQ(c.transformFromDeviceToImageCoordinates(QPointF(11, -19)), QPointF(4, 4));
    // Round trip of the exact forms.
    const QPointF p(12.3, -4.7);
    const QPointF back = c.transformFromDeviceToImageCoordinates(c.transformFromImageToDeviceCoordinates(p));
    EXPECT_NEAR(back.x(), p.x(), 1e-9);
    EXPECT_NEAR(back.y(), p.y(), 1e-9);

    // Rectangles: each corner by the point rule (2.5 -> 3, 3.5 -> 4).
    c.m_zoom = 0.5;
    c.m_orig = QPoint(0, 0);
    EXPECT_EQ(c.transformFromImageToDeviceCoordinates(QRect(QPoint(2, 2), QPoint(5, 7))),
              QRect(QPoint(1, 1), QPoint(3, 4)));
    EXPECT_EQ(c.transformFromDeviceToImageCoordinates(QRect(QPoint(1, 1), QPoint(3, 4))),
              QRect(QPoint(2, 2), QPoint(6, 8)));
}

TEST_F(CanvasGeometry, FitZoomIsOneOrAUnitFraction)
{
    struct FitCase {
        QSize widget, image;
        double fit;
    };
    const FitCase cases[] = {
        {{800, 600}, {3000, 2000}, 0.25},   // r = 0.2667: 1/r + 0.9999 = 4.7499
        {{800, 600}, {200, 100}, 1.0},      // smaller than the widget
        {{1000, 1000}, {2000, 1000}, 0.5},  // exactly half
        {{1000, 1000}, {1001, 1001}, 0.5},  // a hair too large for 1
        {{1000, 1000}, {1000, 1000}, 1.0},
        {{0, 0}, {3000, 2000}, 1.0},        // widget not laid out
        {{800, 600}, {0, 0}, 1.0},          // no image
    };
    for (const FitCase& t : cases) {
        QImage img = t.image.isEmpty() ? QImage() : solidImage(t.image.width(), t.image.height());
        KvImage c(&img);
        c.resize(t.widget);
        EXPECT_DOUBLE_EQ(c.getFitZoom(), t.fit) << t.widget.width() << "x" << t.widget.height() << " / "
                                                << t.image.width() << "x" << t.image.height();
    }
    KvImage none(nullptr);
    none.resize(800, 600);
    EXPECT_DOUBLE_EQ(none.getFitZoom(), 1.0);
}

TEST_F(CanvasGeometry, ViewDecimationAndVisibleRect)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    const std::pair<double, int> decs[] = {{1.0, 1}, {0.25, 4}, {0.3, 3}, {0.5, 2}, {4.0, 1}, {2.0, 1}};
    for (auto [zoom, dec] : decs) {
        c->m_zoom = zoom;
        EXPECT_EQ(c->getViewImageDec(), dec) << zoom;
    }

    // Zoom 1, panned: the widget's 800 x 600 window into the image.
    c->m_zoom = 1.0;
    c->m_orig = QPoint(-1000, -700);
    EXPECT_EQ(c->getViewImageRect(), QRect(QPoint(1000, 700), QPoint(1800, 1300)));

    // Fit zoom, centred: the whole image, corners one past the last pixel.
    c->setZoom(c->getFitZoom());
    EXPECT_EQ(c->m_orig, QPoint(25, 50));
    EXPECT_EQ(c->getViewImageRect(), QRect(QPoint(0, 0), QPoint(3000, 2000)));
}

TEST_F(CanvasGeometry, ConfineOrigCentresOrRemovesEmptyBands)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    struct OrigCase {
        double zoom;
        QPoint before, after;
    };
    const OrigCase cases[] = {
        {1.0, {100, 50}, {0, 0}},            // band at the left and top
        {1.0, {-2500, -1500}, {-2200, -1400}},  // band at the right and bottom
        {1.0, {-1000, -700}, {-1000, -700}},    // already inside
        {0.25, {-300, 400}, {25, 50}},          // smaller than the widget: centred
        {0.2667, {0, 0}, {0, 33}},              // 800 wide fills exactly; 533 high centred
    };
    for (const OrigCase& t : cases) {
        c->m_zoom = t.zoom;
        c->m_orig = t.before;
        c->confineOrig();
        EXPECT_EQ(c->m_orig, t.after) << t.zoom;
    }

    SignalRecorder rec(c.get());
    c->m_id = 7;
    c->m_zoom = 0.25;
    c->confineOrig();
    ASSERT_EQ(rec.viewRects.size(), 1u);
    EXPECT_EQ(rec.viewRects[0], std::make_tuple(QRect(QPoint(0, 0), QPoint(3000, 2000)), 4, 7));
}

TEST_F(CanvasGeometry, SetZoomClampsAndReportsTwice)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    SignalRecorder rec(c.get());

    c->setZoom(10.0);
    EXPECT_DOUBLE_EQ(c->m_zoom, 4.0);
    EXPECT_EQ(rec.viewRects.size(), 2u);  // once from confineOrig, once afterwards

    rec.viewRects.clear();
    c->setZoom(0.01);
    EXPECT_DOUBLE_EQ(c->m_zoom, 0.25);
    ASSERT_EQ(rec.viewRects.size(), 2u);
    EXPECT_EQ(std::get<1>(rec.viewRects[1]), 4);

    rec.viewRects.clear();
    c->setZoom(0.2505);  // within 0.001: nothing at all
    c->setZoom(0.2495);
    EXPECT_DOUBLE_EQ(c->m_zoom, 0.25);
    EXPECT_TRUE(rec.viewRects.empty());
}

TEST_F(CanvasGeometry, SetZoomKeepsTheVisibleCentreInPlace)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    c->m_zoom = 1.0;
    c->m_orig = QPoint(-1000, -700);
    // Visible rect (1000,700)-(1800,1300): centre (1400,1000) at device (400,300).
    c->setZoom(2.0);
    EXPECT_EQ(c->m_orig, QPoint(-2400, -1700));
    EXPECT_EQ(c->transformFromImageToDeviceCoordinates(QPoint(1400, 1000)), QPoint(400, 300));

    // Zooming out from the bottom-right corner: the pivot would leave empty
    // bands, so the origin is pulled back to the image's edges.
    c->m_orig = QPoint(-5200, -3400);  // visible (2600,1700)-(3000,2000)
    c->setZoom(0.5);
    EXPECT_EQ(c->m_orig, QPoint(-700, -400));
    EXPECT_EQ(c->transformFromImageToDeviceCoordinates(QPoint(2800, 1850)), QPoint(700, 525));
}

TEST_F(CanvasGeometry, SetZoomRebuildsBrushCursorsOnly)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    c->m_lineWidth = 10;
    c->m_mode = KvImage::MM_BRUSH;
    c->setZoom(2.0);
    EXPECT_EQ(c->cursor().pixmap().size(), QSize(46, 46));
    c->setZoom(0.25);
    EXPECT_EQ(c->cursor().pixmap().size(), QSize(10, 10));  // D = 5: cross only

    c->m_mode = KvImage::MM_PAN;
    c->setMyCursor(c->m_mode);
    c->setZoom(2.0);
    EXPECT_EQ(c->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(CanvasGeometry, ResizeOnlyRaisesTheZoomToFit)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    c->setZoom(c->getFitZoom());
    ASSERT_DOUBLE_EQ(c->m_zoom, 0.25);

    c->resize(1600, 1200);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(c->m_zoom, 0.5);
    EXPECT_EQ(c->m_orig, QPoint(50, 100));

    c->resize(800, 600);  // smaller again: the zoom stays, the origin is confined
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(c->m_zoom, 0.5);
    EXPECT_LE(c->m_orig.x(), 0);
    EXPECT_GE(c->m_orig.x(), 800 - 1500);
    EXPECT_GE(c->m_orig.y(), 600 - 1000);
}

TEST_F(CanvasGeometry, PanMovesTheOriginWithinBounds)
{
    QImage img = solidImage(3000, 2000);
    auto c = shownCanvas(&img, 800, 600);
    c->m_mode = KvImage::MM_PAN;
    SignalRecorder rec(c.get());

    press(c.get(), {400, 300});
    move(c.get(), {300, 250});
    EXPECT_EQ(c->m_orig, QPoint(-100, -50));
    move(c.get(), {900, 900});  // far right and down: clamped at the image's corner
    EXPECT_EQ(c->m_orig, QPoint(0, 0));
    release(c.get(), {900, 900});
    EXPECT_EQ(rec.viewChanged, 1);

    // At zoom 2 a device move of 3 pixels is 1.5 image pixels: rounded up to 2.
    c->m_zoom = 2.0;
    c->m_orig = QPoint(-1000, -1000);
    press(c.get(), {400, 300});
    move(c.get(), {403, 297});
    EXPECT_EQ(c->m_orig, QPoint(-996, -1002));

    // The navigator's offsets are image pixels too.
    QPoint offset(-10, 5);
    c->updateOrigPositionWithOffset(offset);
    EXPECT_EQ(c->m_orig, QPoint(-1016, -992));
}

TEST_F(CanvasGeometry, SmallImageIsCentredAndCannotBePanned)
{
    QImage img = solidImage(200, 100);
    auto c = shownCanvas(&img, 800, 600);
    EXPECT_DOUBLE_EQ(c->getFitZoom(), 1.0);
    EXPECT_EQ(c->m_orig, QPoint(300, 250));

    c->m_mode = KvImage::MM_PAN;
    press(c.get(), {400, 300});
    move(c.get(), {450, 340});
    move(c.get(), {100, 20});
    release(c.get(), {100, 20});
    EXPECT_EQ(c->m_orig, QPoint(300, 250));
}
