// The masks the main window holds: the default mask, the selective-
// adjustment masks (one per selective brush), their resets and fills, the
// trimap reset, the mask thumbnail of the parameter panel, the mask files,
// and the per-effect mask sets that nothing calls yet.
//
// Each mask is an 8-bit indexed QImage of the image size with a KVPImage
// over its pixels. The window deletes the records itself (plain deletion):
// the pixels belong to the QImage, so no record ever goes to the library's
// record destructor.

#include <QDir>
#include <QMessageBox>
#include <QPixmap>

#include <algorithm>
#include <new>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "kvimlibMask.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/KvTrimapHist.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "shell/KvTrace.h"

namespace {

constexpr int kMaskRecordType = 65;  // 8-bit unsigned
constexpr unsigned kMaskRecordFlags = 2;
constexpr int kThumbnailSide = 180;
const char kOutOfMemory[] = "Memory allocation failure - Running out of memory";
const char kMaskFilter[] = "Images (*.tiff *.tif)";
const char kIcon[] = ":/resources/myApp_icon.png";

QVector<QRgb> greyTable() {
  QVector<QRgb> greys(256);
  for (int i = 0; i < 256; ++i) greys[i] = qRgb(i, i, i);
  return greys;
}

bool usable(const QImage* image) { return image && !image->isNull() && image->bytesPerLine() > 0 && image->bits(); }

// A box with an OK button and the application icon, through the trace.
void failureBox(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  box.setIconPixmap(QPixmap(QLatin1String(kIcon)));
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  if (gKvTrace_p)
    gKvTrace_p->runBox(box);
  else
    box.exec();
}

QString desktopFolder() { return QDir::homePath() + QStringLiteral("/Desktop"); }

}  // namespace

// ---- creating masks --------------------------------------------------------------

