// MyImageData: construction, set-up, the record set-ups of the five runs,
// the runs themselves and the hand-back of the final result.

#include "MyImageData.h"

#include <algorithm>
#include <cstring>

#include "KvMainWindowInterface.h"
#include "KvTrimapHist.h"
#include "ParamHistory.h"
#include "filterengine/KVFilterModuleInterace.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "kvimlib.h"
#include "kvimlibMask.h"
#include "kvimlibScreen.h"
#include "presets/PresetItem.h"
#include "shell/KvTrace.h"

namespace {

constexpr long kProgressDone = 100000;
const char* const kImageProcError = "Image Proc Error";
const char* const kImageProcTrace = "Image Proc Trace";

// A zeroed record that owns no planes and is its own origin.
KVPImage* newRecord() {
  auto* rec = new KVPImage{};
  rec->origImage = rec;
  rec->origImInfo.dec = 1;
  return rec;
}

// Frees the planes the record owns (by memFlags) and the record itself.
void releaseRecord(KVPImage*& rec) {
  if (!rec) return;
  kvKVPImageReAlloc(rec, rec->type, 0, 0, 0);
  delete rec;
  rec = nullptr;
}

KVROI regionOf(const QRect& r, int dec) { return KVROI{dec, r.left(), r.top(), r.width(), r.height()}; }

// The preview's records back in the engine however a thumbnail or loupe
// run is left.
struct RecordsBack {
  explicit RecordsBack(MyImageData& d) : data(d) {}
  ~RecordsBack() { data.restorePreviewRecords(); }
  RecordsBack(const RecordsBack&) = delete;
  RecordsBack& operator=(const RecordsBack&) = delete;
  MyImageData& data;
};

const char* errText() {
  const char* text = getErrMsg();
  return text ? text : "";
}

void report(int code, const char* title, const char* detail) {
  if (gKvTrace_p) gKvTrace_p->reportError(code, QString::fromLatin1(title), QString::fromLatin1(detail));
}

}  // namespace

// ---- the one busy guard ---------------------------------------------------------

bool MyImageData::runUnderWay() const {
  if (m_busy) return true;
  // A run the engine started from its panel pumps events as well.
  const auto* module = dynamic_cast<const KVFiltersAndEffectsModule*>(m_engine);
  return module && module->feState() >= KVFE_STATE_RUNNING;
}

MyImageData::BusyScope::BusyScope(MyImageData& data) : m_data(data), m_held(!data.busy()) {
  if (m_held) m_data.m_busy = true;
}

MyImageData::BusyScope::~BusyScope() {
  if (!m_held) return;
  m_data.m_busy = false;
  if (m_data.m_previewPending) m_data.schedulePendingPreview();
}

void MyImageData::schedulePendingPreview() {
  QTimer::singleShot(0, this, [this]() {
    if (!m_previewPending || busy()) return;
    m_previewPending = false;
    doFilter(currentEffectFile());
  });
}

// ---- construction -------------------------------------------------------------

MyImageData::MyImageData(KvMainWindowInterface* mainWindow) : KvImageData(mainWindow) {
  m_viewMode = 0;
  m_roi = QRect();
  m_inRect = QRect();
  m_brushRect = QRect();
  m_lastOutRect = QRect();
  m_previewInRec = newRecord();
  m_previewOutRec = newRecord();
  m_sourceViewRec = newRecord();
  m_brushTimer = new QTimer(this);
  m_brushTimer->setSingleShot(true);
  connect(m_brushTimer, &QTimer::timeout, this, &MyImageData::onBrushTimerExpiry);
  // This class declares its own updateView, which the window connects to
  // by name; what the base emits is passed on through it.
  connect(static_cast<KvImageData*>(this), static_cast<void (KvImageData::*)(QRect&)>(&KvImageData::updateView),
          this, static_cast<void (MyImageData::*)(QRect&)>(&MyImageData::updateView));
}

MyImageData::~MyImageData() {
  // Only the record: its planes are the caller's.
  delete m_origRec;
  m_origRec = nullptr;
  delete m_brushTimer;
  m_brushTimer = nullptr;
  releaseRecord(m_previewInRec);
  releaseRecord(m_previewOutRec);
  releaseRecord(m_thumbInRec);
  releaseRecord(m_thumbOutRec);
  releaseRecord(m_finalOutRec);
  releaseRecord(m_sourceViewRec);
  delete m_strokeMap_p;
  m_strokeMap_p = nullptr;
  m_trimapHist_p = nullptr;
  m_inputs.clear();
  m_outputs.clear();
  m_masks.clear();
  if (m_brushState) kvPaintADotTransp_Free(&m_brushState);
}

