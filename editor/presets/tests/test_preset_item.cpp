// The preset item: PUID, palette and weights, the params blob, copies,
// the save dialog's values and the cached preview.

#include <gtest/gtest.h>

#include <QPixmap>
#include <QSettings>

#include <cstring>
#include <vector>

#include "presets/KVPreviewCache.h"
#include "presets/PresetItem.h"
#include "presets_test_support.h"

using presetstest::FakeWindow;

namespace {

// The tests move this value to control the time that getPUID sees; fakeNow reads it afresh on each
// call, so a change takes effect at once.
QTime gNow(14, 5, 9);
QTime fakeNow() { return gNow; }

// The destructor passes nullptr, so a test that leaves early through a failed ASSERT still doesn't
// hand the fake clock on to the next test. gNow itself is not reset, so a test has to set it
// before it relies on a time.
struct ClockGuard {
  ClockGuard() { PresetItem::setClock(&fakeNow); }
  ~ClockGuard() { PresetItem::setClock(nullptr); }
};

// PuidHashesTextsAndTimeOfDay spells out these five texts joined without separators, so a change
// here must be made there too.
PresetItem describedItem() {
  PresetItem item;
  item.name = "Soft Light";
  item.author = "A. Maker";
  item.description = "Gentle";
  item.creationDate = "2026-01-02";
  item.collection = "Classic Collection";
  return item;
}

// Two blanks part the colours and commas part the channels. Colour i is (10 + 30i, 20 + 30i, 30 +
// 30i), which the conversion test computes again. The outer blanks test the trimming: without it
// they would add empty parts.
const char* kFive = "  10,20,30  40,50,60  70,80,90  100,110,120  130,140,150  ";

TEST(PresetItem, DefaultsOfANewItem) {
  PresetItem item;
  EXPECT_EQ(item.type(), 0);
  EXPECT_EQ(item.puid, -1);
  EXPECT_EQ(item.workflow, "VeltoAmbrel");
  EXPECT_EQ(item.locale, QLocale::system().name());
  EXPECT_EQ(item.mainWindow, nullptr);
  // The comparison covers every byte of the block, padding included, so the block has to be
  // cleared as a whole and not just field by field.
  const std::vector<char> zeros(sizeof(piParam), 0);
  EXPECT_EQ(std::memcmp(&item.params, zeros.data(), zeros.size()), 0);
}

TEST(PresetItem, PuidHashesTextsAndTimeOfDay) {
  ClockGuard guard;
  PresetItem item = describedItem();
  gNow = QTime(14, 5, 9);
  const int first = item.getPUID();
  EXPECT_EQ(item.puid, first);
  // The order is name, author, description, creation date, time as hh:mm:ss, workflow, collection,
  // locale. Moving any of them changes the PUID.
  const QString text = QString("Soft LightA. MakerGentle2026-01-0214:05:09VeltoAmbrelClassic Collection") +
                       QLocale::system().name();
  // The seed 0 is given explicitly so that no per-process hash seed enters the value. The unsigned
  // hash is cast to int, so a PUID can be negative.
  EXPECT_EQ(first, static_cast<int>(qHash(text, 0)));

  // Same second: same value, whatever workflow and locale say.
  item.workflow = "Other";
  item.locale = "xx_YY";
  // item.puid already holds the first result here, so equality also shows that the previous PUID
  // is not hashed in.
  EXPECT_EQ(item.getPUID(), first);

  gNow = QTime(14, 5, 10);
  EXPECT_NE(item.getPUID(), first);
}

// Only a text of exactly five parts replaces the palette. Channels wrap to eight bits, so 256
// becomes 0 and -1 becomes 255, while a missing or unreadable channel counts as 0.
TEST(PresetItem, SetColorsTable) {
  struct Case {
    const char* text;
    bool replaces;
    QColor first;  // first colour before the conversion
  } cases[] = {
      {kFive, true, QColor(10, 20, 30)},
      {"10,20,30  40,50,60  70,80,90  100,110,120", false, QColor()},
      {"256,-1,12  1,1,1  1,1,1  1,1,1  1,1,1", true, QColor(0, 255, 12)},
      {"1,2  1,1,1  1,1,1  1,1,1  1,1,1", true, QColor(1, 2, 0)},
      {"x,,7  1,1,1  1,1,1  1,1,1  1,1,1", true, QColor(0, 0, 7)},
      {"1,1,1  1,1,1    1,1,1  1,1,1  1,1,1", false, QColor()},  // four blanks: an empty sixth part
  };
  const QVector<QColor> old{Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta};
  for (const Case& c : cases) {
    // The window is declared before the item that points to it, so it is destroyed after the item.
    FakeWindow window;
    PresetItem item;
    item.mainWindow = &window;
    item.paletteColors = old;
    item.setColors(c.text);
    // The trimmed text is stored even when the colours are refused, so colorPalette and
    // paletteColors can differ afterwards.
    EXPECT_EQ(item.colorPalette, QString(c.text).trimmed()) << c.text;
    if (!c.replaces) {
      EXPECT_EQ(item.paletteColors, old) << c.text;
      EXPECT_EQ(window.conversions, 0) << c.text;
      continue;
    }
    ASSERT_EQ(item.paletteColors.size(), 5) << c.text;
    EXPECT_EQ(window.conversions, 5) << c.text;
    EXPECT_EQ(item.paletteColors.first(), c.first) << c.text;  // destination starts as the source
  }
}

TEST(PresetItem, SetColorsKeepsOrderAndUsesTheConvertedPixel) {
  FakeWindow window;
  // With inversion the converted pixel differs from its source, so the test fails if the item
  // stores the parsed colour. The first colour, 10,20,30, has to come back as 245,235,225.
  window.invert = true;
  PresetItem item;
  item.mainWindow = &window;
  item.setColors(kFive);
  ASSERT_EQ(item.paletteColors.size(), 5);
  for (int i = 0; i < 5; ++i) {
    const int r = 10 + 30 * i;
    EXPECT_EQ(item.paletteColors[i], QColor(255 - r, 255 - (r + 10), 255 - (r + 20), 255)) << i;
  }
  EXPECT_EQ(window.lastSrc, QColor(130, 140, 150, 255));
}

TEST(PresetItem, WeightedColors) {
  PresetItem item;
  item.paletteColors = {QColor(1, 0, 0), QColor(2, 0, 0), QColor(3, 0, 0), QColor(4, 0, 0), QColor(5, 0, 0)};

  // Weight i belongs to colour i and the map is keyed by weight. The weight 0.5 occurs twice, so
  // the third colour replaces the first and two entries remain.
  item.colorWeights = "0.5 0.2 0.5";
  QMap<float, QColor> m = item.weightedColors();
  ASSERT_EQ(m.size(), 2);
  EXPECT_EQ(m.firstKey(), 0.2f);
  EXPECT_EQ(m.value(0.2f), QColor(2, 0, 0));
  EXPECT_EQ(m.value(0.5f), QColor(3, 0, 0));

  item.colorWeights = "";
  m = item.weightedColors();
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m.value(0.0f), QColor(1, 0, 0));

