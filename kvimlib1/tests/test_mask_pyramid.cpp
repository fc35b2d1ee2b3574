// The mask pyramid: level sizes and sampling, the Gaussian before halving
// colour planes only, the level-count rules, sides of 1, release and level
// up-sampling.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kvmasklib/CUpsample2X.h"
#include "kvmasklib/MaskPyr.h"
#include "mask_blocks_fixture.h"

namespace {

using mask_test::fill;
using mask_test::fillRandom;
using mask_test::gauss3x3;
using mask_test::pixels;
using Img = GIMG<unsigned char>;

// Level-0 images of one size and a record released however the test ends.
struct Pyramid {
  std::unique_ptr<Img> planes[3], known, alpha;
  MaskPyr pyr;
  Pyramid(int w, int h) {
    for (int k = 0; k < 3; ++k) {
      planes[k].reset(new Img(w, h));
      fillRandom(*planes[k], 10 + k, 0, 255);
    }
    known.reset(new Img(w, h));
    fill(*known, [](int r, int q) { return (r * 7 + q * 3) % 5 == 0 ? 0 : 255; });
    alpha.reset(new Img(w, h));
    fill(*alpha, [](int r, int q) { return (r * 31 + q * 17) % 256; });
    initMaskPyr(&pyr);
  }
  ~Pyramid() { releaseMaskPyr(&pyr); }
  int build(int levels) {
    Img* const p[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    return ::build(&pyr, p, known.get(), alpha.get(), levels);
  }
};

TEST(MaskPyramid, OddSidesRoundUpAndRepeatTheirLastSample) {
  Pyramid p(101, 100);
  ASSERT_EQ(p.build(1), 0);
  EXPECT_EQ(p.pyr.levelCount, 1);
  const Img& a1 = *p.pyr.alpha[1];
  ASSERT_EQ(a1.width, 51);
  ASSERT_EQ(a1.height, 50);
  for (int r = 0; r < 50; ++r) {
    for (int q = 0; q < 50; ++q) {
      ASSERT_EQ(a1.row(r)[q], p.alpha->row(2 * r)[2 * q]) << r << ", " << q;
      ASSERT_EQ(p.pyr.knownMask[1]->row(r)[q], p.known->row(2 * r)[2 * q]) << r << ", " << q;
      // Colour: the 1-2-1 Gaussian, but row 0 and column 0 from the frame.
      const int want = r == 0 || q == 0 ? p.planes[1]->row(2 * r)[2 * q] : gauss3x3(*p.planes[1], 2 * r, 2 * q);
      ASSERT_EQ(p.pyr.colourPlanes[1][1]->row(r)[q], want) << r << ", " << q;
    }
    EXPECT_EQ(a1.row(r)[50], a1.row(r)[49]);
    EXPECT_EQ(p.pyr.colourPlanes[2][1]->row(r)[50], p.pyr.colourPlanes[2][1]->row(r)[49]);
  }
}

TEST(MaskPyramid, LevelCountsOutsideZeroToThreeLeaveTheRecord) {
  for (int levels : {-1, 4}) {
    Pyramid p(20, 16);
    EXPECT_EQ(p.build(levels), 1);
    EXPECT_EQ(p.pyr.levelCount, -1);
    EXPECT_EQ(p.pyr.alpha[0], nullptr);
  }
  // A built record is left as it was, too.
  Pyramid p(20, 16);
  ASSERT_EQ(p.build(2), 0);
  Img* level2 = p.pyr.alpha[2];
  EXPECT_EQ(p.build(7), 1);
  EXPECT_EQ(p.pyr.levelCount, 2);
  EXPECT_EQ(p.pyr.alpha[2], level2);
}

TEST(MaskPyramid, ZeroLevelsOnlyHoldTheCallersImages) {
  Pyramid p(30, 20);
  const std::vector<unsigned char> alphaBefore = pixels(*p.alpha);
  ASSERT_EQ(p.build(0), 0);
  EXPECT_EQ(p.pyr.levelCount, 0);
  EXPECT_EQ(p.pyr.colourPlanes[2][0], p.planes[2].get());
  EXPECT_EQ(p.pyr.knownMask[0], p.known.get());
  for (int l = 1; l < 4; ++l) EXPECT_EQ(p.pyr.alpha[l], nullptr);
  for (int level : {0, 1, 3}) upsampleMaskPyrLevel(&p.pyr, level);
  EXPECT_EQ(pixels(*p.alpha), alphaBefore);
}

TEST(MaskPyramid, KnownMasksKeepTheirValuesAtEveryLevel) {
  Pyramid p(77, 53);
  ASSERT_EQ(p.build(3), 0);
  const int sizes[4][2] = {{77, 53}, {39, 27}, {20, 14}, {10, 7}};
  for (int l = 0; l < 4; ++l) {
    ASSERT_EQ(p.pyr.knownMask[l]->width, sizes[l][0]);
    ASSERT_EQ(p.pyr.knownMask[l]->height, sizes[l][1]);
    for (unsigned char v : pixels(*p.pyr.knownMask[l])) ASSERT_TRUE(v == 0 || v == 255) << (int)v;
  }
}

TEST(MaskPyramid, ASideOfOneKeepsItsSingleColumnOrRow) {
  for (auto [w, h] : {std::pair{1, 9}, std::pair{9, 1}, std::pair{1, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Pyramid p(w, h);
    ASSERT_EQ(p.build(2), 0);
    const Img& a1 = *p.pyr.alpha[1];
    ASSERT_EQ(a1.width, (w + 1) / 2);
    ASSERT_EQ(a1.height, (h + 1) / 2);
    for (int r = 0; r < a1.height; ++r)
      for (int q = 0; q < a1.width; ++q) {
        // Every second sample; the odd last one repeats the one before it.
        const int sr = std::min(2 * r, h - 1 - (h > 1 && h % 2 == 1 ? 2 : 0));
        const int sq = std::min(2 * q, w - 1 - (w > 1 && w % 2 == 1 ? 2 : 0));
        EXPECT_EQ(a1.row(r)[q], p.alpha->row(sr)[sq]) << r << ", " << q;
        EXPECT_EQ(p.pyr.colourPlanes[0][1]->row(r)[q], p.planes[0]->row(sr)[sq]) << r << ", " << q;
      }
  }
}

TEST(MaskPyramid, ReleaseFreesTheLevelsAndKeepsTheCount) {
  Pyramid p(40, 30);
  ASSERT_EQ(p.build(3), 0);
  ASSERT_EQ(p.build(2), 0);  // a rebuild releases the three earlier levels
  releaseMaskPyr(&p.pyr);
  EXPECT_EQ(p.pyr.levelCount, 2);
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(p.pyr.alpha[l], nullptr);
    EXPECT_EQ(p.pyr.knownMask[l], nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.pyr.colourPlanes[k][l], nullptr);
  }
  releaseMaskPyr(&p.pyr);  // twice is harmless
}

TEST(MaskPyramid, UpsamplingAboveTheLevelCountUsesTheCoarsestLevel) {
  Pyramid a(48, 40), b(48, 40);
  ASSERT_EQ(a.build(2), 0);
  ASSERT_EQ(b.build(2), 0);
  upsampleMaskPyrLevel(&a.pyr, 2);
  upsampleMaskPyrLevel(&b.pyr, 3);
  EXPECT_EQ(pixels(*b.pyr.alpha[1]), pixels(*a.pyr.alpha[1]));
  // And it is the guided up-sampler with σ 9 over level 1's colour planes.
  Img expected(24, 20);
  const Img* lows[1] = {a.pyr.alpha[2]};
  Img* highs[1] = {&expected};
  const Img* guides[3] = {a.pyr.colourPlanes[0][1], a.pyr.colourPlanes[1][1], a.pyr.colourPlanes[2][1]};
  ASSERT_EQ(CUpSampleKV2X(lows, highs, 1, guides, 3, 9.0f), 1);
  EXPECT_EQ(pixels(*a.pyr.alpha[1]), pixels(expected));
}

TEST(MaskPyramid, AFailedLevelImageThrows102AndLeavesWhatWasMadeForRelease) {
  for (int skip : {0, 4, 9}) {
    Pyramid p(32, 24);
    EXPECT_EQ(mask_test::thrownWithFailedAllocs(2, skip, [&] { p.build(2); }), 102) << skip;
    // The record is released by the fixture; the sanitizer build checks
    // that nothing leaks.
  }
}

}  // namespace
