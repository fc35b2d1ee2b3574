// 16-bit Laplacian pyramid: level sizes, reduction and expansion against a
// direct evaluation of the kernel (odd sizes, the four-band path), exact
// reconstruction, the partial folds, refusals and allocation failures.

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kvenhlib/PyramidLap16s.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"

namespace {

// The weights sum to 16384, so a shift by 14 gives unit gain. Over a zero-inserted image only some
// weights meet a sample, and each phase sums to 4096: even-even 2620 + 4·328 + 4·41, odd-odd
// 4·1024, mixed 2·(205 + 1638 + 205). Dividing by 4096 therefore keeps a constant constant away
// from the borders.
const int kK[5][5] = {{41, 205, 328, 205, 41},
                      {205, 1024, 1638, 1024, 205},
                      {328, 1638, 2620, 1638, 328},
                      {205, 1024, 1638, 1024, 205},
                      {41, 205, 328, 205, 41}};

// Coordinates are relative to the region of interest, so the helpers built on this work unchanged
// on a plane with a margin around its region.
short& px(GIMG<short>& img, int x, int y) { return img.roiRow(y)[x]; }

// Both bounds are inclusive, so -32768 and 32767 can occur when asked for. The fixed seed repeats
// the same data on each run of a build.
void fillRandom(GIMG<short>& img, int lo, int hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) px(img, x, y) = (short)d(rng);
}

// Copies the region row by row without padding; pixel (x, y) lands at y · roiWidth + x, the layout
// the reference functions also return, so results compare as plain vectors.
std::vector<short> snapshot(GIMG<short>& img) {
  std::vector<short> v;
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) v.push_back(px(img, x, y));
  return v;
}

// The reduction at the kept even positions, clamp-to-edge outside.
std::vector<short> reduceRef(GIMG<short>& src, int dw, int dh) {
  const int sw = src.roiWidth, sh = src.roiHeight;
  std::vector<short> out((size_t)dw * dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // 32 bits are enough: 16384 · 32768 is 2^29.
      int32_t s = 0;
      for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j) {
          // For an even width the last kept column is sw - 2, so j = 2 asks for column sw and gets
          // sw - 1.
          const int xx = std::clamp(2 * x + j, 0, sw - 1), yy = std::clamp(2 * y + i, 0, sh - 1);
          s += kK[i + 2][j + 2] * px(src, xx, yy);
        }
      // The shift rounds down, not toward zero: a sum of -1 gives -1. Dividing by 16384 would
      // differ on negative pixels.
      out[(size_t)y * dw + x] = (short)(s >> 14);
    }
  return out;
}

// The expansion: zero insertion, zero outside, the kernel over 4096 rounded
// to nearest (halves to even), saturated.
std::vector<short> expandRef(GIMG<short>& src, int dw, int dh) {
  // Only dw / 2 by dh / 2 samples take part. A source with more columns or rows has the surplus
  // ignored, even where it would fall inside an odd-sized destination.
  const int sw = std::min(src.roiWidth, dw / 2), sh = std::min(src.roiHeight, dh / 2);
  std::vector<short> out((size_t)dw * dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      int64_t s = 0;
      for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j) {
          const int xx = x + j, yy = y + i;
          // The negative test comes first, so the parity test and the halving only see coordinates
          // from 0 up. Odd positions are the inserted zeros and add nothing.
          if (xx < 0 || yy < 0 || xx % 2 || yy % 2 || xx / 2 >= sw || yy / 2 >= sh) continue;
          s += (int64_t)kK[i + 2][j + 2] * px(src, xx / 2, yy / 2);
        }
      // In the default rounding mode a sum of 2048 (0.5) gives 0 and 6144 (1.5) gives 2.
      const double v = std::nearbyint((double)s / 4096.0);
      out[(size_t)y * dw + x] = (short)std::clamp(v, -32768.0, 32767.0);
    }
  return out;
}

struct Size {
  int w, h;
};

}  // namespace

