// The channel folder rule and its safe form: the real user's name, modes
// 0700 and 0600 whatever the umask, no symlinks, no folder of another user.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "ipc_test_util.h"
#include "shell/ipc/CKVIPC.h"
#include "trace_test_util.h"

namespace fs = std::filesystem;
using ipctest::exists;
using ipctest::modeOf;

namespace {

using ByteChannel = CKVIPC<unsigned char>;

// Creates and opens real channels and checks the folders, modes and segment files they leave
// behind. A channel built with a size creates its segments, one built with size 0 opens existing
// ones; a refused creation throws a Boost exception and a refused open throws an int, which
// createThrows() and openCode() turn into plain results. The IpcFolderRule tests use the normal
// folder rule, while IpcFolderTest points the process-wide overrides of KVIPCFolder at a private
// base and has to reset them afterwards.
std::string realUser() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives 0 when the open succeeds and the thrown code otherwise. An exception of another type isn't
// caught and fails the test.
int openCode(const std::string& name) {
  try {
    ByteChannel ch(name.c_str(), 0);
  } catch (int code) {
    return code;
  }
  return 0;
}

// Only the Boost exception counts as a refusal; anything else thrown escapes and fails the test. A
// channel that does get created is gone again before this returns.
bool createThrows(const std::string& name) {
  try {
    ByteChannel ch(name.c_str(), 4);
  } catch (const boost::interprocess::interprocess_exception&) {
    return true;
  }
  return false;
}

// Runs each case under a private base folder so the folders are new and
// can be tampered with.
class IpcFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvipc_folder_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base = tmpl;
    // Cleared before the base is set, so that no owner or user override from an earlier test
    // remains.
    KVIPCFolder::testOverrides() = KVIPCFolder::TestOverrides();
    KVIPCFolder::testOverrides().baseFolder = base;
    // These two paths repeat the folder rule by hand: base, then a folder named for the user, then
    // the fixed folder. They must change together with the rule.
    userDir = base + "/boost_interprocess_" + realUser();
    fixedDir = userDir + "/Velto_IPC";
  }
  void TearDown() override {
    // The overrides outlive the fixture, so without this reset later tests would look in a folder
    // that has been removed.
    KVIPCFolder::testOverrides() = KVIPCFolder::TestOverrides();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  std::string base, userDir, fixedDir;
};

}  // namespace

TEST(IpcFolderRule, NamedForTheRealUserWhateverUSERSays) {
  ASSERT_FALSE(realUser().empty());
  // The expected path starts with /tmp, which holds only while the base variable gives no other
  // folder, whatever the caller's environment says.
  const tracetest::EnvGuard defaultBase(KVIPCFolder::kBaseVariable, std::nullopt);
  const char* saved = std::getenv("USER");
  // The value is copied because the pointer from getenv may no longer be good after setenv.
  const std::string savedValue = saved ? saved : "";
  ::setenv("USER", "kv_somebody_else", 1);
  const std::string expected = "/tmp/boost_interprocess_" + realUser() + "/Velto_IPC";
  EXPECT_EQ(KVIPCFolder::path(), expected);
  // This test works in the user's real channel folder, so the name must not collide with a channel
  // in use.
  const std::string name = ipctest::uniqueName();
  {
    ByteChannel ch(name.c_str(), 4);
    EXPECT_TRUE(exists(expected + "/" + name));
    EXPECT_TRUE(exists(expected + "/" + name + "Info"));
  }
  EXPECT_FALSE(exists("/tmp/boost_interprocess_kv_somebody_else/Velto_IPC/" + name));
  // An unset USER differs from an empty one, so it is removed again if it wasn't there before.
  if (saved)
    ::setenv("USER", savedValue.c_str(), 1);
  else
    ::unsetenv("USER");
}

