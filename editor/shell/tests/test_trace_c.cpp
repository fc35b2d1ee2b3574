// The C-level trace: the KVTRACE switch, the per-user file, the header,
// the four line forms, and files or folders planted in the trace's place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "shell/kvtrace_c.h"
#include "trace_test_util.h"

using tracetest::EnvGuard;
using tracetest::exists;
using tracetest::modeOf;
using tracetest::ownerOf;
using tracetest::readFile;
using tracetest::TempDir;
using tracetest::writeFile;

namespace {

// A final newline adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb". Callers that
// care about the last newline have to look at the text itself.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every case gets its own cache folder, and the switch set.
class CTrace : public ::testing::Test {
 protected:
  // The order of these members matters: cacheVar is built from the path of home, so home comes
  // first, and it is destroyed last, after the variables have been given up.
  TempDir home;
  // The folder "cache" is only named here, not made. The trace has to create it, and the test with
  // the switch unset relies on it being absent.
  EnvGuard cacheVar{"XDG_CACHE_HOME", home / "cache"};
  EnvGuard switchVar{"KVTRACE", std::string("1")};
  // Put together by hand and not through kvTraceUserFilePath, so the tests check that function
  // against an independent value.
  std::string folder() const { return home / "cache/VeltoLabs/kvtrace"; }
  std::string file() const { return folder() + "/kvtrace.txt"; }
};

TEST_F(CTrace, UnsetSwitchWritesNothing) {
  // This overrides the fixture's "1" for this case only. The calls below return 0 although nothing
  // is written, so a caller cannot tell a switched-off trace from a working one.
  EnvGuard off("KVTRACE", std::nullopt);
  EXPECT_EQ(KVTRACE_INIT("T"), 0);
  EXPECT_EQ(KVTRACE("T", "text"), 0);
  EXPECT_EQ(KVTRACE("T", 1), 0);
  EXPECT_EQ(KVTRACE("T", 1.5), 0);
  EXPECT_EQ(KVTRACE("T", static_cast<const void*>(&off)), 0);
  EXPECT_FALSE(exists(home / "cache"));  // not even the folder is made
}

TEST_F(CTrace, PathsFollowTheCacheFolder) {
  char path[512];
  ASSERT_EQ(kvTraceUserFilePath(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), file());
  char tiny[8];
  // Eight bytes cannot hold the path; the call has to report that with -1 and not pass off a
  // shortened path as a success.
  EXPECT_EQ(kvTraceUserFilePath(tiny, sizeof tiny), -1);
  // A relative cache variable is ignored: the home folder's .cache serves.
  EnvGuard relative("XDG_CACHE_HOME", std::string("relative/cache"));
  // HOME has to point into the temporary folder before the next calls, since the fallback would
  // otherwise write below the real user's .cache. The same process now expects a different path
  // than before, so the path must follow the environment at each call.
  EnvGuard homeVar("HOME", home.path());
  ASSERT_EQ(kvTraceUserFilePath(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), home / ".cache/VeltoLabs/kvtrace/kvtrace.txt");
  EXPECT_EQ(KVTRACE("T", "via home"), 0);
  EXPECT_EQ(readFile(home / ".cache/VeltoLabs/kvtrace/kvtrace.txt"), "T - via home\n");
}

TEST_F(CTrace, InitTruncatesAndLaterCallsAppend) {
  // A line can be written without an earlier KVTRACE_INIT: the file is created then and holds no
  // header.
  ASSERT_EQ(KVTRACE("old", "session"), 0);
  ASSERT_EQ(readFile(file()), "old - session\n");
  ASSERT_EQ(KVTRACE_INIT("EditPlugin"), 0);
  ASSERT_EQ(KVTRACE("EditPlugin", "beginEditSession"), 0);
  ASSERT_EQ(KVTRACE("EditPlugin", "editWindow"), 0);
  const std::vector<std::string> got = lines(readFile(file()));
  // 11 header lines and the two lines written after them; "old - session" is gone.
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[0], "EditPlugin new session");
  EXPECT_EQ(got[11], "EditPlugin - beginEditSession");
  EXPECT_EQ(got[12], "EditPlugin - editWindow");
  // A second start empties the file again.
  ASSERT_EQ(KVTRACE_INIT("again"), 0);
  EXPECT_EQ(lines(readFile(file())).size(), 11u);
}

