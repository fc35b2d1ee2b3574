// The preset file reader: round trip with the writer, format versions and
// their refusal (also headless), conversion of formats 2 to 4, damaged and
// mutated files.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "preset_file_fixture.h"
#include "presets/PresetFile.h"
#include "presets/PresetReader.h"
#include "presets_test_support.h"
#include "shell/KvTrace.h"
#include "shell/tests/trace_test_util.h"

using namespace presetstest;

namespace {

using Groups2 = QMap<QString, QMap<QString, QString>>;

// A trace object installed for the test; boxes are recorded, never shown.
class TraceScope {
 public:
  // The box hook captures this, so the object must stay where it was built. Returning nullptr
  // stands for a box closed without a button, which lets the code under test run on without a
  // user.
  TraceScope() : m_previous(gKvTrace_p) {
    KvTrace::ReportSeam seam;
    seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
      boxes << box.text();
      return nullptr;
    };
    trace.setReportSeam(seam);
    gKvTrace_p = &trace;
  }
  // The destructor body runs before the members are destroyed, so the global pointer leaves this
  // trace while the trace still exists.
  ~TraceScope() { gKvTrace_p = m_previous; }
  KvTrace trace;
  QStringList boxes;

 private:
  KvTrace* m_previous;
};

// One read: the count, the items (owned here) and what went to stderr.
struct Read {
  int count = 0;
  std::vector<std::unique_ptr<PresetItem>> items;
  // Points at one of the objects held in items and owns nothing, so it is valid only as long as
  // this Read is.
  PresetItem* current = nullptr;
  QString err;
  QString reason;  // errorText()
  PresetItem& first() { return *items.front(); }
};

// The reader is local and is gone when this returns. Its items have to be taken over before that,
// and currentPreset then still points at an object that the result owns.
Read readPath(const QString& path) {
  Read r;
  PresetReader reader(QStringLiteral("VeltoAmbrel"), QStringLiteral("Ambrel"));
  // Capturing spans the read alone, so err holds what readFile printed and nothing from the test
  // around it.
  testing::internal::CaptureStderr();
  r.count = reader.readFile(path);
  r.err = QString::fromStdString(testing::internal::GetCapturedStderr());
  r.current = reader.currentPreset();
  r.reason = reader.errorText();
  // From here the unique_ptr deletes the item, so each pointer the reader lists must be taken
  // exactly once.
  for (PresetItem* item : reader.items()) r.items.emplace_back(item);
  return r;
}

class PresetReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    ASSERT_TRUE(dir.isValid());
  }
  // Each call writes a new file, f1.vpp, f2.vpp and so on, so no read can pick up the text of an
  // earlier one. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  Read readText(const QByteArray& text) {
    const QString path = dir.filePath(QString("f%1.vpp").arg(++files));
    EXPECT_TRUE(writeAll(path, text));
    return readPath(path);
  }
  // A file of the given version around one preset element.
  Read readPreset(const char* version, const QByteArray& preset) {
    // The version is inserted unescaped and the preset as raw XML, so a test can pass several
    // children or malformed attributes.
    return readText(QByteArray("<?xml version=\"1.0\"?><root><VeltoLabs><VeltoAmbrel Version=\"") + version +
                    "\" FILTER=\"Ambrel\">" + preset + "</VeltoAmbrel></VeltoLabs></root>");
  }

  // The fixture is built anew for each test, so boxes starts empty; a test that reads several
  // files clears it between them.
  TraceScope scope;
  QTemporaryDir dir;
  int files = 0;
};

