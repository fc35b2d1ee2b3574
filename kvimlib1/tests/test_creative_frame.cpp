// The creative-effect frame, through test entries built on it: the busy
// guard, the progress span, the clone, the two handler sets and the exits.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

// The third field turns the busy guard on and the fourth picks the cancellation exit. The specs
// that omit them get the defaults, which the kShort cases below show to be guarded with the short
// cancel exit.
constexpr KvCreativeSpec kShort{"kvTestShort", KvHandlerSet::Record};
constexpr KvCreativeSpec kNamed{"kvTestNamed", KvHandlerSet::Effect};
constexpr KvCreativeSpec kFullCancel{"kvTestFull", KvHandlerSet::Record, true, KvCancelExit::Full};
constexpr KvCreativeSpec kUnguarded{"kvTestUnguarded", KvHandlerSet::Record, false};
// The name itself ends in a space and a newline, while the handler lines of this set begin with
// "kvLensblur-". A thrown 103 therefore reads "kvLensblur \nkvLensblur-i 103\n" in the log.
constexpr KvCreativeSpec kLensBlur{"kvLensblur \n", KvHandlerSet::LensBlur};

// A test entry as an effect writes one: its null check, an optional failure,
// the full clone, then `steps` progress steps.
int testEntry(const KvCreativeSpec& spec, KVProgress* prog, KVPImage* in, KVPImage* out, int steps = 4,
              const std::function<void()>& fail = {}) {
  return kvRunCreative(spec, prog, [&](KvCreativeRun& run) -> int {
    // The check sits inside the callable, so a null image travels the same route as any other
    // throw and comes back as -6.
    if (!in || !out) throw "kvTest - !in_p || !out_p";
    // The injected failure has to come before the clone, because the handler test relies on the
    // output still being 0 wide afterwards.
    if (fail) fail();
    KVPImClone(in, out, 0);
    // Opening the span reports once by itself, so a callback sees this as call 1 and the first
    // step as call 2.
    run.progress.set(1.0f, steps);
    for (int i = 0; i < steps; ++i)
      if (run.progress.progress() == 0) return 0;
    return 1;
  });
}

// Counts callbacks; answers 0 (stop) from call number stopAt on.
struct Callbacks {
  int calls = 0;
  // A limit far above the handful of calls a test makes, so by default the callback lets the run
  // go on.
  int stopAt = 1 << 30;
  static int callback(int, int, void* user) {
    auto* c = static_cast<Callbacks*>(user);
    // The count goes up before the comparison: with stopAt 3, calls 1 and 2 answer 1 and call 3
    // answers 0.
    return ++c->calls >= c->stopAt ? 0 : 1;
  }
};

int timeEndCount(const std::string& ring) {
  int n = 0;
  // Each search restarts one character past the last hit, so the loop moves forward and ends when
  // nothing more is found.
  for (size_t at = ring.find("TIME END: "); at != std::string::npos; at = ring.find("TIME END: ", at + 1)) ++n;
  return n;
}

class CreativeFrame : public CreativeTest {
 protected:
  // Some tests compare the log from its first character without clearing it, so it must be empty
  // when a test body starts.
  void SetUp() override {
    in_.reset(kvKVPImageCreate(IMTYPE_16S, 24, 16, 3));
    // The output starts at 0 x 0, which lets a width of 0 prove later that the clone never ran.
    out_.reset(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    // The Mat is a header over the record's own memory, so setTo fills the image itself: 1000,
    // 2000 and 3000 for planes 0, 1 and 2.
    for (int p = 0; p < 3; ++p) cv::Mat(16, 24, CV_16SC1, in_->plane[p], in_->pitch).setTo(1000 * (p + 1));
    CreativeTest::SetUp();
  }

  Rec in_, out_;
};

}  // namespace

TEST_F(CreativeFrame, RefusedWhileBusyLogsOnlyItsNameAndTouchesNothing) {
  kvBusyFlag = 1;
  Callbacks cb;
  KVProgress prog{1000, 100000, Callbacks::callback, &cb, 50};
  // A refusal returns 1, the same value as a finished run, so only the log and the untouched data
  // tell the two apart.
  EXPECT_EQ(testEntry(kShort, &prog, in_.get(), out_.get()), 1);
  // The whole log is compared: a refused call writes neither a clone line nor TIME END.
  EXPECT_STREQ(getErrMsg(), "kvTestShort");
  EXPECT_EQ(prog.current, 50);
  EXPECT_EQ(prog.max, 100000);
  EXPECT_EQ(cb.calls, 0);
  EXPECT_EQ(out_->width, 0);
  EXPECT_EQ(kvBusyFlag.load(), 1);
}

