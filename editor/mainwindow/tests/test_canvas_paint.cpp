// Construction, meta-object interface, painting, repaint areas and background
// styles of the canvas.

#include "canvas_test_support.h"
#include "kvimlibMask.h"

#include <QBackingStore>
#include <QImage>
#include <QMetaMethod>
#include <QPaintEvent>
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstdlib>

using namespace canvastest;

namespace {

const char kConstructionSheet[] =
    "background-color: rgb(128,128,128);border-color: #333333;border-width: 1px;border-style: solid;\t";

class CanvasPaint : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

// Remembers the rectangle of every paint event, and what the last one left
// on the screen (the canvas's area of its window's backing store).
class PaintRecordingCanvas : public KvImage {
public:
    using KvImage::KvImage;
    std::vector<QRect> painted;
    QImage screen;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        painted.push_back(e->rect());
        KvImage::paintEvent(e);
        QBackingStore* store = window()->backingStore();
        const QImage* device = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
        if (device)
            screen = device->copy(QRect(mapTo(window(), QPoint(0, 0)), size()));
    }
};

QImage renderCanvas(KvImage* c)
{
    QImage out(c->size(), QImage::Format_RGB32);
    out.fill(Qt::magenta);
    c->render(&out);
    return out;
}

bool isBlackOrWhite(QRgb p)
{
    return p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255);
}

// Counts black and white pixels along a row segment.
std::pair<int, int> blackWhiteInRow(const QImage& img, int y, int x0, int x1)
{
    int black = 0, white = 0;
    for (int x = x0; x <= x1; ++x) {
        const QRgb p = img.pixel(x, y) & 0xffffff;
        black += p == 0;
        white += p == 0xffffff;
    }
    return {black, white};
}

std::unique_ptr<PaintRecordingCanvas> recordingCanvas(QImage* img, int w, int h)
{
    ensureApp();
    auto c = std::make_unique<PaintRecordingCanvas>(img);
    c->resize(w, h);
    c->show();
    QCoreApplication::processEvents();
    return c;
}

QRect nextPaintRect(PaintRecordingCanvas* c)
{
    c->painted.clear();
    QCoreApplication::processEvents();
    return c->painted.empty() ? QRect() : c->painted.back();
}

}  // namespace

TEST_F(CanvasPaint, ConstructionState)
{
    QImage img = solidImage(20, 10);
    KvImage c(&img);
    EXPECT_EQ(c.m_mode, KvImage::MM_BRUSH);
    EXPECT_EQ(c.m_brushMode, KvImage::BM_DRAW);
    EXPECT_EQ(c.m_lineWidth, 0);
    EXPECT_EQ(c.m_tmValue, 0);
    EXPECT_EQ(c.m_autoComp, 0);
    EXPECT_FALSE(c.m_showLine);
    EXPECT_FLOAT_EQ(c.m_hardness, 1.0f);
    EXPECT_EQ(c.m_lastPos, QPoint(0, 0));
    EXPECT_EQ(c.m_lastImagePos, QPoint(0, 0));
    EXPECT_EQ(c.m_pressPos, QPoint(0, 0));
    EXPECT_DOUBLE_EQ(c.m_zoom, 1.0);
    EXPECT_EQ(c.m_orig, QPoint(0, 0));
    EXPECT_EQ(c.m_bgColor, QStringLiteral("Default"));
    EXPECT_EQ(c.m_shownImage_p, &img);
    EXPECT_EQ(c.m_selection, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_EQ(c.m_id, 0);
    EXPECT_EQ(c.m_lineStart, QPoint(0, 0));
    EXPECT_EQ(c.m_lineEnd, QPoint(0, 0));
    EXPECT_EQ(c.styleSheet(), QString::fromLatin1(kConstructionSheet));
    EXPECT_EQ(c.backgroundRole(), QPalette::Light);
    EXPECT_TRUE(c.autoFillBackground());
}

TEST_F(CanvasPaint, SignalsAndSlotsInDeclarationOrder)
{
    // The main window connects these by name.
    const std::pair<const char*, const char*> signalTable[] = {
        {"drawAlphaFlood(QPoint&,int)", "pos,m_tmValue"},
        {"drawAlphaLine(QPoint&,QPoint&,int,int,int)", "p0,p1,width,c,m"},
        {"setRoi(QRect&)", "rect"},
        {"viewChanged()", ""},
        {"mousePressedOnImage(bool)", "pressed"},
        {"smallMouseMovement()", ""},
        {"pickFgColorAt(QPoint&)", "pos"},
        {"pickBgColorAt(QPoint&)", "pos"},
        {"viewRectChanged(QRect&,int,int)", "rect,dec,id"},
        {"brushModeChanged(int,int)", "bm,tmVal"},
        {"positionSelected(QPoint&)", "pos"},
        {"drawGradientLine(QPoint&,QPoint&,int)", "p0,p1,width"},
        {"smoothFill(int)", "lineWidth"},
        {"paintCircle(QPoint&,int,int,bool)", "center,r,evId,bReqUpd"},
        {"panningStarted()", ""},
        {"panningCompleted()", ""},
    };
    const char* slotTable[] = {"updateView(QRect&)", "updateOrigPositionWithOffset(QPoint&)", "changeBGColor()"};

    const QMetaObject& mo = KvImage::staticMetaObject;
    std::vector<QMetaMethod> signalsFound, slotsFound;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Signal)
            signalsFound.push_back(m);
        else if (m.methodType() == QMetaMethod::Slot)
            slotsFound.push_back(m);
    }
    ASSERT_EQ(signalsFound.size(), std::size(signalTable));
    for (size_t i = 0; i < signalsFound.size(); ++i) {
        EXPECT_EQ(signalsFound[i].methodSignature(), QByteArray(signalTable[i].first)) << i;
        EXPECT_EQ(signalsFound[i].parameterNames().join(','), QByteArray(signalTable[i].second)) << i;
    }
    ASSERT_EQ(slotsFound.size(), std::size(slotTable));
    for (size_t i = 0; i < slotsFound.size(); ++i)
        EXPECT_EQ(slotsFound[i].methodSignature(), QByteArray(slotTable[i])) << i;
}