// The four converted groups with every value "0" and the switches ticked;
// the entries given replace those values.
Groups2 convertedGroups(const QMap<QString, QString>& values = {}) {
  // Texts are in thousandths, so a ticked switch is 1000 and a value of 0.25 is 250. Each group
  // name starts with a digit that belongs to the key.
  Groups2 g;
  g["1Adaptive Exposure"] = {{"Use Adaptive Exposure", "1000"}, {"Adaptive Exposure", "0"}, {"Regions", "0"},
                             {"Contrast", "0"},  {"Brightness", "0"}, {"Protect Highlights", "0"},
                             {"Protect Shadows", "0"}};
  g["2Details"] = {{"Use Details", "1000"}, {"Strength", "0"}, {"Detail Boost", "0"}, {"Threshold", "0"},
                   {"Radius", "0"}, {"Sharpen", "0"}, {"Process Details Independently", "0"}};
  g["3Color"] = {{"Use Color", "1000"}, {"Adaptive Saturation", "0"}, {"Color Regions", "0"},
                 {"Saturation", "0"}, {"Saturation Boost", "0"}, {"Hue", "0"}};
  g["4Noise"] = {{"Use Noise", "1000"}, {"Suppression", "0"}, {"Amount", "0"}, {"Use Velto Hushel", "0"}};
  // The value goes into whichever group has the parameter. A name that no group has is dropped
  // without a word, so a misspelt one shows up only as a mismatch in the test that uses it.
  for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    for (auto& group : g)
      if (group.contains(it.key())) group[it.key()] = it.value();
  return g;
}

TEST_F(PresetReaderTest, RoundTripOfTheWriter) {
  Groups groups;
  fillGoldenGroups(groups);
  PresetItem item;
  describeGoldenItem(item);
  // XML parsers turn raw line breaks and tabs in an attribute into blanks, so this text survives
  // only if the writer escapes them along with the markup and the quotes.
  item.description = "Two\nlines,\ta tab & <markup> \"quoted\"";
  item.setParamsMap(groups.map);
  PresetWriter writer;
  // The PUID and locale expected below are the ones in this stamp.
  writer.setStamp(fixedStamp(987654321, "fr_CA"));
  const QString path = dir.filePath("round.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));

  Read r = readPath(path);
  ASSERT_EQ(r.count, 1);
  ASSERT_EQ(r.items.size(), 1u);
  // The current preset is the last one read, which here is also the only one.
  EXPECT_EQ(r.current, r.items.front().get());
  EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
  const PresetItem& back = r.first();
  EXPECT_EQ(back.name, "My Warm Look");
  EXPECT_EQ(back.title, "My Warm Look");
  EXPECT_EQ(back.author, item.author);
  EXPECT_EQ(back.authorId, item.authorId);
  EXPECT_EQ(back.webUrl, item.webUrl);
  EXPECT_EQ(back.description, item.description);
  EXPECT_EQ(back.seqNum, 3);
  EXPECT_TRUE(back.modifiable);
  EXPECT_EQ(back.thumbUrl, "");
  EXPECT_EQ(back.creationDate, item.creationDate);
  EXPECT_EQ(back.goodFor, item.goodFor);
  EXPECT_EQ(back.alsoGoodFor, "");  // never read
  EXPECT_EQ(back.myRating, 4);
  EXPECT_EQ(back.sharedRating, 2);
  EXPECT_EQ(back.category, item.category);
  EXPECT_EQ(back.workflow, "VeltoAmbrel");
  EXPECT_EQ(back.collection, item.collection);
  EXPECT_EQ(back.locale, "fr_CA");
  EXPECT_EQ(back.puid, 987654321);
  EXPECT_EQ(back.filter, "Ambrel");
  EXPECT_EQ(back.filePath, path);

  // Names come back with blanks; values as written.
  Groups2 want;
  // Parameter names lose their underscores on the way back, while values such as 1e-07 inside a
  // position stay text and are not reformatted. QMap sorts the key 10Diffusion before 1Adaptive
  // Exposure, but the comparison does not depend on file order.
  want["10Diffusion"] = {{"Use Diffusion", "1000"}, {"Softness", "333"}};
  want["1Adaptive Exposure"] = {{"Use Adaptive Exposure", "1000"}, {"Adaptive Exposure", "250"},
                                {"Protect Highlights", "-500"},    {"Mode", "Strong & \"bright\""},
                                {"Tint", "RGB(255, 0, 17)"},       {"Center", "POS(0.5, 1e-07)"},
                                {"Note", ""}};
  want["2Details"] = {{"Process Details Independently", "1000"}, {"Sharpen", "999"}, {"Radius", "0"}};
  EXPECT_EQ(back.paramGroups, want);

  // The checked-in golden file reads the same.
  Read golden = readPath(testDataPath("golden.vpp"));
  ASSERT_EQ(golden.count, 1);
  EXPECT_EQ(golden.first().paramGroups, want);
  // The stored file carries a negative PUID, so the reader has to accept the sign as well.
  EXPECT_EQ(golden.first().puid, -12345);
}

// Each of the two characters is read as one digit, and anything else counts as 0. In 5.1.0 the
// second character is the dot, so the minor number is 0 and not 1; 10.0 gives major 1, and 52
// gives 5 and 2.
TEST(PresetVersion, MajorAndMinorFromTheFirstTwoCharacters) {
  const struct {
    const char* version;
    int major, minor;
  } cases[] = {{"5.1.0", 5, 0}, {"4.0", 4, 0}, {"52", 5, 2}, {"10.0", 1, 0}, {"", 0, 0},
               {"x5", 0, 5},    {"2a", 2, 0}, {"9", 9, 0},   {" 5", 0, 5}};
  for (const auto& c : cases) {
    // Starting at -1 shows that both results are written even when no digit is found.
    int major = -1, minor = -1;
    PresetReader::parseVersion(QString::fromLatin1(c.version), &major, &minor);
    EXPECT_EQ(major, c.major) << c.version;
    EXPECT_EQ(minor, c.minor) << c.version;
  }
}

// Major numbers 0 and 1 are refused. That includes 10.0, which reads as major 1, and v5, whose
// first character is no digit and gives major 0.
TEST_F(PresetReaderTest, RefusedVersionsGiveNoItemsAndTheMessage) {
  const QByteArray preset = "<A NAME=\"A\"><Parameters PARAM_GROUP=\"1X\" a=\"1\"/></A>";
  for (const char* version : {"10.0", "", "1.9", "0", "v5"}) {
    scope.boxes.clear();
    Read r = readPreset(version, preset);
    EXPECT_EQ(r.count, 0) << version;
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.current, nullptr);
    // Comparing the whole list demands exactly one box per file, so a refusal reported twice would
    // fail.
    EXPECT_EQ(scope.boxes, QStringList({PresetReader::incompatibleFormatText()})) << version;
  }
  // A missing Version attribute is refused too.
  scope.boxes.clear();
  EXPECT_EQ(readText("<root><VeltoAmbrel><A/></VeltoAmbrel></root>").count, 0);
  EXPECT_EQ(scope.boxes.size(), 1);
  EXPECT_TRUE(PresetReader::incompatibleFormatText().startsWith("<p>Cannot import preset. \nThe preset format"));

  // No product element: nothing, silently.
  scope.boxes.clear();
  // A foreign element does not count as a preset file of the wrong version: its Version is not
  // judged and its child makes no item.
  Read none = readText("<root><VeltoLabs><Other Version=\"5.1.0\"><A NAME=\"A\"/></Other></VeltoLabs></root>");
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.current, nullptr);
  EXPECT_TRUE(scope.boxes.isEmpty());
  EXPECT_TRUE(none.err.isEmpty()) << qPrintable(none.err);
}

