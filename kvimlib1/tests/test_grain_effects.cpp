// The grain effects: kvgAddGrain's kept grain (reuse, window, re-placing,
// regeneration, stops and failures), the shipped textures, kvgGrainGen's
// refusal and kvgApplyGrain's window and refusals.

#include <gtest/gtest.h>

#include <string>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "grain_fixture.h"
#include "kvbwlib/bw.h"
#include "src/effectb_grain.h"

namespace {

// A grey record of w x h at (x, y) of a full image at decimation d; sample
// (i, j) of the full-size grid is a smooth ramp with some texture.
Rec greyRecord(int w, int h, int x = 0, int y = 0, int d = 1) {
  Rec r = makeRecord(w, h, 1, [&](int i, int j, int) {
    const int X = x + i * d, Y = y + j * d;
    return 2000 + (X * 37 + Y * 23) % 28000;
  });
  r->origImInfo = KVROI{d, x, y, w * d, h * d};
  return r;
}

cv::Mat expectedGrain(const KVPImage* in, const cv::Mat& grain, float strength, int type) {
  cv::Mat out;
  applyGrain16S(planeOf(in, 0), grain, out, strength, type);
  return out;
}

class GrainEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tex.writeAll({5, 12}));
    kvBusyFlag = 0;
    clearErrMsg();
  }
  void TearDown() override { kvBusyFlag = 0; }
  KvKeptGrain* kept() { return kvgAddGrainKept(slot.slot); }
  GrainTextures tex;
  SlotGuard slot;
};

}  // namespace

TEST_F(GrainEffects, AddGrainKeepsReusesAndRegenerates) {
  Rec in = greyRecord(600, 400), out = emptyRecord(1);
  AddGrainParams p{12, 1.0f, 1};
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, in.get(), out.get(), tex.path(), &p), 1) << getErrMsg();
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  ASSERT_NE(kept(), nullptr);
  const uchar* grainData = kept()->grain.data;
  EXPECT_EQ(kept()->grain.size(), cv::Size(600, 400));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), expectedGrain(in.get(), kept()->grain, 1.0f, 12)));
  EXPECT_FALSE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));

  // The same call again: the cached output stands.
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, in.get(), out.get(), tex.path(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);

  // Only the strength: the kept grain is applied again.
  p.strength = 0.5f;
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, in.get(), out.get(), tex.path(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_EQ(kept()->grain.data, grainData);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), expectedGrain(in.get(), kept()->grain, 0.5f, 12)));

  // Decimation 2: generated again at scale 2 for the smaller input.
  Rec half = greyRecord(300, 200, 0, 0, 2);
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, half.get(), out.get(), tex.path(), &p), 1) << getErrMsg();
  EXPECT_EQ(kept()->origin.dec, 2);
  EXPECT_EQ(kept()->grain.size(), cv::Size(300, 200));
  cv::Mat scale2(200, 300, CV_16SC1, cv::Scalar(0));
  ASSERT_EQ(generateGrain(scale2, scale2, 2, 1.0f, 12, tex.path(), nullptr), KV_GRAIN_DONE);
  EXPECT_TRUE(samePlane(kept()->grain, scale2));

  // Another stock: generated again.
  p.grainType = 5;
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, half.get(), out.get(), tex.path(), &p), 1);
  EXPECT_EQ(kept()->grainType, 5);
  EXPECT_FALSE(samePlane(kept()->grain, scale2));

  // Type 21 fails; the grain is dropped, so the next call generates again.
  p.grainType = 21;
  clearErrMsg();
  EXPECT_EQ(kvgAddGrain(slot.ptr(), nullptr, half.get(), out.get(), tex.path(), &p), -6);
  EXPECT_EQ(ringCount("kvgAddGrain TERR -(char*): Wrong grain type"), 1);
  EXPECT_EQ(kept(), nullptr);
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

