// Error ring, load-time set-up and the entry frame.

#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "kvimlib.h"
#include "platform/ipp_core.h"
#include "src/veltocom.h"

namespace {
std::string fill(size_t n) {
  std::string s(n, ' ');
  // Since 7 and 26 share no factor, the text runs through all 26 letters before it repeats.
  // Neighbouring bytes therefore differ, and a read that is off by one byte fails the comparison.
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7) % 26);
  return s;
}

// The text goes over as a C string, so it would end at the first zero byte; fill() yields letters
// only, so its full length is appended.
void appendAll(const std::string& s) { kvAppendErrMsg(s.c_str()); }

// A read gives back at most 40959 bytes, one less than the 40960 at which the write index returns
// to zero. The cases sit on both sides of that edge: 40959 bytes come back whole, while 40960 lose
// their oldest byte.
struct RingCase {
  size_t appended;
  size_t expectLen;
};

class RingTable : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingTable, ReadReturnsNewestBytesInOrder) {
  clearErrMsg();
  const auto c = GetParam();
  const std::string s = fill(c.appended);
  appendAll(s);
  const std::string got = getErrMsg();
  ASSERT_EQ(got.size(), c.expectLen);
  // For 100000 bytes the expected text starts at offset 100000 - 40959 = 59041, the newest part of
  // the input.
  EXPECT_EQ(got, s.substr(s.size() - c.expectLen));
  // A second read returns the same text.
  EXPECT_EQ(std::string(getErrMsg()), got);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingTable,
                         ::testing::Values(RingCase{0, 0}, RingCase{40959, 40959}, RingCase{40960, 40959},
                                           RingCase{100000, 40959}),
                         [](const ::testing::TestParamInfo<RingCase>& i) {
                           // The name is built from the size alone, so each case needs a different
                           // appended value; gtest rejects duplicate names within a suite.
                           return "Appended" + std::to_string(i.param.appended);
                         });
}  // namespace

TEST(ErrRing, EmptyAfterClear) {
  kvAppendErrMsg("something");
  clearErrMsg();
  EXPECT_STREQ(getErrMsg(), "");
  EXPECT_EQ(kvErrRingWriteIndex(), 0u);
  EXPECT_FALSE(kvErrRingWrapped());
}

// The write index is 0 for an empty ring and for one filled exactly once, so only the wrapped flag
// tells the two apart.
TEST(ErrRing, ExactlyFullRingWraps) {
  clearErrMsg();
  appendAll(fill(40960));
  EXPECT_EQ(kvErrRingWriteIndex(), 0u);
  EXPECT_TRUE(kvErrRingWrapped());
}

TEST(ErrRing, OneMoreByteAfterAWrappedReadDropsTheOldest) {
  clearErrMsg();
  const std::string s = fill(100000);
  appendAll(s);
  const std::string first = getErrMsg();
  // Appending 100000 bytes to a cleared ring would leave the index at 100000 mod 40960 = 18080.
  // Finding 40959 shows that getErrMsg() moves the write index, so a read is not free of side
  // effects on the ring.
  EXPECT_EQ(kvErrRingWriteIndex(), 40959u);
  kvAppendErrMsg("Z");
  EXPECT_TRUE(kvErrRingWrapped());
  const std::string second = getErrMsg();
  EXPECT_EQ(second, first.substr(1) + "Z");
}

TEST(ErrRing, WrappedRingWithIndexAtLastByteReadsFromZero) {
  clearErrMsg();
  // 40960 + 40959 bytes: wrapped, write index 40959.
  const std::string s = fill(40960 + 40959);
  appendAll(s);
  ASSERT_TRUE(kvErrRingWrapped());
  ASSERT_EQ(kvErrRingWriteIndex(), 40959u);
  EXPECT_EQ(std::string(getErrMsg()), s.substr(s.size() - 40959));
}

