// Host mode in one process: the test plays the host (it creates and fills
// the channels under names of its own) and runs the editor's host mode with
// a fake main window. Covers the record checks against the channel sizes,
// the mode codes, the run modes and the preset run, every failure ending
// and the text the record carries back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "IPCParams2.h"
#include "host_test_util.h"
#include "ipc_test_util.h"
#include "shell/KvExitStatus.h"
#include "shell/KvHostRun.h"
#include "shell/ipc/CKVIPC.h"
#include "startup_test_util.h"

using startuptest::FakeLog;
using startuptest::FakeScript;
using startuptest::SettingsScope;
using startuptest::TraceScope;

namespace {

using hosttest::Host;

// Goes through the overload that takes channel names, so claiming the exchange and letting it go
// are part of the run under test. Tests that change the environment first, for example its profile
// callback or its record wait, call kvhost::run themselves.
int runHost(Host& host, const FakeScript& script, FakeLog& log, int lockTimeoutMs = 2000) {
  return kvhost::run(startuptest::fakeEnv(script, log, lockTimeoutMs), host.names);
}

// Whether another thread of this process finds the channel's lock taken.
template <class Channel>
bool heldElsewhere(Channel& channel) {
  // The run under test happens on the calling thread, and a channel's header keeps an owner thread
  // and a recursion count. The probe therefore needs a thread of its own to count as somebody
  // else.
  int rc = -1;
  std::thread probe([&] {
    rc = channel.lock();
    // A lock the probe did get is given back, so that asking does not change the answer for the
    // next caller.
    if (rc == 0) channel.unlock();
  });
  probe.join();
  // The code 1 stands for a lock that somebody else has; 0, or a different failure, gives false.
  return rc == 1;
}

int countOf(const QString& text, const QString& part) { return text.count(part); }

// ---- checks of the record ------------------------------------------------------

TEST(HostRecordCheck, GeometryAgainstThePlanes) {
  // A row needs at least 2 x width bytes and each plane height x rowBytes. 8 pixels need a row of
  // 16, and 5 such rows fill 80 bytes exactly, so a single plane of 79 fails; rows padded to 20
  // bytes need 100.
  struct Case {
    int width, height, rowBytes;
    uint64_t plane[3];
    bool fits;
  } cases[] = {
      {8, 5, 16, {80, 80, 80}, true},
      {8, 5, 20, {100, 100, 100}, true},
      {0, 5, 16, {80, 80, 80}, false},
      {8, -1, 16, {80, 80, 80}, false},
      {8, 5, 15, {80, 80, 80}, false},
      {8, 5, 16, {80, 79, 80}, false},
      {8, 5, 16, {80, 80, 0}, false},
      // 2^31 - 1 rows of 2^31 - 1 bytes: 64-bit product, no wrap.
      {1, 0x7fffffff, 0x7fffffff, {80, 80, 80}, false},
      {0x7fffffff, 1, -2, {80, 80, 80}, false},
  };
  // The last two rows catch 32-bit arithmetic. (2^31 - 1) squared wraps to 1 there, which would
  // fit into 80 bytes, and 2 x 0x7fffffff wraps to -2, which would match the row size of -2.
  for (const Case& c : cases) {
    IPCParams2 r{};
    r.width = c.width;
    r.height = c.height;
    r.rowBytes = c.rowBytes;
    kvhost::ChannelSizes sizes;
    for (int i = 0; i < 3; ++i) sizes.plane[i] = c.plane[i];
    QString why;
    EXPECT_EQ(kvhost::geometryFits(r, sizes, &why), c.fits) << c.width << "x" << c.height << " row " << c.rowBytes;
    // The reason is filled exactly when the record is refused; a caller may take an empty text for
    // a fit.
    EXPECT_EQ(why.isEmpty(), c.fits);
  }
}

TEST(HostRecordCheck, ProfilePresetModeAndText) {
  IPCParams2 r{};
  kvhost::ChannelSizes sizes;
  sizes.profile = 100;
  // A size of zero or below fits whatever the channel holds, and a size equal to the channel's 100
  // bytes is still inside; 101 below is the first to fail. The null last argument shows that the
  // reason text is optional.
  for (int size : {-3, 0, 1, 100}) {
    r.iccSize = size;
    EXPECT_TRUE(kvhost::profileFits(r, sizes, nullptr)) << size;
  }
  r.iccSize = 101;
  EXPECT_FALSE(kvhost::profileFits(r, sizes, nullptr));

  // The terminator has to lie within the given size. "abc" with size 3 fails although the literal
  // has a zero right behind it, and size 0 fails although the first byte of "" is zero: bytes
  // beyond the size do not count.
  EXPECT_TRUE(kvhost::presetIsTerminated("a\0", 2));
  EXPECT_FALSE(kvhost::presetIsTerminated("abc", 3));
  EXPECT_FALSE(kvhost::presetIsTerminated("", 0));
  EXPECT_FALSE(kvhost::presetIsTerminated(nullptr, 4));

  // The first argument picks the base, 16 for type 1 and 32 for type 2. A second argument of 1
  // keeps the base, while 0 and 2 both add one, giving 17 and 33. An unknown type gives 0,
  // whatever the second argument.
  EXPECT_EQ(kvhost::modeCodeFor(1, 1), 16);
  EXPECT_EQ(kvhost::modeCodeFor(2, 1), 32);
  EXPECT_EQ(kvhost::modeCodeFor(1, 0), 17);
  EXPECT_EQ(kvhost::modeCodeFor(2, 2), 33);
  EXPECT_EQ(kvhost::modeCodeFor(3, 0), 0);
  EXPECT_EQ(kvhost::modeCodeFor(0, 1), 0);

  // The field starts full of 'x', so a missing terminator would show. 400 characters are cut to
  // 257 with the zero at index 257; the short text written afterwards must also clear what the
  // long one left, such as the 'e' at index 200.
  std::memset(r.errText, 'x', sizeof r.errText);
  const std::string longText(400, 'e');
  kvhost::setError(r, longText.c_str());
  EXPECT_EQ(r.result, KV_IPC_RESULT_ERROR);
  EXPECT_EQ(strnlen(r.errText, sizeof r.errText), 257u);
  EXPECT_EQ(r.errText[257], 0);
  kvhost::setError(r, "short");
  EXPECT_STREQ(r.errText, "short");
  EXPECT_EQ(r.errText[200], 0) << "the old text's tail stays behind";
}

// ---- runs ------------------------------------------------------------------------

class HostRun : public ::testing::Test {
 protected:
  // Lives as long as each test, because the interactive test stores and removes a "geometry" value
  // through QSettings and the runs read it.
  SettingsScope settings_;
};

// Follows a run without a window from the claim to the end: planes changed in place, profile
// passed on, parameter block there and back, then segments removed and locks released.
TEST_F(HostRun, RunModeZeroAppliesWithoutAWindow) {
  TraceScope trace;
  Host::Setup s;
  s.profile = hosttest::srgbProfile();
  // With an empty profile the profile step would have nothing to pass on and the checks on it
  // would mean nothing, so the test stops here.
  ASSERT_FALSE(s.profile.empty());
  Host host(s);
  FakeLog log;
  FakeScript script;
  const unsigned char* p1 = host.planes[1]->getDataPtr();
  script.apply = [p1](const KvWindowArgs& a) {
    // The window works on the host's planes in place.
    EXPECT_EQ(a.planes[1][3], p1[3]);
    // The same byte is read through the host's own mapping after the run, which finds 0xAB only if
    // the edit reached the shared plane.
    a.planes[1][3] = 0xAB;
  };
  // Stays -1 if the callback is never called, so the size check after the run also proves that the
  // call took place.
  int profileSize = -1;
  KvRunEnv env = startuptest::fakeEnv(script, log);
  env.setSourceProfile = [&profileSize, &s](int size, const unsigned char* data) {
    profileSize = size;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(size)), s.profile);
  };
  EXPECT_EQ(kvhost::run(env, host.names), kvExitOk);
  // Comparing the whole list pins the order as well as the calls: the application window is set
  // before the host's block goes in and cleared last, and with no event loop okClicked does the
  // applying.
  EXPECT_EQ(log.calls, (QStringList{"appWindow set", "fromOutside 1", "doPreProcessing 0", "okClicked", "appWindow cleared"}));
  // 33 is what modeCodeFor gives for type 2 with a grey value other than 1.
  EXPECT_EQ(log.args.mode, 33);
  EXPECT_TRUE(log.args.noUserInterface);
  EXPECT_EQ(log.args.width, 8);
  EXPECT_EQ(log.args.height, 5);
  EXPECT_EQ(log.args.rowBytes, 16);
  EXPECT_EQ(log.paramsAtBuild.regions, 3.5) << "the host's block reaches the window";
  EXPECT_EQ(profileSize, int(s.profile.size()));
  EXPECT_EQ(host.rec().result, KV_IPC_RESULT_APPLIED);
  EXPECT_EQ(host.rec().params.contrast, 0.25) << "the applied block goes back";
  EXPECT_EQ(host.planes[1]->getDataPtr()[3], 0xAB);
  EXPECT_TRUE(gKvTrace_p->isHeadless());
  EXPECT_TRUE(log.destroyed);
  EXPECT_FALSE(host.segmentsLeft());
  const QString t = trace.trace();
  for (const char* tag : {"KQ-Main(), get param from IPC - begin", "KQ-Main(), get param from IPC - end - 0x",
                          "KQ-Main(), get image from IPC - begin", "KQ-Main(), get color profile from IPC - begin",
                          "KQ-main(), errorCode - 0", "KQ-Main() Ambrel5 - end - "})
    EXPECT_TRUE(t.contains(QLatin1String(tag))) << tag;
  // The locks are all given back.
  EXPECT_FALSE(heldElsewhere(*host.param));
  // The names are already gone, but removing a segment's name leaves existing mappings valid, so
  // the host can still probe the locks through its own channels.
  for (auto& plane : host.planes) EXPECT_FALSE(heldElsewhere(*plane));
}

