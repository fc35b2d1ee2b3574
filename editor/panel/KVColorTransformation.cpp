/*
 * Maps colours through a table with one entry per level and channel, and keeps a histogram for
 * display. Both ways of counting an image end in storeCounts, which scales the counts, stores them
 * and emits histogramChanged. histogramEntriesForSize then resamples the stored histogram to the
 * width and height of a drawing area. The mapping and the histogram do not influence each other.
 */
#include "KVColorTransformation.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Needed although callers pass an enum: a cast can put any number into it, and the channel is used
// as an array index.
bool validChannel(int channel) { return channel >= 0 && channel < kKVChannelCount; }

bool validLevel(int level) { return level >= 0 && level < kKVColorLevels; }

// Adds one row of pixels stored as the bytes alpha, red, green, blue.
inline void countBytesARGB(const uchar* p, int width, std::array<std::array<quint64, kKVColorLevels>, 4>& counts) {
  for (int x = 0; x < width; ++x, p += 4) {
    ++counts[KVAlphaChannel][p[0]];
    ++counts[KVRedChannel][p[1]];
    ++counts[KVGreenChannel][p[2]];
    ++counts[KVBlueChannel][p[3]];
  }
}

}  // namespace

void addFractionalHistogramValues(KVHistogramEntry* dst, const KVHistogramEntry* src, double fraction) {
  dst->red += src->red * fraction;
  dst->green += src->green * fraction;
  dst->blue += src->blue * fraction;
  dst->alpha += src->alpha * fraction;
  dst->value += src->value * fraction;
}

KVColorTransformation::KVColorTransformation(QObject* parent)
    : QObject(parent),
      colorModEntries(std::make_unique<std::array<std::array<double, kKVChannelCount>, kKVColorLevels>>()) {
  resetColorModEntries();
}

KVColorTransformation::~KVColorTransformation() = default;

void KVColorTransformation::resetColorModEntries() {
  for (int c = 0; c < kKVChannelCount; ++c) resetColorModEntry(static_cast<KVChannelIndex>(c));
}

// Colour and alpha entries are output levels, so level 200 resets to 200. Value entries are
// factors, so they reset to 1.0.
void KVColorTransformation::resetColorModEntry(KVChannelIndex channel) {
  if (!validChannel(channel)) return;
  auto& table = *colorModEntries;
  for (int i = 0; i < kKVColorLevels; ++i) table[i][channel] = channel == KVValueChannel ? 1.0 : double(i);
}

void KVColorTransformation::setColorModify(KVChannelIndex channel, int level, double value) {
  if (!validChannel(channel) || !validLevel(level)) return;
  (*colorModEntries)[level][channel] = value;
}

// Out of range gives 0.0, which a valid entry can hold too.
double KVColorTransformation::colorModEntry(KVChannelIndex channel, int level) const {
  if (!validChannel(channel) || !validLevel(level)) return 0.0;
  return (*colorModEntries)[level][channel];
}

// The brightest source component picks the gain, which then applies to all three mapped colours.
// With colour entries at their defaults and a value entry of 1.5 at level 100, (100, 50, 20)
// becomes (150, 75, 30). The alpha entries are not used, and the result is opaque.
unsigned int KVColorTransformation::transformColor(unsigned int rgb) const {
  const auto& table = *colorModEntries;
  const int r = qRed(rgb);
  const int g = qGreen(rgb);
  const int b = qBlue(rgb);
  const double gain = table[std::max({r, g, b})][KVValueChannel];
  auto apply = [gain](double level) {
    // The level loses its fraction before the gain: 100.9 at gain 1.5 gives 150, not 151. Clamping
    // comes last, so 200 at 1.5 ends at 255.
    const double out = std::trunc(std::trunc(level) * gain);
    return int(std::clamp(out, 0.0, 255.0));
  };
  return qRgb(apply(table[r][KVRedChannel]), apply(table[g][KVGreenChannel]), apply(table[b][KVBlueChannel]));
}

// A null or empty image still stores a histogram, all zero, and still emits the signal.
void KVColorTransformation::createHistogramFromImage(const QImage* image) {
  LevelCounts counts{};
  if (image && !image->isNull()) {
    // Count straight from ARGB32 scan lines (0xAARRGGBB words); other formats,
    // premultiplied ones included, are converted first.
    const QImage argb = image->format() == QImage::Format_ARGB32 || image->format() == QImage::Format_RGB32
                            ? *image
                            : image->convertToFormat(QImage::Format_ARGB32);
    // An image without alpha reads alpha 255, whatever its unused byte holds.
    const QRgb opaque = argb.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    const int width = argb.width();
    for (int y = 0; y < argb.height(); ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        const QRgb px = line[x] | opaque;
        ++counts[KVAlphaChannel][qAlpha(px)];
        ++counts[KVRedChannel][qRed(px)];
        ++counts[KVGreenChannel][qGreen(px)];
        ++counts[KVBlueChannel][qBlue(px)];
      }
    }
  }
  storeCounts(counts);
}

