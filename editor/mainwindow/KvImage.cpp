/*
 * Shows an image in a frame that can be zoomed and panned, and turns left-button gestures into
 * signals; the pixels are not edited here. The mapping between image and widget rests on m_zoom
 * and m_orig, the device position of image point (0, 0): device = image * zoom + origin. Changes
 * of either go through confineOrig, which limits the origin and reports the visible part. The
 * mouse handlers switch on m_mode, and a press leaves the anchors m_lastPos and m_lastImagePos
 * that the following moves and the release build on. After the image changes, updateView repaints
 * the area concerned.
 */
#include "KvImage.h"

#include "KvBandedDraw.h"
#include "KvCursors.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

// The construction style; the trailing tab is part of it.
const char kDefaultStyle[] =
    "background-color: rgb(128,128,128);border-color: #333333;border-width: 1px;border-style: solid;\t";

struct BackgroundStyle {
    const char* name;
    const char* sheet;
};

// In stepping order; "White" wraps around to "Default".
const BackgroundStyle kBackgrounds[] = {
    {"Default", kDefaultStyle},
    {"Dark", "background-color: rgb(0,0,0);"},
    {"Mid", "background-color: rgb(51,51,51);"},
    {"Light", "background-color: rgb(221,221,221);"},
    {"White", "background-color: rgb(250,250,250);"},
};
const int kBackgroundCount = int(sizeof(kBackgrounds) / sizeof(kBackgrounds[0]));

const double kMaxZoom = 4.0;

// Nearest integer, halves toward plus infinity.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

// Draws solid black first and white dashes of 6 on, 5 off over it, so the outline shows on light
// and dark pixels alike. Either pointer may be null, and that shape is then left out.
void drawDashedOverlay(QPainter& p, const QRect* rect, const QLine* line)
{
    QPen black(Qt::black, 1, Qt::SolidLine);
    QPen white(Qt::white, 1, Qt::CustomDashLine);
    white.setDashPattern({6.0, 5.0});
    for (const QPen& pen : {black, white}) {
        p.setPen(pen);
        if (rect)
            p.drawRect(*rect);
        if (line)
            p.drawLine(*line);
    }
}

}  // namespace

// The image is held by pointer, so its pixels can change without the widget noticing until
// updateView is called. A null pointer counts as an image of size 0 x 0.
KvImage::KvImage(QImage* image, QWidget* parent)
    : QFrame(parent),
      m_mode(MM_BRUSH),
      m_brushMode(BM_DRAW),
      m_lineWidth(0),
      m_tmValue(0),
      m_autoComp(0),
      m_showLine(false),
      m_hardness(1.0f),
      m_lastPos(0, 0),
      m_lastImagePos(0, 0),
      m_pressPos(0, 0),
      m_zoom(1.0),
      m_orig(0, 0),
      m_bgColor(QStringLiteral("Default")),
      m_shownImage_p(image),
      m_selection(),
      m_id(0),
      m_lineStart(0, 0),
      m_lineEnd(0, 0)
{
    setStyleSheet(QString::fromLatin1(kDefaultStyle));
    setBackgroundRole(QPalette::Light);
    setAutoFillBackground(true);
}

// ---------------------------------------------------------------------------
// Coordinates

QSize KvImage::imageSize() const
{
    return m_shownImage_p ? m_shownImage_p->size() : QSize(0, 0);
}

// With zoom 0.5 and origin (10, 20), image point (100, 40) lands on device point (60, 40).
QPointF KvImage::transformFromImageToDeviceCoordinates(QPointF p) const
{
    return QPointF(p.x() * m_zoom + m_orig.x(), p.y() * m_zoom + m_orig.y());
}

QPointF KvImage::transformFromDeviceToImageCoordinates(QPointF p) const
{
    return QPointF((p.x() - m_orig.x()) / m_zoom, (p.y() - m_orig.y()) / m_zoom);
}

// The whole-number versions round, so a round trip is not exact when zoomed out: at zoom 0.25 and
// origin 0, image x = 5 gives device 1, which maps back to 4.
QPoint KvImage::transformFromImageToDeviceCoordinates(QPoint p) const
{
    return QPoint(roundHalfUp(p.x() * m_zoom) + m_orig.x(), roundHalfUp(p.y() * m_zoom) + m_orig.y());
}