TEST_F(HostRun, InteractiveRunShowsTheWindowAndCarriesTheResult) {
  // Only an applied result ends with 0: a host reading the exit status
  // alone never takes its planes for a result.
  struct Case {
    // geometry says whether a stored window position exists, result is what the fake window ends
    // with, and the rest is what the host sees. A result of 1 reaches the record as 1 without a
    // text; -1 becomes 2 with a general text. Both exit as failures.
    bool geometry;
    int result;
    int recordResult;
    const char* text;
    int exit;
  } cases[] = {{false, 0, 0, "", kvExitOk},
               {true, 1, 1, "", kvExitFailure},
               {false, -1, 2, "unknown error from GUI", kvExitFailure}};
  for (const Case& c : cases) {
    TraceScope trace;
    // The setting outlasts one pass of the loop, so the other branch has to remove it: otherwise
    // the third case would still find the second one's value and expect the wrong way of showing
    // the window.
    if (c.geometry) QSettings().setValue("geometry", QByteArray("x"));
    else QSettings().remove("geometry");
    Host::Setup s;
    s.runMode = 1;
    s.imageType = KV_IPC_IMAGE_8BIT;
    s.grey = 1;
    Host host(s);
    FakeLog log;
    FakeScript script;
    script.resultAfterApply = c.result;
    EXPECT_EQ(runHost(host, script, log), c.exit) << c.result;
    // A stored geometry leads to a plain show, none to a maximized window. The window is visible
    // before the host's block goes in, and exec stands where the run without a window calls
    // okClicked.
    EXPECT_EQ(log.calls, (QStringList{c.geometry ? "show" : "showMaximized", "raise", "appWindow set", "fromOutside 1",
                                      "doPreProcessing 1", "exec", "appWindow cleared"}));
    EXPECT_EQ(log.args.mode, 16);
    EXPECT_FALSE(log.args.noUserInterface);
    EXPECT_FALSE(gKvTrace_p->isHeadless());
    EXPECT_EQ(host.rec().result, c.recordResult);
    EXPECT_EQ(host.text(), c.text);
    // The window's changed block goes back with an applied result alone; after the other two
    // endings the host still finds its own 0.0.
    EXPECT_EQ(host.rec().params.contrast, c.result == 0 ? 0.25 : 0.0);
    EXPECT_TRUE(trace.trace().contains("KQ-Main(), app.exec() - end"));
  }
}