TEST_F(PresetReaderTest, HeadlessRefusalShowsNoBoxAndReachesTraceAndStderr) {
  // With headless set the refusal must not open a box, since nobody could close it. The text has
  // to reach stderr and the trace instead.
  scope.trace.setHeadless(true);
  Read r = readPreset("1.0", "<A NAME=\"A\"/>");
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(scope.boxes.isEmpty());
  // The two sentences are checked separately, so the markup and the line break between them in the
  // box text do not matter here.
  EXPECT_TRUE(r.err.contains("Cannot import preset.")) << qPrintable(r.err);
  EXPECT_TRUE(r.err.contains("The preset format is not compatible with the plug-in.")) << qPrintable(r.err);
  const QString trace = QString::fromUtf8(scope.trace.contents());
  EXPECT_TRUE(trace.contains("Cannot import preset.")) << qPrintable(trace);
}

// Reading the second child as well would show up as 750 for the exposure and 9000 for Regions, or
// as a second item.
TEST_F(PresetReaderTest, FormatFourConvertsTheFirstParametersChildOnly) {
  Read r = readPreset("4.0",
                      "<Old_Look NAME=\"Old Look\" AUTHOR=\"B\" Mod=\"0\" PUID=\"77\" AlsoGoodFor=\"x\">"
                      "<Parameters Adaptive_Exposure=\"0.25\"/>"
                      "<Parameters Adaptive_Exposure=\"0.75\" Regions=\"9\"/>"
                      "</Old_Look>");
  ASSERT_EQ(r.count, 1);  // the second Parameters child makes no item
  const PresetItem& item = r.first();
  EXPECT_EQ(item.name, "Old Look");
  EXPECT_EQ(item.title, "Old Look");
  EXPECT_EQ(item.author, "B");
  EXPECT_FALSE(item.modifiable);
  EXPECT_EQ(item.puid, 77);
  EXPECT_EQ(item.alsoGoodFor, "");
  // The conversion fills two places: the params block keeps the fraction 0.25, while the group
  // holds the text 250.
  EXPECT_DOUBLE_EQ(item.params.adaptiveExposure, 0.25);
  EXPECT_EQ(item.paramGroups, convertedGroups({{"Adaptive Exposure", "250"}}));
}

