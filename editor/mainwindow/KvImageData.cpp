/*
 * Keeps a view image in step with a source image and an optional processed image, leaving the
 * pixel processing itself to virtual hooks. Until setup() has run, makeViewImage() returns false
 * and the slots built on it emit no update. Those slots first refresh the view from the source,
 * lay processed rows over it in view mode 1, and then announce the rectangle through updateView or
 * hand over to doProc(). The flag m_needsUpd carries a region change made in mode 0 to the next
 * mode switch. getInRectData() works apart from this, on the interleaved samples.
 */
#include "KvImageData.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KvMainWindowInterface.h"
#include "ParamHistory.h"
#include "filterengine/KVFilterModuleInterace.h"
#include "shell/KvTrace.h"

KvImageData::KvImageData(KvMainWindowInterface* mainWindow) : m_mainWindow(mainWindow) {}

KvImageData::~KvImageData() { deallocImage(); }

// ---- hooks ------------------------------------------------------------------

int KvImageData::doPreProc() { return 1; }

void KvImageData::doProc(piParam*) {}

int KvImageData::procImData(piParam*, int, int, int, uchar*, int, uchar*, int, int, int, int) { return -1; }

QImage* KvImageData::getImageForThumbnail(int, int, int, int& factor) {
  if (!m_image_p || m_image_p->isNull() || factor < 1) return nullptr;
  // Integer division drops the remainder: 1000 x 667 with factor 10 gives 100 x 66. A factor
  // larger than either side gives 0 there and ends in the null return below.
  const QSize size(m_width / factor, m_height / factor);
  if (size.isEmpty()) return nullptr;
  const QImage scaled = m_image_p->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  auto* thumb = new QImage(size, QImage::Format_ARGB32);
  if (scaled.size() == size) {
    *thumb = scaled.convertToFormat(QImage::Format_ARGB32);
  } else {
    // Rounding left the kept-aspect copy a pixel short: draw it top-left.
    thumb->fill(Qt::black);
    QPainter painter(thumb);
    painter.drawImage(0, 0, scaled);
  }
  return thumb;
}

// Goes through the virtual procImData(), so an override of that hook serves thumbnails too. Both
// buffers must share the one row stride.
int KvImageData::procThumbData(piParam* param, uchar* in, uchar* out, int width, int height, int rowBytes,
                               int extra) {
  return procImData(param, m_imageType, width, height, in, rowBytes, out, rowBytes, extra, 0, 0);
}

bool KvImageData::needsPostProcess() { return false; }

void KvImageData::doPostProcess(uchar*, int, int, int) {}

bool KvImageData::isPlanarProcessingMode() { return false; }

// ---- set-up -----------------------------------------------------------------

int KvImageData::setup(int width, int height, uchar* argbPixels, int bytesPerLine, uchar* srcData, int rowBytes,
                       int imageType) {
  deallocImage();
  // This QImage constructor wraps the caller's buffer without copying, so argbPixels must outlive
  // m_image_p. m_srcData is likewise only a borrowed pointer.
  m_image_p = new QImage(argbPixels, width, height, bytesPerLine, QImage::Format_ARGB32);
  m_ownViewImage.reset(new QImage(width, height, QImage::Format_ARGB32));
  m_viewImage_p = m_ownViewImage.get();
  m_srcData = srcData;
  m_rowBytes = rowBytes;
  m_imageType = imageType;
  m_width = width;
  m_height = height;
  // Width and height must be set by now, because imageRect() is built from them and
  // makeViewImage() clips to it.
  m_roi = imageRect();
  makeViewImage(m_roi, nullptr, false);
  m_paramHistory_p = new ParamHistory(this, m_mainWindow);
  return 0;
}

// Leaves the view image alone; setup() replaces it and the destructor frees it through
// m_ownViewImage. Nulling each pointer lets this run repeatedly, as it does when the destructor
// follows cleanup().
void KvImageData::deallocImage() {
  delete m_image_p;
  m_image_p = nullptr;
  delete m_paramHistory_p;
  m_paramHistory_p = nullptr;
  delete m_procImage_p;
  m_procImage_p = nullptr;
}

