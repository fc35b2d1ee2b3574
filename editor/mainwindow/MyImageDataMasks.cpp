// MyImageData: the mask side. The mask list every run receives, fills,
// brush dabs with the selective-adjustment preview that follows the brush,
// smart-brush strokes solved into a matte, gradient lines, the automatic
// first mask, the mask history requests and the mask files.
//
// Every change of the current mask marks its record changed, so the blend
// that reads it computes afresh; a finished preview run has seen them all
// and takes the marks off again.
//
// The mask is the window's 8-bit image of the image's size holding the
// stroke codes (255 keep, 1 cut, 126 undecided, odd levels in between); in
// mask files the codes 0 and 1 trade places.

#include "MyImageData.h"

#include <QFile>
#include <QMessageBox>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KvCustomMaskLibrary.h"
#include "KvMainWindowInterface.h"
#include "KvTrimapHist.h"
#include "MaskBuffers.h"
#include "filterengine/KVFilterModuleInterace.h"
#include "kvimlib.h"
#include "kvimlibCustomMask.h"
#include "kvimlibMask.h"
#include "kvimlibScreen.h"
#include "shell/KvTrace.h"

// The smart-mask entry may be missing from the imaging library a build links
// against: the reference is weak and initMask does nothing without it.
extern "C" int kvInit_Mask(MaskBuffers*, int, int, unsigned char, int, int, unsigned char, int, int, unsigned char,
                           int, int, unsigned char, int, int, unsigned char) __attribute__((weak));

namespace {

constexpr long kProgressDone = 100000;
// Room around a dab for the brush's edge-aware spread.
constexpr int kDabMargin = 10;
// The canvas's mode of smart-brush strokes.
constexpr int kSmartBrushMode = 9;
// The widest line the mask engine draws: 2 x 127 + 1 pixels.
constexpr int kMaxLineRadius = 127;

// True for a one-byte-per-pixel image of exactly width x height.
bool isMaskOfSize(const QImage* image, int width, int height) {
  if (!image || image->isNull() || image->width() != width || image->height() != height) return false;
  return image->format() == QImage::Format_Indexed8 || image->format() == QImage::Format_Grayscale8;
}

uchar* pixelAt(QImage* image, int x, int y) {
  return image->bits() + int64_t(y) * image->bytesPerLine() + x * (image->depth() / 8);
}

QVector<QRgb> greyTable() {
  QVector<QRgb> table(256);
  for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
  return table;
}

// The codes 0 and 1 trade places between the mask and its file.
void swapCutCodes(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      if (row[x] == 0)
        row[x] = 1;
      else if (row[x] == 1)
        row[x] = 0;
    }
  }
}

// The stroke map: an 8-bit image of the image's size whose neutral value
// is 0, made on first use (the final set-up may have released it).
QImage* strokeMapOf(QImage*& map, int width, int height) {
  if (map && (map->width() != width || map->height() != height)) {
    delete map;
    map = nullptr;
  }
  if (!map && width > 0 && height > 0) {
    map = new QImage(width, height, QImage::Format_Grayscale8);
    if (map->isNull()) {
      delete map;
      map = nullptr;
    } else {
      map->fill(0);
    }
  }
  return map;
}

// The mask functions' progress callback: forwards to the window's progress
// display and never stops the work.
int forwardMaskProgress(int current, int total, void* window) {
  if (window) static_cast<KvMainWindowInterface*>(window)->doProgressProc(current, total);
  return 1;
}

// Releases the planes a received record owns, whatever became of the load.
struct ReceivedRecord {
  KVPImage rec{};
  ~ReceivedRecord() {
    if (rec.memFlags & (KV_MEM_IPP | KV_MEM_MALLOC)) kvKVPImageReAlloc(&rec, rec.type, 0, 0, 0);
  }
};

}  // namespace

// ---- the mask list and fills ----------------------------------------------------

void MyImageData::setMasks(QImage* mask, KVPImage* maskRec, KVPImage** list) {
  m_masks.clear();
  for (int i = 0; i < kMaskCount; ++i) m_masks.append(list ? list[i] : nullptr);
  m_mask_p = mask;
  m_maskRec = maskRec;
}

void MyImageData::setMask(QImage* mask, KVPImage* maskRec, QVector<KVPImage*> list) {
  m_masks.clear();
  for (int i = 0; i < kMaskCount; ++i) m_masks.append(i < list.size() ? list[i] : nullptr);
  m_mask_p = mask;
  m_maskRec = maskRec;
}