TEST_F(PresetReaderTest, FormatFourNamesReachTheirBlockFieldsAndGroups) {
  // Every format-4 name with a value of its own; a double beyond the float
  // range is stored clamped.
  const struct {
    // The columns are the attribute in the file, its value there, the parameter name it maps to
    // and the expected text. Attribute names are matched letter for letter, so their spelling has
    // to stay as it is. The text is the value times 1000, as in 0.125 to 125, and a product beyond
    // the int range ends at 2147483647.
    const char* name4;
    const char* value;
    const char* param;
    const char* text;
  } fields[] = {
      {"Adaptive_Exposure", "0.125", "Adaptive Exposure", "125"}, {"Regions", "4", "Regions", "4000"},
      {"Contrast", "-0.25", "Contrast", "-250"},                  {"Brightness", "0.375", "Brightness", "375"},
      {"Highlight", "0.5", "Protect Highlights", "500"},         {"Shadow", "0.625", "Protect Shadows", "625"},
      {"Strength", "1.5", "Strength", "1500"},                    {"Boost", "2", "Detail Boost", "2000"},
      {"Threshold", "0.15", "Threshold", "150"},                 {"Radius", "25", "Radius", "25000"},
      {"Sharpen", "0.875", "Sharpen", "875"},                     {"Processing_Mode", "1", "Process Details Independently", "1000"},
      {"Adaptive_Satuation", "0.3", "Adaptive Saturation", "300"}, {"Sat_Regions", "3", "Color Regions", "3000"},
      {"Saturation", "1.25", "Saturation", "1250"},               {"Saturation_Boost", "0.5", "Saturation Boost", "500"},
      {"Hue", "-0.125", "Hue", "-125"},                           {"Suppression", "0.4", "Suppression", "400"},
      {"Amount", "1e300", "Amount", "2147483647"},                {"use_Velto_Hushel", "1", "Use Velto Hushel", "1000"},
  };
  QByteArray attributes;
  QMap<QString, QString> want;
  // The same table row builds both the attribute and the expected entry, so input and expectation
  // cannot drift apart.
  for (const auto& f : fields) {
    attributes += QByteArray(" ") + f.name4 + "=\"" + f.value + "\"";
    want.insert(f.param, f.text);
  }
  Read r = readPreset("4.1", "<P NAME=\"P\"><Parameters" + attributes + "/></P>");
  ASSERT_EQ(r.count, 1);
  // The whole group set is compared, so a value that landed under the wrong parameter would fail
  // twice: once where it is missing and once where it appears.
  EXPECT_EQ(r.first().paramGroups, convertedGroups(want));
  EXPECT_EQ(r.first().params.processDetailsIndependently, 1);
  EXPECT_EQ(r.first().params.useVeltoHushel, 1);
  EXPECT_DOUBLE_EQ(r.first().params.hue, -0.125);
}