TEST_F(CanvasPaint, PaintsTheImageAtItsOriginOverTheBackground)
{
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));
    auto c = shownCanvas(&img, 400, 300);
    ASSERT_EQ(c->m_orig, QPoint(100, 100));

    const QImage out = renderCanvas(c.get());
    EXPECT_EQ(out.pixel(110, 110), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(290, 190), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(50, 50), qRgb(128, 128, 128));  // background style around the image

    // Zoom 2, panned: image pixel (x, y) covers device (2x - 100, 2y - 50).
    c->m_zoom = 2.0;
    c->m_orig = QPoint(-100, -50);
    const QImage zoomed = renderCanvas(c.get());
    EXPECT_EQ(zoomed.pixel(95, 100), qRgb(255, 0, 0));    // image x 97
    EXPECT_EQ(zoomed.pixel(105, 100), qRgb(0, 0, 255));   // image x 102
    EXPECT_EQ(zoomed.pixel(10, 10), qRgb(255, 0, 0));
}

TEST_F(CanvasPaint, PartialRepaintMatchesTheFullPicture)
{
    QImage img(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 255 / 639, y * 255 / 479, (x + y) & 255));
    auto c = shownCanvas(&img, 300, 200);
    c->setZoom(c->getFitZoom());
    ASSERT_DOUBLE_EQ(c->m_zoom, 1.0 / 3);

    const QImage full = renderCanvas(c.get());
    QImage part(c->size(), QImage::Format_RGB32);
    part.fill(Qt::magenta);
    const QRect region(37, 23, 50, 40);
    c->render(&part, region.topLeft(), QRegion(region));
    int worst = 0;
    for (int y = region.top() + 1; y < region.bottom(); ++y)
        for (int x = region.left() + 1; x < region.right(); ++x) {
            const QRgb a = full.pixel(x, y), b = part.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b))});
        }
    EXPECT_LE(worst, 3);
    EXPECT_EQ(part.pixel(10, 10), qRgb(255, 0, 255));  // outside the region: untouched
}

TEST_F(CanvasPaint, SelectionIsDrawnDashedUnlessItCoversTheImage)
{
    QImage img = solidImage(200, 100);
    auto c = shownCanvas(&img, 400, 300);
    c->setSelection(QRect(QPoint(120, 110), QPoint(180, 160)));
    ASSERT_EQ(c->m_selection, QRect(QPoint(20, 10), QPoint(80, 60)));

    QImage out = renderCanvas(c.get());
    auto [black, white] = blackWhiteInRow(out, 110, 122, 178);
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 10);
    EXPECT_EQ(black + white, 178 - 122 + 1);
    EXPECT_EQ(out.pixel(150, 135), qRgb(100, 100, 100));

    c->setSelection(QRect(QPoint(90, 90), QPoint(320, 220)));  // clipped to the whole image
    ASSERT_EQ(c->m_selection, QRect(0, 0, 200, 100));
    out = renderCanvas(c.get());
    for (int y : {100, 199})
        for (int x = 100; x < 300; ++x)
            ASSERT_FALSE(isBlackOrWhite(out.pixel(x, y))) << x << "," << y;
}

