// Mask files: saving as an 8-bit grey TIFF with the codes 0 and 1 traded,
// and loading back through the custom-mask library, here the test double
// "kvieffecta11" built beside these tests. The library is taken only from
// the library folder by absolute path; every record the load hands back is
// released, also after a failure.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLibrary>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <set>

#include "kvimlibCustomMask.h"
#include "mainwindow/KvCustomMaskLibrary.h"
#include "mainwindow/KvTrimapHist.h"
#include "myimagedata_test_support.h"

using namespace myimgtest;

namespace {

const QString kWith = QStringLiteral(KV_MASKLIB_DIR);
const QString kWithout = QStringLiteral(KV_MASKLIB_NOFUNC_DIR);

bool tiffWritable() { return QImageWriter::supportedImageFormats().contains("tiff"); }

// The four codes in vertical bands.
void fillCodes(QImage& mask) {
  static const uchar codes[] = {0, 1, 126, 255};
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x) mask.scanLine(y)[x] = codes[(x * 4) / mask.width()];
}

std::set<int> valuesOf(const QImage& image) {
  std::set<int> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) seen.insert(image.constScanLine(y)[x]);
  return seen;
}

// A grey file of its own size, every pixel value.
QString writeGrey(const QString& path, int width, int height, uchar value) {
  QImage file(width, height, QImage::Format_Grayscale8);
  file.fill(value);
  return file.save(path, "TIFF") ? path : QString();
}

size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class MaskFiles : public testing::Test, public ImageDataFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tiffWritable()) << "Qt's TIFF image-format plug-in is missing (package qt5-image-formats-plugins)";
    ASSERT_TRUE(dir.isValid());
    setUp(64, 48);
    kvSetCustomMaskLibraryFolder(kWith);
  }
  void TearDown() override { kvSetCustomMaskLibraryFolder(QString()); }
  QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir;
};

TEST_F(MaskFiles, SavedFileTradesCutAndZeroAndLoadsBackTheSameCodes) {
  fillCodes(mask);
  const QImage painted = mask.copy();
  ASSERT_TRUE(data->saveAlpha(file("mask.tif")));

  QImageReader reader(file("mask.tif"));
  EXPECT_EQ(reader.format(), QByteArray("tiff"));
  const QImage saved = reader.read().convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(saved.size(), QSize(64, 48));
  for (int band = 0; band < 4; ++band) {
    static const int want[] = {1, 0, 126, 255};
    EXPECT_EQ(saved.constScanLine(10)[band * 16 + 3], want[band]) << band;
  }
  EXPECT_EQ(mask, painted) << "saving leaves the mask as it was";

  mask.fill(77);
  {
    int updates = 0;
    QObject ctx;
    QObject::connect(data.get(), static_cast<void (MyImageData::*)(QRect&)>(&MyImageData::updateView), &ctx,
                     [&](QRect&) { ++updates; });
    ASSERT_TRUE(data->loadAlpha(file("mask.tif")));
    EXPECT_EQ(updates, 1);
  }
  for (int y = 0; y < 48; ++y)
    ASSERT_EQ(0, memcmp(mask.constScanLine(y), painted.constScanLine(y), 64)) << "row " << y;
  // The loaded mask is recorded as a state of the history.
  data->setAlpha(1);
  EXPECT_EQ(data->trimapHist()->status(), 1);
}

TEST_F(MaskFiles, SaveThatQtCannotWriteFails) {
  EXPECT_FALSE(data->saveAlpha(dir.filePath(QStringLiteral("no/such/folder/mask.tif"))));
  QImage noMask;
  data->setMasks(&noMask, &maskRecord, maskList);
  EXPECT_FALSE(data->saveAlpha(file("mask.tif")));
  EXPECT_FALSE(QFile::exists(file("mask.tif")));
}

TEST_F(MaskFiles, FileOfAnotherSizeIsResampledToTheImage) {
  // The loader resizes the file to the image the mask belongs to.
  ASSERT_FALSE(writeGrey(file("big.tif"), 128, 96, 200).isEmpty());
  ASSERT_TRUE(data->loadAlpha(file("big.tif")));
  EXPECT_EQ(valuesOf(mask), std::set<int>{200});
}

