// The curve editor's data model: counting, scaling and resampling the
// histogram, and the colour-modify table.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <numeric>
#include <vector>

#include "curve_editor_test_support.h"
#include "panel/KVColorTransformation.h"

namespace {

struct Fields {
  double red, green, blue, alpha, value;
};

Fields fields(const KVHistogramEntry& e) { return {e.red, e.green, e.blue, e.alpha, e.value}; }

// At 256 by 256 each column is one level and the peak already has the asked height, so the entries
// come back as they were counted.
QVector<KVHistogramEntry> stored(const KVColorTransformation& t) { return t.histogramEntriesForSize(QSize(256, 256)); }

// A histogram with different counts at every level of every channel.
QImage gradientImage() {
  QImage image(64, 48, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // The 3072 pixels give red and green 12 pixels on each level. Blue is 0 along the whole
      // first row and column, which is already 64 + 48 - 1 = 111 pixels, and alpha stays between
      // 156 and 255.
      const int i = y * image.width() + x;
      image.setPixel(x, y, qRgba((i * 7) % 256, (i / 3) % 256, (x * y) % 256, 255 - (i % 100)));
    }
  return image;
}

// A slow reference count through QImage::pixel(), which returns unpremultiplied colours whatever
// the format. It shares the class's scaling, so a comparison with it tests the counting; the
// scaling has its own test.
QVector<KVHistogramEntry> countWithPixel(const QImage& image) {
  QVector<KVHistogramEntry> raw(256);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      raw[qAlpha(p)].alpha += 1;
      raw[qRed(p)].red += 1;
      raw[qGreen(p)].green += 1;
      raw[qBlue(p)].blue += 1;
    }
  return KVColorTransformation::scaleHistogramValuesWithMax(raw, 256);
}

void expectSameHistogram(const QVector<KVHistogramEntry>& a, const QVector<KVHistogramEntry>& b) {
  // Stops this helper before the loop could index past the shorter vector; the calling test goes
  // on.
  ASSERT_EQ(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i) {
    EXPECT_DOUBLE_EQ(a[i].red, b[i].red) << i;
    EXPECT_DOUBLE_EQ(a[i].green, b[i].green) << i;
    EXPECT_DOUBLE_EQ(a[i].blue, b[i].blue) << i;
    EXPECT_DOUBLE_EQ(a[i].alpha, b[i].alpha) << i;
    EXPECT_DOUBLE_EQ(a[i].value, b[i].value) << i;
  }
}

}  // namespace

TEST(ColorTransformationTable, StartsAsIdentityAndResetsOneChannel) {
  KVColorTransformation t;
  for (int i = 0; i < 256; ++i) {
    // The first four channels map a level to a level, while the value channel holds gains, where
    // 1.0 changes nothing.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.colorModEntry(KVChannelIndex(c), i), i);
    EXPECT_EQ(t.colorModEntry(KVValueChannel, i), 1.0);
  }

  for (int i = 0; i < 256; ++i) {
    // No whole number equals 255 minus itself, so every level differs from the identity and a
    // reset of the wrong column would show.
    t.setColorModify(KVRedChannel, i, 255 - i);
    t.setColorModify(KVValueChannel, i, 0.5);
  }
  // The value channel's reset touches only the gains, never a level column.
  t.resetColorModEntry(KVValueChannel);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(t.colorModEntry(KVValueChannel, i), 1.0);
    EXPECT_EQ(t.colorModEntry(KVRedChannel, i), 255 - i);
  }
  t.resetColorModEntry(KVRedChannel);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t.colorModEntry(KVRedChannel, i), i);
}

TEST(ColorTransformationTable, OutOfRangeLevelsAreIgnored) {
  KVColorTransformation t;
  // 256 and -1 lie just outside the levels 0 to 255. Neither write may land on a neighbouring
  // level or column.
  t.setColorModify(KVGreenChannel, 256, 7.0);
  t.setColorModify(KVGreenChannel, -1, 7.0);
  t.setColorModify(KVChannelIndex(5), 10, 7.0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t.colorModEntry(KVGreenChannel, i), i);
  // Reading past the last level gives 0, not the identity value 256.
  EXPECT_EQ(t.colorModEntry(KVGreenChannel, 256), 0.0);
}