TEST_F(PresetReaderTest, FormatsTwoAndThreeTakeTheNameFromTheElement) {
  // Format 2 keeps its values on the preset element itself under short names: LAEQ fills the
  // adaptive exposure and NM the Hushel switch. The element name gives name and title, with the
  // underscore turned into a blank.
  Read two = readPreset("2.0", "<My_Look AUTHOR=\"C\" DESCRIPTION=\"old\" Mod=\"1\" LAEQ=\"0.5\" NM=\"1\" MODE=\"x\""
                               " PUID=\"5\"/>");
  ASSERT_EQ(two.count, 1);
  const PresetItem& item = two.first();
  EXPECT_EQ(item.name, "My Look");
  EXPECT_EQ(item.title, "My Look");
  EXPECT_EQ(item.author, "C");
  EXPECT_EQ(item.description, "old");
  EXPECT_TRUE(item.modifiable);
  EXPECT_EQ(item.puid, -1);  // older files carry no PUID
  EXPECT_DOUBLE_EQ(item.params.adaptiveExposure, 0.5);
  EXPECT_EQ(item.params.useVeltoHushel, 1);
  EXPECT_EQ(item.params.processDetailsIndependently, 0);  // malformed
  EXPECT_EQ(item.paramGroups, convertedGroups({{"Adaptive Exposure", "500"}, {"Use Velto Hushel", "1000"}}));

  // From format 3 on, NAME and PUID are read, while the title still comes from the element. LAEQ
  // means nothing here, so the groups keep their zeros.
  Read three = readPreset("3.0", "<Element_Name NAME=\"Real Name\" PUID=\"12\" LAEQ=\"0.5\"/>");
  ASSERT_EQ(three.count, 1);
  EXPECT_EQ(three.first().name, "Real Name");
  EXPECT_EQ(three.first().title, "Element Name");
  EXPECT_EQ(three.first().puid, 12);
  EXPECT_EQ(three.first().paramGroups, convertedGroups());
}

TEST_F(PresetReaderTest, OnlyChildrenOfTheProductElementMakeItems) {
  // An element whose name only begins with the product name is accepted. Groups count only as
  // direct children of a preset, so the one nested in Extra is ignored, and After lies outside the
  // product element and makes no item.
  Read r = readText(
      "<root><VeltoLabs><VeltoAmbrelX Version=\"5.1.0\" FILTER=\"Ambrel\">"
      "<First NAME=\"First\"><Parameters PARAM_GROUP=\"1G\" a_b=\"1\"/><Extra><Parameters PARAM_GROUP=\"9N\"/></Extra>"
      "<Parameters PARAM_GROUP=\"2G\" c=\"2\"/></First>"
      "<Second NAME=\"Second\"/>"
      "</VeltoAmbrelX><After NAME=\"After\"/></VeltoLabs></root>");
  ASSERT_EQ(r.count, 2);
  // After several presets the current one is the last, even though it has no groups.
  EXPECT_EQ(r.current, r.items.back().get());
  EXPECT_EQ(r.items[1]->name, "Second");
  Groups2 want;
  want["1G"] = {{"a b", "1"}};
  want["2G"] = {{"c", "2"}};
  EXPECT_EQ(r.first().paramGroups, want);
  EXPECT_EQ(r.items[1]->filter, "Ambrel");

  // Missing attributes are empty texts and zeros; a group without a key
  // stays under the empty key.
  Read bare = readPreset("5", "<Bare><Parameters x=\"\"/></Bare>");
  ASSERT_EQ(bare.count, 1);
  EXPECT_EQ(bare.first().name, "");
  EXPECT_EQ(bare.first().puid, 0);
  EXPECT_EQ(bare.first().workflow, "");
  EXPECT_EQ(bare.first().paramGroups, (Groups2{{"", {{"x", ""}}}}));
}

