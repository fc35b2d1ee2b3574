// The trace object: line layout of both put forms, dumps that keep the whole
// trace, and the one writer's safe opening (0600, no links, own files).

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "shell/KvTrace.h"
#include "trace_test_util.h"

using tracetest::modeOf;
using tracetest::readFile;
using tracetest::TempDir;
using tracetest::writeFile;

namespace {

// The expected strings use the platform's own "%p" conversion, so they hold for whatever address a
// run gives and for however the platform spells a null pointer. The 32 characters fit "0x", 16 hex
// digits and the terminator, and snprintf cuts rather than overruns.
std::string pointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// At namespace scope the lambdas below can take its address without a capture, and the address
// stays the same from building the table to comparing the lines.
int gAnObject = 0;

TEST(KvTracePut, LineLayoutPerValueKind) {
  const void* constPointer = &gAnObject;
  struct Case {
    const char* name;
    // One case captures constPointer, so a plain function pointer would not do here.
    std::function<void(KvTrace&)> put;
    std::string line;
  };
  // The separator " - " goes between tag and value as it is, with no escaping: -1 under "code"
  // reads "code - -1", a tag may hold " - " itself, and an empty variant still leaves the
  // separator with its trailing space.
  const Case cases[] = {
      {"variant text", [](KvTrace& t) { t.put("KQ-Main()", QVariant(QStringLiteral("begin"))); }, "KQ-Main() - begin\n"},
      {"QString", [](KvTrace& t) { t.put("KQ-Main()", QStringLiteral("end")); }, "KQ-Main() - end\n"},
      {"literal goes as text", [](KvTrace& t) { t.put("KQ-MainWindow::doPreProcessing()", "begin"); },
       "KQ-MainWindow::doPreProcessing() - begin\n"},
      {"non-ASCII text as UTF-8", [](KvTrace& t) { t.put("Error", QStringLiteral("caf\u00e9")); },
       "Error - caf\xc3\xa9\n"},
      {"bytes", [](KvTrace& t) { t.put("KQ-Main() - Image IO image loading failed", QByteArray("bad file")); },
       "KQ-Main() - Image IO image loading failed - bad file\n"},
      {"integer", [](KvTrace& t) { t.put("KQ-main(), errorCode", 2008); }, "KQ-main(), errorCode - 2008\n"},
      {"negative integer", [](KvTrace& t) { t.put("code", -1); }, "code - -1\n"},
      {"double", [](KvTrace& t) { t.put("value", 0.02); }, "value - 0.02\n"},
      {"empty value", [](KvTrace& t) { t.put("tag", QVariant()); }, "tag - \n"},
      {"pointer", [](KvTrace& t) { t.put("KQ-Main(), get param from IPC - end", static_cast<void*>(&gAnObject)); },
       "KQ-Main(), get param from IPC - end - " + pointerText(&gAnObject) + "\n"},
      {"const pointer", [constPointer](KvTrace& t) { t.put("p", constPointer); }, "p - " + pointerText(&gAnObject) + "\n"},
      {"byte pointer is an address",
       [](KvTrace& t) { t.put("plane", reinterpret_cast<unsigned char*>(&gAnObject)); },
       "plane - " + pointerText(&gAnObject) + "\n"},
      {"null pointer", [](KvTrace& t) { t.put("p", static_cast<void*>(nullptr)); }, "p - " + pointerText(nullptr) + "\n"},
  };
  for (const Case& c : cases) {
    // A fresh trace per case makes the contents exactly one line; with a shared one, the earlier
    // cases' lines would stand in front.
    KvTrace trace;
    c.put(trace);
    EXPECT_EQ(trace.contents().toStdString(), c.line) << c.name;
  }
  // The platform's "%p" form is a hexadecimal address.
  EXPECT_EQ(pointerText(&gAnObject).rfind("0x", 0), 0u);
}

TEST(KvTracePut, LinesAccumulateInOrder) {
  KvTrace trace;
  // The time is given in whole seconds, yet the expected line ends in ".000": date values are
  // written with milliseconds.
  trace.put("KQ-Main() Ambrel 5 - begin", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
  trace.put("KQ-Main() - load Translator", "begin");
  trace.put("KQ-Main() - load Translator, end", QStringLiteral("de_DE"));
  EXPECT_EQ(trace.contents().toStdString(),
            "KQ-Main() Ambrel 5 - begin - 2024-01-02T03:04:05.000\n"
            "KQ-Main() - load Translator - begin\n"
            "KQ-Main() - load Translator, end - de_DE\n");
}

TEST(KvTracePut, GlobalHelperIsSafeWithoutTraceObject) {
  // The next call only tests the null case if no earlier test has left the global pointer set, so
  // the test stops here otherwise.
  ASSERT_EQ(gKvTrace_p, nullptr);
  kvTrace("tag", "lost");  // no trace object: nothing happens
  KvTrace trace;
  gKvTrace_p = &trace;
  kvTrace("tag", "kept");
  kvTrace("n", 3);
  // The trace is a local object, so the global pointer is cleared before it goes out of scope;
  // later tests would otherwise write through a dangling pointer.
  gKvTrace_p = nullptr;
  EXPECT_EQ(trace.contents().toStdString(), "tag - kept\nn - 3\n");
}

// ---- dumps -----------------------------------------------------------------

TEST(KvTraceDump, TwoDumpsBothHoldTheWholeTrace) {
  TempDir dir;
  KvTrace trace;
  trace.put("first", "line");
  ASSERT_TRUE(trace.saveToFile(QString::fromStdString(dir / "one.txt")));
  trace.put("second", "line");
  // The second dump comes after another line was added. It must still begin with "first - line",
  // which shows that saving does not empty the buffer or remember how far it had written.
  ASSERT_TRUE(trace.saveToFile(QString::fromStdString(dir / "two.txt")));
  EXPECT_EQ(readFile(dir / "one.txt"), "first - line\n");
  EXPECT_EQ(readFile(dir / "two.txt"), "first - line\nsecond - line\n");
  // The same path again: the contents are replaced, not appended.
  ASSERT_TRUE(trace.saveToFile(QString::fromStdString(dir / "one.txt")));
  EXPECT_EQ(readFile(dir / "one.txt"), "first - line\nsecond - line\n");
}

TEST(KvTraceDump, ReplacesLongerContents) {
  TempDir dir;
  // The old file has 4096 bytes and the new contents 12, so without truncation a long tail of 'x'
  // would remain behind the trace line.
  writeFile(dir / "old.txt", std::string(4096, 'x'));
  KvTrace trace;
  trace.put("tag", "short");
  ASSERT_TRUE(trace.saveToFile(QString::fromStdString(dir / "old.txt")));
  EXPECT_EQ(readFile(dir / "old.txt"), "tag - short\n");
}

TEST(KvTraceDump, FileHasModeOwnerOnly) {
  TempDir dir;
  // With an empty umask the mode comes through as requested at creation, so 0600 has to come from
  // the writer and not from a strict umask of the process.
  tracetest::UmaskGuard noMask(0);
  KvTrace trace;
  trace.put("tag", "value");
  ASSERT_TRUE(trace.saveToFile(QString::fromStdString(dir / "new.txt")));
  EXPECT_EQ(modeOf(dir / "new.txt"), 0600u);
  // An existing file with wider rights is narrowed before it gets the trace.
  writeFile(dir / "wide.txt", "old");
  ASSERT_EQ(::chmod((dir / "wide.txt").c_str(), 0666), 0);
  ASSERT_TRUE(trace.saveToFile(QString::fromStdString(dir / "wide.txt")));
  EXPECT_EQ(modeOf(dir / "wide.txt"), 0600u);
  EXPECT_EQ(readFile(dir / "wide.txt"), "tag - value\n");
}

TEST(KvTraceDump, PathThatCannotBeOpenedGivesTheStderrLine) {
  TempDir dir;
  writeFile(dir / "target.txt", "precious");
  ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ::mkdir((dir / "folder").c_str(), 0700);
  struct Case {
    std::string path;
    // The errno value the open has to fail with; strerror turns it into the text expected on
    // stderr.
    int error;
  };
  // ENOENT stands for a missing parent folder as well as for an empty path. ELOOP is what open
  // reports for a symbolic link in the last place when told not to follow it.
  const Case cases[] = {
      {dir / "missing/trace.txt", ENOENT},
      {"", ENOENT},  // a cancelled save dialog
      {dir / "folder", EISDIR},
      {dir / "link.txt", ELOOP},
      {dir / "fifo", ENXIO},  // no reader: refused at once, never waits
  };
  // All the failing saves share this trace, so the check at the end covers the buffer after every
  // one of them.
  KvTrace trace;
  trace.put("tag", "value");
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const bool saved = trace.saveToFile(QString::fromStdString(c.path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved) << c.path;
    // For the empty path the line has two spaces in a row, "Could not open  for writing", because
    // the path is inserted without quotes.
    EXPECT_EQ(err, "Could not open " + c.path + " for writing: " + std::strerror(c.error) + "\n") << c.path;
  }
  // The link was not followed and is still a link.
  EXPECT_EQ(readFile(dir / "target.txt"), "precious");
  // lstat describes the link itself; stat would follow it to target.txt and the S_ISLNK check
  // would fail.
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The buffer is untouched by the failures.
  EXPECT_EQ(trace.contents().toStdString(), "tag - value\n");
}

TEST(KvTraceDump, FileOfAnotherUserIsRefused) {
  // Root can open the file whatever its mode, so a refusal here must come from a check of the
  // owner and not from the kernel's permission check.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDir dir;
  writeFile(dir / "theirs.txt", "theirs");
  ASSERT_EQ(::chown((dir / "theirs.txt").c_str(), 65534, 65534), 0);
  KvTrace trace;
  trace.put("tag", "value");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(trace.saveToFile(QString::fromStdString(dir / "theirs.txt")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not open " + (dir / "theirs.txt") + " for writing: " + std::strerror(EPERM) + "\n");
  // Unchanged contents show that the owner is checked before anything is truncated.
  EXPECT_EQ(readFile(dir / "theirs.txt"), "theirs");
}

}  // namespace
