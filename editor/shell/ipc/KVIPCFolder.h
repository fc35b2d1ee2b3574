#pragma once
// The folder that holds the segment files of the shared-memory channels:
//   <base>/boost_interprocess_<user>/Velto_IPC
// base is the first existing of "/tmp", "TMPDIR", "TMP", "TEMP" (paths, the
// last three relative to the current folder); the user is the effective
// user's login name from the password database. "Velto_IPC" is appended when
// the kernel's boot time can be read.
//
// An absolute path in the environment variable VELTO_IPC_BASE replaces the
// base (the host and the editor it starts then meet there): test runs and
// hosts that must not meet another one's exchange use it. The levels below
// it are checked as below /tmp.
//
// Other users can write to the base folder, so every level below it is
// opened without following symlinks, must belong to the effective user and
// is kept at mode 0700. Callers work through the returned folder descriptor
// (openat, unlinkat), so a name swapped in after the checks is never used.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Owns one file descriptor.
class KVIPCFd {
 public:
  KVIPCFd() = default;
  explicit KVIPCFd(int fd) : m_fd(fd) {}
  ~KVIPCFd() { reset(); }
  KVIPCFd(KVIPCFd&& o) noexcept : m_fd(o.release()) {}
  KVIPCFd& operator=(KVIPCFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  KVIPCFd(const KVIPCFd&) = delete;
  KVIPCFd& operator=(const KVIPCFd&) = delete;

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) {
    if (m_fd >= 0) {
      const int saved = errno;
      ::close(m_fd);
      errno = saved;
    }
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

class KVIPCFolder {
 public:
  // Test seam: replaces the base folder, the user lookup or the owner the
  // folders must have. Empty / false fields leave the normal rule in force.
  struct TestOverrides {
    std::string baseFolder;
    bool overrideUser = false;
    bool userLookupFails = false;
    std::string userName;
    bool overrideOwner = false;
    uid_t owner = 0;
  };
  static TestOverrides& testOverrides() {
    static TestOverrides overrides;
    return overrides;
  }

  static constexpr const char* kUserPrefix = "boost_interprocess_";
  static constexpr const char* kBaseVariable = "VELTO_IPC_BASE";
  static constexpr const char* kFixedName = "Velto_IPC";

  // A user name usable as part of one folder name.
  static bool isValidUserName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  }

  // A segment name usable as one file name inside the folder.
  static bool isValidSegmentName(const std::string& name) { return isValidUserName(name); }

  static std::string baseFolder() {
    const TestOverrides& o = testOverrides();
    if (!o.baseFolder.empty()) return o.baseFolder;
    const char* given = std::getenv(kBaseVariable);
    if (given && given[0] == '/') return given;
    for (const char* candidate : {"/tmp", "TMPDIR", "TMP", "TEMP"}) {
      struct stat st;
      if (::stat(candidate, &st) == 0) return candidate;
    }
    return "/tmp";
  }

  // The effective user's name; false when the lookup fails or the name
  // cannot name a folder. The USER variable is never read: it is the
  // caller's to set and would let it pick another user's folder.
  static bool userName(std::string& name) {
    const TestOverrides& o = testOverrides();
    if (o.overrideUser) {
      if (o.userLookupFails) return false;
      name = o.userName;
      return isValidUserName(name);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
      buf.resize(buf.size() * 2);
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return false;
    name = found->pw_name;
    return isValidUserName(name);
  }

  static uid_t expectedOwner() {
    const TestOverrides& o = testOverrides();
    return o.overrideOwner ? o.owner : ::geteuid();
  }

  static bool bootTimeKnown() {
    struct sysinfo si;
    if (::sysinfo(&si) == 0) return true;
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strncmp(line, "btime ", 6) == 0;
    std::fclose(f);
    return found;
  }

  // The folder's path, or an empty text when the user name is unusable.
  static std::string path() {
    std::string user;
    if (!userName(user)) return std::string();
    std::string p = baseFolder() + "/" + kUserPrefix + user;
    if (bootTimeKnown()) p += std::string("/") + kFixedName;
    return p;
  }

  // Opens the folder and returns its descriptor, or -1 with errno set.
  // makeMissing creates missing levels (create and open do, remove does not).
  static int open(bool makeMissing) {
    std::string user;
    if (!userName(user)) {
      errno = EINVAL;
      return -1;
    }
    KVIPCFd base(::open(baseFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) return -1;
    KVIPCFd level = openPrivateLevel(base.get(), std::string(kUserPrefix) + user, makeMissing);
    if (!level || !bootTimeKnown()) return level.release();
    return openPrivateLevel(level.get(), kFixedName, makeMissing).release();
  }

  // One level below an already checked folder: a real directory (not a
  // symlink) of the expected owner, brought to mode 0700.
  static KVIPCFd openPrivateLevel(int parent, const std::string& name, bool makeMissing) {
    if (makeMissing) {
      if (::mkdirat(parent, name.c_str(), 0700) == 0) {
        // The file-creation mask may have taken bits away.
        if (::fchmodat(parent, name.c_str(), 0700, 0) != 0) return KVIPCFd();
      } else if (errno != EEXIST) {
        return KVIPCFd();
      }
    }
    KVIPCFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fd;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return KVIPCFd();
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return KVIPCFd();
    }
    if (st.st_uid != expectedOwner()) {
      errno = EPERM;
      return KVIPCFd();
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return KVIPCFd();
    return fd;
  }
};