TEST(IpcFolderRule, AnAbsoluteBaseVariableTakesThePlaceOfTmp) {
  char tmpl[] = "/tmp/kvipc_base_test_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  const std::string userDir = base + "/boost_interprocess_" + realUser();
  {
    const tracetest::EnvGuard given(KVIPCFolder::kBaseVariable, base);
    EXPECT_EQ(KVIPCFolder::path(), userDir + "/Velto_IPC");
    const std::string name = ipctest::uniqueName();
    // Declared after the guard, the channel is destroyed before it, while the variable still names
    // this base.
    ByteChannel ch(name.c_str(), 4);
    EXPECT_TRUE(exists(userDir + "/Velto_IPC/" + name));
    EXPECT_EQ(modeOf(userDir), mode_t(0700));
  }
  // A relative or empty value names no folder: the rule holds.
  for (const char* ignored : {"relative/folder", ""}) {
    const tracetest::EnvGuard given(KVIPCFolder::kBaseVariable, std::string(ignored));
    EXPECT_EQ(KVIPCFolder::path(), "/tmp/boost_interprocess_" + realUser() + "/Velto_IPC") << ignored;
  }
  fs::remove_all(base);
}

TEST(IpcFolderRule, UserNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Leading dots are allowed, and even three dots make an ordinary name; only the exact names "."
  // and "..", the empty name and names with a slash are refused.
  const Case cases[] = {{"alice", true}, {".alice", true}, {"...", true}, {"", false},
                        {"a/b", false},  {"/", false},     {".", false},  {"..", false}};
  for (const Case& c : cases) EXPECT_EQ(KVIPCFolder::isValidUserName(c.name), c.valid) << c.name;
}

TEST_F(IpcFolderTest, ModesHoldUnderAnyUmask) {
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
    SCOPED_TRACE(mask);
    // The folders must be created anew under each mask, or the modes from the previous round would
    // be measured.
    fs::remove_all(userDir);
    // Mask 0777 is the hard case: a plain mkdir with 0700 would leave mode 0, so the modes can't
    // come from the creating call alone. The mask belongs to the whole process and is put back as
    // soon as the channel exists.
    const mode_t old = ::umask(mask);
    const std::string name = ipctest::uniqueName();
    {
      ByteChannel ch(name.c_str(), 4);
      ::umask(old);
      EXPECT_EQ(modeOf(userDir), 0700u);
      EXPECT_EQ(modeOf(fixedDir), 0700u);
      EXPECT_EQ(modeOf(fixedDir + "/" + name), 0600u);
      EXPECT_EQ(modeOf(fixedDir + "/" + name + "Info"), 0600u);
    }
    ::umask(old);
  }
}

