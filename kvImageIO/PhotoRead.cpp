// Reading side of the file handling: the photo's canonical path and its
// bytes, read whole under a shared lock.

#include "FileAccess.h"

#include "FileOps.h"
#include "IOErrors.h"
#include "TestHooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace kvio {

namespace {

[[noreturn]] void openFailure(const std::string& path, const std::string& reason) {
  throw IoError("unable to open image `" + path + "': " + reason);
}

constexpr size_t kChunk = 1 << 20;

// Room for `size` bytes. A large buffer starts on a huge-page boundary and
// asks for huge pages, which are filled several times faster than small
// ones met one by one (a 24 MP TIFF in a fifth of the time).
unsigned char* allocateBytes(size_t size) {
  constexpr size_t kHugePage = 2 << 20;
  void* data = nullptr;
  if (size < kHugePage) {
    data = std::malloc(size);
  } else if (::posix_memalign(&data, kHugePage, size) == 0) {
    ::madvise(data, size & ~(kHugePage - 1), MADV_HUGEPAGE);  // a hint; without it, small pages
  } else {
    data = nullptr;
  }
  if (!data) throw std::bad_alloc();
  return static_cast<unsigned char*>(data);
}

}  // namespace

std::string canonicalInputPath(const std::string& path) {
  std::string resolved;
  if (path.empty()) openFailure(path, errnoText(ENOENT));
  if (!realPath(path, resolved)) openFailure(path, errnoText(errno));
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) openFailure(path, errnoText(errno));
  if (!S_ISREG(st.st_mode)) openFailure(path, "not a regular file");
  return resolved;
}

FileBytes readPhoto(const std::string& file) {
  // Non-blocking: a pipe put in the photo's place is refused, not waited on.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) openFailure(file, errnoText(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) openFailure(file, errnoText(errno));
  if (!S_ISREG(st.st_mode)) openFailure(file, "not a regular file");
  // A file system without locks is read all the same.
  if (!lockFile(fd.get(), LOCK_SH) && !locksUnsupported(errno)) openFailure(file, errnoText(errno));
  if (::fstat(fd.get(), &st) != 0) openFailure(file, errnoText(errno));  // the size under the lock
  if (st.st_size <= 0) throw IoError("unable to read image `" + file + "': the file is empty");

  FileBytes bytes;
  const size_t size = static_cast<size_t>(st.st_size);
  bytes.data.reset(allocateBytes(size));
  while (bytes.size < size) {
    const ssize_t n = ::pread(fd.get(), bytes.data.get() + bytes.size, std::min(kChunk, size - bytes.size),
                              static_cast<off_t>(bytes.size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError("unable to read image `" + file + "': " + errnoText(errno));
    if (n == 0) break;  // shorter than it said: the decoder judges what is there
    bytes.size += static_cast<size_t>(n);
    reachStage(Stage::PhotoChunkRead);
  }
  return bytes;
}

}  // namespace kvio