int MyImageData::setup(uchar* plane0, uchar* plane1, uchar* plane2, int rowBytes, int imageType, int width,
                       int height, QImage* viewImage) {
  deallocImage();
  m_plane0 = plane0;
  m_plane1 = plane1;
  m_plane2 = plane2;
  m_rowBytes = rowBytes;
  m_imageType = imageType;
  m_width = width;
  m_height = height;
  m_dec = 1;

  m_image_p = new QImage(width, height, QImage::Format_ARGB32);
  if (m_image_p->bytesPerLine() == 0 || !m_image_p->scanLine(0)) {
    delete m_image_p;
    m_image_p = nullptr;
    throw KvImageDataError("Memory allocation failure - Image size too big");
  }

  if (!m_origRec) m_origRec = new KVPImage{};
  *m_origRec = KVPImage{};
  m_origRec->type = IMTYPE_16S;
  m_origRec->numPlane = 3;
  m_origRec->plane[0] = plane0;
  m_origRec->plane[1] = plane1;
  m_origRec->plane[2] = plane2;
  m_origRec->pitch = rowBytes;
  m_origRec->width = width;
  m_origRec->height = height;
  m_origRec->origImage = m_origRec;
  m_origRec->origImInfo = KVROI{1, 0, 0, width, height};
  // Borrowed planes: a same-shape copy writes into them, and nothing here
  // or in the library ever frees them.
  m_origRec->memFlags = 0;
  m_previewInCut = false;
  m_sourceViewCut = false;

  if (kvpImage2QImage(m_origRec, m_image_p) != 1) {
    const std::string text = errText();
    kvTrace("KQ-MyImageData::setup(), kvKVPImage2QImage", text.c_str());
    throw KvImageDataError(text);
  }

  m_roi = imageRect();
  m_paramHistory_p = new ParamHistory(this, m_mainWindow);
  m_viewImage_p = viewImage;
  recreateMaskHist();

  makeViewImage(m_roi);
  m_brushTop = height;
  m_brushLeft = width;
  m_brushBottom = 0;
  m_brushRight = 0;
  m_brushRect = QRect();
  m_brushValue = 255;
  m_brushHardness = 0.1f;
  m_brushEdgeAwareness = 0.5f;
  m_brushOpacity = 0.25f;
  m_lastOutRect = QRect();
  if (m_brushState) kvPaintADotTransp_Free(&m_brushState);
  m_brushState = nullptr;
  return 0;
}

// ---- record set-up ------------------------------------------------------------

void MyImageData::setupIOImages(KVPImage* in, KVPImage* out, QRect& rect, int dec) {
  kvTrace("KQ-MyImageData::setupIOImages()", "begin");
  m_inputs.clear();
  m_outputs.clear();
  if (in) {
    const KVROI region = regionOf(rect, dec);
    // The source changes only at set-up and when a final result is handed
    // back into it: a preview input already cut from it at this region (a
    // brush stroke's runs ask for the same one again and again) stands.
    const bool current = in == m_origRec && m_previewInCut &&
                         std::memcmp(&m_previewInRegion, &region, sizeof region) == 0;
    if (!current) {
      m_previewInCut = kvKVPImageROIcopy(in, &region, m_previewInRec) == KVRC_OK && in == m_origRec;
      m_previewInRegion = region;
    }
  }
  m_inputs.append(m_previewInRec);
  m_outputs.append(out);
  kvTrace("KQ-MyImageData::setupIOImages()", "end");
}

// The preview input's changed bit is left as it is: the engine sets it when
// the settings change, and only a finished preview run has seen it.
void MyImageData::setupIOImages() {
  setupIOImages(m_origRec, m_previewOutRec, m_inRect, m_dec);
  if (m_engine) m_engine->setupImageIO(m_inputs, m_masks, m_outputs);
}

void MyImageData::setupIOImagesForSelAdj(QRect& rect) {
  setupIOImages(m_origRec, m_previewOutRec, m_inRect, m_dec);
  if (m_engine) m_engine->setupImageIO(m_inputs, m_masks, m_outputs, regionOf(rect, 1));
}

void MyImageData::restorePreviewRecords() {
  setupIOImages();
  markPreviewInputChanged();
}

void MyImageData::markPreviewInputChanged() { m_previewInRec->memFlags |= KV_MEM_CHANGED; }

