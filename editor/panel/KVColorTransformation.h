#pragma once

// Data model of the curve editor: the histogram of the image the editor is
// shown for (256 levels per channel) and the 256-level colour-modify table
// that the editor fills from the user's curves.

#include <QObject>
#include <QSize>
#include <QVector>

#include <array>
#include <memory>

class QImage;

// Curve channel code used throughout the curve editor.
enum KVChannelIndex : int {
  KVRedChannel = 0,
  KVGreenChannel = 1,
  KVBlueChannel = 2,
  KVAlphaChannel = 3,
  KVValueChannel = 4
};

constexpr int kKVChannelCount = 5;
constexpr int kKVColorLevels = 256;

// One histogram level (or display column), fields in channel order.
struct KVHistogramEntry {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 0.0;
  double value = 0.0;
};

// Adds `fraction` of every field of `src` to `dst`.
void addFractionalHistogramValues(KVHistogramEntry* dst, const KVHistogramEntry* src, double fraction);

class KVColorTransformation : public QObject {
  Q_OBJECT

 public:
  explicit KVColorTransformation(QObject* parent = nullptr);
  ~KVColorTransformation() override;

  void resetColorModEntries();
  void resetColorModEntry(KVChannelIndex channel);
  // Entry [level][channel] = value; levels outside 0..255 and unknown
  // channels are ignored.
  void setColorModify(KVChannelIndex channel, int level, double value);
  // Entry [level][channel], 0.0 for levels or channels out of range.
  double colorModEntry(KVChannelIndex channel, int level) const;

  // Applies the table to one colour; the result is opaque ARGB32.
  unsigned int transformColor(unsigned int rgb) const;

  // Count a new histogram, store it and emit histogramChanged().
  void createHistogramFromImage(const QImage* image);
  // Raw buffer of height rows of width pixels, bytes A, R, G, B per pixel,
  // each row bytesPerRow after the previous one.
  void createHistogramFrom32ARGB(unsigned char* data, int width, int height, int bytesPerRow);

  QVector<KVHistogramEntry> histogramEntriesForSize(QSize size) const;

  static QVector<KVHistogramEntry> initializedHistogramVector(int count, double value);
  static QVector<KVHistogramEntry> scaleHistogramValuesWithMax(const QVector<KVHistogramEntry>& source,
                                                               double maximum);

 signals:
  void histogramChanged();

 private:
  // Pixel counts per colour channel (red, green, blue, alpha) and level.
  using LevelCounts = std::array<std::array<quint64, kKVColorLevels>, 4>;
  void storeCounts(const LevelCounts& counts);

  QVector<KVHistogramEntry> histogram;
  std::unique_ptr<std::array<std::array<double, kKVChannelCount>, kKVColorLevels>> colorModEntries;
};
