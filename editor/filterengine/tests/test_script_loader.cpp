// Finding the effect scripts: the walk of the filters folder, the tables by
// name and priority, and the report of a script that fails at top level.

#include <gtest/gtest.h>

#include <QFile>

#include "engine_test_support.h"
#include "filterengine/KVDataRoot.h"
#include "filterengine/KVFilterLoader.h"

using enginetest::EngineHarness;
using enginetest::writeScript;

namespace {

// Two top-level assignments are all a script needs to be listed; no setupFilter or doFilter
// function is required.
QString named(const QString& name, int priority) {
  return QStringLiteral("KV.filtername = \"%1\";\nKV.priority = %2;\n").arg(name).arg(priority);
}

// An engine built over a folder that already holds scripts, so its
// construction does the loading.
struct FolderEngine {
  // The engine is created in the body, after the capture and the application object exist, because
  // its constructor already runs the scripts and may raise boxes.
  explicit FolderEngine(const QString& folder) {
    enginetest::ensureApplication();
    engine = std::make_unique<KVFiltersAndEffectsModule>(nullptr, folder, QString(), QString(), QString(), nullptr);
  }
  enginetest::TraceCapture capture;  // before the engine: boxes of the construction
  std::unique_ptr<KVFiltersAndEffectsModule> engine;
};

// The suffix has to be exactly ".js" in lower case: "upper.JS", "other.jsx" and a file called just
// "js" are left out. Entries are keyed by the name a script gives itself, not by its file name.
TEST(ScriptLoader, WalksTheFolderAndItsSubFoldersForTheSuffixJs) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("nested/deeper"));
  const QFileInfo a = writeScript(dir.path(), "a.js", named("Alpha", 4));
  writeScript(dir.path(), "upper.JS", named("Upper", 5));
  writeScript(dir.path(), "other.jsx", named("Other", 6));
  writeScript(dir.path(), "js", named("Bare", 7));
  const QFileInfo c = writeScript(dir.path() + "/nested/deeper", "c.js", named("Gamma", 8));

  FolderEngine f(dir.path());
  const QMap<QString, QFileInfo> files = f.engine->getFilterMap();
  EXPECT_EQ(files.keys(), QStringList({"Alpha", "Gamma"}));
  EXPECT_EQ(files.value("Alpha"), a);
  EXPECT_EQ(files.value("Gamma"), c);
  EXPECT_TRUE(files.value("Gamma").isAbsolute());
  const QMap<QString, int> priorities = f.engine->getFilterPriorityMap();
  EXPECT_EQ(priorities.value("Alpha"), 4);
  EXPECT_EQ(priorities.value("Gamma"), 8);
  EXPECT_EQ(f.engine->filterLoader()->getScriptFileFor("Gamma"), c);
  // An unknown name yields an empty QFileInfo, so callers can test the path instead of handling an
  // error.
  EXPECT_TRUE(f.engine->filterLoader()->getScriptFileFor("Upper").filePath().isEmpty());
  EXPECT_TRUE(f.capture.boxes().empty());
}

// The script in the sub-folder is read after the one above it. File and priority must change hands
// together, or the entry would pair one script with the rank of the other.
TEST(ScriptLoader, ALaterScriptOfTheSameNameTakesTheEntryWithItsPriority) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("b"));
  writeScript(dir.path(), "a.js", named("Same", 1));
  const QFileInfo later = writeScript(dir.path() + "/b", "a.js", named("Same", 2));

  FolderEngine f(dir.path());
  EXPECT_EQ(f.engine->getFilterMap().value("Same"), later);
  EXPECT_EQ(f.engine->getFilterPriorityMap().value("Same"), 2);
  EXPECT_EQ(f.engine->getFilterMap().size(), 1);
}

TEST(ScriptLoader, ANamelessOrUnreadableScriptReplacesNothing) {
  QTemporaryDir dir;
  const QFileInfo first = writeScript(dir.path(), "a.js", named("First", 1));
  // This script follows a.js and sets only a priority. If the name "First" were still around from
  // the script before, b.js would take over that entry with priority 9.
  writeScript(dir.path(), "b.js", "KV.priority = 9;\nfunction setupFilter() {}\n");
  ASSERT_TRUE(QFile::link(dir.path() + "/nowhere", dir.path() + "/c.js"));  // cannot be opened

  FolderEngine f(dir.path());
  EXPECT_EQ(f.engine->getFilterMap().keys(), QStringList({"First"}));
  EXPECT_EQ(f.engine->getFilterMap().value("First"), first);
  EXPECT_EQ(f.engine->getFilterPriorityMap().value("First"), 1);
}

TEST(ScriptLoader, TheTablesAreAddedToAndNeverEmptied) {
  EngineHarness h;
  const QFileInfo one = writeScript(h.folder(), "one.js", named("One", 1));
  h.engine().loadFilters();
  // The first script is gone from disk by the second load, yet its entry stays; the new one is
  // merely added.
  ASSERT_TRUE(QFile::remove(one.absoluteFilePath()));
  writeScript(h.folder(), "two.js", named("Two", 2));
  h.engine().loadFilters();
  EXPECT_EQ(h.engine().getFilterMap().keys(), QStringList({"One", "Two"}));
}

