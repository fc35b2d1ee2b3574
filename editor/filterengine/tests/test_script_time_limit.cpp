// Every script evaluation is bounded: a script that loops at its top level,
// in setupFilter() or in doFilter() is stopped at the time limit with 17 and
// one "QtScript" box naming the script and what ran; one that keeps
// allocating is stopped at its memory budget the same way; one stuck in
// slow built-in calls, where the script engine never looks up, has its run
// ended once the grace has passed too. The time and memory of plug-in steps
// do not count against the limit, but a loop of steps ends at the run
// ceiling or, when its steps keep their outputs, at its budget. Each test
// ends within a deadline of its own, also when the limit is lost.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <vector>

#include "engine_test_support.h"
#include "filterengine/KVScriptWatchdog.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

constexpr double kLimitSeconds = 0.4;
constexpr qint64 kLimitMs = qint64(kLimitSeconds * 1000);

// A setting for one test.
class SettingScope {
 public:
  SettingScope(const char* key, double value) : m_key(QLatin1String(key)) { QSettings().setValue(m_key, value); }
  ~SettingScope() { QSettings().remove(m_key); }

 private:
  QString m_key;
};

// The run end of the test process: records each call and returns, so the
// script goes on to its own end.
class RunEndRecorder {
 public:
  struct Call {
    QString message;
    bool told;
    qint64 atMs;  // since start()
  };

  RunEndRecorder() {
    m_clock.start();
    KVScriptWatchdog::setRunEnd([this](const QString& message, bool told) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back({message, told, m_clock.elapsed()});
    });
  }
  ~RunEndRecorder() { KVScriptWatchdog::setRunEnd(nullptr); }

  void start() { m_clock.restart(); }
  std::vector<Call> calls() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  QElapsedTimer m_clock;
  std::vector<Call> m_calls;
};

class TimeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ensureApplication();
    plugin = enginetest::installPlugin(KV_FAKE_PLUGIN_C, dir.path(), "libLimitPlugin.so");
    ASSERT_NE(plugin, nullptr);
    freshEngine();
  }
  void TearDown() override {
    h.reset();  // gives the step outputs back first
    for (const char* name : {"workMs", "keepMb", "peakMb", "outputMb", "applied"}) plugin->setProperty(name, 0);
  }

  void freshEngine() {
    h.reset();  // its trace capture goes before the next one comes
    h = std::make_unique<EngineHarness>(dir.path());
    h->engine().setupImageIO({&in}, {}, {&out});
  }

  QFileInfo script(const QString& topLevel, const QString& setup, const QString& run) {
    return enginetest::writeScript(h->folder(), "limit.js",
                                   "KV.filtername = \"Limit\";\nKV.effectsused = [\"m5fake\"];\n" + topLevel +
                                       "\nfunction setupFilter() {" + setup + "}\nfunction doFilter() {" + run +
                                       "}\n");
  }

  // Sets the file up and, when that succeeds, runs it.
  int setUpAndRun(const QFileInfo& file) {
    const int status = h->engine().setupFilter(file);
    return status == KVFE_RESULT_OK ? h->engine().doFilter(file) : status;
  }

  QString stopped(const QFileInfo& file, const char* function) const {
    return file.absoluteFilePath() + ": " + function + " ran longer than 0.4 s and was stopped";
  }

  // Without the limits these scripts run for ever (or far too long).
  enginetest::Deadline deadline{60, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  SettingScope limit{KVScriptWatchdog::kLimitKey, kLimitSeconds};
  RunEndRecorder runEnd;
  QTemporaryDir dir;
  QObject* plugin = nullptr;
  std::unique_ptr<EngineHarness> h;
  KVPImage in = makeImage(10), out = makeImage(0);
};

const char kStep[] = "KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect();";

