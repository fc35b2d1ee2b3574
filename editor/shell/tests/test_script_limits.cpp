// The editor program with an effect script that does not stop by itself: a
// loop of slow built-in calls (a sort of 3 million numbers, a join of a
// million elements), where the script engine never looks at a stop, a
// growing allocation, a plain endless loop (also in the top-level code), and
// a loop of the plug-in's steps that keep their outputs. With a 2 s limit every run
// ends with 17 and the script's message within the limit plus the grace
// (measured against a run of a script that does nothing), the photo left as
// it was; a host gets 17 and the message in its record. Every run has a
// deadline of its own, so a lost limit fails instead of hanging.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <string>

#include "filterengine/KVFilterLoader.h"
#include "filterengine/KVScriptWatchdog.h"
#include "ipc_test_util.h"
#include "startup_test_util.h"

using ipctest::quoted;
using ipctest::RunResult;

namespace {

const std::string kEditor = std::string(KV_BUILD_DIR) + "/bin/veltoambrel5";
const std::string kHost = std::string(KV_BUILD_DIR) + "/bin/kvtesthost";

const char kPreset[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root>\n <VeltoLabs>\n  <VeltoAmbrel Version=\"5.1.0\" FILTER=\"Ambrel\">\n"
    "   <Bright NAME=\"Bright\" AUTHOR=\"Test\" COLLECTION=\"My Collection\" WORKFLOW=\"VeltoAmbrel\">\n"
    "    <Parameters PARAM_GROUP=\"1Adaptive Exposure\" Use_Adaptive_Exposure=\"1000\" Adaptive_Exposure=\"800\"/>\n"
    "   </Bright>\n  </VeltoAmbrel>\n </VeltoLabs>\n</root>\n";

constexpr int kLimitSeconds = 2;
// Beyond the measured start-up and the limit plus the grace: the machine's
// noise. Generous, for a machine at a load of 40 (a run there took 1 s more
// than a slack of 3 s), and still short of the deadline below.
constexpr qint64 kSlackMs = 15000;
// An editor still running after this is taken for one that would never end.
constexpr int kDeadlineSeconds = 40;
// A test host may first wait for its turn on the channels (hosts of other
// test runs use them too); its editor has the deadline above.
constexpr int kHostDeadlineSeconds = 300;

const char kSorts[] = "var b = []; for (var i = 0; i < 3000000; i++) b.push(Math.random()); while (true) b.sort();";
const char kJoins[] = "while (true) new Array(1000001).join(\"x\");";
const char kGrowing[] = "var a = []; while (true) a.push(new Array(1000001).join(\"x\"));";
const char kDoubling[] = "var a = []; var s = \"x\"; while (true) { s = s + s; s.indexOf(\"y\"); a.push(s); }";
const char kEndless[] = "while (true) {}";
// Steps of the real plug-in, each keeping its output.
const char kKeptSteps[] = "for (;;) { KV.prepareEffect(\"m5finish\"); KV.applyEffect(); }";

// One script: its setupFilter() and doFilter() bodies, the settings the run
// gets, and how its message names the stop.
struct Script {
  const char* what;
  const char* setup;
  const char* run;
  const char* settings;
  std::string message;  // after "<script path>: "
  qint64 scriptMs;      // the longest the script part may take
  const char* topLevel = "";
};

const std::string kTimeSettings = "SCRIPT_TIME_LIMIT=" + std::to_string(kLimitSeconds) + "\n";
const qint64 kTimeMs = kLimitSeconds * 1000 + KVScriptWatchdog::kGraceMs;
// A small budget: the steps' outputs reach it long before the time limit.
const std::string kKeptSettings = kTimeSettings + "SCRIPT_MEMORY_LIMIT=8\n";

const Script kSlowDoFilter[] = {
    {"sorts", "", kSorts, kTimeSettings.c_str(), "doFilter() ran longer than 2 s and was stopped", kTimeMs},
    {"joins", "", kJoins, kTimeSettings.c_str(), "doFilter() ran longer than 2 s and was stopped", kTimeMs},
    {"a growing allocation", "", kGrowing, kTimeSettings.c_str(), "doFilter() ran longer than 2 s and was stopped",
     kTimeMs},
    {"an allocation that doubles", "", kDoubling, "SCRIPT_TIME_LIMIT=60\nSCRIPT_MEMORY_LIMIT=200\n",
     "doFilter() used more than 200 MB of memory and was stopped", KVScriptWatchdog::kGraceMs},
    {"an endless loop", "", kEndless, kTimeSettings.c_str(), "doFilter() ran longer than 2 s and was stopped",
     kTimeMs},
    {"a loop of steps that keep their outputs", "", kKeptSteps,
     kKeptSettings.c_str(), "doFilter() used more than 8 MB of memory and was stopped",
     kTimeMs},
};
const Script kEndlessTopLevel{"an endless loop in the top-level code", "", "", kTimeSettings.c_str(),
                              "its top-level code ran longer than 2 s and was stopped", kTimeMs, kEndless};

class ScriptLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    tracetest::ensureApplication();
    ASSERT_TRUE(tracetest::exists(kEditor));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_ / "work")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_ / "config/VeltoLabs")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(filters())));
    QImage img(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/fruits.jpg"));
    img = img.isNull() ? startuptest::pattern8(64, 48) : img.copy(100, 100, 64, 48).convertToFormat(QImage::Format_RGB888);
    ASSERT_TRUE(img.save(QString::fromStdString(photo())));
    tracetest::writeFile(preset(), kPreset);
  }

  std::string filters() const { return dir_ / "root/Ambrel 5/Filters"; }
  std::string scriptPath() const { return filters() + "/stop.js"; }
  std::string photo() const { return dir_ / "photo.png"; }
  std::string preset() const { return dir_ / "look.vpp"; }

  // The only effect script of the runs, and the settings.
  void install(const char* setup, const char* run, const std::string& settings, const char* topLevel = "") {
    const QString plain = QStringLiteral("KV.filtername = \"Stop\";\nKV.priority = 0;\nfunction setupFilter() { %1 }\n"
                                         "function doFilter() { %2 }\n%3\n")
                              .arg(QLatin1String(setup), QLatin1String(run), QLatin1String(topLevel));
    tracetest::writeFile(scriptPath(), KVFilterLoader::encryptDecrypt(plain).toLatin1().toStdString());
    tracetest::writeFile(dir_ / "config/VeltoLabs/veltoambrel5.conf", "[General]\n" + settings);
  }

  // Runs program with args in the test's folders (a channel folder of its
  // own among them), for at most deadline seconds, after the shell command
  // before when one is given; *ms gets the wall time.
  RunResult run(const std::string& program, const std::string& args, qint64* ms,
                int deadline = kDeadlineSeconds, const std::string& before = "") {
    const std::string command = "cd " + quoted(dir_ / "work") + " && " + (before.empty() ? "" : before + " && ") +
                                "env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" +
                                quoted(dir_ / "config") + " XDG_DATA_HOME=" + quoted(dir_ / "data") +
                                " XDG_CACHE_HOME=" + quoted(dir_ / "cache") + " VELTO_DATA_ROOT=" +
                                quoted(dir_ / "root") + " VELTO_IPC_BASE=" + quoted(dir_.path()) + " timeout -s KILL " + std::to_string(deadline) + " " +
                                quoted(program) + " " + args;
    QElapsedTimer clock;
    clock.start();
    RunResult r = ipctest::runProgram(command);
    if (ms) *ms = clock.elapsed();
    return r;
  }

  RunResult host(const std::string& args) {
    return run(kHost, "--editor " + quoted(kEditor) + " --timeout-ms " + std::to_string(kDeadlineSeconds * 1000) + " " + args,
               nullptr, kHostDeadlineSeconds);
  }

  tracetest::TempDir dir_;
};

int countOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

TEST_F(ScriptLimits, BatchAndFileModeEndWith17AndTheMessageAndLeaveThePhoto) {
  const std::string original = tracetest::readFile(photo());
  install("", "", kTimeSettings);
  qint64 startMs = 0;
  run(kEditor, "-i " + quoted(photo()) + " " + quoted(preset()), &startMs);
  ASSERT_EQ(tracetest::readFile(photo()), original) << "a script that does nothing changed the photo";

  struct Case {
    Script script;
    bool batch;
  };
  std::vector<Case> cases;
  for (const Script& s : kSlowDoFilter) cases.push_back({s, true});
  cases.push_back({{"an endless setupFilter()", kEndless, "", kTimeSettings.c_str(),
                    "setupFilter() ran longer than 2 s and was stopped", kTimeMs},
                   true});
  cases.push_back({kEndlessTopLevel, true});
  // The window's run: its first effect is set up at the start.
  cases.push_back({{"sorts in setupFilter(), file mode", kSorts, "", kTimeSettings.c_str(),
                    "setupFilter() ran longer than 2 s and was stopped", kTimeMs},
                   false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.what);
    install(c.script.setup, c.script.run, c.script.settings, c.script.topLevel);
    qint64 ms = 0;
    const RunResult r =
        run(kEditor, "-i " + quoted(photo()) + (c.batch ? " " + quoted(preset()) : std::string()), &ms);
    EXPECT_EQ(r.status, 17) << r.output;
    const std::string message = scriptPath() + ": " + c.script.message;
    EXPECT_EQ(countOf(r.output, "QtScript - " + message + "\n"), 1) << r.output;
    if (!c.batch) {
      // Told in a box of its own (on this platform, nobody sees: a line).
      EXPECT_NE(r.output.find("Velto Ambrel 5 v5.1.0 - The effect script could not be stopped in time and the editor "
                              "had to close: " + message + ". Nothing was saved; the image is as it was."),
                std::string::npos)
          << r.output;
    }
    EXPECT_LT(ms, startMs + c.script.scriptMs + kSlackMs) << "the run took " << ms << " ms, the start " << startMs;
    EXPECT_EQ(tracetest::readFile(photo()), original);
  }
}

