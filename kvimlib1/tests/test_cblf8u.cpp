// Guided 8-bit bilateral filter: its weight tables, the refusals, the
// weights on a uniform guide, isolated pixels, the untouched frame, guide
// channels, agreement with the formula on any thread count, and a failed
// work image inside the parallel accumulation.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kvmasklib/CBLF8u.h"
#include "mask_blocks_fixture.h"

namespace {

// Planes of one size with a padded stride.
struct Planes {
  // The filter works in place, so the tests copy maps beforehand to have something to compare
  // with. The stride is 5 bytes wider than the image, which makes code that confuses width and
  // stride show up.
  int w, h, stride;
  std::vector<std::vector<unsigned char>> maps, guides;
  std::vector<unsigned char*> mapPtrs;
  std::vector<const unsigned char*> guidePtrs;

  Planes(int w_, int h_, int mapCount, int guideCount, unsigned seed = 1) : w(w_), h(h_), stride(w_ + 5) {
    std::mt19937 rng(seed);
    maps.assign(mapCount, std::vector<unsigned char>((size_t)stride * h));
    guides.assign(guideCount, std::vector<unsigned char>((size_t)stride * h));
    for (auto& m : maps)
      for (auto& v : m) v = (unsigned char)(rng() % 256);
    for (auto& g : guides)
      for (auto& v : g) v = (unsigned char)(rng() % 24);  // differences within the table's reach
    // The pointers are taken once the planes have their final size, as a later resize would
    // invalidate them. A copied Planes would still point into the original's buffers, so hand it
    // on by reference.
    for (auto& m : maps) mapPtrs.push_back(m.data());
    for (auto& g : guides) guidePtrs.push_back(g.data());
  }
  unsigned char& map(int k, int x, int y) { return maps[k][(size_t)y * stride + x]; }
  unsigned char& guide(int c, int x, int y) { return guides[c][(size_t)y * stride + x]; }
  // A negative count means all the planes held. An explicit 0 is passed through unchanged, which
  // the guide channel test relies on.
  int run(int radius, float sigmaRange = 10.0f, float sigmaSpatial = 0.825f, float centreWeight = 1e-6f,
          int mapCount = -1, int guideCount = -1) {
    return CBLFRGB(w, h, mapPtrs.data(), stride, mapCount < 0 ? (int)maps.size() : mapCount, guidePtrs.data(), stride,
                   guideCount < 0 ? (int)guides.size() : guideCount, radius, sigmaRange, sigmaSpatial, centreWeight);
  }
};

TEST(CBLFWeights, RangeAndSpatialTablesAsListed) {
  unsigned char t10[256], t15[256];
  kvBilateralRangeTable8u(10.0f, t10);
  kvBilateralRangeTable8u(15.0f, t15);
  const std::vector<int> head10 = {255, 247, 226, 194, 157, 120, 86, 58, 37, 22, 12, 6, 3, 1};
  const std::vector<int> head15 = {255, 251, 241, 226, 206, 182, 157, 132, 108, 86, 67,
                                   50,  37,  26,  18,  12,  8,   5,   3,   2,   1};
  for (size_t i = 0; i < 256; ++i) {
    // Past the listed head the table must be 0: from a difference of 14 for sigma 10 and from 21
    // for sigma 15.
    EXPECT_EQ(t10[i], i < head10.size() ? head10[i] : 0) << i;
    EXPECT_EQ(t15[i], i < head15.size() ? head15[i] : 0) << i;
  }
  // The values match 128·exp(−(dx² + dy²) / (2σ²)) cut to an integer. For (2, 0) that is 128 ×
  // 0.053 = 6.78, so 6; the sign of an offset does not matter.
  EXPECT_EQ(kvBilateralSpatialWeight(1, 0, 0.825f), 61);
  EXPECT_EQ(kvBilateralSpatialWeight(0, -1, 0.825f), 61);
  EXPECT_EQ(kvBilateralSpatialWeight(1, 1, 0.825f), 29);
  EXPECT_EQ(kvBilateralSpatialWeight(2, 0, 0.825f), 6);
  EXPECT_EQ(kvBilateralSpatialWeight(2, 1, 0.825f), 3);
  EXPECT_EQ(kvBilateralSpatialWeight(2, 2, 0.825f), 0);
}

TEST(CBLF, RefusalsTouchNothing) {
  struct Case {
    const char* name;
    int w, h, radius, mapCount;
    float centreWeight;
  };
  const Case cases[] = {
      {"radius 0", 20, 20, 0, 1, 1e-6f},
      {"radius 4", 20, 20, 4, 1, 1e-6f},
      {"width 2r + 1", 3, 20, 1, 1, 1e-6f},
      {"height 2r + 1", 20, 7, 3, 1, 1e-6f},
      {"more than four maps", 20, 20, 1, 5, 1e-6f},
      {"centre weight 0", 20, 20, 1, 1, 0.0f},
      {"negative centre weight", 20, 20, 1, 1, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Five maps are really allocated, so the case with too many maps still passes valid pointers.
    // The comparison below takes in the stride padding too.
    Planes p(c.w, c.h, 5, 3);
    const auto before = p.maps;
    EXPECT_EQ(p.run(c.radius, 10.0f, 0.825f, c.centreWeight, c.mapCount), 0);
    EXPECT_EQ(p.maps, before);
  }
}

TEST(CBLF, UniformGuideWeighsNeighbours122And58) {
  // A single 255 in a zero map: its direct neighbours get 122·255/Σ, its
  // diagonal ones 58·255/Σ, Σ = 4·122 + 4·58 + 255·1e−6.
  Planes p(7, 7, 1, 3);
  // Equal guides give the full range weight 255, so only the spatial weight varies: 255 · 61 / 128
  // = 121.5 rounds to 122 and 255 · 29 / 128 = 57.8 to 58.
  for (auto& g : p.guides) std::fill(g.begin(), g.end(), 90);
  std::fill(p.maps[0].begin(), p.maps[0].end(), 0);
  p.map(0, 3, 3) = 255;
  ASSERT_EQ(p.run(1, 15.0f), 1);
  const double sum = 4 * 122 + 4 * 58 + 255 * 1e-6;
  EXPECT_EQ(p.map(0, 3, 2), (int)std::lround(122 * 255 / sum));  // 43
  EXPECT_EQ(p.map(0, 2, 2), (int)std::lround(58 * 255 / sum));   // 21
  // The centre's own share is 255 · 0.000255 / 720, which rounds to 0: the tiny centre weight
  // hardly counts once any neighbour has weight.
  EXPECT_EQ(p.map(0, 3, 3), 0);
}

TEST(CBLF, AnInteriorOfTwoByTwoIsFilteredAndTheFrameNeverChanges) {
  for (int radius : {1, 2, 3}) {
    SCOPED_TRACE(radius);
    // One pixel more per side than the largest refused size, 2r + 1. With radius 3 the image is 8
    // × 8 and the interior is columns and rows 3 and 4.
    Planes p(2 * radius + 2, 2 * radius + 2, 2, 3, radius);
    const auto before = p.maps;
    ASSERT_EQ(p.run(radius), 1);
    bool interiorChanged = false;
    for (int k = 0; k < 2; ++k)
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
          const bool interior = x >= radius && x < p.w - radius && y >= radius && y < p.h - radius;
          const size_t i = (size_t)y * p.stride + x;
          if (!interior)
            ASSERT_EQ(p.maps[k][i], before[k][i]) << x << ", " << y;
          else
            interiorChanged |= p.maps[k][i] != before[k][i];
        }
    EXPECT_TRUE(interiorChanged);
  }
}

TEST(CBLF, APixelUnlikeEveryNeighbourKeepsItsValue) {
  Planes p(9, 9, 1, 3);
  for (auto& g : p.guides) std::fill(g.begin(), g.end(), 50);
  for (int c = 0; c < 3; ++c) p.guide(c, 4, 4) = 55;  // summed difference 15 ≥ 14: every weight 0
  // With every neighbour at weight 0 the result is own · c0 / c0, where c0 is the centre's weight.
  // This is why the centre weight must be above 0: otherwise the quotient would be 0 / 0.
  const unsigned char own = p.map(0, 4, 4);
  ASSERT_EQ(p.run(1, 10.0f), 1);
  EXPECT_EQ(p.map(0, 4, 4), own);
}

TEST(CBLF, OnlyTheFirstGuideChannelWithCountZeroOrOne) {
  // All three use the default seed and so start with identical maps and guides; only the guide
  // count can make their results differ.
  Planes zero(30, 20, 1, 3), one(30, 20, 1, 3), three(30, 20, 1, 3);
  ASSERT_EQ(zero.run(1, 10.0f, 0.825f, 1e-6f, 1, 0), 1);
  ASSERT_EQ(one.run(1, 10.0f, 0.825f, 1e-6f, 1, 1), 1);
  ASSERT_EQ(three.run(1, 10.0f, 0.825f, 1e-6f, 1, 3), 1);
  EXPECT_EQ(zero.maps, one.maps);
  EXPECT_NE(one.maps, three.maps);
}

// The filter by its formula, pixel by pixel, with the same single-precision
// operations in the same order.
std::vector<std::vector<unsigned char>> reference(Planes& p, int r, float sigmaRange, float sigmaSpatial,
                                                  float centreWeight) {
  unsigned char range[256];
  kvBilateralRangeTable8u(sigmaRange, range);
  const float c0 = 255.0f * centreWeight;
  // Results go into a copy while p.maps stays as it was, so filtered pixels never feed later ones.
  // The copy also carries over the frame and the padding.
  auto out = p.maps;
  for (size_t k = 0; k < p.maps.size(); ++k)
    for (int y = r; y < p.h - r; ++y)
      for (int x = r; x < p.w - r; ++x) {
        // Both sums start with the centre pixel, which is why the loop skips offset (0, 0).
        float acc = (float)p.map(k, x, y) * c0, sum = c0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int s = kvBilateralSpatialWeight(dx, dy, sigmaSpatial);
            if ((dx == 0 && dy == 0) || s == 0) continue;
            int d = 0;
            for (size_t c = 0; c < p.guides.size(); ++c) d += std::abs(p.guide(c, x + dx, y + dy) - p.guide(c, x, y));
            // Three channel differences can add up to 765, but the table has 256 entries, so
            // larger sums share the last one.
            const int rw = range[std::min(d, 255)];
            const int prod = rw * s;  // × 2^−7, halves to even
            // The remainder of the division by 128 decides the rounding. 15555 is 121 remainder
            // 67, so 122; on ties 64 gives 0 and 192 gives 2.
            const int wgt = (prod >> 7) + (((prod & 127) > 64 || ((prod & 127) == 64 && ((prod >> 7) & 1))) ? 1 : 0);
            acc += (float)wgt * (float)p.map(k, x + dx, y + dy);
            sum += (float)wgt;
          }
        // Multiplying by the reciprocal can differ from a direct division in the last bit and tip
        // a rounding, so keep this form for the exact comparison.
        const float inv = 1.0f / sum;
        out[k][(size_t)y * p.stride + x] = (unsigned char)std::min(255.0f, std::nearbyint(acc * inv));
      }
  return out;
}

