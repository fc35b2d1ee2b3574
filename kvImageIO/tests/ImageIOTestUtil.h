#pragma once
// Fixtures and helpers of the image-file library's tests: temporary folders,
// small image files with chosen samples, and wrappers that turn the entry
// points' thrown texts into values.

#include "KvImageIO.h"
#include "kvImageIO.h"

#include <Magick++.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

// A user a child process runs as: user, group and further groups.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
// Users of the tests that save as someone else (no account needed).
inline const User kNobody{65534, 65534, {}};
inline constexpr uid_t kOwner = 65533;   // owns the shared photos
inline constexpr gid_t kShared = 64999;  // the group of a shared folder
inline const User kOwnerUser{kOwner, kOwner, {kShared}};
inline const User kMember{65534, 65534, {kShared}};  // nobody, a member of the shared group

// Owner, group and mode to give a file or folder.
struct Owned {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};
// Gives them (a link itself, not its target); a failure fails the test.
void give(const std::string& path, const Owned& o);
struct stat statOf(const std::string& path);
// Whether this process may give files away and run children as other users.
bool canSwitchUsers();

// A child process that runs one body and reports the text it returns.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

// Starts `body` in a child process, as `user` when one is given (the test
// must be able to switch users).
Child startChild(const std::function<std::string()>& body, const User* user = nullptr);
// Waits for the child: the text its body returned (empty when everything it
// checked held), or why it did not end normally.
std::string finishChild(const Child& child);
std::string runInChild(const std::function<std::string()>& body, const User* user = nullptr);
// Runs `body` as a user who cannot write into folders it does not own: in a
// child as nobody when this process is root, else here.
std::string runUnprivileged(const std::function<std::string()>& body);

// The files a save may leave behind in a folder: "<name>.XXXXXX.tmp".
std::vector<std::string> temporaries(const fs::path& folder);

// Samples of a w x h 16-bit picture: a pattern that differs with `seed`.
std::vector<uint16_t> pattern16(int w, int h, unsigned seed);

// Loads the 16-bit file and saves the samples of `seed` over it; empty when
// done, else what failed. With a `go` descriptor, the save waits for one
// byte from it after the load.
std::string saveSeed(const std::string& path, int w, int h, unsigned seed, int go = -1);

}  // namespace kvtest