TEST_F(CanvasPaint, GradientLineIsShownOnlyWhileDragging)
{
    QImage img = solidImage(200, 100);
    auto c = shownCanvas(&img, 400, 300);
    c->m_mode = KvImage::MM_GRADIENT;
    press(c.get(), {120, 150});
    move(c.get(), {260, 150});
    QImage out = renderCanvas(c.get());
    auto [black, white] = blackWhiteInRow(out, 150, 125, 255);
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 20);

    release(c.get(), {260, 150});
    out = renderCanvas(c.get());
    auto [b2, w2] = blackWhiteInRow(out, 150, 125, 255);
    EXPECT_EQ(b2 + w2, 0);
}

TEST_F(CanvasPaint, RepaintsOnlyTheAffectedArea)
{
    QImage img = solidImage(200, 100);
    auto c = recordingCanvas(&img, 400, 300);
    ASSERT_EQ(c->m_orig, QPoint(100, 100));

    // A changed image region: its device pixels plus one for smoothing.
    QRect changed(20, 10, 30, 5);
    c->updateView(changed);
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(119, 109), QPoint(150, 115)));
    // The image-data overload repaints the same area, at once.
    c->painted.clear();
    c->updateView(changed, &img);
    ASSERT_EQ(c->painted.size(), 1u);
    EXPECT_EQ(c->painted.back(), QRect(QPoint(119, 109), QPoint(150, 115)));
    EXPECT_EQ(nextPaintRect(c.get()), QRect());
    // The empty rectangle stands for the whole image.
    QRect whole;
    c->updateView(whole);
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(99, 99), QPoint(300, 200)));

    // Selection: old and new device rectangles plus 8.
    c->setSelection(QRect(QPoint(120, 110), QPoint(180, 160)));
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(112, 102), QPoint(188, 168)));
    c->setSelection(QRect(QPoint(150, 130), QPoint(250, 190)));
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(112, 102), QPoint(258, 198)));

    // Gradient: the line boxes before and after, plus 4.
    c->m_mode = KvImage::MM_GRADIENT;
    press(c.get(), {120, 120});
    move(c.get(), {200, 150});
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(116, 116), QPoint(204, 154)));
    move(c.get(), {160, 130});
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(116, 116), QPoint(204, 154)));
    release(c.get(), {160, 130});

    // At zoom 4 one image pixel covers four device pixels on each axis.
    c->m_zoom = 4.0;
    c->m_orig = QPoint(-100, -100);
    QRect onePixel(30, 30, 1, 1);
    c->updateView(onePixel);
    EXPECT_EQ(nextPaintRect(c.get()), QRect(QPoint(16, 16), QPoint(27, 27)));

    // Zoom repaints everything.
    c->setZoom(1.0);
    EXPECT_EQ(nextPaintRect(c.get()), c->rect());
}

TEST_F(CanvasPaint, ANewPreviewIsPaintedAtOnceAsEveryLaterRepaintShowsIt)
{
    // A 3000 x 2000 image fitted into a 670-pixel-wide canvas (a zoom that
    // is no whole fraction, so the image's last device row is only partly
    // covered), and a preview of the whole image at a fifth, written into
    // the image as the image data writes it.
    QImage img = solidImage(3000, 2000);
    auto c = recordingCanvas(&img, 670, 600);
    c->setZoom(670.0 / 3000.0);
    nextPaintRect(c.get());
    const QImage grey = c->screen;
    QImage preview(600, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            preview.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y) % 256));
    ASSERT_EQ(copyBgraToBgraRect(preview.constBits(), preview.bytesPerLine(), 600, 400, img.bits(), img.bytesPerLine(),
                                 0, 0, 3000, 2000, 4),
              1);
    QRect whole(0, 0, 3000, 2000);
    c->painted.clear();
    c->updateView(whole, &preview);
    // Painted before the call returns, and nothing is left to paint.
    ASSERT_EQ(c->painted.size(), 1u);
    const QImage first = c->screen;
    ASSERT_FALSE(first.isNull());
    EXPECT_NE(first, grey);
    EXPECT_EQ(nextPaintRect(c.get()), QRect());
    // A later repaint of the whole canvas shows the same, to the bit.
    c->update();
    nextPaintRect(c.get());
    EXPECT_EQ(c->screen, first);

    // A hidden canvas leaves the paint to later.
    c->hide();
    c->painted.clear();
    c->updateView(whole, &preview);
    EXPECT_TRUE(c->painted.empty());
}