// A file that does not parse to its end gives no preset at all, wherever
// it is cut or broken: the part before the damage is not the file's look.
TEST_F(PresetReaderTest, DamagedFiles) {
  const QByteArray golden = readAll(testDataPath("golden.vpp"));
  // replace works in place, so each variant is made from a copy and golden stays whole for the
  // searches below. Up to the inserted element the offsets are the same in both texts.
  const QByteArray twoPresets =
      QByteArray(golden).replace("</My_Warm_Look>", "</My_Warm_Look>\n<Second NAME=\"Second\"/>");
  // The last case cuts 100 bytes after the start of the first preset's end tag. That tag and the
  // line break take 16 bytes, the Second tag 22, its first group and line break 37, so 25 bytes of
  // the second group remain and the text ends right after the opening quote of its key.
  const struct {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"cut after the first of two presets", twoPresets.left(twoPresets.indexOf("<Second"))},
      {"cut inside the only preset's parameters", golden.left(golden.indexOf("PARAM_GROUP=\"2Details\""))},
      {"cut after the last preset, before the product element's end", golden.left(golden.indexOf("</VeltoAmbrel"))},
      {"cut inside the last end tag", golden.left(golden.lastIndexOf("</root>") + 3)},
      {"broken inside the only preset",
       QByteArray(golden).replace("<Parameters PARAM_GROUP=\"2Details\"", "<Parameters <")},
      {"cut inside the second preset",
       QByteArray(golden)
           .replace("</My_Warm_Look>", "</My_Warm_Look>\n<Second NAME=\"Second\"><Parameters PARAM_GROUP=\"1G\" "
                                       "a=\"1\"/>\n<Parameters PARAM_GROUP=\"2G\"")
           .left(golden.indexOf("</My_Warm_Look>") + 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Read r = readText(c.text);
    EXPECT_EQ(r.count, 0);
    // Presets that were complete before the damage are dropped too, so a caller never receives
    // part of a file.
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.current, nullptr);
    EXPECT_TRUE(r.err.contains("Error: Failed to parse file ")) << qPrintable(r.err);
    // Only the start is compared, as the line number and the parser's message differ from case to
    // case.
    EXPECT_TRUE(r.reason.startsWith("the file is damaged or incomplete (line ")) << qPrintable(r.reason);
  }
  // The whole file reads, and says nothing.
  Read whole = readText(twoPresets);
  // The same text without a cut gives both presets, so the failures above come from the damage and
  // not from the added element.
  EXPECT_EQ(whole.count, 2);
  EXPECT_TRUE(whole.err.isEmpty()) << qPrintable(whole.err);
  EXPECT_TRUE(whole.reason.isEmpty());

  const QString missing = dir.filePath("missing.vpp");
  Read gone = readPath(missing);
  EXPECT_EQ(gone.count, 0);
  EXPECT_EQ(gone.current, nullptr);
  // A file that cannot be opened is reported as unreadable and not as failing to parse, so the two
  // causes can be told apart in stderr.
  EXPECT_TRUE(gone.err.startsWith("Error: Cannot read file " + missing + ": ")) << qPrintable(gone.err);

  Read empty = readText("");
  EXPECT_EQ(empty.count, 0);
  EXPECT_TRUE(scope.boxes.isEmpty());
}

// A NUL byte is never part of a preset: wherever it stands the file gives
// no preset, with the line it is on, and nothing of the file is applied.
TEST_F(PresetReaderTest, ANulByteAnywhereGivesNoPreset) {
  const QByteArray golden = readAll(testDataPath("golden.vpp"));
  // The untouched file gives one preset, so in each case below the inserted byte is the only cause
  // of the refusal.
  ASSERT_EQ(readText(golden).count, 1);
  const int groupTwo = golden.indexOf("<Parameters PARAM_GROUP=\"2Details\"");
  const int nameAt = golden.indexOf("Softness=");
  const struct {
    const char* what;
    // The byte is inserted before this offset. Softness= plus 3 puts it after Sof, and the quoted
    // 333 plus 2 puts it between the first two digits.
    int at;  // where the NUL goes; -1 for the end
  } cases[] = {
      {"in an attribute name", nameAt + 3},
      {"in an attribute value", golden.indexOf("\"333\"") + 2},
      {"in an element name", golden.indexOf("<My_Warm_Look") + 5},
      {"between two groups", groupTwo - 1},
      {"after the document", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray text = golden;
    const int at = c.at < 0 ? text.size() : c.at;
    // This is the overload for a single char; passed as a C string, a lone NUL would count as
    // empty and insert nothing.
    text.insert(at, '\0');
    const int line = text.left(at).count('\n') + 1;
    Read r = readText(text);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.current, nullptr);
    EXPECT_EQ(r.reason, QString("the file is damaged or incomplete (line %1: a NUL byte)").arg(line))
        << qPrintable(r.reason);
    EXPECT_TRUE(r.err.startsWith("Error: Failed to parse file ")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QString(": a NUL byte at line %1").arg(line))) << qPrintable(r.err);
  }
}

