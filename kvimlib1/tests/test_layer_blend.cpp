// The layer blend: the blend through the mask, the region update where only
// the mask changed, the result cache with the layer's and mask's changed
// bits, the base handed back when there is nothing to blend, and the
// refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

// Fields not set here are zero because the whole struct is cleared first. roi is given in
// full-size mask pixels, and its decimation has to be 1 or the blend refuses it.
LayerBlendParams blendParams(float opacity, bool invert, KVROI roi, int mode = LAYERMODE_NORMAL) {
  LayerBlendParams p;
  std::memset(&p, 0, sizeof p);
  p.layerMode = mode;
  p.opacity = opacity;
  p.invertMask = invert ? 1 : 0;
  p.maskROI = roi;
  return p;
}

// Base values stay between 1000 and 3333 and layer values between 19667 and 20200, so a sample
// shows which input it came from. slot_ carries the blend's state from one call to the next within
// a test; cases that must start without history use a SlotGuard of their own.
class LayerBlend : public ::testing::Test {
 protected:
  static constexpr int W = 32, H = 24;
  // The base rises with x and y while the layer falls, so shifted or swapped pixels change the
  // result. Clearing the messages keeps the counts in a test free of earlier ones.
  void SetUp() override {
    clearErrMsg();
    base_ = makeRecord(W, H, 3, [](int x, int y, int k) { return 1000 * (k + 1) + 10 * x + y; });
    layer_ = makeRecord(W, H, 3, [](int x, int y, int k) { return 20000 + 100 * k - 10 * x - y; });
  }
  // Resets the shared flag even after a failed assertion, so that one failing test can't disturb
  // the next.
  void TearDown() override { kvBusyFlag = 0; }
  // Each call goes through slot_, so a second call can reuse or update what the first one stored.
  // The result is 1 on success and -6 on a refusal.
  int blend(KVPImage* mask, const LayerBlendParams& p, KVPImage* out) {
    return kvbLayerBlend(slot_.ptr(), nullptr, base_.get(), layer_.get(), mask, out, &p);
  }
  // Decimation 2 at origin (20, 10) of a 128 x 96 image, for the region cases.
  void decimate() {
    // Both records get the same origin, since the blend refuses inputs whose origImInfo differs.
    // Base column c then stands for full-size column 20 + 2 * c, and the 32 x 24 base covers 64 x
    // 48 full-size pixels.
    base_->origImInfo = layer_->origImInfo = KVROI{2, 20, 10, 2 * W, 2 * H};
  }

  Rec base_, layer_;
  SlotGuard slot_;
};

}  // namespace

