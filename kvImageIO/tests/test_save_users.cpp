// Saves by other users, each in a child process that runs as that user: the
// photo's own protection, the owner, group, mode and links a save keeps, and
// the temporary that another user never reads. Giving files away and
// switching users needs root; without it these tests are skipped.

#include "ImageIOTestUtil.h"
#include "IOErrors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace kvtest;

namespace {

constexpr const char* kNeedsRoot = "needs root to give files to other users and to run as them";

const User kRoot{0, 0, {}};

// How the saver names the photo.
enum class Reach { Direct, HardLinked, SymLinked };

struct Case {
  const char* what;
  const User* saver;
  Owned folder;  // the photo's folder
  Owned photo;
  Reach reach;
  const char* refusal;  // the end of the refusal after the photo's name; null: saved
  bool inPlace;         // the photo keeps its inode
};

const Case kCases[] = {
    {"a read-only photo of the saver's own", &kNobody, {65534, 65534, 0755}, {65534, 65534, 0444}, Reach::Direct,
     "' is read-only for this user (Permission denied)", false},
    {"a read-only photo saved by root, as the system lets root write it", &kRoot, {65534, 65534, 0755},
     {65534, 65534, 0444}, Reach::Direct, nullptr, false},
    {"another user's photo in a shared-group folder", &kMember, {kOwner, kShared, 02770}, {kOwner, kShared, 0660},
     Reach::Direct, nullptr, true},
    {"another user's photo the group may only read", &kMember, {kOwner, kShared, 02770}, {kOwner, kShared, 0640},
     Reach::Direct, "' is read-only for this user (Permission denied)", false},
    {"another user's photo saved by root", &kRoot, {kOwner, kShared, 02770}, {kOwner, kShared, 0640}, Reach::Direct,
     nullptr, false},
    {"the saver's photo of a group the saver is not in", &kNobody, {65534, 65534, 0755}, {65534, kShared, 0664},
     Reach::Direct, nullptr, true},
    {"a photo with a second hard link", &kNobody, {65534, 65534, 0755}, {65534, 65534, 0644}, Reach::HardLinked,
     nullptr, true},
    {"a symbolic link to the saver's photo", &kNobody, {65534, 65534, 0755}, {65534, 65534, 0644}, Reach::SymLinked,
     nullptr, false},
    {"a symbolic link to a shared-group photo", &kMember, {kOwner, kShared, 02770}, {kOwner, kShared, 0660},
     Reach::SymLinked, nullptr, true},
};

// The owner of a photo as a user a child can run as.
User ownerOf(const Owned& o) { return o.uid == kOwner ? kOwnerUser : User{o.uid, o.gid, {}}; }

TEST(ImageSaveAsUsers, ProtectionOwnerGroupModeAndLinksHold) {
  if (!canSwitchUsers()) GTEST_SKIP() << kNeedsRoot;
  const int w = 40, h = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("photos"), photo = folder + "/photo.tif", other = folder + "/other.tif";
    ASSERT_TRUE(fs::create_directory(folder));
    writeImage(photo, w, h, 16, pattern16(w, h, 0));
    if (c.reach == Reach::HardLinked) fs::create_hard_link(photo, other);
    give(folder, c.folder);
    give(photo, c.photo);
    std::string named = photo;
    if (c.reach == Reach::SymLinked) {
      const std::string links = dir.file("links");
      ASSERT_TRUE(fs::create_directory(links));
      named = links + "/photo.tif";
      fs::create_symlink(photo, named);
      give(links, {c.saver->uid, c.saver->gid, 0755});
      ASSERT_EQ(::lchown(named.c_str(), c.saver->uid, c.saver->gid), 0);
    }
    const std::vector<uint8_t> before = fileBytes(photo);
    const struct stat was = statOf(photo);

    // The check before the work says what the save then does.
    const std::string outcome = runInChild(
        [&]() -> std::string {
          const char* check = kvImageSaveCheck(named.c_str());
          const std::string checked = check ? check : "";
          const std::string saved = saveSeed(named, w, h, 1);
          if (saved.empty()) return checked.empty() ? "" : "the check refused a save that went on: " + checked;
          if (saved != "save failed: " + checked) return "the check said `" + checked + "', then " + saved;
          return saved;
        },
        c.saver);

    if (c.refusal) {
      EXPECT_EQ(outcome, "save failed: " + std::string(kvio::kSavePrefix) + "`" + photo + c.refusal);
      EXPECT_EQ(fileBytes(photo), before);
    } else {
      ASSERT_EQ(outcome, "");
      EXPECT_EQ(readSamples(photo), pattern16(w, h, 1));
      const struct stat now = statOf(photo);
      EXPECT_EQ(now.st_uid, was.st_uid);
      EXPECT_EQ(now.st_gid, was.st_gid);
      EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777);
      EXPECT_EQ(now.st_nlink, was.st_nlink);
      if (c.inPlace) {
        EXPECT_EQ(now.st_ino, was.st_ino) << "the photo was replaced, not written in place";
      }
      if (c.reach == Reach::HardLinked) {
        EXPECT_EQ(fileBytes(other), fileBytes(photo)) << "the other name keeps the old picture";
      }
      if (c.reach == Reach::SymLinked) {
        EXPECT_TRUE(fs::is_symlink(named));
        EXPECT_EQ(fs::read_symlink(named), fs::path(photo));
      }
      // The photo's owner still opens it.
      const User owner = ownerOf(c.photo);
      EXPECT_EQ(runInChild(
                    [&]() -> std::string {
                      KvImageIO rec{};
                      const Outcome o = load(photo, &rec);
                      return o.threw || o.result != 0 ? "the owner cannot load it: " + o.text : "";
                    },
                    &owner),
                "");
    }
    EXPECT_TRUE(temporaries(folder).empty());
  }
}