void MyImageData::previewRunSeen() {
  m_previewInRec->memFlags &= ~KV_MEM_CHANGED;
  for (KVPImage* mask : m_masks)
    if (mask) mask->memFlags &= ~KV_MEM_CHANGED;
}

void MyImageData::setupThumbRecords(const KVROI& region) {
  releaseRecord(m_thumbInRec);
  releaseRecord(m_thumbOutRec);
  m_thumbInRec = newRecord();
  m_thumbOutRec = newRecord();
  if (m_origRec) kvKVPImageROIcopy(m_origRec, &region, m_thumbInRec);
  m_thumbInRec->memFlags &= ~KV_MEM_CHANGED;
  m_inputs.clear();
  m_outputs.clear();
  m_inputs.append(m_thumbInRec);
  m_outputs.append(m_thumbOutRec);
  if (m_engine) m_engine->setupImageIO(m_inputs, m_masks, m_outputs);
}

void MyImageData::setupIOImagesThumb(int, int, int dec) { setupThumbRecords(KVROI{dec, 0, 0, m_width, m_height}); }

void MyImageData::setupIOImagesLoupe(QRect rect, int dec) { setupThumbRecords(regionOf(rect, dec)); }

void MyImageData::setupIOImagesForFinalApply(bool releaseViews) {
  if (releaseViews) {
    delete m_strokeMap_p;
    m_strokeMap_p = nullptr;
    delete m_procImage_p;
    m_procImage_p = nullptr;
  } else {
    trimapHistoryRequest(0);
  }
  for (auto& hist : m_maskHists) hist.reset();
  m_trimapHist_p = nullptr;
  m_inputs.clear();
  m_outputs.clear();
  resetIOImageROI();
  if (!m_finalOutRec) m_finalOutRec = newRecord();
  if (m_origRec) m_origRec->memFlags &= ~KV_MEM_CHANGED;
  m_inputs.append(m_origRec);
  m_outputs.append(m_finalOutRec);
  if (m_engine) m_engine->setupImageIO(m_inputs, m_masks, m_outputs);
}

void MyImageData::resetIOImageROI() {
  if (m_engine) m_engine->setROI(KVROI{1, 0, 0, m_width, m_height});
}

// ---- runs ---------------------------------------------------------------------

QFileInfo MyImageData::currentEffectFile() const {
  return m_mainWindow ? m_mainWindow->currentEffectFile() : QFileInfo();
}

int MyImageData::doFilter(const QFileInfo& effectFile) {
  kvTrace("KQ-MyImageData::doFilter()", "begin");
  if (m_filterSuppressed) return 0;
  if (!m_engine) return 0;
  int result = 0;
  {
    const BusyScope scope(*this);
    if (!scope) {
      // The settings changed while a run is under way: the preview must end
      // on their render, so it is rendered once the run is over.
      kvTrace("KQ-MyImageData::doFilter(), end", "reentry blocked");
      m_previewPending = true;
      return 0;
    }
    m_previewPending = false;
    setupIOImages();
    result = runPreview(effectFile);
  }
  if (result == 1) {
    handleFilterDone(1);
    kvTrace("KQ-MyImageData::doFilter()", "end");
    return 1;
  }
  kvTrace("KQ-MyImageData::doFilter() - Error ", QVariant(result));
  kvTrace("KQ-MyImageData::doFilter(), ImProc Trace", errText());
  if (result == 6) report(kvErrImageProc, kImageProcError, kImageProcTrace);
  return result;
}

int MyImageData::doFinalFilter(const QFileInfo& effectFile) {
  if (!m_engine) return 0;
  const BusyScope scope(*this);
  if (!scope) return 0;
  m_engine->setFinal();
  const int result = m_engine->doFilter(effectFile);
  // What the window shows after the full-size run is its caller's choice
  // (OK closes, APPLY resets and renders); the effects' results are the
  // full-size run's now.
  m_previewPending = false;
  markPreviewInputChanged();
  return result;
}

QRect MyImageData::placeInSource(const KVPImage* rec) {
  const KVROI& info = rec->origImInfo;
  const int dec = info.dec;
  return QRect(QPoint(info.x, info.y), QPoint(info.x + dec * rec->width - 1, info.y + dec * rec->height - 1));
}

void MyImageData::setLastOutRectFrom(const KVPImage* out) {
  if (out) m_lastOutRect = placeInSource(out);
}