void KvImageData::cleanup() {
  kvTrace("KQ-KvImageData::cleanup(), m_image_p", QVariant(m_image_p != nullptr));
  kvTrace("KQ-KvImageData::cleanup(), m_viewImage_p", QVariant(m_viewImage_p != nullptr));
  kvTrace("KQ-KvImageData::cleanup(), m_paramHistory_p", QVariant(m_paramHistory_p != nullptr));
  kvTrace("KQ-KvImageData::cleanup(), m_procImage_p", QVariant(m_procImage_p != nullptr));
  delete m_image_p;
  m_image_p = nullptr;
  // Only the view image this object made is deleted; one lent by the
  // window is let go.
  if (m_viewImage_p == m_ownViewImage.get()) m_ownViewImage.reset();
  m_viewImage_p = nullptr;
  delete m_paramHistory_p;
  m_paramHistory_p = nullptr;
  delete m_procImage_p;
  m_procImage_p = nullptr;
  // Moving only the left and top edges keeps the right and bottom ones, so a region spanning
  // columns 10 to 19 becomes 0 to 19, 20 wide.
  m_inRect.setLeft(0);
  m_inRect.setTop(0);
}

piParam* KvImageData::windowParams() const { return m_mainWindow ? m_mainWindow->currentParams() : nullptr; }

QImage KvImageData::getBeforeImage() const { return m_image_p ? m_image_p->copy() : QImage(); }

void KvImageData::updateParams(piParam* param) {
  if (m_mainWindow) m_mainWindow->setParams(param);
}

// ---- view image -------------------------------------------------------------

