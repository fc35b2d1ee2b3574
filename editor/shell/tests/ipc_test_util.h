#pragma once
// Helpers shared by the channel tests: unique channel names, the segment
// paths, raw reads and writes of a header segment, and running a program
// with its output captured.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "KVIPCInfo.h"
#include "shell/ipc/KVIPCFolder.h"

namespace ipctest {

inline std::string uniqueName(const char* stem = "kvtest") {
  static std::atomic<int> counter{0};
  return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

inline std::string segmentPath(const std::string& name) { return KVIPCFolder::path() + "/" + name; }
inline std::string infoPath(const std::string& name) { return segmentPath(name) + KV_IPC_INFO_SUFFIX; }

inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// The header as another process sees it (read() and the shared mapping
// show the same page-cache contents).
inline KVIPCInfo readInfo(const std::string& name) {
  KVIPCInfo info{};
  const int fd = ::open(infoPath(name).c_str(), O_RDONLY);
  if (fd >= 0) {
    if (::pread(fd, &info, sizeof info, 0) != ssize_t(sizeof info)) info = KVIPCInfo{};
    ::close(fd);
  }
  return info;
}

inline bool writeInfo(const std::string& name, const KVIPCInfo& info) {
  const int fd = ::open(infoPath(name).c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::pwrite(fd, &info, sizeof info, 0) == ssize_t(sizeof info);
  ::close(fd);
  return ok;
}

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string output;
  std::map<std::string, std::string> values;  // key=value lines of the output
};

inline RunResult runProgram(const std::string& command) {
  RunResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) r.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return r;
}

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace ipctest