TEST(PyramidLap16s, LevelSizes) {
  struct Case {
    Size plane;
    std::vector<Size> levels;
  };
  // Each level halves the one before and drops the remainder, so 255 goes to 127, 63 and 31, and 9
  // to 4, 2 and 1.
  const Case cases[] = {
      {{256, 256}, {{128, 128}, {64, 64}, {32, 32}}},
      {{257, 255}, {{128, 127}, {64, 63}, {32, 31}}},
      {{40, 9}, {{20, 4}, {10, 2}, {5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plane.w) + " x " + std::to_string(c.plane.h));
    GIMG<short> plane(c.plane.w, c.plane.h);
    fillRandom(plane, -1000, 1000, 1);
    PyramidLap16s pyr(&plane, 3);
    ASSERT_EQ(pyr.levelCount, 3);
    // Level 0 is the caller's plane itself, not a copy, so building the pyramid rewrites the
    // caller's pixels and the plane must outlive the pyramid's use.
    EXPECT_EQ(pyr.level[0], &plane);
    for (int k = 1; k <= 3; ++k) {
      ASSERT_NE(pyr.level[k], nullptr);
      EXPECT_EQ(pyr.level[k]->roiWidth, c.levels[k - 1].w);
      EXPECT_EQ(pyr.level[k]->roiHeight, c.levels[k - 1].h);
    }
    for (int k = 4; k < 8; ++k) EXPECT_EQ(pyr.level[k], nullptr);
  }
}

// reduce2xLap and expand2x against the direct sums, on odd sizes, below and
// above the 32 rows of the banded filter, with one and several threads.
TEST(PyramidLap16s, ReduceAndExpandMatchTheKernel) {
  const Size sizes[] = {{257, 255}, {40, 31}, {41, 64}, {33, 67}, {6, 5}};
  const int saved = omp_get_max_threads();
  for (const Size s : sizes)
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + ", threads " + std::to_string(threads));
      omp_set_num_threads(threads);
      GIMG<short> src(s.w, s.h), dst(s.w / 2, s.h / 2);
      fillRandom(src, -16000, 16000, 7);
      // Taken before the call, because reduce2xLap overwrites its source with the band.
      const std::vector<short> orig = snapshot(src);
      const std::vector<short> reduced = reduceRef(src, s.w / 2, s.h / 2);
      reduce2xLap(&src, &dst);
      EXPECT_EQ(snapshot(dst), reduced);

      // Band = original − expansion of the reduced image; the expansion
      // fills every pixel, the last odd column and row included.
      const std::vector<short> up = expandRef(dst, s.w, s.h);
      std::vector<short> band(orig.size());
      // With input in ±16000 the reduction and its expansion stay in that range too, so the
      // difference is within ±32000 and the clamp never acts. That headroom is what makes an exact
      // reconstruction possible.
      for (size_t i = 0; i < orig.size(); ++i) band[i] = (short)std::clamp(orig[i] - up[i], -32768, 32767);
      EXPECT_EQ(snapshot(src), band);

      GIMG<short> e(s.w, s.h);
      expand2x(&dst, &e);
      EXPECT_EQ(snapshot(e), up);
    }
  // The thread count outlives the test, so it is put back for the tests that follow.
  omp_set_num_threads(saved);
}

// The expansion is the primitives' 5 × 5 filter over the zero-inserted,
// zero-bordered image, / 4096.
TEST(PyramidLap16s, ExpansionEqualsTheFilterOverTheZeroInsertedImage) {
  for (const Size d : {Size{83, 64}, Size{20, 13}}) {
    // One column more than expand2x may use. For width 83 the extra sample 41 would land on column
    // 82, inside the destination, so reading it would show up as a mismatch.
    GIMG<short> src(d.w / 2 + 1, d.h / 2), dst(d.w, d.h);
    fillRandom(src, -32768, 32767, 23);
    const int sw = d.w / 2, sh = d.h / 2;
    GIMG<short> zi(d.w + 4, d.h + 4);
    ippiSet_16s_C1R(0, zi.data, zi.pitch, {d.w + 4, d.h + 4});
    // The offset of 2 leaves two zero rows and columns before the image, and the size d + 4 leaves
    // two after it, which is the reach of the 5 × 5 kernel. The surplus source column is not
    // copied.
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) zi.row(2 * y + 2)[2 * x + 2] = px(src, x, y);
    GIMG<short> want(d.w, d.h);
    ASSERT_EQ(ippiFilter_16s_C1R(zi.row(2) + 2, zi.pitch, want.data, want.pitch, {d.w, d.h}, &kK[0][0], {5, 5},
                                 {2, 2}, 4096),
              ippStsNoErr);
    expand2x(&src, &dst);
    EXPECT_EQ(snapshot(dst), snapshot(want));
  }
}

