#pragma once
// Small POSIX file helpers of the image-file library: descriptors that close
// themselves, locks, syncs and byte copies between open files.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace kvio {

std::string errnoText(int err);

// Folder and name of a path ("/" for a file at the root, "." without one).
void splitPath(const std::string& path, std::string& folder, std::string& name);
std::string joinPath(const std::string& folder, const std::string& name);
// realpath(3) into `out`; false with errno set.
bool realPath(const std::string& path, std::string& out);

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_;
};

// flock(2) with `operation`, waiting through signals; false with errno set.
bool lockFile(int fd, int operation);
// Whether a failed lock only means that this file system has no locks.
bool locksUnsupported(int err);

// fsync, where the file system can sync (some cannot, and say so).
bool syncFile(int fd);
// Makes a rename or removal in the folder durable; a folder that cannot be
// opened or synced (some network file systems) keeps it all the same.
void syncFolder(const std::string& folder);

// Copies the first `size` bytes of `from` over the start of `to` in chunks,
// calling `afterChunk` after each chunk written; false with errno set.
bool copyBytes(int from, int to, off_t size, const std::function<void()>& afterChunk = {});

// Whether two stats are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kvio
