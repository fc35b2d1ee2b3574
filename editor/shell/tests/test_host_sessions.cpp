// Host mode between real processes: the test host and the editor program.
// Two hosts at once, an editor that finds the exchange held, an editor
// killed mid-run, a host killed before the editor's claim or while the
// window is open, a channel another host made anew, and a start with no
// host. Each test has a channel folder of its own (VELTO_IPC_BASE); the
// test hosts' turn file still keeps hosts that take no lock apart from the
// others. Orders between processes are forced with editors that stop at
// their start (SIGSTOP) until the test lets them go on.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IPCParams2.h"
#include "ipc_test_util.h"
#include "shell/KvExitStatus.h"
#include "shell/KvHostExchange.h"
#include "shell/KvHostRun.h"
#include "shell/ipc/CKVIPC.h"
#include "shell/ipc/KVIPCChannelLock.h"
#include "startup_test_util.h"

using ipctest::quoted;
using tracetest::TempDir;

namespace {

const std::string kEditor = std::string(KV_BUILD_DIR) + "/bin/veltoambrel5";
const std::string kHost = std::string(KV_BUILD_DIR) + "/bin/kvtesthost";

// A preset that changes every pixel: a run that did not apply it shows.
const char kLook[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root>\n <VeltoLabs>\n  <VeltoAmbrel Version=\"5.1.0\" FILTER=\"Ambrel\">\n"
    "   <Bright NAME=\"Bright\" AUTHOR=\"Test\" COLLECTION=\"My Collection\" WORKFLOW=\"VeltoAmbrel\">\n"
    "    <Parameters PARAM_GROUP=\"1Adaptive Exposure\" Use_Adaptive_Exposure=\"1000\" Adaptive_Exposure=\"800\""
    " Regions=\"4000\" Contrast=\"600\" Brightness=\"700\" Protect_Highlights=\"20\" Protect_Shadows=\"20\"/>\n"
    "   </Bright>\n  </VeltoAmbrel>\n </VeltoLabs>\n</root>\n";

const char* const kSegments[] = {KV_IPC_PARAM,  KV_IPC_PARAM "Info",  KV_IPC_PLANE0, KV_IPC_PLANE0 "Info",
                                 KV_IPC_PLANE1, KV_IPC_PLANE1 "Info", KV_IPC_PLANE2, KV_IPC_PLANE2 "Info",
                                 KV_IPC_SRCICC, KV_IPC_SRCICC "Info"};

std::map<std::string, std::string> valuesOf(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Keeps the test hosts of every build tree out while held (they take this
// turn file before anything else).
class TestHostTurn {
 public:
  TestHostTurn() {
    KVIPCFd dir(KVIPCFolder::open(true));
    if (dir) m_fd.reset(::openat(dir.get(), "kvtesthost.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    m_held = m_fd && ::flock(m_fd.get(), LOCK_EX) == 0;
  }
  bool held() const { return m_held; }

  // Waits until no editor holds the exchange (one whose host has just been
  // stopped may still be closing).
  static bool waitForTheExchange() {
    KVIPCChannelLock probe;
    for (int i = 0; i < 1500; ++i) {
      if (probe.take() == KVIPCChannelLock::kTaken) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  KVIPCFd m_fd;
  bool m_held = false;
};

class HostSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    tracetest::ensureApplication();
    ASSERT_TRUE(tracetest::exists(kEditor)) << "the editor program is built with the test";
    ASSERT_TRUE(tracetest::exists(kHost)) << "the test host is built with the test";
    tracetest::writeFile(dir_ / "look.vpp", kLook);
  }

  // The environment of the hosts and their editors: folders of the test's
  // own, and Qt's offscreen platform unless `display` is false (then none).
  QProcessEnvironment environment(bool display = true) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display)
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
      env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      env.insert(QLatin1String(v), QString::fromStdString(dir_ / (std::string("xdg_") + v)));
    return env;
  }

  // One test host in the background, its output in a file of its own (the
  // editor writes there too, also after the host has gone).
  struct Host {
    QProcess process;
    std::string out, log;
    std::string text() const { return tracetest::readFile(log); }
    std::map<std::string, std::string> values() const { return valuesOf(text()); }
    // The editor's process id once the host has started it; 0 on a time-out.
    long editorPid(int timeoutMs = 30000) const {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < timeoutMs) {
        const auto v = values();
        if (v.count("host.editorPid")) return std::stol(v.at("host.editorPid"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return 0;
    }
  };

  std::unique_ptr<Host> start(const std::string& name, const QStringList& args, bool display = true) {
    auto h = std::make_unique<Host>();
    h->out = dir_ / name;
    h->log = dir_ / (name + ".txt");
    QDir().mkpath(QString::fromStdString(h->out));
    h->process.setProcessEnvironment(environment(display));
    h->process.setStandardOutputFile(QString::fromStdString(h->log));
    h->process.setProcessChannelMode(QProcess::MergedChannels);
    h->process.start(QString::fromStdString(kHost),
                     QStringList{"--editor", QString::fromStdString(kEditor), "--out", QString::fromStdString(h->out)} +
                         args);
    EXPECT_TRUE(h->process.waitForStarted(10000)) << name;
    return h;
  }

  std::map<std::string, std::string> finish(Host& h) {
    EXPECT_TRUE(h.process.waitForFinished(180000)) << h.text();
    return h.values();
  }

  // The planes a host read back, or those it sent ("in_").
  std::string planes(const Host& h, const char* prefix = "") const {
    std::string all;
    for (int c = 0; c < 3; ++c) all += tracetest::readFile(h.out + "/" + prefix + "plane" + std::to_string(c) + ".raw");
    return all;
  }

  // A preset run of a synthetic picture of the size: what a host alone
  // gets back.
  QStringList lookRun(int width, int height) const {
    return {"--run-mode", "0", "--preset", QString::fromStdString(dir_ / "look.vpp"), "--width",
            QString::number(width), "--height", QString::number(height)};
  }

  // The planes a host alone gets back from the look run.
  std::string aloneLook(const std::string& name, int width, int height) {
    auto h = start(name, lookRun(width, height));
    EXPECT_EQ(finish(*h)["host.result"], "0") << h->text();
    return planes(*h);
  }

  // A program for --editor that stops itself at once (SIGSTOP) and, once
  // let go on (SIGCONT), runs the editor in its place, or only ends.
  std::string stopper(bool thenEditor) const {
    const std::string path = dir_ / (thenEditor ? "stop-then-edit.sh" : "stop-then-end.sh");
    tracetest::writeFile(path, "#!/bin/sh\nkill -STOP $$\n" + (thenEditor ? "exec " + quoted(kEditor) + "\n" : ""));
    ::chmod(path.c_str(), 0700);
    return path;
  }

  TempDir dir_;
  // The hosts and editors meet in a channel folder of the test's own.
  tracetest::EnvGuard channelFolder_{KVIPCFolder::kBaseVariable, dir_.path()};
};

// Waits until the process has stopped (SIGSTOP); false when it ended or
// did not stop. The bound only catches a hang.
bool stopped(long pid) {
  for (int i = 0; i < 6000; ++i) {
    // The state follows the command name's closing parenthesis.
    const std::string stat = tracetest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
    if (state == 'T') return true;
    if (state == 0 || state == 'Z') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Collects an editor that has come to this process (a subreaper): its wait
// status, or -1 when it still ran after the bound (it is killed then). The
// bound only catches a hang.
int collect(long pid, std::chrono::seconds bound) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_t(pid), &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (got == pid_t(pid)) return status;
  ::kill(pid_t(pid), SIGKILL);
  ::waitpid(pid_t(pid), nullptr, 0);
  return -1;
}

// Whether any segment of the exchange is at its name.
bool segmentsThere() {
  for (const char* s : kSegments)
    if (ipctest::exists(ipctest::segmentPath(s))) return true;
  return false;
}

// Whether the exchange's lock can be taken (nobody holds it).
bool exchangeFree() {
  KVIPCChannelLock probe;
  return probe.take() == KVIPCChannelLock::kTaken;
}

struct Picture {
  int width, height;
};

// "right": result 0 with the picture a host alone gets; "failure": a
// result other than 0, the planes as sent; anything else is a host told
// "applied" without its result.
std::string verdict(const std::map<std::string, std::string>& v, const std::string& got, const std::string& sent,
                    const std::string& alone) {
  if (!v.count("host.result")) return "no record read";
  if (v.at("host.result") == "0") return got == alone ? "right" : "applied without its result";
  return got == sent ? "failure" : "failure with changed planes";
}

}  // namespace

TEST_F(HostSessions, TwoHostsStartedApartEachGetTheirOwnPicture) {
  const Picture pics[2] = {{64, 48}, {80, 40}};
  std::string alone[2];
  for (int i = 0; i < 2; ++i) {
    auto h = start("alone" + std::to_string(i), lookRun(pics[i].width, pics[i].height));
    const auto v = finish(*h);
    ASSERT_EQ(v.count("host.result"), 1u) << h->text();
    ASSERT_EQ(v.at("host.result"), "0") << h->text();
    alone[i] = planes(*h);
    ASSERT_NE(alone[i], planes(*h, "in_")) << "the look changed nothing";
  }
  for (double delay : {0.0, 0.1, 0.5, 1.0}) {
    SCOPED_TRACE(delay);
    std::unique_ptr<Host> h[2];
    h[0] = start("a", lookRun(pics[0].width, pics[0].height));
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    h[1] = start("b", lookRun(pics[1].width, pics[1].height));
    for (int i = 0; i < 2; ++i) {
      const auto v = finish(*h[i]);
      EXPECT_EQ(verdict(v, planes(*h[i]), planes(*h[i], "in_"), alone[i]), "right") << h[i]->text();
    }
  }
}

TEST_F(HostSessions, HostsTakingNoLockGetTheirOwnPictureOrATrueFailure) {
  // Host b starts `delay` seconds after host a's editor holds the exchange;
  // a's picture is large enough for its run to last a while.
  const Picture pics[2] = {{1600, 1200}, {80, 40}};
  std::string alone[2];
  for (int i = 0; i < 2; ++i) {
    auto h = start("alone" + std::to_string(i), lookRun(pics[i].width, pics[i].height));
    ASSERT_EQ(finish(*h).at("host.result"), "0") << h->text();
    alone[i] = planes(*h);
  }
  const TestHostTurn turn;
  ASSERT_TRUE(turn.held());
  for (double delay : {0.1, 0.5, 1.0}) {
    SCOPED_TRACE(delay);
    std::unique_ptr<Host> h[2];
    ASSERT_TRUE(TestHostTurn::waitForTheExchange());
    h[0] = start("a", lookRun(pics[0].width, pics[0].height) << "--no-lock");
    const long editorA = h[0]->editorPid();
    ASSERT_GT(editorA, 0) << h[0]->text();
    // The holder's note names a's editor once it holds the exchange (read
    // without taking the lock).
    const std::string held = "holder=" + std::to_string(editorA) + " ";
    QElapsedTimer waited;
    waited.start();
    while (tracetest::readFile(ipctest::segmentPath(KV_IPC_LOCK)).rfind(held, 0) != 0 && waited.elapsed() < 60000)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(tracetest::readFile(ipctest::segmentPath(KV_IPC_LOCK)).rfind(held, 0), 0u) << h[0]->text();
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    h[1] = start("b", lookRun(pics[1].width, pics[1].height) << "--no-lock");
    std::string seen[2];
    for (int i = 0; i < 2; ++i) {
      const auto v = finish(*h[i]);
      seen[i] = verdict(v, planes(*h[i]), planes(*h[i], "in_"), alone[i]);
      EXPECT_TRUE(seen[i] == "right" || seen[i] == "failure") << seen[i] << "\n" << h[i]->text();
    }
    EXPECT_EQ(seen[0], "right") << "the first run was disturbed";
    for (const char* s : kSegments) EXPECT_FALSE(ipctest::exists(ipctest::segmentPath(s))) << s << " was left";
  }
}

TEST_F(HostSessions, AnEditorFindingTheExchangeHeldLeavesItAlone) {
  const TestHostTurn turn;
  ASSERT_TRUE(turn.held());
  // Held as an editor holds it (closed on exec: the host started below
  // cannot inherit it).
  KVIPCChannelLock held;
  for (int i = 0; i < 3000 && held.take() != KVIPCChannelLock::kTaken; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(held.held());
  KVIPCLockNote note;
  note.holder = long(::getpid());
  ASSERT_TRUE(held.writeNote(note));

  auto h = start("busy", {"--run-mode", "1", "--no-lock"});
  const auto v = finish(*h);
  ASSERT_EQ(v.count("host.result"), 1u) << h->text();
  EXPECT_EQ(v.at("host.exit"), "255");
  EXPECT_EQ(v.at("host.result"), "2");
  const std::string holder = "(process " + std::to_string(::getpid()) + ")";
  EXPECT_EQ(v.at("host.text"), "not applied: another editor run holds the host exchange " + holder);
  EXPECT_NE(h->text().find("veltoambrel5: another editor run " + holder +
                           " holds the host exchange; this one ends without touching it"),
            std::string::npos)
      << h->text();
  EXPECT_EQ(planes(*h), planes(*h, "in_"));
  EXPECT_EQ(held.note().holder, long(::getpid())) << "the refused editor wrote the note";
}

TEST_F(HostSessions, FailuresBeforeTheRunReachTheRecord) {
  struct Case {
    const char* what;
    QStringList args;
    bool display;
    const char* exit;
    std::string text;
  } cases[] = {
      {"an editor killed mid-run", {"--run-mode", "1", "--kill-editor-after", "3000"}, true, "crash",
       kvhost::kTextNotApplied},
      {"no display for the window", {"--run-mode", "1"}, false, "255",
       "not applied: host mode needs a display (DISPLAY or WAYLAND_DISPLAY is not set); batch mode (-i <image> "
       "<preset.vpp>) runs without one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = start("failure", c.args, c.display);
    const auto v = finish(*h);
    ASSERT_EQ(v.count("host.result"), 1u) << h->text();
    EXPECT_EQ(v.at("host.exit"), c.exit) << h->text();
    EXPECT_EQ(v.at("host.result"), "2");
    EXPECT_EQ(v.at("host.text"), c.text);
    EXPECT_EQ(planes(*h), planes(*h, "in_"));
  }
}

TEST_F(HostSessions, AHostThatEndsWhileTheWindowIsOpenEndsTheEditor) {
  // The editor, orphaned, comes to this process, which collects it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Restore {
    ~Restore() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } restore;
  auto h = start("killed", {"--run-mode", "1", "--width", "1200", "--height", "800"});
  const long editor = h->editorPid();
  ASSERT_GT(editor, 0) << h->text();
  // Give the window time to open; the host holds the channel folder's
  // names meanwhile, so the files there are this exchange's.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<KVIPCFd> files;
  for (const char* s : kSegments) {
    files.emplace_back(::open(ipctest::segmentPath(s).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(files.back()) << s;
  }
  const long host = long(h->process.processId());
  ::kill(pid_t(host), SIGKILL);
  ASSERT_TRUE(h->process.waitForFinished(10000));
  // Other test hosts stay out until the editor has gone.
  const TestHostTurn turn;

  const auto killed = std::chrono::steady_clock::now();
  const int status = collect(editor, std::chrono::seconds(60));
  if (status == -1) FAIL() << "the editor was still running\n" << h->text();
  // Soon, not only when the window closes: generous, for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  EXPECT_NE(h->text().find("veltoambrel5: the host program (process " + std::to_string(host) +
                           ") has ended: the editor closes, nothing is applied"),
            std::string::npos)
      << h->text();
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat st;
    ASSERT_EQ(::fstat(files[i].get(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u) << kSegments[i] << " was left";
  }
}

TEST_F(HostSessions, AStartWithNoRecordWaitsAndTakesOnlyItsOwnHostsRecord) {
  // No test host runs meanwhile: segments of the exchange still here were
  // left by a run that was stopped.
  const TestHostTurn turn;
  ASSERT_TRUE(turn.held());
  for (const char* s : kSegments) ::unlink(ipctest::segmentPath(s).c_str());
  const std::string waiting =
      "veltoambrel5: waiting for a host program to hand over a photo (to open a photo yourself: veltoambrel5 -i "
      "<photo>)\n";
  const std::string nothing = "veltoambrel5: no host program handed over a photo; nothing was edited\n";
  std::string alone;
  {
    ASSERT_TRUE(TestHostTurn::waitForTheExchange());
    auto h = start("alone", lookRun(64, 48) << "--no-lock");
    ASSERT_EQ(finish(*h).at("host.result"), "0") << h->text();
    alone = planes(*h);
  }

  for (bool otherHost : {false, true}) {
    SCOPED_TRACE(otherHost ? "another host makes its channels meanwhile" : "no host at all");
    ASSERT_TRUE(TestHostTurn::waitForTheExchange());
    QProcess editor;
    editor.setProcessEnvironment(environment());
    editor.setReadChannel(QProcess::StandardError);
    editor.start(QString::fromStdString(kEditor), QStringList());
    ASSERT_TRUE(editor.waitForStarted(10000));
    // The line comes as the wait starts (the late host below makes its
    // channels only after it and is served); the bound only catches a hang.
    ASSERT_TRUE(editor.waitForReadyRead(60000));
    std::unique_ptr<Host> h;
    if (otherHost) h = start("other", lookRun(64, 48) << "--no-lock");
    ASSERT_TRUE(editor.waitForFinished(30000));
    EXPECT_EQ(editor.readAllStandardError().toStdString(), waiting + nothing);
    EXPECT_EQ(editor.exitCode(), 255);
    EXPECT_TRUE(editor.readAllStandardOutput().isEmpty());
    if (h) {
      // Its own editor found the exchange held by the waiting one (a true
      // failure, the planes as sent) or came after it (its picture).
      const auto v = finish(*h);
      const std::string seen = verdict(v, planes(*h), planes(*h, "in_"), alone);
      EXPECT_TRUE(seen == "failure" || seen == "right") << seen << "\n" << h->text();
    }
  }

  // A host that starts its editor and makes the channels once the editor
  // says it waits (at most a minute later).
  ASSERT_TRUE(TestHostTurn::waitForTheExchange());
  auto h = start("late", lookRun(64, 48) << "--no-lock" << "--start-first" << "60000");
  const auto v = finish(*h);
  EXPECT_EQ(v.at("host.result"), "0") << h->text();
  EXPECT_NE(planes(*h), planes(*h, "in_"));
  EXPECT_NE(h->text().find(waiting), std::string::npos) << h->text();
}

TEST_F(HostSessions, ALockTakingHostBesideALocklessOneGetsItsOwnPictureOrATrueFailure) {
  const Picture pics[2] = {{640, 480}, {80, 40}};
  const std::string alone[2] = {aloneLook("alone0", pics[0].width, pics[0].height),
                                aloneLook("alone1", pics[1].width, pics[1].height)};
  const QStringList runA = lookRun(pics[0].width, pics[0].height), runB = lookRun(pics[1].width, pics[1].height);
  {
    SCOPED_TRACE("the lockless host makes the channels anew before the other's editor opens them");
    auto a = start("a", QStringList(runA) << "--editor" << QString::fromStdString(stopper(true)));
    const long editorA = a->editorPid();
    ASSERT_TRUE(stopped(editorA)) << a->text();
    auto b = start("b", QStringList(runB) << "--no-lock" << "--editor" << QString::fromStdString(stopper(true)));
    const long editorB = b->editorPid();
    ASSERT_TRUE(stopped(editorB)) << b->text();
    ::kill(pid_t(editorA), SIGCONT);
    const auto va = finish(*a);
    EXPECT_EQ(verdict(va, planes(*a), planes(*a, "in_"), alone[0]), "failure") << a->text();
    EXPECT_EQ(va.at("host.exit"), "255");
    EXPECT_EQ(va.at("host.text"), "not applied: the editor ended before it took the photo over")
        << "a's editor wrote into a record";
    EXPECT_NE(a->text().find("is not the one this editor's host program made: another program (process " +
                             std::to_string(b->process.processId()) + ") made the channels anew; nothing was edited"),
              std::string::npos)
        << a->text();
    // Nor did it write b's record or take a lock of b's.
    const std::string bRecord = tracetest::readFile(ipctest::segmentPath(KV_IPC_PARAM));
    ASSERT_GE(bRecord.size(), sizeof(IPCParams2));
    EXPECT_EQ(bRecord[1], KV_IPC_RESULT_ERROR);
    EXPECT_STREQ(bRecord.c_str() + 2, "not applied: the editor ended before it took the photo over");
    for (const char* name : {KV_IPC_PARAM, KV_IPC_PLANE0, KV_IPC_PLANE1, KV_IPC_PLANE2})
      EXPECT_EQ(ipctest::readInfo(name).lockWord, 0u) << name;
    // b's editor comes after a's run: the exchange is free and the
    // channels at the names are b's.
    ::kill(pid_t(editorB), SIGCONT);
    const auto vb = finish(*b);
    EXPECT_EQ(verdict(vb, planes(*b), planes(*b, "in_"), alone[1]), "right") << b->text();
  }
  {
    SCOPED_TRACE("the lockless host makes its channels while the other's editor works on its own");
    auto a = start("a", runA);
    const long editorA = a->editorPid();
    ASSERT_GT(editorA, 0) << a->text();
    // a's editor has opened and locked all its planes once it holds plane
    // 2's lock (read from the header, without taking it).
    QElapsedTimer waited;
    waited.start();
    while (ipctest::readInfo(KV_IPC_PLANE2).ownerPid != editorA && waited.elapsed() < 60000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ipctest::readInfo(KV_IPC_PLANE2).ownerPid, editorA) << a->text();
    auto b = start("b", QStringList(runB) << "--no-lock");
    std::string seen[2];
    for (int i = 0; i < 2; ++i) {
      Host& h = i == 0 ? *a : *b;
      const auto v = finish(h);
      seen[i] = verdict(v, planes(h), planes(h, "in_"), alone[i]);
    }
    EXPECT_EQ(seen[0], "right") << a->text();
    EXPECT_TRUE(seen[1] == "right" || seen[1] == "failure") << seen[1] << "\n" << b->text();
  }
  EXPECT_FALSE(segmentsThere());
}

TEST_F(HostSessions, AChannelAnotherHostMadeAnewIsNeitherReadNorWritten) {
  // The host is a test host whose editor stops at its start and then ends,
  // so its channels stay mapped by it; this process makes one channel after
  // the record anew as a second host would, then claims the exchange as
  // that host's editor. (A record made anew: the test before.)
  struct Case {
    const char* what;
    const char* name;
  } cases[] = {{"plane 1", KV_IPC_PLANE1}, {"the profile", KV_IPC_SRCICC}, {"the preset", KV_IPC_XCHGPRESET}};
  const std::string other(32, '\x5a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = start("replaced", lookRun(64, 48) << "--no-lock" << "--editor" << QString::fromStdString(stopper(false)));
    const long waiting = h->editorPid();
    ASSERT_TRUE(stopped(waiting)) << h->text();
    const long hostPid = long(h->process.processId());

    CKVIPC<unsigned char> otherChannel(c.name, other.size());
    std::memcpy(otherChannel.getDataPtr(), other.data(), other.size());

    QStringList said;
    kvhost::ClaimOptions options;
    options.hostPid = hostPid;
    options.recordWaitMs = 0;
    options.say = [&said](const QString& line) { said << line; };
    auto exchange = kvhost::HostExchange::claim(kvhost::ChannelNames(), options);
    ASSERT_TRUE(exchange->ready()) << said.join("\n").toStdString();
    startuptest::FakeLog log;
    EXPECT_EQ(kvhost::run(startuptest::fakeEnv(startuptest::FakeScript(), log), *exchange), kvExitFailure);
    EXPECT_FALSE(log.built);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(otherChannel.getDataPtr()), other.size()), other);
    EXPECT_EQ(ipctest::readInfo(c.name).lockWord, 0u) << "its lock was taken";
    exchange.reset();
    EXPECT_TRUE(ipctest::exists(ipctest::segmentPath(c.name))) << "the other host's channel was removed";

    ::kill(pid_t(waiting), SIGCONT);
    const auto v = finish(*h);
    EXPECT_EQ(planes(*h), planes(*h, "in_"));
    EXPECT_EQ(v.at("host.result"), "2");
    EXPECT_EQ(v.at("host.text"), "not applied: the host program (process " + std::to_string(hostPid) +
                                     ") does not hold the channel " + c.name +
                                     ": another host program made the channels anew");
  }
}

TEST_F(HostSessions, AHostKilledBeforeTheClaimLeavesNoWindowSegmentOrLock) {
  // The editor, orphaned, comes to this process, which collects it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Restore {
    ~Restore() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } restore;
  for (bool takesLock : {true, false}) {
    SCOPED_TRACE(takesLock ? "a host that hands over the lock" : "a host that takes no lock");
    QStringList args = {"--run-mode", "1", "--editor", QString::fromStdString(stopper(true))};
    if (!takesLock) args << "--no-lock";
    auto h = start("killed", args);
    const long editor = h->editorPid();
    ASSERT_TRUE(stopped(editor)) << h->text();
    ASSERT_TRUE(segmentsThere());
    const long host = long(h->process.processId());
    ::kill(pid_t(host), SIGKILL);
    ASSERT_TRUE(h->process.waitForFinished(30000));
    ::kill(pid_t(editor), SIGCONT);

    // An editor left open would never end: several times what a loaded
    // machine needs.
    const int status = collect(editor, std::chrono::seconds(60));
    if (status == -1) FAIL() << "the editor was still running\n" << h->text();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    const std::string line = "veltoambrel5: the host program" +
                             (takesLock ? " (process " + std::to_string(host) + ")" : std::string()) +
                             " has ended before the editor took over the photo: nothing was edited, the channels it "
                             "left are removed\n";
    EXPECT_NE(h->text().find(line), std::string::npos) << h->text();
    EXPECT_EQ(QString::fromStdString(h->text()).count(QStringLiteral("veltoambrel5:")), 1) << h->text();
    EXPECT_FALSE(segmentsThere());
    EXPECT_TRUE(exchangeFree());
  }
}
