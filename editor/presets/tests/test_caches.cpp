// The presets cache and the preview cache: absent keys, replacement,
// snapshot removal, the preview bound and ownership of copies.

#include <gtest/gtest.h>

#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <vector>

#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/PresetItem.h"
#include "presets_test_support.h"

namespace {

// Zeroes the whole block first, so contrast is the one field that can tell two of these blocks
// apart.
piParam blockWith(double contrast) {
  piParam p;
  std::memset(&p, 0, sizeof p);
  p.contrast = contrast;
  return p;
}

// Compares raw bytes, so each field of the block counts, whatever its type; a floating field
// holding negative zero would already make this false.
bool isZero(const piParam& p) {
  const std::vector<char> zeros(sizeof p, 0);
  return std::memcmp(&p, zeros.data(), sizeof p) == 0;
}

// The caches are process-wide; each test uses its own PUIDs.
TEST(PresetsCache, AbsentKeys) {
  KVPresetsCache* c = KVPresetsCache::instance();
  EXPECT_EQ(c, KVPresetsCache::instance());
  EXPECT_STREQ(c->metaObject()->className(), "KVPresetsCache");
  // The cache outlives each test, so these checks hold only while no test in the same program
  // stores anything under this PUID.
  const int absent = 424242;
  EXPECT_FALSE(c->presetExists(absent));
  EXPECT_EQ(c->getPresetItem(absent), nullptr);
  EXPECT_FALSE(c->presetApplied(absent));
  // An absent key gives a zeroed block, which looks the same as a stored block of zeros; only
  // presetApplied and snapshotExists tell the two apart.
  EXPECT_TRUE(isZero(c->getAppliedParams(absent)));
  EXPECT_FALSE(c->snapshotExists(absent));
  EXPECT_TRUE(isZero(c->getSnapshotParams(absent)));
  EXPECT_TRUE(c->getSnapshotFEParams(absent).isEmpty());
  EXPECT_TRUE(c->getSnapshotParamsMap(absent).isEmpty());
}

TEST(PresetsCache, ItemsAndAppliedBlocks) {
  KVPresetsCache* c = KVPresetsCache::instance();
  auto* first = new PresetItem;   // the cache owns items for the process's life
  auto* second = new PresetItem;
  c->insertPreset(11, first);
  c->insertPreset(11, second);
  EXPECT_TRUE(c->presetExists(11));
  EXPECT_EQ(c->getPresetItem(11), second);
  // Allowed because entry 11 now points to second. Second itself must not be deleted here, or the
  // cache would keep a dangling pointer.
  delete first;  // the replacement did not delete it

  c->insertApplied(12, blockWith(1.0));
  c->insertApplied(12, blockWith(2.0));
  // Only the true case can be checked: the cache is shared, so other tests may have left applied
  // entries behind.
  EXPECT_TRUE(c->anyApplied());
  EXPECT_TRUE(c->presetApplied(12));
  EXPECT_EQ(c->getAppliedParams(12).contrast, 2.0);
  const QVector<int> keys = c->getAppliedPUIDs();
  // The second insertion replaced the block, 1.0 by 2.0, without listing the PUID twice.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 12), 1);
}

TEST(PresetsCache, RemoveSnapshotKeepsGroupsAndValues) {
  KVPresetsCache* c = KVPresetsCache::instance();
  KVFilterParamGroup group;
  const QMap<QString, KVFilterParamGroup*> groups{{"1Adaptive Exposure", &group}};
  QMap<QString, QMap<QString, QString>> values;
  values["1Adaptive Exposure"]["Contrast"] = "0.5";

  // Three overloads fill three separate stores under one PUID: the parameter block, the groups and
  // the text values. The checks after removal show that they do not share a lifetime.
  c->insertSnapshot(21, blockWith(0.5));
  c->insertSnapshot(21, groups);
  c->insertSnapshot(21, values);
  EXPECT_TRUE(c->snapshotExists(21));
  EXPECT_TRUE(c->anySnapshots());
  EXPECT_TRUE(c->getSnapshotPUIDs().contains(21));
  EXPECT_EQ(c->getSnapshotParams(21).contrast, 0.5);

  c->removeSnapshot(21);
  c->removeSnapshot(21);  // absent: nothing
  // Existence follows the block alone. After removal the groups and values can still be read for
  // this PUID, so finding them does not mean that a snapshot exists.
  EXPECT_FALSE(c->snapshotExists(21));
  EXPECT_FALSE(c->getSnapshotPUIDs().contains(21));
  EXPECT_TRUE(isZero(c->getSnapshotParams(21)));
  EXPECT_EQ(c->getSnapshotFEParams(21), groups);
  EXPECT_EQ(c->getSnapshotParamsMap(21), values);
}

// Hash order once listed snapshots as 4, 2, 1, 3, 0: both lists keep the
// order in which their presets first came in, whatever the PUIDs.
TEST(PresetsCache, AppliedPresetsAndSnapshotsAreListedInTheOrderTheyCameIn) {
  KVPresetsCache* c = KVPresetsCache::instance();
  // Plain function pointers, filled from lambdas that capture nothing, let one loop run the same
  // steps on the applied list and on the snapshot list.
  struct Kind {
    const char* name;
    void (*insert)(KVPresetsCache*, int, const piParam&);
    QVector<int> (*list)(const KVPresetsCache*);
  };
  const Kind kinds[] = {
      {"applied", [](KVPresetsCache* k, int p, const piParam& b) { k->insertApplied(p, b); },
       [](const KVPresetsCache* k) { return k->getAppliedPUIDs(); }},
      {"snapshots", [](KVPresetsCache* k, int p, const piParam& b) { k->insertSnapshot(p, b); },
       [](const KVPresetsCache* k) { return k->getSnapshotPUIDs(); }},
  };
  // Neither ascending nor descending, and with one negative PUID, so a list sorted by key could
  // not pass for one in order of arrival.
  const QVector<int> taken{90417, 1200012, 5000013, 3303, 777001, -8008};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (int puid : taken) kind.insert(c, puid, blockWith(1.0));
    kind.insert(c, 1200012, blockWith(2.0));  // again: keeps its place, takes the new block
    QVector<int> listed;
    // Entries left by other tests, such as applied PUID 12, may be in the list too; only this
    // test's PUIDs are compared.
    for (int puid : kind.list(c))
      if (taken.contains(puid)) listed << puid;
    EXPECT_EQ(listed, taken);
  }
  EXPECT_EQ(c->getSnapshotParams(1200012).contrast, 2.0);
  c->removeSnapshot(5000013);
  QVector<int> left;
  for (int puid : c->getSnapshotPUIDs())
    if (taken.contains(puid)) left << puid;
  // Taking out the third of six closes the gap and leaves the other five in their order.
  EXPECT_EQ(left, (QVector<int>{90417, 1200012, 3303, 777001, -8008}));
  for (int puid : taken) c->removeSnapshot(puid);
}