TEST_F(CreativeFrame, RunsWithoutAProgressRecord) {
  ASSERT_EQ(testEntry(kShort, nullptr, in_.get(), out_.get()), 1) << getErrMsg();
  ASSERT_EQ(out_->width, 24);
  // The last sample of the last plane, so the copy must have reached the far corner of all 16 rows
  // and 24 columns.
  EXPECT_EQ(cv::Mat(16, 24, CV_16SC1, out_->plane[2], out_->pitch).at<short>(15, 23), 3000);
  const std::string ring = getErrMsg();
  // rfind with position 0 can only match at the start, which makes it a prefix test. The name is
  // logged without a separator, so the clone's line follows it directly.
  EXPECT_EQ(ring.rfind("kvTestShortKVPImClone-", 0), 0u) << ring;
  EXPECT_EQ(timeEndCount(ring), 1);
  EXPECT_EQ(ring.back(), '\n');
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

// Each thrown kind under both sets: the exact line, then TIME END, -6.
TEST_F(CreativeFrame, HandlerSetsWriteTheirLines) {
  // The order here must match the order of lines[5] below, since one index k picks both the throw
  // and its expected text.
  const std::function<void()> throws[] = {
      [] { CV_Error(cv::Error::StsNoMem, "x"); }, [] { CV_Error(cv::Error::StsAssert, "x"); },
      [] { throw "kvTest - in_p->type != 16S"; }, [] { throw 103; },
      [] { throw std::string("other"); },
  };
  const struct {
    const KvCreativeSpec* spec;
    const char* lines[5];
  } sets[] = {
      {&kShort,
       {"insufficient memory\n", "KVC Error Code-v -212\n", "kvTest - in_p->type != 16S", "KV Error Code-i 103\n",
        "KV Error Code-u"}},
      {&kNamed,
       {"kvTestNamed TERR - OCV: not enough memory\n", "kvTestNamed TERR - OCV Error: -212\n",
        "kvTestNamed TERR -(char*): kvTest - in_p->type != 16S\n", "kvTestNamed TERR -(int): 103\n",
        "kvTestNamed TERR - (...)\n"}},
      {&kLensBlur,
       {"kvLensblur-insufficient memory\n", "kvLensblur-v -212\n", "kvTest - in_p->type != 16S",
        "kvLensblur-i 103\n", "kvLensblur-u"}},
  };
  for (const auto& set : sets)
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(std::string(set.spec->name) + " kind " + std::to_string(k));
      clearErrMsg();
      // A start of 10 and a range of 100 must end at 110 even though the body throws before it
      // opens its steps.
      KVProgress prog{100, 1000, nullptr, nullptr, 10};
      EXPECT_EQ(testEntry(*set.spec, &prog, in_.get(), out_.get(), 4, throws[k]), -6);
      const std::string ring = getErrMsg();
      // The entry logs its name first and the handler line follows. For kNamed and 103 the log
      // starts "kvTestNamedkvTestNamed TERR -(int): 103\nTIME END: ".
      EXPECT_EQ(ring.rfind(std::string(set.spec->name) + set.lines[k] + "TIME END: ", 0), 0u) << ring;
      EXPECT_EQ(timeEndCount(ring), 1);
      EXPECT_EQ(kvBusyFlag.load(), 0);
      EXPECT_EQ(prog.current, 110);
      EXPECT_EQ(out_->width, 0) << "a failure before the clone leaves the output untouched";
    }
}