TEST_F(LayerBlend, BlendsThroughTheMask) {
  // want receives the base and layer samples at one position. At (0, 0) of plane 0 these are 1000
  // and 20000: mask 51 is 51 / 255 = 0.2 and gives 4000 + 800 = 4800, while opacity 3 gives 60000
  // - 2000 = 58000, which is cut to 32767.
  const struct {
    const char* name;
    int maskValue;
    float opacity;
    bool invert;
    std::function<int(int b, int l)> want;
  } cases[] = {
      {"mask 0: the base", 0, 1, false, [](int b, int) { return b; }},
      {"mask 255, opacity 1: the layer", 255, 1, false, [](int, int l) { return l; }},
      {"inverted, mask 255: the base", 255, 1, true, [](int b, int) { return b; }},
      {"inverted, mask 0: the layer", 0, 1, true, [](int, int l) { return l; }},
      {"opacity 0.5: the mean, ties to even", 255, 0.5f, false,
       [](int b, int l) { return (int)std::nearbyint((b + l) / 2.0); }},
      {"mask 51, opacity 1: a fifth of the layer", 51, 1, false,
       [](int b, int l) { return (int)std::nearbyint(0.2f * (float)l + 0.8f * (float)b); }},
      {"opacity 3 saturates", 255, 3, false, [](int b, int l) { return std::min(3 * l - 2 * b, 32767); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec mask = makeMask(W, H, [&](int, int) { return c.maskValue; }), out = emptyRecord();
    // A fresh slot for each case keeps a result stored for the previous mask or opacity from being
    // handed back.
    SlotGuard slot;
    const LayerBlendParams p = blendParams(c.opacity, c.invert, KVROI{1, 0, 0, W, H});
    ASSERT_EQ(kvbLayerBlend(slot.ptr(), nullptr, base_.get(), layer_.get(), mask.get(), out.get(), &p), 1)
        << getErrMsg();
    ASSERT_EQ(out->width, W);
    ASSERT_EQ(out->numPlane, 3);
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < H; y += 5)
        for (int x = 0; x < W; x += 3)
          ASSERT_EQ(planeOf(out.get(), k).at<short>(y, x),
                    c.want(planeOf(base_.get(), k).at<short>(y, x), planeOf(layer_.get(), k).at<short>(y, x)))
              << k << " " << x << "," << y;
  }
}

TEST_F(LayerBlend, DecimatedBaseReadsTheMaskOverItsArea) {
  decimate();
  // Full-size mask: 255 from x = 52 on, that is from base column 16.
  Rec mask = makeMask(128, 96, [](int x, int) { return x >= 52 ? 255 : 0; }), out = emptyRecord();
  // The mask edge falls between base columns: column 15 covers mask columns 50 and 51, both 0, and
  // column 16 covers 52 and 53, both 255. No column mixes the two, so both sides can be compared
  // exactly.
  ASSERT_EQ(blend(mask.get(), blendParams(1, false, KVROI{1, 20, 10, 2 * W, 2 * H}), out.get()), 1) << getErrMsg();
  EXPECT_EQ(out->origImInfo.dec, 2);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1).colRange(0, 16), planeOf(base_.get(), 1).colRange(0, 16)));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1).colRange(16, W), planeOf(layer_.get(), 1).colRange(16, W)));
}

TEST_F(LayerBlend, OnlyTheMaskChangedGivesTheRegion) {
  decimate();
  Rec mask = makeMask(128, 96, [](int x, int y) { return (x * 7 + y * 3) % 256; }), full = emptyRecord();
  const LayerBlendParams whole = blendParams(0.8f, false, KVROI{1, 20, 10, 2 * W, 2 * H});
  // This first call blends the whole base and fills slot_. The region cases below depend on it,
  // and full is the reference their patches are cut from.
  ASSERT_EQ(blend(mask.get(), whole, full.get()), 1);
  ASSERT_EQ(full->width, W);
  // roi is in full-size pixels, while x0, y0, w and h are in base pixels. For the last case x0 =
  // (70 - 20) / 2 = 25 and w = 40 / 2 = 20, but only 32 - 25 = 7 columns are left.
  const struct {
    const char* name;
    KVROI roi;
    int x0, y0, w, h;
  } cases[] = {
      // x0 = (40 - 20) / 2, w = 16 / 2; the output's origin is back in full-size pixels.
      {"inside", {1, 40, 30, 16, 12}, 10, 10, 8, 6},
      // Left of the base: x0 becomes 0, w keeps its unclipped 10.
      {"left of the origin", {1, 10, 30, 20, 12}, 0, 10, 10, 6},
      // Past the right edge: w is cut there.
      {"past the right edge", {1, 70, 10, 40, 4}, 25, 0, 7, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec out = emptyRecord();
    // Only the flag is set and the mask pixels stay the same, so a correct patch must equal the
    // same rectangle of full.
    mask->memFlags |= KV_MEM_CHANGED;  // a stroke changed the mask
    // The opacity stays at 0.8. A new maskROI alone must not count as a changed setting, or the
    // whole base would be blended again.
    const LayerBlendParams p = blendParams(0.8f, false, c.roi);
    ASSERT_EQ(blend(mask.get(), p, out.get()), 1) << getErrMsg();
    ASSERT_EQ(out->width, c.w);
    ASSERT_EQ(out->height, c.h);
    EXPECT_EQ(out->origImInfo.dec, 2);
    // The patch carries its own origin, which a caller needs to place it: x0 = 10 gives 20 + 2 *
    // 10 = 40, the left edge of the first region.
    EXPECT_EQ(out->origImInfo.x, 20 + 2 * c.x0);
    EXPECT_EQ(out->origImInfo.y, 10 + 2 * c.y0);
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(full.get(), k)(cv::Rect(c.x0, c.y0, c.w, c.h)))) << k;
  }
  // Another opacity, or a changed layer, blends the whole base again.
  Rec out = emptyRecord();
  ASSERT_EQ(blend(mask.get(), blendParams(0.5f, false, KVROI{1, 40, 30, 16, 12}), out.get()), 1);
  EXPECT_EQ(out->width, W);
  // The next call repeats the parameters of the one before, so the layer's changed bit is what
  // rules out the region update.
  layer_->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(blend(mask.get(), blendParams(0.5f, false, KVROI{1, 40, 30, 16, 12}), out.get()), 1);
  EXPECT_EQ(out->width, W);
  // A region less than one base pixel wide cannot be copied.
  layer_->memFlags &= ~KV_MEM_CHANGED;
  clearErrMsg();
  EXPECT_EQ(blend(mask.get(), blendParams(0.5f, false, KVROI{1, 40, 30, 1, 12}), out.get()), -6);
  EXPECT_EQ(ringCount("kvbLayerBlend TERR -(char*): KVRC_OK != kvKVPImageROIcopy(in0_p, param_p->maskROI, tin0_p)\n"),
            1)
      << getErrMsg();
}

