// The curve and selective detail steps as the effect plug-in runs them: the
// exports resolved by name from the built library through their
// function-pointer types, records filled the way the plug-in fills them
// from its parameter map and curve, one context slot per identifier.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

class PluginSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    lib_ = openBuiltLibrary(error);
    if (!lib_) GTEST_SKIP() << "library not built: " << error;
    curving_ = reinterpret_cast<kvbCurving_t>(dlsym(lib_, "kvbCurving"));
    greyDetails_ = reinterpret_cast<kvgDetails_t>(dlsym(lib_, "kvgDetails"));
    colourDetails_ = reinterpret_cast<kvcDetails_t>(dlsym(lib_, "kvcDetails"));
    ASSERT_TRUE(curving_ && greyDetails_ && colourDetails_);
    ASSERT_NE(dlsym(lib_, "kvgCurving"), nullptr);

    in_ = photoRecord(96, 64, 3);
    ASSERT_TRUE(in_);
    // The step's region in the source image.
    in_->origImInfo = KVROI{1, 0, 0, 96, 64};
  }
  // The library's states stay in the slots, as in the plug-in.
  void TearDown() override {}

  void* lib_ = nullptr;
  kvbCurving_t curving_ = nullptr;
  kvgDetails_t greyDetails_ = nullptr;
  kvcDetails_t colourDetails_ = nullptr;
  Rec in_;
  void* curveSlot_ = nullptr;
  void* detailAdjSlot_ = nullptr;
  void* smoothAdjSlot_ = nullptr;
};

// The curve record of "m5curve": the curve tool's points (0..255) × 128 in
// all three channels, channel mask 7.
CurvingParams curveFromTool(const std::vector<std::pair<int, int>>& points) {
  CurvingParams p;
  std::memset(&p, 0, sizeof p);
  for (int c = 0; c < 3; ++c) {
    p.counts[c] = (int)points.size();
    for (size_t j = 0; j < points.size(); ++j) {
      p.levels[c][j] = (int16_t)(points[j].first * 128);
      p.values[c][j] = (int16_t)(points[j].second * 128);
    }
  }
  p.channelMask = 7;
  return p;
}

}  // namespace

TEST_F(PluginSteps, CurveStepMapsEveryPlaneAndKeepsItsResult) {
  const CurvingParams p = curveFromTool({{0, 0}, {128, 160}, {255, 255}});
  ASSERT_EQ(p.levels[0][1], 16384);
  ASSERT_EQ(p.values[2][1], 20480);
  Rec out = emptyRecord();
  ASSERT_EQ(curving_(&curveSlot_, nullptr, in_.get(), out.get(), &p, 3), 1);
  for (int k = 0; k < 3; ++k) {
    const cv::Mat i = planeOf(in_.get(), k), o = planeOf(out.get(), k);
    for (int y = 0; y < i.rows; y += 7)
      for (int x = 0; x < i.cols; x += 5) {
        const int v = std::max<int>(i.at<short>(y, x), 1);
        const double want = v <= 16384 ? v * 1.25 : 20480 + (v - 16384) * (32640.0 - 20480) / (32640 - 16384);
        ASSERT_NEAR(o.at<short>(y, x), std::min(want, 32640.0), 0.5) << k << " " << x << "," << y;
      }
  }
  // The same step again: the library keeps its result.
  ASSERT_EQ(curving_(&curveSlot_, nullptr, in_.get(), out.get(), &p, 3), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
}

TEST_F(PluginSteps, DetailAndSmoothLayerMakersGiveDifferentLayers) {
  const DetailLayerParams boost{0.5f, 0.0f}, smooth{0.0f, 0.0f};
  Rec detailLayer = emptyRecord(), smoothLayer = emptyRecord(), sameValues = emptyRecord();
  ASSERT_EQ(greyDetails_(&detailAdjSlot_, nullptr, in_.get(), detailLayer.get(), &boost), 1);
  ASSERT_EQ(colourDetails_(&smoothAdjSlot_, nullptr, in_.get(), smoothLayer.get(), &smooth), 1);
  // "m5seldetailadj": plane 0 boosted, the others copied.
  EXPECT_FALSE(samePlane(planeOf(detailLayer.get(), 0), planeOf(in_.get(), 0)));
  EXPECT_TRUE(samePlane(planeOf(detailLayer.get(), 1), planeOf(in_.get(), 1)));
  // "m5selsmoothadj": every plane smoothed.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(samePlane(planeOf(smoothLayer.get(), k), planeOf(in_.get(), k))) << k;
  // Equal values through the two identifiers still give different layers.
  void* otherSlot = nullptr;
  ASSERT_EQ(colourDetails_(&otherSlot, nullptr, in_.get(), sameValues.get(), &boost), 1);
  EXPECT_TRUE(samePlane(planeOf(sameValues.get(), 0), planeOf(detailLayer.get(), 0)));
  EXPECT_FALSE(samePlane(planeOf(sameValues.get(), 1), planeOf(detailLayer.get(), 1)));
  // The colour layer maker keeps its result; the grey one, handed a
  // three-plane image, computes again.
  ASSERT_EQ(colourDetails_(&smoothAdjSlot_, nullptr, in_.get(), smoothLayer.get(), &smooth), 1);
  EXPECT_EQ(smoothLayer->memFlags & KV_MEM_CHANGED, 0u);
  ASSERT_EQ(greyDetails_(&detailAdjSlot_, nullptr, in_.get(), detailLayer.get(), &boost), 1);
  EXPECT_NE(detailLayer->memFlags & KV_MEM_CHANGED, 0u);
}