// Whatever the exit, the record ends at start + range and the flag is clear;
// only the full cancellation form calls CProgMsg::done and logs TIME END.
TEST_F(CreativeFrame, ExitsEndTheSpanAndClearTheFlag) {
  const struct {
    const char* what;
    const KvCreativeSpec* spec;
    int stopAt;  // callback number that answers 0
    bool nullInput;
    int rc;
    // A normal run makes 1 + 4 + 1 = 6 calls. With stopAt 3 the second step is refused, which
    // leaves 3 calls, or 4 when the full form adds done. The failing case throws before set and
    // makes none.
    int callbacks;  // set, four steps, done
    int timeEnds;
  } cases[] = {
      {"normal", &kShort, 1 << 30, false, 1, 6, 1},
      {"short cancel", &kShort, 3, false, 0, 3, 0},
      {"full cancel", &kFullCancel, 3, false, 0, 4, 1},
      {"failure", &kShort, 1 << 30, true, -6, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearErrMsg();
    Callbacks cb;
    cb.stopAt = c.stopAt;
    // The span runs from 200 to 200 + 1000 = 1200. The maximum starts lower, at 500, and is
    // expected to be raised to that same end.
    KVProgress prog{1000, 500, Callbacks::callback, &cb, 200};
    EXPECT_EQ(testEntry(*c.spec, &prog, c.nullInput ? nullptr : in_.get(), out_.get()), c.rc);
    EXPECT_EQ(prog.current, 1200);
    EXPECT_EQ(prog.max, 1200);
    EXPECT_EQ(cb.calls, c.callbacks);
    EXPECT_EQ(timeEndCount(getErrMsg()), c.timeEnds) << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  // After a cancel the next call runs.
  EXPECT_EQ(testEntry(kShort, nullptr, in_.get(), out_.get()), 1);
}

// The unguarded steps neither log their name nor test the flag, and leave it
// as they found it on every exit (a nested run stays refused).
TEST_F(CreativeFrame, UnguardedEntryLeavesTheFlagAsFound) {
  // With the flag at 1 a guarded entry would be refused. This one must still run and leave the 1
  // for the outer run that owns it.
  for (unsigned char flag : {0, 1})
    for (bool fails : {false, true}) {
      SCOPED_TRACE(std::to_string(flag) + (fails ? " failing" : " done"));
      clearErrMsg();
      kvBusyFlag = flag;
      const int rc = testEntry(kUnguarded, nullptr, fails ? nullptr : in_.get(), out_.get());
      EXPECT_EQ(rc, fails ? -6 : 1);
      EXPECT_EQ(kvBusyFlag.load(), flag);
      const std::string ring = getErrMsg();
      EXPECT_EQ(ring.find("kvTestUnguarded"), std::string::npos) << ring;
      EXPECT_EQ(timeEndCount(ring), 1);
      // Without the entry's name in front, the clone's line is the first thing in the log. The
      // failing run throws before the clone and has no such line.
      if (!fails) {
        EXPECT_EQ(ring.rfind("KVPImClone-", 0), 0u) << ring;
      }
    }
}

TEST_F(CreativeFrame, CloneLineAndCloneFailures) {
  char line[256];
  // The expected line is built before the call because the clone logs the output as it found it,
  // still 0 x 0, and the call then changes those fields. The image count is also the one from
  // before the call.
  std::snprintf(line, sizeof line, "KVPImClone-%p-%p-%d %d %d %d %d %d %d %d %d\n", (void*)in_.get(),
                (void*)out_.get(), IMTYPE_16S, 24, 16, 3, out_->type, out_->width, out_->height, out_->numPlane,
                kvImageCount());
  ASSERT_EQ(testEntry(kShort, nullptr, in_.get(), out_.get()), 1);
  EXPECT_EQ(std::string(getErrMsg()).rfind(std::string("kvTestShort") + line, 0), 0u) << getErrMsg();

  KVPImage typeless{};
  Rec noWidth(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  // Raising the height leaves the width as the only zero dimension, so the case tests the width
  // alone.
  noWidth->height = 16;
  const struct {
    const char* what;
    KVPImage* input;
    const char* text;
  } cases[] = {
      {"type 0", &typeless, "incompatible type"},
      {"width 0", noWidth.get(),
       "KVPImClone - 0 >= kvKVPImageReAlloc(out_p, in_p->type,in_p->width,in_p->height,in_p->numPlane)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearErrMsg();
    EXPECT_EQ(testEntry(kShort, nullptr, c.input, out_.get()), -6);
    // The text is searched for anywhere, since other lines may stand before it, but TIME END must
    // follow it at once: this handler set adds no newline to a thrown string.
    EXPECT_NE(std::string(getErrMsg()).find(std::string(c.text) + "TIME END: "), std::string::npos) << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}
