// The OpenMP wait setting a program that links the library starts with: the
// short spin when the environment names no wait policy, the user's own
// setting kept otherwise. Each case starts this test program again with its
// environment; the copy reports the spin count it started with (read before
// any test runs, after the run time has read it) and ends.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "startup/kvOmpWait.h"

extern char** environ;

namespace {

const char* kReportVar = "KV_OMP_WAIT_REPORT";

// The name the system shows for this process.
std::string processName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// In the started copy: write what GOMP_SPINCOUNT holds ("-" when unset) and
// the process's name, and end before the tests run.
const bool gReported = [] {
  const char* to = std::getenv(kReportVar);
  if (!to) return false;
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  std::ofstream(to) << (spin ? spin : "-") << " " << processName();
  std::_Exit(0);
}();

// This program started with the environment less both wait variables, plus
// `extra`; returns what the copy reported.
std::string startedWith(const std::vector<std::string>& extra, const std::string& report) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    if (v.rfind("OMP_WAIT_POLICY=", 0) == 0 || v.rfind("GOMP_SPINCOUNT=", 0) == 0 ||
        v.rfind(std::string(kReportVar) + "=", 0) == 0)
      continue;
    env.push_back(v);
  }
  for (const std::string& v : extra) env.push_back(v);
  env.push_back(std::string(kReportVar) + "=" + report);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "no path";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "copy failed";
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(report.c_str());
  return text.str();
}

// The copy that starts itself again keeps the program's name.
TEST(OmpWait, ShortSpinUnlessTheEnvironmentChoosesTheWait) {
  ASSERT_FALSE(gReported);
  const std::string report = ::testing::TempDir() + "kv_omp_wait_" + std::to_string(getpid());
  const struct {
    std::vector<std::string> env;
    const char* spin;
  } cases[] = {
      {{}, KV_OMP_SPIN_COUNT},
      {{"OMP_WAIT_POLICY=active"}, "-"},
      {{"OMP_WAIT_POLICY=passive"}, "-"},
      {{"GOMP_SPINCOUNT=5"}, "5"},
      {{"GOMP_SPINCOUNT=infinity", "OMP_WAIT_POLICY=passive"}, "infinity"},
      // As valgrind starts its programs (a new start would leave the tool).
      {{"LD_PRELOAD=/nonexistent/vgpreload_core-amd64-linux.so"}, "-"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& v : c.env) what += v + " ";
    EXPECT_EQ(startedWith(c.env, report), std::string(c.spin) + " " + processName()) << "started with: " << what;
  }
}

}  // namespace
