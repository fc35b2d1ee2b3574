#include "KvBandedDraw.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace {
// Below this many device pixels one draw is as quick.
const qint64 kMinArea = 256 * 1024;
// The fewest rows a band is given.
const int kMinBandRows = 32;
}  // namespace

bool kvDrawImageInBands(QPainter& p, const QRegion& region, const QRectF& target, const QImage& image,
                        const QRectF& source)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping())
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    const QImage& screen = *static_cast<const QImage*>(device);
    const QTransform m = p.deviceTransform();
    if (screen.isNull() || m.type() > QTransform::TxTranslate || m.dx() != std::floor(m.dx()) ||
        m.dy() != std::floor(m.dy()))
        return false;
    // What p paints is clipped to the region in device coordinates and to
    // the engine's system clip (the widget's part of the window).
    const QRegion system = engine->systemClip();
    const QRegion deviceRegion =
        region.translated(int(m.dx()), int(m.dy())) & (system.isEmpty() ? QRegion(screen.rect()) : system);
    const QRect area = deviceRegion.boundingRect();
    const int bands = std::min(omp_get_max_threads(), area.height() / kMinBandRows);
    if (bands < 2 || qint64(area.width()) * area.height() < kMinArea)
        return false;

    // The memory the engine is painting into: constBits() does not detach
    // the image from it.
    uchar* bits = const_cast<uchar*>(screen.constBits());
    const QPainter::RenderHints hints = p.renderHints();
    const QPainter::CompositionMode mode = p.compositionMode();
    const qreal opacity = p.opacity();
#pragma omp parallel for num_threads(bands) schedule(static)
    for (int k = 0; k < bands; ++k) {
        const int top = area.top() + int(qint64(area.height()) * k / bands);
        const int bottom = area.top() + int(qint64(area.height()) * (k + 1) / bands);
        QImage rows(bits, screen.width(), screen.height(), screen.bytesPerLine(), screen.format());
        QPainter q(&rows);
        q.setRenderHints(hints);
        q.setCompositionMode(mode);
        q.setOpacity(opacity);
        q.setClipRegion(deviceRegion & QRect(area.left(), top, area.width(), bottom - top));
        q.setTransform(m);
        q.drawImage(target, image, source, Qt::AutoColor);
    }
    return true;
}
