// The claim of the host exchange at the start of host mode: the record
// marked "not applied" before anything else and written 0 only once the
// planes hold the result, a second run that finds the exchange held, a
// record left locked by an ended run, and the wait for a record.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "IPCParams2.h"
#include "host_test_util.h"
#include "ipc_test_util.h"
#include "shell/KvExitStatus.h"
#include "shell/KvHostExchange.h"
#include "shell/KvHostRun.h"
#include "startup_test_util.h"

using hosttest::Host;
using kvhost::HostExchange;
using startuptest::FakeLog;
using startuptest::FakeScript;
using startuptest::SettingsScope;
using startuptest::TraceScope;

namespace {

struct Claim {
  std::unique_ptr<HostExchange> exchange;
  QStringList said;
};

// The test plays the host unless hostPid says otherwise (0: as the editor
// finds it, the parent).
Claim claim(const kvhost::ChannelNames& names, int recordWaitMs = 0, int lockTimeoutMs = 2000,
            long hostPid = long(::getpid())) {
  Claim c;
  kvhost::ClaimOptions options;
  options.recordWaitMs = recordWaitMs;
  options.lockTimeoutMs = lockTimeoutMs;
  options.hostPid = hostPid;
  options.say = [&c](const QString& line) { c.said << line; };
  c.exchange = HostExchange::claim(names, options);
  return c;
}

// The id of a process that has ended and been collected.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class HostClaim : public ::testing::Test {
 protected:
  SettingsScope settings_;
  TraceScope trace_;
};

}  // namespace

TEST_F(HostClaim, MarksTheRecordNotAppliedAndWritesZeroOnlyAfterThePlanesHoldTheResult) {
  Host host(Host::Setup{});
  Claim c = claim(host.names);
  ASSERT_TRUE(c.exchange->ready());
  EXPECT_TRUE(c.said.isEmpty());
  // Before the run's own steps: an editor ending here reads as a failure.
  EXPECT_EQ(host.rec().result, KV_IPC_RESULT_ERROR);
  EXPECT_EQ(host.text(), kvhost::kTextNotApplied);
  EXPECT_EQ(c.exchange->input().width, 8) << "the host's input is kept as it was";

  FakeLog log;
  FakeScript script;
  IPCParams2* rec = &host.rec();
  script.apply = [rec](const KvWindowArgs& a) {
    // The window is writing the result into the planes: not yet applied.
    EXPECT_EQ(rec->result, KV_IPC_RESULT_ERROR);
    a.planes[0][0] = 0x5A;
  };
  EXPECT_EQ(kvhost::run(startuptest::fakeEnv(script, log), *c.exchange), kvExitOk);
  EXPECT_EQ(host.rec().result, KV_IPC_RESULT_APPLIED);
  EXPECT_EQ(host.text(), "");
  EXPECT_EQ(host.planes[0]->getDataPtr()[0], 0x5A);
}

