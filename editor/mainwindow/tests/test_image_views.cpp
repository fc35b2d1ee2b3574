// The widgets around the preview canvas: the image view, the navigator and
// the preset thumbnail (fitting, drawing, dragging, following a canvas).

#include "canvas_test_support.h"

#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvPictureFit.h"
#include "mainwindow/NavView.h"
#include "mainwindow/PresetThumb.h"
#include "panel/KVColorTransformWidget.h"
#include "panel/KVColorTransformation.h"
#include "panel/KVFilterCurveWidget.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

// Colour in which the navigator outlines the visible part of the picture.
const QColor kSteelBlue(70, 130, 180);
// Plain fill for the outline tests. It differs from the blue and the white of the two rectangles,
// so a sampled pixel tells which of them, if any, was drawn there.
const QColor kGrey(100, 100, 100);

// Reads back what the label shows, with the rectangles drawn in, unlike navPixmap(), which is the
// bare picture. Gives a null image while the label has no pixmap.
QImage navPicture(const NavView& nav)
{
    const QPixmap pm = nav.navLabel()->pixmap(Qt::ReturnByValue);
    return pm.isNull() ? QImage() : pm.toImage().convertToFormat(QImage::Format_RGB32);
}

// QColor built from a QRgb drops the alpha value and is opaque, so it compares equal to the opaque
// reference colours.
QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

// Counts paint events of one widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, which paints as usual. The counter only
        // watches.
        return false;
    }
};

}  // namespace

TEST(PictureFit, FitsIntoTheBoxWithTheExtraPixel)
{
    struct Case {
        QSize image;
        QSize picture;
        double scale;
    };
    // The box is 240 x 180 and the smaller ratio is the scale. For 1000 x 3000 that is min(0.24,
    // 0.06) = 0.06. The bound side gets the full box length, 180, and the other is truncated and
    // gets one more pixel: 60 + 1 = 61. With equal ratios the height takes the extra pixel.
    const Case cases[] = {
        {{1000, 3000}, {61, 180}, 0.06},  // height-bound
        {{3000, 1000}, {240, 81}, 0.08},  // width-bound
        {{4000, 3000}, {240, 181}, 0.06}, // both bounds equal: width wins
        {{240, 180}, {240, 181}, 1.0},
        {{10000, 1}, {240, 1}, 0.024},
        {{1, 10000}, {1, 180}, 0.018},
        {{0, 300}, {1, 1}, 0.0},  // nothing to fit: no division by zero
        {{300, 0}, {1, 1}, 0.0},
        {{0, 0}, {1, 1}, 0.0},
    };
    for (const Case& c : cases) {
        const KvPictureFit fit = kvFitPicture(c.image);
        EXPECT_EQ(fit.size, c.picture) << c.image.width() << "x" << c.image.height();
        // The scale is a quotient of doubles, so it is compared with a few units of rounding
        // allowed, while the sizes must match exactly.
        EXPECT_DOUBLE_EQ(fit.scale, c.scale) << c.image.width() << "x" << c.image.height();
    }
}

TEST(PictureFit, NavigatorAndThumbnailDrawTheWholeImage)
{
    ensureApp();
    // Left half red, right half blue. At scale 0.6 the border lands at 200 * 0.6 = 120, and the
    // samples at 110 and 130 keep clear of any blending there.
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));

    NavView nav(&img);
    PresetThumb thumb(&img);
    EXPECT_DOUBLE_EQ(nav.scale(), 0.6);
    EXPECT_EQ(nav.imageSize(), QSize(400, 300));
    ASSERT_NE(nav.navPixmap(), nullptr);
    EXPECT_EQ(nav.navPixmap()->size(), QSize(240, 181));
    ASSERT_NE(thumb.thumbPixmap(), nullptr);
    EXPECT_EQ(thumb.thumbPixmap()->size(), QSize(240, 181));
    EXPECT_DOUBLE_EQ(thumb.scale(), 0.6);

    // Both widgets must give the same picture. The sample at (239, 180) is its last pixel, which
    // shows that the extra row is filled as well.
    for (const QPixmap* pm : {nav.navPixmap(), thumb.thumbPixmap()}) {
        const QImage pic = pm->toImage();
        EXPECT_EQ(at(pic, 10, 90), QColor(Qt::red));
        EXPECT_EQ(at(pic, 110, 90), QColor(Qt::red));
        EXPECT_EQ(at(pic, 130, 90), QColor(Qt::blue));
        EXPECT_EQ(at(pic, 239, 180), QColor(Qt::blue));
    }
    // The thumbnail label shows a copy of the whole picture.
    ASSERT_FALSE(thumb.thumbLabel()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(thumb.thumbLabel()->pixmap(Qt::ReturnByValue).toImage(), thumb.thumbPixmap()->toImage());

    // The picture is made once: later changes of the image do not reach it.
    img.fill(Qt::green);
    EXPECT_EQ(at(nav.navPixmap()->toImage(), 10, 90), QColor(Qt::red));
}