TEST(ColorTransformationTable, TransformColor) {
  KVColorTransformation t;
  // Identity: the colour comes back opaque, its alpha ignored.
  EXPECT_EQ(t.transformColor(0x80112233u), 0xFF112233u);

  // Level columns are truncated before the gain; the gain of the colour's
  // brightness (its largest component) scales all three; results clip at 255.
  t.setColorModify(KVRedChannel, 0x11, 40.7);
  t.setColorModify(KVValueChannel, 0x33, 2.5);
  // The input is 17, 34, 51. Red maps to 40.7, is cut to 40 and gives 40 * 2.5 = 100; cutting
  // after the gain would give 101. Green gives 85, and blue 127.5 is cut to 127.
  EXPECT_EQ(t.transformColor(0xFF112233u), qRgb(100, 85, 127));
  t.setColorModify(KVValueChannel, 200, 1.5);
  // The largest component, 200, picks the gain 1.5: 300 and 270 clip to 255, and 10 becomes 15.
  EXPECT_EQ(t.transformColor(qRgb(200, 180, 10)), qRgb(255, 255, 15));
  // The alpha column is never used.
  t.setColorModify(KVAlphaChannel, 255, 0.0);
  EXPECT_EQ(qAlpha(t.transformColor(qRgb(1, 2, 3))), 255);
}

TEST(ColorTransformationCount, SingleColourImageInEveryFormat) {
  curve_test::ensureApplication();
  const int r = 40, g = 100, b = 200;
  const int n = 37 * 11;
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                                QImage::Format_RGB888}) {
    // The odd width matters for RGB888: a row has 37 * 3 = 111 bytes of pixels but takes 112, as
    // QImage aligns rows to four bytes. Counting must step by the row length, not run straight on.
    QImage image(37, 11, format);
    image.fill(QColor(r, g, b));
    KVColorTransformation t;
    int emitted = 0;
    QObject::connect(&t, &KVColorTransformation::histogramChanged, [&] { ++emitted; });
    t.createHistogramFromImage(&image);
    EXPECT_EQ(emitted, 1);

    const QVector<KVHistogramEntry> h = stored(t);
    ASSERT_EQ(h.size(), 256);
    for (int i = 0; i < 256; ++i) {
      SCOPED_TRACE(testing::Message() << "format " << format << " level " << i);
      const Fields f = fields(h[i]);
      // All 407 pixels share one level in each channel, so that level is the peak and scales to
      // 256.
      EXPECT_EQ(f.red, i == r ? 256.0 : 0.0);
      EXPECT_EQ(f.green, i == g ? 256.0 : 0.0);
      EXPECT_EQ(f.blue, i == b ? 256.0 : 0.0);
      EXPECT_EQ(f.alpha, i == 255 ? 256.0 : 0.0);
      // The value field keeps the unscaled count of 407. Level 255 holds only alpha, which does
      // not enter it, so it stays 0 there.
      EXPECT_EQ(f.value, (i == r || i == g || i == b) ? double(n) : 0.0);
    }
  }
}

TEST(ColorTransformationCount, PremultipliedPixelsAreCountedUnpremultiplied) {
  QImage straight(8, 8, QImage::Format_ARGB32);
  straight.fill(qRgba(200, 100, 40, 128));
  // Premultiplying stores red as about 200 * 128 / 255 = 100, so a count of the raw bytes would
  // land near level 100. Rounding on the way back may shift it by one.
  const QImage premultiplied = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  KVColorTransformation t;
  t.createHistogramFromImage(&premultiplied);
  const QVector<KVHistogramEntry> h = stored(t);
  int redLevel = -1;
  for (int i = 0; i < 256; ++i)
    if (h[i].red > 0) redLevel = i;
  EXPECT_NEAR(redLevel, 200, 1);
  EXPECT_EQ(h[128].alpha, 256.0);
}

TEST(ColorTransformationCount, ImageWithoutAlphaCountsOpaque) {
  // RGB32 over a buffer whose unused byte is 0: still alpha 255.
  std::vector<quint32> words(12, 0x00102030u);
  // This QImage constructor uses the buffer without copying it, so words must outlive the image.
  const QImage image(reinterpret_cast<const uchar*>(words.data()), 4, 3, QImage::Format_RGB32);
  KVColorTransformation t;
  t.createHistogramFromImage(&image);
  const QVector<KVHistogramEntry> h = stored(t);
  EXPECT_EQ(h[255].alpha, 256.0);
  EXPECT_EQ(h[0].alpha, 0.0);
  EXPECT_EQ(h[0x10].red, 256.0);
}

