// Saving: samples written back, the temporary file and its rename, alpha,
// and failures that must leave the original file as it was.

#include "ImageIOTestUtil.h"
#include "IOErrors.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace kvtest;

namespace {

std::vector<uint16_t> fullRange8(int w, int h) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>((i * 101) % 256);
  v[0] = 255;
  v[1] = 0;
  v[2] = 254;
  return v;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A child process that runs one body and reports the text it returns.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

// Starts `body` in a child process; with `dropRoot`, a child started by root
// gives up root first, so folders it does not own cannot be written.
Child startChild(const std::function<std::string()>& body, bool dropRoot = false) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    // The parent's OpenMP worker threads do not exist in the child.
    omp_set_num_threads(1);
    Magick::ResourceLimits::thread(1);
    const bool asUser = !dropRoot || ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
    std::string result = asUser ? body() : "cannot drop root";
    if (::write(fds[1], result.data(), result.size()) < 0) result.clear();
    ::_exit(0);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Waits for the child: the text its body returned (empty when everything it
// checked held), or why it did not end normally.
std::string finishChild(const Child& child) {
  if (child.pid < 0) return "fork failed";
  std::string result;
  char buf[512];
  ssize_t n;
  while ((n = ::read(child.output, buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
  ::close(child.output);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return result;
}

std::string runInChild(const std::function<std::string()>& body, bool dropRoot = false) {
  return finishChild(startChild(body, dropRoot));
}

// Runs `body` as a user who cannot write into folders it does not own.
std::string runUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  return runInChild(body, true);
}

// The files a save may leave behind in a folder: "<name>.XXXXXX.tmp".
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Samples of a w x h 16-bit picture: a pattern that differs with `seed`.
std::vector<uint16_t> pattern16(int w, int h, unsigned seed) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(((i + seed) * 2654435761u) >> 16) & 0xfffe;
  return v;
}

// Loads the file and saves the samples of `seed` over it; empty when done.
// With a `go` descriptor, the save waits for one byte from it after the load.
std::string saveSeed(const std::string& path, int w, int h, unsigned seed, int go = -1) {
  KvImageIO rec{};
  Outcome o = load(path, &rec);
  if (o.threw || o.result != 0) return "load failed: " + o.text;
  char byte;
  if (go >= 0 && ::read(go, &byte, 1) != 1) return "no signal to go";
  const std::vector<uint16_t> samples = pattern16(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x)
      rec.pixels16[static_cast<size_t>(y) * (rec.stride / 2) + x] = samples[static_cast<size_t>(y) * w * 3 + x] / 2;
  o = save(path, &rec);
  return o.threw ? "save failed: " + o.text : "";
}

}  // namespace

TEST(ImageSave, UnchangedFilesComeBackIdentical) {
  TempDir dir;
  struct Case {
    const char* name;
    int depth;
  } cases[] = {{"p8.tif", 8}, {"p8.png", 8}, {"p16.tif", 16}, {"p16.png", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 17, h = 5;
    std::vector<uint16_t> samples = fullRange8(w, h);
    if (c.depth == 16)
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(samples[i] * 257 + i % 3);
    samples[3] = c.depth == 16 ? 65535 : 255;
    writeImage(dir.file(c.name), w, h, c.depth, samples);
    KvImageIO rec{};
    ASSERT_EQ(load(dir.file(c.name), &rec).result, 0);
    Outcome o = save(dir.file(c.name), &rec);
    ASSERT_FALSE(o.threw) << o.text;
    EXPECT_EQ(o.result, 0);
    EXPECT_FALSE(fs::exists(dir.file(std::string(c.name) + "tmp")));
    const std::vector<uint16_t> back = readSamples(dir.file(c.name));
    ASSERT_EQ(back.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      // 16-bit samples lose their lowest bit on the way through 0..32767.
      const unsigned expected = c.depth == 16 ? (samples[i] & ~1u) : samples[i];
      ASSERT_EQ(back[i], expected) << "sample " << i;
    }
  }
}

TEST(ImageSave, EditedSamplesAreWrittenInTheFileRange) {
  TempDir dir;
  writeImage(dir.file("e.tif"), 2, 1, 16, {65535, 1, 0, 100, 200, 300});
  KvImageIO rec{};
  ASSERT_EQ(load(dir.file("e.tif"), &rec).result, 0);
  EXPECT_EQ(sampleAt(rec, 0, 0, 0), 32767u);
  // The editor's samples are 0..32767; larger ones are limited.
  rec.pixels16[3] = 40000;
  rec.pixels16[4] = 32767;
  rec.pixels16[5] = 12345;
  ASSERT_FALSE(save(dir.file("e.tif"), &rec).threw);
  const std::vector<uint16_t> back = readSamples(dir.file("e.tif"));
  const std::vector<uint16_t> expected = {65534, 0, 0, 65534, 65534, 24690};
  EXPECT_EQ(back, expected);
}

TEST(ImageSave, AlphaIsDroppedAndColoursKept) {
  TempDir dir;
  const int w = 3, h = 2;
  std::vector<uint16_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint16_t>(i % 4 == 3 ? 60 + i : i * 9);
  for (const char* name : {"a.png", "a.tif"}) {
    SCOPED_TRACE(name);
    writeImage(dir.file(name), w, h, 8, rgba, 4);
    KvImageIO rec{};
    ASSERT_EQ(load(dir.file(name), &rec).result, 0);
    ASSERT_FALSE(save(dir.file(name), &rec).threw);
    Magick::Image back(dir.file(name));
    EXPECT_FALSE(back.matte());
    const std::vector<uint16_t> rgb = readSamples(dir.file(name));
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[i * 3 + c], rgba[i * 4 + c]);
  }
}

TEST(ImageSave, ReplacesTheFileKeepingItsModeAndLinks) {
  TempDir dir;
  writeImage(dir.file("real.tif"), 4, 4, 8, fullRange8(4, 4));
  ::chmod(dir.file("real.tif").c_str(), 0640);
  fs::create_symlink(dir.file("real.tif"), dir.file("link.tif"));
  KvImageIO rec{};
  ASSERT_EQ(load(dir.file("link.tif"), &rec).result, 0);
  rec.pixels8[0] = 7;
  Outcome o = save(dir.file("link.tif"), &rec);
  ASSERT_FALSE(o.threw) << o.text;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.tif")));
  EXPECT_EQ(readSamples(dir.file("real.tif"))[0], 7);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("real.tif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(dir.file("real.tiftmp")));
  EXPECT_FALSE(fs::exists(dir.file("link.tiftmp")));
}

TEST(ImageSave, UnwritableFolderFailsAndKeepsTheOriginal) {
  TempDir dir;
  const std::string folder = dir.file("locked");
  fs::create_directory(folder);
  const std::string path = folder + "/photo.tif";
  writeImage(path, 6, 6, 8, fullRange8(6, 6));
  const std::vector<uint8_t> before = fileBytes(path);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0644);
  ::chmod(folder.c_str(), 0555);

  const std::string problem = runUnprivileged([&]() -> std::string {
    KvImageIO rec{};
    Outcome o = load(path, &rec);
    if (o.threw || o.result != 0) return "load failed: " + o.text;
    rec.pixels8[0] ^= 0xff;
    o = save(path, &rec);
    if (!o.threw) return "save did not fail";
    if (!startsWith(o.text, kvio::kSavePrefix)) return "wrong text: " + o.text;
    if (o.text.find("Permission denied") == std::string::npos) return "no reason: " + o.text;
    return "";
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_FALSE(fs::exists(path + "tmp"));
}

// Files beside the photo whose names look like temporaries, a user's own
// "<photo>tmp" and the stray temporary of a save that was killed, are never
// touched, and saves go on working beside them.
TEST(ImageSave, FilesNamedLikeTemporariesAreLeftAlone) {
  TempDir dir;
  const std::string path = dir.file("r.tif");
  writeImage(path, 5, 5, 16, pattern16(5, 5, 1));
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  writeBytes(path + "tmp", mine);
  writeBytes(path + ".Ab12Cd.tmp", mine);
  fs::create_directory(dir.file("r.tif.folder.tmp"));
  for (unsigned seed : {2u, 3u}) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(saveSeed(path, 5, 5, seed), "");
    EXPECT_EQ(readSamples(path), pattern16(5, 5, seed));
  }
  EXPECT_EQ(fileBytes(path + "tmp"), mine);
  EXPECT_EQ(fileBytes(path + ".Ab12Cd.tmp"), mine);
  EXPECT_EQ(temporaries(dir.path()), (std::vector<std::string>{"r.tif.Ab12Cd.tmp", "r.tif.folder.tmp"}));
}

// A save that fails after its temporary file was made removes that file and
// nothing else: the photo (or what took its place) stays as it was.
TEST(ImageSave, FailedWritesAndRenamesRemoveOnlyTheirTemporary) {
  TempDir dir;
  const std::string path = dir.file("r.tif");
  writeImage(path, 64, 64, 16, pattern16(64, 64, 1));
  const std::vector<uint8_t> before = fileBytes(path);
  writeBytes(path + ".stray1.tmp", {1});

  // The disk fills up while the picture is written (a file size limit).
  const std::string full = runInChild([&]() -> std::string {
    KvImageIO rec{};
    if (load(path, &rec).result != 0) return "load failed";
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no size limit";
    const Outcome o = save(path, &rec);
    if (!o.threw) return "save did not fail";
    if (!startsWith(o.text, kvio::kSavePrefix)) return "wrong text: " + o.text;
    return "";
  });
  EXPECT_EQ(full, "");
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{"r.tif.stray1.tmp"});

  // The photo was replaced by a folder while it was open: the rename fails.
  KvImageIO again{};
  ASSERT_EQ(load(path, &again).result, 0);
  fs::remove(path);
  fs::create_directory(path);
  writeBytes(path + "/keep", {1, 2, 3});
  const Outcome o = save(path, &again);
  EXPECT_TRUE(o.threw);
  EXPECT_TRUE(startsWith(o.text, kvio::kSavePrefix)) << o.text;
  EXPECT_NE(o.text.find("rename"), std::string::npos) << o.text;
  EXPECT_TRUE(fs::exists(path + "/keep"));
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{"r.tif.stray1.tmp"});
}

// Two processes save one photo at the same moment, round after round: each
// save succeeds and the photo is always one whole picture, never a mix.
TEST(ImageSave, TwoSavesAtOnceLeaveOneWholePicture) {
  TempDir dir;
  const int w = 256, h = 192;
  const std::string path = dir.file("both.tif");
  for (unsigned round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    writeImage(path, w, h, 16, pattern16(w, h, 0));
    // Both load first, then save on the same signal.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const Child first = startChild([&] { return saveSeed(path, w, h, 1, go[0]); });
    const Child second = startChild([&] { return saveSeed(path, w, h, 2, go[0]); });
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(finishChild(first), "");
    EXPECT_EQ(finishChild(second), "");
    const std::vector<uint16_t> now = readSamples(path);
    EXPECT_TRUE(now == pattern16(w, h, 1) || now == pattern16(w, h, 2));
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

// A save killed at any moment leaves the old photo or the new one and at
// most one temporary, and the next save does not trip over it.
TEST(ImageSave, AKilledSaveLeavesTheOldOrTheNewPhoto) {
  TempDir dir;
  const int w = 512, h = 384;
  const std::string path = dir.file("killed.tif");
  writeImage(path, w, h, 16, pattern16(w, h, 0));
  std::vector<uint16_t> current = pattern16(w, h, 0);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const size_t strays = temporaries(dir.path()).size();
    const Child saver = startChild([&]() -> std::string {
      for (unsigned seed = 10;; ++seed) saveSeed(path, w, h, seed);
    });
    ASSERT_GT(saver.pid, 0);
    ::usleep(static_cast<useconds_t>(150000 + round * 37000));
    ::kill(saver.pid, SIGKILL);
    EXPECT_EQ(finishChild(saver), "child ended by signal " + std::to_string(SIGKILL));

    const std::vector<uint16_t> now = readSamples(path);
    bool whole = now == current;
    for (unsigned seed = 10; !whole && seed < 400; ++seed) whole = now == pattern16(w, h, seed);
    EXPECT_TRUE(whole) << "the photo is no picture that was saved";
    EXPECT_LE(temporaries(dir.path()).size(), strays + 1);
    current = now;

    const std::vector<std::string> left = temporaries(dir.path());
    EXPECT_EQ(saveSeed(path, w, h, 1), "");
    EXPECT_EQ(readSamples(path), pattern16(w, h, 1));
    EXPECT_EQ(temporaries(dir.path()), left);
    current = pattern16(w, h, 1);
  }
}

TEST(ImageSave, RecordsThatDoNotFitTheLoadedImageAreRefused) {
  TempDir dir;
  const std::string path = dir.file("fit.png");
  writeImage(path, 4, 3, 8, fullRange8(4, 3));
  const std::vector<uint8_t> before = fileBytes(path);

  KvImageIO rec{};
  ASSERT_EQ(load(path, &rec).result, 0);
  struct Case {
    const char* what;
    std::function<void(KvImageIO&)> spoil;
    const char* text;
  } cases[] = {
      {"depth", [](KvImageIO& r) { r.bitsPerChannel = 12; }, kvio::kSaveDepth},
      {"width", [](KvImageIO& r) { r.width = 5; }, nullptr},
      {"height", [](KvImageIO& r) { r.height = 30; }, nullptr},
      {"stride", [](KvImageIO& r) { r.stride = 8; }, nullptr},
      {"pixels", [](KvImageIO& r) { r.pixels8 = nullptr; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvImageIO spoilt = rec;
    c.spoil(spoilt);
    testing::internal::CaptureStderr();
    Outcome o = save(path, &spoilt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(o.threw);
    if (c.text) {
      EXPECT_EQ(o.text, c.text);
      EXPECT_NE(err.find(c.text), std::string::npos);
    } else {
      EXPECT_TRUE(startsWith(o.text, kvio::kSavePrefix)) << o.text;
    }
    EXPECT_EQ(fileBytes(path), before);
  }

  // After a failed load there is no image to write into.
  KvImageIO none{};
  ASSERT_TRUE(load(dir.file("absent.png"), &none).threw);
  Outcome o = save(path, &rec);
  EXPECT_TRUE(o.threw);
  EXPECT_TRUE(startsWith(o.text, kvio::kSavePrefix)) << o.text;
  EXPECT_EQ(fileBytes(path), before);
}
