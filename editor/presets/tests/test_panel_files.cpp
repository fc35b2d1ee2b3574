// Importing and exporting preset files and taking snapshots, on temporary
// folders and a real database.

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>

#include <deque>

#include "panel_test_support.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/PresetItem.h"

using namespace presetstest;

namespace {

// Runs the panel's import, export and snapshot actions against real files and checks the folder,
// the entry list, the database and the message boxes afterwards. The file dialogs are replaced by
// lambdas that note what was asked and hand out paths queued beforehand, so a test fills the queue
// before it calls the panel. The panel's collections lie under the fixture's root, while files to
// import and export targets lie in a second temporary folder. The snapshot test also works on the
// process-wide preset cache and clears its snapshots before and after.
class FilesTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(elsewhere.isValid());
    // Starts from the dialogs the fixture already has and replaces two of them, so the rest of the
    // seam stays as the base class set it up.
    KvPresetsDialogs seam = dialog.seam();
    seam.openFile = [this](const QString& caption, const QString& folder, const QString& filter) {
      asked.push_back({caption, folder, filter});
      return next();
    };
    seam.saveFile = [this](const QString& caption, const QString& folder, const QString& filter) {
      asked.push_back({caption, folder, filter});
      return next();
    };
    panel->setDialogs(seam);
    window.engine = &engine;
  }
  // Answers are taken from the front, in the order the test queued them. An empty queue gives an
  // empty string, which the tests use as a cancelled dialog.
  QString next() {
    if (paths.empty()) return QString();
    const QString p = paths.front();
    paths.pop_front();
    return p;
  }
  // The Travel collection, shown, with presets of those names.
  void showTravel(const QStringList& names) {
    // The files are written before the collection is loaded, so the load finds them. An empty list
    // of names gives a collection without presets.
    for (const QString& n : names) writePreset(QStringLiteral("Travel"), n);
    makeCollection(QStringLiteral("Travel"));
    panel->populateCollectionList();
    panel->currentCollection = QStringLiteral("Travel");
    panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel"));
    // The list is cleared between two loads of the same folder, so the entries a test sees come
    // from the second load.
    panel->doClear();
    panel->loadPresetsOfCollection(QStringLiteral("Travel"), QStringLiteral("VeltoAmbrel"));
  }
  // Asks the database, not the panel, so a test can tell a preset that was listed from one that
  // was also recorded.
  int records(const QString& collection) {
    const KvOwnedRecords found(db()->getCachedEffects(3, collection));
    return found.records.size();
  }
  // A preset file outside the presets root.
  QString outsidePreset(const QString& name, int rating = 1) {
    // The name serves as both the file name and the preset's own name, so the file's base name and
    // the listed name agree.
    const QString path = elsewhere.filePath(name + QStringLiteral(".vpp"));
    PresetItem item;
    item.name = name;
    item.author = QStringLiteral("Guest");
    item.modifiable = true;
    item.myRating = rating;
    item.paramGroups[QStringLiteral("1Adaptive Exposure")][QStringLiteral("Strength")] = QStringLiteral("500");
    PresetWriter writer;
    writer.setStamp(fixedStamp());
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns a path.
    EXPECT_TRUE(writer.writeXmlFile(path, &item));
    return path;
  }

  // One dialog request, kept in call order so that a test can check what the user would have been
  // shown.
  struct Asked {
    QString caption, folder, filter;
  };
  QTemporaryDir elsewhere;
  SnapshotEngine engine;
  std::deque<QString> paths;
  std::vector<Asked> asked;
};