void MyImageData::reportConversionFailure(const char* tag) {
  kvTrace(tag, errText());
  report(kvErrImageProc, kImageProcError, kImageProcTrace);
}

void MyImageData::handleFilterDone(int errorCode) {
  // Also the end of a run the engine's panel started on the preview's records.
  if (errorCode == 1) previewRunSeen();
  KVPImage* out = m_outputs.isEmpty() ? nullptr : m_outputs.first();
  if (getOutputImage(out, m_procImage_p)) {
    setLastOutRectFrom(out);
  } else {
    delete m_procImage_p;
    m_procImage_p = nullptr;
  }
  showImageInPreview(m_procImage_p, m_lastOutRect);
  if (m_mainWindow) m_mainWindow->doProgressProc(kProgressDone, kProgressDone);
  setupIOImages();
  emit filterDone();
  // A preview refused during the engine's own run (one its panel started).
  if (m_previewPending && !m_busy) schedulePendingPreview();
}

bool MyImageData::getOutputImage(KVPImage* out, QImage*& result) {
  if (!out || out->width <= 0 || out->height <= 0 || out->width > m_width || out->height > m_height) {
    kvTrace("KQ-MyImageData::handleFilterDone(), empty output", errText());
    return false;
  }
  // The picture of the run before, when it has the size: a preview after
  // a preview needs no new one.
  const bool reuse = result && result->size() == QSize(out->width, out->height) &&
                     result->format() == QImage::Format_ARGB32;
  QImage* image = reuse ? result : new QImage(out->width, out->height, QImage::Format_ARGB32);
  if (image->isNull() || kvpImage2QImage(out, image) != 1) {
    // A slot must not let the failure out.
    if (!reuse) delete image;
    reportConversionFailure("KQ-MyImageData::setup(), handleFilterDone");
    return false;
  }
  if (!reuse) {
    delete result;
    result = image;
  }
  return true;
}

int MyImageData::kvpImage2QImage(KVPImage* rec, QImage* image) {
  if (!rec || !image || image->isNull()) return -1;
  KVICCInfo icc{};
  if (m_mainWindow) m_mainWindow->getIccInfo(&icc);
  // The image's own size bounds what the library writes.
  KVQtImage target{image->bits(), int32_t(image->bytesPerLine()), int32_t(image->width()), int32_t(image->height()),
                   IMTYPE_QIMAGE_8UBGRA};
  return kvKVPImage2QImage(&icc, rec, &target);
}

int MyImageData::thumbDecimation(int width, int height, int previewSize) {
  if (previewSize < 1) return 1;
  const double twice = 2.0 * previewSize;
  const int dec = int(std::max(width / twice, height / twice) + 0.9);
  return std::max(dec, 1);
}

QImage MyImageData::procPresetThumbView(PresetItem* item) {
  kvTrace("KQ-MyImageData::procPresetThumbView()", "start");
  const int s = m_mainWindow ? m_mainWindow->previewSize() : 0;
  if (s < 1) return QImage();
  QPixmap pixmap(s, s);
  const int dec = thumbDecimation(m_width, m_height, s);
  int result = 0;
  {
    const BusyScope scope(*this);
    if (!scope) {
      kvTrace("KQ-MyImageData::procPresetThumbView(), end", "reentry blocked");
      return QImage();
    }
    // Back to the preview's records however the run ends: a panel change
    // runs the engine on whatever records it holds, and must never render
    // into the thumbnail's.
    const RecordsBack back(*this);
    setupIOImagesThumb(s, s, dec);
    const QFileInfo file(item ? item->collection : QString());
    result = doFilterForThumb(file, item, &pixmap, true);
  }
  kvTrace("KQ-MyImageData::procPresetThumbView()", "end");
  return result == 1 ? pixmap.toImage() : QImage();
}

int MyImageData::doFilterForThumb(const QFileInfo& effectFile, PresetItem* item, QPixmap* out, bool reloadPreset) {
  static const RunTags tags{"KQ-MyImageData::doFilterForThumb()", "KQ-MyImageData::doFilterForThumb() - Error ",
                            "KQ-MyImageData::doFilterForThumb(), ImProc Trace"};
  return runThumbFilter(tags, effectFile, item, out, reloadPreset);
}

int MyImageData::doFilterForLoupe(const QFileInfo& effectFile, PresetItem* item, QPixmap* out, bool reloadPreset) {
  static const RunTags tags{"KQ-MyImageData::doFilterForLoupe()", "KQ-MyImageData::doFilterForLoupe() - Error ",
                            "KQ-MyImageData::doFilterForLoupe(), ImProc Trace"};
  return runThumbFilter(tags, effectFile, item, out, reloadPreset && item != nullptr);
}