// The current folder holds a valid script, so an empty table shows that "." was refused and not
// that there was nothing to find.
TEST(ScriptLoader, ARelativeFiltersFolderLoadsNothing) {
  QTemporaryDir dir;
  writeScript(dir.path(), "a.js", named("Here", 1));
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  {
    FolderEngine f(".");
    EXPECT_TRUE(f.engine->filterLoader()->getFilterMap().isEmpty());
  }
  // The engine's scope has ended by now, so it spent its whole life in the changed folder, which
  // is process-wide and has to be restored for later tests.
  QDir::setCurrent(previous);
}

TEST(ScriptLoader, ATopLevelThrowShowsOneBoxWithPathAndLine) {
  QTemporaryDir dir;
  const QFileInfo bad =
      writeScript(dir.path(), "bad.js", "KV.filtername = \"Bad\";\nKV.priority = 2;\nthrow new Error(\"broken\");\n");
  writeScript(dir.path(), "early.js", "throw new Error(\"before any name\");\n");

  FolderEngine f(dir.path());
  // Each failing script gets one box, and bad.js is reported before early.js. The size is asserted
  // because front() needs an element.
  ASSERT_EQ(f.capture.boxes().size(), 2u);
  const enginetest::Box& box = f.capture.boxes().front();
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, "QtScript");
  EXPECT_EQ(box.text, bad.absoluteFilePath() + ":3: Error: broken");
  // A file that named itself before failing is listed; one that did not is not.
  EXPECT_EQ(f.engine->filterLoader()->getFilterMap().keys(), QStringList({"Bad"}));

  // Evaluated again (as setting the filter up does), it fails the same way:
  // that was said.
  EXPECT_EQ(f.engine->evaluateFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  // The count is still 2: a repeated failure returns its error code but opens no further box.
  EXPECT_EQ(f.capture.boxes().size(), 2u);
}

TEST(ScriptLoader, HeadlessTheReportGoesToTheTraceAndStderrOnly) {
  QTemporaryDir dir;
  const QFileInfo bad = writeScript(dir.path(), "bad.js", "KV.filtername = \"Bad\";\n\nthrow new Error(\"broken\");\n");
  enginetest::ensureApplication();
  enginetest::TraceCapture capture;
  // Headless mode must be on before the engine exists, since the scripts run in its constructor.
  // For that reason the parts are set up by hand here instead of through FolderEngine.
  capture.trace().setHeadless(true);
  testing::internal::CaptureStderr();
  KVFiltersAndEffectsModule engine(nullptr, dir.path(), QString(), QString(), QString(), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(capture.boxes().empty());
  const QString line = "QtScript - " + bad.absoluteFilePath() + ":3: Error: broken";
  EXPECT_NE(err.find(line.toStdString()), std::string::npos) << err;
  EXPECT_TRUE(capture.trace().contents().contains(line.toUtf8()));
}

// A root that VELTO_DATA_ROOT names is the only place scripts are read
// from, also while it lacks them; the program's own root falls back to the
// scripts the build made.
TEST(ScriptLoader, DefaultFolderIsTheNamedRootsFiltersElseTheBuildTrees) {
  const QByteArray previous = qgetenv("VELTO_DATA_ROOT");
  const bool had = qEnvironmentVariableIsSet("VELTO_DATA_ROOT");
  QTemporaryDir root;
  qputenv("VELTO_DATA_ROOT", root.path().toLocal8Bit());
  // The folder does not exist yet and the answer is the same after it is made, so existence plays
  // no part for a named root. The default plug-ins folder differs: it falls back to the build
  // tree.
  EXPECT_EQ(kvDefaultFiltersFolder(), QDir::cleanPath(root.path() + "/Ambrel 5/Filters"));
  ASSERT_TRUE(QDir(root.path()).mkpath("Ambrel 5/Filters"));
  EXPECT_EQ(kvDefaultFiltersFolder(), QDir::cleanPath(root.path() + "/Ambrel 5/Filters"));
  qunsetenv("VELTO_DATA_ROOT");
  EXPECT_EQ(kvDefaultFiltersFolder(), QDir::cleanPath(QStringLiteral(KV_BUILD_DIR "/share/Ambrel 5/Filters")));
  // A relative value counts as no root at all, so the data root becomes the program's own share
  // folder.
  qputenv("VELTO_DATA_ROOT", "relative/root");
  EXPECT_EQ(kvDataRoot(), QDir::cleanPath(QStringLiteral(KV_SHARE_DIR)));
  EXPECT_TRUE(QDir::isAbsolutePath(kvDefaultFiltersFolder()));
  // Restores the variable to its earlier value or to being unset, as tests in the same process
  // read it too.
  if (had)
    qputenv("VELTO_DATA_ROOT", previous);
  else
    qunsetenv("VELTO_DATA_ROOT");
}

}  // namespace