TEST_F(CanvasPaint, AFittedImageIsPaintedAlikeOnEveryThreadCount)
{
    // A 3000 x 2000 image of fine detail (a neighbour sampled in place of
    // another shows), in a canvas placed off its window's corner, with a
    // child of its own; painted whole, in a region of two rectangles and into
    // an image of its own, on one thread (a single draw) and on four (bands
    // of rows): the same pixels.
    QImage img(3000, 2000, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const unsigned h = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u + 977u);
            row[x] = qRgb(h & 255, (h >> 8) & 255, (h >> 16) & 255);
        }
    }
    QWidget window;
    window.resize(760, 660);
    auto* c = new PaintRecordingCanvas(&img);
    c->setParent(&window);
    c->setGeometry(13, 7, 670, 600);
    // A child over part of the canvas, which the canvas's paint leaves alone.
    auto* cover = new QWidget(c);
    cover->setAutoFillBackground(true);
    cover->setGeometry(200, 150, 120, 90);
    window.show();
    QCoreApplication::processEvents();
    const int threads = omp_get_max_threads();
    const QRegion twoRects = QRegion(QRect(0, 0, 600, 300)) + QRegion(QRect(101, 350, 503, 211));
    for (const double zoom : {670.0 / 3000.0, 0.25, 1.0 / 3.0, 0.41}) {
        SCOPED_TRACE(zoom);
        c->setZoom(zoom);
        QCoreApplication::processEvents();
        QImage whole[2], part[2], own[2];
        for (int k = 0; k < 2; ++k) {
            omp_set_num_threads(k == 0 ? 1 : 4);
            c->repaint();
            whole[k] = c->screen;
            c->repaint(twoRects);
            part[k] = c->screen;
            own[k] = renderCanvas(c);
        }
        omp_set_num_threads(threads);
        ASSERT_FALSE(whole[0].isNull());
        EXPECT_TRUE(whole[1] == whole[0]);
        EXPECT_TRUE(part[1] == part[0]);
        EXPECT_TRUE(own[1] == own[0]);
    }
}

TEST_F(CanvasPaint, BackgroundStylesCycleBackToTheConstructionSheet)
{
    QImage img = solidImage(20, 10);
    KvImage c(&img);
    const std::pair<const char*, const char*> steps[] = {
        {"Dark", "background-color: rgb(0,0,0);"},
        {"Mid", "background-color: rgb(51,51,51);"},
        {"Light", "background-color: rgb(221,221,221);"},
        {"White", "background-color: rgb(250,250,250);"},
        {"Default", kConstructionSheet},
    };
    for (int round = 0; round < 2; ++round)
        for (auto [name, sheet] : steps) {
            c.changeBGColor();
            EXPECT_EQ(c.bgColor(), QString::fromLatin1(name));
            EXPECT_EQ(c.styleSheet(), QString::fromLatin1(sheet));
        }

    c.setBGColor("Mid");
    EXPECT_EQ(c.m_bgColor, QStringLiteral("Mid"));
    EXPECT_EQ(c.styleSheet(), QStringLiteral("background-color: rgb(51,51,51);"));
    c.setBGColor("Purple");  // not a style: ignored
    EXPECT_EQ(c.m_bgColor, QStringLiteral("Mid"));
    c.changeBGColor();
    EXPECT_EQ(c.m_bgColor, QStringLiteral("Light"));

    // A name that is not a style leaves the style alone.
    c.m_bgColor = QStringLiteral("Purple");
    c.changeBGColor();
    EXPECT_EQ(c.m_bgColor, QStringLiteral("Purple"));
    EXPECT_EQ(c.styleSheet(), QStringLiteral("background-color: rgb(221,221,221);"));
}

TEST_F(CanvasPaint, DarkBackgroundIsPaintedAroundTheImage)
{
    QImage img = solidImage(200, 100);
    auto c = shownCanvas(&img, 400, 300);
    c->changeBGColor();
    EXPECT_EQ(renderCanvas(c.get()).pixel(50, 50), qRgb(0, 0, 0));
}
