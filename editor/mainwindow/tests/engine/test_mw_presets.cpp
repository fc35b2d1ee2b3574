// Preset XML into presetValues, preset files, and preset items into the
// engine by control kind.

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>

#include "engine_test_support.h"
#include "presets/KVPresetsCache.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "shell/KvWindowDelegate.h"
#include "shell/tests/trace_test_util.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;
using Values = QMap<QString, QMap<QString, QString>>;

namespace {

// Wraps body in a document with one product element and one preset. Both arguments are pasted in
// unescaped, so the caller supplies finished XML. An empty version still writes the attribute, as
// Version="".
QString preset(const QString& version, const QString& body) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><VeltoLabs><VeltoAmbrel Version=\"") +
         version + QStringLiteral("\" FILTER=\"Ambrel\"><P NAME=\"p\">") + body +
         QStringLiteral("</P></VeltoAmbrel></VeltoLabs></root>\n");
}

// Attribute names carry underscores where the parameter names have blanks, since XML names cannot
// hold a blank. The group name is an attribute value and keeps its blanks.
const QString kTwoGroups = QStringLiteral(
    "<Parameters PARAM_GROUP=\"1Adaptive Exposure\" Use_Adaptive_Exposure=\"1000\" Regions=\"4000\"/>"
    "<Parameters PARAM_GROUP=\"3Color\" Saturation=\"1125\"/>");

// What a full read of kTwoGroups gives. The numbers stay the stored text at this stage: "4000" is
// still "4000" here, and only the step into the engine or the parameter block turns it into 4.
const Values kTwoGroupValues = {
    {QStringLiteral("1Adaptive Exposure"),
     {{QStringLiteral("Use Adaptive Exposure"), QStringLiteral("1000")}, {QStringLiteral("Regions"), QStringLiteral("4000")}}},
    {QStringLiteral("3Color"), {{QStringLiteral("Saturation"), QStringLiteral("1125")}}}};

// Each row is compared as a whole map, so an extra group or parameter fails as surely as a missing
// one.
TEST(MainWindowPresets, ReadPresetTable) {
  struct Row {
    const char* what;
    QString text;
    Values expected;
  };
  // For the row whose text stops inside the Saturation value: the first group's element is
  // complete and must survive, the second must leave no trace, not even an empty group.
  const Values firstOnly = {
      {QStringLiteral("1Adaptive Exposure"), kTwoGroupValues.value(QStringLiteral("1Adaptive Exposure"))}};
  // An empty expected map means the text imports nothing. Version 10.0 belongs with these: it is
  // expected to count as major 1, so it ends like 1.9 and not like a format newer than 5.
  const Row rows[] = {
      {"5.1.0 reads as 5", preset(QStringLiteral("5.1.0"), kTwoGroups), kTwoGroupValues},
      {"4.0 reads", preset(QStringLiteral("4.0"), kTwoGroups), kTwoGroupValues},
      {"10.0 reads as major 1", preset(QStringLiteral("10.0"), kTwoGroups), {}},
      {"1.9 imports nothing", preset(QStringLiteral("1.9"), kTwoGroups), {}},
      {"3.0 carries nothing readable", preset(QStringLiteral("3.0"), kTwoGroups), {}},
      {"no version", preset(QString(), kTwoGroups), {}},
      {"other product", QString(kTwoGroups).prepend(QStringLiteral("<VeltoOther Version=\"5.0\">")).append(QStringLiteral("</VeltoOther>")), {}},
      {"broken half-way keeps what was read",
       QStringLiteral("<root><VeltoAmbrel Version=\"5.0\"><P><Parameters PARAM_GROUP=\"1Adaptive Exposure\" "
                      "Use_Adaptive_Exposure=\"1000\" Regions=\"4000\"/><Parameters PARAM_GROUP=\"3Color\" "
                      "Saturation=\"11"),
       firstOnly},
      {"a later group replaces an earlier one",
       preset(QStringLiteral("5.0"), QStringLiteral("<Parameters PARAM_GROUP=\"3Color\" Saturation=\"1\" Hue=\"2\"/>"
                                                    "<Parameters PARAM_GROUP=\"3Color\" Saturation=\"1125\"/>")),
       {{QStringLiteral("3Color"), {{QStringLiteral("Saturation"), QStringLiteral("1125")}}}}},
      {"a_b names the parameter a b",
       preset(QStringLiteral("5.0"), QStringLiteral("<Parameters PARAM_GROUP=\"2Details\" a_b=\"7\" Detail_Boost=\"x y\"/>")),
       {{QStringLiteral("2Details"), {{QStringLiteral("a b"), QStringLiteral("7")}, {QStringLiteral("Detail Boost"), QStringLiteral("x y")}}}}},
  };
  WindowFixture f;
  f.build();
  for (const Row& row : rows) {
    // One window serves all rows and a text that imports nothing leaves earlier groups in place,
    // so without this the empty rows would see the groups of the row before.
    Access::presetValues(*f.window).clear();
    f.window->readPreset(row.text);
    EXPECT_EQ(Access::presetValues(*f.window), row.expected) << row.what;
  }
}