TEST_F(IpcFolderTest, ExistingWideFolderIsNarrowedTo0700) {
  ASSERT_EQ(::mkdir(userDir.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so the wide mode is set with
  // chmod.
  ASSERT_EQ(::chmod(userDir.c_str(), 0777), 0);
  ByteChannel ch(ipctest::uniqueName().c_str(), 4);
  EXPECT_EQ(modeOf(userDir), 0700u);
}

TEST_F(IpcFolderTest, SymlinkedFolderIsRefused) {
  struct Case {
    const char* level;
    std::string link;
  };
  const Case cases[] = {{"per-user folder", userDir}, {"fixed folder", fixedDir}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // remove_all deletes a symlink itself and not what it points to, so the folder behind the link
    // is removed separately.
    fs::remove_all(userDir);
    const std::string elsewhere = base + "/elsewhere";
    fs::remove_all(elsewhere);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // A link in the fixed folder's place needs a real parent; in the other case the link takes the
    // parent's own place.
    if (c.link == fixedDir) {
      ASSERT_EQ(::mkdir(userDir.c_str(), 0700), 0);
    }
    ASSERT_EQ(::symlink(elsewhere.c_str(), c.link.c_str()), 0);

    const std::string name = ipctest::uniqueName();
    EXPECT_TRUE(createThrows(name));
    EXPECT_EQ(openCode(name), KV_IPC_OPEN_FAILED);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was made through the link";
  }
}

TEST_F(IpcFolderTest, FolderOfAnotherOwnerIsRefused) {
  const std::string name = ipctest::uniqueName();
  { ByteChannel made(name.c_str(), 4); }  // the folders exist and are ours
  // Only the expected owner is changed, so the test needs no rights to give the folders away.
  KVIPCFolder::testOverrides().overrideOwner = true;
  KVIPCFolder::testOverrides().owner = ::geteuid() + 1;
  EXPECT_TRUE(createThrows(name));
  EXPECT_EQ(openCode(name), KV_IPC_OPEN_FAILED);
  EXPECT_FALSE(exists(fixedDir + "/" + name));
}

TEST_F(IpcFolderTest, UnusableUserIsRefused) {
  struct Case {
    const char* what;
    bool lookupFails;
    const char* user;
  };
  // In the first case the name "x" would be usable, so the refusal must come from the failed
  // lookup alone.
  const Case cases[] = {{"lookup failed", true, "x"}, {"empty", false, ""}, {"slash", false, "a/b"},
                        {"dot", false, "."},          {"dot dot", false, ".."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVIPCFolder::testOverrides().overrideUser = true;
    KVIPCFolder::testOverrides().userLookupFails = c.lookupFails;
    KVIPCFolder::testOverrides().userName = c.user;
    const std::string name = ipctest::uniqueName();
    EXPECT_EQ(openCode(name), KV_IPC_OPEN_FAILED);
    EXPECT_TRUE(createThrows(name));
    EXPECT_TRUE(KVIPCFolder::path().empty());
    EXPECT_TRUE(fs::is_empty(base)) << "no folder was made";
  }
}

TEST_F(IpcFolderTest, SegmentNamesMustStayInTheFolder) {
  for (const char* bad : {"", "a/b", "../escape", ".", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(createThrows(bad));
    EXPECT_EQ(openCode(bad), KV_IPC_OPEN_FAILED);
  }
  // From the fixed folder, "../escape" would land in the per-user folder, so that is where a stray
  // file would show.
  EXPECT_FALSE(exists(userDir + "/escape"));
}

TEST_F(IpcFolderTest, PlantedSymlinkSegmentIsRefusedOnOpen) {
  const std::string target = base + "/target";
  const std::string original(200, 'T');
  for (const char* suffix : {"", "Info"}) {
    SCOPED_TRACE(std::string("segment") + suffix);
    writeText(target, original);
    const std::string name = ipctest::uniqueName();
    // The host stays alive while one of its two files is swapped for a link, so the other segment
    // remains intact and the refusal is due to the link.
    ByteChannel host(name.c_str(), 4);
    const std::string seg = fixedDir + "/" + name + suffix;
    ASSERT_EQ(::unlink(seg.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), seg.c_str()), 0);
    EXPECT_EQ(openCode(name), KV_IPC_OPEN_FAILED);
    EXPECT_EQ(readAll(target), original);
  }
}

TEST_F(IpcFolderTest, CreateNeverWritesThroughAPlantedSymlink) {
  const std::string target = base + "/target";
  const std::string original(200, 'T');
  writeText(target, original);
  const std::string name = ipctest::uniqueName();
  { ByteChannel made(name.c_str(), 4); }
  for (const char* suffix : {"", "Info"}) {
    // The earlier channel left the folder in place but removed its segments, so both names are
    // free; symlink would fail on an existing name.
    ASSERT_EQ(::symlink(target.c_str(), (fixedDir + "/" + name + suffix).c_str()), 0);
  }
  {
    ByteChannel host(name.c_str(), 64);
    // If the channel had been mapped onto the target, these bytes would show up in it.
    std::memset(host.getDataPtr(), 'X', 64);
    struct stat st;
    // lstat looks at the entry itself; stat would follow a remaining link to the regular target
    // file and pass wrongly.
    ASSERT_EQ(::lstat((fixedDir + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(readAll(target), original);
}
