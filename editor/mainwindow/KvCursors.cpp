/*
 * Builds the mouse cursor that fits the canvas's tool, zoom and brush size. kvBuildCanvasCursor
 * works out the brush diameter in device pixels and picks by mode between a system shape, a
 * picture from the resources and a pixmap painted on the spot. The painted ones share
 * crossGeometry and are drawn in two passes, a wide white one and then a thin one, so they show on
 * light and dark images. Nothing is cached here: the caller must ask again when the zoom, line
 * width or colour changes.
 */
#include "KvCursors.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>

// The cursor pictures live in a resource file of the static editor library;
// nothing else refers to its object file, so register it explicitly.
static void initCursorResources()
{
    // Q_INIT_RESOURCE may not be used inside a namespace, so this function has to stay outside the
    // unnamed one below. The static local runs the registration once, at the first picture cursor.
    static const bool done = [] {
        Q_INIT_RESOURCE(cursors);
        return true;
    }();
    (void)done;
}

namespace {

enum { kCrossLength = 10 };

struct CrossGeometry {
    int c;  // centre on both axes
    int a;  // first end of each cross line
    int b;  // second end
};

// The integer halving puts the centre at size / 2 + 1, and for an even size b mirrors a about it.
// Size 24 with crossLength 10 gives c = 13, a = 9 and b = 17, four pixels to either side.
CrossGeometry crossGeometry(int size, int crossLength)
{
    CrossGeometry g;
    g.c = size / 2 + 1;
    g.a = size / 2 + 2 - crossLength / 2;
    g.b = size + 2 - g.a;
    return g;
}

QPen cursorPen(const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QBrush(colour), width, style, Qt::RoundCap, Qt::BevelJoin);
}

void drawCross(QPainter& p, const CrossGeometry& g)
{
    p.drawLine(g.a, g.c, g.b, g.c);
    p.drawLine(g.c, g.a, g.c, g.b);
}

QCursor pictureCursor(const char* path, int side, int hotX, int hotY)
{
    initCursorResources();
    QPixmap pm(QString::fromLatin1(path));
    // The hot spot is given in pixels of the scaled picture, so a file of another size must be
    // brought to side x side first. A picture that failed to load stays null and is not scaled.
    if (!pm.isNull() && (pm.width() != side || pm.height() != side))
        pm = pm.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QCursor(pm, hotX, hotY);
}

QCursor fgPickerCursor() { return pictureCursor(":resources/fgcolor_picker.png", 24, 2, 19); }
QCursor bgPickerCursor() { return pictureCursor(":resources/bgcolor_picker.png", 24, 2, 19); }

QCursor fillCursor(int tmValue)
{
    switch (tmValue) {
    case 0: return pictureCursor(":/resources/fillcursor_red.png", 20, 9, 19);
    case 1: return pictureCursor(":/resources/fillcursor_green.png", 20, 9, 19);
    case 2: return pictureCursor(":/resources/fillcursor_blue.png", 20, 9, 19);
    default: return pictureCursor(":/resources/fillcursor_black.png", 20, 9, 19);
    }
}

// Pixmap cursors keep their hot spot in the centre.
QCursor pixmapCursor(const QPixmap& pm) { return QCursor(pm, -1, -1); }

// Circle brush: D + 4 square with a D circle from D = 10 on, else 10 x 10
// with the cross only.
QCursor brushCircleCursor(int d, const QColor& colour)
{
    const int size = d > 9 ? d + 4 : 10;
    const int diameter = d > 9 ? d : 0;
    QPixmap pm(size, size);
    createCursorPixmap(&pm, size, kCrossLength, diameter, colour);
    return pixmapCursor(pm);
}

QCursor smartBrushCursor(const KvCursorState& s, int d)
{
    const int w = s.lineWidth;
    // The outer size jumps at line width 64: at zoom 1, width 63 gives 2 * 63 + 70 = 196 and width
    // 64 gives 2 * 64 + 125 = 253, each plus 4.
    const int reach = w > 63 ? 2 * w + 125 : 2 * w + 70;
    const int size = int(s.zoom * reach) + 4;
    const int inner = d > 9 ? d : 0;
    QPixmap pm(size > 0 ? size : 1, size > 0 ? size : 1);
    createSmartBrushCursorPixmap(&pm, size, kCrossLength, inner, kvBrushCursorColour(s.tmValue));
    return pixmapCursor(pm);
}