// Ties the return value to the three things a failed read must show: no groups, one more error
// report, and the path in the trace.
TEST(MainWindowPresets, ReadPresetFileIsTrueOnlyWhenAGroupWasRead) {
  WindowFixture f;
  f.build();
  // The order matters: the code below picks the version 1.0 file as rows[5] and the named pipe as
  // rows[8], so a row inserted before them shifts both indexes.
  const struct {
    const char* what;
    QString path;
    bool ok;
  } rows[] = {
      {"good file", f.writeFile(QStringLiteral("good.vpp"), preset(QStringLiteral("5.1.0"), kTwoGroups).toUtf8()), true},
      {"missing file", f.dir.path() + QStringLiteral("/missing.vpp"), false},
      {"empty path", QString(), false},
      {"empty file", f.writeFile(QStringLiteral("empty.vpp"), QByteArray()), false},
      {"XML broken before the first group",
       f.writeFile(QStringLiteral("broken.vpp"), "<root><VeltoAmbrel Version=\"5.0\"><P <Parameters"), false},
      {"version 1.0", f.writeFile(QStringLiteral("old.vpp"), preset(QStringLiteral("1.0"), kTwoGroups).toUtf8()), false},
      // Read as text the file would end at the NUL, after the first group.
      {"a NUL in an attribute name of the second group",
       f.writeFile(QStringLiteral("nul.vpp"), preset(QStringLiteral("5.1.0"), kTwoGroups).toUtf8().replace("Saturation=", QByteArray("Satu\0ration=", 13))),
       false},
      {"a device", QStringLiteral("/dev/zero"), false},
      {"a named pipe", f.dir.path() + QStringLiteral("/pipe.vpp"), false},
  };
  // The pipe has to exist before the loop, or its row would only repeat the missing file case.
  // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so a reader
  // that treated either as a plain file would hang the test.
  const tracetest::NamedPipe pipe(rows[8].path.toStdString());
  ASSERT_TRUE(pipe.made());
  // Reports add up over the window's life, so the count is compared with the failures so far. That
  // way every failing row must report exactly once, and a report from the good file would upset
  // the next row.
  int failures = 0;
  for (const auto& row : rows) {
    Access::presetValues(*f.window).clear();
    EXPECT_EQ(f.window->readPresetFile(row.path), row.ok) << row.what;
    if (row.ok) {
      EXPECT_EQ(Access::presetValues(*f.window), kTwoGroupValues) << row.what;
    } else {
      ++failures;
      EXPECT_TRUE(Access::presetValues(*f.window).isEmpty()) << row.what;
      EXPECT_EQ(f.reports(kvErrApplyFailed), failures) << row.what;
      EXPECT_TRUE(f.trace.contents().contains(row.path.toUtf8())) << row.what;
    }
  }
  // A file that imports nothing leaves groups read before in place.
  Access::presetValues(*f.window) = kTwoGroupValues;
  // This is the version 1.0 file: well-formed, but with nothing to import.
  EXPECT_FALSE(f.window->readPresetFile(rows[5].path));
  EXPECT_EQ(Access::presetValues(*f.window), kTwoGroupValues);
}