// While a save runs, its temporary holds the photo's picture: another local
// user never reads it, and a save killed then leaves it private.
TEST(ImageSaveAsUsers, AnotherUserNeverReadsTheTemporaryOfASave) {
  if (!canSwitchUsers()) GTEST_SKIP() << kNeedsRoot;
  const int w = 512, h = 384;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("mine"), photo = folder + "/private.tif";
  ASSERT_TRUE(fs::create_directory(folder));
  writeImage(photo, w, h, 16, pattern16(w, h, 0));
  give(folder, {kOwner, kOwner, 0755});
  give(photo, {kOwner, kOwner, 0600});

  const Child saver = startChild(
      [&]() -> std::string {
        for (unsigned seed = 10;; ++seed) saveSeed(photo, w, h, seed);
      },
      &kOwnerUser);
  ASSERT_GT(saver.pid, 0);
  int caught = 0;
  for (int attempt = 0; attempt < 20000 && caught < 5; ++attempt) {
    if (temporaries(folder).empty()) {
      ::usleep(100);
      continue;
    }
    // The saver holds still while the other user tries.
    ::kill(saver.pid, SIGSTOP);
    for (const std::string& name : temporaries(folder)) {
      const std::string temp = folder + "/" + name;
      struct stat st;
      if (::stat(temp.c_str(), &st) != 0) continue;
      ++caught;
      EXPECT_EQ(st.st_mode & 077, 0u) << name;
      const std::string seen = runInChild(
          [&]() -> std::string {
            const int fd = ::open(temp.c_str(), O_RDONLY);
            if (fd < 0) return errno == EACCES ? "" : std::strerror(errno);
            char bytes[4096];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            ::close(fd);
            return "another user read " + std::to_string(n) + " bytes of " + name;
          },
          &kNobody);
      EXPECT_EQ(seen, "");
    }
    ::kill(saver.pid, SIGCONT);
  }
  ::kill(saver.pid, SIGKILL);
  EXPECT_EQ(finishChild(saver), "child ended by signal " + std::to_string(SIGKILL));
  EXPECT_GE(caught, 5) << "no save was caught while it wrote";
  for (const std::string& name : temporaries(folder)) EXPECT_EQ(statOf(folder + "/" + name).st_mode & 077, 0u) << name;
}

}  // namespace