void MyImageData::resetMaskTo(int value) {
  if (m_mask_p && !m_mask_p->isNull()) m_mask_p->fill(uint(uchar(value)));
  if (QImage* strokes = strokeMapOf(m_strokeMap_p, m_width, m_height)) strokes->fill(0);
  markMaskChanged();
}

void MyImageData::markMaskChanged() {
  if (m_maskRec) m_maskRec->memFlags |= KV_MEM_CHANGED;
}

int MyImageData::runPreview(const QFileInfo& effectFile) {
  const int result = m_engine->doFilter(effectFile);
  if (result == 1) previewRunSeen();
  return result;
}

void MyImageData::setAlpha(int trValue) {
  const int value = trValue == 1 ? int(KV_MASK_KEEP) : trValue == 2 ? int(KV_MASK_UNDECIDED) : int(KV_MASK_CUT);
  if (m_mask_p && !m_mask_p->isNull()) m_mask_p->fill(uint(value));
  markMaskChanged();
  trimapHistoryRequest(1);
  QRect whole = imageRect();
  makeViewImage(whole);
  emit updateView(whole);
}

int MyImageData::makeViewMask(QImage* mask, QImage* out) {
  if (!mask || mask->isNull() || !out || out->isNull() || out->depth() != 32 || mask->depth() != 8) return 0;
  // The display writes the mask's whole size into out.
  if (out->width() < mask->width() || out->height() < mask->height()) return 0;
  kvShowImageAlpha(out->bits(), out->bytesPerLine(), mask->width(), mask->height(), mask->constBits(),
                   mask->bytesPerLine(), m_levelHigh, m_levelLow, 5, m_maskColour);
  return 0;
}

void MyImageData::setBackgroundColour(const QColor& colour) {
  m_maskColour[0] = uchar(colour.red());
  m_maskColour[1] = uchar(colour.green());
  m_maskColour[2] = uchar(colour.blue());
}

QColor MyImageData::backgroundColour() const { return QColor(m_maskColour[0], m_maskColour[1], m_maskColour[2]); }

void MyImageData::doMaskAdjustFeatherSize(float value) {
  m_featherSize = value;
  redrawRoi();
}

void MyImageData::doMaskAdjustStrength(float value) {
  m_maskStrength = value;
  redrawRoi();
}

void MyImageData::doMaskAdjustVignetteSize(float value) {
  m_vignetteSize = value;
  redrawRoi();
}

void MyImageData::redrawRoi() {
  QRect r = m_roi;
  makeViewImage(r);
  emit updateView(r);
}

void MyImageData::recreateMaskHist() {
  for (auto& hist : m_maskHists) hist.reset();
  m_maskHists[m_maskHistBrush] = std::make_unique<KvTrimapHist>(m_width, m_height);
  m_trimapHist_p = m_maskHists[m_maskHistBrush].get();
}

void MyImageData::useMaskHistory(int brush) {
  if (brush < 0 || brush >= kMaskCount) return;
  m_maskHistBrush = brush;
  if (!m_trimapHist_p) return;
  std::unique_ptr<KvTrimapHist>& hist = m_maskHists[brush];
  if (!hist) hist = std::make_unique<KvTrimapHist>(m_width, m_height);
  m_trimapHist_p = hist.get();
  emit trimapHistoryStatusChange(m_trimapHist_p->status());
}

void MyImageData::restartMaskHistories() {
  if (!m_trimapHist_p) return;
  recreateMaskHist();
  emit trimapHistoryStatusChange(m_trimapHist_p->status());
}

KvTrimapHist* MyImageData::maskHistory(int brush) const {
  return brush >= 0 && brush < kMaskCount ? m_maskHists[brush].get() : nullptr;
}

bool MyImageData::stepMaskHistory(int type) {
  if (!m_trimapHist_p || !m_mask_p) return false;
  const bool restored = type == 2 ? m_trimapHist_p->undo(m_mask_p) : m_trimapHist_p->redo(m_mask_p);
  if (restored) markMaskChanged();
  emit trimapHistoryStatusChange(m_trimapHist_p->status());
  return restored;
}

// ---- history ------------------------------------------------------------------

