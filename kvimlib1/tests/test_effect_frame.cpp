// The effect frame, its result cache, the main adaptive-exposure entry and
// the finish effect.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {
// Releases records through the library's own function, also when a fatal check leaves a test
// early.
struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

// Counting doubles for the main effect's stages.
struct Doubles {
  // The stages are plain function pointers and carry no state, so counts, results and observations
  // live in static members.
  static inline int coreCalls = 0;
  static inline int noiseCalls = 0;
  static inline int coreResult = 1;
  static inline const void* noiseSource = nullptr;
  static inline float lastNoise0 = -1;

  static int core(KVProgress*, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int, float, float, float, float,
                  float, float, float, float, float, float, float, float, float, float, float, float,
                  const float* noise, float, float, int, int) {
    ++coreCalls;
    lastNoise0 = noise[0];
    // The copy happens whatever result is returned, so a cancelled or failed run also leaves
    // pixels in the output. Only the return value tells the frame how the run went: 1 done, 0
    // cancelled, −898 failed.
    for (size_t i = 0; i < in.size(); ++i) in[i].copyTo(out[i]);
    return coreResult;
  }
  static int noise(std::vector<cv::Mat>& planes, float levels[6]) {
    ++noiseCalls;
    // Keeping the address of the first plane lets a test tell which image was measured, the input
    // or its source.
    noiseSource = planes.empty() ? nullptr : planes[0].data;
    // The levels become 0.5, 1.5 and so on up to 5.5; the first differs from the initial −1 of
    // lastNoise0, so its arrival in the core is visible.
    for (int i = 0; i < 6; ++i) levels[i] = 0.5f + i;
    return 1;
  }
};

// The stage table is global, so the fixture saves it, installs the doubles and puts it back. Slot,
// parameters and records persist between the calls of one test, which is what lets a second call
// hit the cache.
class EffectFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = kvAmbrelStages();
    kvAmbrelStages() = {&Doubles::core, &Doubles::noise};
    Doubles::coreCalls = Doubles::noiseCalls = 0;
    Doubles::coreResult = 1;
    in_.reset(kvKVPImageCreate(IMTYPE_16S, 24, 16, 3));
    // The output starts at 0 x 0, so the effect has to size it itself, and a width still at 0
    // proves that a refused call never got that far.
    out_.reset(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    for (int p = 0; p < 3; ++p) cv::Mat(16, 24, CV_16SC1, in_->plane[p], in_->pitch).setTo(1000 * (p + 1));
    clearErrMsg();
  }
  void TearDown() override {
    // The slot can still be null here, as after the busy test.
    effectStateFree(static_cast<EffectState*>(slot_));
    kvAmbrelStages() = saved_;
    kvBusyFlag = 0;
  }
  int run(KVProgress* prog = nullptr) { return kvAmbrelAmb50(&slot_, prog, in_.get(), out_.get(), &params_); }

  KvAmbrelStages saved_{};
  void* slot_ = nullptr;
  Amb50Params params_{};
  Rec in_, out_;
};

int countCalls(int, int, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}
}  // namespace

TEST_F(EffectFrame, RefusedWhileBusyTouchesNothing) {
  kvBusyFlag = 1;
  int calls = 0;
  KVProgress prog{1000, 100000, countCalls, &calls, 50};
  // A refusal for being busy returns 1, the same value as success; only the ring, which holds the
  // bare name, and the untouched records tell them apart.
  EXPECT_EQ(run(&prog), 1);
  EXPECT_STREQ(getErrMsg(), "kvAmbrelAmb50");
  EXPECT_EQ(prog.current, 50);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_EQ(out_->width, 0);
  // The flag belongs to whoever set it, so the refused call must not clear it on its way out.
  EXPECT_EQ(kvBusyFlag.load(), 1);
}