QPoint KvImage::transformFromDeviceToImageCoordinates(QPoint p) const
{
    return QPoint(roundHalfUp((p.x() - m_orig.x()) / m_zoom), roundHalfUp((p.y() - m_orig.y()) / m_zoom));
}

// QRect's bottomRight is the last pixel inside, so the result ends where that pixel starts on the
// screen, not where it ends. deviceArea adds one pixel to make up for this.
QRect KvImage::transformFromImageToDeviceCoordinates(QRect r) const
{
    return QRect(transformFromImageToDeviceCoordinates(r.topLeft()),
                 transformFromImageToDeviceCoordinates(r.bottomRight()));
}

QRect KvImage::transformFromDeviceToImageCoordinates(QRect r) const
{
    return QRect(transformFromDeviceToImageCoordinates(r.topLeft()),
                 transformFromDeviceToImageCoordinates(r.bottomRight()));
}

double KvImage::getFitZoom() const
{
    const QSize img = imageSize();
    // Nothing to fit (no image yet, or a widget not laid out): stay at 1.
    if (img.width() <= 0 || img.height() <= 0 || width() <= 0 || height() <= 0)
        return 1.0;
    const double r = std::min(double(width()) / img.width(), double(height()) / img.height());
    if (r > 1.0)
        return 1.0;
    // Rounds 1 / r up to a whole number, so the fitted zoom is 1, 1/2, 1/3 and so on. An 800 x 600
    // widget and a 3000 x 2000 image give r = 0.2667, 1 / r = 3.75, n = 4 and zoom 0.25. Adding
    // 0.9999 instead of 1 keeps an exact ratio of 2 at n = 2.
    const int n = int(1.0 / r + 0.9999);
    return 1.0 / n;
}

int KvImage::getViewImageDec() const
{
    // The whole number of image pixels per device pixel, cut down: zoom 0.25 gives 4, zoom 0.3
    // gives 3, and a zoom above 1 would give 0 but for the lower limit of 1.
    return std::max(1, int(1.0 / m_zoom));
}

// Relies on an origin that confineOrig has limited: the width is not reduced by what is hidden on
// the left. An 800 x 600 widget at zoom 1 with origin (-100, -50) over a 1000 x 1000 image gives
// the corners (100, 50) and (900, 650).
QRect KvImage::getViewImageRect() const
{
    const QSize img = imageSize();
    const int ox = std::max(m_orig.x(), 0);
    const int oy = std::max(m_orig.y(), 0);
    const int w = std::min(width() - ox, roundHalfUp(img.width() * m_zoom));
    const int h = std::min(height() - oy, roundHalfUp(img.height() * m_zoom));
    return QRect(transformFromDeviceToImageCoordinates(QPoint(ox, oy)),
                 transformFromDeviceToImageCoordinates(QPoint(ox + w, oy + h)));
}

// ---------------------------------------------------------------------------
// Zoom and origin

void KvImage::emitViewRect()
{
    QRect r = getViewImageRect();
    emit viewRectChanged(r, getViewImageDec(), m_id);
}

// These are the modes whose cursor is drawn to the brush's size, so it must be rebuilt when the
// zoom or line width changes. The range test depends on the enum order from MM_BRUSH_FG_BG to
// MM_PAINT.
bool KvImage::isBrushCursorMode() const
{
    return m_mode == MM_BRUSH || (m_mode >= MM_BRUSH_FG_BG && m_mode <= MM_PAINT);
}

void KvImage::setZoom(double z)
{
    // A change of no more than 0.001 is ignored. Written as negated comparisons, the test also
    // turns away a NaN, for which both are false.
    if (!(z - 0.001 > m_zoom) && !(m_zoom > z + 0.001))
        return;

    // The zoom stays between the fitted zoom, which is at most 1, and kMaxZoom.
    const double fit = getFitZoom();
    if (z <= fit)
        z = fit;
    z = std::min(z, kMaxZoom);

    // Keep the centre of the visible area where it is on the screen.
    const QRect r = getViewImageRect();
    const QPoint c(roundHalfUp((r.left() + r.right()) / 2.0), roundHalfUp((r.top() + r.bottom()) / 2.0));
    const QPoint d = transformFromImageToDeviceCoordinates(c);
    // Scales the origin's distance from the fixed point d. Going from zoom 1 to 2 with origin -100
    // and d = 400, the new origin is 400 + (-500) * 2 = -600, and image x = 500 is at 400 before
    // and after.
    const double k = z / m_zoom;
    m_orig.setX(d.x() + roundHalfUp((m_orig.x() - d.x()) * k));
    m_orig.setY(d.y() + roundHalfUp((m_orig.y() - d.y()) * k));

    // Set only now, because the visible rectangle and the centre above had to be worked out with
    // the old zoom. confineOrig needs the new one, and may move the centre near an edge.
    m_zoom = z;
    confineOrig();
    update();
    emitViewRect();

    if (isBrushCursorMode())
        setMyCursor(m_mode, 0);
}