// KV_TEST_DATA_DIR must be a string literal, because it is joined to "/presets/" at compile time.
QString olderPreset(const char* name) { return QStringLiteral(KV_TEST_DATA_DIR "/presets/") + QLatin1String(name); }

// The groups the presets panel's reader makes of a file.
Values panelGroups(const QString& path) {
  // Set up for the same product element and filter that preset() writes.
  PresetReader reader(QStringLiteral("VeltoAmbrel"), QStringLiteral("Ambrel"));
  reader.readFile(path);
  // The groups are copied out before the items are deleted, since the current preset may be one of
  // them. A file without a preset gives an empty map.
  Values groups = reader.currentPreset() ? reader.currentPreset()->paramGroups : Values();
  qDeleteAll(reader.items());
  return groups;
}

// One look in formats 5, 4, 3 and 2: the window reads each into the groups
// the presets panel's reader makes of it, and formats 4 and 2 into those of
// format 5 (the old plain values in thousandths, every "Use" switch on).
TEST(MainWindowPresets, OlderFormatsReadLikeThePresetsPanelReadsThem) {
  // Format 5 is the yardstick for the other files. Checking its keys first keeps the comparisons
  // below from passing on two empty maps. QMap returns keys sorted, so the list is in ascending
  // order.
  const Values current = panelGroups(olderPreset("format5.vpp"));
  ASSERT_EQ(current.keys(), (QStringList{QStringLiteral("1Adaptive Exposure"), QStringLiteral("2Details"),
                                         QStringLiteral("3Color"), QStringLiteral("4Noise")}));
  // The flag is checked both ways: formats 4 and 2 must equal format 5, and format 3 must differ
  // from it.
  const struct {
    const char* file;
    bool sameAsCurrent;
  } rows[] = {{"format5.vpp", true}, {"format4.vpp", true}, {"format3.vpp", false}, {"format2.vpp", true}};
  WindowFixture f;
  f.build();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const Values panel = panelGroups(olderPreset(row.file));
    Access::presetValues(*f.window).clear();
    // A failed read ends the test here, as the checks on the block below would say nothing useful
    // without groups.
    ASSERT_TRUE(f.window->readPresetFile(olderPreset(row.file)));
    EXPECT_EQ(Access::presetValues(*f.window), panel);
    EXPECT_EQ(panel == current, row.sameAsCurrent);
    // The block the window applies takes the plain values back.
    piParam block{};
    // Starting from all zeros means the switches and values found below can only have come from
    // setParamsFromPreset.
    std::memset(&block, 0, sizeof block);
    KvWindowDelegate::Inst()->setParamsFromPreset(Access::presetValues(*f.window), &block);
    EXPECT_EQ(block.useAdaptiveExposure, 1);
    EXPECT_EQ(block.useNoise, 1);
    // Exact values are checked only for the files whose groups match format 5. For format 3 only
    // the two switches are certain. A stored 4000 comes back as 4.0 regions, the thousandths being
    // divided out.
    if (row.sameAsCurrent) {
      EXPECT_DOUBLE_EQ(block.adaptiveExposure, 0.5);
      EXPECT_DOUBLE_EQ(block.regions, 4.0);
      EXPECT_DOUBLE_EQ(block.saturation, 1.25);
      EXPECT_DOUBLE_EQ(block.amount, 0.75);
    }
  }
  EXPECT_EQ(f.reports(kvErrApplyFailed), 0);
}

// Three elements that each fail to make a group: one without PARAM_GROUP, one whose name is only a
// blank, and one with a name but no parameters. Together they must count as nothing read, so the
// file fails as a whole with a single report.
TEST(MainWindowPresets, AFileWhoseGroupsHaveNoNameIsNotRead) {
  WindowFixture f;
  f.build();
  const QString path = f.writeFile(
      QStringLiteral("nameless.vpp"),
      preset(QStringLiteral("5.1.0"), QStringLiteral("<Parameters Adaptive_Exposure=\"500\" Regions=\"4000\"/>"
                                                     "<Parameters PARAM_GROUP=\" \" Saturation=\"1250\"/>"
                                                     "<Parameters PARAM_GROUP=\"3Color\"/>"))
          .toUtf8());
  EXPECT_FALSE(f.window->readPresetFile(path));
  EXPECT_EQ(f.reports(kvErrApplyFailed), 1);
  EXPECT_TRUE(f.trace.contents().contains(path.toUtf8()));
}