TEST_F(LayerBlend, CacheWatchesTheLayerAndTheMask) {
  Rec mask = makeMask(W, H, [](int x, int) { return x * 8; }), out = emptyRecord();
  const LayerBlendParams p = blendParams(1, false, KVROI{1, 0, 0, W, H});
  ASSERT_EQ(blend(mask.get(), p, out.get()), 1);
  // Same inputs, same parameters and no changed bits: the stored result is used, which shows as a
  // clear changed bit on the output.
  ASSERT_EQ(blend(mask.get(), p, out.get()), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  for (KVPImage* input : {layer_.get(), mask.get()}) {
    input->memFlags |= KV_MEM_CHANGED;
    ASSERT_EQ(blend(mask.get(), p, out.get()), 1);
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    // Cleared again so that in the next round the mask is the only input marked as changed.
    input->memFlags &= ~KV_MEM_CHANGED;
  }
}

TEST_F(LayerBlend, NothingToBlendHandsBackTheBase) {
  Rec usable = makeMask(W, H, [](int, int) { return 255; });
  Rec empty(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
  std::vector<uchar> pixels(W * H, 255);
  // A copy of the record struct, with plane 0 pointing into the local vector and the flags
  // cleared. The vector has to outlive each call that uses it.
  KVPImage borrowed = *usable;  // the same geometry over planes it does not own
  borrowed.plane[0] = pixels.data();
  borrowed.memFlags = 0;
  // The usable and the borrowed mask are 255 throughout, and with opacity 1 a blend through them
  // would give the layer. Getting the base back shows that no blend took place.
  const struct {
    const char* name;
    KVPImage* mask;
    int mode;
  } cases[] = {{"no mask", nullptr, LAYERMODE_NORMAL},
               {"borrowed planes", &borrowed, LAYERMODE_NORMAL},
               {"empty mask", empty.get(), LAYERMODE_NORMAL},
               {"mode 2", usable.get(), LAYERMODE_SONLY}};
  // A stored result that these calls must leave alone.
  Rec out = emptyRecord();
  const LayerBlendParams normal = blendParams(1, false, KVROI{1, 0, 0, W, H});
  ASSERT_EQ(blend(usable.get(), normal, out.get()), 1);
  const void* state = slot_.slot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec copy = emptyRecord();
    // Each case runs twice: with an empty slot, which must stay null because no state is created,
    // and then through slot_, whose stored result must survive.
    SlotGuard fresh;
    const LayerBlendParams p = blendParams(1, false, KVROI{1, 0, 0, W, H}, c.mode);
    ASSERT_EQ(kvbLayerBlend(fresh.ptr(), nullptr, base_.get(), layer_.get(), c.mask, copy.get(), &p), 1);
    EXPECT_EQ(fresh.slot, nullptr);
    ASSERT_EQ(blend(c.mask, p, copy.get()), 1);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(copy.get(), k), planeOf(base_.get(), k))) << k;
    EXPECT_NE(copy->memFlags & KV_MEM_CHANGED, 0u);
  }
  EXPECT_EQ(slot_.slot, state);
  // The unchanged pointer alone would not show that the contents survived. Repeating the first
  // call and finding the changed bit clear does.
  ASSERT_EQ(blend(usable.get(), normal, out.get()), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);  // the stored result still stands
}