TEST_F(FilesTest, ImportCopiesTheFileAndListsIt) {
  showTravel({QStringLiteral("Alps")});
  // Set by hand so that the 2 expected below shows exactly one step up, made by the import.
  panel->presetCount = 1;
  const QString source = outsidePreset(QStringLiteral("Guest look"), 3);
  paths = {source};
  panel->doImportPreset();
  // The size is asserted first because the lines below index into the vector, which would be
  // undefined for an empty one.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, QStringLiteral("Open Preset File"));
  EXPECT_EQ(asked[0].folder, QDir::homePath());
  EXPECT_EQ(asked[0].filter, QStringLiteral("*.vpp"));

  const QString target = root.filePath(QStringLiteral("Travel/Guest look.vpp"));
  EXPECT_EQ(readAll(target), readAll(source));  // the bytes unchanged
  ASSERT_EQ(panel->presetWidgets.size(), 2);
  KVPresetItemWidget* added = entry(1);
  EXPECT_EQ(added->name(), QStringLiteral("Guest look"));
  EXPECT_EQ(added->id(), 1);
  EXPECT_EQ(added->presetItem()->listIndex, 1);
  EXPECT_EQ(added->presetItem()->filePath, target);
  EXPECT_EQ(added->presetItem()->collection, QStringLiteral("Travel"));
  // QIcon has no comparison, so both icons are drawn at 13 by 13 and their images compared.
  const QImage star =
      QIcon(QString::fromLatin1(KVPresetItemWidget::kStar140Icon)).pixmap(13, 13).toImage();  // rating 3
  EXPECT_EQ(added->findChild<QToolButton*>(QStringLiteral("favoriteButton"))->icon().pixmap(13, 13).toImage(), star);
  EXPECT_EQ(panel->presetCount, 2);
  // One record for Alps, made when the collection was loaded, and one for the imported preset.
  EXPECT_EQ(records(QStringLiteral("Travel")), 2);
  EXPECT_FALSE(panel->thumbnailsPending);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FilesTest, ImportNeverReplacesAFileOfThatName) {
  showTravel({QStringLiteral("Alps")});
  // Named by the list of the folder read last.
  const QString listed = elsewhere.filePath(QStringLiteral("Alps.vpp"));
  ASSERT_TRUE(writeAll(listed, "<other/>"));
  // Only in the folder (not read since).
  ASSERT_TRUE(writeAll(root.filePath(QStringLiteral("Travel/Late.vpp")), "late"));
  const QString late = elsewhere.filePath(QStringLiteral("Late.vpp"));
  ASSERT_TRUE(writeAll(late, "<other/>"));
  const QByteArray alps = readAll(root.filePath(QStringLiteral("Travel/Alps.vpp")));

  // Three calls use up three answers: a name the panel has listed, a name found just on disk, and
  // an empty path for the cancelled dialog.
  paths = {listed, late, QString()};
  panel->doImportPreset();
  panel->doImportPreset();
  panel->doImportPreset();  // cancelled: nothing
  EXPECT_EQ(boxes.texts(), (QStringList{"<p>The preset file already exists.", "<p>The preset file already exists."}));
  EXPECT_EQ(readAll(root.filePath(QStringLiteral("Travel/Alps.vpp"))), alps);
  EXPECT_EQ(readAll(root.filePath(QStringLiteral("Travel/Late.vpp"))), QByteArray("late"));
  // Late.vpp lies in the folder but gets no entry: the refused import does not read the folder
  // again.
  EXPECT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(records(QStringLiteral("Travel")), 1);
}

// A file that gives no preset (missing, cut short, holding none) is not
// copied into the collection: the user is told why, nothing is listed or
// recorded.
TEST_F(FilesTest, AnUnreadableImportAddsNothing) {
  showTravel({});
  const QString whole = outsidePreset(QStringLiteral("Whole"));
  const QByteArray bytes = readAll(whole);
  const QString cut = elsewhere.filePath(QStringLiteral("Cut.vpp"));
  // Keeping two thirds of the bytes, say 600 of 900, loses the end of the document with its
  // closing root tag, so the XML is no longer well formed.
  ASSERT_TRUE(writeAll(cut, bytes.left(bytes.size() * 2 / 3)));
  const QString none = elsewhere.filePath(QStringLiteral("None.vpp"));
  // This is well-formed XML, so parsing succeeds and the refusal has to come from finding no
  // preset in it.
  ASSERT_TRUE(writeAll(none, "<root/>"));
  const struct {
    QString path, reason, stderrLine;
  } cases[] = {
      {elsewhere.filePath(QStringLiteral("missing.vpp")), "the file cannot be opened", "Error: Cannot read file "},
      {cut, "the file is damaged or incomplete", "Error: Failed to parse file "},
      {none, "it holds no preset", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    boxes.shown.clear();
    // Captured anew for each case, since gtest allows one stderr capture at a time and the text
    // must belong to this path.
    testing::internal::CaptureStderr();
    paths = {c.path};
    panel->doImportPreset();
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    // An empty stderrLine makes the search text empty, and contains() is true for that, so the
    // last case demands nothing of stderr.
    EXPECT_TRUE(err.contains(c.stderrLine + (c.stderrLine.isEmpty() ? QString() : c.path))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("Travel/") + QFileInfo(c.path).fileName())));
    EXPECT_TRUE(panel->presetWidgets.isEmpty());
    EXPECT_EQ(records(QStringLiteral("Travel")), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("<p>The preset file ") + QFileInfo(c.path).fileName() +
                                               QStringLiteral(" cannot be imported: ") + c.reason))
        << boxes.shown[0].text.toStdString();
  }
}

TEST_F(FilesTest, ExportCopiesTheSelectedPresetsFile) {
  showTravel({QStringLiteral("Alps")});
  // The copy is looked for under exactly this path, so an added extension would fail the
  // comparison below.
  const QString target = elsewhere.filePath(QStringLiteral("copy"));  // no extension added
  paths = {target};
  panel->doExportPreset();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, QStringLiteral("Save File"));
  EXPECT_EQ(asked[0].folder, QDir::homePath());
  EXPECT_EQ(asked[0].filter, QStringLiteral("Velto Preset files (*.vpp)"));
  EXPECT_EQ(readAll(target), readAll(root.filePath(QStringLiteral("Travel/Alps.vpp"))));
}