TEST_F(EffectFrame, NullRecordsAndBadInputs) {
  EXPECT_EQ(kvAmbrelAmb50(&slot_, nullptr, nullptr, out_.get(), &params_), -6);
  // The name comes twice: once written on entry without a line break, then again at the start of
  // the error line. The text after "TIME END: " varies, so just the beginning is compared.
  EXPECT_EQ(std::string(getErrMsg()).rfind("kvAmbrelAmb50kvAmbrelAmb50 TERR -(char*): !in_p || !out_p \nTIME END: ", 0),
            0u);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  Rec one(kvKVPImageCreate(IMTYPE_16S, 8, 8, 1));
  Rec eight(kvKVPImageCreate(IMTYPE_8U, 8, 8, 3));
  // The first record has the right type but one plane, the second three planes but the wrong type,
  // so each half of the condition is tried alone.
  for (KVPImage* bad : {one.get(), eight.get()}) {
    clearErrMsg();
    EXPECT_EQ(kvAmbrelAmb50(&slot_, nullptr, bad, out_.get(), &params_), -6);
    EXPECT_NE(std::string(getErrMsg()).find("in_p->type != IMTYPE_16S || in_p->numPlane != 3"), std::string::npos);
    EXPECT_EQ(out_->width, 0);
  }
  EXPECT_EQ(kvAmbrelAmb50(&slot_, nullptr, in_.get(), out_.get(), nullptr), -6);
  EXPECT_EQ(Doubles::coreCalls, 0);
}

TEST_F(EffectFrame, CatchClausesWriteExactLines) {
  const struct {
    int kind;
    const char* line;
  } cases[] = {
      {0, "fx TERR - OCV: not enough memory\n"}, {1, "fx TERR - OCV Error: -212\n"},
      {2, "fx TERR -(char*): boom\n"},           {3, "fx TERR -(int): 103\n"},
      {4, "fx TERR - (...)\n"},
  };
  const KvEffectSpec spec{"fx", "!in_p || !out_p", 0, 3, 0, nullptr};
  for (const auto& c : cases) {
    clearErrMsg();
    KVProgress prog{100, 1000, nullptr, nullptr, 10};
    // Calls the frame directly with a body that just throws and without a slot, so the catch
    // clauses are tested apart from any real effect.
    const int rc = kvRunEffect(
        spec, nullptr, &prog, in_.get(), out_.get(), nullptr, [](const KVPImage*, const KVPImage*) {},
        [&](KvEffectRun&) -> int {
          switch (c.kind) {
            case 0: CV_Error(cv::Error::StsNoMem, "x");
            case 1: CV_Error(cv::Error::StsAssert, "x");
            case 2: throw "boom";
            case 3: throw 103;
            // A std::string matches neither the character pointer nor the integer clause and so
            // must land in the catch-all.
            default: throw std::string("odd");
          }
        });
    EXPECT_EQ(rc, -6);
    const std::string ring = getErrMsg();
    EXPECT_EQ(ring.rfind(std::string("fx") + c.line + "TIME END: ", 0), 0u) << ring;
    EXPECT_EQ(kvBusyFlag.load(), 0);
    // The span is 100 and the start 10, so even a throwing body ends at 110. The callback is null,
    // which the frame has to tolerate.
    EXPECT_EQ(prog.current, 110);
  }
}