TEST(LibrarySetup, ThreadClampAndCpuCount) {
  const struct { int in, out; } clamp[] = {{0, 1}, {-3, 1}, {1, 1}, {6, 6}, {8, 6}, {64, 6}};
  for (auto c : clamp) EXPECT_EQ(kvClampThreads(c.in), c.out) << c.in;
  // A processor count above 32 is not clamped but replaced by 1, as are a negative answer and a
  // failed query. Zero passes through unchanged.
  const struct { bool ok; long answer; int out; } cpu[] = {
      {true, 33, 1}, {true, -1, 1}, {true, 0, 0}, {true, 32, 32}, {true, 8, 8}, {false, 8, 1}};
  for (auto c : cpu) EXPECT_EQ(kvCpuCountFrom(c.ok, c.answer), c.out) << c.answer;
  EXPECT_GE(kvCpuCount(), 1);
}

// Without a usable VELTO_THREADS the count is the processors within
// OpenMP's maximum, clamped to 1..6; a whole number of 1 or more replaces it,
// up to the processors.
TEST(LibrarySetup, LoadThreadsFollowTheSettingUpToTheProcessors) {
  // A usable setting overrides the OpenMP maximum and the limit of 6: with 8 processors and a
  // maximum of 2, "8" gives 8. A number too large to hold counts as unusable, hence 6 and not 15
  // in the last case. With no processors reported the result is still 1.
  const struct {
    int cores, ompMax;
    const char* setting;
    int out;
  } cases[] = {{8, 8, nullptr, 6},  {8, 8, "", 6},     {8, 8, "0", 6},    {8, 8, "-2", 6}, {8, 8, "8x", 6},
               {8, 8, "x", 6},      {4, 8, nullptr, 4}, {8, 3, nullptr, 3}, {8, 8, "8", 8}, {8, 2, "8", 8},
               {8, 8, "12", 8},     {8, 8, "1", 1},     {0, 8, "5", 1},    {15, 15, "99999999999999999999", 6}};
  for (const auto& c : cases)
    EXPECT_EQ(kvLoadThreads(c.cores, c.ompMax, c.setting), c.out)
        << c.cores << " cores, OpenMP " << c.ompMax << ", setting " << (c.setting ? c.setting : "(none)");
}

// Set-up takes the processors the process may run on (its affinity mask, as
// under taskset) and stays within OpenMP's maximum (OMP_NUM_THREADS); the
// primitives' row loops stay within the OpenMP maximum of the moment.
TEST(LibrarySetup, ThreadCountFollowsAffinityAndOpenMP) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int savedThreads = omp_get_max_threads(), savedIpp = ippGetNumThreads();
  cpu_set_t one;
  CPU_ZERO(&one);
  // Pick the first processor from the saved mask, since processor 0 may not be among those allowed
  // to this process.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(ippGetNumCoresOnDie(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(ippGetNumCoresOnDie(), CPU_COUNT(&saved));

  // The maximum has to be set before kvLibraryInit(), which takes its count from it. On a machine
  // with one allowed processor the expected count falls to 1.
  omp_set_num_threads(2);
  kvLibraryInit();
  EXPECT_EQ(ippGetNumThreads(), std::min(2, CPU_COUNT(&saved)));
  EXPECT_EQ(omp_get_max_threads(), std::min(2, CPU_COUNT(&saved)));
  EXPECT_EQ(cv::getNumThreads(), ippGetNumThreads());
  // These counts outlive the test, so put them back for the tests that follow.
  ippSetNumThreads(savedIpp);
  omp_set_num_threads(savedThreads);
}

TEST(LibrarySetup, DenormalProductReadsZeroOnLoadingThread) {
  // The product, about 1e-40, lies below the smallest normal float (about 1.2e-38) and reads as
  // zero only if denormals are flushed. The volatile variables force the multiplication to happen
  // at run time, under the thread's floating-point mode.
  volatile float a = 1e-30f, b = 1e-10f;
  volatile float p = a * b;
  EXPECT_EQ(p, 0.0f);
}