TEST_F(ScriptLimits, HostRecordsGet17AndTheMessage) {
  install("", "", kTimeSettings);
  const RunResult start = host("--run-mode 0");
  ASSERT_EQ(start.values.count("host.ms"), 1u) << start.output;
  const qint64 startMs = std::stoll(start.values.at("host.ms"));

  struct Case {
    Script script;
    int runMode;
  };
  std::vector<Case> cases;
  for (const Script& s : kSlowDoFilter) cases.push_back({s, 0});
  // With the window shown, a script stuck past the grace ends the run too.
  cases.push_back({{"sorts in setupFilter(), with the window", kSorts, "", kTimeSettings.c_str(),
                    "setupFilter() ran longer than 2 s and was stopped", kTimeMs},
                   1});
  cases.push_back({kEndlessTopLevel, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.what);
    install(c.script.setup, c.script.run, c.script.settings, c.script.topLevel);
    const RunResult r = host("--run-mode " + std::to_string(c.runMode));
    const std::string message = scriptPath() + ": " + c.script.message;
    ASSERT_EQ(r.values.count("host.exit"), 1u) << r.output;
    EXPECT_EQ(r.values.at("host.exit"), "17") << r.output;
    EXPECT_EQ(r.values.at("host.result"), "17") << r.output;
    EXPECT_EQ(r.values.at("host.text"), message) << r.output;
    EXPECT_EQ(countOf(r.output, "QtScript - " + message + "\n"), 1) << r.output;
    const qint64 ms = std::stoll(r.values.at("host.ms"));
    EXPECT_LT(ms, startMs + c.script.scriptMs + kSlackMs) << "the editor took " << ms << " ms, the start " << startMs;
  }
}

// Under an address-space limit (ulimit -v, as shared machines set) the
// shipped effect on its real plug-in either fits or ends in words: the script
// engine alone reserves 2 GB, so 1200 MB cannot hold it, and the run says so
// with 255 and leaves the photo; 3 GB holds a run, once the libraries'
// buffers that count threads are kept small. A run that spins or crashes
// ends at the deadline or with a signal's status instead.
TEST_F(ScriptLimits, AnAddressSpaceLimitIsMetOrSaidInWords) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitiser's shadow memory does not fit an address-space limit";
#endif
  const std::string shipped = std::string(KV_BUILD_DIR) + "/share/Ambrel 5/Filters/ambrel.js";
  ASSERT_TRUE(tracetest::exists(shipped));
  tracetest::writeFile(scriptPath(), tracetest::readFile(shipped));
  tracetest::writeFile(dir_ / "config/VeltoLabs/veltoambrel5.conf", "[General]\n");
  const std::string original = tracetest::readFile(photo());
  const struct {
    int megabytes;
    int status;
    const char* says;  // null: saves the photo
  } cases[] = {
      {1200, 255, "not enough memory for the effect scripts: their engine needs 2304 MB of address space"},
      {3072, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.megabytes);
    tracetest::writeFile(photo(), original);
    // The settings that would keep the buffers small are the program's own
    // to choose.
    const RunResult r = run(kEditor, "-i " + quoted(photo()) + " " + quoted(preset()), nullptr, kDeadlineSeconds,
                            "ulimit -v " + std::to_string(c.megabytes * 1024) +
                                " && unset OMP_NUM_THREADS MALLOC_ARENA_MAX VELTO_THREADS");
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.says) {
      EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
      EXPECT_EQ(tracetest::readFile(photo()), original);
    } else {
      EXPECT_NE(tracetest::readFile(photo()), original) << r.output;
    }
  }
}

}  // namespace
