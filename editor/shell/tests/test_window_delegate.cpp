// The product delegate: the parameter block's layout, its push into the
// engine (order, skipped fields, a zero block), preset texts and engine
// records into the block, the switch resets, the collections and folders,
// and a block's round trip through the engine on the shipped main script.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

#include "filterengine/KVFilterLoader.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "IPCParams2.h"
#include "shell/KvWindowDelegate.h"
#include "trace_test_util.h"

namespace {

// Gives the engine no panel, so it can be used here without its interface.
const KVFilterPanelFactory kNoPanel = [](KVFiltersAndEffectsModule*) -> KVFilterPanelInterface* { return nullptr; };

// An engine over empty folders that records the updates the delegate makes.
class RecordingEngine : public KVFiltersAndEffectsModule {
 public:
  explicit RecordingEngine(const QString& folder)
      : KVFiltersAndEffectsModule(nullptr, folder, folder, folder, folder, nullptr, kNoPanel) {}
  // The overrides record the call and do not pass it on, so the engine's own state stays as it
  // was.
  void updateParamValue(const QString& g, const QString& p, double v) override {
    calls << QStringLiteral("%1|%2|%3").arg(g, p).arg(v);
  }
  void updateParamValue(const QString& g, const QString& p, const QString& t) override {
    // Texts are put in quotes to tell them from numbers: an empty text ends in two quotes, a zero
    // in a plain 0.
    calls << QStringLiteral("%1|%2|'%3'").arg(g, p, t);
  }
  void globalUndo(bool restore) override { calls << QStringLiteral("globalUndo %1").arg(restore); }
  QStringList calls;
};

class Delegate : public ::testing::Test {
 protected:
  void SetUp() override { tracetest::ensureApplication(); }
  // The delegate is one shared object, so all the tests of this fixture work on the same instance.
  KvWindowDelegate& d = *KvWindowDelegate::Inst();
  QTemporaryDir dir;
};

// Each entry is a group and its switch, joined as RecordingEngine writes them. The order matters:
// it is the order of the resets, and the first four entries are the ones that a random set turns
// on.
const QStringList kSwitchGroups = {"1Adaptive Exposure|Use Adaptive Exposure", "2Details|Use Details",
                                   "3Color|Use Color",           "4Noise|Use Noise",
                                   "5Curve Tool|Use Curve Tool", "7Border|Use Border",
                                   "8Vignette|Use Vignette",     "9Tone|Use Quad Tone",
                                   "10Diffusion|Use Diffusion",  "11Grain|Use Grain",
                                   "12Transparency|Use Transparency", "13Warmth|Use Temperature"};

// The block is also embedded in the host's record, so a field that moves or changes its size
// breaks the layout. The last offset, 0x4e0, is 1248, which puts warmth 8 bytes before the end of
// the 1256.
TEST(ParamBlock, LayoutAndPlaceInTheHostRecord) {
  EXPECT_EQ(sizeof(piParam), 1256u);
  EXPECT_EQ(offsetof(piParam, useDetails), 0x064u);
  EXPECT_EQ(offsetof(piParam, center), 0x254u);
  EXPECT_EQ(offsetof(piParam, toneStrength), 0x480u);
  EXPECT_EQ(offsetof(piParam, warmth), 0x4e0u);
  EXPECT_EQ(offsetof(IPCParams2, params), 304u);
}

TEST_F(Delegate, SwitchResets) {
  RecordingEngine e(dir.path());
  d.forceUndoCustom(&e);
  QStringList off, random;
  for (int i = 0; i < kSwitchGroups.size(); ++i) {
    off << kSwitchGroups[i] + "|0";
    // The first four groups, exposure, details, color and noise, are switched to 1 and the other
    // eight to 0.
    random << kSwitchGroups[i] + (i < 4 ? "|1" : "|0");
  }
  // Comparing complete lists checks the order as well, and that no other update was made.
  EXPECT_EQ(e.calls, off);
  e.calls.clear();
  d.onRandomParamsSet(&e);
  EXPECT_EQ(e.calls, random);
}

TEST_F(Delegate, PushOrderSkippedFieldsAndAZeroBlock) {
  RecordingEngine e(dir.path());
  // All other fields are zero, so their pushes appear as 0 or as an empty text.
  piParam block{};
  block.useBorder = 1;
  block.borderSize = 0.25;
  std::strcpy(block.borderTool, "RGB(1, 2, 3)");
  // This field and toneStrength get values although they must not be pushed; the filters below
  // look for any trace of them.
  std::strcpy(block.pickFromImage, "RGB(9, 9, 9)");
  block.toneStrength = 0.9;
  // Fills all 100 bytes and leaves no terminator. The push must stop at the end of the field,
  // which the expected text of exactly 100 letters checks.
  std::memset(block.center, 'x', sizeof block.center);  // no zero byte: read within the field
  d.updateFEWithParams(&e, block);
  ASSERT_GE(e.calls.size(), 13);
  // The first 13 calls prepare the engine: one globalUndo with false, then the 12 switches set to
  // 0. Everything after them is the push of the block.
  EXPECT_EQ(e.calls[0], "globalUndo 0");
  EXPECT_EQ(e.calls.mid(1, 12).filter("|0").size(), 12);
  const QStringList pushes = e.calls.mid(13);
  // The two left out are Pick from Image and Tone Strength, which leaves 57 pushes.
  EXPECT_EQ(pushes.size(), 59 - 2);
  EXPECT_EQ(pushes.filter("Pick from Image").size(), 0);
  EXPECT_EQ(pushes.filter("Tone Strength").size(), 0);
  const int border = pushes.indexOf("7Border|Tool|'RGB(1, 2, 3)'");
  ASSERT_GE(border, 0);
  EXPECT_EQ(pushes.mid(border, 3), (QStringList{"7Border|Tool|'RGB(1, 2, 3)'", "7Border|Size|0.25", "7Border|Use Border|1"}));
  EXPECT_TRUE(pushes.contains("8Vignette|Center|'" + QString(100, 'x') + "'"));
  const int tone = pushes.indexOf("9Tone|Color 1|''");
  EXPECT_EQ(pushes.mid(tone, 9).last(), "9Tone|Use Quad Tone|0");
  EXPECT_EQ(pushes.mid(pushes.indexOf("4Noise|Suppression|0"), 4),
            (QStringList{"4Noise|Suppression|0", "4Noise|Amount|0", "4Noise|Use Velto Hushel|0", "4Noise|Use Noise|0"}));
  // Every group's switch comes last in its group.
  for (const QString& s : kSwitchGroups) {
    const QString group = s.section('|', 0, 0) + "|";
    // The entry contains a vertical bar, which would mean an alternative in a regular expression,
    // so it is escaped. The added part matches whatever value was pushed.
    const int at = pushes.indexOf(QRegExp(QRegExp::escape(s) + "\\|.*"));
    ASSERT_GE(at, 0) << qPrintable(s);
    // The push after the switch must belong to another group, unless the switch was the very last
    // push.
    EXPECT_TRUE(at + 1 == pushes.size() || !pushes[at + 1].startsWith(group)) << qPrintable(s);
  }
}

// Numbers in a preset are whole thousandths: 12345 becomes 12.345 and 500 becomes 0.5. Integer
// fields drop the fraction towards zero, so 999 gives 0 and -1500 gives -1. A text that is no
// number gives 0.
TEST_F(Delegate, PresetTextsIntoTheBlock) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"Use Details", "1000"}, {"Process Details Independently", "999"}, {"Color 1 Region", "-1500"},
               {"Radius", "12345"},     {"Sharpen", "x"},                       {"Size", "500"},
               {"size", "9000"},        {"Tool", "RGB(1, 2, 3)"}};
  QMap<QString, QMap<QString, QString>> groups;
  // All entries go under one made-up group, which shows that the parameter's name alone chooses
  // the field.
  for (const Case& c : cases) groups["Any group"][c.name] = c.text;
  piParam block{};
  // Starts away from zero, so the 0 that the unreadable text leaves behind can be seen; warmth has
  // no entry and must keep its 3.
  block.sharpen = 7.0;
  block.warmth = 3.0;
  d.setParamsFromPreset(groups, &block);
  EXPECT_EQ(block.useDetails, 1);
  EXPECT_EQ(block.processDetailsIndependently, 0);
  EXPECT_EQ(block.color1Region, -1);
  EXPECT_DOUBLE_EQ(block.radius, 12.345);
  EXPECT_EQ(block.sharpen, 0.0);
  EXPECT_DOUBLE_EQ(block.borderSize, 0.5);  // "Size" under any group; "size" ignored
  EXPECT_STREQ(block.borderTool, "RGB(1, 2, 3)");
  EXPECT_EQ(block.warmth, 3.0);  // untouched
}

