#include "FileAccess.h"

#include "FileOps.h"
#include "IOErrors.h"
#include "SaveLeftovers.h"
#include "TestHooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace kvio {

namespace {

std::string cannotWrite(const std::string& file, int err) {
  return "cannot write `" + file + "': " + errnoText(err ? err : EIO);
}

// Why `file` may not be written over, in words.
std::string writeRefusal(const std::string& file, int err) {
  if (err == EACCES) return "`" + file + "' is read-only for this user (" + errnoText(err) + ")";
  return cannotWrite(file, err);
}

std::string folderRefusal(const std::string& folder, int err) {
  return "no file can be created in the folder `" + folder + "' (" + errnoText(err) + ")";
}

// The permission bits a new file gets from this process's umask.
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "Umask:") == 0)
      return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

// The temporary file of one save; removed when it goes (before its lock is
// released) unless it took the photo's name.
struct Temporary {
  std::string path;
  int fd = -1;
  ~Temporary() {
    if (!path.empty()) ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
  }
};

// The stream `write` fills: every write goes to the temporary's descriptor
// and the first failure's reason is kept (ImageMagick's own text of a failed
// write names neither the file nor the reason).
struct Sink {
  int fd;
  int error = 0;
};

ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
  Sink* sink = static_cast<Sink*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(sink->fd, data + done, size - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      if (!sink->error) sink->error = errno;
      return static_cast<ssize_t>(done);
    }
  }
  return static_cast<ssize_t>(done);
}

ssize_t sinkRead(void* cookie, char* data, size_t size) {
  const ssize_t n = ::read(static_cast<Sink*>(cookie)->fd, data, size);
  return n < 0 ? -1 : n;
}

int sinkSeek(void* cookie, off64_t* position, int whence) {
  const off_t at = ::lseek(static_cast<Sink*>(cookie)->fd, *position, whence);
  if (at < 0) return -1;
  *position = at;
  return 0;
}

int sinkClose(void*) { return 0; }  // the descriptor belongs to the Temporary

[[noreturn]] void writeFailure(const std::string& file, int err) { throw IoError(cannotWrite(file, err)); }

// Runs `write` into the temporary and flushes it: the picture is whole in
// the file, or this throws (a failed write as "cannot write `target'").
void fillTemporary(Temporary& temp, const std::string& target, const std::function<void(FILE*)>& write) {
  Sink sink{temp.fd};
  FILE* file = ::fopencookie(&sink, "w+", cookie_io_functions_t{sinkRead, sinkWrite, sinkSeek, sinkClose});
  if (!file) throw IoError("cannot write `" + temp.path + "': " + errnoText(errno));
  try {
    write(file);
  } catch (...) {
    std::fclose(file);
    if (sink.error) writeFailure(target, sink.error);
    throw;
  }
  const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  const int err = sink.error ? sink.error : errno;
  std::fclose(file);
  if (failed || sink.error) writeFailure(target, err);
}

// Writes the whole temporary into `target` itself: its inode, owner, group,
// mode and other links stay. The space is taken and a whole copy of the old
// picture is synced beside the photo before any of its bytes is
// overwritten, so a full disk refuses the save with the photo as it was, and
// a save stopped while it copies leaves the old picture for the next load
// to put back.
void writeInPlace(const std::string& target, Temporary& temp) {
  struct stat picture;
  if (!syncFile(temp.fd) || ::fstat(temp.fd, &picture) != 0) writeFailure(temp.path, errno);
  Descriptor photo(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!photo.valid()) throw IoError(writeRefusal(target, errno));
  const int fd = photo.get();
  struct stat st;
  if (::fstat(fd, &st) != 0) writeFailure(target, errno);
  if (!S_ISREG(st.st_mode)) throw IoError("`" + target + "' is not a regular file");
  // Saves into one file take turns, and loads of it wait (they read under a
  // shared lock), so each sees a whole picture.
  if (!lockFile(fd, LOCK_EX)) writeFailure(target, errno);
  restoreOldPicture(target, fd);
  if (::fstat(fd, &st) != 0) writeFailure(target, errno);
  // The blocks are reserved beyond the file's end, so a failure here leaves
  // the photo's bytes and size as they were.
  if (picture.st_size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, picture.st_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    writeFailure(target, errno);
  OldPictureCopy old(target, fd, st);
  const bool written = copyBytes(temp.fd, fd, picture.st_size, [] { reachStage(Stage::PhotoChunkWritten); }) &&
                       ::ftruncate(fd, picture.st_size) == 0 && syncFile(fd);
  if (written && old.remove()) return;
  const int err = errno;
  if (old.putBack(fd) && old.remove()) throw IoError(cannotWrite(target, err) + "; the photo keeps its old picture");
  throw IoError(cannotWrite(target, err) + "; its old picture is kept in `" + old.path() +
                "', which the next load of the photo puts back");
}

// Gives the whole temporary the photo's mode and renames it over `target`.
void renameOver(const std::string& target, const std::string& folder, mode_t mode, Temporary& temp) {
  // Best effort: a file system without modes still gets the image.
  if (::fchmod(temp.fd, mode) != 0) {
  }
  // The picture is on the disk before it takes the photo's name, so a crash
  // leaves the old photo or the new one, never a name without its data.
  if (!syncFile(temp.fd)) writeFailure(target, errno);
  // The temporary stays open, and so locked, until it has the photo's name:
  // a later save never takes it for one left behind.
  if (::rename(temp.path.c_str(), target.c_str()) != 0)
    throw IoError("cannot rename `" + temp.path + "' over `" + target + "': " + errnoText(errno));
  temp.path.clear();
  syncFolder(folder);
}

}  // namespace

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

std::string saveRefusal(const std::string& target) {
  std::string folder, name;
  splitPath(target, folder, name);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "`" + target + "' is not a regular file";
    // The photo's own protection, by the rules the system applies to this
    // process (its effective user and groups, access lists, read-only mounts).
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return writeRefusal(target, errno);
  } else if (errno != ENOENT) {
    return writeRefusal(target, errno);
  }
  // The new picture is made beside the photo first.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return folderRefusal(folder, errno);
  return std::string();
}

void replaceFile(const std::string& target, const std::function<void(FILE*)>& write) {
  const std::string refusal = saveRefusal(target);
  if (!refusal.empty()) throw IoError(refusal);
  std::string folder, name;
  splitPath(target, folder, name);
  recoverInterruptedSave(target);
  removeStaleTemporaries(folder, name);
  struct stat st;
  const bool replacing = ::stat(target.c_str(), &st) == 0;

  Temporary temp;
  temp.fd = createLockedTemporary(folder, name, temp.path);
  if (temp.fd < 0) {
    const int err = errno;
    temp.path.clear();
    throw IoError(folderRefusal(folder, err));
  }
  fillTemporary(temp, target, write);

  // A rename keeps the photo's owner and group only where the system lets
  // the new file take them, and never keeps the photo's other links.
  if (replacing && (st.st_nlink > 1 || ::fchown(temp.fd, st.st_uid, st.st_gid) != 0))
    writeInPlace(target, temp);
  else
    renameOver(target, folder, replacing ? st.st_mode & 07777 : newFileMode(), temp);
}

}  // namespace kvio