int MyImageData::renderLoupe(const QRect& window, const QFileInfo& effectFile, PresetItem* item, QPixmap* out) {
  const BusyScope scope(*this);
  if (!scope) {
    kvTrace("KQ-MyImageData::renderLoupe()", "a run is under way");
    return kRunRefused;
  }
  const RecordsBack back(*this);
  setupIOImagesLoupe(window, 1);
  return doFilterForLoupe(effectFile, item, out, false);
}

int MyImageData::runThumbFilter(const RunTags& tags, const QFileInfo& effectFile, PresetItem* item, QPixmap* out,
                                bool reloadPreset) {
  kvTrace(tags.begin, "begin");
  if (!m_engine) return 0;
  // A preset's picture is rendered with the preset's parameters; the
  // user's are put back exactly afterwards, whatever the run gave.
  const bool withPreset = reloadPreset && m_mainWindow;
  KVFilterParamGroupMap userParams;
  if (withPreset) userParams = m_engine->uiGroupsSnapshot();
  m_engine->setThumbnailMode(true);
  // A preset whose file gives none has no picture (the user's settings
  // would be rendered under its name).
  const bool presetRead = !withPreset || m_mainWindow->reReadPresetAndUpdateFEParams(item);
  const int result = presetRead ? m_engine->doFilterForThumb(effectFile) : 0;
  m_engine->setThumbnailMode(false);
  if (withPreset) {
    m_mainWindow->restoreFEParams(userParams);
    qDeleteAll(userParams);
  }
  if (result == 6) {
    kvTrace(tags.error, QVariant(6));
    kvTrace(tags.procTrace, errText());
    report(kvErrImageProc, kImageProcError, kImageProcTrace);
  }
  // A cancelled or failed run leaves no picture to convert.
  if (result != 1) return result;

  KVPImage* rec = m_outputs.isEmpty() ? nullptr : m_outputs.first();
  if (!rec || rec->width <= 0 || rec->height <= 0 || rec->width > m_width || rec->height > m_height) {
    kvTrace("KQ-MyImageData::handleFilterDone(), empty output", errText());
    return 0;
  }
  QImage image(rec->width, rec->height, QImage::Format_ARGB32);
  if (image.isNull() || kvpImage2QImage(rec, &image) != 1) {
    // Traced only: one failing preset thumbnail must not open a dialog per
    // preset of the list.
    kvTrace("KQ-MyImageData::setup(), handleFilterDone", errText());
    return 0;
  }
  if (out) *out = QPixmap::fromImage(image);
  kvTrace(tags.begin, "end");
  return 1;
}

// ---- hand-back ----------------------------------------------------------------

bool MyImageData::copyKVPImageOutToIn() {
  KVPImage* out = m_finalOutRec;
  KVPImage* orig = m_origRec;
  int rc = 0;
  // Only a result of the source's shape may go into the caller's planes: a
  // copy of any other shape would re-allocate the source record and leave
  // the planes unwritten (or the record pointing at planes of its own).
  const bool sameShape = out && orig && out->width == orig->width && out->height == orig->height &&
                         out->type == orig->type && out->numPlane == 3 && out->plane[0] && out->plane[1] &&
                         out->plane[2];
  if (sameShape) {
    const KVROI whole{1, 0, 0, m_width, m_height};
    rc = kvKVPImageROIcopy(out, &whole, orig);
    m_previewInCut = false;
    m_sourceViewCut = false;
  }
  if (rc != 1) {
    kvTrace("KQ-MyImageData::copyKVPImageOutToIn(), kvKVPImageROIcopy RC", QVariant(rc));
    kvTrace("KQ-MyImageData::copyKVPImageOutToIn(), ImProc Trace", errText());
    report(kvErrApplyFailed, kImageProcError, "");
  }
  releaseRecord(m_finalOutRec);
  m_outputs.removeAll(out);
  if (orig && m_image_p) kvpImage2QImage(orig, m_image_p);
  return rc == 1;
}

QRect MyImageData::getOrigImageInfo() {
  const KVROI& info = m_previewInRec->origImInfo;
  return QRect(0, 0, info.width, info.height);
}

void MyImageData::prophotoToDeviceOrSRGB(uchar*, uchar*) {}

bool MyImageData::isPlanarProcessingMode() { return true; }

int MyImageData::doPreProc() { return 1; }