void KvImage::confineOrig()
{
    const QSize img = imageSize();
    const int sizes[2] = {roundHalfUp(img.width() * m_zoom), roundHalfUp(img.height() * m_zoom)};
    const int extents[2] = {width(), height()};
    int orig[2] = {m_orig.x(), m_orig.y()};

    for (int axis = 0; axis < 2; ++axis) {
        const int s = sizes[axis];
        const int extent = extents[axis];
        int& o = orig[axis];
        if (s < extent) {
            // An image smaller than the widget is centred on this axis, whatever the origin was:
            // 500 pixels in 800 start at 150.
            o = (extent - s) / 2;
        } else {
            // A larger image must leave no gap at either end. With 1000 pixels in 800 the origin
            // may run from -200 to 0, so -300 becomes -200.
            if (s + o < extent)
                o = extent - s;
            if (o > 0)
                o = 0;
        }
    }
    m_orig = QPoint(orig[0], orig[1]);
    emitViewRect();
}

void KvImage::resizeEvent(QResizeEvent* e)
{
    // Enlarging the widget can raise the zoom to the new fit; shrinking it keeps the zoom, and the
    // image can then be panned.
    const double fit = getFitZoom();
    if (fit > m_zoom)
        setZoom(fit);
    // Needed even after setZoom, which returns early on a tiny difference, because the limits of
    // the origin depend on the widget's size.
    confineOrig();
    update();
    QFrame::resizeEvent(e);
}

// The offset is in image pixels and is scaled to device pixels here.
void KvImage::updateOrigPositionWithOffset(QPoint& offset)
{
    m_orig += QPoint(roundHalfUp(offset.x() * m_zoom), roundHalfUp(offset.y() * m_zoom));
    confineOrig();
    update();
}

void KvImage::setLineWidth(int w)
{
    m_lineWidth = w;
    if (isBrushCursorMode())
        setMyCursor(m_mode, 0);
}

void KvImage::setMyCursor(MMODE mode, int)
{
    // Goes back to the inherited cursor first, so a mode for which kvBuildCanvasCursor returns
    // false does not keep the previous tool's cursor. The mode passed in is used for the picture
    // only and is not stored.
    unsetCursor();
    KvCursorState s;
    s.mode = mode;
    s.brushMode = m_brushMode;
    s.lineWidth = m_lineWidth;
    s.tmValue = m_tmValue;
    s.hardness = m_hardness;
    s.zoom = m_zoom;
    QCursor c;
    if (kvBuildCanvasCursor(s, &c))
        setCursor(c);
}

// ---------------------------------------------------------------------------
// Repaints

QRect KvImage::deviceArea(const QRect& rect) const
{
    // An empty request stands for the whole image.
    const QRect r = rect.isNull() ? imageRect() : rect;
    // The device area covering every device pixel of the image rectangle (its
    // far edge is where the pixel after the last one starts), plus the
    // neighbours whose smooth interpolation reads the changed pixels.
    const QPoint tl = transformFromImageToDeviceCoordinates(r.topLeft());
    const QPoint br = transformFromImageToDeviceCoordinates(r.bottomRight() + QPoint(1, 1));
    const int margin = int(std::ceil(m_zoom));
    // At zoom 2 and origin 0, image columns 3 and 4 start at device 6 and the next one at 10, so
    // they cover 6 to 9; the margin of 2, one image pixel, widens this to 4 to 11.
    return QRect(tl, br - QPoint(1, 1)).normalized().adjusted(-margin, -margin, margin, margin);
}

void KvImage::updateView(QRect& rect)
{
    update(deviceArea(rect));
}

