// MyImageData: the view image by view mode, mode changes, update requests
// and the preview shown in the active canvas.

#include "MyImageData.h"

#include <cstdint>
#include <cstring>

#include "KvImage.h"
#include "KvMainWindowInterface.h"
#include "kvimlib.h"
#include "kvimlibMask.h"
#include "shell/KvTrace.h"

void MyImageData::makeViewImage(QRect& rect) {
  if (!m_image_p || !m_viewImage_p || m_viewImage_p->isNull()) return;
  const QRect r = rect.normalized() & imageRect() & m_image_p->rect() & m_viewImage_p->rect();
  if (r.isEmpty()) return;
  const int viewBpl = m_viewImage_p->bytesPerLine();
  uchar* view = m_viewImage_p->bits() + int64_t(r.top()) * viewBpl + int64_t(r.left()) * 4;

  // The original view at a reduced zoom shows the source as the preview
  // reduces it; at full size (or before a preview region is known) the
  // source's own pixels. With the mask over it, the mask's pixels stay at
  // full size as well.
  if (m_viewMode == 0 && drawSourceAsPreview()) return;
  if (m_viewMode == 0 || m_viewMode == 1) {
    const int srcBpl = m_image_p->bytesPerLine();
    const uchar* src = m_image_p->constBits() + int64_t(r.top()) * srcBpl + int64_t(r.left()) * 4;
    const size_t rowBytes = size_t(r.width()) * 4;
    for (int y = 0; y < r.height(); ++y) std::memcpy(view + int64_t(y) * viewBpl, src + int64_t(y) * srcBpl, rowBytes);
  }
  if ((m_viewMode == 1 || m_viewMode == 5) && m_mask_p && !m_mask_p->isNull() &&
      m_mask_p->rect().contains(r)) {
    const int maskBpl = m_mask_p->bytesPerLine();
    const uchar* mask = m_mask_p->constBits() + int64_t(r.top()) * maskBpl + r.left();
    kvShowImageAlpha(view, viewBpl, r.width(), r.height(), mask, maskBpl, m_levelHigh, m_levelLow, m_viewMode,
                     m_maskColour);
  }
}

bool MyImageData::drawSourceAsPreview() {
  if (m_dec <= 1 || m_inRect.isEmpty() || !m_origRec || !m_sourceViewRec || !m_viewImage_p ||
      m_viewImage_p->isNull())
    return false;
  const KVROI region{m_dec, m_inRect.left(), m_inRect.top(), m_inRect.width(), m_inRect.height()};
  if (!m_sourceViewCut || std::memcmp(&m_sourceViewRegion, &region, sizeof region) != 0) {
    m_sourceViewCut = false;
    // The preview input's cut, so both views start from the same samples.
    if (kvKVPImageROIcopy(m_origRec, &region, m_sourceViewRec) != KVRC_OK || m_sourceViewRec->width < 1 ||
        m_sourceViewRec->height < 1)
      return false;
    QImage screen(m_sourceViewRec->width, m_sourceViewRec->height, QImage::Format_ARGB32);
    if (screen.isNull() || kvpImage2QImage(m_sourceViewRec, &screen) != 1) return false;
    m_sourceView = screen;
    m_sourceViewRegion = region;
    m_sourceViewCut = true;
  }
  const QRect place = placeInSource(m_sourceViewRec);
  if (place.isEmpty() || !m_viewImage_p->rect().contains(place)) return false;
  // The resampling that places a preview result in the view image.
  copyBgraToBgraRect(m_sourceView.constBits(), m_sourceView.bytesPerLine(), m_sourceView.width(),
                     m_sourceView.height(), m_viewImage_p->bits(), m_viewImage_p->bytesPerLine(), place.left(),
                     place.top(), place.width(), place.height(), 4);
  return true;
}

void MyImageData::modeChange(QRect& rect, int mode) {
  kvTrace("KQ-MyImageData::modeChange()", "begin");
  if (mode == m_viewMode) return;
  m_viewMode = mode;
  if (mode != 3) {
    makeViewImage(rect);
    emit modeChanged(rect);
    return;
  }
  if (m_needsUpd) {
    resetIOImageROI();
    doFilter(currentEffectFile());
  } else {
    showImageInPreview(m_procImage_p, m_lastOutRect);
  }
}

void MyImageData::requestUpdate(QRect& rect) {
  QRect r = rect == QRect() ? imageRect() : rect;
  if (m_viewMode == 3) {
    doFilter(currentEffectFile());
    return;
  }
  makeViewImage(r);
  emit updateView(r);
}

void MyImageData::showImageInPreview(QImage* image, QRect rect) {
  if (!image || image->isNull()) return;
  if (m_mainWindow) {
    if (QImage* current = m_mainWindow->getViewImagePtr()) m_viewImage_p = current;
  }
  if (!m_viewImage_p || m_viewImage_p->isNull()) return;
  // The library writes the whole rectangle: one reaching outside the view
  // image would write past its rows.
  if (rect.isEmpty() || !m_viewImage_p->rect().contains(rect)) {
    kvTrace("KQ-MyImageData::showImageInPreview(), rect outside the view", QVariant(rect));
    return;
  }
  copyBgraToBgraRect(image->constBits(), image->bytesPerLine(), image->width(), image->height(),
                     m_viewImage_p->bits(), m_viewImage_p->bytesPerLine(), rect.left(), rect.top(), rect.width(),
                     rect.height(), 4);
  m_needsUpd = false;
  m_viewMode = 3;
  if (m_mainWindow) {
    if (KvImage* canvas = m_mainWindow->activeCanvas()) canvas->updateView(rect, image);
  }
}

// Declared for the window's wiring; they do nothing.
void MyImageData::drawAlphaFlood(QPoint&, int) {}

void MyImageData::compute(int) {}
