// The stored form of effect scripts: the one-byte scramble, the build-time
// tool that prepares scripts from their plain sources, and the scripts the
// build installs into its data folder.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>

#include "engine_test_support.h"
#include "filterengine/KVDataRoot.h"
#include "filterengine/KVFilterLoader.h"

using enginetest::EngineHarness;

namespace {

// The expected values below are computed from the key, so changing it to another non-zero byte
// needs no edit in these tests.
constexpr ushort K = KVFilterLoader::kScrambleKey;

QString tool() { return QStringLiteral(KV_BUILD_DIR "/bin/kvscramble"); }

// Runs the tool; its exit code, with its stderr in *err.
int runTool(const QStringList& args, QString* err = nullptr) {
  QProcess p;
  p.start(tool(), args);
  // A tool that does not start or runs past 30 s gives -1, which no test expects, and *err keeps
  // its old text. The destructor of p kills a process that is still running.
  if (!p.waitForFinished(30000)) return -1;
  if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // Comparing the count makes a short write fail. f closes, and so flushes, as the function
  // returns, before a caller starts the tool on the file.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, so callers notice it by a failed comparison of
  // size or content.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ScrambleCase {
  const char* what;
  QString plain;
  QString scrambled;
};

TEST(ScriptScramble, CharactersAreTheirLatin1CodeExclusiveOrTheKey) {
  // With a key of 0 the exclusive or would change nothing, and the cases below would prove
  // nothing.
  ASSERT_NE(K, 0);
  // A character above 0xFF counts as code 0, and 0 ^ K is K: hence the expected result of the euro
  // sign.
  const ScrambleCase cases[] = {
      {"empty", QString(), QString()},
      {"ASCII", QStringLiteral("KV"), QString(QChar(ushort('K' ^ K))) + QChar(ushort('V' ^ K))},
      {"Latin-1 e acute", QString(QChar(0xE9)), QString(QChar(ushort(0xE9 ^ K)))},
      {"euro sign, outside Latin-1", QString(QChar(0x20AC)), QString(QChar(K))},
      {"line break", QStringLiteral("\n"), QString(QChar(ushort('\n' ^ K)))},
  };
  for (const ScrambleCase& c : cases) {
    EXPECT_EQ(KVFilterLoader::encryptDecrypt(c.plain), c.scrambled) << c.what;
    EXPECT_EQ(KVFilterLoader::encryptDecrypt(c.plain).size(), c.plain.size()) << c.what;
  }
}

TEST(ScriptScramble, EveryLatin1TextComesBack) {
  QString all;
  // The counter is wider than a byte so that it can reach 0x100 and end the loop. Code 0 takes
  // part too: a QString stores its length, so a zero character does not cut the text short.
  for (ushort code = 0; code <= 0xFF; ++code) all += QChar(code);
  const QString scrambled = KVFilterLoader::encryptDecrypt(all);
  // Without this check a function that returns its input unchanged would pass the round trip.
  EXPECT_NE(scrambled, all);
  EXPECT_EQ(KVFilterLoader::encryptDecrypt(scrambled), all);
}

TEST(ScrambleTool, AScriptGoesThroughTheToolAndThenTheEngine) {
  EngineHarness h;
  const QString plain = h.folder() + "/plain.txt";
  const QString stored = h.folder() + "/cafe.js";
  // The plain source is UTF-8; the stored form has one byte per character.
  const QString source = QString::fromUtf8("KV.filtername = \"Caf\xC3\xA9\";\nKV.priority = 9;\n");
  ASSERT_TRUE(writeBytes(plain, source.toUtf8()));
  QString err;
  ASSERT_EQ(runTool({plain, stored}, &err), 0) << qPrintable(err);

  const QByteArray bytes = readBytes(stored);
  // The source has 41 characters but 42 bytes of UTF-8, as the e acute takes two; the stored file
  // must have 41. The check is fatal because at() below needs an index inside the array.
  ASSERT_EQ(bytes.size(), source.size());
  // The cast matters where char is signed: a byte above 0x7F would come out negative and not equal
  // the int on the right.
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(source.indexOf(QChar(0xE9)))), 0xE9 ^ K);

  EXPECT_EQ(h.engine().evaluateFilter(QFileInfo(stored)), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().filterName(), QString::fromUtf8("Caf\xC3\xA9"));
  EXPECT_EQ(h.engine().priority(), 9);
  EXPECT_TRUE(h.capture().boxes().empty());
}

TEST(ScrambleTool, TextThatHasNoStoredFormIsRefusedAndNothingIsWritten) {
  QTemporaryDir dir;
  const QString out = dir.path() + "/out.js";
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* message;
  };
  const Case cases[] = {
      {"euro sign", QByteArray("var a = 1;\nvar s = \"\xE2\x82\xAC\";\n"), ":2:10: character U+20AC is outside Latin-1"},
      {"emoji", QByteArray("\xF0\x9F\x98\x80"), ":1:1: character U+1F600 is outside Latin-1"},
      {"not UTF-8", QByteArray("caf\xE9"), "is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    const QString in = dir.path() + "/in.js";
    ASSERT_TRUE(writeBytes(in, c.bytes));
    QString err;
    EXPECT_EQ(runTool({in, out}, &err), 3) << c.what;
    EXPECT_TRUE(err.contains(QLatin1String(c.message))) << c.what << ": " << qPrintable(err);
    // The cases share one output path, so a file written by one of them would also fail those
    // after it.
    EXPECT_FALSE(QFileInfo::exists(out)) << c.what;
  }
  QString err;
  // Exit code 2 stands for an input that cannot be read, 1 for a wrong number of arguments.
  EXPECT_EQ(runTool({dir.path() + "/missing.js", out}, &err), 2);
  EXPECT_EQ(runTool({}, &err), 1);
}

