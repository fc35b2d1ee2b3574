#pragma once
// The lock one exchange holds on the host channels for its whole run: an
// exclusive flock() on the file KV_IPC_LOCK in the channel folder. The
// channel names are fixed, so two runs at once would otherwise work on each
// other's segments.
//
// The editor takes it before it opens any segment and keeps it until it
// ends; an editor that finds it taken ends without touching the segments.
// A host takes it before it creates the channels and hands it to the editor
// it starts by leaving the lock's descriptor open across the start: a flock
// belongs to the open file, which the editor then shares, so the editor
// finds the inherited descriptor and holds the lock with it, also when the
// host ends first. The host gives it back after reading the result and
// removing its channels.
//
// The holder writes one line into the file ("holder=<pid> host=<pid>
// record=<device>:<inode>"): whose run it is and which record segment it
// works on, for the messages of a second run and for the editor's watch of
// its host.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "IPCParams2.h"
#include "KVIPCFolder.h"

struct KVIPCLockNote {
  long holder = 0;  // the process holding the lock
  long host = 0;    // the host program of the run; 0 when not known
  uint64_t recordDevice = 0, recordInode = 0;  // the record segment; 0 when none yet

  bool hasRecord() const { return recordInode != 0; }
};

class KVIPCChannelLock {
 public:
  enum Result { kTaken, kBusy, kFailed };

  explicit KVIPCChannelLock(std::string name = KV_IPC_LOCK) : m_name(std::move(name)) {}
  KVIPCChannelLock(const KVIPCChannelLock&) = delete;
  KVIPCChannelLock& operator=(const KVIPCChannelLock&) = delete;

  // Editor side, without waiting: takes the lock, or adopts it from a
  // descriptor of the lock file this process was started with. The
  // descriptor kept is closed on exec, so programs the editor starts do
  // not hold the lock after it.
  Result take() {
    const Result r = open();
    if (r != kTaken) return r;
    struct stat mine;
    if (::fstat(m_fd.get(), &mine) != 0) return fail();
    if (adoptInherited(mine)) return kTaken;
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) return kTaken;
    if (errno != EWOULDBLOCK) return fail();
    m_busy = true;
    return kBusy;
  }

  // Host side: waits at most timeoutMs for the lock. The descriptor stays
  // open across exec, which hands the lock to the editor the host starts.
  Result takeWaiting(int timeoutMs) {
    const Result r = open();
    if (r != kTaken) return r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return fail();
      if (std::chrono::steady_clock::now() >= end) {
        m_busy = true;
        return kBusy;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (::fcntl(m_fd.get(), F_SETFD, 0) != 0) return fail();
    return kTaken;
  }

  bool held() const { return m_fd && !m_busy; }
  // Whether the lock came from the process that started this one.
  bool adopted() const { return m_adopted; }
  // errno of a kFailed.
  int error() const { return m_error; }

  // The holder's line (also readable while another process holds it).
  KVIPCLockNote note() const {
    KVIPCLockNote n;
    if (!m_fd) return n;
    char text[160] = {};
    const ssize_t got = ::pread(m_fd.get(), text, sizeof text - 1, 0);
    if (got <= 0) return n;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(text, "holder=%ld host=%ld record=%llu:%llu", &n.holder, &n.host, &device, &inode) >= 2) {
      n.recordDevice = device;
      n.recordInode = inode;
    }
    return n;
  }

  // Replaces the holder's line; only the holder writes it.
  bool writeNote(const KVIPCLockNote& n) {
    if (!held()) return false;
    char text[160];
    const int len = std::snprintf(text, sizeof text, "holder=%ld host=%ld record=%" PRIu64 ":%" PRIu64 "\n",
                                  n.holder, n.host, n.recordDevice, n.recordInode);
    // Written over the old note, then cut to its length: a reader never
    // finds the file empty between two notes.
    return ::pwrite(m_fd.get(), text, size_t(len), 0) == len && ::ftruncate(m_fd.get(), len) == 0;
  }

  // Gives the lock back (unless a started process still shares it).
  void release() {
    m_fd.reset();
    m_busy = false;
    m_adopted = false;
  }

 private:
  Result fail() {
    m_error = errno;
    m_fd.reset();
    return kFailed;
  }

  // Opens (and makes) the lock file in the channel folder: a regular file
  // of the user's, mode 0600, never reached through a link.
  Result open() {
    release();
    if (!KVIPCFolder::isValidSegmentName(m_name)) {
      errno = EINVAL;
      return fail();
    }
    KVIPCFd dir(KVIPCFolder::open(true));
    if (!dir) return fail();
    m_fd.reset(::openat(dir.get(), m_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_fd) return fail();
    struct stat st;
    if (::fstat(m_fd.get(), &st) != 0) return fail();
    if (!S_ISREG(st.st_mode) || st.st_uid != KVIPCFolder::expectedOwner()) {
      errno = EPERM;
      return fail();
    }
    return kTaken;
  }

  // Looks through this process's descriptors for another one of the lock
  // file that gives the lock: the starting host's, which holds it. Only
  // descriptors that stay open across exec count (the process's own locks
  // are closed on exec).
  bool adoptInherited(const struct stat& mine) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    int found = -1;
    while (dirent* e = ::readdir(fds)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != 0 || fd == m_fd.get() || fd == ::dirfd(fds)) continue;
      const int flags = ::fcntl(int(fd), F_GETFD);
      if (flags < 0 || (flags & FD_CLOEXEC)) continue;
      struct stat st;
      if (::fstat(int(fd), &st) != 0 || st.st_dev != mine.st_dev || st.st_ino != mine.st_ino) continue;
      if (::flock(int(fd), LOCK_EX | LOCK_NB) == 0) {
        found = int(fd);
        break;
      }
    }
    ::closedir(fds);
    if (found < 0) return false;
    ::fcntl(found, F_SETFD, FD_CLOEXEC);
    m_fd.reset(found);
    m_adopted = true;
    return true;
  }

  std::string m_name;
  KVIPCFd m_fd;
  bool m_busy = false;
  bool m_adopted = false;
  int m_error = 0;
};