TEST_F(TimeLimit, AScriptThatNeverEndsIsStoppedWithItsNameAndFunction) {
  struct Case {
    const char* what;
    QString topLevel, setup, run;
    const char* function;
  } cases[] = {
      {"top level", "while (true) {}", "", "", "its top-level code"},
      {"setupFilter", "", "var n = 0; while (true) { n++; }", "", "setupFilter()"},
      {"doFilter after a step", "", "", QString::fromLatin1(kStep) + " for (;;) {}", "doFilter()"},
      {"a loop that catches", "", "", "try { while (true) {} } catch (e) { while (true) {} }", "doFilter()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshEngine();
    const QFileInfo file = script(c.topLevel, c.setup, c.run);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(setUpAndRun(file), KVFE_RESULT_SCRIPT_ERROR);
    // Generous, for a machine at a load of 40: a stop that never comes runs
    // into the deadline, one past the grace reaches the run end (none below).
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_EQ(h->capture().boxes().size(), 1u);
    const enginetest::Box& box = h->capture().boxes().front();
    EXPECT_EQ(box.title, "QtScript");
    EXPECT_EQ(box.text, stopped(file, c.function));
    // The engine serves the next script as before; a window's run goes on.
    const QFileInfo good = script("", "", kStep);
    EXPECT_EQ(h->engine().setupFilter(good), KVFE_RESULT_OK);
    EXPECT_EQ(h->engine().doFilter(good), KVFE_RESULT_OK);
    EXPECT_EQ(h->capture().boxes().size(), 1u);
  }
  EXPECT_TRUE(runEnd.calls().empty());
}

// One slow built-in call after another: the script engine never gets to
// look at the stop, so the run is ended at the limit plus the grace. These
// scripts end by themselves after 6 s, as the run end of a test returns: a
// run end later than 3 s past the grace (room for a machine at a load of 40)
// fails, and so does one that waits for the script's own end.
TEST_F(TimeLimit, SlowBuiltInsPastTheGraceEndTheRun) {
  const QString sorts = "var b = []; for (var i = 0; i < 300000; i++) b.push(Math.random());"
                        "var t = Date.now(); while (Date.now() - t < 6000) b.sort();";
  const QString joins = "var t = Date.now(); while (Date.now() - t < 6000) new Array(1000001).join(\"x\");";
  const QString growing = "var a = []; var t = Date.now(); while (Date.now() - t < 6000) a.push(new Array(1000001).join(\"x\"));";
  struct Case {
    const char* what;
    QString setup, run;
    const char* function;
  } cases[] = {
      {"sorts in doFilter", "", sorts, "doFilter()"},
      {"joins in doFilter", "", joins, "doFilter()"},
      {"a growing array of joins in doFilter", "", growing, "doFilter()"},
      {"sorts in setupFilter", sorts, "", "setupFilter()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshEngine();
    const QFileInfo file = script("", c.setup, c.run);
    runEnd.start();
    const size_t before = runEnd.calls().size();
    EXPECT_EQ(setUpAndRun(file), KVFE_RESULT_SCRIPT_ERROR);
    const std::vector<RunEndRecorder::Call> calls = runEnd.calls();
    ASSERT_EQ(calls.size(), before + 1);
    const RunEndRecorder::Call& call = calls.back();
    EXPECT_EQ(call.message, stopped(file, c.function));
    EXPECT_FALSE(call.told);
    EXPECT_GE(call.atMs, kLimitMs + KVScriptWatchdog::kGraceMs - 50);
    EXPECT_LT(call.atMs, kLimitMs + KVScriptWatchdog::kGraceMs + 3000);
    // The script that went on after all is reported as stopped.
    ASSERT_EQ(h->capture().boxes().size(), 1u);
    EXPECT_EQ(h->capture().boxes().front().text, call.message);
  }
}

// A run nobody watches (batch, a host run without a window) cannot go on
// after its script was stopped, wherever that was: it ends at once with the
// message it has printed.
TEST_F(TimeLimit, RunsWithoutAUserEndAtTheStop) {
  struct Case {
    const char* what;
    QString topLevel, setup, run;
    const char* function;
  } cases[] = {
      {"setupFilter", "", "while (true) {}", "", "setupFilter()"},
      {"doFilter", "", "", "while (true) {}", "doFilter()"},
      {"top level", "while (true) {}", "", "", "its top-level code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshEngine();
    h->capture().trace().setHeadless(true);
    const QFileInfo file = script(c.topLevel, c.setup, c.run);
    const size_t before = runEnd.calls().size();
    EXPECT_EQ(setUpAndRun(file), KVFE_RESULT_SCRIPT_ERROR);
    const std::vector<RunEndRecorder::Call> calls = runEnd.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().message, stopped(file, c.function));
    EXPECT_TRUE(calls.back().told);
  }
}

// A script that loops over effect steps spends nearly all its time in the
// plug-in, which the limit does not count: the run ceiling (ten times the
// limit here) stops it, and the outputs its steps keep count towards its
// budget. Once stopped, no further step runs.
TEST_F(TimeLimit, StepLoopsEndAtTheRunCeilingOrTheirBudget) {
  const SettingScope limit(KVScriptWatchdog::kLimitKey, 0.2);
  const qint64 ceilingMs = 200 * KVScriptWatchdog::kRunLimitFactor;
  const QString ceiling = " ran longer than 2 s with its effect steps and was stopped";
  struct Case {
    const char* what;
    QString run;
    int workMs, outputMb;
    QString message;   // after "<script path>: doFilter()"
    qint64 minMs;      // the stop comes no earlier than this
    int maxSteps;      // steps that reached the plug-in, at most
    int keepMb = 0;    // what each step leaves behind besides its output
  } cases[] = {
      {"steps that keep their outputs", "for (;;) { KV.prepareEffect(\"m5fake\"); KV.applyEffect(); }", 0, 4,
       " used more than 48 MB of memory and was stopped", 0, 48 / 4 + 1},
      {"steps into the engine's outputs", "for (;;) { KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect(); }", 100,
       0, ceiling, ceilingMs, int(ceilingMs / 100) + 1},
      {"steps that free their outputs",
       "for (;;) { KV.prepareEffect(\"m5fake\"); KV.freeOutputOf(KV.applyEffect()); }", 100, 4, ceiling,
       ceilingMs, int(ceilingMs / 100) + 1},
      {"a step that leaves more than the budget behind",
       "KV.prepareEffect(\"m5fake\"); KV.applyEffect(); KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect();", 0,
       0, " used more than 48 MB of memory and was stopped", 0, 1, 64},
      {"one step longer than the ceiling, cut short", "KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect();",
       int(ceilingMs + 1000), 0, ceiling, ceilingMs + 1000, 1},
  };
  const SettingScope budget(KVScriptWatchdog::kMemoryKey, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshEngine();
    plugin->setProperty("applied", 0);
    plugin->setProperty("workMs", c.workMs);
    plugin->setProperty("outputMb", c.outputMb);
    plugin->setProperty("keepMb", c.keepMb);
    const QFileInfo file = script("", "", c.run);
    ASSERT_EQ(h->engine().setupFilter(file), KVFE_RESULT_OK);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(h->engine().doFilter(file), KVFE_RESULT_SCRIPT_ERROR);
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(h->capture().boxes().size(), 1u);
    EXPECT_EQ(h->capture().boxes().front().text, file.absoluteFilePath() + ": doFilter()" + c.message);
    EXPECT_GE(ms, c.minMs);
    // Bounds that only catch a stop that did not come (a load of 40 on the
    // machine stretches the rest).
    EXPECT_LT(ms, c.minMs + 30000);
    EXPECT_LE(plugin->property("applied").toInt(), c.maxSteps);
    EXPECT_TRUE(runEnd.calls().empty());
  }
}

TEST_F(TimeLimit, AScriptThatKeepsAllocatingIsStoppedAtItsBudget) {
  // Far more than the budget, far within the time limit.
  const SettingScope longLimit(KVScriptWatchdog::kLimitKey, 30);
  const SettingScope budget(KVScriptWatchdog::kMemoryKey, 48);
  const QFileInfo file = script("", "",
                                "var a = []; for (var k = 0; k < 400; k++) {"
                                " var x = []; for (var j = 0; j < 100000; j++) x.push(j + k); a.push(x); }");
  ASSERT_EQ(h->engine().setupFilter(file), KVFE_RESULT_OK);
  EXPECT_EQ(h->engine().doFilter(file), KVFE_RESULT_SCRIPT_ERROR);
  ASSERT_EQ(h->capture().boxes().size(), 1u);
  EXPECT_EQ(h->capture().boxes().front().text,
            file.absoluteFilePath() + ": doFilter() used more than 48 MB of memory and was stopped");
}

TEST_F(TimeLimit, PluginWorkDoesNotCount) {
  // Two steps of twice the limit each, working in three times the memory
  // budget and leaving a little of it behind, with a little script work
  // between and after them: the run takes far longer than the limit and
  // succeeds.
  const SettingScope budget(KVScriptWatchdog::kMemoryKey, 32);
  plugin->setProperty("workMs", int(kLimitMs * 2));
  plugin->setProperty("peakMb", 96);
  plugin->setProperty("keepMb", 8);
  const QFileInfo file = script("", "",
                                "KV.prepareEffect(\"m5fake\"); KV.applyEffect();"
                                "var s = 0; for (var i = 0; i < 20000; i++) s += i;"
                                "KV.prepareEffect(\"m5fake\"); KV.applyFinalEffect();"
                                "var t = Date.now(); while (Date.now() - t < 150) s++;");
  ASSERT_EQ(h->engine().setupFilter(file), KVFE_RESULT_OK);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(h->engine().doFilter(file), KVFE_RESULT_OK);
  EXPECT_GT(clock.elapsed(), kLimitMs * 3);
  EXPECT_EQ(plugin->property("applied").toInt(), 2);
  EXPECT_TRUE(h->capture().boxes().empty());
  EXPECT_TRUE(runEnd.calls().empty());
}

}  // namespace
