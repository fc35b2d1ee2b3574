#pragma once
// Process-wide table of preset preview pixmaps by PUID. The cache owns
// copies of what it is given and holds at most 1000 of them; once full it
// refuses new ones until remove or clearCache makes room.

#include <QHash>
#include <QObject>

class QPixmap;

class KVPreviewCache : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxEntries = 1000;

  static KVPreviewCache* instance();

  // Stores a copy under puid, replacing (and deleting) an earlier one;
  // nothing when the cache is full.
  void insert(int puid, const QPixmap* pixmap);
  // The cached pixmap, owned by the cache, or null.
  QPixmap* getPreview(int puid) const { return previews.value(puid, nullptr); }
  bool previewExists(int puid) const { return previews.contains(puid); }
  void remove(int puid);
  void clearCache();

 private:
  KVPreviewCache() = default;
  ~KVPreviewCache() override;

  static KVPreviewCache* mInstance;
  QHash<int, QPixmap*> previews;
};
