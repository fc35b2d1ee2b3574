// Temporary bodies of MyImageData's mask side, so the class links before
// the masks are built; MyImageDataMasks.cpp replaces this whole file.
// setMasks, setMask and recreateMaskHist already do their full job (the
// runs need the mask list); the others do nothing yet.

#include "MyImageData.h"

#include "KvTrimapHist.h"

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

void MyImageData::recreateMaskHist() {
  delete m_trimapHist_p;
  m_trimapHist_p = new KvTrimapHist(m_width, m_height);
}

// Filled by the masks: fill.
void MyImageData::resetMaskTo(int) {}
// Filled by the masks: grey display of a mask.
int MyImageData::makeViewMask(QImage*, QImage*) { return 0; }
// Filled by the masks: view redraw.
void MyImageData::doMaskAdjustFeatherSize(float) {}
// Filled by the masks: view redraw.
void MyImageData::doMaskAdjustStrength(float) {}
// Filled by the masks: view redraw.
void MyImageData::doMaskAdjustVignetteSize(float) {}
// Filled by the masks: automatic first mask.
void MyImageData::initMask() {}
// Filled by the masks: mask file writer.
bool MyImageData::saveAlpha(const QString&) { return false; }
// Filled by the masks: mask file reader.
bool MyImageData::loadAlpha(const QString&) { return false; }
// Filled by the masks: fill by kind and record.
void MyImageData::setAlpha(int) {}
// Filled by the masks: gradient line.
void MyImageData::computeGradient(QPoint&, QPoint&, int, int, int) {}
// Filled by the masks: mask history requests.
void MyImageData::trimapHistoryRequest(int) {}
// Filled by the masks: brush dabs.
void MyImageData::onPaintCircle(QPoint&, int, int, bool) {}
// Filled by the masks: selective-adjustment preview while painting.
void MyImageData::onBrushTimerExpiry() {}
