#pragma once
// File and batch mode: the image file is read through the image-file
// library (bound at run time from the program's own library folder), split
// into three 16-bit planes for the main window and, once the window has
// applied its result, merged back and saved over the same file.

#include <QLibrary>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "KvImageIO.h"
#include "KvRunWindow.h"
#include "piParam.h"

namespace kvfile {

constexpr const char* kImageIOName = "kvImageIO";

// The image-file library, its two entry points and, when it has them, the
// calls that name the colour space of a refused image and that tell whether
// a save would be refused.
struct ImageIOBinding {
  std::unique_ptr<QLibrary> library;
  kvImageLoad_t load = nullptr;
  kvImageSave_t save = nullptr;
  kvImageColorSpace_t colorSpace = nullptr;
  kvImageSaveCheck_t saveCheck = nullptr;
};

// Loads "kvImageIO" from folder by absolute path (never from the current
// folder or a search path) and resolves both entry points. 0 bound; 2002
// not loaded, with the loader's text in error; 2001 an entry point missing.
int bindImageIO(const QString& folder, ImageIOBinding& binding, QString* error);

// Three planes of 16-bit samples, rows of 2 x width bytes back to back.
struct Planes {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> plane[3];
  int rowBytes() const { return 2 * width; }
  unsigned char* bytes(int c) { return reinterpret_cast<unsigned char*>(plane[c].data()); }
};

// The detail of error 2003: why a load that gave result (3 for an image that
// is not RGB, with its colour space as the library names it, possibly null)
// or a record that holds no usable picture cannot be edited, in words.
QString refusalReason(int result, const char* colorSpace);

// Whether the record holds a pixel buffer of its depth that its stride,
// width and height fit.
bool recordIsUsable(const KvImageIO& record);

// Splits the record's interleaved red, green, blue samples into planes: an
// 8-bit sample shifted left by 7 (0..32640), a 16-bit one as it is. Throws
// std::bad_alloc when the planes cannot be had.
void splitSamples(const KvImageIO& record, Planes& planes);

// Writes the planes back into the record's pixels: negative samples become
// 0, 8-bit ones are shifted right by 7, 16-bit ones stored as they are.
void mergeSamples(const Planes& planes, KvImageIO& record);

// The window's mode code for a file: 1 for 8 bits per channel, else 3.
inline int modeCodeFor(int bitsPerChannel) { return bitsPerChannel == 8 ? 1 : 3; }

// The parameter block a file starts with: zero except the main effect's
// defaults.
piParam defaultParams();

// Runs file mode (argc 3) or batch mode (argc 4 and more, argv[3] the
// preset) with the library from libraryFolder; the exit status.
int run(int argc, char** argv, const KvRunEnv& env, const QString& libraryFolder);

}  // namespace kvfile