void KvImage::updateView(QRect& rect, QImage*)
{
    // At once, not after what the event loop holds (a loupe render that
    // fell due meanwhile came first).
    if (isVisible() && updatesEnabled())
        repaint(deviceArea(rect) & this->rect());
    else
        update(deviceArea(rect));
}

void KvImage::setSelection(QRect deviceRect)
{
    // Read before m_selection is replaced, so that the repaint also wipes out the old frame.
    const QRect oldDevice = transformFromImageToDeviceCoordinates(m_selection);
    const QRect dirty = oldDevice.united(deviceRect).adjusted(-8, -8, 8, 8);

    // A null rectangle clears the selection wherever the view is panned to.
    QRect sel;
    if (!deviceRect.isNull())
        sel = transformFromDeviceToImageCoordinates(deviceRect).intersected(imageRect());
    // A side of 3 image pixels or less counts as no selection, so a tiny drag clears it.
    // paintEvent uses the same limit.
    if (sel.width() <= 3 || sel.height() <= 3)
        sel = QRect();
    m_selection = sel;

    emit setRoi(m_selection);
    update(dirty);
}

// The upper limit is the width or height itself, not one less, so a line can end on the far edge:
// an image 100 wide allows 0 to 100. The inner max keeps the limits in the order std::clamp
// requires.
QPoint KvImage::clampToImage(QPoint p) const
{
    const QSize img = imageSize();
    return QPoint(std::clamp(p.x(), 0, std::max(0, img.width())), std::clamp(p.y(), 0, std::max(0, img.height())));
}

QRect KvImage::lineBox() const
{
    const QPoint a = transformFromImageToDeviceCoordinates(m_lineStart);
    const QPoint b = transformFromImageToDeviceCoordinates(m_lineEnd);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void KvImage::setEndPoint(QPoint devicePos)
{
    // The box of the line before the move joins the new one in the repaint; otherwise the old line
    // would stay on the screen.
    const QRect before = lineBox();
    m_lineEnd = clampToImage(transformFromDeviceToImageCoordinates(devicePos));
    const QRect dirty = before.united(lineBox()).intersected(rect()).adjusted(-4, -4, 4, 4);
    update(dirty);
}

// An unknown name changes nothing.
void KvImage::setBGColor(const QString& name)
{
    for (const BackgroundStyle& b : kBackgrounds) {
        if (name == QLatin1String(b.name)) {
            m_bgColor = name;
            setStyleSheet(QString::fromLatin1(b.sheet));
            return;
        }
    }
}

void KvImage::changeBGColor()
{
    for (int i = 0; i < kBackgroundCount; ++i) {
        if (m_bgColor == QLatin1String(kBackgrounds[i].name)) {
            // The remainder wraps the last entry around to index 0.
            const BackgroundStyle& next = kBackgrounds[(i + 1) % kBackgroundCount];
            m_bgColor = QString::fromLatin1(next.name);
            setStyleSheet(QString::fromLatin1(next.sheet));
            return;
        }
    }
}

void KvImage::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    if (m_shownImage_p && !m_shownImage_p->isNull()) {
        const QRectF target(e->rect());
        // Uses the floating-point mapping, because rounding to whole image pixels would shift
        // partial repaints against each other. At zoom 4 and origin 0, device 10 to 15 reads image
        // 2.5 to 3.75.
        const QRectF source(
            transformFromDeviceToImageCoordinates(target.topLeft()),
            transformFromDeviceToImageCoordinates(QPointF(target.x() + target.width(), target.y() + target.height())));
        // A large draw (a preview fitted into the canvas) in bands of rows
        // painted side by side.
        if (!kvDrawImageInBands(p, e->region(), target, *m_shownImage_p, source))
            p.drawImage(target, *m_shownImage_p, source, Qt::AutoColor);
    }

    p.setBrush(Qt::NoBrush);
    // A selection of the whole image is drawn without a frame.
    if (m_selection.width() > 3 && m_selection.height() > 3 && m_selection != imageRect()) {
        const QRect r = transformFromImageToDeviceCoordinates(m_selection);
        drawDashedOverlay(p, &r, nullptr);
    }
    if (m_showLine) {
        const QLine line(transformFromImageToDeviceCoordinates(m_lineStart),
                         transformFromImageToDeviceCoordinates(m_lineEnd));
        drawDashedOverlay(p, nullptr, &line);
    }
}

// ---------------------------------------------------------------------------
// Mouse tools