TEST(PictureFit, EmptyImagesGiveOnePixelPictures)
{
    ensureApp();
    QImage empty;
    QImage noRows(50, 0, QImage::Format_RGB32);
    // Three ways of having no picture: a default image, one without rows and a null pointer. Each
    // must give a 1 x 1 pixmap and scale 0, not a crash or a null pixmap.
    for (QImage* img : {&empty, &noRows, static_cast<QImage*>(nullptr)}) {
        NavView nav(img);
        PresetThumb thumb(img);
        EXPECT_EQ(nav.navPixmap()->size(), QSize(1, 1));
        EXPECT_EQ(thumb.thumbPixmap()->size(), QSize(1, 1));
        EXPECT_EQ(nav.scale(), 0.0);

        // Without a scale a drag moves nothing, and the rectangles stay sane.
        int moves = 0, done = 0;
        // The counters start again at 0 for each image, since they are local to the loop body like
        // the navigator itself.
        QObject::connect(&nav, &NavView::moveOrig, [&](QPoint&) { ++moves; });
        QObject::connect(&nav, &NavView::panningCompleted, [&] { ++done; });
        press(&nav, {10, 10});
        move(&nav, {20, 20});
        release(&nav, {20, 20});
        EXPECT_EQ(moves, 0);
        // The drag still ends with its completion signal. Just the offset is left out, as it would
        // need a division by the scale.
        EXPECT_EQ(done, 1);
        QRect r(0, 0, 100, 100);
        nav.displayImageRect(r, 1, 0);
        nav.setRoi(r);
        // At scale 0 both corners fall on (0, 0). With inclusive corners that is a rectangle of
        // one pixel, not an empty one.
        EXPECT_EQ(nav.viewRect(), QRect(0, 0, 1, 1));
    }
}

