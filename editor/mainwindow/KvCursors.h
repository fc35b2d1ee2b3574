#pragma once
// Mouse cursors of the preview canvas: the brush pictures drawn at run time
// and the choice of cursor for a mouse mode.

#include <QColor>
#include <QCursor>

class QPixmap;

// Draws a brush cursor into a pixmap of at least size x size: a cross of
// crossLength pixels through the centre and, when diameter > 10, a circle of
// that diameter, both coloured over a white halo 3 pixels wide.
void createCursorPixmap(QPixmap* pixmap, int size, int crossLength, int diameter, QColor colour);

// Draws the smart-brush and paint cursor: the cross and, when inner > 10, an
// inner circle in black over white, plus a dotted circle of the given colour
// just inside the pixmap when size > 10, showing the brush's reach.
void createSmartBrushCursorPixmap(QPixmap* pixmap, int size, int crossLength, int inner, QColor colour);

// The canvas state a cursor depends on.
struct KvCursorState {
    int mode = 0;         // KvImage::MMODE
    int brushMode = 0;    // KvImage::BRUSHMODE
    int lineWidth = 0;    // brush radius in image pixels
    int tmValue = 0;      // trimap value, chooses the colour
    float hardness = 1.0f;
    double zoom = 1.0;
};

// Colour of a brush cursor for a trimap value: 0 red, 1 green, 2 blue,
// anything else black.
QColor kvBrushCursorColour(int tmValue);

// Builds the cursor for the state. Returns false when the mode shows the
// default arrow (no cursor of its own); the cursor is then left untouched.
bool kvBuildCanvasCursor(const KvCursorState& state, QCursor* cursor);