// The kinds of one effect and the value each stored text must reach the
// engine as, for both preset appliers.
FakeEffect kindsEffect() {
  // Builds on the fixture's main effect, so the groups and switches that the reset touches are
  // there as well.
  FakeEffect e = WindowFixture::mainEffect();
  const QString g = QStringLiteral("2Details");
  // The three numbers are minimum, maximum and default. The boxes and usage boxes B to E get the
  // same four stored texts below, which shows that both kinds follow one rule.
  e.params += {{g, QStringLiteral("Strength"), QStringLiteral("slider"), 0, 5, 1},
               {g, QStringLiteral("Radius"), QStringLiteral("special"), 0, 50, 1},
               {g, QStringLiteral("Box A"), QStringLiteral("checkbox"), 0, 1, 0},
               {g, QStringLiteral("Box B"), QStringLiteral("checkbox"), 0, 1, 0},
               {g, QStringLiteral("Box C"), QStringLiteral("checkbox"), 0, 1, 0},
               {g, QStringLiteral("Box D"), QStringLiteral("checkbox"), 0, 1, 0},
               {g, QStringLiteral("Box E"), QStringLiteral("checkbox"), 0, 1, 0},
               {g, QStringLiteral("Use B"), QStringLiteral("usagecheckbox"), 0, 1, 0},
               {g, QStringLiteral("Use C"), QStringLiteral("usagecheckbox"), 0, 1, 0},
               {g, QStringLiteral("Use D"), QStringLiteral("usagecheckbox"), 0, 1, 0},
               {g, QStringLiteral("Use E"), QStringLiteral("usagecheckbox"), 0, 1, 0},
               {g, QStringLiteral("Mode"), QStringLiteral("list"), 0, 0, 0},
               {g, QStringLiteral("Tint"), QStringLiteral("colorpicker"), 0, 0, 0}};
  return e;
}

// Numbers are in thousandths, so 1500 stands for 1.5. The check boxes cover a negative, a zero, a
// signed zero, a full and a half value; the list and the colour are plain text that must not be
// read as numbers.
const QMap<QString, QString> kStored = {
    {QStringLiteral("Strength"), QStringLiteral("1500")},   {QStringLiteral("Radius"), QStringLiteral("2500")},
    {QStringLiteral("Box A"), QStringLiteral("-1000")},     {QStringLiteral("Box B"), QStringLiteral("0")},
    {QStringLiteral("Box C"), QStringLiteral("+0")},        {QStringLiteral("Box D"), QStringLiteral("1000")},
    {QStringLiteral("Box E"), QStringLiteral("500")},       {QStringLiteral("Use B"), QStringLiteral("-1000")},
    {QStringLiteral("Use C"), QStringLiteral("0")},         {QStringLiteral("Use D"), QStringLiteral("1000")},
    {QStringLiteral("Use E"), QStringLiteral("500")},       {QStringLiteral("Mode"), QStringLiteral("Two")},
    {QStringLiteral("Tint"), QStringLiteral("RGB(1, 2, 3)")}};

// Sorted by parameter name, the order in which a QMap is walked, and not the order in which
// kindsEffect adds them. A box becomes 0 or 1 only: -1000 gives 0, while 500, though just 0.5,
// gives 1. Texts arrive quoted and unchanged.
const QStringList kExpectedPushes = {
    QStringLiteral("2Details|Box A=0"),  QStringLiteral("2Details|Box B=0"),     QStringLiteral("2Details|Box C=0"),
    QStringLiteral("2Details|Box D=1"),  QStringLiteral("2Details|Box E=1"),     QStringLiteral("2Details|Mode='Two'"),
    QStringLiteral("2Details|Radius=2.5"), QStringLiteral("2Details|Strength=1.5"),
    QStringLiteral("2Details|Tint='RGB(1, 2, 3)'"), QStringLiteral("2Details|Use B=0"), QStringLiteral("2Details|Use C=0"),
    QStringLiteral("2Details|Use D=1"),  QStringLiteral("2Details|Use E=1")};