TEST_F(EffectFrame, CacheHitsOnlyWhenAllNineConditionsHold) {
  ASSERT_EQ(run(), 1);
  ASSERT_EQ(Doubles::coreCalls, 1);
  EXPECT_TRUE(out_->memFlags & KV_MEM_CHANGED);
  ASSERT_EQ(run(), 1);
  // The second call reports success without running the core, and clears the changed flag that the
  // first one set.
  EXPECT_EQ(Doubles::coreCalls, 1);
  EXPECT_FALSE(out_->memFlags & KV_MEM_CHANGED);

  // Each condition broken alone forces one computation.
  const std::vector<std::pair<const char*, std::function<void()>>> breakers = {
      {"no state", [&] { effectStateFree((EffectState*)slot_); slot_ = nullptr; }},
      {"input changed", [&] { in_->memFlags |= KV_MEM_CHANGED; }},
      {"output width", [&] { kvKVPImageReAlloc(out_.get(), IMTYPE_16S, 23, 16, 3); }},
      {"output height", [&] { kvKVPImageReAlloc(out_.get(), IMTYPE_16S, 24, 15, 3); }},
      {"output borrows", [&] { out_->memFlags &= ~(KV_MEM_IPP | KV_MEM_MALLOC); }},
      {"output planes", [&] { kvKVPImageReAlloc(out_.get(), IMTYPE_16S, 24, 16, 1); }},
      {"decimation", [&] { in_->origImInfo.dec = 2; }},
      {"region", [&] { in_->origImInfo.x = 4; }},
      {"record", [&] { params_.hue += 1.0f; }},
  };
  for (const auto& b : breakers) {
    const int before = Doubles::coreCalls;
    b.second();
    ASSERT_EQ(run(), 1) << b.first;
    // Exactly one more run: the breaker must defeat the cache, and the recomputation must store
    // the new situation.
    EXPECT_EQ(Doubles::coreCalls, before + 1) << b.first;
    // Both flags have to be put right before the settling call. A changed input would force
    // another run, and an output with neither ownership flag counts as borrowed and cannot hit.
    in_->memFlags &= ~KV_MEM_CHANGED;
    out_->memFlags |= KV_MEM_IPP;
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(Doubles::coreCalls, before + 1) << b.first << " (settles)";
  }
}

TEST_F(EffectFrame, ProgressEndsAtSpanEndOnEveryExit) {
  int calls = 0;
  // Span 1000, maximum 500, start 0. The end of the span lies beyond the maximum, so the frame has
  // to raise it to 1000.
  KVProgress prog{1000, 500, countCalls, &calls, 0};
  ASSERT_EQ(run(&prog), 1);  // done
  EXPECT_EQ(prog.current, 1000);
  EXPECT_EQ(prog.max, 1000);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(run(&prog), 1);  // hit
  EXPECT_EQ(prog.current, 2000);
  Doubles::coreResult = 0;
  // Without this flag the call would hit the cache and never reach the core that returns 0.
  in_->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(run(&prog), 0);  // cancel
  EXPECT_EQ(prog.current, 3000);
  Doubles::coreResult = -898;
  ASSERT_EQ(run(&prog), -6);  // failure
  EXPECT_EQ(prog.current, 4000);
}

TEST_F(EffectFrame, NoiseIsEstimatedOncePerSlotOnTheSourceImage) {
  Rec source(kvKVPImageCreate(IMTYPE_16S, 48, 32, 3));
  // Decimation 2 over the whole 48 x 32 source gives the 24 x 16 input and links it to the source
  // through origImage.
  const KVROI half{2, 0, 0, 48, 32};
  ASSERT_EQ(kvKVPImageROIcopy(source.get(), &half, in_.get()), 1);
  ASSERT_EQ(in_->origImage, source.get());
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(Doubles::noiseCalls, 1);
  // The noise is measured on the full-size source, not on the decimated input, so the linked
  // record must still be alive during the call.
  EXPECT_EQ(Doubles::noiseSource, source->plane[0]);
  EXPECT_FLOAT_EQ(Doubles::lastNoise0, 0.5f);
  // A changed parameter forces the core to run again, while the levels kept in the slot are
  // reused.
  params_.contrast = 3;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(Doubles::coreCalls, 2);
  EXPECT_EQ(Doubles::noiseCalls, 1);
}

TEST_F(EffectFrame, AFailedNoiseEstimateIsRetriedOnTheNextCall) {
  // Throws before any level is written. The slot must not record the estimate as done, or the next
  // call would hand unset levels to the core.
  kvAmbrelStages().estimateNoise = [](std::vector<cv::Mat>&, float*) -> int { throw 102; };
  EXPECT_EQ(run(), -6);
  kvAmbrelStages().estimateNoise = &Doubles::noise;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(Doubles::noiseCalls, 1);
  EXPECT_FLOAT_EQ(Doubles::lastNoise0, 0.5f);
}