TEST_F(GrainEffects, AddGrainWindowAndReplacing) {
  Rec full = greyRecord(600, 400), out = emptyRecord(1);
  const AddGrainParams p{12, 1.0f, 1};
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, full.get(), out.get(), tex.path(), &p), 1) << getErrMsg();
  const cv::Mat grain = kept()->grain;

  // A region at (200, 100) of the same image: its part of the kept grain.
  Rec region = greyRecord(200, 150, 200, 100);
  ASSERT_EQ(kvgAddGrain(slot.ptr(), nullptr, region.get(), out.get(), tex.path(), &p), 1);
  EXPECT_EQ(kept()->grain.data, grain.data);
  EXPECT_EQ(kept()->origin.x, 0);
  EXPECT_TRUE(
      samePlane(planeOf(out.get(), 0), expectedGrain(region.get(), grain(cv::Rect(200, 100, 200, 150)), 1.0f, 12)));

  // A region of that size to the left of it (outside the grain's footprint
  // from its origin at 200): the grain's top-left part, and the origin moves.
  SlotGuard other;
  Rec right = greyRecord(300, 200, 300, 0), left = greyRecord(300, 200, 100, 0);
  ASSERT_EQ(kvgAddGrain(other.ptr(), nullptr, right.get(), out.get(), tex.path(), &p), 1);
  KvKeptGrain* k = kvgAddGrainKept(other.slot);
  const uchar* data = k->grain.data;
  EXPECT_EQ(k->origin.x, 300);
  ASSERT_EQ(kvgAddGrain(other.ptr(), nullptr, left.get(), out.get(), tex.path(), &p), 1);
  EXPECT_EQ(k->grain.data, data);
  EXPECT_EQ(k->origin.x, 100);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), expectedGrain(left.get(), k->grain, 1.0f, 12)));
}

TEST_F(GrainEffects, AddGrainStopAndMissingTexture) {
  Rec in = greyRecord(1200, 1100), out = emptyRecord(1);
  const AddGrainParams p{12, 1.0f, 1};
  StopAt stop;
  stop.stopAt = 2;  // the first tile's report (the span's set-up reports first)
  KVProgress rec = stop.record();
  EXPECT_EQ(kvgAddGrain(slot.ptr(), &rec, in.get(), out.get(), tex.path(), &p), 0);
  EXPECT_TRUE(stop.busyWhileRunning);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_EQ(ringCount("TIME END"), 1);
  EXPECT_EQ(kept(), nullptr);
  EXPECT_EQ(static_cast<EffectState*>(slot.slot)->decimation, 0);
  EXPECT_EQ(rec.current, 1000);

  // A stock whose file is missing: an OpenCV line and -6, no grain kept;
  // with the file in place the next call generates.
  const AddGrainParams missing{11, 1.0f, 1};
  Rec small = greyRecord(300, 300);
  clearErrMsg();
  EXPECT_EQ(kvgAddGrain(slot.ptr(), nullptr, small.get(), out.get(), tex.path(), &missing), -6);
  EXPECT_EQ(ringCount("kvgAddGrain TERR - OCV Error"), 1);
  EXPECT_EQ(kept(), nullptr);
  ASSERT_TRUE(tex.writeAll({11}));
  EXPECT_EQ(kvgAddGrain(slot.ptr(), nullptr, small.get(), out.get(), tex.path(), &missing), 1) << getErrMsg();
  EXPECT_NE(kept(), nullptr);

  // A texture too small for the quilt.
  ASSERT_TRUE(tex.write(3, plainGrainTexture(256, 512, 1)));
  const AddGrainParams tooSmall{3, 1.0f, 1};
  clearErrMsg();
  EXPECT_EQ(kvgAddGrain(slot.ptr(), nullptr, small.get(), out.get(), tex.path(), &tooSmall), -6);
  EXPECT_EQ(ringCount("loadGrainTexture - texture too small"), 1);
}

