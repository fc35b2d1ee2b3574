// The selective tools and the merge as the effect plug-in runs them: the
// dodge and burn layer makers, the five layer blenders (each with its own
// mask of the step's list and its own context slot) and "m5merge", through
// the exports resolved by name from the built library.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

constexpr int W = 96, H = 64;

class SelectiveSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    lib_ = openBuiltLibrary(error);
    if (!lib_) GTEST_SKIP() << "library not built: " << error;
    adjust_ = reinterpret_cast<kvcAdjustment_t>(dlsym(lib_, "kvcAdjustment"));
    blend_ = reinterpret_cast<kvbLayerBlend_t>(dlsym(lib_, "kvbLayerBlend"));
    merge_ = reinterpret_cast<kvbMergeBrush_t>(dlsym(lib_, "kvbMergeBrush"));
    ASSERT_TRUE(adjust_ && blend_ && merge_);
    for (const char* name : {"kvgAdjustment", "kvgAWAB"}) ASSERT_NE(dlsym(lib_, name), nullptr) << name;

    base_ = photoRecord(W, H, 3);
    ASSERT_TRUE(base_);
    // The step's mask list: element k painted over column band k.
    for (int k = 0; k < 7; ++k) {
      masks_.emplace_back(kvKVPImageCreate(IMTYPE_8U, W, H, 1));
      cv::Mat m(H, W, CV_8UC1, masks_.back()->plane[0], (size_t)masks_.back()->pitch);
      m.setTo(0);
      m.colRange(10 * k, 10 * k + 10).setTo(255);
    }
  }

  // The layer-blend record as the plug-in fills it from its map.
  static LayerBlendParams blendRecord(float opacity, float invertMask) {
    LayerBlendParams p;
    std::memset(&p, 0, sizeof p);
    p.layerMode = LAYERMODE_NORMAL;
    p.opacity = opacity;
    p.invertMask = invertMask != 0 ? 1 : 0;  // a NaN counts as not 0
    p.maskROI = KVROI{1, 0, 0, W, H};       // the input record's region
    return p;
  }

  void* lib_ = nullptr;
  kvcAdjustment_t adjust_ = nullptr;
  kvbLayerBlend_t blend_ = nullptr;
  kvbMergeBrush_t merge_ = nullptr;
  Rec base_;
  std::vector<Rec> masks_;
  void* slots_[22] = {};  // the plug-in's context slots, kept for its life
};

}  // namespace

TEST_F(SelectiveSteps, LayerMakersAndBlendersThroughTheirMasks) {
  // "m5seldodgeadj" (slot 16) and "m5selburnadj" (slot 17).
  Rec dodge = emptyRecord(), burn = emptyRecord();
  const ToneLayerParams lighter{0.2f, 0.1f, 0}, darker{-0.2f, 0.1f, 0};
  ASSERT_EQ(adjust_(&slots_[16], nullptr, base_.get(), dodge.get(), &lighter), 1);
  ASSERT_EQ(adjust_(&slots_[17], nullptr, base_.get(), burn.get(), &darker), 1);
  EXPECT_GT(cv::mean(planeOf(dodge.get(), 1))[0], cv::mean(planeOf(base_.get(), 1))[0] + 4000);
  EXPECT_LT(cv::mean(planeOf(burn.get(), 1))[0], cv::mean(planeOf(base_.get(), 1))[0] - 4000);

  // The blenders: identifier, mask element, context slot.
  // Each step first runs its layer maker again (its cache clears the
  // layer's changed bit), as the engine's chain does.
  auto remake = [&](KVPImage* layer) {
    return layer == dodge.get() ? adjust_(&slots_[16], nullptr, base_.get(), layer, &lighter)
                                : adjust_(&slots_[17], nullptr, base_.get(), layer, &darker);
  };
  const struct {
    const char* id;
    int mask, slot;
    KVPImage* layer;
  } blenders[] = {{"m5seldodge", 1, 13, dodge.get()},
                  {"m5selburn", 2, 14, burn.get()},
                  {"m5seldetail", 4, 15, dodge.get()},
                  {"m5selsmooth", 5, 20, burn.get()},
                  {"m5brushout", 6, 12, burn.get()}};
  for (const auto& b : blenders) {
    SCOPED_TRACE(b.id);
    Rec out = emptyRecord();
    const LayerBlendParams p = blendRecord(1.0f, 0);
    ASSERT_EQ(blend_(&slots_[b.slot], nullptr, base_.get(), b.layer, masks_[b.mask].get(), out.get(), &p), 1);
    // The layer inside the painted band, the base outside it.
    const cv::Range band(10 * b.mask, 10 * b.mask + 10);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(samePlane(planeOf(out.get(), k).colRange(band), planeOf(b.layer, k).colRange(band))) << k;
      EXPECT_TRUE(samePlane(planeOf(out.get(), k).colRange(0, band.start), planeOf(base_.get(), k).colRange(0, band.start)))
          << k;
    }
    // The same step again keeps its result; inverted, the roles trade places.
    ASSERT_EQ(remake(b.layer), 1);
    EXPECT_EQ(b.layer->memFlags & KV_MEM_CHANGED, 0u);
    ASSERT_EQ(blend_(&slots_[b.slot], nullptr, base_.get(), b.layer, masks_[b.mask].get(), out.get(), &p), 1);
    EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
    const LayerBlendParams inv = blendRecord(1.0f, NAN);
    ASSERT_EQ(blend_(&slots_[b.slot], nullptr, base_.get(), b.layer, masks_[b.mask].get(), out.get(), &inv), 1);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 0).colRange(band), planeOf(base_.get(), 0).colRange(band)));
  }
  // "m5brushout" without its mask element: the base, result 1.
  Rec out = emptyRecord();
  const LayerBlendParams p = blendRecord(1.0f, 0);
  ASSERT_EQ(blend_(&slots_[12], nullptr, base_.get(), burn.get(), nullptr, out.get(), &p), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(base_.get(), k))) << k;
}

TEST_F(SelectiveSteps, MergeBlendsTheTwoInputs) {
  // "m5merge" (slot 4): input 0 first, input 1 second, no mask, output 0.
  Rec second = makeRecord(W, H, 3, [](int, int, int) { return 20000; }), out = emptyRecord();
  const MergeParams p{0.4f};
  ASSERT_EQ(merge_(&slots_[4], nullptr, base_.get(), second.get(), nullptr, out.get(), &p), 1);
  const int b = planeOf(base_.get(), 2).at<short>(30, 40);
  EXPECT_EQ(planeOf(out.get(), 2).at<short>(30, 40), (int)std::trunc(20000 * 0.6f + b * 0.4f));
  ASSERT_EQ(merge_(&slots_[4], nullptr, base_.get(), second.get(), nullptr, out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
}