// Clears the shared cache before and after each test, so tests can reuse small keys and a cache
// filled to its bound cannot make the next test's insertions fail.
class PreviewCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // QPixmap needs a GUI application object, so this has to come before the first pixmap is made.
    presetstest::ensureApp();
    cache = KVPreviewCache::instance();
    cache->clearCache();
  }
  void TearDown() override { cache->clearCache(); }

  static QPixmap filled(Qt::GlobalColor colour) {
    QPixmap p(4, 4);
    p.fill(colour);
    return p;
  }
  static QRgb pixelOf(const QPixmap* p) { return p->toImage().pixel(0, 0); }

  KVPreviewCache* cache = nullptr;
};

TEST_F(PreviewCache, AbsentKeyAndClassName) {
  EXPECT_STREQ(cache->metaObject()->className(), "KVPreviewCache");
  EXPECT_EQ(cache->getPreview(5), nullptr);
  EXPECT_FALSE(cache->previewExists(5));
  cache->remove(5);  // absent: nothing
}

TEST_F(PreviewCache, InsertCopiesAndReplaces) {
  auto* mine = new QPixmap(filled(Qt::red));
  cache->insert(1, mine);
  // Painting over and then deleting the source shows that the cache holds its own copy: the
  // preview must still be red.
  mine->fill(Qt::blue);
  delete mine;
  ASSERT_TRUE(cache->previewExists(1));
  EXPECT_EQ(pixelOf(cache->getPreview(1)), QColor(Qt::red).rgb());

  const QPixmap green = filled(Qt::green);
  cache->insert(1, &green);
  EXPECT_NE(cache->getPreview(1), &green);
  EXPECT_EQ(pixelOf(cache->getPreview(1)), QColor(Qt::green).rgb());
}

TEST_F(PreviewCache, RefusesAtThousandUntilRemove) {
  const QPixmap p = filled(Qt::red);
  // Keys 0 to kMaxEntries - 1 fill the cache exactly; the last of them is still accepted, so the
  // bound itself is a permitted size.
  for (int i = 0; i < KVPreviewCache::kMaxEntries; ++i) cache->insert(i, &p);
  EXPECT_TRUE(cache->previewExists(KVPreviewCache::kMaxEntries - 1));

  // A full cache refuses a new key instead of dropping an old one. The key has to lie outside the
  // filled range, or this would be a replacement.
  cache->insert(5000, &p);
  EXPECT_FALSE(cache->previewExists(5000));
  EXPECT_EQ(cache->getPreview(5000), nullptr);

  cache->remove(3);
  EXPECT_FALSE(cache->previewExists(3));
  // One removal frees one slot, so the key refused before is now taken.
  cache->insert(5000, &p);
  EXPECT_TRUE(cache->previewExists(5000));
}

TEST_F(PreviewCache, ClearCacheEmptiesEverything) {
  const QPixmap p = filled(Qt::red);
  for (int i = 0; i < 10; ++i) cache->insert(i, &p);
  cache->clearCache();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(cache->previewExists(i)) << i;
  // Clearing leaves the cache ready for use, not shut down.
  cache->insert(1, &p);
  EXPECT_TRUE(cache->previewExists(1));
}

}  // namespace
