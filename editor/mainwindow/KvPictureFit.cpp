/*
 * Finds the scale at which a whole image fits a box, then paints the image at that size over a
 * transparent pixmap.
 */
#include "KvPictureFit.h"

#include <QImage>
#include <QPainter>

KvPictureFit kvFitPicture(QSize imageSize, int maxWidth, int maxHeight)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    if (w <= 0 || h <= 0)
        return {0.0, QSize(1, 1)};

    double s = double(maxWidth) / w;
    // For 480 x 480, 0.5 exceeds 180 / 480 = 0.375, so the height limits and the size is 181 x
    // 180.
    if (s > double(maxHeight) / h) {
        s = double(maxHeight) / h;
        return {s, QSize(int(s * w) + 1, maxHeight)};
    }
    return {s, QSize(maxWidth, int(s * h) + 1)};
}

QPixmap kvDrawFittedPicture(const QImage* image, const KvPictureFit& fit)
{
    QPixmap picture(fit.size);
    picture.fill(Qt::transparent);
    if (!image || image->isNull() || fit.scale <= 0.0)
        return picture;

    QPainter p(&picture);
    p.setRenderHints(p.renderHints(), false);
    p.drawImage(QRect(QPoint(0, 0), fit.size), *image, image->rect());
    return picture;
}
