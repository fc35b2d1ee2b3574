#pragma once
// Fitting a whole image into the navigator's and the preset thumbnail's box
// of 240 x 180 pixels, and drawing the scaled picture.

#include <QPixmap>
#include <QSize>

class QImage;

struct KvPictureFit {
    double scale;  // picture pixels per image pixel; 0 for an image with no pixels
    QSize size;    // size of the picture
};

// s = 240 / width, or 180 / height when that is smaller; the fitted side gets
// its full length and the other side the integer part of s times it, plus 1.
// An image with a zero side gives a 1 x 1 picture and scale 0.
KvPictureFit kvFitPicture(QSize imageSize, int maxWidth = 240, int maxHeight = 180);

// The whole image scaled into a picture of the fitted size, painted without
// render hints. A null or empty image gives a transparent 1 x 1 picture.
QPixmap kvDrawFittedPicture(const QImage* image, const KvPictureFit& fit);
