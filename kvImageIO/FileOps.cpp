/*
 * Wraps POSIX calls for paths, locks, syncs and copies. Resolving, locking, syncing a file and
 * copying return false on failure with the reason in errno, while syncing a folder reports
 * nothing.
 */
#include "FileOps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvio {

std::string errnoText(int err) { return std::strerror(err); }

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.find_last_of('/');
  // A slash at index 0 keeps one character, so "/a.tif" gives "/" and "a.tif"; "dir/" gives "dir"
  // and an empty name.
  folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

bool realPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  out = resolved;
  std::free(resolved);
  return true;
}

Descriptor::~Descriptor() { reset(); }

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool locksUnsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

bool syncFile(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool copyBytes(int from, int to, off_t size, const std::function<void()>& afterChunk) {
  // Explicit offsets leave both descriptors' file positions unused and unmoved. With full reads,
  // 600 KiB goes in chunks of 256, 256 and 88 KiB; size 0 succeeds without any read.
  std::vector<char> buffer(256 * 1024);
  for (off_t at = 0; at < size;) {
    const ssize_t n = ::pread(from, buffer.data(), std::min<off_t>(size - at, off_t(buffer.size())), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;  // the source is shorter than it was
      return false;
    }
    // pwrite may take fewer bytes than asked, so the rest is sent again from at + done.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buffer.data() + done, size_t(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
    at += n;
    if (afterChunk) afterChunk();
  }
  return true;
}

}  // namespace kvio