  // More weights than colours: the extra weight is skipped.
  item.colorWeights = "0.1 0.2 0.3 0.4 0.5 0.6";
  m = item.weightedColors();
  EXPECT_EQ(m.size(), 5);
  EXPECT_FALSE(m.contains(0.6f));

  // The six weights are still set, but with no palette each one lacks a colour and is skipped.
  item.paletteColors.clear();
  EXPECT_TRUE(item.weightedColors().isEmpty());
}

TEST(PresetItem, SetParamsFromBlobCopiesAtMostOneBlock) {
  for (int size : {0, 10, 1256, 2000}) {
    QByteArray blob(size, Qt::Uninitialized);
    // The pattern runs from 1 to 200 and never gives 0, so a zero byte in the block can only come
    // from the filling, not from the blob.
    for (int i = 0; i < size; ++i) blob[i] = static_cast<char>(1 + i % 200);
    PresetItem item;
    std::memset(&item.params, 0x7f, sizeof item.params);  // old contents must not survive
    item.setParams(blob);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&item.params);
    for (int i = 0; i < static_cast<int>(sizeof(piParam)); ++i) {
      const unsigned char want = i < size ? static_cast<unsigned char>(1 + i % 200) : 0;
      // ASSERT ends the test at the first wrong byte instead of reporting each following one.
      ASSERT_EQ(bytes[i], want) << "size " << size << " byte " << i;
    }
  }
}

TEST(PresetItem, SetParamsFromBlock) {
  piParam block;
  // strcpy writes only up to its terminator, and the fields leave padding untouched. Clearing the
  // block first gives the bytes that memcmp compares a defined value.
  std::memset(&block, 0, sizeof block);
  block.contrast = 0.25;
  std::strcpy(block.curves, "0,0;255,255");
  PresetItem item;
  item.setParams(&block);
  EXPECT_EQ(std::memcmp(&item.params, &block, sizeof block), 0);
}

TEST(PresetItem, CopySharesGroupsAndCopiesEverythingElse) {
  KVFilterParamGroup group;
  group.name = "Details";
  PresetItem item = describedItem();
  item.puid = 77;
  item.params.strength = 3.5;
  // The map holds a plain pointer, so item and copy refer to the same group. The group is declared
  // first and therefore outlives both.
  item.paramsMap.insert("2Details", &group);
  item.paramGroups["2Details"]["Strength"] = "3.5";
  item.paletteColors = {Qt::red};
  item.setText("shown");

  PresetItem copy(item);
  EXPECT_EQ(copy.puid, 77);
  EXPECT_EQ(copy.params.strength, 3.5);
  EXPECT_EQ(copy.paramsMap.value("2Details"), &group);
  EXPECT_EQ(copy.paramGroups, item.paramGroups);
  EXPECT_EQ(copy.paletteColors, item.paletteColors);
  EXPECT_EQ(copy.text(), "shown");
  EXPECT_EQ(copy.listWidget(), nullptr);

  // Each change is made to the copy and checked on the original, which shows that the containers
  // detach and the params block is not shared.
  copy.name = "Changed";
  copy.paramGroups["2Details"]["Strength"] = "9";
  copy.params.strength = 9;
  copy.paletteColors[0] = Qt::blue;
  EXPECT_EQ(item.name, "Soft Light");
  EXPECT_EQ(item.paramGroups["2Details"]["Strength"], "3.5");
  EXPECT_EQ(item.params.strength, 3.5);
  EXPECT_EQ(item.paletteColors[0], QColor(Qt::red));
}

