// Saving: samples written back, the temporary file and its rename, alpha,
// and failures that must leave the original file as it was.

#include "FileAccess.h"
#include "ImageIOTestUtil.h"
#include "IOErrors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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

// Beside the photo a save removes the temporaries that its earlier saves
// left (killed ones: nobody holds their lock), and nothing else: not the
// temporary of a save that still runs (it holds its lock), not another
// photo's, a user's own "<photo>tmp", nor what only looks like a temporary
// (a folder, a link, a file with a second name, another tag).
TEST(ImageSave, TemporariesLeftByEarlierSavesGoAndNothingElse) {
  TempDir dir;
  const std::string path = dir.file("r.tif");
  writeImage(path, 5, 5, 16, pattern16(5, 5, 1));
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  writeBytes(dir.file("elsewhere"), mine);
  enum Kind { File, Locked, Folder, Link, TwoNames };
  struct Entry {
    const char* name;
    Kind kind;
    bool removed;
  } entries[] = {
      {"r.tif.Ab12Cd.tmp", File, true},      {"r.tif.zzzzzz.tmp", File, true},
      {"r.tif.Live01.tmp", Locked, false},   {"r.tiftmp", File, false},
      {"s.tif.Ab12Cd.tmp", File, false},     {"r.tif.Ab12C.tmp", File, false},
      {"r.tif.Ab-2Cd.tmp", File, false},     {"r.tif.folder.tmp", Folder, false},
      {"r.tif.Link01.tmp", Link, false},     {"r.tif.Twice1.tmp", TwoNames, false},
  };
  std::vector<int> held;
  for (const Entry& e : entries) {
    const std::string at = dir.file(e.name);
    if (e.kind == Folder) fs::create_directory(at);
    if (e.kind == Link) fs::create_symlink(dir.file("elsewhere"), at);
    if (e.kind == File || e.kind == Locked || e.kind == TwoNames) writeBytes(at, mine);
    if (e.kind == TwoNames) fs::create_hard_link(at, dir.file("second-name"));
    if (e.kind == Locked) {
      held.push_back(::open(at.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
  }
  EXPECT_EQ(saveSeed(path, 5, 5, 2), "");
  EXPECT_EQ(readSamples(path), pattern16(5, 5, 2));
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir.file(e.name))), e.removed);
  }
  EXPECT_EQ(fileBytes(dir.file("elsewhere")), mine);
  for (int fd : held) ::close(fd);
}

// A save that fails after its temporary file was made removes that file and
// nothing else: the photo (or what took its place) stays as it was. A write
// that fails says which file and why, once.
TEST(ImageSave, FailedWritesAndRenamesRemoveOnlyTheirTemporary) {
  TempDir dir;
  // The disk fills up while the picture is written (a file size limit).
  for (const char* name : {"r.tif", "r.png", "r.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const bool jpeg = std::string(name) == "r.jpg";
    writeImage(path, 128, 128, jpeg ? 8 : 16, jpeg ? fullRange8(128, 128) : pattern16(128, 128, 1));
    const std::vector<uint8_t> before = fileBytes(path);
    // The temporary of another save that still runs.
    writeBytes(path + ".stray1.tmp", {1});
    const int live = ::open((path + ".stray1.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    const std::string full = runInChild([&]() -> std::string {
      KvImageIO rec{};
      if (load(path, &rec).result != 0) return "load failed";
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no size limit";
      const Outcome o = save(path, &rec);
      if (!o.threw) return "save did not fail";
      const std::string expected = std::string(kvio::kSavePrefix) + "cannot write `" + path + "': File too large";
      return o.text == expected ? "" : "wrong text: " + o.text;
    });
    EXPECT_EQ(full, "");
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{std::string(name) + ".stray1.tmp"});
    ::close(live);
    fs::remove(path + ".stray1.tmp");
  }

  // The photo was replaced by a folder while it was open.
  const std::string path = dir.file("r.tif");
  KvImageIO again{};
  ASSERT_EQ(load(path, &again).result, 0);
  fs::remove(path);
  fs::create_directory(path);
  writeBytes(path + "/keep", {1, 2, 3});
  const Outcome o = save(path, &again);
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.text, std::string(kvio::kSavePrefix) + "`" + path + "' is not a regular file");
  EXPECT_TRUE(fs::exists(path + "/keep"));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// The photo turns into a folder while the new picture is written: the
