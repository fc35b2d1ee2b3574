#pragma once
// File handling of the image-file library. ImageMagick never opens a file
// itself: it decodes the bytes the library read from an existing regular
// file, and writes only into a file the library has opened.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace kvio {

// Absolute canonical path of an existing regular file to be read. Throws
// IoError with the reader-style text "unable to open image `...': reason".
std::string canonicalInputPath(const std::string& path);

// The bytes of a photo, read whole into memory from malloc (so that a
// decoder blob may take them over and free them).
struct FreeBytes {
  void operator()(unsigned char* data) const { std::free(data); }
};
struct FileBytes {
  std::unique_ptr<unsigned char, FreeBytes> data;
  size_t size = 0;
};

// Reads the regular file at a canonical path whole into memory, under a
// shared lock (flock) that a save writing into the file itself waits for,
// so the bytes are all of the old picture or all of the new one. The file is
// never mapped: the decoder works on the bytes read. Throws IoError ("unable
// to open image `...': Permission denied", "unable to read image `...': the
// file is empty") and std::bad_alloc.
FileBytes readPhoto(const std::string& canonicalPath);

// Absolute canonical path of the file a save replaces: the resolved file when
// it exists (a link keeps pointing at it), else the resolved folder plus the
// file name. Throws IoError with the reason.
std::string canonicalOutputPath(const std::string& path);

// Why a save over `target` (a canonical output path) would be refused, in
// words: it is not a regular file, this user may not write it (the system's
// own rule, so root may write a read-only file), or no file can be made in
// its folder. Empty when the save may go on.
std::string saveRefusal(const std::string& target);

// Writes a new picture over `target`, refused as saveRefusal says. First a
// copy of the old picture that an unfinished save left beside it is put
// back, and temporaries of earlier saves that nobody holds any more are
// removed. `write` fills a private (0600) temporary file of a name no other
// file has ("<name>.XXXXXX.tmp", created exclusively in the same folder,
// never through a link, locked while this save uses it); once it is whole:
// - it takes the owner, group and permission bits of the file it replaces,
//   is synced and renamed over `target` (the folder is synced too), so
//   `target` is always the old file or the new one, also with two saves at
//   once;
// - where the system does not let it take the owner or group (another
//   user's photo in a shared folder), or `target` has other hard links, the
//   picture is copied into `target` itself under an exclusive lock, so the
//   file keeps its owner, group, mode and links. Before the first byte is
//   written a whole copy of the old picture is synced beside it (see
//   SaveLeftovers.h), and it goes only once the new picture is synced into
//   the photo: a save stopped in between leaves the copy, which the next
//   load or save puts back. A failure while copying puts the old picture
//   back at once.
// On any failure, `write`'s exceptions included, only this save's own files
// are removed; the library's own failures throw IoError with the file and
// the reason (a failed write names the system's reason, "No space left on
// device").
void replaceFile(const std::string& target, const std::function<void(FILE*)>& write);

}  // namespace kvio
