#pragma once
// The zoomable preview canvas: paints one screen image at a zoom factor and
// an offset, keeps the view inside the widget and turns mouse input into tool
// requests (signals in image coordinates) according to its mouse mode. It
// never changes pixels itself.

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

class QMouseEvent;
class QPaintEvent;
class QResizeEvent;

class KvImage : public QFrame {
    Q_OBJECT

public:
    // Mouse modes; the numbers are stored and compared by the main window.
    enum MMODE : int {
        MM_VIEW = 0,
        MM_BRUSH = 1,
        MM_FILL = 2,
        MM_SELECT = 3,
        MM_PAN = 4,
        MM_PICK_COLOR = 5,
        MM_BRUSH_FG_BG = 6,
        MM_BRUSH_FG = 7,
        MM_BRUSH_BG = 8,
        MM_SMART_BRUSH = 9,
        MM_BRUSH_SMOOTH = 10,
        MM_PAINT = 11,
        MM_PICK_CENTER = 12,
        MM_GRADIENT = 13
    };
    // Sub-state of the brush-with-picking modes 6 to 8.
    enum BRUSHMODE : int { BM_DRAW = 0, BM_PICK_FG = 1, BM_PICK_BG = 2 };

    // The image is not owned; its pixels may change in place.
    KvImage(QImage* image, QWidget* parent = nullptr);

    // Image <-> device coordinates. The QPointF forms are exact; the QPoint
    // forms round to the nearest integer with halves going up; the QRect forms
    // transform the top-left and bottom-right corners by the QPoint rule.
    QPointF transformFromImageToDeviceCoordinates(QPointF p) const;
    QPointF transformFromDeviceToImageCoordinates(QPointF p) const;
    QPoint transformFromImageToDeviceCoordinates(QPoint p) const;
    QPoint transformFromDeviceToImageCoordinates(QPoint p) const;
    QRect transformFromImageToDeviceCoordinates(QRect r) const;
    QRect transformFromDeviceToImageCoordinates(QRect r) const;

    // 1, or 1/n for the smallest whole n that fits the image into the widget.
    double getFitZoom() const;
    // Decimation the preview is rendered at: int(1 / zoom), at least 1.
    int getViewImageDec() const;
    // The visible part of the image, in image coordinates.
    QRect getViewImageRect() const;

    void setZoom(double zoom);
    void confineOrig();
    void setLineWidth(int w);
    // Rebuilds the cursor for the mode from the canvas fields; the int is unused.
    void setMyCursor(MMODE mode, int value = 0);
    void setSelection(QRect deviceRect);
    void setEndPoint(QPoint devicePos);
    // A new preview in the image rectangle, already written into the
    // canvas's image: a visible canvas repaints the rectangle at once (the
    // image argument is not painted: the canvas always paints the image it
    // was built on); a hidden one later.
    void updateView(QRect& rect, QImage* image);

    // Direct access to the background style by name ("Default", "Dark", "Mid",
    // "Light", "White"); unknown names are ignored.
    void setBGColor(const QString& name);
    QString bgColor() const { return m_bgColor; }

    // State written directly by the main window and copied between canvases.
    MMODE m_mode;
    BRUSHMODE m_brushMode;
    int m_lineWidth;
    int m_tmValue;
    int m_autoComp;
    bool m_showLine;
    float m_hardness;
    QPoint m_lastPos;
    QPoint m_lastImagePos;
    QPoint m_pressPos;
    double m_zoom;
    QPoint m_orig;
    QString m_bgColor;
    QImage* m_shownImage_p;
    QRect m_selection;
    int m_id;
    QPoint m_lineStart;
    QPoint m_lineEnd;

signals:
    void drawAlphaFlood(QPoint& pos, int m_tmValue);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int c, int m);
    void setRoi(QRect& rect);
    void viewChanged();
    void mousePressedOnImage(bool pressed);
    void smallMouseMovement();
    void pickFgColorAt(QPoint& pos);
    void pickBgColorAt(QPoint& pos);
    void viewRectChanged(QRect& rect, int dec, int id);
    void brushModeChanged(int bm, int tmVal);
    void positionSelected(QPoint& pos);
    void drawGradientLine(QPoint& p0, QPoint& p1, int width);
    void smoothFill(int lineWidth);
    void paintCircle(QPoint& center, int r, int evId, bool bReqUpd);
    void panningStarted();
    void panningCompleted();

public slots:
    void updateView(QRect& rect);
    void updateOrigPositionWithOffset(QPoint& offset);
    void changeBGColor();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QSize imageSize() const;
    QRect imageRect() const { return QRect(QPoint(0, 0), imageSize()); }
    bool insideImage(const QPoint& imagePoint) const { return imageRect().contains(imagePoint); }
    QPoint clampToImage(QPoint imagePoint) const;
    QRect lineBox() const;
    // The device area that shows an image rectangle (the null rectangle: the
    // whole image), with the neighbours smooth scaling reads.
    QRect deviceArea(const QRect& rect) const;
    void emitViewRect();
    bool isBrushCursorMode() const;

    // Mouse tools.
    void brushDab(QMouseEvent* e);
    void strokeSegment(const QPoint& pos);
    void strokeEnd(const QPoint& pos);
    void pan(const QPoint& pos);
    void paintDabsAlongPath(const QPoint& pos);
    void releaseBrushPick(const QPoint& pos);
    void pressBrushPick(QMouseEvent* e);
};