TEST(CBLF, MatchesTheFormulaOnAnyThreadCount) {
  for (int radius : {1, 2, 3}) {
    SCOPED_TRACE(radius);
    Planes one(75, 70, 2, 3, 7), many(75, 70, 2, 3, 7);
    // The expected result must be computed before the runs, since run() overwrites the maps it
    // reads. Both objects share seed 7, so one reference serves both.
    const auto want = reference(one, radius, 15.0f, 1.2f, 1e-3f);
    mask_test::withThreads(1, [&] { ASSERT_EQ(one.run(radius, 15.0f, 1.2f, 1e-3f), 1); });
    mask_test::withThreads(8, [&] { ASSERT_EQ(many.run(radius, 15.0f, 1.2f, 1e-3f), 1); });
    EXPECT_EQ(one.maps, want);
    EXPECT_EQ(many.maps, want);
  }
}

TEST(CBLF, AFailedWorkImageInTheAccumulationThrows102) {
  // One map: the weight sum, the scratch and the accumulator come first;
  // then each thread's two 8-bit band images. Every allocation from the
  // skipped ones on fails, whichever thread makes it.
  for (int skip : {0, 2, 3, 4}) {
    Planes p(60, 200, 1, 3);
    const auto before = p.maps;
    EXPECT_EQ(mask_test::thrownWithFailedAllocs(1 << 20, skip, [&] { p.run(1); }), 102) << skip;
    EXPECT_EQ(p.maps, before) << skip;
  }
}

}  // namespace