TEST_F(GrainEffects, ShippedTexturesAreScrambledAndServeEveryStock) {
  const std::string folder = KV_BUILD_DIR "/share/Ambrel 5/Grain";
  Rec in = greyRecord(256, 192), out = emptyRecord(1);
  for (int type = 0; type < kGrainTypeCount; ++type) {
    const cv::Mat stored = cv::imread(folder + grainTextureName(type), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(stored.empty()) << type;
    EXPECT_GE(stored.rows, 512);
    EXPECT_GE(stored.cols, 512);
    // Stored: the uniform stream's spread; read: grain about mid-grey.
    cv::Scalar mean, dev;
    cv::meanStdDev(stored, mean, dev);
    EXPECT_GT(dev[0], 65.0) << type;
    cv::meanStdDev(readGrainScan(type, folder.c_str()), mean, dev);
    EXPECT_NEAR(mean[0], 0.0, 300.0) << type;
    EXPECT_LT(dev[0], 128.0 * 50) << type;
    EXPECT_GT(dev[0], 128.0 * 8) << type;

    SlotGuard s;
    const AddGrainParams p{type, 1.0f, 1};
    ASSERT_EQ(kvgAddGrain(s.ptr(), nullptr, in.get(), out.get(), folder.c_str(), &p), 1) << type << getErrMsg();
    EXPECT_FALSE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0))) << type;
  }
}

TEST_F(GrainEffects, GrainGenHasNoFolder) {
  Rec in = greyRecord(300, 200), out = emptyRecord(1);
  const GrainGenParams p{12, 1};
  EXPECT_EQ(kvgGrainGen(slot.ptr(), nullptr, in.get(), out.get(), &p), -6);
  EXPECT_EQ(ringCount("kvgGrainGen TERR -(char*): loadGrainTexture - !textureFolder"), 1);
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

TEST_F(GrainEffects, ApplyGrainWindowCacheAndRefusals) {
  Rec in = greyRecord(200, 150, 200, 100), out = emptyRecord(1);
  Rec grain = makeRecord(600, 400, 1, [](int x, int y, int) { return ((x * 7919 + y * 104729) % 8000) - 4000; });
  grain->origImInfo = KVROI{1, 0, 0, 600, 400};
  const ApplyGrainParams p{12, 0.8f};
  ASSERT_EQ(kvgApplyGrain(slot.ptr(), nullptr, in.get(), grain.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0),
                        expectedGrain(in.get(), planeOf(grain.get(), 0)(cv::Rect(200, 100, 200, 150)), 0.8f, 12)));
  // A hit; the cache test ignores the input's changed bit only when asked.
  ASSERT_EQ(kvgApplyGrain(slot.ptr(), nullptr, in.get(), grain.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  in->memFlags |= KV_MEM_CHANGED;
  EXPECT_EQ(effectNeedsUpdate(slot.ptr(), in.get(), out.get(), &p, sizeof p, 1), 1);
  EXPECT_EQ(effectNeedsUpdate(slot.ptr(), in.get(), out.get(), &p, sizeof p, 1, false), 0);
  in->memFlags &= ~KV_MEM_CHANGED;
  // The grain's changed bit computes again.
  planeOf(grain.get(), 0).setTo(0);
  grain->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(kvgApplyGrain(slot.ptr(), nullptr, in.get(), grain.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0),
                        expectedGrain(in.get(), cv::Mat(150, 200, CV_16SC1, cv::Scalar(0)), 0.8f, 12)));

  // Refusals: a grain origin right of or below the input, no grain, a
  // whole grain plane of another size.
  const struct {
    KVROI origin;
    int w, h;
    bool null;
    const char* text;
  } cases[] = {
      {{1, 300, 0, 600, 400}, 600, 400, false, "grain origin right of or below the input"},
      {{1, 0, 120, 600, 400}, 600, 400, false, "grain origin right of or below the input"},
      {{1, 0, 0, 0, 0}, 0, 0, true, "kvgApplyGrain - !grain_p"},
      {{1, 0, 0, 300, 200}, 300, 200, false, "OCV Error"},
  };
  for (const auto& c : cases) {
    SlotGuard s;
    Rec g = c.null ? nullptr : makeRecord(c.w, c.h, 1, [](int, int, int) { return 100; });
    if (g) g->origImInfo = c.origin;
    clearErrMsg();
    EXPECT_EQ(kvgApplyGrain(s.ptr(), nullptr, in.get(), g.get(), out.get(), &p), -6) << c.text;
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
}