TEST_F(CTrace, HeaderLines) {
  ASSERT_EQ(KVTRACE_INIT("Title"), 0);
  const std::string text = readFile(file());
  // lines() cannot show a missing last newline, and without it the first traced line would be
  // glued to the header's closing rule.
  ASSERT_EQ(text.back(), '\n');
  const std::vector<std::string> got = lines(text);
  ASSERT_EQ(got.size(), 11u);
  // The expected values are asked from the system here as well, so the test holds on any machine.
  // Where no such value is at hand, as for the model, only the label is compared.
  struct utsname un;
  ASSERT_EQ(::uname(&un), 0);
  EXPECT_EQ(got[0], "Title new session");
  EXPECT_EQ(got[1], "System Information");
  EXPECT_EQ(got[2], std::string(18, '='));
  EXPECT_EQ(got[3], std::string("Processor Architecture: ") + un.machine);
  EXPECT_EQ(got[4].rfind("Model: ", 0), 0u);
  EXPECT_EQ(got[5], std::string("OS Release: ") + un.release);
  EXPECT_EQ(got[6], "Number of CPUs: " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)));
  // Numbers, cut to 32 bits like every numeric header value.
  for (int i : {7, 8, 9}) {
    // Index 7 is the frequency, and 8 and 9 are two separate lines with the same memory label.
    const std::string label = i == 7 ? "CPU Frequency: " : "Physical Memory: ";
    ASSERT_EQ(got[i].rfind(label, 0), 0u) << got[i];
    const std::string number = got[i].substr(label.size());
    ASSERT_FALSE(number.empty());
    // A minus sign is allowed because of the cut to 32 bits: 3221225472, for instance, read as a
    // signed 32-bit number is -1073741824.
    EXPECT_EQ(number.find_first_not_of("-0123456789"), std::string::npos) << got[i];
  }
  EXPECT_EQ(got[10], std::string(18, '='));
}

TEST_F(CTrace, EachFormHasItsLineFormat) {
  int object = 0;
  char expectedPointer[64];
  std::snprintf(expectedPointer, sizeof expectedPointer, "ptr - %p", static_cast<void*>(&object));
  char mutableText[] = "mutable";
  // A typed variable keeps the argument a text, so the null goes through the text form and appears
  // as "(null)".
  const char* nullText = nullptr;
  ASSERT_EQ(KVTRACE("ptr", static_cast<void*>(&object)), 0);
  ASSERT_EQ(KVTRACE("dbl", 1.5), 0);
  // Doubles have an exponent and six decimals: -0.000125 is -1.25 times 10 to the power -4, hence
  // "-1.250000e-04".
  ASSERT_EQ(KVTRACE("dbl", -0.000125), 0);
  ASSERT_EQ(KVTRACE("txt", "a text"), 0);
  ASSERT_EQ(KVTRACE("txt", mutableText), 0);  // a char* is a text, not an address
  ASSERT_EQ(KVTRACE("txt", nullText), 0);
  ASSERT_EQ(KVTRACE("int", -7), 0);
  ASSERT_EQ(KVTRACE("int", 2147483647), 0);
  // No KVTRACE_INIT ran, so these eight lines are the whole file, in the order of the calls.
  const std::vector<std::string> expected = {
      expectedPointer, "dbl - 1.500000e+00", "dbl - -1.250000e-04", "txt - a text", "txt - mutable",
      "txt - (null)",  "int - -7",           "int - 2147483647",
  };
  EXPECT_EQ(lines(readFile(file())), expected);
}