TEST_F(MaskFiles, FailedLoadsLeaveTheMaskAsItWas) {
  ASSERT_FALSE(writeGrey(file("good.tif"), 64, 48, 200).isEmpty());
  QTemporaryDir empty;
  fillCodes(mask);
  const QImage before = mask.copy();
  const KVROI full = maskRecord.origImInfo;

  struct Case {
    const char* what;
    QString folder;
    QString path;
    int extraWidth;  // a first mask record that says another image size
  };
  const Case cases[] = {
      {"library missing", empty.path(), file("good.tif"), 0},
      {"library without the function", kWithout, file("good.tif"), 0},
      {"relative library folder", QStringLiteral("lib"), file("good.tif"), 0},
      {"unreadable file: the double returns -6", kWith, file("none.tif"), 0},
      {"not an image", kWith, kWith + QStringLiteral("/libkvieffecta11.so"), 0},
      {"received record of another size", kWith, file("good.tif"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvSetCustomMaskLibraryFolder(c.folder);
    maskRecord.origImInfo = full;
    maskRecord.origImInfo.width += c.extraWidth;
    EXPECT_FALSE(data->loadAlpha(c.path));
    EXPECT_EQ(mask, before);
  }
  maskRecord.origImInfo = full;
  EXPECT_EQ(data->trimapHist()->status(), 0) << "nothing was recorded";
  // Without a first mask record there is nothing to size the load by.
  kvSetCustomMaskLibraryFolder(kWith);
  KVPImage* none[MyImageData::kMaskCount] = {};
  data->setMasks(&mask, &maskRecord, none);
  EXPECT_FALSE(data->loadAlpha(file("good.tif")));
  EXPECT_EQ(mask, before);
}

TEST_F(MaskFiles, LibraryIsTakenOnlyFromTheLibraryFolderByAbsolutePath) {
  // A copy of a working library in the current folder is never loaded.
  QTemporaryDir here, empty;
  const QString planted = here.filePath(QStringLiteral("libkvieffecta11.so"));
  ASSERT_TRUE(QFile::copy(kWith + QStringLiteral("/libkvieffecta11.so"), planted));
  ASSERT_FALSE(writeGrey(file("good.tif"), 64, 48, 200).isEmpty());
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(here.path()));
  kvSetCustomMaskLibraryFolder(empty.path());
  const bool loaded = data->loadAlpha(file("good.tif"));
  kvSetCustomMaskLibraryFolder(QStringLiteral("."));
  const bool loadedDot = data->loadAlpha(file("good.tif"));
  QDir::setCurrent(previous);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(loadedDot);
  EXPECT_FALSE(QLibrary(planted).isLoaded());

  // The program's own folder is absolute, and the path is inside it.
  kvSetCustomMaskLibraryFolder(QString());
  EXPECT_TRUE(QDir::isAbsolutePath(kvCustomMaskLibraryFolder()));
  EXPECT_EQ(QFileInfo(kvCustomMaskLibraryPath()).absolutePath(), QDir::cleanPath(kvCustomMaskLibraryFolder()));
  EXPECT_EQ(QFileInfo(kvCustomMaskLibraryPath()).fileName(), QStringLiteral("libkvieffecta11.so"));
}

// The program's library folder holds the real library, which forwards to
// the imaging library the editor links.
TEST_F(MaskFiles, LoadsThroughTheRealLibraryInTheProgramsLibraryFolder) {
  kvSetCustomMaskLibraryFolder(QString());
  ASSERT_TRUE(QFileInfo::exists(kvCustomMaskLibraryPath())) << qPrintable(kvCustomMaskLibraryPath());
  ASSERT_FALSE(writeGrey(file("half.tif"), 32, 24, 200).isEmpty());
  ASSERT_TRUE(data->loadAlpha(file("half.tif")));
  EXPECT_EQ(valuesOf(mask), std::set<int>{200});
  const QImage before = mask.copy();
  EXPECT_FALSE(data->loadAlpha(file("none.tif")));
  EXPECT_EQ(mask, before);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(MaskFiles, EveryReceivedRecordIsReleased) {
  // A larger image, so that a kept record would show in the heap.
  setUp(256, 256);
  kvSetCustomMaskLibraryFolder(kWith);
  ASSERT_FALSE(writeGrey(file("good.tif"), 256, 256, 200).isEmpty());
  const KVROI full = maskRecord.origImInfo;
  auto round = [&]() {
    EXPECT_TRUE(data->loadAlpha(file("good.tif")));
    EXPECT_FALSE(data->loadAlpha(file("none.tif")));  // allocated, then the read fails
    maskRecord.origImInfo.width = full.width + 8;
    EXPECT_FALSE(data->loadAlpha(file("good.tif")));  // allocated, then refused
    maskRecord.origImInfo = full;
  };
  for (int i = 0; i < 3; ++i) round();  // warm the allocators and caches
  const size_t before = heapInUse();
  constexpr int kRounds = 12;
  for (int i = 0; i < kRounds; ++i) round();
  const size_t grown = heapInUse() > before ? heapInUse() - before : 0;
  // Each round receives three records of at least 64 KiB.
  EXPECT_LT(grown, size_t(kRounds) * 3 * 65536 / 4);
}
#endif

}  // namespace