bool KvImageData::makeViewImage(QRect& rect, QImage* image, bool postProcess) {
  // Only missing images count as failure. A rectangle wholly outside the image copies nothing and
  // still returns true.
  if (!m_image_p || m_image_p->isNull() || !m_viewImage_p || m_viewImage_p->isNull()) return false;
  kvTrace("KQ-KvImageData::makeViewImage()", "begin");
  // Clipping to both images as well as to the stated size keeps the row copies below inside their
  // buffers.
  const QRect r = rect.normalized() & imageRect() & m_image_p->rect() & m_viewImage_p->rect();
  kvTrace("KQ-KvImageData::makeViewImage(), rect",
          QVariant(QStringLiteral("%1, %2, %3, %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())));

  if (!r.isEmpty() && (m_viewMode == 0 || m_viewMode == 1)) {
    const size_t rowBytes = size_t(r.width()) * 4;
    const int viewBpl = m_viewImage_p->bytesPerLine();
    uchar* view = m_viewImage_p->bits();
    const uchar* source = m_image_p->constBits();
    const int sourceBpl = m_image_p->bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memcpy(view + int64_t(y) * viewBpl + r.left() * 4, source + int64_t(y) * sourceBpl + r.left() * 4,
                  rowBytes);

    if (m_viewMode == 1 && image && !image->isNull()) {
      // The given image's rows go one per view row from r's top-left corner.
      const QImage rows = image->depth() == 32 ? *image : image->convertToFormat(QImage::Format_ARGB32);
      // A smaller image covers just the top-left part of r; the rest keeps the source pixels
      // copied above.
      const int count = std::min(rows.height(), r.height());
      const size_t bytes = size_t(std::min(rows.width(), r.width())) * 4;
      for (int i = 0; i < count; ++i)
        std::memcpy(view + int64_t(r.top() + i) * viewBpl + r.left() * 4, rows.constScanLine(i), bytes);
    }
    // The hook gets a pointer to r's first pixel but the stride of the full view image, so it must
    // step rows by viewBpl, not by r's width.
    if (postProcess) doPostProcess(view + int64_t(r.top()) * viewBpl + r.left() * 4, viewBpl, r.width(), r.height());
  }
  kvTrace("KQ-KvImageData::makeViewImage()", "end");
  return true;
}

// ---- slots ------------------------------------------------------------------

void KvImageData::setRoi(QRect& rect) { m_roi = rect & imageRect(); }

// The source is copied first in either direction; mode 0 needs nothing more. For other modes, a
// pending update starts doProc() and returns without emitting updateView here, while an up-to-date
// result is simply laid over the source.
void KvImageData::modeChange(QRect& rect, int mode) {
  if (mode == m_viewMode) return;
  m_viewMode = mode;
  if (!makeViewImage(rect, nullptr, needsPostProcess())) return;
  if (mode != 0) {
    if (m_needsUpd) {
      doProc(windowParams());
      return;
    }
    makeViewImage(rect, m_procImage_p, needsPostProcess());
  }
  emit updateView(rect);
}

void KvImageData::compute(int) {}

void KvImageData::paramHistoryRequest(int type) {
  if (m_paramHistory_p) {
    switch (type) {
      case 0:
        m_paramHistory_p->clearAll();
        break;
      case 1: {
        KVFilterModuleInterace* engine = m_mainWindow ? m_mainWindow->filterEngine() : nullptr;
        if (engine) m_paramHistory_p->add(engine->uiGroupsSnapshot());
        break;
      }
      case 2:
        m_paramHistory_p->undo();
        break;
      case 3:
        m_paramHistory_p->redo();
        break;
      default:
        break;
    }
  }
  // Sent for unknown types too, so a value outside 0 to 3 just reports the current status, or 0
  // when there is no history.
  emit paramHistoryStatusChange(m_paramHistory_p ? m_paramHistory_p->status() : 0);
}

void KvImageData::requestUpdate(QRect& rect) {
  // A default QRect has the corners 0, 0 and -1, -1, which is the request for the whole image.
  QRect r = rect == QRect() ? imageRect() : rect;
  if (!makeViewImage(r, nullptr, needsPostProcess())) return;
  if (m_viewMode == 1) {
    // The region and decimation must be stored before doProc(), which receives only the
    // parameters.
    setInRectDec(r, m_dec);
    doProc(windowParams());
  }
  emit updateView(r);
}

void KvImageData::doParamChanged(piParam* param) { doProc(param); }

void KvImageData::setInRectDec(QRect& rect, int dec) {
  m_inRect = rect & imageRect();
  m_dec = dec;
  // In mode 0 requestUpdate() starts no processing, so the flag makes modeChange() run it later.
  if (m_viewMode == 0) m_needsUpd = true;
}

// Forces post-processing without asking needsPostProcess(); the mode and brightness arguments are
// unused.
void KvImageData::doPreviewModeChanged(QRect& rect, int, int) {
  if (makeViewImage(rect, m_procImage_p, true)) emit updateView(rect);
}

// ---- interleaved source -----------------------------------------------------

int KvImageData::getInRectData(QRect rect, int dec, uchar* out, int outRowBytes, int, int) {
  if (dec < 1 || !m_srcData || !out) return 0;
  // Out-of-range rectangles are refused rather than clipped, since clipping would change the size
  // of the output the caller expects.
  if (rect.left() < 0 || rect.top() < 0 || rect.right() >= m_width || rect.bottom() >= m_height) return 0;
  // Only whole steps count: width 10 with dec 4 gives 2 columns, read at offsets 0 and 4.
  const int columns = rect.width() / dec;
  const int rows = rect.height() / dec;
  // A rectangle smaller than one step succeeds with out left untouched.
  if (columns <= 0 || rows <= 0) return 1;
  const int pixelBytes = m_imageType == 3 ? 6 : 3;
  if (int64_t(columns) * pixelBytes > outRowBytes) return 0;

  for (int j = 0; j < rows; ++j) {
    const uchar* src = m_srcData + int64_t(rect.top() + j * dec) * m_rowBytes + int64_t(rect.left()) * pixelBytes;
    uchar* dst = out + int64_t(j) * outRowBytes;
    for (int i = 0; i < columns; ++i)
      std::memcpy(dst + int64_t(i) * pixelBytes, src + int64_t(i) * dec * pixelBytes, size_t(pixelBytes));
  }
  return 1;
}
