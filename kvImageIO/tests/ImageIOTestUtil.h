#pragma once
// Fixtures and helpers of the image-file library's tests: temporary folders,
// small image files with chosen samples, and wrappers that turn the entry
// points' thrown texts into values.

#include "KvImageIO.h"
#include "kvImageIO.h"

#include <Magick++.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The outcome of one entry-point call: its result, or the text it threw.
struct Outcome {
  int result = -1;
  bool threw = false;
  std::string text;
};

Outcome load(const std::string& path, KvImageIO* rec, int useProfiles = 0);
Outcome save(const std::string& path, KvImageIO* rec, int useProfiles = 0);

// Writes a w x h image of interleaved samples (3 or 4 per pixel) at `depth`
// bits; the format follows the file name's suffix unless `format` is given.
// An ICC profile, when given, is embedded as it is.
void writeImage(const std::string& path, int w, int h, int depth, const std::vector<uint16_t>& samples,
                int channels = 3, const std::vector<uint8_t>& icc = {}, const std::string& format = "");

// The file's samples as 16-bit values (8-bit files give 0..255), channels
// "RGB" or "RGBA".
std::vector<uint16_t> readSamples(const std::string& path, const std::string& channels = "RGB");

// Sample c (0 red, 1 green, 2 blue) of pixel (x, y) of a loaded record.
unsigned sampleAt(const KvImageIO& rec, int x, int y, int c);

std::vector<uint8_t> fileBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// An RGB profile that is not sRGB (wide primaries, gamma 2.2), serialised.
std::vector<uint8_t> wideGamutProfile();
// Converts interleaved 8- or 16-bit RGB samples between two serialised
// profiles with Little CMS (relative colorimetric), for expected values; an
// empty profile stands for Little CMS's built-in sRGB.
std::vector<uint16_t> lcmsConvert(const std::vector<uint16_t>& samples, int depth,
                                  const std::vector<uint8_t>& from, const std::vector<uint8_t>& to);

// A photograph of OpenCV's documentation package.
std::string photo(const std::string& name);

}  // namespace kvtest