TEST_F(FilesTest, ExportWritesNothingWithoutSourceOrTarget) {
  const QString target = elsewhere.filePath(QStringLiteral("out.vpp"));
  paths = {target};
  panel->doExportPreset();  // no entry
  showTravel({QStringLiteral("Alps")});
  // Cancelled as long as the first call has taken the one queued path. Were it still there, Alps
  // would be copied to the target and the last check would fail.
  panel->doExportPreset();  // cancelled
  // The entry stays listed but its item now points to a file that does not exist, so a target is
  // given and the source fails.
  entry(0)->presetItem()->filePath = elsewhere.filePath(QStringLiteral("gone.vpp"));
  paths = {target};
  testing::internal::CaptureStderr();
  panel->doExportPreset();  // the source is missing
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  EXPECT_TRUE(err.startsWith(QStringLiteral("Error: Cannot read file ") + elsewhere.filePath("gone.vpp")));
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(FilesTest, ExportOntoItsOwnFileIsRefused) {
  showTravel({QStringLiteral("Alps")});
  const QString source = root.filePath(QStringLiteral("Travel/Alps.vpp"));
  const QByteArray before = readAll(source);
  const QString link = elsewhere.filePath(QStringLiteral("link.vpp"));
  ASSERT_TRUE(QFile::link(source, link));
  // Three spellings of one file: its plain path, a symbolic link and a path through "..".
  // Comparing the strings would catch just the first.
  paths = {source, link, root.filePath(QStringLiteral("Travel/../Travel/Alps.vpp"))};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) panel->doExportPreset();
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err.count(QStringLiteral("Error: Cannot write file")), 3);
  // Opening the target for writing would empty the source before it was read, so the content is
  // compared as well as the error count.
  EXPECT_EQ(readAll(source), before);
}

TEST_F(FilesTest, SnapshotsAreNamedCachedListedAndApplied) {
  KVPresetsCache* cache = KVPresetsCache::instance();
  // The cache is one object for the whole process, so snapshots left by other tests would upset
  // the counts and the numbering below.
  for (int puid : cache->getSnapshotPUIDs()) cache->removeSnapshot(puid);
  panel->addSnapshot();  // nothing selected: nothing
  EXPECT_TRUE(cache->getSnapshotPUIDs().isEmpty());

  showTravel({QStringLiteral("Alps")});
  PresetItem* alps = entry(0)->presetItem();
  // The window and the engine get different values, so 0.3 or 0.6 shows which of them a stored
  // block came from.
  window.params = blockOf(0.3);
  window.engineBlock = blockOf(0.6);
  panel->addSnapshot();
  // The selected preset carries the block of that moment.
  EXPECT_EQ(firstOf(alps->params), 0.3);
  ASSERT_EQ(cache->getSnapshotPUIDs().size(), 1);
  const int first = cache->getSnapshotPUIDs().first();
  PresetItem* snapshot = cache->getPresetItem(first);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->name, QStringLiteral("Snapshot - 0"));
  EXPECT_EQ(snapshot->collection, QStringLiteral("Snapshots"));
  EXPECT_EQ(snapshot->category, QStringLiteral("MyVelto"));
  EXPECT_EQ(snapshot->creationDate, QDate::currentDate().toString(Qt::ISODate));
  EXPECT_EQ(snapshot->filePath, alps->filePath);
  EXPECT_EQ(snapshot->filter, QStringLiteral("Ambrel"));
  // The block refreshed from the engine, kept under the snapshot's id (the
  // listing gives the item the record's block, which holds none).
  EXPECT_EQ(window.settingsSaved, 1);
  EXPECT_EQ(firstOf(cache->getSnapshotParams(first)), 0.6);
  EXPECT_EQ(cache->getSnapshotFEParams(first).keys(), (QStringList{"1Adaptive Exposure", "2Details"}));
  // The Snapshots view shows it, and it was applied once.
  EXPECT_EQ(panel->currentView, QStringLiteral("Snapshots"));
  ASSERT_EQ(panel->presetWidgets.size(), 1);
  EXPECT_EQ(entry(0)->presetItem(), snapshot);
  ASSERT_EQ(window.applied.size(), 1);
  EXPECT_TRUE(window.applied[0].snapshot);
  EXPECT_EQ(window.applied[0].item, snapshot);
  EXPECT_EQ(window.renders, 1);  // the thumbnail was asked for

  // addSnapshot does nothing without a selected entry, so the second snapshot is taken with the
  // first one selected.
  entry(0)->setSelectedQuietly();
  panel->addSnapshot();
  const QVector<int> puids = cache->getSnapshotPUIDs();
  ASSERT_EQ(puids.size(), 2);
  // The order of the ids is not relied on: the new one is whichever differs from the first.
  const int second = puids.first() == first ? puids.last() : puids.first();
  EXPECT_EQ(cache->getPresetItem(second)->name, QStringLiteral("Snapshot - 1"));
  EXPECT_EQ(panel->presetWidgets.size(), 2);
  for (int puid : puids) cache->removeSnapshot(puid);
}

}  // namespace