TEST_F(HostClaim, ASecondRunFindingTheExchangeHeldEndsWithoutTouchingTheFirstRunsSegments) {
  struct Case {
    const char* what;
    bool newerHost;        // another host made the channels anew after the first claim
    bool newerRecordLocked;  // and another editor has its record locked
    bool told;             // the newer host's record gets the refusal
  } cases[] = {
      {"the record is the first run's", false, false, false},
      {"a newer host's record", true, false, true},
      {"a newer host's record that another editor works on", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host first(Host::Setup{});
    Claim one = claim(first.names);
    ASSERT_TRUE(one.exchange->ready());
    std::unique_ptr<Host> newer;
    if (c.newerHost) {
      Host::Setup s;
      s.width = 6;
      newer = std::make_unique<Host>(s, first.base());
      if (c.newerRecordLocked) {
        std::thread other([&] { EXPECT_EQ(newer->param->lock(), 0); });
        other.join();
      }
    }
    Host& atTheName = newer ? *newer : first;
    const int resultBefore = atTheName.rec().result;
    const std::string textBefore = atTheName.text();

    Claim two = claim(first.names);
    EXPECT_EQ(two.exchange->state(), HostExchange::State::Busy);
    two.exchange.reset();
    ASSERT_EQ(two.said.size(), 1);
    const std::string holder = "(process " + std::to_string(::getpid()) + ")";
    EXPECT_NE(two.said[0].toStdString().find("another editor run " + holder + " holds the host exchange"),
              std::string::npos)
        << two.said[0].toStdString();
    if (c.told) {
      EXPECT_EQ(atTheName.rec().result, KV_IPC_RESULT_ERROR);
      EXPECT_EQ(atTheName.text(), "not applied: another editor run holds the host exchange " + holder);
    } else {
      EXPECT_EQ(atTheName.rec().result, resultBefore);
      EXPECT_EQ(atTheName.text(), textBefore);
    }
    EXPECT_TRUE(atTheName.segmentsLeft()) << "the refused run removed segments";
    EXPECT_EQ(first.rec().result, KV_IPC_RESULT_ERROR);
    EXPECT_EQ(first.text(), kvhost::kTextNotApplied) << "the first run's record was written";

    // The first run goes on with its own planes and record and leaves the
    // newer host's segments where they are.
    FakeLog log;
    EXPECT_EQ(kvhost::run(startuptest::fakeEnv(FakeScript(), log), *one.exchange), kvExitOk);
    one.exchange.reset();
    EXPECT_EQ(log.args.width, 8);
    EXPECT_EQ(first.rec().result, KV_IPC_RESULT_APPLIED);
    if (newer) {
      EXPECT_TRUE(newer->segmentsLeft());
    }
  }
}

TEST_F(HostClaim, ARecordLeftLockedByAnEndedRunIsReportedAtOnce) {
  Host host(Host::Setup{});
  KVIPCInfo info = ipctest::readInfo(host.base() + "_param");
  info.lockWord = 1;
  info.recursion = 1;
  info.ownerPid = endedProcess();
  info.ownerThread = 1;
  ASSERT_TRUE(ipctest::writeInfo(host.base() + "_param", info));
  const auto start = std::chrono::steady_clock::now();
  Claim c = claim(host.names, 0, 30000);
  // Far below the lock's 30 s, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "it waited for the lock";
  EXPECT_EQ(c.exchange->state(), HostExchange::State::Failed);
  ASSERT_EQ(c.said.size(), 1);
  EXPECT_TRUE(c.said[0].contains(QStringLiteral("is left from a run that ended abnormally (process %1); no host "
                                                "program waits for it")
                                     .arg(info.ownerPid)))
      << c.said[0].toStdString();
  EXPECT_EQ(host.rec().result, 77) << "the record was written";
  c.exchange.reset();
  EXPECT_TRUE(host.segmentsLeft());
}

TEST_F(HostClaim, WaitsForTheRecordAndSaysSo) {
  const std::string base = ipctest::uniqueName("kvhostclaim");
  const std::string param = base + "_param", lock = base + "_lock";
  kvhost::ChannelNames names;
  names.param = param.c_str();
  names.lock = lock.c_str();
  {
    Claim c = claim(names, 150, 2000, 0);
    EXPECT_EQ(c.exchange->state(), HostExchange::State::NoRecord);
    EXPECT_EQ(c.said, (QStringList{QStringLiteral("waiting for a host program to hand over a photo (to open a photo "
                                                  "yourself: veltoambrel5 -i <photo>)"),
                                   QStringLiteral("no host program handed over a photo; nothing was edited")}));
  }
  {
    // A host that makes its channels a moment after the start but did not
    // start this run (its parent): not this run's record.
    std::unique_ptr<Host> late;
    std::thread maker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      late = std::make_unique<Host>(Host::Setup{}, base);
    });
    Claim c = claim(names, 600, 2000, 0);
    maker.join();
    EXPECT_EQ(c.exchange->state(), HostExchange::State::NoRecord);
    EXPECT_EQ(c.said.size(), 2);
    EXPECT_EQ(late->rec().result, 77) << "another host's record was taken";
  }
  ::unlink(ipctest::segmentPath(lock).c_str());
}

TEST(HostWatch, AProcessCountsAsEndedOnceItHasEnded) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    _exit(0);
  }
  const kvhost::ProcessWatch watch(child);
  EXPECT_TRUE(watch.active());
  EXPECT_TRUE(watch.alive());
  ::kill(child, SIGKILL);
  // Ended but not yet collected.
  // At most 30 s: a bound for a loaded machine.
  for (int i = 0; i < 3000 && watch.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(watch.alive());
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(watch.alive());
  EXPECT_FALSE(kvhost::ProcessWatch(endedProcess()).active());
  EXPECT_FALSE(kvhost::ProcessWatch(1).active()) << "init is nobody's host";
}