// Only a regular file of preset size is read: a named pipe, a device and a
// folder are refused at once (never waited on or read without end), and so
// is a file larger than a preset could be.
TEST_F(PresetReaderTest, OnlyARegularFileOfPresetSizeIsRead) {
  // Opening a pipe for reading normally waits until something opens it for writing, so the reader
  // has to check the kind of file before it opens one; otherwise this test would hang.
  const QString pipe = dir.filePath("pipe.vpp");
  const tracetest::NamedPipe named(pipe.toStdString());
  ASSERT_TRUE(named.made());
  const QString large = dir.filePath("large.vpp");
  {
    // The block closes the file before it is read. One byte over the limit is the smallest size
    // that must be refused.
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kPresetFileMaxBytes + 1));  // sparse: no disk used
  }
  const struct {
    QString path, reason;
  } cases[] = {
      {pipe, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.path(), "not a regular file"},
      {large, "larger than 4 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    Read r = readPath(c.path);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.current, nullptr);
    EXPECT_EQ(r.reason, "the file cannot be opened (" + c.reason + ")") << qPrintable(r.reason);
    // The full text is compared, so the message has to be a single line that names the path and
    // the reason once.
    EXPECT_EQ(r.err, "Error: Cannot read file " + c.path + ": " + c.reason + "\n") << qPrintable(r.err);
  }
  // At the limit the file is read (and is no preset).
  ASSERT_TRUE(QFile(large).resize(kPresetFileMaxBytes));
  // The limit itself is allowed. The file holds nothing but zero bytes, so it now passes the size
  // check and fails in parsing, which the different reason shows.
  const Read limit = readPath(large);
  EXPECT_TRUE(limit.reason.startsWith("the file is damaged or incomplete")) << qPrintable(limit.reason);
}

TEST_F(PresetReaderTest, MutationsOfTheGoldenFileNeverCrash) {
  scope.trace.setHeadless(true);  // a mutated version must not wait on a box
  const QByteArray golden = readAll(testDataPath("golden.vpp"));
  ASSERT_FALSE(golden.isEmpty());
  // The seed is fixed, so each run makes the same 400 files and a failure can be repeated.
  std::mt19937 rng(1234);
  // Most of these characters have a meaning in XML or in numbers; the last three bytes are not
  // valid in XML text or as UTF-8. The index below uses sizeof minus 1 to leave out the
  // terminating NUL.
  const char pieces[] = "<>&;\"'=/_ 0x9?!-\x01\xff\xc3";
  int made = 0;
  for (int round = 0; round < 400; ++round) {
    QByteArray text = golden;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // A truncation at 0 empties the text. The loop has to stop then, because the next position is
    // taken modulo the size.
    for (int e = 0; e < edits && !text.isEmpty(); ++e) {
      const int at = static_cast<int>(rng() % static_cast<unsigned>(text.size()));
      switch (rng() % 4) {
        case 0: text[at] = pieces[rng() % (sizeof pieces - 1)]; break;
        case 1: text.insert(at, pieces[rng() % (sizeof pieces - 1)]); break;
        // Removes 1 to 16 bytes; near the end QByteArray simply removes what is left.
        case 2: text.remove(at, 1 + static_cast<int>(rng() % 16)); break;
        default: text.truncate(at); break;
      }
    }
    Read r = readText(text);
    // Whatever the damage, the returned count has to match the items handed over, or a caller that
    // trusts it would miss some or go past the end.
    ASSERT_EQ(static_cast<size_t>(r.count), r.items.size());
    made += r.count;
  }
  // At least one mutated file must still be read. Otherwise the rounds would have tried only the
  // refusal path and said nothing about items built from altered text.
  EXPECT_GT(made, 0);
}

}  // namespace