TEST(LibrarySetup, StubsReturnZero) {
  EXPECT_EQ(kvSetupLib(-1, 0), 0);
  EXPECT_EQ(setDebugTrace(1, 2), 0);
}

TEST(Timer, ReadingDoesNotRestart) {
  kvTimerStart();
  const double a = kvTimerElapsed();
  const double b = kvTimerElapsed();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
}

// ---- entry frame --------------------------------------------------------------

TEST(EntryFrame, BusyCallReturnsOneAndAppendsOnlyItsName) {
  clearErrMsg();
  KVPImage* in = kvKVPImageCreate(IMTYPE_8U, 8, 8, 1);
  KVPImage* out = kvKVPImageCreate(IMTYPE_8U, 0, 0, 1);
  // Clear again after creating the images, so that the exact comparison below sees only what the
  // resize call appends.
  clearErrMsg();
  kvBusyFlag = 1;
  // A refused call returns 1, the same value a normal run can give, so the ring text and the
  // untouched output width are what show that the body never ran.
  EXPECT_EQ(kvKVPImageResize(in, out, 4, 4), 1);
  EXPECT_STREQ(getErrMsg(), "kvKVPImageResize");
  EXPECT_EQ(out->width, 0);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  kvBusyFlag = 0;
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}

TEST(EntryFrame, CancelReturnsZeroClearsFlagAndAdvancesProgressByItsRange) {
  clearErrMsg();
  // Progress starts at 1000 with a range of 200, so the span ends at 1200. The maximum of 500 is
  // lower than that and is raised to match.
  KVProgress prog{1000, 500, nullptr, nullptr, 200};
  const int rc = kvRunExport(kvEffectFrame("kvTestEffect"), &prog, [] { return 0; });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_EQ(prog.current, 1200);
  EXPECT_EQ(prog.max, 1200);
  const std::string ring = getErrMsg();
  // rfind with position 0 tests for a prefix; what follows it is left unchecked.
  EXPECT_EQ(ring.rfind("kvTestEffectTIME END: ", 0), 0u) << ring;
  // The next call runs normally.
  EXPECT_EQ(kvRunExport(kvEffectFrame("kvTestEffect"), nullptr, [] { return 1; }), 1);
}

// The span's end is fixed at entry: a body that rewrites the record's range
// (as the full denoiser does with its layers' shares) does not move it.
TEST(EntryFrame, SpanEndsWhereItWasFixedAtEntry) {
  // The three exits are a normal return, a cancel and a thrown text. All must end at 1000 + 300 =
  // 1300, whereas adding up the rewritten fields would give 44768.
  for (int exit : {1, 0, -6}) {
    KVProgress prog{1000, 100000, nullptr, nullptr, 300};
    const int rc = kvRunExport(kvEffectFrame("kvTestEffect"), &prog, [&] {
      prog.range = 44766;
      prog.current = 2;
      if (exit == -6) throw "kvTestEffect - failed";
      return exit;
    });
    EXPECT_EQ(rc, exit);
    EXPECT_EQ(prog.current, 1300) << exit;
  }
}

TEST(EntryFrame, ResizeCheckFailureLogsNameTextAndClosingLine) {
  clearErrMsg();
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, 10, 10, 3);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  clearErrMsg();
  // A width of 1 is enough to fail the check, although the height of 500 is valid.
  EXPECT_EQ(kvKVPImageResize(in, out, 1, 500), -6);
  const std::string ring = getErrMsg();
  // The name appears twice because the frame writes it first and the thrown text begins with it
  // too.
  EXPECT_EQ(ring.rfind("kvKVPImageResizekvKVPImageResize - outWidth <=1 || outHeight<=1TIME END: ", 0), 0u) << ring;
  EXPECT_EQ(kvBusyFlag.load(), 0);
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}

