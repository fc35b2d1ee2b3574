// The OpenMP wait setting a program that links the library starts with: the
// short spin when the environment names no wait policy, the user's own
// setting kept otherwise. Each case starts this test program again with its
// environment and reads the spin count the run time itself took, from the
// settings it prints at its set-up (OMP_DISPLAY_ENV); the copy ends before
// any test runs.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "startup/kvOmpWait.h"

extern char** environ;

namespace {

const char* kReportVar = "KV_OMP_WAIT_REPORT";

// In the started copy: write whether the environment itself holds
// GOMP_SPINCOUNT, and end before the tests run.
const bool gReported = [] {
  const char* to = std::getenv(kReportVar);
  if (!to) return false;
  bool held = false;
  for (char** e = environ; *e; ++e) held = held || std::strncmp(*e, "GOMP_SPINCOUNT=", 15) == 0;
  std::ofstream(to) << (held ? "in the environment" : "not in the environment");
  std::_Exit(0);
}();

std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Started {
  std::string spin;         // GOMP_SPINCOUNT as the run time printed it
  std::string environment;  // what the copy found in its environment
};

// This program started with the environment less both wait variables, plus
// `extra`.
Started startedWith(const std::vector<std::string>& extra, const std::string& report) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    if (v.rfind("OMP_WAIT_POLICY=", 0) == 0 || v.rfind("GOMP_SPINCOUNT=", 0) == 0 ||
        v.rfind("OMP_DISPLAY_ENV=", 0) == 0 || v.rfind(std::string(kReportVar) + "=", 0) == 0)
      continue;
    env.push_back(v);
  }
  for (const std::string& v : extra) env.push_back(v);
  env.push_back("OMP_DISPLAY_ENV=verbose");
  env.push_back(std::string(kReportVar) + "=" + report);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {"no path", ""};
  char* argv[] = {self, nullptr};
  const std::string errors = report + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {"spawn failed", ""};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"copy failed", ""};
  Started s;
  const std::string printed = readWhole(errors);
  const std::string key = "GOMP_SPINCOUNT = '";
  const size_t at = printed.find(key);
  s.spin = at == std::string::npos ? "not printed" : printed.substr(at + key.size(), printed.find('\'', at + key.size()) - at - key.size());
  s.environment = readWhole(report);
  std::remove(errors.c_str());
  std::remove(report.c_str());
  return s;
}

// The values for the user's own settings are libgomp's documented ones:
// active spins for 30 billion rounds, passive not at all.
TEST(OmpWait, ShortSpinUnlessTheEnvironmentChoosesTheWait) {
  ASSERT_FALSE(gReported);
  const std::string report = ::testing::TempDir() + "kv_omp_wait_" + std::to_string(getpid());
  const struct {
    std::vector<std::string> env;
    const char* spin;
  } cases[] = {
      {{}, KV_OMP_SPIN_COUNT},
      {{"OMP_WAIT_POLICY=active"}, "30000000000"},
      {{"OMP_WAIT_POLICY=passive"}, "0"},
      {{"GOMP_SPINCOUNT=5"}, "5"},
      {{"GOMP_SPINCOUNT=2k", "OMP_WAIT_POLICY=passive"}, "2000"},
  };
  for (const auto& c : cases) {
    std::string what;
    bool userSpin = false;
    for (const std::string& v : c.env) {
      what += v + " ";
      userSpin = userSpin || v.rfind("GOMP_SPINCOUNT=", 0) == 0;
    }
    const Started s = startedWith(c.env, report);
    EXPECT_EQ(s.spin, c.spin) << "started with: " << what;
    // Programs it starts get the user's environment, nothing added.
    EXPECT_EQ(s.environment, userSpin ? "in the environment" : "not in the environment") << "started with: " << what;
  }
}

// The value `name` has in the environment itself, or null.
const char* held(const char* name) {
  const size_t n = std::strlen(name);
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

// The program's getenv reads the environment as the C library's does, the
// run time's question aside.
TEST(OmpWait, OtherNamesReadTheEnvironment) {
  const char* const wait[] = {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"};
  std::vector<std::pair<std::string, std::string>> before;
  for (const char* n : wait) {
    if (held(n)) before.emplace_back(n, held(n));
    unsetenv(n);
  }
  setenv("KV_OMP_NAMES", "a=b", 1);
  const struct {
    const char* name;
    const char* value;  // null: not set
  } reads[] = {
      {"KV_OMP_NAMES", "a=b"},
      {"KV_OMP_NAME", nullptr},  // the start of a name that is set
      {"", nullptr},
      {"GOMP_SPINCOUNT", KV_OMP_SPIN_COUNT},
  };
  for (const auto& r : reads) {
    const char* got = std::getenv(r.name);
    if (r.value)
      EXPECT_STREQ(got ? got : "(not set)", r.value) << r.name;
    else
      EXPECT_EQ(got, nullptr) << r.name << " read " << got;
  }
  setenv("OMP_WAIT_POLICY", "passive", 1);
  EXPECT_EQ(std::getenv("GOMP_SPINCOUNT"), nullptr);
  unsetenv("OMP_WAIT_POLICY");
  setenv("GOMP_SPINCOUNT", "7", 1);
  EXPECT_STREQ(std::getenv("GOMP_SPINCOUNT"), "7");
  unsetenv("KV_OMP_NAMES");
  EXPECT_EQ(std::getenv("KV_OMP_NAMES"), nullptr);

  for (const char* n : wait) unsetenv(n);
  for (const auto& [name, value] : before) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