void MyImageData::trimapHistoryRequest(int type) {
  // Between the final set-up and recreateMaskHist there is no history.
  if (!m_trimapHist_p) return;
  switch (type) {
    case 0:
      m_trimapHist_p->clearAll();
      break;
    case 1:
      if (m_mask_p) m_trimapHist_p->add(m_mask_p);
      break;
    case 2:
    case 3:
      // Through the preview's own run: refused while a run is under way,
      // it is rendered once that run is over.
      if (stepMaskHistory(type) && m_engine) doFilter(currentEffectFile());
      break;
    default:
      break;
  }
  // The run above may have pumped events that ended the history.
  if (m_trimapHist_p) emit trimapHistoryStatusChange(m_trimapHist_p->status());
}

// ---- brush ----------------------------------------------------------------------

void MyImageData::finishStroke() {
  int result = 0;
  {
    const BusyScope scope(*this);
    if (!scope) {
      // A run is under way (its progress pumps events): re-arming the
      // records now would pull them from under it. The end of the stroke
      // is taken again once the run is over.
      m_brushEndPending = true;
      QTimer::singleShot(kBrushTimerMs, this, [this]() {
        if (m_brushEndPending) finishStroke();
      });
      return;
    }
    m_brushEndPending = false;
    if (!m_engine) return;
    setupIOImages();
    resetIOImageROI();
    result = runPreview(currentEffectFile());
  }
  handleFilterDone(result);
  m_engine->setInteractiveMode(false);
  emit paintCirclesCompleted();
}

void MyImageData::onPaintCircle(QPoint& p, int radius, int evId, bool) {
  if (evId == 2) {
    if (m_brushTimer && m_brushTimer->isActive()) m_brushTimer->stop();
    finishStroke();
    return;
  }

  const QRect area = m_roi.isValid() ? m_roi : imageRect();
  if (!area.contains(p)) return;
  if (!isMaskOfSize(m_mask_p, m_width, m_height) || !m_image_p || m_image_p->isNull()) return;

  if (evId == 0 || !m_brushTimer->isActive()) {
    m_brushTop = m_height;
    m_brushLeft = m_width;
    m_brushBottom = 0;
    m_brushRight = 0;
    m_brushRect = QRect();
    m_brushTimer->start(kBrushTimerMs);
  }

  const int inner = int(float(radius) * m_brushHardness);
  const int rc = kvPaintADotTransp(&m_brushState, m_width, m_height, m_mask_p->bits(), m_mask_p->bytesPerLine(),
                                   m_image_p->constBits(), m_image_p->bytesPerLine(), p.x(), p.y(), m_dec, radius,
                                   inner, m_brushValue, 1.0f - m_brushHardness, m_brushEdgeAwareness,
                                   m_brushOpacity, evId);
  // A refused dab ends this event only.
  if (rc != 1) return;
  markMaskChanged();
  if (evId == 0 && m_mainWindow) m_mainWindow->maskStrokeStarted();

  const int left = std::max(p.x() - radius - kDabMargin, 0);
  const int top = std::max(p.y() - radius - kDabMargin, 0);
  const int right = std::min(p.x() + radius + kDabMargin, m_width - 1);
  const int bottom = std::min(p.y() + radius + kDabMargin, m_height - 1);
  m_brushTop = std::min(m_brushTop, top);
  m_brushLeft = std::min(m_brushLeft, left);
  m_brushBottom = std::max(m_brushBottom, bottom);
  m_brushRight = std::max(m_brushRight, right);
  m_brushRect = QRect(QPoint(m_brushLeft, m_brushTop), QPoint(m_brushRight, m_brushBottom)) & area;
}

void MyImageData::onBrushTimerExpiry() {
  // A run is under way and pumps events: this tick is skipped, the next
  // one comes 66 ms later.
  if (busy()) {
    if (!m_brushEndPending) m_brushTimer->start(kBrushTimerMs);
    return;
  }
  QRect r = m_brushRect & m_inRect;
  if (m_engine && !r.isEmpty()) {
    {
      const BusyScope scope(*this);
      setupIOImagesForSelAdj(r);
      m_engine->setInteractiveMode(true);
      runPreview(currentEffectFile());
    }
    delete m_procImage_p;
    m_procImage_p = nullptr;
    KVPImage* out = m_outputs.isEmpty() ? nullptr : m_outputs.first();
    if (getOutputImage(out, m_procImage_p)) setLastOutRectFrom(out);
    showImageInPreview(m_procImage_p, m_lastOutRect);
  }
  // Restarted after the run, so a run that pumps events for longer than
  // the period never nests another; a stroke that ended meanwhile stops it.
  if (!m_brushEndPending) m_brushTimer->start(kBrushTimerMs);
}

// ---- smart brush ------------------------------------------------------------------