TEST_F(HostRun, PresetRunAppliesThePresetFromTheChannel) {
  TraceScope trace;
  Host::Setup s;
  // Run mode 1 asks for a window, yet the preset decides: the calls below contain no show and no
  // exec, and the trace is headless.
  s.runMode = 1;
  s.preset = "/presets/My Look.vpp";
  Host host(s);
  FakeLog log;
  EXPECT_EQ(runHost(host, FakeScript(), log), kvExitOk);
  // The host's block goes in first and the preset is read after it, so the preset's value wins:
  // regions goes from the host's 3.5 to 7.5 in the record.
  EXPECT_EQ(log.calls, (QStringList{"fromOutside 1", "readPresetFile /presets/My Look.vpp", "setDefaultParams",
                                    "doPreProcessing 3", "okForPixdeck"}));
  EXPECT_EQ(host.rec().result, KV_IPC_RESULT_APPLIED);
  EXPECT_EQ(host.rec().params.regions, 7.5) << "the preset's setting goes back";
  EXPECT_TRUE(gKvTrace_p->isHeadless());
  EXPECT_FALSE(host.segmentsLeft());
}

TEST_F(HostRun, UnreadablePresetEndsWithCannotReadPreset) {
  TraceScope trace;
  Host::Setup s;
  s.preset = "/no/such.vpp";
  Host host(s);
  FakeLog log;
  FakeScript script;
  script.presetReadable = false;
  EXPECT_EQ(runHost(host, script, log), kvExitFailure);
  // The list ends with the failed read, so neither the processing nor the applying step was
  // reached.
  EXPECT_EQ(log.calls, (QStringList{"fromOutside 1", "readPresetFile /no/such.vpp"}));
  EXPECT_EQ(host.rec().result, KV_IPC_RESULT_ERROR);
  EXPECT_EQ(host.text(), "Cannot read preset");
  EXPECT_EQ(host.rec().params.regions, 3.5) << "the host's block is left alone";
  EXPECT_TRUE(trace.boxes.isEmpty());
  // The window reports the reason; start-up only traces it.
  EXPECT_TRUE(trace.trace().contains("KQ-Main() - Cannot read preset"));
  EXPECT_FALSE(trace.trace().contains("Error Code: 2008"));
}

