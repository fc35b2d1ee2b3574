#pragma once
// The files a save keeps beside the photo while it runs, and what a save that
// did not finish (killed, crashed, the machine went down) left there:
// - temporaries "<name>.XXXXXX.tmp": the new picture, or a copy of the old
//   one being made; private to the saver and locked (flock) by it while it
//   lives, so a temporary nobody holds locked was left behind;
// - "<name>.old-picture-<inode>": a whole copy of the photo's old picture,
//   kept while a save writes the new picture into the photo itself. It
//   exists only while that save holds the photo's exclusive lock, so one
//   found under that lock was left by a save that did not finish, and the
//   photo may hold part of the new picture over the old: the copy is put
//   back.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "FileOps.h"

namespace kvio {

// Creates "<name>.XXXXXX.tmp" in the folder (never a file that exists, never
// through a link), readable and writable by this user alone, and holds its
// lock; the name chosen goes to `path`. -1 with errno set on failure.
int createLockedTemporary(const std::string& folder, const std::string& name, std::string& path);

// Removes the temporaries of the photo `name` that no live save holds
// locked: regular files of the temporary's name with one link, which this
// user may open. Anything else is left alone.
void removeStaleTemporaries(const std::string& folder, const std::string& name);

// The whole old picture of a photo that a save is about to write in place.
class OldPictureCopy {
 public:
  // Copies the photo (open as `photo` and locked exclusively, `st` its
  // stat) into "<name>.old-picture-<inode>" beside it, with the photo's
  // group and permission bits where this user may give them, so whoever may
  // read the photo may read the copy; synced, with the folder, before this
  // returns. Throws IoError naming the photo and the reason.
  OldPictureCopy(const std::string& target, int photo, const struct stat& st);
  const std::string& path() const { return path_; }
  // Writes the old picture back into the photo and syncs it; false with
  // errno set.
  bool putBack(int photo) const;
  // Removes the copy, durably; false with errno set.
  bool remove();

 private:
  std::string folder_, path_;
  Descriptor fd_;
};

// The copies of the old picture of `target` (a canonical path) that are
// beside it: named after it or after another of its links in the folder,
// for the file `st` describes; oldest first.
std::vector<std::string> oldPictureCopies(const std::string& target, const struct stat& st);

// With `target` open as `photo` for writing and locked exclusively: puts
// back the old picture that a save which did not finish left for it, removes
// the copy and says so in one line on the standard error stream. Throws
// IoError when it cannot.
void restoreOldPicture(const std::string& target, int photo);

// Before a load or a save of `target`: when a copy of its old picture is
// left, takes the photo's exclusive lock (waiting for a save that still
// runs) and puts the picture back as restoreOldPicture does. A user who may
// not write the photo and its folder cannot put it back: IoError names the
// copy.
void recoverInterruptedSave(const std::string& target);

}  // namespace kvio