void MyImageData::drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd) {
  // Only the smart brush's strokes change a mask; the line strokes of the
  // other modes change nothing.
  if (mmd != kSmartBrushMode) return;
  if (width < 0) {
    endSmartStroke();
    return;
  }
  if (!isMaskOfSize(m_mask_p, m_width, m_height)) return;
  QImage* strokes = strokeMapOf(m_strokeMap_p, m_width, m_height);
  if (!strokes) return;
  if (m_smartStroke.isEmpty()) {
    // The stroke map marks this stroke alone: the mask itself keeps the
    // earlier strokes' hard flags.
    strokes->fill(0);
    if (m_mainWindow) m_mainWindow->maskStrokeStarted();
  }
  // The line carries its keep or cut code (hard) into the mask, and the
  // stroke map marks where the solve must take it as given.
  const int radius = std::min(std::max(width, 0), kMaxLineRadius);
  kvDrawLine8u(m_mask_p->bits(), m_mask_p->bytesPerLine(), m_width, m_height, p0.x(), p0.y(), p1.x(), p1.y(), radius,
               uchar(trValue), m_brushValue);
  kvDrawLine8u(strokes->bits(), strokes->bytesPerLine(), m_width, m_height, p0.x(), p0.y(), p1.x(), p1.y(), radius,
               1, 255);
  markMaskChanged();
  m_smartStroke |= QRect(p0, p1).normalized().adjusted(-radius, -radius, radius, radius) & imageRect();
}

void MyImageData::endSmartStroke() {
  const QRect region = m_smartStroke;
  m_smartStroke = QRect();
  QImage* strokes = strokeMapOf(m_strokeMap_p, m_width, m_height);
  if (region.isEmpty() || !strokes || !m_image_p || m_image_p->isNull() || !isMaskOfSize(m_mask_p, m_width, m_height))
    return;
  // The matte is solved around the stroke (the library widens the region);
  // the mask functions are not re-entrant, so no run may start meanwhile.
  MaskBuffers buffers = maskBuffers(strokes, region);
  int result = 0;
  {
    const BusyScope scope(*this);
    result = kvSmartPaintAlphaSmooth(&buffers, 1, 1.0f);
  }
  if (m_mainWindow) m_mainWindow->doProgressProc(kProgressDone, kProgressDone);
  markMaskChanged();
  if (result != 1) {
    kvTrace("KQ-MyImageData::endSmartStroke(), kvSmartPaintAlphaSmooth", QVariant(result));
    if (result == -6) reportMaskFailure(tr("<h3>Smart brush failure</h3><p>%1"));
  }
  finishStroke();
}

MaskBuffers MyImageData::maskBuffers(QImage* strokes, const QRect& region) {
  MaskBuffers buffers{};
  buffers.image = m_image_p->bits();
  buffers.imageStep = m_image_p->bytesPerLine();
  buffers.alpha = m_mask_p->bits();
  buffers.alphaStep = m_mask_p->bytesPerLine();
  buffers.foreground = nullptr;
  buffers.foregroundStep = 0;
  buffers.stroke = strokes->bits();
  buffers.strokeStep = strokes->bytesPerLine();
  buffers.width = m_image_p->width();
  buffers.height = m_image_p->height();
  buffers.roiX = region.x();
  buffers.roiY = region.y();
  buffers.roiWidth = region.width();
  buffers.roiHeight = region.height();
  buffers.border = 4;
  buffers.recoverForeground = 0;
  buffers.progressCallback = &forwardMaskProgress;
  buffers.progressUserData = m_mainWindow;
  return buffers;
}

void MyImageData::reportMaskFailure(const QString& form) {
  const char* text = getErrMsg();
  QMessageBox box(QMessageBox::NoIcon, QString(), form.arg(QString::fromLocal8Bit(text ? text : "")), QMessageBox::Ok);
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  if (gKvTrace_p)
    gKvTrace_p->runBox(box);
  else
    box.exec();
}

// ---- gradient and first mask ------------------------------------------------------

