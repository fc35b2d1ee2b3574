#include "KvHostProcess.h"

#include <dirent.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kvhost {

namespace {

// State letter and start time (clock ticks after boot) of a process, from
// /proc/<pid>/stat; false when it cannot be read.
bool processState(long pid, char& state, unsigned long long& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char text[1024];
  const size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[got] = 0;
  // The command name is in parentheses and may hold blanks or parentheses.
  const char* after = std::strrchr(text, ')');
  if (!after) return false;
  // Field 3 is the state, field 22 the start time.
  return std::sscanf(after + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                     &state, &start) == 2;
}

// Calls found with each file the process maps, until it returns true;
// false when the maps cannot be read.
bool eachMappedFile(long pid, const std::function<bool(const FileId&)>& found) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/maps", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char line[4096];
  bool done = false;
  while (!done && std::fgets(line, sizeof line, f)) {
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3 || inode == 0) continue;
    done = found(FileId{uint64_t(::makedev(major, minor)), inode});
  }
  std::fclose(f);
  return true;
}

}  // namespace

ProcessWatch::ProcessWatch(long pid) {
  char state = 0;
  if (pid > 1 && processState(pid, state, m_start) && state != 'Z' && state != 'X') m_pid = pid;
}

bool ProcessWatch::alive() const {
  if (m_pid <= 0) return false;
  char state = 0;
  unsigned long long start = 0;
  if (!processState(m_pid, state, start)) return ::kill(pid_t(m_pid), 0) == 0 || errno == EPERM;
  return start == m_start && state != 'Z' && state != 'X';
}

int ProcessWatch::maps(const FileId& file) const {
  if (!alive()) return 0;
  bool mapped = false;
  if (!eachMappedFile(m_pid, [&](const FileId& f) { return mapped = !(f < file) && !(file < f); })) {
    // Gone meanwhile, or maps this process may not read.
    return alive() ? -1 : 0;
  }
  return mapped ? 1 : 0;
}

std::map<FileId, long> filesMappedElsewhere() {
  std::map<FileId, long> files;
  DIR* proc = ::opendir("/proc");
  if (!proc) return files;
  const long self = long(::getpid());
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != 0 || pid <= 0 || pid == self) continue;
    eachMappedFile(pid, [&](const FileId& f) {
      files.emplace(f, pid);
      return false;
    });
  }
  ::closedir(proc);
  return files;
}

}  // namespace kvhost