// The zero border darkens the expansion towards the edges: a constant 4096
// reduces to itself and expands to 4096 inside, 3317 at a corner.
TEST(PyramidLap16s, ExpansionDarkensAtTheEdges) {
  GIMG<short> plane(64, 48), lo(32, 24);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) px(plane, x, y) = 4096;
  reduce2xLap(&plane, &lo);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(px(lo, x, y), 4096);
  EXPECT_EQ(px(plane, 20, 20), 0);
  // At the corner only the centre, two axis weights and one corner weight meet samples: 2620 + 328
  // + 328 + 41 = 3317. The band keeps the missing 779, so a collapse still restores 4096.
  EXPECT_EQ(px(plane, 0, 0), 4096 - 3317);
  GIMG<short> up(64, 48);
  expand2x(&lo, &up);
  EXPECT_EQ(px(up, 0, 0), 3317);
  EXPECT_EQ(px(up, 30, 21), 4096);
}

// Build with three levels and three collapses give the plane back bit for
// bit; only the plane's region is touched.
TEST(PyramidLap16s, CollapsesRestoreThePlaneExactly) {
  for (const Size s : {Size{256, 256}, Size{257, 255}, Size{130, 97}}) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    // The region sits at (3, 2), which leaves a margin of 3 columns and 2 rows on every side. The
    // margin holds 777, so a write outside the region is seen at the end.
    GIMG<short> outer(s.w + 6, s.h + 4);
    for (int y = 0; y < outer.height; ++y)
      for (int x = 0; x < outer.width; ++x) outer.row(y)[x] = 777;
    outer.offsetROI(3, 2);
    outer.roiWidth = s.w;
    outer.roiHeight = s.h;
    fillRandom(outer, -16000, 16000, 3);
    const std::vector<short> orig = snapshot(outer);
    {
      PyramidLap16s pyr(&outer, 3);
      EXPECT_NE(snapshot(outer), orig);
      // Each collapse folds the top level into the one below and clears its pointer; the plane is
      // whole again only after the last.
      for (int n = 3; n >= 1; --n) {
        pyr.collapseTop();
        EXPECT_EQ(pyr.levelCount, n - 1);
        EXPECT_EQ(pyr.level[n], nullptr);
      }
      EXPECT_EQ(snapshot(outer), orig);
      pyr.collapseTop();  // empty: nothing
      EXPECT_EQ(pyr.levelCount, 0);
    }
    // Checked again after the destructor has run, which must leave the caller's plane as the
    // collapses left it.
    EXPECT_EQ(snapshot(outer), orig);
    outer.resetROI();
    for (int y = 0; y < outer.height; ++y)
      for (int x = 0; x < outer.width; ++x) {
        const bool inside = x >= 3 && x < 3 + s.w && y >= 2 && y < 2 + s.h;
        if (!inside) {
          ASSERT_EQ(outer.row(y)[x], 777) << x << ", " << y;
        }
      }
  }
}

// Slots 0 to 7 hold the plane and at most seven levels. Asking for eight sets levelCount to -1,
// and the calls that follow must then leave the plane alone.
TEST(PyramidLap16s, MoreThanSevenLevelsBuildNothing) {
  GIMG<short> plane(512, 512);
  fillRandom(plane, -100, 100, 5);
  const std::vector<short> orig = snapshot(plane);
  {
    PyramidLap16s pyr(&plane, 8);
    EXPECT_EQ(pyr.levelCount, -1);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(pyr.level[k], nullptr);
    GIMG<short> out(512, 512);
    EXPECT_EQ(pyr.expandTopInto(&out, 999), 0);
    pyr.collapseTop();
    pyr.foldLevel(1);
  }
  EXPECT_EQ(snapshot(plane), orig);
  PyramidLap16s seven(&plane, 7);
  EXPECT_EQ(seven.levelCount, 7);
  // 512 halved seven times is 4.
  EXPECT_EQ(seven.level[7]->roiWidth, 4);
}