void KvImage::brushDab(QMouseEvent* e)
{
    // With Shift held, a straight line joins the end of the last stroke to this point; otherwise
    // start and end are equal and give a single dab.
    QPoint p = transformFromDeviceToImageCoordinates(e->pos());
    if (e->modifiers() & Qt::ShiftModifier)
        emit drawAlphaLine(m_lastImagePos, p, m_lineWidth, m_tmValue, m_mode);
    else
        emit drawAlphaLine(p, p, m_lineWidth, m_tmValue, m_mode);
    m_lastImagePos = p;
}

void KvImage::strokeSegment(const QPoint& pos)
{
    QPoint p0 = transformFromDeviceToImageCoordinates(m_lastPos);
    QPoint p1 = transformFromDeviceToImageCoordinates(pos);
    // In the picking modes nothing is drawn, but the last position still follows the mouse.
    if (m_brushMode == BM_DRAW)
        emit drawAlphaLine(p0, p1, m_lineWidth, m_tmValue, m_mode);
    m_lastPos = pos;
    m_lastImagePos = p1;
}

void KvImage::strokeEnd(const QPoint& pos)
{
    QPoint p = transformFromDeviceToImageCoordinates(pos);
    // A negative width marks the end of a stroke instead of giving a size: -2 when m_autoComp is
    // set, else -1.
    emit drawAlphaLine(p, p, m_autoComp ? -2 : -1, m_tmValue, m_mode);
}

void KvImage::pan(const QPoint& pos)
{
    const QPoint d = pos - m_lastPos;
    // Converted to image pixels because updateOrigPositionWithOffset scales back: at zoom 0.25 a
    // move of 5 becomes 20 and then 5 again.
    QPoint offset(roundHalfUp(d.x() / m_zoom), roundHalfUp(d.y() / m_zoom));
    updateOrigPositionWithOffset(offset);
    m_lastPos = pos;
}

void KvImage::paintDabsAlongPath(const QPoint& pos)
{
    const QPoint a = m_lastImagePos;
    const QPoint b = transformFromDeviceToImageCoordinates(pos);
    const int dx = b.x() - a.x();
    const int dy = b.y() - a.y();
    const float d = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    // At least one pixel between dabs: a zero width would give no step at all.
    const float s = std::max(0.5f * float(m_lineWidth), 1.0f);
    if (d < s)
        return;  // short moves add up until they reach a step
    // Dabs lie about half a line width apart. With line width 10 the step is 5, so a move of 17
    // along x gives n = 3 and dabs at 5, 10 and 15. The test above ensures that n is at least 1
    // for the divisions.
    const int n = int(d / s);
    const int ix = dx / n;
    const int iy = dy / n;
    for (int i = 1; i <= n; ++i) {
        QPoint c(a.x() + i * ix, a.y() + i * iy);
        emit paintCircle(c, m_lineWidth, 1, true);
    }
    m_lastPos = pos;
    m_lastImagePos = b;
}

void KvImage::pressBrushPick(QMouseEvent* e)
{
    QPoint p = transformFromDeviceToImageCoordinates(e->pos());
    switch (m_brushMode) {
    case BM_DRAW: brushDab(e); break;
    case BM_PICK_FG: emit pickFgColorAt(p); break;
    case BM_PICK_BG: emit pickBgColorAt(p); break;
    }
}

// Each release moves on to the next stage. MM_BRUSH_FG_BG goes from BM_DRAW to BM_PICK_FG,
// BM_PICK_BG and back; MM_BRUSH_FG and MM_BRUSH_BG have only their own pick between two strokes.
void KvImage::releaseBrushPick(const QPoint& pos)
{
    BRUSHMODE next;
    switch (m_brushMode) {
    case BM_DRAW:
        strokeEnd(pos);
        next = m_mode == MM_BRUSH_BG ? BM_PICK_BG : BM_PICK_FG;
        break;
    case BM_PICK_FG:
        next = m_mode == MM_BRUSH_FG_BG ? BM_PICK_BG : BM_DRAW;
        break;
    case BM_PICK_BG:
        next = BM_DRAW;
        break;
    default:
        return;
    }
    // Stored before the signal, so a receiver that calls setMyCursor gets the cursor of the new
    // stage.
    m_brushMode = next;
    emit brushModeChanged(m_brushMode, m_tmValue);
}