TEST_F(Delegate, EngineRecordsIntoTheBlock) {
  // Builds a record from its name, its three numbers and an optional text. Colours and positions
  // use min, max and value as components; plain numbers use value alone.
  auto rec = [](const char* name, float a, float b, float c, const char* choice = "") {
    KVFilterParamDetails r;
    r.name = name;
    r.min = a;
    r.max = b;
    r.value = c;
    r.choice = choice;
    return r;
  };
  // Twelve points of nine characters each, with commas and the surrounding text, make 126
  // characters, more than the field can hold.
  QString curve = "CURVE(";
  for (int i = 0; i < 12; ++i) curve += QStringLiteral("%1(%2,%3)").arg(i ? "," : "").arg(i * 20 + 100).arg(i * 20 + 100);
  curve += ")";
  ASSERT_GT(curve.size(), 110);
  KVFilterParamGroup saved, skipped;
  saved.savePreset = true;
  // Only this group is marked for saving; the warmth in the other one must not reach the block.
  saved.params["0Tool"] = rec("Tool", 12.7f, 255.0f, 0.4f);
  saved.params["1Center"] = rec("Center", 0.5f, 1.0f / 3, 0);
  saved.params["2Curves"] = rec("Curves", 0, 0, 0, qPrintable(curve));
  saved.params["3Use Details"] = rec("Use Details", 0, 0, 1.9f);
  saved.params["4Hue"] = rec("Hue", 0, 0, 0.25f);
  skipped.params["0Warmth"] = rec("Warmth", 0, 0, 0.5f);
  piParam block{};
  d.setParamsFromParamsMap({{"1A", &saved}, {"2B", &skipped}}, &block);
  // Colour parts lose their fractions: 12.7 becomes 12 and 0.4 becomes 0.
  EXPECT_STREQ(block.borderTool, "RGB(12, 255, 0)");
  // A position uses only the first two numbers and keeps six significant digits.
  EXPECT_STREQ(block.center, "POS(0.5, 0.333333)");
  EXPECT_EQ(block.useDetails, 1);
  EXPECT_EQ(block.hue, 0.25);
  EXPECT_EQ(block.warmth, 0.0);
  const QString cut = QString::fromLatin1(block.curves);
  EXPECT_LE(cut.size(), 99);
  // A curve that is too long is cut after a complete point and closed again, so all but the last
  // character must match its beginning. Nine points take 96 characters; ten would take 106 and not
  // fit.
  EXPECT_TRUE(curve.startsWith(cut.left(cut.size() - 1))) << qPrintable(cut);
  EXPECT_TRUE(cut.endsWith("))")) << qPrintable(cut);
}

