#pragma once
// The container the main window places in its preview area: one preview
// canvas in a vertical layout. The split preview uses two of them.

#include <QImage>
#include <QRect>
#include <QWidget>

class KvImage;
class QVBoxLayout;

class ImageView : public QWidget {
    Q_OBJECT

public:
    // The image is not owned; the canvas shows it.
    explicit ImageView(QImage* image, QWidget* parent = nullptr);

    // Makes this view's canvas a copy of another one (zoom, origin, mouse
    // mode, trimap value, selection, auto-compute, hardness), gives it the
    // view identifier id and rebuilds its cursor. Nothing is repainted or
    // emitted; the caller follows up.
    void copyFromImage(KvImage* other, int id);
    // The view makes no connections of its own.
    void setupConnections();

    KvImage* canvas() const { return previewImage_p; }

    KvImage* previewImage_p;
    QVBoxLayout* verticalLayout;

signals:
    // Never emitted by the view itself; the main window relays them.
    void requestUpdate(QRect& rect);
    void modeChange(QRect& rect, int mode);

public slots:
    // Repaints the device area of the given image rectangle (empty: all).
    void updateImageView(QRect& rect);

private:
    void setupUi(QWidget* view, QImage* image);
};
