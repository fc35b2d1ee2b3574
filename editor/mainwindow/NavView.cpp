/*
 * Shows a small picture of an image with two rectangles drawn on it and turns drags over it into
 * pan offsets. The constructor fits the picture once; a new visible area or selection is then
 * converted from image pixels to picture pixels through m_scale, and draw repaints both rectangles
 * on a copy of the kept pixmap. Dragging goes the other way: the step in picture pixels is divided
 * by m_scale and emitted as moveOrig. The view rectangle does not move by itself during a drag; it
 * follows when displayImageRect is called with the new area.
 */
#include "NavView.h"

#include "KvPictureFit.h"
#include "panel/KVFilterCurveWidget.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The look between setupUi and the first draw, which replaces it with the bordered style below.
const char kFrameStyle[] = "background-color: #4f5459;";
const char kDrawnFrameStyle[] =
    "background-color: #4f5459;border-color: rgb(40,40,40);border-width: 1px;border-style: solid;";
// A frame's style sheet also applies to its child widgets, so the tab widget needs one of its own
// to switch the border off again.
const char kDrawnTabStyle[] =
    "background-color: #4f5459;border-color: transparent;border-width: 0px;border-style: solid;";

}  // namespace

NavView::NavView(QImage* image, QWidget* parent)
    : QFrame(parent),
      m_scale(0.0),
      m_imageSize(image ? image->size() : QSize(0, 0)),
      m_pressed(false),
      navViewLabel(nullptr),
      loupeViewLabel(nullptr),
      m_histogram_p(nullptr),
      m_tabWidget_p(nullptr),
      m_navPixmap_p(nullptr),
      m_maxWidth(240),
      m_maxHeight(180)
{
    const KvPictureFit fit = kvFitPicture(m_imageSize, m_maxWidth, m_maxHeight);
    m_scale = fit.scale;
    m_navPixmap_p = new QPixmap(kvDrawFittedPicture(image, fit));

    // draw writes to the label and the tab widget that setupUi creates, so it has to come after
    // this.
    setupUi(this);
    // Until displayImageRect reports an area, the whole picture counts as visible.
    m_viewRect = QRect(QPoint(0, 0), m_navPixmap_p->size());
    m_roiRect = QRect();
    draw();
}

NavView::~NavView()
{
    delete m_navPixmap_p;
}

void NavView::setupUi(QFrame* frame)
{
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);

    m_histogram_p = new KVFilterCurveWidget(frame, KVCurveHistogramOnly);

    m_tabWidget_p = new QTabWidget(frame);
    m_tabWidget_p->setMinimumSize(240, 180);
    m_tabWidget_p->resize(240, 180);
    m_tabWidget_p->setFont(font);

    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("NavView"));
    frame->resize(240, 180);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(m_tabWidget_p->size());

    navViewLabel = new QLabel(frame);
    loupeViewLabel = new QLabel(frame);
    for (QLabel* label : {navViewLabel, loupeViewLabel}) {
        label->setGeometry(m_tabWidget_p->geometry());
        label->setMinimumSize(138, 130);
        label->setAlignment(Qt::AlignCenter);
    }

    // The order of these three calls fixes the tab indexes: reset selects 0 and isLoupeVisible
    // tests for 1. addTab also makes each page a child of the tab widget, which then deletes it.
    m_tabWidget_p->addTab(navViewLabel, QStringLiteral("   ") + tr("Navigate").toUpper() + QStringLiteral("   "));
    m_tabWidget_p->addTab(loupeViewLabel, QStringLiteral("     ") + tr("Loupe").toUpper() + QStringLiteral("      "));
    m_tabWidget_p->addTab(m_histogram_p, QStringLiteral("   ") + tr("Histogram").toUpper() + QStringLiteral("   "));

    // The blanks around the titles are the tabs' padding, the style adds
    // none of its own: the three tabs fit the navigator's width, and none
    // hides behind the tab bar's scroll arrows.
    m_tabWidget_p->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 4px 0px; margin: 0px -1px 0px 0px; }"));

    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged.
    connect(m_tabWidget_p, SIGNAL(currentChanged(int)), this, SLOT(handleCurrentChanged(int)));

    auto* layout = new QVBoxLayout;
    layout->addWidget(m_tabWidget_p);
    frame->setLayout(layout);

    m_histogram_p->setToolTip(tr("Histogram View"));
    m_histogram_p->setWhatsThis(tr("Display histogram for the processed image"));
    navViewLabel->setToolTip(tr("Preview Navigator"));
    navViewLabel->setWhatsThis(
        tr("The Preview Navigator displays the region of the preview currently being focused on, and it is used "
           "to pan the preview image by moving the red navigation rectangle."));

    frame->setStyleSheet(QString::fromLatin1(kFrameStyle));
}