// The levels are 64 × 48, 32 × 24 and 16 × 12. The output size picks the target level, whose
// number is returned; 0 means nothing was written, as for 32 × 25, which matches no level, or a
// cap of 0.
TEST(PyramidLap16s, ExpandTopInto) {
  GIMG<short> plane(128, 96);
  fillRandom(plane, -8000, 8000, 11);
  PyramidLap16s pyr(&plane, 3);

  GIMG<short> wrong(32, 25);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 32; ++x) px(wrong, x, y) = 5;
  EXPECT_EQ(pyr.expandTopInto(&wrong, 999), 0);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(px(wrong, x, y), 5);
  EXPECT_EQ(pyr.expandTopInto(&wrong, 0), 0);

  GIMG<short> top(32, 24), mid(64, 48);
  EXPECT_EQ(pyr.expandTopInto(&top, 999), 2);
  EXPECT_EQ(snapshot(top), expandRef(*pyr.level[3], 32, 24));
  EXPECT_EQ(pyr.expandTopInto(&mid, 2), 1);  // maxLevel caps the level expanded
  EXPECT_EQ(snapshot(mid), expandRef(*pyr.level[2], 64, 48));
  // Expanding only reads the pyramid: no level is consumed, unlike a collapse.
  EXPECT_EQ(pyr.levelCount, 3);
}

// foldLevel(k) adds the expansion of band k to level k - 1 and zeroes band k, so later collapses
// still give the same sum up to rounding and saturation. Level 0 has nothing below it and the top
// is no band, so both are left alone, as are numbers out of range.
TEST(PyramidLap16s, FoldLevel) {
  GIMG<short> plane(128, 128);
  fillRandom(plane, -8000, 8000, 13);
  PyramidLap16s pyr(&plane, 3);
  std::vector<std::vector<short>> before;
  for (int k = 0; k <= 3; ++k) before.push_back(snapshot(*pyr.level[k]));
  for (int k : {0, 3, -1, 9}) {
    pyr.foldLevel(k);
    for (int i = 0; i <= 3; ++i) ASSERT_EQ(snapshot(*pyr.level[i]), before[i]) << "foldLevel(" << k << ")";
  }

  pyr.foldLevel(1);
  EXPECT_EQ(pyr.levelCount, 3);
  for (short v : snapshot(*pyr.level[1])) ASSERT_EQ(v, 0);
  // Level 0 now holds band 0 + the expansion of the old band 1.
  GIMG<short> oldBand1(64, 64);
  // Level 1 is already zeroed, so its old band is rebuilt from the snapshot for the reference
  // expansion.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px(oldBand1, x, y) = before[1][(size_t)y * 64 + x];
  const std::vector<short> e = expandRef(oldBand1, 128, 128);
  const std::vector<short> now = snapshot(plane);
  for (size_t i = 0; i < now.size(); ++i)
    ASSERT_EQ(now[i], (short)std::clamp(before[0][i] + e[i], -32768, 32767)) << i;
  EXPECT_EQ(snapshot(*pyr.level[2]), before[2]);
  EXPECT_EQ(snapshot(*pyr.level[3]), before[3]);
}

// Tiny planes reduce to empty levels without touching memory they do not own.
TEST(PyramidLap16s, TinyPlanes) {
  // 1 × 1 is empty at the first level, 3 × 1 becomes 1 × 0, and 2 × 7 becomes 1 × 3 before its
  // width reaches 0.
  for (const Size s : {Size{1, 1}, Size{3, 1}, Size{2, 7}}) {
    GIMG<short> plane(s.w, s.h);
    fillRandom(plane, -100, 100, 17);
    const std::vector<short> orig = snapshot(plane);
    PyramidLap16s pyr(&plane, 3);
    for (int n = 3; n >= 1; --n) pyr.collapseTop();
    EXPECT_EQ(snapshot(plane), orig);
  }
}

TEST(PyramidLap16s, AllocationFailureThrows102) {
  GIMG<short> plane(64, 64);
  fillRandom(plane, -100, 100, 19);
  // Both allocators of the level image refuse.
  kvPlatformFailNextAllocs(2);
  // The inner handler checks the code and throws it again, so that EXPECT_THROW still sees an int
  // leave the block.
  EXPECT_THROW(
      {
        try {
          PyramidLap16s pyr(&plane, 3);
        } catch (int code) {
          EXPECT_EQ(code, 102);
          throw;
        }
      },
      int);
  // Clears any refusals not yet used up, which would otherwise hit a later allocation.
  kvPlatformFailNextAllocs(0);
  // A failure in a later level releases the levels made before it.
  kvPlatformFailNextAllocs(2, 4);
  // The destructor does not run for an object whose constructor throws, so the constructor has to
  // release the earlier levels itself.
  EXPECT_THROW(PyramidLap16s(&plane, 3), int);
  kvPlatformFailNextAllocs(0);
}
