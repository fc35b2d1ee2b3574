// Saving: samples written back, the temporary file and its rename, alpha,
// and failures that must leave the original file as it was.

#include "ImageIOTestUtil.h"
#include "IOErrors.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

// Runs `body` as a user who cannot write into folders it does not own: the
// test itself when it is not root, else a child process that gives up root.
// The body returns an empty text when everything it checked held.
std::string runUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(30);
    // The parent's OpenMP worker threads do not exist in the child.
    omp_set_num_threads(1);
    Magick::ResourceLimits::thread(1);
    std::string result = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? body() : "cannot drop root";
    if (::write(fds[1], result.data(), result.size()) < 0) result.clear();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return result;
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

TEST(ImageSave, WriteAndRenameFailuresLeaveNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("r.tif");
  std::vector<uint16_t> samples(75);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 811);
  writeImage(path, 5, 5, 16, samples);
  const std::vector<uint8_t> before = fileBytes(path);

  // The temporary name is taken by a folder: the file cannot be created.
  KvImageIO rec{};
  ASSERT_EQ(load(path, &rec).result, 0);
  fs::create_directory(path + "tmp");
  Outcome o = save(path, &rec);
  EXPECT_TRUE(o.threw);
  EXPECT_TRUE(startsWith(o.text, "Image saving failed: ")) << o.text;
  EXPECT_EQ(fileBytes(path), before);
  fs::remove(path + "tmp");

  // The file was replaced by a folder while it was open: the rename fails.
  KvImageIO again{};
  ASSERT_EQ(load(path, &again).result, 0);
  fs::remove(path);
  fs::create_directory(path);
  writeBytes(path + "/keep", {1, 2, 3});
  o = save(path, &again);
  EXPECT_TRUE(o.threw);
  EXPECT_TRUE(startsWith(o.text, "Image saving failed: ")) << o.text;
  EXPECT_NE(o.text.find("rename"), std::string::npos) << o.text;
  EXPECT_FALSE(fs::exists(path + "tmp"));
  EXPECT_TRUE(fs::exists(path + "/keep"));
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