// The scripts the build scrambled from editor/filterengine/scripts.
QString builtFilters() { return kvProgramDataRoot() + QLatin1Char('/') + QLatin1String(kKvFiltersSubFolder); }

TEST(InstalledScripts, TheBuildsScriptsMatchTheirPlainSources) {
  const QString sources = QDir::cleanPath(QStringLiteral(KV_SHARE_DIR "/../editor/filterengine/scripts"));
  int count = 0;
  QDirIterator it(sources, {"*.js"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString src = it.next();
    const QString rel = QDir(sources).relativeFilePath(src);
    // The relative path keeps subfolders, so both trees must have the same layout. A script absent
    // from the data folder reads as empty and fails the comparison unless its source is empty too.
    const QByteArray stored = readBytes(builtFilters() + "/" + rel);
    const QString plain = QString::fromUtf8(readBytes(src));
    EXPECT_EQ(QString::fromLatin1(stored), KVFilterLoader::encryptDecrypt(plain)) << qPrintable(rel);
    ++count;
  }
  // A wrong source folder would leave the loop without a single pass, and the test would succeed
  // without comparing anything.
  EXPECT_GT(count, 0);
}

TEST(InstalledScripts, AreListedByNameAndPriorityAndDeclareTheirPanels) {
  enginetest::ensureApplication();
  enginetest::TraceCapture capture;
  KVFiltersAndEffectsModule engine(nullptr, builtFilters(), QString(), QString(), QString(), nullptr);

  const QMap<QString, int> priorities = engine.getFilterPriorityMap();
  const QMap<QString, QFileInfo> files = engine.getFilterMap();
  ASSERT_TRUE(priorities.contains("Ambrel"));
  EXPECT_EQ(priorities.value("Ambrel"), 0);
  EXPECT_TRUE(files.value("Ambrel").isAbsolute());

  // The main window lists priorities 0, 1, 2 ...: each one is taken once.
  QList<int> taken = priorities.values();
  // The values come in the order of the names. Once sorted, entry i must be i, which rules out
  // gaps and duplicates: 0, 1, 1, 3 fails at index 2.
  std::sort(taken.begin(), taken.end());
  for (int i = 0; i < taken.size(); ++i) EXPECT_EQ(taken.at(i), i);

  for (auto f = files.constBegin(); f != files.constEnd(); ++f) {
    EXPECT_EQ(engine.setupFilter(f.value()), KVFE_RESULT_OK) << qPrintable(f.key());
    EXPECT_EQ(engine.effect()->status(), KVFE_RESULT_OK) << qPrintable(f.key());
    EXPECT_FALSE(engine.uiGroups().isEmpty()) << qPrintable(f.key());
  }
  EXPECT_TRUE(capture.boxes().empty());

  // The loop left the engine with the last script it set up, so this one is set up again before
  // its groups are read.
  ASSERT_EQ(engine.setupFilter(files.value("Ambrel")), KVFE_RESULT_OK);
  // The keys sort as text, not as numbers: "10Diffusion" precedes "1Adaptive Exposure" because '0'
  // sorts before 'A'. The 18 groups are the 13 and 5 of the two categories below.
  EXPECT_EQ(engine.uiGroups().keys(),
            QStringList({"10Diffusion", "11Grain", "12Transparency", "13Warmth", "14Dodge", "15Burn", "16Detail",
                         "17Smooth", "18Brush Out", "1Adaptive Exposure", "2Details", "3Color", "4Noise",
                         "5Curve Tool", "6Finish", "7Border", "8Vignette", "9Tone"}));
  const KVFilterParamCategoryMap categories = engine.effect()->categories();
  ASSERT_EQ(categories.size(), 2);
  EXPECT_EQ(categories.firstKey(), "1   G L O B A L   A D J U S T M E N T S");
  EXPECT_EQ(categories.first()->groups.size(), 13);
  // The selective groups after them, in the order of their keys.
  EXPECT_EQ(categories.lastKey(), "2   S E L E C T I V E   A D J U S T M E N T S");
  EXPECT_EQ(categories.last()->groups.keys(),
            QStringList({"14Dodge", "15Burn", "16Detail", "17Smooth", "18Brush Out"}));
  const KVFilterParamGroup* exposure = engine.uiGroups().value("1Adaptive Exposure");
  const KVFilterParamDetails regions = exposure->params.value(engine.effect()->getKeyForParam("Regions"));
  EXPECT_EQ(regions.type, "slider");
  EXPECT_FLOAT_EQ(regions.value, 4.0f);
  EXPECT_FLOAT_EQ(exposure->params.value(engine.effect()->getKeyForParam("Protect Shadows")).value, 0.02f);
}

}  // namespace