TEST(ColorTransformationCount, EmptyAndTransparentImages) {
  KVColorTransformation t;
  int emitted = 0;
  QObject::connect(&t, &KVColorTransformation::histogramChanged, [&] { ++emitted; });

  // Black and transparent: every count at level 0, still scaled to 256.
  QImage clear(5, 4, QImage::Format_ARGB32);
  clear.fill(qRgba(0, 0, 0, 0));
  t.createHistogramFromImage(&clear);
  QVector<KVHistogramEntry> h = stored(t);
  EXPECT_EQ(h[0].red, 256.0);
  EXPECT_EQ(h[0].blue, 256.0);
  EXPECT_EQ(h[0].alpha, 256.0);
  // The unscaled count: 5 * 4 = 20 pixels.
  EXPECT_EQ(h[0].value, 20.0);

  // No pixels: peak 0, every field stays 0.
  const QImage none;
  t.createHistogramFromImage(&none);
  h = stored(t);
  ASSERT_EQ(h.size(), 256);
  for (const KVHistogramEntry& e : h) EXPECT_EQ(e.red + e.green + e.blue + e.alpha + e.value, 0.0);
  t.createHistogramFromImage(nullptr);
  t.createHistogramFrom32ARGB(nullptr, 10, 10, 40);
  // If the zero width were overlooked, this pixel would be counted at red level 1, which is
  // checked below.
  uchar pixel[4] = {255, 1, 2, 3};
  t.createHistogramFrom32ARGB(pixel, 0, 1, 4);
  EXPECT_EQ(stored(t)[1].red, 0.0);
  // One signal for each of the five calls, including those with nothing to count, because they
  // also replace the histogram with zeros.
  EXPECT_EQ(emitted, 5);
}

TEST(ColorTransformationCount, RawBufferAndScanLinesAgreeWithPerPixelCount) {
  curve_test::ensureApplication();
  // A real photograph where the documentation package has one.
  QImage photo(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/baboon.jpg"));
  if (photo.isNull()) photo = gradientImage();
  // scaled() ignores the aspect ratio by default, so the image is 97 by 61 whichever source was
  // used.
  photo = photo.scaled(97, 61).convertToFormat(QImage::Format_ARGB32);
  const QVector<KVHistogramEntry> reference = countWithPixel(photo);

  KVColorTransformation fromImage;
  fromImage.createHistogramFromImage(&photo);
  expectSameHistogram(stored(fromImage), reference);

  // Bytes alpha, red, green, blue with padding at the end of every row.
  const int stride = photo.width() * 4 + 12;
  std::vector<uchar> raw(size_t(stride) * photo.height(), 0xEE);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) {
      const QRgb p = photo.pixel(x, y);
      uchar* d = &raw[size_t(y) * stride + size_t(x) * 4];
      d[0] = uchar(qAlpha(p));
      d[1] = uchar(qRed(p));
      d[2] = uchar(qGreen(p));
      d[3] = uchar(qBlue(p));
    }
  KVColorTransformation fromBuffer;
  fromBuffer.createHistogramFrom32ARGB(raw.data(), photo.width(), photo.height(), stride);
  expectSameHistogram(stored(fromBuffer), reference);
}

TEST(ColorTransformationScale, PeakOfColourChannelsOnly) {
  QVector<KVHistogramEntry> source(3);
  source[0].red = 10;
  source[0].alpha = 1000;  // alpha takes no part in the peak
  source[1].green = 40;
  source[2].blue = 20;
  source[2].value = 999;  // the value field is recomputed, not scaled
  // The peak is green's 40, so the factor is 100 / 40 = 2.5. Alpha follows the same factor and may
  // pass the maximum: 1000 becomes 2500. The value field becomes the largest unscaled colour, so
  // the 999 is replaced by 20.
  const QVector<KVHistogramEntry> scaled = KVColorTransformation::scaleHistogramValuesWithMax(source, 100);
  ASSERT_EQ(scaled.size(), 3);
  EXPECT_DOUBLE_EQ(scaled[0].red, 25);
  EXPECT_DOUBLE_EQ(scaled[0].alpha, 2500);
  EXPECT_DOUBLE_EQ(scaled[1].green, 100);
  EXPECT_DOUBLE_EQ(scaled[2].blue, 50);
  EXPECT_DOUBLE_EQ(scaled[0].value, 10);
  EXPECT_DOUBLE_EQ(scaled[1].value, 40);
  EXPECT_DOUBLE_EQ(scaled[2].value, 20);

  // With a peak of 0 there is nothing to divide by; a NaN would fail the comparison below.
  const QVector<KVHistogramEntry> zeros =
      KVColorTransformation::scaleHistogramValuesWithMax(KVColorTransformation::initializedHistogramVector(4, 0.0), 100);
  for (const KVHistogramEntry& e : zeros) EXPECT_EQ(e.red + e.alpha + e.value, 0.0);
}

