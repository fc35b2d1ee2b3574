// Saves that write into the photo itself, stopped or failing inside the
// copy, and loads and saves running beside them, each in a real process put
// at an exact point of its work by the library's stage hook: the photo is
// always one whole picture for whoever reads it next.

#include "ImageIOTestUtil.h"
#include "IOErrors.h"
#include "TestHooks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace kvtest;

namespace {

constexpr int kW = 512, kH = 384;  // 1.2 MB of 16-bit samples: several chunks

void killInsideTheCopy(kvio::Stage stage) {
  if (stage == kvio::Stage::PhotoChunkWritten) ::raise(SIGKILL);
}

void stopInsideTheRead(kvio::Stage stage) {
  static bool stopped = false;
  if (stage == kvio::Stage::PhotoChunkRead && !stopped) {
    stopped = true;
    ::raise(SIGSTOP);
  }
}

void stopBeforeTheTemporaryIsLocked(kvio::Stage stage) {
  static bool stopped = false;
  if (stage == kvio::Stage::TemporaryCreated && !stopped) {
    stopped = true;
    ::raise(SIGSTOP);
  }
}

rlim_t sizeLimitInsideTheCopy = 0;
void limitTheFileSizeInsideTheCopy(kvio::Stage stage) {
  if (stage != kvio::Stage::PhotoChunkWritten) return;
  const rlimit limit{sizeLimitInsideTheCopy, sizeLimitInsideTheCopy};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Waits until the child stops itself; false when it ended instead.
bool waitUntilStopped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

// Whether process `pid` waits for a lock on the file `ino` (/proc/locks
// lists a waiting request after "->").
bool waitsForLock(pid_t pid, ino_t ino) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string field, previous;
    while (fields >> field) {
      if (previous == std::to_string(pid) && field.size() > 1 &&
          field.substr(field.find_last_of(':') + 1) == std::to_string(ino))
        return true;
      previous = field;
    }
  }
  return false;
}

// Whether the child has ended, without waiting for it.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::string loadsWhole(const std::string& path, const std::vector<uint16_t>& samples, std::string* err = nullptr) {
  KvImageIO rec{};
  if (err) testing::internal::CaptureStderr();
  const Outcome o = load(path, &rec);
  if (err) *err = testing::internal::GetCapturedStderr();
  if (o.threw || o.result != 0) return "load failed: " + o.text;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * 3; ++x)
      if (sampleAt(rec, x / 3, y, x % 3) != samples[(static_cast<size_t>(y) * kW) * 3 + x] / 2u)
        return "the load got another picture at row " + std::to_string(y);
  return "";
}

}  // namespace

// A save that writes into the photo itself (another user's photo in a shared
// folder, or a photo with a second hard link) is killed after the first
// chunk of the new picture: the photo is torn, but a whole copy of its old
// picture lies beside it, readable by the photo's own readers. The next load
// (by the owner; through the other name) puts it back and says so in one
// line; a user who may only read the photo is told where the old picture
// is. The next save leaves nothing of the killed one behind.
TEST(ImageSaveInterrupted, AKilledInPlaceCopyLeavesTheOldPictureForTheNextLoad) {
  struct Road {
    const char* what;
    bool sharedGroup;  // else a second hard link
  } roads[] = {{"another user's photo in a shared-group folder", true}, {"a photo with a second hard link", false}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    if (road.sharedGroup && !canSwitchUsers()) {
      std::printf("skipped, it needs root to switch users: %s\n", road.what);
      continue;
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = fs::canonical(dir.path()).string() + "/photos";
    const std::string photo = folder + "/photo.tif", other = folder + "/other.tif";
    ASSERT_TRUE(fs::create_directory(folder));
    writeImage(photo, kW, kH, 16, pattern16(kW, kH, 0));
    if (road.sharedGroup) {
      give(folder, {kOwner, kShared, 02775});
      give(photo, {kOwner, kShared, 0664});
    } else {
      fs::create_hard_link(photo, other);
    }
    const std::vector<uint8_t> before = fileBytes(photo);
    const struct stat was = statOf(photo);
    const User* saver = road.sharedGroup ? &kMember : nullptr;
    const User* owner = road.sharedGroup ? &kOwnerUser : nullptr;

    EXPECT_EQ(runInChild(
                  [&]() -> std::string {
                    kvio::setStageHook(killInsideTheCopy);
                    return saveSeed(photo, kW, kH, 1);
                  },
                  saver),
              "child ended by signal " + std::to_string(SIGKILL));
    ASSERT_NE(fileBytes(photo), before) << "the save was not killed inside its copy";
    const std::string copy = photo + ".old-picture-" + std::to_string(was.st_ino);
    EXPECT_EQ(fileBytes(copy), before);
    const struct stat kept = statOf(copy);
    EXPECT_EQ(kept.st_mode & 0777, was.st_mode & 0777);
    EXPECT_EQ(kept.st_gid, was.st_gid);
    ASSERT_EQ(temporaries(folder).size(), 1u);
    EXPECT_EQ(statOf(folder + "/" + temporaries(folder)[0]).st_mode & 077, 0u) << "the new picture is private";

    if (road.sharedGroup) {
      const User reader{kNobody.uid, kNobody.gid, {}};
      EXPECT_EQ(runInChild([&] { return loadsWhole(photo, pattern16(kW, kH, 0)); }, &reader),
                "load failed: `" + photo +
                    "' was left half-written by a save that did not finish, and this user may not put its old "
                    "picture back: it is in `" + copy + "'");
      EXPECT_TRUE(fs::exists(copy));
    }
    const std::string loaded = runInChild(
        [&]() -> std::string {
          std::string err;
          const std::string named = road.sharedGroup ? photo : other;
          const std::string problem = loadsWhole(named, pattern16(kW, kH, 0), &err);
          const std::string said = "kvImageIO: `" + named +
                                   "' was left half-written by a save that did not finish; its old picture has been "
                                   "put back\n";
          return !problem.empty() ? problem : err == said ? "" : "said: " + err;
        },
        owner);
    EXPECT_EQ(loaded, "");
    EXPECT_EQ(fileBytes(photo), before);
    EXPECT_FALSE(fs::exists(copy));
    if (!road.sharedGroup) {
      EXPECT_EQ(fileBytes(other), before);
    }

    EXPECT_EQ(runInChild([&] { return saveSeed(photo, kW, kH, 2); }, saver), "");
    EXPECT_EQ(readSamples(photo), pattern16(kW, kH, 2));
    const struct stat now = statOf(photo);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777);
    EXPECT_TRUE(temporaries(folder).empty());
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".old-picture-"), std::string::npos) << e.path();
  }
}

