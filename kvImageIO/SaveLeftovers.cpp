/*
 * Keeps a photo recoverable when a save stops halfway, and clears up what such a save leaves in
 * the folder. OldPictureCopy writes the old bytes into a locked temporary and, once they are
 * synced, renames it to the photo's path plus an infix and the inode number, so that name stands
 * for a finished copy. A copy still there once the photo's lock is gained marks an unfinished
 * save: recoverInterruptedSave then has restoreOldPicture write it back into the photo and delete
 * it. Stale temporaries are told from live ones by their locks.
 */
#include "SaveLeftovers.h"

#include "IOErrors.h"
#include "TestHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace kvio {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTagLength = 6;
constexpr const char* kTemporarySuffix = ".tmp";
constexpr const char* kCopyInfix = ".old-picture-";

bool isTagLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "<name>.XXXXXX.tmp"
bool isTemporaryOf(const std::string& entry, const std::string& name) {
  // The 4 is the suffix's length: for the name a.jpg, the entry a.jpg.Ab3dE9.tmp has 5 + 1 + 6 + 4
  // = 16 characters.
  if (entry.size() != name.size() + 1 + kTagLength + 4 || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.' || !endsWith(entry, kTemporarySuffix))
    return false;
  return std::all_of(entry.begin() + long(name.size() + 1), entry.begin() + long(name.size() + 1 + kTagLength),
                     isTagLetter);
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be listed counts as one without leftovers.
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// Gives `from` the name `to` unless a file has that name already.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // File systems without the flag: a link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    // Set by hand so that the OldPictureCopy constructor reports a taken name here too.
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string copyFailure(const std::string& target, int err) {
  return "cannot keep a copy of the old picture of `" + target + "' beside it: " + errnoText(err ? err : EIO);
}

// The photo is overwritten in place, so it keeps its inode and links. Truncating cuts off the tail
// of a longer half-written picture, and the sync must succeed before a caller may delete the copy.
bool putBackFrom(int copy, int photo) {
  struct stat st;
  if (::fstat(copy, &st) != 0) return false;
  return copyBytes(copy, photo, st.st_size) && ::ftruncate(photo, st.st_size) == 0 && syncFile(photo);
}

}  // namespace

// Returns an open descriptor with path set to its name, or -1 with the reason in errno. On failure
// path may still hold the last name tried, so check the descriptor first. Where locks are
// unsupported the file comes back unlocked.
int createLockedTemporary(const std::string& folder, const std::string& name, std::string& path) {
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tag(kTagLength, 'x');
    for (char& c : tag) c = kLetters[device() % (sizeof kLetters - 1)];
    path = joinPath(folder, name + "." + tag + kTemporarySuffix);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    reachStage(Stage::TemporaryCreated);
    if (!lockFile(fd, LOCK_EX) && !locksUnsupported(errno)) {
      const int err = errno;
      ::unlink(path.c_str());
      ::close(fd);
      errno = err;
      return -1;
    }
    // Until it was locked, a later save could take it for one left behind
    // and remove it; then this save makes another.
    struct stat mine, named;
    if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(mine, named)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

void removeStaleTemporaries(const std::string& folder, const std::string& name) {
  for (const std::string& entry : folderEntries(folder)) {
    if (!isTemporaryOf(entry, name)) continue;
    const std::string path = joinPath(folder, entry);
    Descriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held, named;
    // A link count other than 1 means the file has another name too, as between link and unlink in
    // renameNoReplace, so it is left alone.
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1) continue;
    // A live save holds its temporary's lock until it is done with it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name may have passed to another file since the open, so it is removed only if it still
    // leads to the locked one.
    if (::lstat(path.c_str(), &named) == 0 && sameFile(held, named)) ::unlink(path.c_str());
  }
}

OldPictureCopy::OldPictureCopy(const std::string& target, int photo, const struct stat& st) {
  std::string name, temp;
  splitPath(target, folder_, name);
  fd_.reset(createLockedTemporary(folder_, name, temp));
  if (!fd_.valid()) throw IoError(copyFailure(target, errno));
  // Removes the temporary when a later step throws, since the destructor of an object whose
  // constructor fails does not run.
  struct Unlinker {
    std::string path;
    ~Unlinker() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } unfinished{temp};
  if (!copyBytes(photo, fd_.get(), st.st_size)) throw IoError(copyFailure(target, errno));
  // Best effort: a user outside the photo's group keeps the copy's own group.
  if (::fchown(fd_.get(), uid_t(-1), st.st_gid) != 0) {
  }
  if (::fchmod(fd_.get(), st.st_mode & 0777) != 0) {
  }
  // The bytes must be on disk before the rename, or a crash could leave a damaged copy under the
  // final name, to be put back later as if whole.
  if (!syncFile(fd_.get())) throw IoError(copyFailure(target, errno));
  // Only a whole copy takes the name a later load looks for.
  const std::string path = target + kCopyInfix + std::to_string(st.st_ino);
  if (!renameNoReplace(temp, path)) {
    const int err = errno;
    throw IoError(err == EEXIST ? "cannot keep a copy of the old picture of `" + target + "' beside it: `" + path +
                                      "' exists"
                                : copyFailure(target, err));
  }
  unfinished.path.clear();
  path_ = path;
  syncFolder(folder_);
}

bool OldPictureCopy::putBack(int photo) const { return putBackFrom(fd_.get(), photo); }

// Call this only when the photo holds a complete picture, new or old: while the copy exists, the
// next recovery overwrites the photo with it.
bool OldPictureCopy::remove() {
  if (::unlink(path_.c_str()) != 0) return false;
  syncFolder(folder_);
  return true;
}

std::vector<std::string> oldPictureCopies(const std::string& target, const struct stat& st) {
  std::string folder, name;
  splitPath(target, folder, name);
  // The infix is part of the match, so for inode 42 an entry ending in .old-picture-142 is not
  // taken.
  const std::string end = kCopyInfix + std::to_string(st.st_ino);
  std::vector<std::pair<struct timespec, std::string>> found;
  for (const std::string& entry : folderEntries(folder)) {
    if (entry.size() <= end.size() || !endsWith(entry, end)) continue;
    const std::string of = entry.substr(0, entry.size() - end.size());
    struct stat link, copy;
    // Named after this photo, or after another of its links.
    if (of != name && (::lstat(joinPath(folder, of).c_str(), &link) != 0 || !sameFile(link, st))) continue;
    const std::string path = joinPath(folder, entry);
    if (::lstat(path.c_str(), &copy) != 0 || !S_ISREG(copy.st_mode)) continue;
    found.emplace_back(copy.st_mtim, path);
  }
  // Oldest first; restoreOldPicture and the message that names the last copy depend on this order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
  });
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