TEST(ColorTransformationResample, EmptyZeroAndFullSize) {
  KVColorTransformation t;
  // Before any image is counted, the asked width still gives that many columns, all zero.
  const QVector<KVHistogramEntry> before = t.histogramEntriesForSize(QSize(163, 163));
  ASSERT_EQ(before.size(), 163);
  for (const KVHistogramEntry& e : before) EXPECT_EQ(e.red + e.green + e.blue + e.alpha + e.value, 0.0);

  const QImage image = gradientImage();
  t.createHistogramFromImage(&image);
  // A width of zero or less gives an empty vector.
  EXPECT_TRUE(t.histogramEntriesForSize(QSize(0, 100)).isEmpty());
  EXPECT_TRUE(t.histogramEntriesForSize(QSize(-3, 100)).isEmpty());
  expectSameHistogram(t.histogramEntriesForSize(QSize(256, 256)), countWithPixel(image));
}

TEST(ColorTransformationResample, HalfAndDoubleWidth) {
  const QImage image = gradientImage();
  KVColorTransformation t;
  t.createHistogramFromImage(&image);
  const QVector<KVHistogramEntry> source = stored(t);

  // 128 columns: column j sums levels 2j and 2j + 1, then is scaled.
  QVector<KVHistogramEntry> sums(128);
  // The width sets the number of columns and the height the peak they are scaled to. The sums are
  // built from stored entries, so the expected value fields come from those too.
  for (int j = 0; j < 128; ++j) {
    addFractionalHistogramValues(&sums[j], &source[2 * j], 1.0);
    addFractionalHistogramValues(&sums[j], &source[2 * j + 1], 1.0);
  }
  expectSameHistogram(t.histogramEntriesForSize(QSize(128, 90)),
                      KVColorTransformation::scaleHistogramValuesWithMax(sums, 90));

  // 512 columns: columns 2k and 2k + 1 each take half of level k.
  QVector<KVHistogramEntry> halves(512);
  for (int k = 0; k < 256; ++k) {
    addFractionalHistogramValues(&halves[2 * k], &source[k], 0.5);
    addFractionalHistogramValues(&halves[2 * k + 1], &source[k], 0.5);
  }
  expectSameHistogram(t.histogramEntriesForSize(QSize(512, 300)),
                      KVColorTransformation::scaleHistogramValuesWithMax(halves, 300));
}

TEST(ColorTransformationResample, FractionalWidthsKeepTheWholeMass) {
  const QImage image = gradientImage();
  KVColorTransformation t;
  t.createHistogramFromImage(&image);
  const QVector<KVHistogramEntry> source = stored(t);
  const double total = std::accumulate(source.begin(), source.end(), 0.0,
                                       [](double s, const KVHistogramEntry& e) { return s + e.red; });

  // Apart from the widths' direction, 163, 100 and 7 narrowing and 257 and 1000 widening, none
  // fits 256 evenly, so levels have to be split across column borders.
  for (int w : {163, 100, 257, 1000, 7}) {
    SCOPED_TRACE(w);
    const int h = 163;
    const QVector<KVHistogramEntry> bins = t.histogramEntriesForSize(QSize(w, h));
    ASSERT_EQ(bins.size(), w);
    // The value field keeps each column's unscaled largest colour, so the
    // scaling can be undone: every level must be shared out exactly once.
    double peak = 0.0;
    for (const KVHistogramEntry& e : bins) peak = std::max(peak, e.value);
    double mass = 0.0;
    double highest = 0.0;
    for (const KVHistogramEntry& e : bins) {
      // Scaling multiplied by h / peak, so multiplying by peak / h gives back the column's
      // unscaled red.
      mass += e.red * peak / h;
      highest = std::max({highest, e.red, e.green, e.blue});
    }
    EXPECT_NEAR(mass, total, total * 1e-5);
    // The tallest colour column must reach exactly the asked height of 163.
    EXPECT_DOUBLE_EQ(highest, h);
  }
}