void NavView::draw()
{
    // The copy shares its pixels until the painter writes to it, so the kept picture stays free of
    // rectangles and the next draw starts from it again.
    QPixmap picture = *m_navPixmap_p;
    {
        QPainter p(&picture);
        p.setBrush(Qt::NoBrush);
        if (!m_roiRect.isNull()) {
            p.setPen(QPen(QBrush(Qt::white), 1, Qt::SolidLine));
            p.drawRect(m_roiRect);
        }
        p.setPen(QPen(QBrush(QColor(70, 130, 180)), 2));
        // The two-pixel pen straddles its line, so the outline runs one pixel inside the area. A
        // view from 0 to 239 is drawn from 1 to 238 and its border still lies fully on the
        // picture.
        p.drawRect(QRect(QPoint(m_viewRect.left() + 1, m_viewRect.top() + 1),
                         QPoint(m_viewRect.right() - 1, m_viewRect.bottom() - 1)));
    }
    navViewLabel->clear();
    navViewLabel->setPixmap(picture);

    // Re-polishing on every pan step is wasted work once the look is set.
    const QString frameStyle = QString::fromLatin1(kDrawnFrameStyle);
    const QString tabStyle = QString::fromLatin1(kDrawnTabStyle);
    if (styleSheet() != frameStyle)
        setStyleSheet(frameStyle);
    if (m_tabWidget_p->styleSheet() != tabStyle)
        m_tabWidget_p->setStyleSheet(tabStyle);
}

// Converts the corner pixels, not the size, and cuts fractions off. With m_scale 0.1, an area from
// 105 to 204 becomes 10 to 20. The right and bottom edges of a QRect are inclusive, so an area
// inside one picture pixel still comes out one pixel wide.
QRect NavView::toNav(const QRect& r) const
{
    return QRect(QPoint(int(r.left() * m_scale), int(r.top() * m_scale)),
                 QPoint(int(r.right() * m_scale), int(r.bottom() * m_scale)));
}

void NavView::displayImageRect(QRect& rect_ic, int, int)
{
    m_viewRect = toNav(rect_ic);
    draw();
}

void NavView::setRoi(QRect& rect_ic)
{
    // The canvas clears its selection with the null rectangle; scaling it
    // would leave a one-pixel selection in the corner.
    m_roiRect = rect_ic.isNull() ? QRect() : toNav(rect_ic);
    draw();
}

void NavView::handleCurrentChanged(int index)
{
    emit tabSelectionChanged(index);
}

void NavView::reset()
{
    // Emits tabSelectionChanged through handleCurrentChanged when another tab was in front.
    m_tabWidget_p->setCurrentIndex(0);
}

bool NavView::isLoupeVisible() const
{
    return m_tabWidget_p->currentIndex() == 1;
}

void NavView::setLoupeImage(QPixmap* pixmap)
{
    if (!pixmap)
        return;
    loupeViewLabel->setPixmap(*pixmap);
    // Paints at once instead of queueing an update, so the loupe keeps up while events are still
    // being handled.
    loupeViewLabel->repaint();
}

// The fast scaling picks existing pixels and blends none, so the histogram counts tones that occur
// in the image. A null image leaves the last histogram standing.
void NavView::setHistogramImage(QImage* image, QPolygon points)
{
    if (!image || image->isNull())
        return;
    // The display builds its histogram from the copy and keeps no reference.
    QImage small = image->scaledToWidth(100, Qt::FastTransformation);
    if (small.width() <= 0)
        return;
    m_histogram_p->setControlPoints(points);
    m_histogram_p->setImage(&small);
}

void NavView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_lastPos = e->pos();
        m_pressed = true;
    }
}

void NavView::mouseMoveEvent(QMouseEvent* e)
{
    // The button must be down now and must have been pressed on this widget; a drag that began
    // elsewhere does not pan.
    if (!(e->buttons() & Qt::LeftButton) || !m_pressed)
        return;
    const QPoint pos = e->pos();
    // An image without pixels has no scale to convert by.
    if (m_scale > 0.0) {
        // Previous minus current position, so dragging right gives a negative x. With m_scale
        // 0.125, moving from 50 to 53 emits -24 image pixels. The signal takes a non-const
        // reference, hence the named variable.
        QPoint offset(int((m_lastPos.x() - pos.x()) / m_scale), int((m_lastPos.y() - pos.y()) / m_scale));
        emit moveOrig(offset);
    }
    // Each move reports the step since the one before it, not the distance from the press.
    m_lastPos = pos;
}

void NavView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        // A click without movement ends here too, so receivers can get this signal without a
        // moveOrig before it.
        emit panningCompleted();
    }
}
