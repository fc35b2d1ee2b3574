#pragma once
// A large scaled image draw split into bands of device rows painted side by
// side, for the canvas: the same pixels as one QPainter::drawImage.

#include <QRectF>

class QImage;
class QPainter;
class QRegion;

// Draws the source rectangle of `image` scaled into `target` as
// p.drawImage(target, image, source) does, clipped to `region` (the paint
// event's region, in p's coordinates), the device rows shared out between
// the threads of an OpenMP team. Each band is painted by a painter of its
// own on the same device memory, with p's device transform, hints,
// composition mode and opacity, so every pixel is the one the single draw
// gives. Returns false and draws nothing where that does not hold or does
// not pay (a device that is not an image in memory, a transform beyond a
// translation, a clip of p's own, an area of a few rows, one thread): the
// caller then draws as usual.
bool kvDrawImageInBands(QPainter& p, const QRegion& region, const QRectF& target, const QImage& image,
                        const QRectF& source);
