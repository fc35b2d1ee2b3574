/*
 * Keeps one shared set of pixmap copies, each deleted when replaced, removed or cleared.
 */
#include "presets/KVPreviewCache.h"

#include <QPixmap>

KVPreviewCache* KVPreviewCache::mInstance = nullptr;

KVPreviewCache* KVPreviewCache::instance() {
  if (!mInstance) mInstance = new KVPreviewCache();
  return mInstance;
}

KVPreviewCache::~KVPreviewCache() { clearCache(); }

void KVPreviewCache::insert(int puid, const QPixmap* pixmap) {
  if (!pixmap || previews.size() >= kMaxEntries) return;
  // Copied before the old entry is deleted, since the caller may pass the very pixmap getPreview
  // returned.
  QPixmap* copy = new QPixmap(*pixmap);
  delete previews.value(puid, nullptr);
  previews.insert(puid, copy);
}

void KVPreviewCache::remove(int puid) { delete previews.take(puid); }

void KVPreviewCache::clearCache() {
  qDeleteAll(previews);
  previews.clear();
}