void restoreOldPicture(const std::string& target, int photo) {
  struct stat st;
  if (::fstat(photo, &st) != 0) return;
  const std::vector<std::string> copies = oldPictureCopies(target, st);
  // Each copy overwrites the one before it, so of several the newest decides the final picture.
  for (const std::string& path : copies) {
    Descriptor copy(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!copy.valid() || !putBackFrom(copy.get(), photo))
      throw IoError("cannot put back the old picture of `" + target + "' from `" + path + "': " + errnoText(errno));
    // If the process stops after the sync in putBackFrom but before this, the next recovery writes
    // the same bytes again.
    if (::unlink(path.c_str()) != 0)
      throw IoError("cannot remove `" + path + "' after putting it back into `" + target + "': " + errnoText(errno));
  }
  if (copies.empty()) return;
  std::string folder, name;
  splitPath(target, folder, name);
  syncFolder(folder);
  warn("kvImageIO: `" + target + "' was left half-written by a save that did not finish; its old picture has " +
       "been put back");
}

void recoverInterruptedSave(const std::string& target) {
  struct stat st;
  // Without a copy the photo is not even opened, so an ordinary load takes no lock here.
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || oldPictureCopies(target, st).empty()) return;
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Descriptor photo(::open(target.c_str(), O_RDWR | flags));
  const bool writable = photo.valid();
  if (!writable) photo.reset(::open(target.c_str(), O_RDONLY | flags));
  if (!photo.valid()) return;  // the load or save that follows says why
  // A reader only waits for a save that still runs, and then looks again
  // (some file systems lock exclusively only what is open for writing).
  if (!lockFile(photo.get(), writable ? LOCK_EX : LOCK_SH) && !locksUnsupported(errno))
    throw IoError("cannot lock `" + target + "': " + errnoText(errno));
  // A save that held the lock has finished and removed its copy.
  struct stat now;
  // The inode and the list are read afresh, because the first look was made without the lock.
  if (::fstat(photo.get(), &now) != 0) return;
  const std::vector<std::string> copies = oldPictureCopies(target, now);
  if (copies.empty()) return;
  std::string folder, name;
  splitPath(target, folder, name);
  // Deleting a copy needs write and search permission on the folder, so both are checked, for the
  // effective user, before the photo is touched.
  if (!writable || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw IoError("`" + target + "' was left half-written by a save that did not finish, and this user may not " +
                  "put its old picture back: it is in `" + copies.back() + "'");
  restoreOldPicture(target, photo.get());
}

}  // namespace kvio