QCursor paintCursor(const KvCursorState& s, int d)
{
    // The inner circle is the brush diameter scaled by the hardness: line width 20, hardness 0.5
    // and zoom 1 give 41 * 0.5 = 20.5, cut to 20, inside a dotted circle fitted to d = 41.
    const float core = float(2 * s.lineWidth + 1) * s.hardness;
    int inner = int(double(core) * s.zoom);
    if (inner <= 9)
        inner = 0;
    const int side = d + 2 > 0 ? d + 2 : 1;
    QPixmap pm(side, side);
    createSmartBrushCursorPixmap(&pm, d, kCrossLength, inner, Qt::white);
    return pixmapCursor(pm);
}

}  // namespace

void createCursorPixmap(QPixmap* pixmap, int size, int crossLength, int diameter, QColor colour)
{
    if (!pixmap || pixmap->isNull())
        return;
    pixmap->fill(Qt::transparent);
    QPainter p(pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    const CrossGeometry g = crossGeometry(size, crossLength);
    const QRect circle(g.c - diameter / 2, g.c - diameter / 2, diameter, diameter);

    // The white pass covers both shapes before the coloured pass starts, so no halo can cut into a
    // coloured line.
    for (const QPen& pen : {cursorPen(Qt::white, 3), cursorPen(colour, 1)}) {
        p.setPen(pen);
        drawCross(p, g);
        if (diameter > 10)
            p.drawEllipse(circle);
    }
}

void createSmartBrushCursorPixmap(QPixmap* pixmap, int size, int crossLength, int inner, QColor colour)
{
    if (!pixmap || pixmap->isNull())
        return;
    pixmap->fill(Qt::transparent);
    QPainter p(pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    const CrossGeometry g = crossGeometry(size, crossLength);
    const int r = inner / 2;
    const QRect innerCircle(g.c - r, g.c - r, 2 * r, 2 * r);

    for (const QPen& pen : {cursorPen(Qt::white, 3), cursorPen(Qt::black, 1)}) {
        p.setPen(pen);
        drawCross(p, g);
        if (inner > 10)
            p.drawEllipse(innerCircle);
    }
    if (size > 10) {
        const int reach = size / 2 - 1;
        p.setPen(cursorPen(colour, 1, Qt::DotLine));
        p.drawEllipse(QRect(g.c - reach, g.c - reach, 2 * reach, 2 * reach));
    }
}

QColor kvBrushCursorColour(int tmValue)
{
    switch (tmValue) {
    case 0: return Qt::red;
    case 1: return Qt::green;
    case 2: return Qt::blue;
    default: return Qt::black;  // 3 (neutral), 8 and anything else
    }
}

bool kvBuildCanvasCursor(const KvCursorState& s, QCursor* cursor)
{
    // Brush diameter in device pixels.
    const int d = int((2 * s.lineWidth + 1) * s.zoom);

    switch (s.mode) {
    case 1:
    case 10:
        *cursor = brushCircleCursor(d, kvBrushCursorColour(s.tmValue));
        return true;
    case 2:
        *cursor = fillCursor(s.tmValue);
        return true;
    case 3:
    case 12:
    case 13:
        *cursor = QCursor(Qt::CrossCursor);
        return true;
    case 4:
        *cursor = QCursor(Qt::OpenHandCursor);
        return true;
    case 5:
        *cursor = fgPickerCursor();
        return true;
    case 6:
    case 7:
    case 8:
        // Modes 6 to 8 switch between painting and picking a colour, so brushMode decides first.
        // The circle's colour comes from the mode here, not from tmValue.
        switch (s.brushMode) {
        case 0: {
            const QColor colour = s.mode == 6 ? QColor(Qt::black) : s.mode == 7 ? QColor(Qt::green) : QColor(Qt::red);
            *cursor = brushCircleCursor(d, colour);
            return true;
        }
        case 1: *cursor = fgPickerCursor(); return true;
        case 2: *cursor = bgPickerCursor(); return true;
        default: return false;
        }
    case 9:
        *cursor = smartBrushCursor(s, d);
        return true;
    case 11:
        *cursor = paintCursor(s, d);
        return true;
    default:  // 0 and values outside the table: the default arrow
        return false;
    }
}