TEST_F(HostRun, FailuresEndWith255AndTheirText) {
  struct Case {
    // damage is the index of the plane whose guard bytes are changed, or -1 for none. interactive
    // selects the run mode and with it whether a box is expected.
    const char* what;
    Host::Setup setup;
    int damage;
    bool interactive;
    const char* text;
    const char* box;  // start of the box text; null for none
  };
  Host::Setup type3;
  type3.imageType = 3;
  Host::Setup tall;
  // 6 rows of 16 bytes need 96, more than the 80 the channel gets.
  tall.height = 6;
  tall.planeBytes = 80;  // 5 rows of 16 bytes
  Host::Setup shortRows;
  shortRows.rowBytes = 15;
  Host::Setup bigProfile;
  bigProfile.profile = "abc";
  // The record claims 4 bytes while the channel is made with the 3 bytes of "abc".
  bigProfile.iccSize = 4;
  Host::Setup openPreset;
  openPreset.preset = "/x.vpp";
  openPreset.presetTerminated = false;
  const Case cases[] = {
      {"type 3", type3, -1, true, "Unsupported image type", "Unsupported image type - Error Code: 2006 | 3<p>"},
      {"guard behind plane 2", Host::Setup(), 2, true, "IPC memory verify fail", "IPC Memory Verify Failed - Error Code: 2005 | <p>"},
      {"height beyond the planes", tall, -1, true, "IPC memory verify fail", "IPC Memory Verify Failed - Error Code: 2005"},
      {"row shorter than 2 x width", shortRows, -1, true, "IPC memory verify fail", "IPC Memory Verify Failed"},
      {"profile beyond its channel", bigProfile, -1, true,
       "IPC memory verify fail: the record's profile size 4 is beyond the profile channel's 3 bytes",
       "IPC Memory Verify Failed - Error Code: 2005 | the record's profile size 4"},
      {"preset path not terminated", openPreset, -1, false, "IPC memory verify fail", nullptr},
      {"type 3 without a window", type3, -1, false, "Unsupported image type", nullptr},
  };
  for (const Case& c : cases) {
    TraceScope trace;
    Host::Setup s = c.setup;
    s.runMode = c.interactive ? 1 : 0;
    Host host(s);
    if (c.damage >= 0) host.damageGuard(c.damage);
    FakeLog log;
    EXPECT_EQ(runHost(host, FakeScript(), log), kvExitFailure) << c.what;
    // Every case is refused before a window is built, so none of these records or planes reaches
    // the editing code.
    EXPECT_FALSE(log.built) << c.what;
    EXPECT_EQ(host.rec().result, KV_IPC_RESULT_ERROR) << c.what;
    EXPECT_EQ(host.text(), c.text) << c.what;
    if (c.box) {
      ASSERT_EQ(trace.boxes.size(), 1) << c.what;
      // Compares just the start, since the box text may go on after the part given in the table.
      EXPECT_TRUE(trace.boxes[0].startsWith(QLatin1String(c.box))) << c.what << ": " << trace.boxes[0].toStdString();
    } else {
      EXPECT_TRUE(trace.boxes.isEmpty()) << c.what << ": a box in a headless run";
      EXPECT_TRUE(trace.trace().contains("Error - ")) << c.what;
    }
    // Failure endings keep the locks.
    EXPECT_TRUE(heldElsewhere(*host.param)) << c.what;
  }
}