TEST_F(CTrace, FolderAndFileAreTheUsersOwn) {
  tracetest::UmaskGuard noMask(0);
  ASSERT_EQ(KVTRACE("tag", "value"), 0);
  EXPECT_EQ(ownerOf(folder()), ::geteuid());
  EXPECT_EQ(ownerOf(file()), ::geteuid());
  EXPECT_EQ(modeOf(folder()), 0700u);
  // The level above the trace folder is created by the same call and has to be just as private.
  EXPECT_EQ(modeOf(home / "cache/VeltoLabs"), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
  // Wider rights left on an existing folder and file are narrowed.
  ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(file().c_str(), 0666), 0);
  ASSERT_EQ(KVTRACE_INIT("tag"), 0);
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(CTrace, LinkInPlaceOfTheFileIsNotFollowed) {
  // This call only builds the folders, so that a link can then take the place of the file.
  ASSERT_EQ(KVTRACE("make", "folder"), 0);
  ASSERT_EQ(::unlink(file().c_str()), 0);
  writeFile(home / "victim.txt", "precious");
  ASSERT_EQ(::symlink((home / "victim.txt").c_str(), file().c_str()), 0);
  // A write that is refused still returns 0. The append and the init are both tried because a
  // followed link would let the first add to the victim file and the second empty it.
  EXPECT_EQ(KVTRACE("tag", "value"), 0);
  EXPECT_EQ(KVTRACE_INIT("tag"), 0);
  EXPECT_EQ(readFile(home / "victim.txt"), "precious");
  // A dangling link does not create its target either.
  ASSERT_EQ(::unlink(file().c_str()), 0);
  // Creating a file through a dangling link would make the link's target, so the absence of
  // created.txt is the proof here.
  ASSERT_EQ(::symlink((home / "created.txt").c_str(), file().c_str()), 0);
  EXPECT_EQ(KVTRACE("tag", 1), 0);
  EXPECT_FALSE(exists(home / "created.txt"));
}

TEST_F(CTrace, LinkInPlaceOfTheFolderIsNotFollowed) {
  // The parents are made by hand, because a first KVTRACE would create the trace folder itself and
  // leave no free name for the link.
  ASSERT_EQ(::mkdir((home / "cache").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / "cache/VeltoLabs").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((home / "elsewhere").c_str(), folder().c_str()), 0);
  EXPECT_EQ(KVTRACE("tag", "value"), 0);
  EXPECT_EQ(KVTRACE_INIT("tag"), 0);
  EXPECT_FALSE(exists(home / "elsewhere/kvtrace.txt"));
}

TEST_F(CTrace, FifoInPlaceOfTheFileDoesNotBlock) {
  ASSERT_EQ(KVTRACE("make", "folder"), 0);
  ASSERT_EQ(::unlink(file().c_str()), 0);
  // Nobody reads from this fifo, and a plain open for writing waits until somebody does. If the
  // calls below opened it that way, the test would hang instead of failing.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(KVTRACE("tag", "value"), 0);
  EXPECT_EQ(KVTRACE_INIT("tag"), 0);
}

TEST_F(CTrace, FolderOrFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  ASSERT_EQ(KVTRACE("mine", "line"), 0);
  ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
  EXPECT_EQ(KVTRACE("tag", "value"), 0);
  EXPECT_EQ(KVTRACE_INIT("tag"), 0);
  EXPECT_EQ(readFile(file()), "mine - line\n");
  // The foreign file is removed first, so that the owner of the folder is the only reason left to
  // refuse, and a new file would show up in the last check.
  ASSERT_EQ(::unlink(file().c_str()), 0);
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(KVTRACE("tag", "value"), 0);
  EXPECT_FALSE(exists(file()));
}

TEST(KvTraceFileOpen, RefusesBadArguments) {
  EXPECT_EQ(kvTraceFileOpen(nullptr, KV_TRACE_APPEND), -1);
  TempDir dir;
  // Without a mode flag the call has to fail before it opens anything, since the next check finds
  // no file.
  EXPECT_EQ(kvTraceFileOpen((dir / "x").c_str(), 0), -1);
  EXPECT_FALSE(exists(dir / "x"));
  // Append keeps what is there.
  writeFile(dir / "a", "one\n");
  const int fd = kvTraceFileOpen((dir / "a").c_str(), KV_TRACE_APPEND);
  ASSERT_GE(fd, 0);
  // The length 4 counts "two\n" without its terminator, and the result 0 means success, not a
  // number of bytes. The descriptor belongs to the caller, who closes it.
  ASSERT_EQ(kvTraceFileWrite(fd, "two\n", 4), 0);
  ::close(fd);
  EXPECT_EQ(readFile(dir / "a"), "one\ntwo\n");
}

}  // namespace