namespace {
// A type that no specific handler can name, so it ends up in the catch-all.
struct Odd {};
struct HandlerCase {
  KvHandlerSet set;
  int kind;  // 0 cv -4, 1 cv other, 2 text, 3 int, 4 other, 5 an int of 1000 or more
  const char* line;
  int rc;
};

// Every case throws, so none falls through and no value is returned; the int return type only lets
// the call serve as a frame body.
int throwKind(int kind) {
  switch (kind) {
    case 0: CV_Error(cv::Error::StsNoMem, "oom");
    case 1: CV_Error(cv::Error::StsAssert, "assert");
    case 2: throw "some - condition";
    case 3: throw 102;
    case 5: throw 1200;
    default: throw Odd{};
  }
}
}  // namespace

TEST(EntryFrame, HandlerSetsWriteTheirLinesAndCodes) {
  const HandlerCase cases[] = {
      {KvHandlerSet::Effect, 0, "fx TERR - OCV: not enough memory\n", -6},
      {KvHandlerSet::Effect, 1, "fx TERR - OCV Error: -212\n", -6},
      {KvHandlerSet::Effect, 2, "fx TERR -(char*): some - condition\n", -6},
      {KvHandlerSet::Effect, 3, "fx TERR -(int): 102\n", -6},
      {KvHandlerSet::Effect, 4, "fx TERR - (...)\n", -6},
      {KvHandlerSet::Record, 0, "insufficient memory\n", -6},
      {KvHandlerSet::Record, 1, "KVC Error Code-v -212\n", -6},
      {KvHandlerSet::Record, 2, "some - condition", -6},
      {KvHandlerSet::Record, 3, "KV Error Code-i 102\n", -6},
      {KvHandlerSet::Record, 4, "KV Error Code-u", -6},
      {KvHandlerSet::Conversion, 0, "", -1000},
      {KvHandlerSet::Conversion, 2, "some - condition", -6},
      {KvHandlerSet::Conversion, 3, "", 102 - 1000},
      {KvHandlerSet::Conversion, 4, "", -1000},
      {KvHandlerSet::Grain, 0, "insufficient memory", -6},
      {KvHandlerSet::Grain, 1, "insufficient memory", -6},
      {KvHandlerSet::Grain, 2, "some - condition", -6},
      {KvHandlerSet::Grain, 3, "", 102 - 1000},
      {KvHandlerSet::Grain, 4, "", -1000},
      {KvHandlerSet::Grain, 5, "", -1000},
  };
  // Conversion and Grain turn a thrown int into a code by subtracting 1000, so 102 gives -898. For
  // Grain, 1200 would come out as a positive 200, and -1000 is returned instead.
  for (const auto& c : cases) {
    clearErrMsg();
    // With this spec the frame adds no name or closing line of its own, so the ring must equal the
    // handler's text exactly.
    const KvFrameSpec spec{"fx", false, KvBusyMode::TestAndSet, false, c.set};
    const int rc = kvRunExport(spec, nullptr, [&] { return throwKind(c.kind); });
    EXPECT_EQ(rc, c.rc) << c.line;
    EXPECT_STREQ(getErrMsg(), c.line);
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

TEST(EntryFrame, PreservingVariantLeavesTheFlagAsFound) {
  clearErrMsg();
  KVPImage* in = kvKVPImageCreate(IMTYPE_8U, 4, 4, 1);
  KVPImage* out = kvKVPImageCreate(IMTYPE_8U, 0, 0, 1);
  // Both starting values are needed: a frame that cleared the flag on exit would fail the first
  // check, and one that left it set would fail the second.
  kvBusyFlag = 1;
  EXPECT_EQ(kvKVPImageClone(in, out, 0), 1);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  kvBusyFlag = 0;
  EXPECT_EQ(kvKVPImageClone(in, out, 0), 1);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}