TEST_F(HostRun, TheProfileAndPresetChannelsAreCheckedBeforeTheirBytesAreRead) {
  // Run without a window: a verify failure prints its report line, a
  // profile that cannot serve prints the record's text.
  const std::string srgb = hosttest::srgbProfile();
  std::string lab;
  {
    cmsHPROFILE p = cmsCreateLab4Profile(nullptr);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size needed; the second, below, fills a
    // buffer of that size.
    ASSERT_TRUE(p && cmsSaveProfileToMem(p, nullptr, &size));
    lab.resize(size);
    ASSERT_TRUE(cmsSaveProfileToMem(p, &lab[0], &size));
    cmsCloseProfile(p);
  }
  // damage may be empty, for cases where the contents themselves are at fault. In text and told,
  // %p and %s stand for the profile and preset channel names, which are known only once the case's
  // host exists.
  struct Case {
    const char* what;
    std::string profile;
    std::string preset;
    std::function<void(Host&)> damage;
    std::string text;   // the record's
    std::string told;   // the line printed
  };
  // A header whose count says more than its segment holds.
  const auto setCount = [](const std::string& name, uint64_t count) {
    // Changes the count alone and writes the rest of the header back as it was; the segment keeps
    // its real size, so header and segment disagree.
    KVIPCInfo info = ipctest::readInfo(name);
    info.count = count;
    ASSERT_TRUE(ipctest::writeInfo(name, info));
  };
  const std::string srgbSize = std::to_string(srgb.size());
  // A segment holds the count plus 16 guard bytes. "/p.vpp" with its terminator is 7 bytes, hence
  // the 23 in the preset case. A profile count just one too high is already refused, as its guard
  // would end one byte past the segment.
  const Case cases[] = {
      {"a profile count beyond its segment", srgb, "",
       [&](Host& h) { setCount(h.names.profile, srgb.size() + 100000); },
       "IPC memory verify fail: the profile channel %p counts " + std::to_string(srgb.size() + 100000) +
           " bytes, its segment holds " + std::to_string(srgb.size() + 16) + " (the count and 16 guard bytes)",
       "IPC Memory Verify Failed - Error Code: 2005 - the profile channel %p counts"},
      {"a profile count that leaves no room for the guard", srgb, "",
       [&](Host& h) { setCount(h.names.profile, srgb.size() + 1); },
       "IPC memory verify fail: the profile channel %p counts " + std::to_string(srgb.size() + 1) +
           " bytes, its segment holds " + std::to_string(srgb.size() + 16) + " (the count and 16 guard bytes)",
       "IPC Memory Verify Failed - Error Code: 2005"},
      {"a profile guard byte changed", srgb, "",
       [&](Host& h) { h.profile->getDataPtr()[srgb.size() + 3] = 0; },
       "IPC memory verify fail: the guard bytes of the profile channel %p changed",
       "IPC Memory Verify Failed - Error Code: 2005 - the guard bytes of the profile channel %p changed"},
      {"a preset count beyond its segment", "", "/p.vpp",
       [&](Host& h) { setCount(h.names.preset, 1u << 20); },
       "IPC memory verify fail: the preset channel %s counts 1048576 bytes, its segment holds 23 (the count and 16 "
       "guard bytes)",
       "IPC Memory Verify Failed - Error Code: 2005 - the preset channel %s counts"},
      {"profile bytes that are no ICC profile", "ICCDATA", "", nullptr,
       "the host's colour profile (7 bytes) cannot be used: it is not an ICC profile",
       "the host's colour profile (7 bytes) cannot be used: it is not an ICC profile"},
      {"a profile of Lab colours", lab, "", nullptr,
       "the host's colour profile (" + std::to_string(lab.size()) + " bytes) cannot be used: it describes Lab colours, not RGB",
       "cannot be used: it describes Lab colours, not RGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceScope trace(true);
    Host::Setup s;
    s.profile = c.profile;
    s.preset = c.preset;
    Host host(s);
    // The damage comes after the host has filled its channels and before the run, so the run meets
    // a finished exchange with one thing wrong.
    if (c.damage) c.damage(host);
    const auto named = [&host](std::string text) {
      // Puts the real names in place of the marks. The inner loop searches again from the start
      // after each replacement, so it ends only if the name does not contain the mark itself.
      for (const auto& [mark, name] : {std::make_pair("%p", host.names.profile), std::make_pair("%s", host.names.preset)})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 2, name);
      return text;
    };
    FakeLog log;
    KvRunEnv env = startuptest::fakeEnv(FakeScript(), log);
    QStringList said;
    env.say = [&said](const QString& line) { said << line; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvhost::run(env, host.names), kvExitFailure);
    // A line may arrive through stderr or through say, so both are joined before the search.
    // Taking the captured text also ends the capture for this case.
    const std::string printed = testing::internal::GetCapturedStderr() + said.join("\n").toStdString();
    EXPECT_FALSE(log.built);
    EXPECT_EQ(host.rec().result, KV_IPC_RESULT_ERROR);
    EXPECT_EQ(host.text(), named(c.text));
    EXPECT_NE(printed.find(named(c.told)), std::string::npos) << printed;
  }
}