// rename fails, its temporary goes, the folder stays.
TEST(ImageSave, AFailedRenameRemovesOnlyItsTemporary) {
  TempDir dir;
  const std::string path = dir.file("r.bin");
  writeBytes(path, {1, 2, 3});
  std::string text;
  try {
    kvio::replaceFile(path, [&](FILE* file) {
      std::fputs("new picture", file);
      fs::remove(path);
      fs::create_directory(path);
      writeBytes(path + "/keep", {1});
    });
  } catch (const kvio::IoError& e) {
    text = e.what();
  }
  EXPECT_TRUE(startsWith(text, "cannot rename `" + path + ".")) << text;
  EXPECT_TRUE(fs::exists(path + "/keep"));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A save that writes into a file (here one with a second hard link) waits
// while another save holds the file's lock, so two such saves take turns and
// each leaves a whole picture, never chunks of both.
TEST(ImageSave, ASaveIntoAFileWaitsForItsLock) {
  TempDir dir;
  const std::string path = dir.file("linked.bin");
  writeBytes(path, {'o', 'l', 'd'});
  fs::create_hard_link(path, path + ".link");
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const size_t size = 1u << 20;
  const Child saver = startChild([&]() -> std::string {
    ::close(held);  // the parent's copy holds the lock
    try {
      kvio::replaceFile(path, [&](FILE* file) {
        const std::string block(size, 'n');
        std::fwrite(block.data(), 1, block.size(), file);
      });
    } catch (const kvio::IoError& e) {
      return e.what();
    }
    return "";
  });
  // The new picture is whole in its temporary; the copy waits (at most
  // 30 s: a bound for a loaded machine).
  bool whole = false;
  for (int i = 0; i < 3000 && !whole; ++i) {
    const std::vector<std::string> temps = temporaries(dir.path());
    whole = temps.size() == 1 && fs::file_size(dir.path() / temps[0]) == size;
    if (!whole) ::usleep(10000);
  }
  EXPECT_TRUE(whole);
  ::usleep(200000);
  EXPECT_EQ(fileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'})) << "written while another save held the file";
  ::close(held);
  EXPECT_EQ(finishChild(saver), "");
  EXPECT_EQ(fileBytes(path), std::vector<uint8_t>(size, 'n'));
  EXPECT_EQ(fileBytes(path + ".link"), fileBytes(path));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// Two processes save one photo at the same moment, round after round: each
// save succeeds and the photo is always one whole picture, never a mix; also
// for a photo with a second hard link, which both saves write in place.
TEST(ImageSave, TwoSavesAtOnceLeaveOneWholePicture) {
  TempDir dir;
  const int w = 512, h = 384;
  const std::string path = dir.file("both.tif");
  const std::string other = dir.file("other.tif");
  for (unsigned round = 0; round < 16; ++round) {
    const bool linked = round % 2 == 1;
    SCOPED_TRACE(std::to_string(round) + (linked ? " linked" : ""));
    fs::remove(path);
    fs::remove(other);
    writeImage(path, w, h, 16, pattern16(w, h, 0));
    if (linked) fs::create_hard_link(path, other);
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
    if (linked) {
      EXPECT_EQ(fileBytes(other), fileBytes(path));
    }
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

// A save killed at any moment leaves the old photo or the new one and at
// most one temporary, which the next save removes. A temporary left behind
// is private, unless it already holds the whole new picture.
TEST(ImageSave, AKilledSaveLeavesTheOldOrTheNewPhoto) {
  TempDir dir;
  const int w = 512, h = 384;
  const std::string path = dir.file("killed.tif");
  writeImage(path, w, h, 16, pattern16(w, h, 0));
  std::vector<uint16_t> current = pattern16(w, h, 0);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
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
    EXPECT_LE(temporaries(dir.path()).size(), 1u);
    current = now;
    for (const std::string& name : temporaries(dir.path())) {
      struct stat st;
      ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
      if ((st.st_mode & 077) == 0) continue;
      const std::vector<uint16_t> left = readSamples(dir.file(name));
      bool saved = false;
      for (unsigned seed = 10; !saved && seed < 400; ++seed) saved = left == pattern16(w, h, seed);
      EXPECT_TRUE(saved) << name << " is readable by others and holds a partial picture";
    }

    EXPECT_EQ(saveSeed(path, w, h, 1), "");
    EXPECT_EQ(readSamples(path), pattern16(w, h, 1));
    EXPECT_TRUE(temporaries(dir.path()).empty());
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