// Each case is built to pass the checks before the one it names, so a change in their order can
// make another message appear. For example, mode 2 on one plane uses grey for both inputs, so that
// their plane counts agree.
TEST_F(LayerBlend, RefusalsNameTheirCheck) {
  Rec mask = makeMask(W, H, [](int, int) { return 128; });
  Rec grey = makeRecord(W, H, 1, [](int, int, int) { return 5; });
  Rec narrow = makeRecord(W - 1, H, 3, [](int, int, int) { return 5; });
  Rec eight(kvKVPImageCreate(IMTYPE_8U, W, H, 3));
  Rec wideMask(kvKVPImageCreate(IMTYPE_16S, W, H, 1));
  // Two columns short of the region that the parameters ask for, so the cut reaches past the right
  // edge of the mask.
  Rec smallMask = makeMask(W - 2, H, [](int, int) { return 9; });
  Rec moved = makeRecord(W, H, 3, [](int, int, int) { return 5; });
  // Size, type and plane count match the base; the origin is the one difference.
  moved->origImInfo.x = 4;
  const KVROI all{1, 0, 0, W, H};
  const struct {
    const char* name;
    KVPImage *base, *layer, *mask;
    LayerBlendParams p;
    // Compared as a complete message after the common prefix, so spelling and spaces matter,
    // including the trailing ones.
    const char* text;
  } cases[] = {
      {"no layer", base_.get(), nullptr, mask.get(), blendParams(1, false, all), "!in_p || !out_p "},
      {"8-bit layer", base_.get(), eight.get(), mask.get(), blendParams(1, false, all),
       "in0_p->type != IMTYPE_16S || in0_p->type != in1_p->type"},
      {"narrower layer", base_.get(), narrow.get(), mask.get(), blendParams(1, false, all),
       "in0_p->width != in1_p->width || in0_p->height =! in1_p->height"},
      {"another origin", base_.get(), moved.get(), mask.get(), blendParams(1, false, all),
       "0 != memcmp(&(in0_p->origImInfo), &(in1_p->origImInfo), sizeof(KVROI) )"},
      {"region at decimation 2", base_.get(), layer_.get(), mask.get(), blendParams(1, false, {2, 0, 0, W, H}),
       "1 != param_p->maskROI.dec"},
      {"plane counts differ", base_.get(), grey.get(), mask.get(), blendParams(1, false, all),
       "param_p->layerMode == LAYERMODE_NORMAL && (in0_p->numPlane != in1_p->numPlane)"},
      {"mode 2 on one plane", grey.get(), grey.get(), mask.get(), blendParams(1, false, all, LAYERMODE_SONLY),
       "param_p->layerMode == LAYERMODE_SONLY && in0_p->numPlane!=3"},
      {"mode 1", base_.get(), layer_.get(), mask.get(), blendParams(1, false, all, 1), " "},
      {"16-bit mask", base_.get(), layer_.get(), wideMask.get(), blendParams(1, false, all),
       "blendLayerFunc - mask_p->type != IMTYPE_8U"},
      {"mask smaller than the base's area", base_.get(), layer_.get(), smallMask.get(), blendParams(1, false, all),
       "blendLayerFunc - KVRC_OK != kvKVPImageROIcopy(mask_p, &maskRoi, &maskCut)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    Rec out = emptyRecord();
    SlotGuard slot;
    EXPECT_EQ(kvbLayerBlend(slot.ptr(), nullptr, c.base, c.layer, c.mask, out.get(), &c.p), -6);
    EXPECT_EQ(ringCount(std::string("kvbLayerBlend TERR -(char*): ") + c.text + "\n"), 1) << getErrMsg();
    // A refusal has to leave the busy flag at 0 as well, whether it comes from the first argument
    // check or from the later mask cut.
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}