TEST_F(HostRun, GuardChecksTraceThePlanes) {
  for (int grey : {0, 1}) {
    TraceScope trace;
    Host::Setup s;
    s.runMode = 1;
    s.grey = grey;
    Host host(s);
    // Damages the last plane that is checked: plane 0 for grey, plane 2 for colour. The expected
    // count of one or three trace lines then holds whether or not checking stops at the first bad
    // plane.
    host.damageGuard(grey ? 0 : 2);
    FakeLog log;
    EXPECT_EQ(runHost(host, FakeScript(), log), kvExitFailure);
    const QString t = trace.trace();
    EXPECT_EQ(countOf(t, "KQ-Main(), memVerify(), "), grey ? 1 : 3) << t.toStdString();
    EXPECT_EQ(countOf(t, "KQ-Main(), memVerify(), p0_p - 0x"), 1);
  }
}

TEST_F(HostRun, ThrownTextsAndOtherFailures) {
  // A text thrown inside the run, bare or as the window's exception: no
  // dialog, even in an interactive run, and the text in the record.
  const struct {
    // The two kinds differ in what is thrown, but must end alike: the thrown text itself arrives
    // in the record.
    startuptest::BuildThrow kind;
    const char* text;
  } thrown[] = {
      {startuptest::BuildThrow::ImageDataError, startuptest::imageTooBigText()},
      {startuptest::BuildThrow::Text, "window build failed"},
  };
  for (const auto& t : thrown) {
    SCOPED_TRACE(t.text);
    TraceScope trace;
    Host::Setup s;
    s.runMode = 1;
    Host host(s);
    FakeLog log;
    FakeScript script;
    script.throwOnBuild = t.kind;
    EXPECT_EQ(runHost(host, script, log), kvExitFailure);
    EXPECT_EQ(host.rec().result, KV_IPC_RESULT_ERROR);
    EXPECT_EQ(host.text(), t.text);
    EXPECT_TRUE(trace.boxes.isEmpty()) << trace.boxes.join(", ").toStdString();
    EXPECT_TRUE(trace.trace().contains(QStringLiteral("KQ-Main(), exception - ") + t.text)) << trace.trace().toStdString();
  }
  {
    // A plane channel that cannot be opened throws -1004: error 2007.
    TraceScope trace;
    Host::Setup s;
    s.runMode = 1;
    Host host(s);
    host.planes[1].reset();
    FakeLog log;
    EXPECT_EQ(runHost(host, FakeScript(), log), kvExitFailure);
    // Unlike a thrown text, a thrown number has no words to pass on, so the record gets a general
    // text and the interactive run shows a box.
    EXPECT_EQ(host.text(), "unknown throw from GUI");
    ASSERT_EQ(trace.boxes.size(), 1);
    EXPECT_TRUE(trace.boxes[0].startsWith("Unknown Exception from GUI - Error Code: 2007"));
  }
}

