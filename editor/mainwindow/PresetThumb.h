#pragma once
// A fixed-size frame showing a picture of a whole image fitted into 240 x 180.

#include <QFrame>
#include <QSize>

class QImage;
class QLabel;
class QPixmap;

class PresetThumb : public QFrame {
    Q_OBJECT

public:
    // The picture is made once from the image as it is now.
    explicit PresetThumb(QImage* image, QWidget* parent = nullptr);
    ~PresetThumb() override;

    void setupUi(QFrame* frame);
    // The label is cleared and then shows a copy of the pixmap.
    void setThumb(QPixmap* pixmap);

    double scale() const { return m_scale; }
    QSize imageSize() const { return m_imageSize; }
    QLabel* thumbLabel() const { return m_thumbViewLabel_p; }
    const QPixmap* thumbPixmap() const { return m_thumbPixmap_p; }

private:
    double m_scale;
    QSize m_imageSize;
    QLabel* m_thumbViewLabel_p;
    QPixmap* m_thumbPixmap_p;
};