// A write that fails inside the in-place copy (the file size limit is
// lowered there, as a full quota would) puts the old picture back at once:
// the photo and its other name are as they were, and nothing is left beside
// them.
TEST(ImageSaveInterrupted, AFailedInPlaceCopyPutsTheOldPictureBack) {
  TempDir dir;
  const int w = 2 * kW, h = 2 * kH;  // the new picture takes two chunks
  const std::string folder = fs::canonical(dir.path()).string();
  const std::string photo = folder + "/flat.png", other = folder + "/other.png";
  // A flat picture compresses to a few kilobytes; the new one to more than
  // the limit.
  std::vector<uint16_t> flat(size_t(w) * h * 3);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint16_t>(10000 * (i % 3 + 1));
  writeImage(photo, w, h, 16, flat);
  fs::create_hard_link(photo, other);
  const std::vector<uint8_t> before = fileBytes(photo);
  ASSERT_LT(before.size(), 100000u);
  sizeLimitInsideTheCopy = 300000;
  const std::string outcome = runInChild([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);
    kvio::setStageHook(limitTheFileSizeInsideTheCopy);
    return saveSeed(photo, w, h, 1);
  });
  EXPECT_EQ(outcome, "save failed: " + std::string(kvio::kSavePrefix) + "cannot write `" + photo +
                         "': File too large; the photo keeps its old picture");
  EXPECT_EQ(fileBytes(photo), before);
  EXPECT_EQ(fileBytes(other), before);
  EXPECT_TRUE(temporaries(folder).empty());
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".old-picture-"), std::string::npos) << e.path();
}

// A load stopped halfway through reading the photo holds its shared lock:
// a save into the photo itself waits for it (it is seen waiting in the
// system's lock list) and writes nothing meanwhile, so the load gets the
// whole old picture and the photo then holds the whole new one.
TEST(ImageSaveInterrupted, AnInPlaceSaveWaitsForALoadThatIsReading) {
  TempDir dir;
  const std::string photo = dir.file("read.tif"), other = dir.file("other.tif");
  writeImage(photo, kW, kH, 16, pattern16(kW, kH, 0));
  fs::create_hard_link(photo, other);
  const std::vector<uint8_t> before = fileBytes(photo);
  const ino_t ino = statOf(photo).st_ino;

  const Child reader = startChild([&] {
    kvio::setStageHook(stopInsideTheRead);
    return loadsWhole(photo, pattern16(kW, kH, 0));
  });
  ASSERT_TRUE(waitUntilStopped(reader.pid));
  const Child saver = startChild([&] { return saveSeed(photo, kW, kH, 1); });
  // The bound only catches a save that never gets to its lock, generous
  // for a machine at a load of 40.
  bool waiting = false;
  for (int i = 0; i < 60000 && !waiting && !hasEnded(saver.pid); ++i) {
    waiting = waitsForLock(saver.pid, ino);
    if (!waiting) ::usleep(1000);
  }
  EXPECT_TRUE(waiting) << "the save did not wait for the load";
  EXPECT_EQ(fileBytes(photo), before) << "written while a load was reading it";
  ::kill(reader.pid, SIGCONT);
  EXPECT_EQ(finishChild(reader), "");
  EXPECT_EQ(finishChild(saver), "");
  EXPECT_EQ(readSamples(photo), pattern16(kW, kH, 1));
  EXPECT_EQ(fileBytes(other), fileBytes(photo));
}

// A save stopped right after it made its temporary, before it locked it:
// another save takes that temporary for one left behind and removes it.
// The first save notices when it gets its lock and makes another, so both
// saves succeed and the photo is the picture saved last.
TEST(ImageSaveInterrupted, ATemporaryRemovedBeforeItWasLockedIsMadeAgain) {
  TempDir dir;
  const std::string photo = dir.file("race.tif");
  writeImage(photo, kW, kH, 16, pattern16(kW, kH, 0));
  const Child first = startChild([&] {
    kvio::setStageHook(stopBeforeTheTemporaryIsLocked);
    return saveSeed(photo, kW, kH, 1);
  });
  ASSERT_TRUE(waitUntilStopped(first.pid));
  ASSERT_EQ(temporaries(dir.path()).size(), 1u);
  EXPECT_EQ(saveSeed(photo, kW, kH, 2), "");
  EXPECT_TRUE(temporaries(dir.path()).empty());
  ::kill(first.pid, SIGCONT);
  EXPECT_EQ(finishChild(first), "");
  EXPECT_EQ(readSamples(photo), pattern16(kW, kH, 1));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}
