#include "FileAccess.h"

#include "IOErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvio {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

[[noreturn]] void openFailure(const std::string& path, const std::string& reason) {
  throw IoError("unable to open image `" + path + "': " + reason);
}

bool realPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  out = resolved;
  std::free(resolved);
  return true;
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

std::string canonicalOutputPath(const std::string& path) {
  std::string resolved;
  if (path.empty()) throw IoError("no file name given");
  if (realPath(path, resolved)) return resolved;
  if (errno != ENOENT) throw IoError("cannot resolve `" + path + "': " + errnoText(errno));
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw IoError("no file name in `" + path + "'");
  if (!realPath(folder, resolved))
    throw IoError("cannot resolve `" + folder + "': " + errnoText(errno));
  return resolved == "/" ? "/" + name : resolved + "/" + name;
}

void replaceFile(const std::string& target, const std::function<void(FILE*)>& write) {
  const std::string temp = target + "tmp";
  struct stat st;
  const bool replacing = ::stat(target.c_str(), &st) == 0;

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw IoError("cannot create `" + temp + "': " + errnoText(errno));
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw IoError("cannot create `" + temp + "': " + errnoText(err));
  }
  try {
    write(file);
  } catch (...) {
    std::fclose(file);
    ::unlink(temp.c_str());
    throw;
  }
  // Best effort: a file system without modes still gets the image.
  if (replacing && ::fchmod(fd, st.st_mode & 07777) != 0) {
  }
  const bool writeFailed = std::fflush(file) != 0 || std::ferror(file) != 0;
  const int writeErr = errno;
  const bool closeFailed = std::fclose(file) != 0;
  if (writeFailed || closeFailed) {
    const int err = writeFailed ? writeErr : errno;
    ::unlink(temp.c_str());
    throw IoError("cannot write `" + temp + "': " + errnoText(err ? err : EIO));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int renameErr = errno;
    ::unlink(temp.c_str());
    throw IoError("cannot rename `" + temp + "' over `" + target + "': " + errnoText(renameErr));
  }
}

}  // namespace kvio