TEST(PresetItem, SetDataFromDlg) {
  // A default-built QSettings is keyed by the organization name, so the test writes to a store of
  // its own.
  QCoreApplication::setOrganizationName("kv-preset-item-test");
  QSettings().setValue(PresetItem::kAccountUrlKey, "https://accounts.example/u/");
  PresetItem item;
  item.webUrl = "kept";
  // The values are taken by position: author, author id, description, good for, also good for.
  // Runs of blanks and tabs in the author shrink to one blank.
  item.setDataFromDlg({"  Ann \t  Maker ", "", "desc", "kw", "also"});
  EXPECT_EQ(item.author, "Ann Maker");
  EXPECT_EQ(item.webUrl, "kept");
  EXPECT_EQ(item.description, "desc");
  EXPECT_EQ(item.goodFor, "kw");
  EXPECT_EQ(item.alsoGoodFor, "also");

  item.setDataFromDlg({"Ann", "42", "", "", ""});
  EXPECT_EQ(item.authorId, "42");
  EXPECT_EQ(item.webUrl, "https://accounts.example/u/42/");

  // Removing the key cleans up the store and also sets up the last case: without a prefix the
  // address is just the id and a slash.
  QSettings().remove(PresetItem::kAccountUrlKey);
  item.setDataFromDlg({"Ann", "43", "", "", ""});
  EXPECT_EQ(item.webUrl, "43/");
}

// The cache is one object for the whole process and is keyed by PUID, so entries left by one test
// would answer lookups in another. QPixmap also needs the application object before it is first
// used.
class ThumbPixmap : public ::testing::Test {
 protected:
  void SetUp() override {
    presetstest::ensureApp();
    KVPreviewCache::instance()->clearCache();
  }
  void TearDown() override { KVPreviewCache::instance()->clearCache(); }
};

TEST_F(ThumbPixmap, RendersFitsAndCachesOnce) {
  FakeWindow window;
  window.thumb = QImage(80, 40, QImage::Format_RGB32);
  window.thumb.fill(Qt::darkGreen);
  PresetItem item;
  item.mainWindow = &window;
  item.puid = 5;

  QPixmap* first = item.getThumbPixmap();
  ASSERT_NE(first, nullptr);
  // The picture is scaled to fit a width of 32 with its proportions kept: 80 x 40 times 0.4 gives
  // 32 x 16.
  EXPECT_EQ(first->size(), QSize(32, 16));
  EXPECT_EQ(first, KVPreviewCache::instance()->getPreview(5));
  EXPECT_EQ(window.renders, 1);

  // The second call returns the same pointer and leaves the render count at 1, so the cache is
  // asked before the window.
  EXPECT_EQ(item.getThumbPixmap(), first);
  EXPECT_EQ(window.renders, 1);
}

// mainWindow stays null here, so a lookup that tried to render first would have no window to use.
TEST_F(ThumbPixmap, CachedPixmapNeedsNoWindow) {
  QPixmap pix(4, 4);
  KVPreviewCache::instance()->insert(9, &pix);
  PresetItem item;
  item.puid = 9;
  EXPECT_NE(item.getThumbPixmap(), nullptr);
}

TEST_F(ThumbPixmap, NullRenderGivesNull) {
  FakeWindow window;  // null thumbnail
  PresetItem item;
  item.mainWindow = &window;
  item.puid = 6;
  EXPECT_EQ(item.getThumbPixmap(), nullptr);
  // A failed render leaves no entry behind, so the cache does not hold an empty preview for this
  // PUID.
  EXPECT_FALSE(KVPreviewCache::instance()->previewExists(6));
}

TEST_F(ThumbPixmap, FullCacheGivesNull) {
  KVPreviewCache* cache = KVPreviewCache::instance();
  QPixmap pix(2, 2);
  // The keys start at 1000 so that PUID 1 is not among them and the lookup misses.
  for (int i = 0; i < KVPreviewCache::kMaxEntries; ++i) cache->insert(1000 + i, &pix);
  FakeWindow window;
  window.thumb = QImage(8, 8, QImage::Format_RGB32);
  PresetItem item;
  item.mainWindow = &window;
  item.puid = 1;
  EXPECT_EQ(item.getThumbPixmap(), nullptr);
  // The render does take place; the result is null because the full cache does not take the new
  // pixmap.
  EXPECT_EQ(window.renders, 1);
}

}  // namespace