TEST_F(HostRun, PlaneLockHeldElsewhereTimesOut) {
  TraceScope trace;
  Host::Setup s;
  s.runMode = 1;
  Host host(s);
  // Another thread of the host holds plane 1.
  std::thread holder([&host] { EXPECT_EQ(host.planes[1]->lock(), 0); });
  // The thread is finished before the run starts, so plane 1 is certainly locked by then. It ended
  // without unlocking, and its process lives on, so the run sees a held lock and times out.
  holder.join();
  FakeLog log;
  EXPECT_EQ(runHost(host, FakeScript(), log, 50), kvExitFailure);
  // The parameter lock was free, which is why this failure can still be written into the record.
  EXPECT_EQ(host.rec().result, KV_IPC_RESULT_ERROR);
  EXPECT_EQ(host.text(), "IPC lock timeout");
  EXPECT_FALSE(log.built);
}

TEST_F(HostRun, ParameterChannelProblemsWriteNothing) {
  {
    // Missing channel.
    TraceScope trace;
    kvhost::ChannelNames names;
    const std::string missing = ipctest::uniqueName("kvhostrun_missing");
    // The exchange lock also gets a name of this test's own, so the run cannot collide with
    // another one on the default name.
    const std::string lock = missing + "_lock";
    names.param = missing.c_str();
    names.lock = lock.c_str();
    FakeLog log;
    KvRunEnv env = startuptest::fakeEnv(FakeScript(), log);
    // Without this the run would wait for a host to make the record; zero makes a missing channel
    // fail at once.
    env.recordWaitMs = 0;
    EXPECT_EQ(kvhost::run(env, names), kvExitFailure);
    ::unlink(ipctest::segmentPath(lock).c_str());
  }
  {
    // A data segment too short for the record and its guard.
    TraceScope trace;
    Host host(Host::Setup{});
    const int fd = ::open(ipctest::segmentPath(host.names.param).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1560), 0);
    ::close(fd);
    FakeLog log;
    EXPECT_EQ(runHost(host, FakeScript(), log), kvExitFailure);
    // 77 is the value the host's set-up leaves in result. The field lies near the start of the
    // record, inside the bytes the cut segment keeps, so reading it here is still valid.
    EXPECT_EQ(host.rec().result, 77) << "the record was written";
    EXPECT_FALSE(log.built);
  }
  {
    // The parameter lock held by another thread.
    TraceScope trace;
    Host host(Host::Setup{});
    std::thread holder([&host] { EXPECT_EQ(host.param->lock(), 0); });
    holder.join();
    FakeLog log;
    EXPECT_EQ(runHost(host, FakeScript(), log, 30), kvExitFailure);
    // Here the lock that guards the record is the one not obtained, so no error text may be
    // written, in contrast to a held plane lock. The host learns of the failure from the exit
    // status alone.
    EXPECT_EQ(host.rec().result, 77);
  }
}

}  // namespace
