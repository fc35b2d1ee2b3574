// The preset file writer: the golden file, the value encoding by control
// kind, element names, the stamp, and write failures.

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <limits>

#include "preset_file_fixture.h"
#include "presets/PresetXmlText.h"
#include "presets_test_support.h"

using namespace presetstest;

namespace {

// The time that fakeNow() returns. A test sets it to move the clock forward without waiting.
QTime gNow(14, 5, 9);
QTime fakeNow() { return gNow; }

// Installs the fake clock for one scope. The destructor also runs when a failed ASSERT leaves the
// test early, so the fake does not stay in place for later tests.
struct ClockGuard {
  ClockGuard() { PresetItem::setClock(&fakeNow); }
  ~ClockGuard() { PresetItem::setClock(nullptr); }
};

// stderr of a call.
template <class F>
QString captureStderr(F&& f) {
  // GoogleTest allows one stderr capture at a time, so the callable must not start another one.
  testing::internal::CaptureStderr();
  f();
  return QString::fromStdString(testing::internal::GetCapturedStderr());
}

// Each test writes into a temporary folder of its own, which is removed with the fixture. If it
// cannot be created, the ASSERT in SetUp keeps the test body from running.
class PresetWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    ASSERT_TRUE(dir.isValid());
  }
  QTemporaryDir dir;
};

