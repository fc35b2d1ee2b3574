/*
 * Turns the texts thrown by the library's load and save into values a test can compare, and
 * supplies the other side of each comparison: pictures written and read through Magick++ directly,
 * and colours computed with Little CMS. Samples travel between these helpers as 16-bit numbers in
 * the file's own range, 0..255 for an 8-bit picture. Work for another process or user runs in a
 * forked child, which sends its body's text back through a pipe. A child that was started must be
 * passed to finishChild, which empties the pipe and then collects the process.
 */
#include "ImageIOTestUtil.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <lcms2.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kvtest {

namespace {
char progName[] = "kvImageIO_tests";
char* testArgv[] = {progName, nullptr};

// Takes over `p` and closes it. The first call has no buffer and only reports the size; the second
// fills the vector.
std::vector<uint8_t> saveProfile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}
}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the string passed in is also the result.
  std::string tmpl = (fs::temp_directory_path() / "kvimageio-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // An ordinary user cannot empty a folder without write and search permission, so the owner's
  // rights are added back, from the top folder downwards, before the removal.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto& e : fs::recursive_directory_iterator(path_, ec))
    if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Only `const char*` is caught, so an exception of another type escapes and fails the test.
Outcome load(const std::string& path, KvImageIO* rec, int useProfiles) {
  Outcome o;
  try {
    o.result = kvImageLoad(path.c_str(), rec, testArgv, useProfiles);
  } catch (const char* text) {
    o.threw = true;
    o.text = text;
  }
  return o;
}

Outcome save(const std::string& path, KvImageIO* rec, int useProfiles) {
  Outcome o;
  try {
    o.result = kvImageSave(path.c_str(), rec, useProfiles);
  } catch (const char* text) {
    o.threw = true;
    o.text = text;
  }
  return o;
}

void writeImage(const std::string& path, int w, int h, int depth, const std::vector<uint16_t>& samples,
                int channels, const std::vector<uint8_t>& icc, const std::string& format) {
  Magick::InitializeMagick(progName);
  const std::string map = channels == 4 ? "RGBA" : "RGB";
  std::vector<uint16_t> scaled(samples);
  // ShortPixel samples span 0..65535, and 257 maps the 8-bit range onto it exactly: 255 * 257 =
  // 65535.
  if (depth <= 8)
    for (auto& v : scaled) v = static_cast<uint16_t>(v * 257);
  Magick::Image image(static_cast<size_t>(w), static_cast<size_t>(h), map, Magick::ShortPixel, scaled.data());
  image.depth(static_cast<size_t>(depth));
  if (!icc.empty()) image.iccColorProfile(Magick::Blob(icc.data(), icc.size()));
  image.write(format.empty() ? path : format + ":" + path);
}

std::vector<uint16_t> readSamples(const std::string& path, const std::string& channels) {
  Magick::InitializeMagick(progName);
  Magick::Image image(path);
  const size_t w = image.columns(), h = image.rows();
  std::vector<uint16_t> out(w * h * channels.size());
  image.write(0, 0, w, h, channels, Magick::ShortPixel, out.data());
  // Undoes the scaling of writeImage: 200 was stored as 51400, and 51400 / 257 is 200 again. The
  // depth is that of the file read.
  if (image.depth() <= 8)
    for (auto& v : out) v = static_cast<uint16_t>(v / 257);
  return out;
}

unsigned sampleAt(const KvImageIO& rec, int x, int y, int c) {
  if (rec.bitsPerChannel == 8) return rec.pixels8[static_cast<size_t>(y) * rec.stride + 3 * x + c];
  // The stride counts bytes, so the row is found through a byte pointer and only then indexed in
  // samples: x = 2, c = 1 is sample 7 of the row.
  const uint8_t* row = reinterpret_cast<const uint8_t*>(rec.pixels16) + static_cast<size_t>(y) * rec.stride;
  return reinterpret_cast<const uint16_t*>(row)[3 * x + c];
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> wideGamutProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // One curve serves all three channels, so it is freed once.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return saveProfile(p);
}


std::vector<uint16_t> lcmsConvert(const std::vector<uint16_t>& samples, int depth,
                                  const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
  auto open = [](const std::vector<uint8_t>& p) {
    return p.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size()));
  };
  cmsHPROFILE in = open(from);
  cmsHPROFILE out = open(to);
  const cmsUInt32Number fmt = depth == 8 ? TYPE_RGB_8 : TYPE_RGB_16;
  cmsHTRANSFORM t = cmsCreateTransform(in, fmt, out, fmt, INTENT_RELATIVE_COLORIMETRIC, 0);
  // cmsDoTransform counts pixels, not samples: 36 samples are 12 pixels.
  const size_t pixels = samples.size() / 3;
  std::vector<uint16_t> result(samples.size());
  if (depth == 8) {
    // TYPE_RGB_8 means one byte per sample, so the 16-bit values are narrowed for the transform
    // and widened again after it.
    std::vector<uint8_t> a(samples.begin(), samples.end()), b(samples.size());
    cmsDoTransform(t, a.data(), b.data(), static_cast<cmsUInt32Number>(pixels));
    result.assign(b.begin(), b.end());
  } else {
    cmsDoTransform(t, samples.data(), result.data(), static_cast<cmsUInt32Number>(pixels));
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

std::string photo(const std::string& name) { return "/usr/share/doc/opencv-doc/examples/data/" + name; }

bool canSwitchUsers() { return ::geteuid() == 0; }

void give(const std::string& path, const Owned& o) {
  ASSERT_EQ(::lchown(path.c_str(), o.uid, o.gid), 0) << path << ": " << std::strerror(errno);
  // The mode is set last because a change of owner may clear the set-user-ID and set-group-ID
  // bits.
  ASSERT_EQ(::chmod(path.c_str(), o.mode), 0) << path;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

Child startChild(const std::function<std::string()>& body, const User* user) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    // The parent's OpenMP worker threads do not exist in the child.
    omp_set_num_threads(1);
    Magick::ResourceLimits::thread(1);
    // The user ID is changed last: once root is given up, the process may no longer set its
    // groups.
    const bool switched = !user || (::setgroups(user->groups.size(), user->groups.data()) == 0 &&
                                    ::setgid(user->gid) == 0 && ::setuid(user->uid) == 0);
    std::string result = switched ? body() : "cannot switch to user " + std::to_string(user->uid);
    // The child leaves by _exit, so it does not return into the test and run destructors such as
    // TempDir's, which would delete folders the parent still uses.
    if (::write(fds[1], result.data(), result.size()) < 0) result.clear();
    ::_exit(0);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

std::string finishChild(const Child& child) {
  if (child.pid < 0) return "fork failed";
  std::string result;
  char buf[512];
  // Reading ends when no write end is open any more, which is why startChild closes the parent's.
  // The pipe is emptied before waitpid, since a child with more text than the pipe holds would
  // otherwise block in write while the parent waits for it.
  ssize_t n;
  while ((n = ::read(child.output, buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
  ::close(child.output);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  // A child that runs into its 60-second alarm is reported here, as ended by SIGALRM.
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return result;
}

std::string runInChild(const std::function<std::string()>& body, const User* user) {
  return finishChild(startChild(body, user));
}

std::string runUnprivileged(const std::function<std::string()>& body) {
  if (!canSwitchUsers()) return body();
  return runInChild(body, &kNobody);
}

std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  // A directory iterator gives names in no fixed order; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint16_t> pattern16(int w, int h, unsigned seed) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h * 3);
  // The lowest bit is cleared because a load halves 16-bit samples and a save doubles them, so an
  // odd value would not survive. For i + seed = 1 the shifted product is 40503 and the sample
  // 40502, which goes through 20251 and back.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(((i + seed) * 2654435761u) >> 16) & 0xfffe;
  return v;
}

std::string saveSeed(const std::string& path, int w, int h, unsigned seed, int go) {
  KvImageIO rec{};
  Outcome o = load(path, &rec);
  if (o.threw || o.result != 0) return "load failed: " + o.text;
  char byte;
  // The read blocks between load and save until the other end sends a byte; a pipe closed without
  // one counts as a failure.
  if (go >= 0 && ::read(go, &byte, 1) != 1) return "no signal to go";
  const std::vector<uint16_t> samples = pattern16(w, h, seed);
  // `w` and `h` must be the file's own size. The stride is halved to count samples instead of
  // bytes, and the samples are halved because the record holds 0..32767.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x)
      rec.pixels16[static_cast<size_t>(y) * (rec.stride / 2) + x] = samples[static_cast<size_t>(y) * w * 3 + x] / 2;
  o = save(path, &rec);
  return o.threw ? "save failed: " + o.text : "";
}

}  // namespace kvtest