TEST_F(EffectFrame, InPlaceCallsAlwaysRecompute) {
  // The first run marks its output as changed, and that record is also the next input, so the
  // second call cannot hit.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(kvAmbrelAmb50(&slot_, nullptr, in_.get(), in_.get(), &params_), 1);
  EXPECT_EQ(Doubles::coreCalls, 2);
  // The third plane still holds 3000, so working in place has not destroyed the pixels.
  EXPECT_EQ(cv::Mat(16, 24, CV_16SC1, in_->plane[2], in_->pitch).at<int16_t>(3, 3), 3000);
}

TEST_F(EffectFrame, CancelAndFailureInvalidateTheCache) {
  Doubles::coreResult = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  Doubles::coreResult = 1;
  EXPECT_EQ(run(), 1);  // identical call recomputes
  EXPECT_EQ(Doubles::coreCalls, 2);
  // The call before succeeded and would be reused; a new parameter value makes this one reach the
  // failing core.
  params_.sharpen = 1;
  Doubles::coreResult = -898;
  clearErrMsg();
  EXPECT_EQ(run(), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvAmbrelAmb50 TERR -(int): -898\n"), std::string::npos);
  Doubles::coreResult = 1;
  EXPECT_EQ(run(), 1);
  // Four runs in all: cancelled, repeated, failed, repeated. None of the four was answered from
  // the cache.
  EXPECT_EQ(Doubles::coreCalls, 4);
  // The noise levels stay.
  EXPECT_EQ(Doubles::noiseCalls, 1);
}

TEST(FinishEffect, CopiesCachesAndRefuses) {
  Rec in(kvKVPImageCreate(IMTYPE_16S, 10, 6, 3));
  for (int p = 0; p < 3; ++p) cv::Mat(6, 10, CV_16SC1, in->plane[p], in->pitch).setTo(77 + p);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  void* slot = nullptr;
  FinishParams fp{0};
  ASSERT_EQ(kvcFinish(&slot, in.get(), out.get(), &fp), 1);
  // The last pixel of the last plane, 77 + 2 = 79, shows that the copy covers the full 10 x 6 area
  // of all three planes.
  EXPECT_EQ(cv::Mat(6, 10, CV_16SC1, out->plane[2], out->pitch).at<int16_t>(5, 9), 79);
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
  // Overwriting the output serves as a marker: a hit leaves the 1 in place, a new copy brings back
  // 77.
  cv::Mat(6, 10, CV_16SC1, out->plane[0], out->pitch).setTo(1);
  ASSERT_EQ(kvcFinish(&slot, in.get(), out.get(), &fp), 1);  // hit: not copied again
  EXPECT_EQ(cv::Mat(6, 10, CV_16SC1, out->plane[0], out->pitch).at<int16_t>(0, 0), 1);
  EXPECT_FALSE(out->memFlags & KV_MEM_CHANGED);
  in->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(kvcFinish(&slot, in.get(), out.get(), &fp), 1);
  EXPECT_EQ(cv::Mat(6, 10, CV_16SC1, out->plane[0], out->pitch).at<int16_t>(0, 0), 77);

  Rec eight(kvKVPImageCreate(IMTYPE_8U, 4, 4, 3));
  clearErrMsg();
  EXPECT_EQ(kvcFinish(&slot, eight.get(), out.get(), &fp), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvcFinish - in_p->type != 16S"), std::string::npos);

  // A one-plane input is copied but never hits (three output planes expected).
  Rec one(kvKVPImageCreate(IMTYPE_16S, 4, 4, 1));
  Rec oneOut(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  void* slot1 = nullptr;
  ASSERT_EQ(kvcFinish(&slot1, one.get(), oneOut.get(), &fp), 1);
  cv::Mat(4, 4, CV_16SC1, oneOut->plane[0], oneOut->pitch).setTo(5);
  ASSERT_EQ(kvcFinish(&slot1, one.get(), oneOut.get(), &fp), 1);
  EXPECT_NE(cv::Mat(4, 4, CV_16SC1, oneOut->plane[0], oneOut->pitch).at<int16_t>(0, 0), 5);
  // These slots live outside the fixture, so the test frees both states itself.
  effectStateFree((EffectState*)slot);
  effectStateFree((EffectState*)slot1);
}
