#pragma once
// File handling of the image-file library. ImageMagick reads only absolute
// canonical paths of existing regular files, which it takes literally (no
// coder prefix, sub-image, pipe or file list), and writes only into a file
// the library has opened itself.

#include <cstdio>
#include <functional>
#include <string>

namespace kvio {

// Absolute canonical path of an existing regular file to be read. Throws
// IoError with the reader-style text "unable to open image `...': reason".
std::string canonicalInputPath(const std::string& path);

// Absolute canonical path of the file a save replaces: the resolved file when
// it exists (a link keeps pointing at it), else the resolved folder plus the
// file name. Throws IoError with the reason.
std::string canonicalOutputPath(const std::string& path);

// Why a save over `target` (a canonical output path) would be refused, in
// words: it is not a regular file, this user may not write it (the system's
// own rule, so root may write a read-only file), or no file can be made in
// its folder. Empty when the save may go on.
std::string saveRefusal(const std::string& target);

// Writes a new picture over `target`, refused as saveRefusal says. `write`
// fills a private (0600) temporary file of a name no other file has
// ("<name>.XXXXXX.tmp", created exclusively in the same folder, never
// through a link); once it is whole:
// - it takes the owner, group and permission bits of the file it replaces,
//   is synced and renamed over `target` (the folder is synced too), so
//   `target` is always the old file or the new one, also with two saves at
//   once;
// - where the system does not let it take the owner or group (another
//   user's photo in a shared folder), or `target` has other hard links, the
//   picture is copied into `target` itself under an exclusive lock and
//   synced, so the file keeps its owner, group, mode and links. A failure
//   while copying keeps the temporary, whose name the error gives.
// On any other failure, `write`'s exceptions included, only that temporary
// is removed; the library's own failures throw IoError with the file and
// the reason (a failed write names the system's reason, "No space left on
// device").
void replaceFile(const std::string& target, const std::function<void(FILE*)>& write);

}  // namespace kvio