TEST_F(Delegate, CollectionsAndFixedValues) {
  EXPECT_TRUE(d.isBuiltInCollection("Classic Collection"));
  EXPECT_TRUE(d.isBuiltInCollection("Ambrel 4 Preset List"));
  // The names are compared with regard to case.
  EXPECT_FALSE(d.isBuiltInCollection("classic collection"));
  EXPECT_FALSE(d.isBuiltInCollection(""));
  EXPECT_EQ(int(d.collectionPanelHeight() * 200), 220);
  EXPECT_EQ(d.numOfViews(), 1);
  EXPECT_EQ(d.defaultCollection(), "Classic Collection");
  EXPECT_EQ(KvWindowDelegate::Inst(), &d);
}

TEST_F(Delegate, DatabaseFolderIsTheUsersAndCreatedOnUse) {
  // Both variables apply to the whole process, so their old values are kept for restoring at the
  // end.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldRoot = qgetenv("VELTO_DATA_ROOT");
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/user"));
  qputenv("VELTO_DATA_ROOT", QFile::encodeName(dir.path() + "/root"));
  // The folder has to exist, because a missing one would also list as empty and the check below
  // would prove nothing.
  QDir().mkpath(dir.path() + "/root");
  const QString db = d.macPresetsDBLocation();
  // Called only for its side effects: asking for this location must not create anything under the
  // data root either.
  d.macQPluginLocation();
  EXPECT_TRUE(db.startsWith(dir.path() + "/user/")) << qPrintable(db);
  EXPECT_TRUE(db.endsWith("/Data/"));
  EXPECT_TRUE(QFileInfo(db).isDir());
  EXPECT_TRUE(QDir(dir.path() + "/root").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  qputenv("XDG_DATA_HOME", oldData);
  qputenv("VELTO_DATA_ROOT", oldRoot);
  // An unset variable reads as empty, so an empty old value is restored by removing the variable
  // again.
  if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
  if (oldRoot.isEmpty()) qunsetenv("VELTO_DATA_ROOT");
}

TEST_F(Delegate, BlockRoundTripsThroughTheMainScript) {
  KVFiltersAndEffectsModule engine(nullptr, kvDefaultFiltersFolder(), dir.path(), QString(), QString(), nullptr,
                                   kNoPanel);
  const QMap<QString, QFileInfo> filters = engine.getFilterMap();
  ASSERT_TRUE(filters.contains("Ambrel"));
  ASSERT_EQ(engine.setupFilter(filters.value("Ambrel")), 1);
  // Read before the push, because two fields are not pushed and must come back with the values the
  // script started with.
  piParam defaults{};
  d.setParamsFromParamsMap(engine.uiGroups(), &defaults);

  piParam in{};
  in.regions = 6;
  in.useAdaptiveExposure = 1;
  in.radius = 40;
  in.useDetails = 1;
  in.useVeltoHushel = 1;
  // The block starts zeroed, so the bytes after each text's end are zero too; the comparison of
  // raw memory below depends on that.
  std::strcpy(in.controlPoints, "0 0 255 255");
  std::strcpy(in.borderTool, "RGB(12, 255, 0)");
  std::strcpy(in.pickFromImage, "RGB(5, 5, 5)");
  in.borderSize = 0.125;
  std::strcpy(in.center, "POS(0.25, 0.75)");
  std::strcpy(in.color1, "RGB(0, 0, 0)");
  std::strcpy(in.color2, "RGB(255, 255, 255)");
  std::strcpy(in.color3, "RGB(1, 2, 3)");
  std::strcpy(in.color4, "RGB(40, 30, 20)");
  in.color3Region = 2;
  in.toneStrength = 0.5;
  in.warmth = -0.5;
  in.useTemperature = 1;
  d.updateFEWithParams(&engine, in);

  piParam out{};
  d.setParamsFromParamsMap(engine.uiGroups(), &out);
  piParam expected = in;
  // Copies the whole field and not just the text, since memcmp() also looks at the bytes behind
  // the terminator.
  std::memcpy(expected.pickFromImage, defaults.pickFromImage, sizeof expected.pickFromImage);
  expected.toneStrength = defaults.toneStrength;
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
  EXPECT_STREQ(out.center, "POS(0.25, 0.75)");
  EXPECT_STREQ(out.pickFromImage, defaults.pickFromImage);

  // A zero block switches every group off and empties the texts.
  const piParam zero{};
  d.updateFEWithParams(&engine, zero);
  piParam back{};
  d.setParamsFromParamsMap(engine.uiGroups(), &back);
  // The sum is 0 only if these switches are all off, as a switch holds 0 or 1.
  EXPECT_EQ(back.useAdaptiveExposure + back.useDetails + back.useTemperature + back.useBorder, 0);
  EXPECT_EQ(back.regions, 0.0);
  EXPECT_STREQ(back.controlPoints, "");
  // An empty colour text is a plain text: it sets the choice, not the colour.
  EXPECT_STREQ(back.borderTool, "RGB(12, 255, 0)");
}

}  // namespace