void KvImage::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->pos();
    QPoint p = transformFromDeviceToImageCoordinates(pos);

    switch (m_mode) {
    case MM_VIEW:
        // Kept apart from m_lastPos so that the release can tell a click from a drag.
        m_pressPos = pos;
        emit mousePressedOnImage(true);
        break;
    case MM_BRUSH:
    case MM_SMART_BRUSH:
    case MM_BRUSH_SMOOTH:
        brushDab(e);
        break;
    case MM_FILL:
        if (insideImage(p))
            emit drawAlphaFlood(p, m_tmValue);
        break;
    case MM_SELECT:
        setSelection(QRect());
        break;
    case MM_PICK_COLOR:
    case MM_PICK_CENTER:
        if (insideImage(p))
            emit positionSelected(p);
        break;
    case MM_BRUSH_FG_BG:
    case MM_BRUSH_FG:
    case MM_BRUSH_BG:
        if (m_brushMode < BM_DRAW || m_brushMode > BM_PICK_BG)
            return;
        pressBrushPick(e);
        break;
    case MM_PAINT:
        // The third argument tells the stage of the stroke: 0 on press, 1 for dabs along the way,
        // 2 on release.
        emit paintCircle(p, m_lineWidth, 0, true);
        m_lastImagePos = p;
        break;
    case MM_GRADIENT:
        // Both ends start at the pressed point, held inside the image; setEndPoint then moves the
        // second.
        m_lineStart = m_lineEnd = clampToImage(p);
        m_showLine = true;
        break;
    default:  // pan and unknown modes: nothing on press
        break;
    }
    // The anchor from which the next move measures its segment or pan.
    m_lastPos = pos;
}

void KvImage::mouseMoveEvent(QMouseEvent* e)
{
    // In Qt a move event's button() is always NoButton, so the held buttons are tested instead.
    if (!(e->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(e);
        return;
    }
    const QPoint pos = e->pos();

    switch (m_mode) {
    case MM_BRUSH:
    case MM_BRUSH_FG_BG:
    case MM_BRUSH_FG:
    case MM_BRUSH_BG:
    case MM_SMART_BRUSH:
    case MM_BRUSH_SMOOTH:
        strokeSegment(pos);
        break;
    case MM_SELECT:
        // Moves in this mode do not update m_lastPos, so it remains the pressed corner while pos
        // is the opposite one.
        setSelection(QRect(m_lastPos, pos));
        break;
    case MM_PAN:
        pan(pos);
        break;
    case MM_PAINT:
        paintDabsAlongPath(pos);
        break;
    case MM_GRADIENT:
        setEndPoint(pos);
        break;
    default:
        break;
    }
}

void KvImage::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(e);
        return;
    }
    const QPoint pos = e->pos();

    switch (m_mode) {
    case MM_VIEW:
        // Up to 4 device pixels on each axis still count as a click, which is reported before the
        // release itself.
        if (std::abs(pos.x() - m_pressPos.x()) <= 4 && std::abs(pos.y() - m_pressPos.y()) <= 4)
            emit smallMouseMovement();
        emit mousePressedOnImage(false);
        break;
    case MM_BRUSH:
    case MM_SMART_BRUSH:
        strokeEnd(pos);
        break;
    case MM_BRUSH_SMOOTH:
        // This mode ends with a smoothing request in place of strokeEnd's end mark.
        emit smoothFill(m_lineWidth);
        break;
    case MM_PAN:
        // Sent once when the drag ends; during it, confineOrig reports each new visible rectangle.
        emit viewChanged();
        break;
    case MM_BRUSH_FG_BG:
    case MM_BRUSH_FG:
    case MM_BRUSH_BG:
        if (m_brushMode < BM_DRAW || m_brushMode > BM_PICK_BG)
            return;
        releaseBrushPick(pos);
        break;
    case MM_PAINT: {
        QPoint p = transformFromDeviceToImageCoordinates(pos);
        emit paintCircle(p, m_lineWidth, 2, false);
        break;
    }
    case MM_GRADIENT:
        m_showLine = false;
        // The ends are already image coordinates. A click without a drag also sends this, with
        // both ends equal.
        emit drawGradientLine(m_lineStart, m_lineEnd, m_lineWidth);
        break;
    default:
        break;
    }
    m_lastPos = pos;
}