// The pushes after the reset (every group's switch off).
QStringList afterReset(const QStringList& pushes) {
  // Runs the same reset on a second engine with the same effect, so the expected pushes need not
  // be listed and follow the effect if it changes.
  FakeEngine reference;
  reference.addEffect(kindsEffect());
  reference.setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));
  KvWindowDelegate::Inst()->forceUndoCustom(&reference);
  // The reset must come first and complete. A mismatch is reported here, but the remainder is
  // still returned, so the caller's comparison may fail as well.
  EXPECT_EQ(pushes.mid(0, reference.pushes.size()), reference.pushes);
  return pushes.mid(reference.pushes.size());
}

// Feeds the same values through both routes, once from the item's groups in memory and once from a
// file, and expects identical pushes.
TEST(MainWindowPresets, BothAppliersConvertByKind) {
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useFakeEngine({kindsEffect()});
  fe->setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));

  PresetItem item;
  item.name = QStringLiteral("Kinds");
  // The item has no file path yet, so this applier can work only from the groups held in memory.
  item.paramGroups.insert(QStringLiteral("2Details"), kStored);
  f.window->updateFEWithPresetParams(&item);
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("globalUndo")));
  EXPECT_EQ(afterReset(fe->pushes), kExpectedPushes);

  // The same values from a preset file, the group key with blanks around.
  QString attributes;
  // Turns each name back into an attribute name, so "Box A" is written as Box_A="-1000". Both
  // arguments go into a single arg call, which keeps a percent sign in a value from being taken
  // for a place marker.
  for (auto it = kStored.constBegin(); it != kStored.constEnd(); ++it)
    attributes += QStringLiteral(" %1=\"%2\"").arg(QString(it.key()).replace(QLatin1Char(' '), QLatin1Char('_')), it.value());
  const QString text = preset(QStringLiteral("5.1.0"), QStringLiteral("<Parameters PARAM_GROUP=\" 2Details \"") + attributes +
                                                           QStringLiteral("/>"));
  item.filePath = f.writeFile(QStringLiteral("kinds.vpp"), text.toUtf8());
  // With the groups emptied, the values can only come from the file.
  item.paramGroups.clear();
  // afterReset compares from the first push on, so the pushes of the previous run have to go
  // first.
  fe->pushes.clear();
  fe->calls.clear();
  f.window->reReadPresetAndUpdateFEParams(&item);
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("globalUndo")));
  EXPECT_EQ(afterReset(fe->pushes), kExpectedPushes);

  // A check box re-saved from the engine stays a check box.
  fe->pushes.clear();
  // 1000000 thousandths are 1000, and the box must still arrive as 1 and not as 1000. It is also
  // the only push after the reset: parameters the preset does not name are left at their reset
  // values.
  item.paramGroups = {{QStringLiteral("2Details"), {{QStringLiteral("Box D"), QStringLiteral("1000000")}}}};
  f.window->updateFEWithPresetParams(&item);
  EXPECT_EQ(afterReset(fe->pushes), QStringList{QStringLiteral("2Details|Box D=1")});
}

TEST(MainWindowPresets, ASnapshotItemIsTakenFromTheCacheInAnyCase) {
  WindowFixture f;
  f.build();
  FakeEngine* fe = f.useFakeEngine({kindsEffect()});
  fe->setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));
  piParam block{};
  std::memset(&block, 0, sizeof block);
  // These values differ from the file's below, so the pushes tell which of the two sources was
  // used.
  block.saturation = 1.5;
  block.useColor = 1;
  KVPresetsCache::instance()->insertSnapshot(4711, block);

  PresetItem item;
  // The odd capitals and the text around the word are deliberate: the item must be recognised as a
  // snapshot whatever the case. The puid is the key the block was stored under.
  item.name = QStringLiteral("My SnapShot 2");
  item.puid = 4711;
  // A valid preset file as a decoy. If the item were read from its file, Strength=4 would be
  // pushed.
  item.filePath = f.writeFile(QStringLiteral("snap.vpp"),
                              preset(QStringLiteral("5.0"), QStringLiteral("<Parameters PARAM_GROUP=\"2Details\" Strength=\"4000\"/>")).toUtf8());
  f.window->reReadPresetAndUpdateFEParams(&item);

  // The expected pushes come from doing by hand what the window should do: reset, then send the
  // cached block. Comparing whole lists also checks the order.
  FakeEngine reference;
  reference.addEffect(kindsEffect());
  reference.setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));
  KvWindowDelegate::Inst()->forceUndoCustom(&reference);
  KvWindowDelegate::Inst()->updateFEWithParams(&reference, block);
  EXPECT_EQ(fe->pushes, reference.pushes);
  EXPECT_FALSE(fe->pushes.contains(QStringLiteral("2Details|Strength=4")));
  // The cache is one instance for the whole process, so the entry is taken out again to keep it
  // from later tests.
  KVPresetsCache::instance()->removeSnapshot(4711);
}

