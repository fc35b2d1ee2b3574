#pragma once
// The navigator beside the preview: tab 0 a small picture of the whole image
// with the visible area and the selection drawn on it (drag it to pan), tab 1
// the loupe image, tab 2 a histogram of the processed image.

#include <QFrame>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

class KVFilterCurveWidget;
class QImage;
class QLabel;
class QMouseEvent;
class QPixmap;
class QTabWidget;

class NavView : public QFrame {
    Q_OBJECT

public:
    // The picture is made once from the image as it is now.
    explicit NavView(QImage* image, QWidget* parent = nullptr);
    ~NavView() override;

    void setupUi(QFrame* frame);
    // Paints the selection and the view rectangle on a copy of the picture
    // and shows it.
    void draw();
    // Selects the navigator tab.
    void reset();
    bool isLoupeVisible() const;
    void setLoupeImage(QPixmap* pixmap);
    // Shows the histogram of the image (scaled to 100 pixels wide) with the
    // given curve points; an image that scales to nothing changes nothing.
    void setHistogramImage(QImage* image, QPolygon points);

    double scale() const { return m_scale; }
    QSize imageSize() const { return m_imageSize; }
    QRect viewRect() const { return m_viewRect; }
    QRect roiRect() const { return m_roiRect; }
    const QPixmap* navPixmap() const { return m_navPixmap_p; }
    QLabel* navLabel() const { return navViewLabel; }
    QLabel* loupeLabel() const { return loupeViewLabel; }
    KVFilterCurveWidget* histogram() const { return m_histogram_p; }
    QTabWidget* tabWidget() const { return m_tabWidget_p; }

signals:
    // Offset in image pixels to add to the canvas origin while dragging.
    void moveOrig(QPoint& p);
    void panningCompleted();
    void tabSelectionChanged(int index);

public slots:
    // The canvas's visible rectangle, in image pixels; dec and id are unused.
    void displayImageRect(QRect& rect_ic, int dec, int id);
    // The selection, in image pixels; the null rectangle clears it.
    void setRoi(QRect& rect_ic);
    void handleCurrentChanged(int index);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QRect toNav(const QRect& imageRect) const;

    double m_scale;
    QSize m_imageSize;
    QRect m_viewRect;
    QRect m_roiRect;
    QPoint m_lastPos;
    bool m_pressed;
    QLabel* navViewLabel;
    QLabel* loupeViewLabel;
    KVFilterCurveWidget* m_histogram_p;
    QTabWidget* m_tabWidget_p;
    QPixmap* m_navPixmap_p;
    int m_maxWidth;
    int m_maxHeight;
};