TEST(ImageView, BuildsItsCanvas)
{
    QImage img = solidImage(200, 100);
    // Widgets and pixmaps need the application object. A QImage does not, so it may be made
    // before.
    ensureApp();
    ImageView view(&img);
    EXPECT_EQ(view.objectName(), "ImageView");
    EXPECT_EQ(view.minimumSize(), QSize(300, 490));
    EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    ASSERT_NE(view.verticalLayout, nullptr);
    EXPECT_EQ(view.verticalLayout->objectName(), "verticalLayout");
    EXPECT_EQ(view.verticalLayout->spacing(), 1);
    EXPECT_EQ(view.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    KvImage* c = view.canvas();
    ASSERT_NE(c, nullptr);
    // The accessor and the public member are the same object, so code may use either.
    EXPECT_EQ(c, view.previewImage_p);
    EXPECT_EQ(c->parentWidget(), &view);
    EXPECT_EQ(c->objectName(), "previewImage_p");
    EXPECT_EQ(c->minimumSize(), QSize(300, 469));
    EXPECT_EQ(c->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The canvas keeps the address it was given, so the image has to outlive the view.
    EXPECT_EQ(c->m_shownImage_p, &img);
    EXPECT_EQ(view.verticalLayout->indexOf(c), 0);
}

TEST(ImageView, CopyFromImageCopiesStateSilently)
{
    QImage img = solidImage(1200, 900);
    ensureApp();
    ImageView first(&img), second(&img);
    // Equal sizes, so an origin that suits the first canvas suits the second one too.
    first.resize(400, 600);
    second.resize(400, 600);
    first.show();
    second.show();
    // Works off the events that showing the windows causes, so that they do not disturb the counts
    // further down.
    QCoreApplication::processEvents();

    KvImage* src = first.canvas();
    src->setZoom(0.5);
    // From here on the fields are set directly, without the setters and whatever else those do.
    // The values are unusual ones, so a field left out of the copy is noticed.
    src->m_orig = QPoint(-37, -12);
    src->m_mode = KvImage::MM_BRUSH;
    src->m_tmValue = 255;
    src->m_selection = QRect(10, 20, 300, 200);
    src->m_autoComp = 1;
    src->m_hardness = 0.25f;
    src->m_lineWidth = 17;
    QCoreApplication::processEvents();

    KvImage* dst = second.canvas();
    // Attached after both views have settled and just before the copy, so whatever is recorded
    // comes from the copy.
    SignalRecorder rec(dst);
    int viewSignals = 0;
    // The view has signals of its own besides those of the canvas, and both levels must stay
    // silent. Otherwise two linked views could set each other off.
    QObject::connect(&second, &ImageView::requestUpdate, [&](QRect&) { ++viewSignals; });
    QObject::connect(&second, &ImageView::modeChange, [&](QRect&, int) { ++viewSignals; });
    PaintCounter paints;
    dst->installEventFilter(&paints);

    // The second argument becomes the id of the receiving canvas. The id of the source is not part
    // of the copied state.
    second.copyFromImage(src, 1);
    // A repaint is only queued by update(), so the queue has to run before a count of 0 can mean
    // that none was asked for.
    QCoreApplication::processEvents();

    EXPECT_DOUBLE_EQ(dst->m_zoom, 0.5);
    EXPECT_EQ(dst->m_orig, QPoint(-37, -12));
    EXPECT_EQ(dst->m_mode, KvImage::MM_BRUSH);
    EXPECT_EQ(dst->m_tmValue, 255);
    EXPECT_EQ(dst->m_selection, QRect(10, 20, 300, 200));
    EXPECT_EQ(dst->m_autoComp, 1);
    EXPECT_FLOAT_EQ(dst->m_hardness, 0.25f);
    EXPECT_EQ(dst->m_lineWidth, 17);
    EXPECT_EQ(dst->m_id, 1);
    EXPECT_EQ(src->m_id, 0);

    // The cursor is the brush circle of the copied mode and width.
    EXPECT_EQ(dst->cursor().shape(), Qt::BitmapCursor);
    // The mode was written straight into the field, so the source still has its old cursor. It is
    // rebuilt here to give the comparison a valid counterpart.
    src->setMyCursor(src->m_mode);
    EXPECT_EQ(dst->cursor().pixmap().toImage(), src->cursor().pixmap().toImage());

    EXPECT_EQ(rec.toolSignals(), 0u);
    EXPECT_TRUE(rec.viewRects.empty());
    EXPECT_EQ(viewSignals, 0);
    // Copying leaves the repaint to the caller, who decides when the second view is drawn.
    EXPECT_EQ(paints.paints, 0);
}

TEST(ImageView, UpdateImageViewRepaintsTheCanvas)
{
    QImage img = solidImage(200, 200);
    ensureApp();
    ImageView view(&img);
    view.resize(400, 600);
    view.show();
    // The first paints are handled before the counter is installed, so the one counted below comes
    // from updateImageView().
    QCoreApplication::processEvents();
    PaintCounter paints;
    view.canvas()->installEventFilter(&paints);
    QRect r(10, 10, 20, 20);
    view.updateImageView(r);
    QCoreApplication::processEvents();
    // At least one, not exactly one: the window system may add paints of its own.
    EXPECT_GE(paints.paints, 1);
}

TEST(NavView, BuildsItsTabsAndTexts)
{
    QImage img = solidImage(400, 300);
    ensureApp();
    NavView nav(&img);
    EXPECT_EQ(nav.objectName(), "NavView");
    EXPECT_EQ(nav.size(), QSize(240, 180));
    EXPECT_EQ(nav.minimumSize(), QSize(240, 180));
    EXPECT_EQ(nav.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(nav.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    QTabWidget* tabs = nav.tabWidget();
    ASSERT_EQ(tabs->count(), 3);
    // The blanks belong to the tab texts, so the comparison includes them.
    EXPECT_EQ(tabs->tabText(0), "   NAVIGATE   ");
    EXPECT_EQ(tabs->tabText(1), "     LOUPE      ");
    EXPECT_EQ(tabs->tabText(2), "   HISTOGRAM   ");
    // The labels and the histogram are the tab pages themselves, without a container around them,
    // so the page index tells which one is visible.
    EXPECT_EQ(tabs->widget(0), nav.navLabel());
    EXPECT_EQ(tabs->widget(1), nav.loupeLabel());
    EXPECT_EQ(tabs->widget(2), nav.histogram());
    EXPECT_EQ(tabs->minimumSize(), QSize(240, 180));
    EXPECT_EQ(tabs->font().pixelSize(), 10);
    EXPECT_TRUE(tabs->font().bold());
    EXPECT_EQ(nav.layout()->indexOf(tabs), 0);
    for (QLabel* l : {nav.navLabel(), nav.loupeLabel()}) {
        EXPECT_EQ(l->minimumSize(), QSize(138, 130));
        EXPECT_EQ(l->alignment(), Qt::AlignCenter);
    }

    EXPECT_EQ(nav.histogram()->toolTip(), "Histogram View");
    EXPECT_EQ(nav.histogram()->whatsThis(), "Display histogram for the processed image");
    EXPECT_EQ(nav.navLabel()->toolTip(), "Preview Navigator");
    EXPECT_EQ(nav.navLabel()->whatsThis(),
              "The Preview Navigator displays the region of the preview currently being focused on, and it is "
              "used to pan the preview image by moving the red navigation rectangle.");

    // The construction ends with a draw, which sets the framed look.
    EXPECT_EQ(nav.styleSheet(),
              "background-color: #4f5459;border-color: rgb(40,40,40);border-width: 1px;border-style: solid;");
    EXPECT_EQ(tabs->styleSheet(),
              "background-color: #4f5459;border-color: transparent;border-width: 0px;border-style: solid;");
    // With no canvas attached the visible part defaults to the whole fitted picture, 240 x 181
    // with its extra row, which is one row more than the widget's height.
    EXPECT_EQ(nav.viewRect(), QRect(0, 0, 240, 181));
    EXPECT_TRUE(nav.roiRect().isNull());
}

TEST(NavView, TabsReportSelectionAndLoupe)
{
    QImage img = solidImage(400, 300);
    ensureApp();
    NavView nav(&img);
    std::vector<int> selected;
    QObject::connect(&nav, &NavView::tabSelectionChanged, [&](int i) { selected.push_back(i); });

    EXPECT_FALSE(nav.isLoupeVisible());
    nav.tabWidget()->setCurrentIndex(1);
    EXPECT_TRUE(nav.isLoupeVisible());
    nav.tabWidget()->setCurrentIndex(2);
    EXPECT_FALSE(nav.isLoupeVisible());
    nav.reset();
    EXPECT_EQ(nav.tabWidget()->currentIndex(), 0);
    // Tab 0 is current from the start and sends nothing. The change made by reset() is reported
    // like one made by the user.
    EXPECT_EQ(selected, (std::vector<int>{1, 2, 0}));

    QPixmap loupe(50, 40);
    loupe.fill(Qt::yellow);
    nav.setLoupeImage(&loupe);
    ASSERT_FALSE(nav.loupeLabel()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(nav.loupeLabel()->pixmap(Qt::ReturnByValue).size(), QSize(50, 40));
    // The size check after this shows that the earlier picture stays.
    nav.setLoupeImage(nullptr);  // ignored
    EXPECT_EQ(nav.loupeLabel()->pixmap(Qt::ReturnByValue).size(), QSize(50, 40));
}

TEST(NavView, DrawsSelectionAndViewRectangle)
{
    QImage img = solidImage(400, 300, kGrey);  // scale 0.6, picture 240 x 181
    ensureApp();
    NavView nav(&img);

    // Initially the view rectangle is the whole picture, shrunk by one pixel.
    QImage pic = navPicture(nav);
    ASSERT_EQ(pic.size(), QSize(240, 181));
    EXPECT_EQ(at(pic, 1, 90), kSteelBlue);
    EXPECT_EQ(at(pic, 238, 90), kSteelBlue);
    EXPECT_EQ(at(pic, 120, 1), kSteelBlue);
    EXPECT_EQ(at(pic, 120, 90), kGrey);

    // The canvas shows the top-left quarter: corners scaled and truncated.
    QRect view(QPoint(0, 0), QPoint(199, 149));  // -> (0,0)-(119,89)
    nav.displayImageRect(view, 2, 0);
    EXPECT_EQ(nav.viewRect(), QRect(QPoint(0, 0), QPoint(119, 89)));
    pic = navPicture(nav);
    // The drawn outline lies one pixel inside the stored rectangle, so right edge 119 is sampled
    // at 118 and bottom edge 89 at 88.
    EXPECT_EQ(at(pic, 118, 40), kSteelBlue);
    EXPECT_EQ(at(pic, 60, 88), kSteelBlue);
    // The first outline ran here. Grey again means that the new drawing started from the bare
    // picture and not from the previous one.
    EXPECT_EQ(at(pic, 238, 90), kGrey);
    EXPECT_EQ(at(pic, 160, 130), kGrey);

    // 349 * 0.6 = 209.4 and 279 * 0.6 = 167.4 give the far corner. The area lies clear of the view
    // rectangle, so the two outlines cannot hide each other.
    QRect roi(QPoint(250, 200), QPoint(349, 279));  // -> (150,120)-(209,167)
    nav.setRoi(roi);
    EXPECT_EQ(nav.roiRect(), QRect(QPoint(150, 120), QPoint(209, 167)));
    pic = navPicture(nav);
    // A one-pixel outline of a QRect runs along its far edges just outside.
    EXPECT_EQ(at(pic, 150, 140), QColor(Qt::white));
    EXPECT_EQ(at(pic, 210, 140), QColor(Qt::white));
    EXPECT_EQ(at(pic, 180, 120), QColor(Qt::white));
    EXPECT_EQ(at(pic, 180, 168), QColor(Qt::white));
    // The inside of the selection stays as it was: an outline is drawn, not a filled area.
    EXPECT_EQ(at(pic, 180, 140), kGrey);
    EXPECT_EQ(at(pic, 118, 40), kSteelBlue);

    // Clearing the selection leaves only the view rectangle.
    QRect none;
    nav.setRoi(none);
    // Scaling alone would turn the right and bottom of -1 into -0.6, truncated to 0, and leave a
    // rectangle of one pixel at the origin. An empty selection therefore has to stay empty, and
    // (0, 0) is among the points checked below.
    EXPECT_TRUE(nav.roiRect().isNull());
    pic = navPicture(nav);
    for (QPoint p : {QPoint(150, 140), QPoint(210, 140), QPoint(180, 120), QPoint(180, 168), QPoint(0, 0),
                     QPoint(239, 180), QPoint(160, 130)})
        EXPECT_EQ(at(pic, p.x(), p.y()), kGrey) << p.x() << "," << p.y();
    EXPECT_EQ(at(pic, 118, 40), kSteelBlue);
    EXPECT_EQ(at(pic, 60, 88), kSteelBlue);
    // A scan of the whole picture, because single samples could miss a white rest somewhere else.
    int white = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            white += at(pic, x, y) == QColor(Qt::white);
    EXPECT_EQ(white, 0);

    // The picture itself is never painted on.
    EXPECT_EQ(at(nav.navPixmap()->toImage(), 118, 40), kGrey);
}

TEST(NavView, DragMovesTheOriginInImagePixels)
{
    QImage img = solidImage(1000, 3000);  // scale 0.06
    ensureApp();
    NavView nav(&img);
    ASSERT_DOUBLE_EQ(nav.scale(), 0.06);
    std::vector<QPoint> moves;
    int done = 0;
    // The offsets are copied out of the reference, so the list keeps them after the signal
    // returns.
    QObject::connect(&nav, &NavView::moveOrig, [&](QPoint& p) { moves.push_back(p); });
    QObject::connect(&nav, &NavView::panningCompleted, [&] { ++done; });

    // Moves without a press, or with another button, do nothing.
    move(&nav, {50, 50});
    press(&nav, {50, 50}, Qt::RightButton);
    move(&nav, {60, 60}, Qt::RightButton);
    release(&nav, {60, 60}, Qt::RightButton);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(done, 0);

    // Steps count from the previous mouse position, not from the press, and the origin moves
    // against the mouse: 3 pixels / 0.06 = 50 image pixels. The last step, left by 1 and down by
    // 1, gives (16, -16).
    press(&nav, {100, 100});
    move(&nav, {103, 100});  // right by 3: the origin moves left by 50
    move(&nav, {103, 97});   // up by 3
    move(&nav, {102, 98});   // 1 / 0.06 = 16.67, truncated toward zero
    EXPECT_EQ(moves, (std::vector<QPoint>{QPoint(-50, 0), QPoint(0, 50), QPoint(16, -16)}));
    EXPECT_EQ(done, 0);
    release(&nav, {102, 98});
    // Completion is reported once, at the release, and not for the single steps before it.
    EXPECT_EQ(done, 1);
    release(&nav, {102, 98});  // no drag under way
    move(&nav, {90, 90});
    EXPECT_EQ(done, 1);
    EXPECT_EQ(moves.size(), 3u);

    // A drag that starts on the picture's label reaches the navigator too.
    moves.clear();
    QLabel* label = nav.navLabel();
    // These positions are in the label's coordinates. That does no harm, as the offset depends on
    // the difference between two positions: 20 to 17 gives 3 / 0.06 = 50.
    press(label, {20, 20});
    move(label, {17, 20});
    release(label, {17, 20});
    EXPECT_EQ(moves, (std::vector<QPoint>{QPoint(50, 0)}));
    EXPECT_EQ(done, 2);
}

TEST(NavView, FollowsACanvasAndPansIt)
{
    QImage img = solidImage(1200, 900);  // scale 0.2, picture 240 x 181
    ensureApp();
    ImageView view(&img);
    view.resize(400, 600);
    view.show();
    QCoreApplication::processEvents();
    KvImage* canvas = view.canvas();
    NavView nav(&img);
    ASSERT_DOUBLE_EQ(nav.scale(), 0.2);
    // These connections close a loop: the canvas reports its visible part to the navigator, a drag
    // there moves the canvas origin, and the canvas reports again.
    QObject::connect(canvas, &KvImage::viewRectChanged, &nav, &NavView::displayImageRect);
    QObject::connect(canvas, &KvImage::setRoi, &nav, &NavView::setRoi);
    QObject::connect(&nav, &NavView::moveOrig, canvas, &KvImage::updateOrigPositionWithOffset);

    // Setting the zoom must itself announce the new visible part, since nothing else tells the
    // navigator before the check that follows.
    canvas->setZoom(0.5);
    const QRect visible = canvas->getViewImageRect();
    // The expected corners are scaled and truncated one by one, as the navigator does it. Scaling
    // the width instead could differ by a pixel.
    EXPECT_EQ(nav.viewRect(), QRect(QPoint(int(visible.left() * 0.2), int(visible.top() * 0.2)),
                                    QPoint(int(visible.right() * 0.2), int(visible.bottom() * 0.2))));
    EXPECT_LT(nav.viewRect().width(), 240);

    // Dragging the navigator right by 5 pixels (25 image pixels) moves the
    // canvas origin left by 25 * 0.5 device pixels, halves rounded up.
    const QPoint orig = canvas->m_orig;
    // At zoom 0.5 the image is 600 pixels wide, so the origin can go no further left than canvas
    // width - 600. This makes sure that the drag is not cut short by that limit.
    ASSERT_GE(orig.x() - 12, canvas->width() - 600);
    press(&nav, {10, 10});
    move(&nav, {15, 10});
    release(&nav, {15, 10});
    // 5 / 0.2 = 25 image pixels, and -25 * 0.5 = -12.5 is rounded up to -12.
    EXPECT_EQ(canvas->m_orig.x(), orig.x() - 12);
    EXPECT_EQ(canvas->m_orig.y(), orig.y());

    // A selection on the canvas and its clearing reach the navigator.
    canvas->setSelection(QRect(QPoint(0, 0), QPoint(99, 99)));
    EXPECT_FALSE(nav.roiRect().isNull());
    canvas->setSelection(QRect());
    EXPECT_TRUE(nav.roiRect().isNull());
}

TEST(NavView, HistogramImageAtHundredPixels)
{
    QImage img = solidImage(400, 300);
    ensureApp();
    NavView nav(&img);
    KVColorTransformation* tr = nav.histogram()->editor()->colorTransformation();
    ASSERT_NE(tr, nullptr);
    int built = 0;
    // Counts rebuilt histograms, so that an ignored image can be told from one that was processed.
    QObject::connect(tr, &KVColorTransformation::histogramChanged, [&] { ++built; });
    const QPolygon points({QPoint(0, 0), QPoint(128, 140), QPoint(255, 255)});

    // Images that scale to nothing change nothing.
    QImage empty;
    // Not an empty image, but its single row shrinks to a tenth of a pixel when the width goes
    // down to 100, so nothing is left to count.
    QImage flat(1000, 1, QImage::Format_RGB32);  // 100 x 0.1 rows
    flat.fill(Qt::white);
    for (QImage* bad : {&empty, &flat, static_cast<QImage*>(nullptr)}) {
        nav.setHistogramImage(bad, points);
        EXPECT_EQ(built, 0);
        // The control points are refused along with the image, so curve and histogram stay in
        // step.
        EXPECT_TRUE(nav.histogram()->storedControlPoints().isEmpty());
    }

    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(10, 200, 30));
    // 800 x 600 shrinks to 100 x 75, which has pixels to count: one rebuild, and now the points
    // are stored too.
    nav.setHistogramImage(&photo, points);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(nav.histogram()->storedControlPoints(), points);
    const QVector<KVHistogramEntry> h = tr->histogramEntriesForSize(QSize(256, 100));
    ASSERT_FALSE(h.isEmpty());
}

TEST(PresetThumb, BuildsItsFrame)
{
    QImage img = solidImage(300, 300);
    ensureApp();
    PresetThumb thumb(&img);
    EXPECT_EQ(thumb.objectName(), "thumbView");
    // The frame is 2 pixels larger each way than the 240 x 180 label inside it.
    EXPECT_EQ(thumb.size(), QSize(242, 182));
    EXPECT_EQ(thumb.minimumSize(), QSize(240, 180));
    EXPECT_EQ(thumb.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(thumb.frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(thumb.frameShadow(), QFrame::Sunken);
    QLabel* l = thumb.thumbLabel();
    EXPECT_EQ(l->objectName(), "m_thumbViewLabel_p");
    EXPECT_EQ(l->geometry(), QRect(0, 0, 240, 180));
    EXPECT_EQ(l->minimumSize(), QSize(138, 130));
    EXPECT_EQ(l->alignment(), Qt::AlignCenter);
    // A square image is bound by the height: 180 / 300 = 0.6, so the width is 180 + 1 = 181.
    EXPECT_EQ(thumb.thumbPixmap()->size(), QSize(181, 180));

    QPixmap other(30, 20);
    other.fill(Qt::cyan);
    thumb.setThumb(&other);
    EXPECT_EQ(l->pixmap(Qt::ReturnByValue).size(), QSize(30, 20));
    other.fill(Qt::black);  // the label holds its own copy
    EXPECT_EQ(QColor(l->pixmap(Qt::ReturnByValue).toImage().pixel(5, 5)), QColor(Qt::cyan));
    // Null clears the label here, whereas the navigator's setLoupeImage() ignores null and keeps
    // its picture.
    thumb.setThumb(nullptr);
    EXPECT_TRUE(l->pixmap(Qt::ReturnByValue).isNull());
}