void MyImageData::computeGradient(QPoint& p0, QPoint& p1, int width, int p0Value, int p1Value) {
  if (!isMaskOfSize(m_mask_p, m_width, m_height)) return;
  QImage* strokes = strokeMapOf(m_strokeMap_p, m_width, m_height);
  if (!strokes) return;
  width = std::min(std::max(width, 0), kMaxLineRadius);
  const QRect r = QRect(p0, p1).normalized().adjusted(-width, -width, width, width) & imageRect();
  if (r.isEmpty()) return;

  const QRect keptRoi = m_roi;
  m_roi = r;
  const int x0 = p0.x() - r.left(), y0 = p0.y() - r.top();
  const int x1 = p1.x() - r.left(), y1 = p1.y() - r.top();
  uchar* strokeAt = pixelAt(strokes, r.left(), r.top());
  uchar* maskAt = pixelAt(m_mask_p, r.left(), r.top());
  // The line is marked keep in the stroke map, then the mask receives the
  // ramp from p0Value to p1Value over that band.
  if (kvDrawLine8u(strokeAt, strokes->bytesPerLine(), r.width(), r.height(), x0, y0, x1, y1, width, 1, 255) == 1)
    kvDrawGradientLine8u(maskAt, m_mask_p->bytesPerLine(), r.width(), r.height(), strokeAt, strokes->bytesPerLine(),
                         x0, y0, x1, y1, width, uchar(p0Value), uchar(p1Value));
  m_roi = keptRoi;
  markMaskChanged();
}

void MyImageData::initMask() {
  if (!m_image_p || m_image_p->isNull() || !isMaskOfSize(m_mask_p, m_width, m_height)) return;
  if (!kvInit_Mask) {
    kvTrace("KQ-MyImageData::initMask()", "kvInit_Mask not in the imaging library");
    return;
  }
  QImage* strokes = strokeMapOf(m_strokeMap_p, m_width, m_height);
  if (!strokes) return;

  MaskBuffers buffers = maskBuffers(strokes, QRect(0, 0, m_width, m_height));
  const int w = m_image_p->width(), h = m_image_p->height();
  const int result = kvInit_Mask(&buffers, w / 10, h / 10, 255, w - w / 10, h / 10, 255, w / 10, h - h / 10, 0,
                                 w - w / 10, h - h / 10, 0, w / 2, h / 2, 128);
  if (m_mainWindow) m_mainWindow->doProgressProc(kProgressDone, kProgressDone);

  if (result == 1) {
    markMaskChanged();
    setupIOImages();
    emit computeCompleted(0);
    m_needsUpd = true;
    QRect r = m_mask_p->rect();
    makeViewImage(r);
    emit updateView(r);
  } else if (result == -6) {
    reportMaskFailure(tr("<h3>Initializing mask failure</h3><p>%1"));
  }
}

// ---- mask files --------------------------------------------------------------------

bool MyImageData::saveAlpha(const QString& path) {
  if (!m_mask_p || m_mask_p->isNull() || m_mask_p->depth() != 8) return false;
  QImage file(m_mask_p->size(), QImage::Format_Indexed8);
  if (file.isNull()) return false;
  file.setColorTable(greyTable());
  const int rowBytes = m_mask_p->width();
  for (int y = 0; y < m_mask_p->height(); ++y) std::memcpy(file.scanLine(y), m_mask_p->constScanLine(y), rowBytes);
  swapCutCodes(file);
  return file.save(path, "TIFF", 100);
}

bool MyImageData::loadAlpha(const QString& path) {
  if (!isMaskOfSize(m_mask_p, m_width, m_height) || m_masks.isEmpty() || !m_masks.first()) return false;
  const kvCustomMaskLoad_t load = kvResolveCustomMaskLoad();
  if (!load) return false;

  ReceivedRecord received;
  const QByteArray file = QFile::encodeName(path);
  if (load(nullptr, m_masks.first(), &received.rec, file.constData(), KV_CUSTOM_MASK_MODE_FULL_SIZE_GREY) != 1)
    return false;
  // A record of another size than the mask does not fit it.
  const int w = m_mask_p->width(), h = m_mask_p->height();
  if (received.rec.width != w || received.rec.height != h) return false;

  QImage screen(w, h, QImage::Format_ARGB32);
  if (screen.isNull() || kvpImage2QImage(&received.rec, &screen) != 1) return false;
  QImage grey(w, h, QImage::Format_Indexed8);
  if (grey.isNull()) return false;
  grey.setColorTable(greyTable());
  for (int y = 0; y < h; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    uchar* dst = grey.scanLine(y);
    for (int x = 0; x < w; ++x) dst[x] = uchar(qGray(src[x]));
  }
  swapCutCodes(grey);

  for (int y = 0; y < h; ++y) std::memcpy(m_mask_p->scanLine(y), grey.constScanLine(y), size_t(w));
  markMaskChanged();
  trimapHistoryRequest(1);
  QRect r = m_roi;
  makeViewImage(r);
  emit updateView(r);
  return true;
}
