// Every script evaluation is bounded: a script that loops at its top level,
// in setupFilter() or in doFilter() is stopped at the time limit with 17 and
// one "QtScript" box naming the script and what ran; the time of plug-in
// steps does not count.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include "engine_test_support.h"
#include "filterengine/KVScriptWatchdog.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

constexpr double kLimitSeconds = 0.4;

// The limit setting for one test.
class LimitScope {
 public:
  explicit LimitScope(double seconds) { QSettings().setValue(QLatin1String(KVScriptWatchdog::kLimitKey), seconds); }
  ~LimitScope() { QSettings().remove(QLatin1String(KVScriptWatchdog::kLimitKey)); }
};

class TimeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ensureApplication();
    plugin = enginetest::installPlugin(KV_FAKE_PLUGIN_C, dir.path(), "libLimitPlugin.so");
    ASSERT_NE(plugin, nullptr);
    h = std::make_unique<EngineHarness>(dir.path());
    h->engine().setupImageIO({&in}, {}, {&out});
  }
  void TearDown() override { plugin->setProperty("workMs", 0); }

  QFileInfo script(const QString& topLevel, const QString& setup, const QString& run) {
    return enginetest::writeScript(h->folder(), "limit.js",
                                   "KV.filtername = \"Limit\";\nKV.effectsused = [\"m5fake\"];\n" + topLevel +
                                       "\nfunction setupFilter() {" + setup + "}\nfunction doFilter() {" + run +
                                       "}\n");
  }

  LimitScope limit{kLimitSeconds};
  QTemporaryDir dir;
  QObject* plugin = nullptr;
  std::unique_ptr<EngineHarness> h;
  KVPImage in = makeImage(10), out = makeImage(0);
};

TEST_F(TimeLimit, AScriptThatNeverEndsIsStoppedWithItsNameAndFunction) {
  const char* step = "KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect();";
  struct Case {
    const char* what;
    QString topLevel, setup, run;
    const char* function;
  } cases[] = {
      {"top level", "while (true) {}", "", "", "its top-level code"},
      {"setupFilter", "", "var n = 0; while (true) { n++; }", "", "setupFilter()"},
      {"doFilter after a step", "", "", QString::fromLatin1(step) + " for (;;) {}", "doFilter()"},
      {"a loop that catches", "", "", "try { while (true) {} } catch (e) { while (true) {} }", "doFilter()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.reset();  // its trace capture goes before the next one comes
    h = std::make_unique<EngineHarness>(dir.path());
    h->engine().setupImageIO({&in}, {}, {&out});
    const QFileInfo file = script(c.topLevel, c.setup, c.run);
    QElapsedTimer clock;
    clock.start();
    int status = h->engine().setupFilter(file);
    if (status == KVFE_RESULT_OK) status = h->engine().doFilter(file);
    EXPECT_EQ(status, KVFE_RESULT_SCRIPT_ERROR);
    EXPECT_LT(clock.elapsed(), 10 * 1000);
    ASSERT_EQ(h->capture().boxes().size(), 1u);
    const enginetest::Box& box = h->capture().boxes().front();
    EXPECT_EQ(box.title, "QtScript");
    EXPECT_EQ(box.text, file.absoluteFilePath() + ": " + c.function + " ran longer than 0.4 s and was stopped");
    // The engine serves the next script as before.
    const QFileInfo good = script("", "", step);
    EXPECT_EQ(h->engine().setupFilter(good), KVFE_RESULT_OK);
    EXPECT_EQ(h->engine().doFilter(good), KVFE_RESULT_OK);
    EXPECT_EQ(h->capture().boxes().size(), 1u);
  }
}

TEST_F(TimeLimit, PluginWorkDoesNotCount) {
  // Two steps of twice the limit each, with a little script work between
  // them: the run takes far longer than the limit and succeeds.
  plugin->setProperty("workMs", int(kLimitSeconds * 2000));
  const QFileInfo file = script("", "",
                                "KV.prepareEffect(\"m5fake\"); KV.applyEffect();"
                                "var s = 0; for (var i = 0; i < 20000; i++) s += i;"
                                "KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect();");
  ASSERT_EQ(h->engine().setupFilter(file), KVFE_RESULT_OK);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(h->engine().doFilter(file), KVFE_RESULT_OK);
  EXPECT_GT(clock.elapsed(), qint64(kLimitSeconds * 3000));
  EXPECT_EQ(plugin->property("applied").toInt(), 2);
  EXPECT_TRUE(h->capture().boxes().empty());
}

}  // namespace