// Reads bytes in memory order, so the result does not depend on the machine's byte order.
// bytesPerRow may exceed four times the width when rows are padded.
void KVColorTransformation::createHistogramFrom32ARGB(unsigned char* data, int width, int height,
                                                      int bytesPerRow) {
  LevelCounts counts{};
  if (data && width > 0 && height > 0) {
    // Widened before multiplying, so the offset of a late row in a large image does not overflow
    // int.
    for (int y = 0; y < height; ++y) countBytesARGB(data + ptrdiff_t(y) * bytesPerRow, width, counts);
  }
  storeCounts(counts);
}

void KVColorTransformation::storeCounts(const LevelCounts& counts) {
  QVector<KVHistogramEntry> raw = initializedHistogramVector(kKVColorLevels, 0.0);
  for (int i = 0; i < kKVColorLevels; ++i) {
    raw[i].red = double(counts[KVRedChannel][i]);
    raw[i].green = double(counts[KVGreenChannel][i]);
    raw[i].blue = double(counts[KVBlueChannel][i]);
    raw[i].alpha = double(counts[KVAlphaChannel][i]);
  }
  histogram = scaleHistogramValuesWithMax(raw, double(kKVColorLevels));
  emit histogramChanged();
}

QVector<KVHistogramEntry> KVColorTransformation::initializedHistogramVector(int count, double value) {
  KVHistogramEntry e;
  e.red = e.green = e.blue = e.alpha = e.value = value;
  return QVector<KVHistogramEntry>(std::max(count, 0), e);
}

// Scales so that the largest red, green or blue count reaches maximum: a peak of 50 and a maximum
// of 100 double every count. Alpha has no part in the peak and can therefore end above maximum.
// The value field takes the entry's largest colour before scaling.
QVector<KVHistogramEntry> KVColorTransformation::scaleHistogramValuesWithMax(
    const QVector<KVHistogramEntry>& source, double maximum) {
  QVector<KVHistogramEntry> result = initializedHistogramVector(source.size(), 0.0);
  double peak = 0.0;
  for (int i = 0; i < source.size(); ++i) {
    const KVHistogramEntry& s = source[i];
    result[i].value = std::max({0.0, s.red, s.green, s.blue});
    peak = std::max(peak, result[i].value);
  }
  // Without any colour count there is nothing to divide by, and the scaled fields stay zero.
  if (peak != 0.0) {
    const double factor = maximum / peak;
    for (int i = 0; i < source.size(); ++i) {
      result[i].red = source[i].red * factor;
      result[i].green = source[i].green * factor;
      result[i].blue = source[i].blue * factor;
      result[i].alpha = source[i].alpha * factor;
    }
  }
  return result;
}

QVector<KVHistogramEntry> KVColorTransformation::histogramEntriesForSize(QSize size) const {
  const int w = std::max(size.width(), 0);
  if (histogram.isEmpty()) return initializedHistogramVector(w, 0.0);
  // The stored histogram is already scaled to this height and has one entry per level.
  if (w == kKVColorLevels && size.height() == kKVColorLevels) return histogram;
  if (w == 0) return {};

  // Each display column covers `step` levels; it takes every level it
  // overlaps, weighted by the length of the overlap.
  const double step = double(float(kKVColorLevels) / float(w));
  const int levels = histogram.size();
  QVector<KVHistogramEntry> bins = initializedHistogramVector(w, 0.0);
  double pos = 0.0;
  for (int j = 0; j < w; ++j) {
    const double end = pos + step;
    int k = int(std::trunc(pos));
    // Summed steps carry rounding errors, so a late column could start past the last level; it
    // then stays zero.
    if (k >= levels) break;
    // With 256 levels and 100 columns the step is 2.56. Column 0 takes levels 0 and 1 whole and
    // 0.56 of level 2; column 1 starts with the other 0.44, takes 3 and 4 whole and 0.12 of level
    // 5. The minimum covers columns narrower than one level.
    addFractionalHistogramValues(&bins[j], &histogram[k], std::min(end, double(k + 1)) - pos);
    for (++k; k < levels && k + 1 <= end; ++k) addFractionalHistogramValues(&bins[j], &histogram[k], 1.0);
    if (k < levels && k < end) addFractionalHistogramValues(&bins[j], &histogram[k], end - k);
    pos = end;
  }
  // Scaled again because merging levels changes the peak; the tallest colour bar now fills the
  // height.
  return scaleHistogramValuesWithMax(bins, size.height());
}