TEST(MainWindowPresets, RandomSlidersLieBetweenTheLimitsWithTwoDecimals) {
  WindowFixture f;
  f.build();
  // Saturation comes with the fixture's effect, and the slider added here covers the case of a
  // default that sits on a limit.
  FakeEffect e = WindowFixture::mainEffect();
  // Minimum equal to the default: every pick between default and maximum.
  e.params += {{QStringLiteral("2Details"), QStringLiteral("Low"), QStringLiteral("slider"), 2, 6, 2}};
  FakeEngine* fe = f.useFakeEngine({e});
  fe->setupFilter(QFileInfo(QStringLiteral("/fake/Ambrel.js")));
  // The values are random, so one round proves little; fifty make a pick outside the limits likely
  // to show.
  for (int round = 0; round < 50; ++round) {
    fe->pushes.clear();
    f.window->setRandomParams();
    for (const QString& p : fe->pushes) {
      // Only these two sliders have limits known to the test, so pushes of other parameters are
      // passed over.
      if (!p.contains(QLatin1String("Low=")) && !p.contains(QLatin1String("Saturation="))) continue;
      // The number follows the equals sign: "2Details|Low=3.25" gives 3.25.
      const double v = p.section(QLatin1Char('='), 1).toDouble();
      if (p.contains(QLatin1String("Low="))) {
        EXPECT_GE(v, 2.0) << p.toStdString();
        EXPECT_LE(v, 6.0) << p.toStdString();
      } else {
        EXPECT_GE(v, 0.0) << p.toStdString();
        EXPECT_LE(v, 2.0) << p.toStdString();
      }
      // Two decimals means that a hundred times the value is whole. The small tolerance is for
      // binary rounding, as a value such as 2.35 has no exact double.
      EXPECT_NEAR(v * 100, std::round(v * 100), 1e-6) << p.toStdString();
    }
  }
  // Groups are switched off at some point and the last call of all switches them on again, so the
  // engine is not left with its groups disabled.
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("setEnableGroup 0")));
  EXPECT_EQ(fe->calls.last(), QStringLiteral("setEnableGroup 1"));
}

}  // namespace

