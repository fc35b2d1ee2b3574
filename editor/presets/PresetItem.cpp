/*
 * Keeps a preset's data in a list item and derives values from it: an id hashed from texts and
 * time, a thumbnail cached under that id, and colours parsed from the palette text. The order of
 * calls matters: puid has to be settled before getThumbPixmap, and setColors has to run before
 * weightedColors. Setting mainWindow before setColors lets the colours be converted.
 */
#include "presets/PresetItem.h"

#include <QHash>
#include <QLocale>
#include <QPixmap>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include "presets/KVPreviewCache.h"
#include "presets/KvPresetWindowInterface.h"

namespace {

QTime systemTime() { return QTime::currentTime(); }

PresetItem::Clock gClock = &systemTime;

// One palette channel: a non-number reads 0; the low 8 bits are kept.
uchar channel(const QStringList& pieces, int i) {
  if (i >= pieces.size()) return 0;
  return static_cast<uchar>(pieces.at(i).toInt() & 0xff);
}

}  // namespace

void PresetItem::setClock(Clock clock) { gClock = clock ? clock : &systemTime; }

PresetItem::PresetItem()
    : QListWidgetItem(nullptr, 0),
      workflow(QString::fromLatin1(kProductKey)),
      locale(QLocale::system().name()) {
  std::memset(&params, 0, sizeof params);
}

// Fields are listed by hand, so a new one must be added here or copies get its default. The groups
// in paramsMap are shared with the original, not duplicated, and the copy belongs to no list
// widget.
PresetItem::PresetItem(const PresetItem& other)
    : QListWidgetItem(other),
      params(other.params),
      paramGroups(other.paramGroups),
      name(other.name),
      title(other.title),
      author(other.author),
      authorId(other.authorId),
      webUrl(other.webUrl),
      description(other.description),
      seqNum(other.seqNum),
      modifiable(other.modifiable),
      thumbUrl(other.thumbUrl),
      creationDate(other.creationDate),
      goodFor(other.goodFor),
      alsoGoodFor(other.alsoGoodFor),
      myRating(other.myRating),
      sharedRating(other.sharedRating),
      category(other.category),
      listIndex(other.listIndex),
      puid(other.puid),
      workflow(other.workflow),
      locale(other.locale),
      filePath(other.filePath),
      collection(other.collection),
      xml(other.xml),
      colorWeights(other.colorWeights),
      colorModel(other.colorModel),
      colorPalette(other.colorPalette),
      paletteColors(other.paletteColors),
      filter(other.filter),
      paramsMap(other.paramsMap),
      colorVariance(other.colorVariance),
      lumVariance(other.lumVariance),
      mainWindow(other.mainWindow) {}

PresetItem::~PresetItem() = default;

int PresetItem::getPUID(int variant) {
  puid = -1;
  QString text = name + author + description + creationDate + gClock().toString(QStringLiteral("HH:mm:ss")) +
                 QString::fromLatin1(kProductKey) + collection + QLocale::system().name();
  if (variant > 0) text += QLatin1Char('#') + QString::number(variant);
  // The fixed seed keeps Qt's random per-process hash seed out of the id. The unsigned hash is
  // stored as an int, so ids can be negative.
  puid = static_cast<int>(qHash(text, 0));
  return puid;
}

QPixmap* PresetItem::getThumbPixmap() {
  KVPreviewCache* cache = KVPreviewCache::instance();
  if (QPixmap* cached = cache->getPreview(puid)) return cached;
  if (!mainWindow) return nullptr;
  const QImage image = mainWindow->procPresetThumbView(this);
  if (image.isNull()) return nullptr;
  const int side = mainWindow->previewSize();
  // The longer side becomes the preview size: with a side of 150, a 300 by 200 image shrinks to
  // 150 by 100.
  QPixmap pixmap = QPixmap::fromImage(image).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  cache->insert(puid, &pixmap);
  // The local pixmap ends with this method, so the pointer handed out has to be the cache's own.
  return cache->getPreview(puid);
}

void PresetItem::setParams(const piParam* block) {
  if (block) params = *block;
}

void PresetItem::setParams(const QByteArray& blob) {
  const size_t n = std::min(static_cast<size_t>(blob.size()), sizeof params);
  std::memset(&params, 0, sizeof params);
  if (n > 0) std::memcpy(&params, blob.constData(), n);
}

void PresetItem::setColors(const QString& text) {
  colorPalette = text.trimmed();
  const QStringList parts = colorPalette.split(QStringLiteral("  "), Qt::KeepEmptyParts);
  // The text is already stored at this point; with any other number of entries the earlier colours
  // stay.
  if (parts.size() != 5) return;
  paletteColors.clear();
  for (const QString& part : parts) {
    const QStringList pieces = part.trimmed().split(QLatin1Char(','), Qt::KeepEmptyParts);
    // The bytes run blue, green, red, alpha: "10,20,30" becomes 30, 20, 10, 255, and the QColor
    // below reads them back in reverse. Without a mainWindow the copy in dst passes unchanged.
    uchar src[4] = {channel(pieces, 2), channel(pieces, 1), channel(pieces, 0), 255};
    uchar dst[4] = {src[0], src[1], src[2], src[3]};
    if (mainWindow) mainWindow->prophotoToDeviceOrSRGB(src, dst);
    paletteColors.append(QColor(dst[2], dst[1], dst[0], 255));
  }
}

QMap<float, QColor> PresetItem::weightedColors() const {
  QMap<float, QColor> result;
  const QStringList parts = colorWeights.trimmed().split(QLatin1Char(' '), Qt::KeepEmptyParts);
  // A weight without a palette colour is skipped.
  const int n = std::min(parts.size(), paletteColors.size());
  // The weight is the map key, so of two equal weights the later colour wins: "0.2 0.2 0.6" gives
  // two entries.
  for (int i = 0; i < n; ++i) result.insert(parts.at(i).toFloat(), paletteColors.at(i));
  return result;
}

void PresetItem::setDataFromDlg(const KvSavePresetValues& dlg) {
  author = dlg.author.simplified();
  authorId = dlg.authorId;
  // An empty id leaves webUrl as it was.
  if (!authorId.isEmpty())
    webUrl = QSettings().value(QString::fromLatin1(kAccountUrlKey), QString()).toString() + authorId +
             QStringLiteral("/");
  description = dlg.description;
  goodFor = dlg.keywords;
  alsoGoodFor = dlg.alsoGoodFor;
}