std::unique_ptr<QImage> KvMainWindow::allocateMaskImage(int width, int height) {
  try {
    return std::make_unique<QImage>(width, height, QImage::Format_Indexed8);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

KVPImage* KvMainWindow::newMaskRecord(QImage* mask, int width, int height, bool selfOrigin) {
  auto* record = new KVPImage{};
  record->type = kMaskRecordType;
  record->numPlane = 1;
  record->plane[0] = mask->bits();
  record->pitch = mask->bytesPerLine();
  record->width = width;
  record->height = height;
  record->origImage = selfOrigin ? record : nullptr;
  record->origImInfo = KVROI{1, 0, 0, width, height};
  record->memFlags = kMaskRecordFlags;
  return record;
}

// The default mask: every run's first mask input, lives as long as the window.
void KvMainWindow::createDftMask() {
  createMask(&defaultMask, &defaultMaskRecord);
  defaultMaskRecord->origImage = nullptr;
}

void KvMainWindow::createMask(QImage** mask, KVPImage** record) {
  std::unique_ptr<QImage> image = newMaskImage ? newMaskImage(imageWidth, imageHeight) : nullptr;
  if (!usable(image.get())) throw KvImageDataError(kOutOfMemory);
  image->setColorTable(greyTable());
  image->fill(0);
  *record = newMaskRecord(image.get(), imageWidth, imageHeight, true);
  *mask = image.release();
}

// ---- selective-adjustment masks ---------------------------------------------------

void KvMainWindow::setupMaskForSelAdj(int index) {
  if (index < 0 || index >= kNumMasks) return;
  if (selAdjMasks[index] && selAdjRecords[index]) {
    imageData->setMasks(selAdjMasks[index], selAdjRecords[index], selAdjRecords);
    return;
  }
  QImage* mask = nullptr;
  KVPImage* record = nullptr;
  try {
    createMask(&mask, &record);
  } catch (const KvImageDataError&) {
    if (gKvTrace_p)
      gKvTrace_p->reportError(kvErrMemoryAllocation, tr("Memory Allocation Failure"),
                              tr("Fail to allocate memory for Selective Adjustment mask"));
    throw;
  }
  // A record left behind by onFreeMask has lost its pixels.
  delete selAdjRecords[index];
  selAdjMasks[index] = mask;
  selAdjRecords[index] = record;
  imageData->setMasks(mask, record, selAdjRecords);
  recordMaskBase();
}

void KvMainWindow::recordMaskBase() {
  const KvTrimapHist* masks = imageData ? imageData->trimapHist() : nullptr;
  if (masks && masks->empty()) emit requestTrimapUndoRedo(1);
}

void KvMainWindow::selectiveBrushChanged(int index) {
  if (index < 0 || index >= kNumMasks) return;
  maskDirty = true;
  // Every mask keeps its own history, so the strokes of the brush before
  // stay undoable.
  imageData->useMaskHistory(index);
  const int previous = selectiveBrush;
  selectiveBrush = index;
  const bool reused = selAdjMasks[index] && selAdjRecords[index];
  // Every caller is a slot (tool commands, the brush tool's group, undo):
  // a mask that cannot be had stops here, reported, and the brush stays
  // on the mask the image data still holds.
  try {
    setupMaskForSelAdj(index);
  } catch (const KvImageDataError& e) {
    kvTrace("KQ-MainWindow::selectiveBrushChanged()", e.what());
    selectiveBrush = previous;
    imageData->useMaskHistory(previous);
    return;
  }
  // A mask painted before (its history restarted since) starts it from
  // what it holds, so the first stroke on it can be undone too.
  if (reused) recordMaskBase();
  updateMaskView();
  imageData->setupIOImages();
  imageData->resetIOImageROI();
  imageData->m_selectiveBrush = index - 1;
}

void KvMainWindow::resetMask(int index) {
  if (index < 0 || index >= kNumMasks) return;
  if (selAdjMasks[index]) selAdjMasks[index]->fill(0);
  if (selAdjRecords[index]) selAdjRecords[index]->memFlags |= KV_MEM_CHANGED;
  imageData->setMasks(selAdjMasks[index], selAdjRecords[index], selAdjRecords);
  engine->setMaskQImage(imageData->maskImage(), toolGroup);
  emit requestUndoRedo(1, 1);
}

void KvMainWindow::resetMasks() {
  for (int i = 0; i < kNumMasks; ++i) {
    if (!selAdjMasks[i]) continue;
    selAdjMasks[i]->fill(0);
    if (selAdjRecords[i]) selAdjRecords[i]->memFlags |= KV_MEM_CHANGED;
  }
  imageData->setMasks(selAdjMasks[selectiveBrush], selAdjRecords[selectiveBrush], selAdjRecords);
  engine->setMaskQImage(imageData->maskImage(), toolGroup);
  // The states of every mask before are gone: their edits stay steps of
  // their parameters.
  imageData->restartMaskHistories();
  recordMaskBase();
  history->forgetMaskSteps();
}

void KvMainWindow::doResetAll() {
  kvTrace("KQ-MainWindow::doResetAll()", "begin");
  resetMasks();
  if (navView) navView->reset();
  feParamReset();
  callDoFilter();
  showOriginal();
  kvTrace("KQ-MainWindow::doResetAll()", "end");
}

void KvMainWindow::onFreeMask(int id) {
  if (!applying || id < 0 || id >= kNumMasks || !selAdjMasks[id]) return;
  QImage* mask = selAdjMasks[id];
  if (mask == defaultMask) defaultMask = nullptr;
  if (imageData && imageData->maskImage() == mask)
    imageData->setMasks(nullptr, imageData->maskRec(), selAdjRecords);
  // The record stays in the mask list, but no longer points at the pixels.
  if (selAdjRecords[id]) selAdjRecords[id]->plane[0] = nullptr;
  delete mask;
  selAdjMasks[id] = nullptr;
}

// ---- trimap and fills ---------------------------------------------------------------

void KvMainWindow::redrawWholeImage() {
  QImage* original = imageData->image();
  QRect whole = original ? QRect(QPoint(0, 0), original->size()) : QRect(0, 0, imageWidth, imageHeight);
  imageData->requestUpdate(whole);
}

void KvMainWindow::resetTrimap() {
  updateStatusTip(tr("Reset the trimap to KEEP. "), false);
  setBrushType(2);
  setAutoComp(false);
  imageData->setAlpha(1);
  engine->setMaskQImage(imageData->maskImage(), toolGroup);
  imageData->setupIOImages();
  depthMapReady = false;
  redrawWholeImage();
  provideTip(6);
}

int KvMainWindow::maskFillValue(int fillValue) {
  if (fillValue < 0) return 0;
  if (fillValue < 256) return fillValue & ~1;
  return 254;
}

void KvMainWindow::fillMaskWith(int fillValue) {
  maskStrokeStarted();
  imageData->resetMaskTo(maskFillValue(fillValue));
  engine->setMaskQImage(imageData->maskImage(), toolGroup);
  // The filled mask is a step of the history, and the preview shows it:
  // the render over the whole image replaces the view whatever it showed,
  // so no redraw of the original goes before it (over the preview that
  // redraw was a render of its own).
  emit requestUndoRedo(1, 1);
  imageData->resetIOImageROI();
  callDoFilter();
  updateMaskView();
}

void KvMainWindow::setAutoComp(bool bAuto) {
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->m_autoComp = bAuto;
}

// ---- thumbnail -----------------------------------------------------------------------

QSize KvMainWindow::maskThumbnailSize(int width, int height) {
  if (width <= 0 || height <= 0) return QSize(1, 1);
  const double a = double(width) / double(height);
  QSize size = a >= 1.0 ? QSize(kThumbnailSide, int(kThumbnailSide / a)) : QSize(int(a * kThumbnailSide), kThumbnailSide);
  // A very flat or narrow image still gets one row or column.
  return size.expandedTo(QSize(1, 1));
}

void KvMainWindow::updateMaskView() {
  QImage* mask = imageData ? imageData->maskImage() : nullptr;
  delete maskThumbnail;
  maskThumbnail = nullptr;
  if (!usable(mask)) return;
  const QSize size = maskThumbnailSize(imageWidth, imageHeight);
  auto thumbnail = std::make_unique<QImage>(size, QImage::Format_Indexed8);
  if (!usable(thumbnail.get())) return;
  thumbnail->setColorTable(greyTable());
  copyBgraToBgraRect(mask->constBits(), mask->bytesPerLine(), mask->width(), mask->height(), thumbnail->bits(),
                     thumbnail->bytesPerLine(), 0, 0, size.width(), size.height(), 1);
  maskThumbnail = thumbnail.release();
  engine->setMaskQImage(maskThumbnail, toolGroup);
}

void KvMainWindow::onPaintCirclesCompleted() {
  updateMaskView();
  maskDirty = false;
  // A finished stroke is one step of the window's history.
  emit requestUndoRedo(1, 1);
}

// ---- mask files ------------------------------------------------------------------------

void KvMainWindow::doSaveAlpha() {
  if (!gKvTrace_p) return;
  const QString path = gKvTrace_p->chooseSaveFile(tr("Save TriMap/Mask"), desktopFolder() + QStringLiteral("/untitled.tiff"),
                                                  tr(kMaskFilter), this);
  if (path.isEmpty()) return;
  if (!imageData->saveAlpha(path))
    failureBox(this, tr("<h3>Failed To Save Trimap/Mask</h3><p>Failed to save the trimap/mask to local file."));
}

void KvMainWindow::doLoadAlpha() {
  if (!gKvTrace_p) return;
  const QString path = gKvTrace_p->chooseOpenFile(tr("Load TriMap/Mask"), desktopFolder(), tr(kMaskFilter), this);
  if (path.isEmpty()) return;
  if (!imageData->loadAlpha(path))
    failureBox(this, tr("<h3>TriMap/Mask Failed To Load</h3><p>Please make sure that the trimap or mask is for this image."));
  depthMapReady = true;
  engine->setMaskQImage(imageData->maskImage(), toolGroup);
}

// ---- per-effect mask sets (not called by the editor) ------------------------------------

void KvMainWindow::createMasksForFilter(QString effect) {
  if (effectMaskRecords.contains(effect)) return;
  deallocMasks();
  QVector<KVPImage*> records(kNumMasks, nullptr);
  QVector<QImage*> masks(kNumMasks, nullptr);
  records[0] = defaultMaskRecord;
  masks[0] = defaultMask;
  try {
    for (int i = 1; i < kNumMasks; ++i) createMask(&masks[i], &records[i]);
  } catch (...) {
    for (int i = 1; i < kNumMasks; ++i) {
      delete records[i];
      delete masks[i];
    }
    throw;
  }
  effectMaskRecords.insert(effect, records);
  effectMasks.insert(effect, masks);
  imageData->setMask(defaultMask, defaultMaskRecord, records);
}

void KvMainWindow::setupMaskForFilter(QString effect, int index) {
  if (index < 0 || index >= kNumMasks) return;
  if (!effectMaskRecords.contains(effect)) {
    QVector<KVPImage*> records(kNumMasks, nullptr);
    QVector<QImage*> masks(kNumMasks, nullptr);
    records[0] = defaultMaskRecord;
    masks[0] = defaultMask;
    effectMaskRecords.insert(effect, records);
    effectMasks.insert(effect, masks);
    imageData->setMask(defaultMask, defaultMaskRecord, records);
    return;
  }
  QVector<KVPImage*>& records = effectMaskRecords[effect];
  QVector<QImage*>& masks = effectMasks[effect];
  if (!masks[index] || !records[index]) {
    QImage* mask = nullptr;
    KVPImage* record = nullptr;
    createMask(&mask, &record);
    masks[index] = mask;
    records[index] = record;
  }
  imageData->setMask(masks[index], records[index], records);
}

void KvMainWindow::resetMasksForFilter(QString effect) {
  if (!effectMasks.contains(effect)) return;
  const QVector<QImage*>& masks = effectMasks[effect];
  for (int i = 1; i < kNumMasks; ++i)
    if (masks[i]) masks[i]->fill(0);
  const int slot = std::min(std::max(selectiveBrush, 0), kNumMasks - 1);
  imageData->setMask(masks[slot], effectMaskRecords[effect][slot], effectMaskRecords[effect]);
  engine->setMaskQImage(imageData->maskImage(), toolGroup);
}

void KvMainWindow::deallocMasks() {
  // Slot 0 is the default mask, which lives as long as the window.
  for (QVector<KVPImage*>& records : effectMaskRecords)
    for (int i = 1; i < records.size(); ++i) delete records[i];
  for (QVector<QImage*>& masks : effectMasks)
    for (int i = 1; i < masks.size(); ++i) delete masks[i];
  effectMaskRecords.clear();
  effectMasks.clear();
}