namespace {

// A window on the fake engine, pre-processed, that counts its parameter
// undo points, and the preset "Strong" (Details strength 4) in a file.
class MainWindowPresetsApplying : public testing::Test {
 protected:
  // A failed assertion here also keeps the test body from running, so the tests can rely on a
  // pre-processed window.
  void SetUp() override {
    f.build();
    fe = f.useFakeEngine({kindsEffect()});
    ASSERT_TRUE(f.window->doPreProcessing(1));
    // Connected after the pre-processing, so signals sent during it are not counted. Without a
    // receiver object the connection is direct, so the count is up to date when applyPreset
    // returns. Other commands and types are ignored.
    QObject::connect(f.window.get(), &KvMainWindow::requestUndoRedo, [this](int cmd, int type) {
      if (cmd == 1 && type == 0) ++undoPoints;
    });
    strong.name = QStringLiteral("Strong");
    strong.filePath = f.writeFile(
        QStringLiteral("strong.vpp"),
        preset(QStringLiteral("5.1.0"), QStringLiteral("<Parameters PARAM_GROUP=\"2Details\" Strength=\"4000\"/>")).toUtf8());
  }
  WindowFixture f;
  // Points to the engine that useFakeEngine put in place; the tests only read and clear its
  // records.
  FakeEngine* fe = nullptr;
  int undoPoints = 0;
  PresetItem strong;
};

TEST_F(MainWindowPresetsApplying, ApplyingAPresetItemRendersItAndRecordsAnUndoPoint) {
  // Taken as a baseline because the set-up may already have rendered previews; only the difference
  // counts.
  const int previews = fe->previewRuns();
  f.window->applyPreset(&strong);
  EXPECT_TRUE(fe->pushes.contains(QStringLiteral("2Details|Strength=4")));
  EXPECT_EQ(fe->previewRuns(), previews + 1);
  EXPECT_EQ(undoPoints, 1);
  // The render read the engine's values back into the block.
  EXPECT_DOUBLE_EQ(f.window->params.strength, 4.0);
  // A null preset is ignored: the preview count stays where the first call left it.
  f.window->applyPreset(nullptr);
  EXPECT_EQ(fe->previewRuns(), previews + 1);
}

// A preset file cut short anywhere (the shipped Sample at several lengths)
// gives no preset: applying it is refused with the reason, and the
// settings, the preview, the undo history and the block stay as the last
// preset left them; its thumbnail is not rendered.
TEST_F(MainWindowPresetsApplying, APresetFileCutShortIsRefusedAndChangesNothing) {
  // Gives the window a state worth protecting. With strength at 4, both a reset and a partly
  // applied file would show in the checks below.
  ASSERT_TRUE(f.window->tryApplyPreset(&strong));
  ASSERT_DOUBLE_EQ(f.window->params.strength, 4.0);
  // Shows that an intact preset does get a thumbnail here, so the null ones below are due to the
  // damaged file.
  ASSERT_FALSE(f.window->procPresetThumbView(&strong).isNull());

  QFile shipped(QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QByteArray sample = shipped.readAll();
  // The last length drops only two bytes, so even a file with nearly everything in it must be
  // refused. The first cuts it after 100 bytes.
  for (const int cut : {100, 1700, 2200, int(sample.size()) - 2}) {
    SCOPED_TRACE(cut);
    PresetItem item;
    item.name = QStringLiteral("Sample");
    item.filePath = f.writeFile(QStringLiteral("cut.vpp"), sample.left(cut));
    fe->pushes.clear();
    fe->calls.clear();
    const int previews = fe->previewRuns();
    const int undos = undoPoints;
    // The trace keeps growing, so only the text after this length belongs to the current round.
    // Otherwise the message from the first cut would satisfy all later ones.
    const QByteArray traced = f.trace.contents();
    EXPECT_FALSE(f.window->tryApplyPreset(&item));
    // Nothing may reach the engine, not even the reset, so the file has to be judged before the
    // settings are touched.
    EXPECT_TRUE(fe->pushes.isEmpty()) << qPrintable(fe->pushes.join(QLatin1Char(' ')));
    EXPECT_FALSE(fe->calls.contains(QStringLiteral("globalUndo")));
    EXPECT_EQ(fe->previewRuns(), previews);
    EXPECT_EQ(undoPoints, undos);
    EXPECT_DOUBLE_EQ(f.window->params.strength, 4.0);
    const QByteArray told = f.trace.contents().mid(traced.size());
    EXPECT_TRUE(told.contains("Cannot Apply Preset")) << told.constData();
    EXPECT_TRUE(told.contains("damaged or incomplete")) << told.constData();
    EXPECT_TRUE(f.window->procPresetThumbView(&item).isNull());
    // Checked again because asking for a thumbnail must leave the block alone too.
    EXPECT_DOUBLE_EQ(f.window->params.strength, 4.0);
  }
  // The whole file applies.
  PresetItem whole;
  // The control case: the same bytes uncut are accepted, so the refusals above come from the
  // cutting and not from the preset's content.
  whole.name = QStringLiteral("Sample");
  whole.filePath = f.writeFile(QStringLiteral("whole.vpp"), sample);
  EXPECT_TRUE(f.window->tryApplyPreset(&whole));
}

}  // namespace
