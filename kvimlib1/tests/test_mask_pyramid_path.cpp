// The pyramid path of the region solve: the reduction factor, the solve on
// the reduced copy carried back through the linear model, the smoothing
// passes, and a painted photograph composite turned into a matte.

#include <gtest/gtest.h>

#include <vector>

#include "mask_engine_fixture.h"
#include "src/mask_common.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

using mask_test::FactorGuard;

TEST(MaskPyramidPath, ReductionFactorFromTheAreaWithinTheBound) {
  struct Case {
    int w, h, bound, factor;
  } cases[] = {{250, 250, 9, 2},   {200, 100, 30, 2},  {1000, 1000, 9, 9}, {1000, 1000, 0, 2},
               {1000, 1000, 1, 2}, {1000, 1000, 30, 16}, {1600, 1200, 16, 16}, {600, 500, 9, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(pyramidReductionFactor(c.w, c.h, c.bound), c.factor) << c.w << "x" << c.h << " bound " << c.bound;
}

TEST(MaskPyramidPath, FactorWrittenBackAndPixelsOutsideTheRegionKept) {
  FactorGuard guard;
  mask_test::MaskScene s;
  ASSERT_TRUE(s.load(320, 240, 40, 7)) << "missing photographs";
  // The region leaves a frame of the map outside it.
  s.rec.roiX = 17;
  s.rec.roiY = 11;
  s.rec.roiWidth = 280;
  s.rec.roiHeight = 210;
  for (const auto& [bound, used] : {std::pair<int, int>{0, 2}, {1, 2}, {9, 2}}) {
    std::vector<unsigned char> before = s.alpha;
    maskReductionFactor = bound;
    computeAlphaOriginalPyramid(&s.rec, false, 0.0f);
    EXPECT_EQ(maskReductionFactor, used);
    for (int y = 0; y < s.H; ++y)
      for (int x = 0; x < s.W; ++x)
        if (x < 17 || x >= 297 || y < 11 || y >= 221) {
          ASSERT_EQ(s.a(x, y), before[(size_t)y * s.W + x]) << x << "," << y;
        }
    s.alpha = before;
  }
}

TEST(MaskPyramidPath, SmoothingOffAndStrengthZeroBothSkipThePasses) {
  FactorGuard guard;
  mask_test::MaskScene s;
  ASSERT_TRUE(s.load(300, 200, 40, 7)) << "missing photographs";
  const std::vector<unsigned char> entry = s.alpha;
  const auto run = [&](bool smooth, float strength) {
    s.alpha = entry;
    maskReductionFactor = 9;
    computeAlphaOriginalPyramid(&s.rec, smooth, strength);
    return s.alpha;
  };
  const std::vector<unsigned char> off = run(false, 1.0f), zero = run(true, 0.0f), on = run(true, 1.0f);
  EXPECT_EQ(off, zero);
  EXPECT_NE(off, on);
}

TEST(MaskPyramidPath, RegionsTooSmallToReduceAreLeftAsTheyAre) {
  FactorGuard guard;
  mask_test::MaskScene s;
  ASSERT_TRUE(s.load(40, 30, 8, 3)) << "missing photographs";
  for (const auto& [w, h] : {std::pair<int, int>{2, 30}, {40, 2}}) {
    s.rec.roiWidth = w;
    s.rec.roiHeight = h;
    const std::vector<unsigned char> before = s.alpha;
    computeAlphaOriginalPyramid(&s.rec, true, 1.0f);
    EXPECT_EQ(s.alpha, before);
  }
  // An elongated region reduces to a side of 3, not 0.
  s.rec.roiWidth = 40;
  s.rec.roiHeight = 5;
  maskReductionFactor = 9;
  computeAlphaOriginalPyramid(&s.rec, false, 0.0f);
  EXPECT_EQ(maskReductionFactor, 2);
}

TEST(MaskPyramidPath, PaintedStrokesBecomeAMatteAlongTheColourEdge) {
  FactorGuard guard;
  mask_test::MaskScene s;
  const int reach = 60;
  ASSERT_TRUE(s.load(1600, 1200, reach, 25)) << "missing photographs";
  maskReductionFactor = 9;
  computeAlphaOriginalPyramid(&s.rec, true, 1.0f);
  EXPECT_EQ(maskReductionFactor, 9);
  // Soft where the colours change, settled away from the edge, and much
  // closer to the truth than a ramp across the strokes' gap.
  const double nearEdge = s.error(0, reach), settled = s.error(reach, 4 * reach);
  const double ramp = s.rampError(reach, reach);
  RecordProperty("errorNearEdge", std::to_string(nearEdge));
  RecordProperty("errorSettled", std::to_string(settled));
  EXPECT_LT(nearEdge, 0.5 * ramp) << "ramp " << ramp;
  EXPECT_LT(settled, 20.0);
  int soft = 0;
  for (unsigned char v : s.alpha) soft += v > 20 && v < 235;
  EXPECT_GT(soft, 0);
}

}  // namespace
