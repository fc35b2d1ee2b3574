#include "FileAccess.h"

#include "IOErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kvio {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

[[noreturn]] void openFailure(const std::string& path, const std::string& reason) {
  throw IoError("unable to open image `" + path + "': " + reason);
}

// Folder and name of a path ("/" for a file at the root).
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool realPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  out = resolved;
  std::free(resolved);
  return true;
}

// Creates a new file "<name>.XXXXXX.tmp" in the folder, never one that
// exists (O_EXCL) and never through a link; the mode is 0666 less the umask
// until the caller gives it the photo's. The name chosen goes to `temp`.
int createUniqueTemporary(const std::string& folder, const std::string& name, std::string& temp) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tag(6, 'x');
    for (char& c : tag) c = kLetters[device() % (sizeof kLetters - 1)];
    temp = (folder == "/" ? "" : folder) + "/" + name + "." + tag + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes a rename in the folder durable; a folder that cannot be opened or
// synced (some network file systems) keeps the rename all the same.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
  std::string folder, name;
  splitPath(path, folder, name);
  if (name.empty()) throw IoError("no file name in `" + path + "'");
  if (!realPath(folder, resolved))
    throw IoError("cannot resolve `" + folder + "': " + errnoText(errno));
  return resolved == "/" ? "/" + name : resolved + "/" + name;
}

void replaceFile(const std::string& target, const std::function<void(FILE*)>& write) {
  std::string folder, name;
  splitPath(target, folder, name);
  struct stat st;
  const bool replacing = ::stat(target.c_str(), &st) == 0;

  std::string temp;
  const int fd = createUniqueTemporary(folder, name, temp);
  if (fd < 0) throw IoError("cannot create a temporary file in `" + folder + "': " + errnoText(errno));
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
  // The picture is on the disk before it takes the photo's name, so a crash
  // leaves the old photo or the new one, never a name without its data.
  bool writeFailed = std::fflush(file) != 0 || std::ferror(file) != 0;
  int writeErr = errno;
  if (!writeFailed && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    writeFailed = true;
    writeErr = errno;
  }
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
  syncFolder(folder);
}

}  // namespace kvio
