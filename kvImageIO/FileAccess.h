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

// Writes a new picture over `target`: `write` fills a temporary file of a
// name no other file has ("<name>.XXXXXX.tmp", created exclusively in the
// same folder, never through a link), which is synced and then renamed over
// `target` (the folder is synced too), so `target` is always the old file or
// the new one, also with two saves at once. The new file keeps the permission
// bits of the one it replaces. On any failure, `write`'s exceptions included,
// only that temporary file is removed; the library's own failures throw
// IoError with the reason.
void replaceFile(const std::string& target, const std::function<void(FILE*)>& write);

}  // namespace kvio
