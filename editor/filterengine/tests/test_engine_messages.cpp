// The engine's boxes: shown through the trace object's seam when someone
// watches, traced and printed to stderr in headless runs.

#include <gtest/gtest.h>

#include "engine_test_support.h"

using enginetest::EngineHarness;

namespace {

// The window asks for both lists: the box comes once for each loading of
// the scripts.
TEST(EngineMessages, NoFiltersRaisesTheFilterEngineBoxOncePerLoading) {
  EngineHarness h;
  EXPECT_TRUE(h.engine().getFilterMap().isEmpty());
  ASSERT_EQ(h.capture().boxes().size(), 1u);
  const enginetest::Box& box = h.capture().boxes().front();
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_EQ(box.title, "Filter Engine");
  EXPECT_EQ(box.text, "No valid filters were found !");
  EXPECT_TRUE(h.engine().getFilterPriorityMap().isEmpty());
  EXPECT_TRUE(h.engine().getFilterMap().isEmpty());
  EXPECT_EQ(h.capture().boxes().size(), 1u);
  h.engine().loadFilters();
  EXPECT_TRUE(h.engine().getFilterPriorityMap().isEmpty());
  EXPECT_EQ(h.capture().boxes().size(), 2u);
}

// A top-level throw of a value that is no Error object still names its
// line; evaluating the file again (start-up, then the set-up) says it once.
TEST(EngineMessages, ATopLevelThrowNamesItsLineOnce) {
  EngineHarness h;
  const QFileInfo bad = enginetest::writeScript(h.folder(), "text.js",
                                                "KV.filtername = \"Text\";\n"
                                                "throw \"boom\";\n");
  EXPECT_EQ(h.engine().evaluateFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  EXPECT_EQ(h.engine().setupFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  ASSERT_EQ(h.capture().boxes().size(), 1u);
  EXPECT_EQ(h.capture().boxes().front().text, bad.absoluteFilePath() + ":2: boom");
  // Another failure of the same file is said.
  enginetest::writeScript(h.folder(), "text.js", "throw \"other\";\n");
  EXPECT_EQ(h.engine().evaluateFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  ASSERT_EQ(h.capture().boxes().size(), 2u);
  EXPECT_EQ(h.capture().boxes().back().text, bad.absoluteFilePath() + ":1: other");
}

TEST(EngineMessages, HeadlessRunsTraceAndPrintInsteadOfShowing) {
  EngineHarness h;
  h.capture().trace().setHeadless(true);
  testing::internal::CaptureStderr();
  h.engine().getFilterMap();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.capture().boxes().empty());
  EXPECT_NE(err.find("Filter Engine - No valid filters were found !"), std::string::npos) << err;
  EXPECT_TRUE(h.capture().trace().contents().contains("Filter Engine - No valid filters were found !"));
}

TEST(EngineMessages, HeadlessScriptErrorsTakeTheSameRoad) {
  EngineHarness h;
  h.capture().trace().setHeadless(true);
  const QFileInfo bad = enginetest::writeScript(h.folder(), "bad.js", "throw new Error(\"top\");\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(h.engine().setupFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.capture().boxes().empty());
  const QString line = "QtScript - " + bad.absoluteFilePath() + ":1: Error: top";
  EXPECT_NE(err.find(line.toStdString()), std::string::npos) << err;
  EXPECT_TRUE(h.capture().trace().contents().contains(line.toUtf8()));
}

TEST(EngineMessages, ScriptErrorTextsKeepPercentSigns) {
  EngineHarness h;
  QTemporaryDir odd(QDir(h.folder()).absoluteFilePath("dir%1-XXXXXX"));
  ASSERT_TRUE(odd.isValid());
  const QFileInfo bad = enginetest::writeScript(odd.path(), "p.js", "throw new Error(\"50%2\");\n");
  EXPECT_EQ(h.engine().evaluateFilter(bad), KVFE_RESULT_SCRIPT_ERROR);
  ASSERT_EQ(h.capture().boxes().size(), 1u);
  EXPECT_EQ(h.capture().boxes().front().text, bad.absoluteFilePath() + ":1: Error: 50%2");
}

}  // namespace