TEST_F(PresetWriterTest, GoldenFileByteForByte) {
  Groups groups;
  fillGoldenGroups(groups);
  PresetItem item;
  describeGoldenItem(item);
  item.setParamsMap(groups.map);

  PresetWriter writer;
  // The stamp fixes the values that would otherwise differ by machine and by second, such as the
  // locale and the PUID. Without it no byte-for-byte comparison would be possible.
  writer.setStamp(fixedStamp());
  const QString path = dir.filePath("My_Warm_Look.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  const QByteArray written = readAll(path);
  EXPECT_EQ(written.toStdString(), readAll(testDataPath("golden.vpp")).toStdString());

  // The stamped PUID is the item's; the written pairs are recorded under
  // their attribute names; the unsaved group is neither written nor kept.
  EXPECT_EQ(item.puid, -12345);
  // Keys are in text order, not number order: "10Diffusion" comes before "1Adaptive Exposure"
  // because "0" sorts before "A".
  EXPECT_EQ(item.paramGroups.keys(), QStringList({"10Diffusion", "1Adaptive Exposure", "2Details"}));
  EXPECT_EQ(item.paramGroups["1Adaptive Exposure"]["Protect_Highlights"], "-500");
  // The item keeps the plain text. Escaping of "&" and quotes concerns the file alone.
  EXPECT_EQ(item.paramGroups["1Adaptive Exposure"]["Mode"], "Strong & \"bright\"");
  EXPECT_EQ(item.paramGroups["2Details"]["Sharpen"], "999");
}

// Numeric kinds are written as the value times 1000, cut towards zero: 0.9999999 gives 999 and
// -0.0004 gives 0. The two numbers before the value do not scale it, so 25 with 0 and 100 gives
// 25000. Results beyond int are held at its limits and NaN becomes 0, since C++ leaves such a cast
// undefined. Colours drop their fractions, positions keep six significant digits, lists and curves
// use their string, and other kinds give empty text.
TEST(PresetValueText, EncodingByControlKind) {
  struct Case {
    KVFilterParamDetails param;
    const char* text;
  } cases[] = {
      {param("a", "slider", 0, 1, 0.333f), "333"},
      {param("a", "slider", 0, 1, 0.9999999f), "999"},
      {param("a", "slider", -1, 1, -0.5f), "-500"},
      {param("a", "slider", -1, 1, -0.0004f), "0"},
      {param("a", "slider", 0, 100, 25.0f), "25000"},
      {param("a", "checkbox", 0, 1, 1), "1000"},
      {param("a", "usagecheckbox", 0, 1, 0), "0"},
      {param("a", "special", 0, 1, 0.25f), "250"},
      {param("a", "UsageCheckBox", 0, 1, 1), "1000"},
      {param("a", "slider", 0, 0, 1e30f), "2147483647"},
      {param("a", "slider", 0, 0, -1e30f), "-2147483648"},
      {param("a", "slider", 0, 0, std::numeric_limits<float>::quiet_NaN()), "0"},
      {param("a", "list", 1, 2, 3, "Strong"), "Strong"},
      {param("a", "curvetool", 1, 2, 3, "CURVE((0,0)(255,255))"), "CURVE((0,0)(255,255))"},
      {param("a", "colorbtn", 255.9f, 0.4f, 17), "RGB(255, 0, 17)"},
      {param("a", "colorpicker", -1.5f, 128, 0), "RGB(-1, 128, 0)"},
      {param("a", "centerselect", 0.5f, 1e-7f, 9), "POS(0.5, 1e-07)"},
      {param("a", "centerselect", 0.25f, 1234567.0f, 9), "POS(0.25, 1.23457e+06)"},
      {param("a", "text", 1, 2, 3, "x"), ""},
      {param("a", "", 1, 2, 3, "x"), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvPresetValueText(c.param), c.text) << qPrintable(c.param.type) << " " << c.param.value;
  EXPECT_EQ(kvPresetIntegerText(1), "1000");
  EXPECT_EQ(kvPresetIntegerText(-3), "-3000");
  // 3000000 times 1000 is above the largest int, so the result stops at 2147483647 instead of
  // wrapping round.
  EXPECT_EQ(kvPresetIntegerText(3000000), "2147483647");
}

// Each character that is not allowed becomes one "_", so the ">&" and quote in a row give three. A
// character allowed later in a name but not at its start gets a "_" in front: "1st Look" becomes
// "_1st_Look". The blank of " Lead" is replaced already and needs no extra one. An empty name
// becomes "_".
TEST(PresetXmlName, BlanksAndCharactersNoNameCanHold) {
  const struct {
    const char* name;
    const char* xml;
  } cases[] = {
      {"My Warm Look", "My_Warm_Look"},
      {"Look-2.b_c", "Look-2.b_c"},
      {"Caf\xc3\xa9 Noir", "Caf\xc3\xa9_Noir"},
      {"", "_"},
      {"1st Look", "_1st_Look"},
      {"-dash", "_-dash"},
      {" Lead", "_Lead"},
      {"a<b>&\"c'd:e/f", "a_b___c_d_e_f"},
      {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvPresetXmlName(QString::fromUtf8(c.name)), QString::fromUtf8(c.xml)) << c.name;
  // XML 1.0 allows tab and line breaks but no other control characters below the blank, so 0x01 is
  // dropped. The literal is split because "b" is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(kvPresetXmlText(QString::fromUtf8("a\x01" "b\tc\nd")), QString::fromUtf8("ab\tc\nd"));
}

TEST_F(PresetWriterTest, AnInvalidNameIsWrittenReadable) {
  Groups groups;
  KVFilterParamGroup* g = groups.add("1Odd Group", true);
  // This and the next name both become Grain__fine_, and the third collides with the PARAM_GROUP
  // attribute. XML forbids repeated attributes in an element, so the first one is kept: 0.5 is
  // written as 500, and PARAM_GROUP still holds the group's key. That leaves two attributes.
  g->params.insert("0Grain (fine)", param("Grain (fine)", "slider", 0, 1, 0.5f));
  g->params.insert("1Grain [fine]", param("Grain [fine]", "slider", 0, 1, 0.25f));  // the same XML name
  g->params.insert("2PARAM GROUP", param("PARAM GROUP", "slider", 0, 1, 0.75f));
  PresetItem item;
  item.name = "3 <Odd> & \x01Look";
  item.description = QString("bell\x07");
  item.setParamsMap(groups.map);
  PresetWriter writer;
  const QString path = dir.filePath("odd.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader reader(&file);
  QStringList elements;
  QXmlStreamAttributes parameters;
  // The reader stops at malformed XML, and atEnd() is then true as well. The loop alone would
  // accept a broken file, so hasError() must be asked afterwards.
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    elements << reader.name().toString();
    if (reader.name() == QLatin1String("Parameters")) parameters = reader.attributes();
  }
  ASSERT_FALSE(reader.hasError()) << qPrintable(reader.errorString());
  // The preset's element name starts with a digit and so gets a "_" in front. The five underscores
  // after "Odd" stand for ">", blank, "&", blank and the control character.
  EXPECT_EQ(elements, QStringList({"root", "VeltoLabs", "VeltoAmbrel", "_3__Odd_____Look", "Parameters"}));
  EXPECT_EQ(parameters.value("PARAM_GROUP"), QLatin1String("1Odd Group"));
  EXPECT_EQ(parameters.value("Grain__fine_"), QLatin1String("500"));
  EXPECT_EQ(parameters.size(), 2);
}

TEST_F(PresetWriterTest, GroupsAndParametersInKeyTextOrderAndOnlySavedGroups) {
  Groups groups;
  groups.add("2Details", true)->params.insert("0B", param("B", "slider", 0, 1, 0));
  groups.add("1Adaptive Exposure", false)->params.insert("0A", param("A", "slider", 0, 1, 0));
  groups.add("10Diffusion", true)->params.insert("0C", param("C", "slider", 0, 1, 0));
  // A key without a group must be skipped, not followed. It appears neither in the file nor in the
  // item's groups.
  groups.map.insert("4Missing", nullptr);
  PresetItem item;
  item.name = "Order";
  item.setParamsMap(groups.map);
  PresetWriter writer;
  const QString path = dir.filePath("order.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  const QByteArray text = readAll(path);
  EXPECT_FALSE(text.contains("1Adaptive Exposure"));
  EXPECT_LT(text.indexOf("10Diffusion"), text.indexOf("2Details"));
  EXPECT_EQ(item.paramGroups.keys(), QStringList({"10Diffusion", "2Details"}));

  // Without groups the preset element has no children at all.
  PresetItem empty;
  empty.name = "Empty";
  ASSERT_TRUE(writer.writeXmlFile(path, &empty));
  EXPECT_FALSE(readAll(path).contains("Parameters"));
  EXPECT_TRUE(readAll(path).contains("<Empty NAME=\"Empty\""));
}

// An item that was given no parameter map is written from its paramGroups. The values are final
// text already: "250" stays "250" and is not multiplied again.
TEST_F(PresetWriterTest, WithoutParameterGroupsTheReadValuesAreWrittenUnchanged) {
  PresetItem item;
  item.name = "Edited";
  item.paramGroups["1Adaptive Exposure"] = {{"Adaptive Exposure", "250"}, {"Protect Shadows", "20"}};
  item.paramGroups["5Curve Tool"] = {{"Curves", "CURVE((0,0)(128,140)(255,255))"}};
  const auto before = item.paramGroups;
  PresetWriter writer;
  const QString path = dir.filePath("edited.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  const QByteArray text = readAll(path);
  EXPECT_TRUE(text.contains("<Parameters PARAM_GROUP=\"1Adaptive Exposure\" Adaptive_Exposure=\"250\" "
                            "Protect_Shadows=\"20\"/>"))
      << text.constData();
  EXPECT_TRUE(text.contains("<Parameters PARAM_GROUP=\"5Curve Tool\" Curves=\"CURVE((0,0)(128,140)(255,255))\"/>"));
  // The blanks in the names become "_" in the file, but the item keeps its own keys. This differs
  // from writing a parameter map, where the item takes over the attribute names.
  EXPECT_EQ(item.paramGroups, before);
}

TEST_F(PresetWriterTest, UnstampedFilesTakeTheSystemLocaleAndAFreshPuidEachSecond) {
  ClockGuard clock;
  PresetItem item;
  describeGoldenItem(item);
  PresetWriter writer;
  const QString path = dir.filePath("stamp.vpp");

  gNow = QTime(10, 0, 1);
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  const int first = item.puid;
  const QByteArray text = readAll(path);
  // Compared with the locale of the machine that runs the test, so that no fixed locale is needed.
  EXPECT_TRUE(text.contains(QString("LOCALE=\"%1\"").arg(QLocale::system().name()).toUtf8()));
  EXPECT_TRUE(text.contains("WORKFLOW=\"VeltoAmbrel\""));
  EXPECT_TRUE(text.contains(QString("PUID=\"%1\"").arg(first).toUtf8()));

  // One second further on the clock is enough to give the next write a different PUID, and the
  // item and the file must agree on it.
  gNow = QTime(10, 0, 2);
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  EXPECT_NE(item.puid, first);
  EXPECT_TRUE(readAll(path).contains(QString("PUID=\"%1\"").arg(item.puid).toUtf8()));
}

TEST_F(PresetWriterTest, AFailedWriteReportsAndLeavesAnExistingFileAlone) {
  PresetItem item;
  item.name = "Nowhere";
  PresetWriter writer;
  const QString missing = dir.filePath("no/such/folder/x.vpp");
  // Starts as true, so the false checked below can come from the call alone.
  bool ok = true;
  const QString err = captureStderr([&] { ok = writer.writeXmlFile(missing, &item); });
  EXPECT_FALSE(ok);
  // Just the beginning is compared, because the reason after the path is the system's own text.
  EXPECT_TRUE(err.startsWith("Error: Cannot write file " + missing + ": ")) << qPrintable(err);
  EXPECT_FALSE(QFileInfo::exists(missing));

  // A folder in the file's place: the write fails, the folder stays.
  const QString folder = dir.filePath("taken.vpp");
  ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
  EXPECT_FALSE(writer.writeXmlFile(folder, &item));
  EXPECT_TRUE(QFileInfo(folder + "/inner").isDir());

  // Replacing a file goes through a temporary one: the earlier content is
  // either kept (failure) or wholly replaced.
  const QString path = dir.filePath("keep.vpp");
  ASSERT_TRUE(writeAll(path, "old"));
  // A null item makes the write fail, and the earlier content must survive that.
  EXPECT_FALSE(writer.writeXmlFile(path, nullptr));
  EXPECT_EQ(readAll(path), QByteArray("old"));
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  EXPECT_TRUE(readAll(path).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>"));
  // No temporary file may remain beside the result. The folder taken.vpp is not listed, since
  // QDir::Files leaves folders out.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"keep.vpp"}));
}

}  // namespace
