// Morphology primitives: the 3 x 3 forms in place from the original values,
// reading one pixel around the region and writing nothing outside it; the
// non-flat grey forms against the stated max-plus / min-minus rule with a
// replicated border.

#include "platform/ipp_core.h"
#include "platform/ipp_morph.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Filters a random 9 x 6 region in place and compares it with extremes taken from a copy made
// beforehand. The copy is essential: once fn has run, the neighbours' original values are gone
// from img. The flag dilate must agree with the fn passed in, as it alone selects maximum or
// minimum for the expectation.
template <typename T, typename Fn>
void checkMorph3x3(Fn fn, bool dilate, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 255);
  PadImg<T> img(9, 6, 1, 2);
  img.fillAll([&](int, int, int) { return d(rng); });
  const PadImg<T> orig = img;
  ASSERT_EQ(fn(img.roi(), img.step(), img.size()), 0);
  // The loops cover the 2-pixel frame as well as the region. Outside the region want stays at the
  // original value, so a write into the frame fails the same comparison as a wrong result.
  for (int y = -2; y < 8; ++y)
    for (int x = -2; x < 11; ++x) {
      const bool inside = x >= 0 && x < 9 && y >= 0 && y < 6;
      T want = orig.at(x, y);
      if (inside)
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i)
            want = dilate ? std::max(want, orig.at(x + i, y + j)) : std::min(want, orig.at(x + i, y + j));
      EXPECT_EQ(img.at(x, y), want) << dilate << " " << x << "," << y;
    }
}

TEST(PlatformMorph, Dilate3x3AndErode3x3InPlaceFromOriginalValues) {
  checkMorph3x3<float>(ippiDilate3x3_32f_C1IR, true, 11);
  checkMorph3x3<float>(ippiErode3x3_32f_C1IR, false, 12);
  checkMorph3x3<Ipp8u>(ippiDilate3x3_8u_C1IR, true, 13);
  checkMorph3x3<Ipp8u>(ippiErode3x3_8u_C1IR, false, 14);
  float one = 1.f;
  Ipp8u byte = 1;
  // The refused calls cover an empty width, a null image and a step of 0, which cannot hold even
  // one byte per row.
  EXPECT_LT(ippiDilate3x3_32f_C1IR(&one, 4, {0, 1}), 0);
  EXPECT_LT(ippiErode3x3_32f_C1IR(nullptr, 4, {1, 1}), 0);
  EXPECT_LT(ippiDilate3x3_8u_C1IR(&byte, 0, {1, 1}), 0);
  EXPECT_LT(ippiErode3x3_8u_C1IR(nullptr, 4, {1, 1}), 0);
}

// The not-in-place forms: the same extremes from src, nothing written around
// dst's region, src untouched; large enough to run in row bands.
TEST(PlatformMorph, Dilate3x3AndErode3x3IntoADisjointDestination) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  for (const bool dilate : {true, false}) {
    for (const IppiSize size : {IppiSize{9, 6}, IppiSize{300, 260}}) {
      PadImg<float> src(size.width, size.height, 1, 1);
      src.fillAll([&](int, int, int) { return d(rng); });
      const PadImg<float> orig = src;
      // The sources lie in [0, 1), so -7 can only be the initial fill: a result written outside
      // the region shows up, and so does a region pixel left unwritten.
      PadImg<float> dst(size.width, size.height, 1, 2, -7.f);
      const auto fn = dilate ? ippiDilate3x3_32f_C1R : ippiErode3x3_32f_C1R;
      ASSERT_EQ(fn(src.roi(), src.step(), dst.roi(), dst.step(), dst.size()), 0);
      EXPECT_EQ(src.buf, orig.buf);
      EXPECT_TRUE(dst.outsideIs(-7.f));
      // Mismatches are counted and reported once per image, since the larger size has 78000
      // pixels.
      int wrong = 0;
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          float want = orig.at(x, y);
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
              want = dilate ? std::max(want, orig.at(x + i, y + j)) : std::min(want, orig.at(x + i, y + j));
          wrong += dst.at(x, y) != want;
        }
      EXPECT_EQ(wrong, 0) << dilate << " " << size.width;
    }
  }
  float a = 1.f, b = 0.f;
  EXPECT_LT(ippiDilate3x3_32f_C1R(nullptr, 4, &b, 4, {1, 1}), 0);
  EXPECT_LT(ippiErode3x3_32f_C1R(&a, 4, &b, 4, {0, 1}), 0);
  // A step of 2 bytes is shorter than a row of one 4-byte float.
  EXPECT_LT(ippiErode3x3_32f_C1R(&a, 2, &b, 4, {1, 1}), 0);
  EXPECT_EQ(b, 0.f);
}

// Large enough for several row bands: the band edges must read the
// neighbours' original rows.
TEST(PlatformMorph, ThreadedPassesMatchOneThread) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  PadImg<float> a(310, 250, 1, 1);
  a.fillAll([&](int, int, int) { return d(rng); });
  // The filters overwrite their input, so each run needs its own copy, taken before the first
  // call: a and b are dilated, c and e eroded, the first of each pair on one thread and the second
  // on six.
  PadImg<float> b = a, c = a, e = a;
  const int saved = ippGetNumThreads();
  ippSetNumThreads(1);
  ippiDilate3x3_32f_C1IR(a.roi(), a.step(), a.size());
  ippiErode3x3_32f_C1IR(c.roi(), c.step(), c.size());
  ippSetNumThreads(6);
  ippiDilate3x3_32f_C1IR(b.roi(), b.step(), b.size());
  ippiErode3x3_32f_C1IR(e.roi(), e.step(), e.size());
  ippSetNumThreads(saved);
  EXPECT_EQ(a.buf, b.buf);
  EXPECT_EQ(c.buf, e.buf);

  std::uniform_int_distribution<int> bytes(0, 255);
  PadImg<Ipp8u> g(300, 260, 1, 1);
  g.fillAll([&](int, int, int) { return bytes(rng); });
  PadImg<Ipp8u> g1 = g, g6 = g;
  ippSetNumThreads(1);
  ippiDilate3x3_8u_C1IR(g1.roi(), g1.step(), g1.size());
  ippSetNumThreads(6);
  ippiDilate3x3_8u_C1IR(g6.roi(), g6.step(), g6.size());
  ippSetNumThreads(saved);
  EXPECT_EQ(g1.buf, g6.buf);
}

// ---- non-flat grey morphology ----------------------------------------------------

// The rule on a region whose outside is replicated from its edge pixels.
int referenceGray(const PadImg<Ipp8u>& src, int x, int y, const std::vector<Ipp32s>& mask, int mw, int mh, int ax,
                  int ay, bool dilate) {
  // The start value is the weakest possible one for the chosen direction, so the first mask cell
  // replaces it.
  int best = dilate ? INT32_MIN : INT32_MAX;
  for (int j = 0; j < mh; ++j)
    for (int i = 0; i < mw; ++i) {
      // Clamping the coordinates replicates the border: with ax = 3, cell i = 0 at x = 0 asks for
      // column -3 and gets column 0. The mask is not mirrored for dilation; both directions read
      // the pixel at x + i - ax.
      const int sx = std::min(std::max(x + i - ax, 0), src.w - 1), sy = std::min(std::max(y + j - ay, 0), src.h - 1);
      // The 64-bit type keeps v + m and v - m from overflowing for any 32-bit mask value.
      const int64_t v = src.at(sx, sy), m = mask[(size_t)j * mw + i];
      const int64_t r = dilate ? v + m : v - m;
      best = dilate ? (int)std::max<int64_t>(best, std::max<int64_t>(r, INT32_MIN))
                    : (int)std::min<int64_t>(best, std::min<int64_t>(r, INT32_MAX));
    }
  // Saturation comes only after the extreme is found: pixel 200 with mask value 100000 dilates to
  // 100200 and is stored as 255.
  return std::min(255, std::max(0, best));
}

TEST(PlatformMorph, GrayDilateAndErodeFollowTheRuleWithReplicatedBorder) {
  struct Case {
    const char* name;
    int mw, mh, ax, ay;
    int lo, hi;  // mask value range
  };
  // A mask of zeros reduces the rule to a plain maximum or minimum. With all cells at -255 or
  // less, dilation gives at most 255 - 255 = 0 and erosion at least 0 + 255 = 255, so both results
  // saturate across the whole region.
  const Case cases[] = {
      {"flat 3x3", 3, 3, 1, 1, 0, 0},
      {"gaussian-like 5x5", 5, 5, 2, 2, -255, 0},
      {"off-centre 4x2, positive and huge values", 4, 2, 3, 0, -100000, 100000},
      {"all cells below -255", 3, 3, 1, 1, -900, -255},
      {"single cell", 1, 1, 0, 0, -20, 20},
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    std::uniform_int_distribution<int> md(c.lo, c.hi), pd(0, 255);
    std::vector<Ipp32s> mask((size_t)c.mw * c.mh);
    for (auto& m : mask) m = md(rng);
    // Only the region is given random values below and the frame keeps 77, so a filter that read
    // the frame instead of replicating the edge would disagree with the reference.
    PadImg<Ipp8u> src(11, 7, 1, 3, 77);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x) src.at(x, y) = (Ipp8u)pd(rng);
    IppiMorphGrayState_8u* st = nullptr;
    // The state is built for the region's width of 11 and serves both the dilation and the erosion
    // before it is freed.
    ASSERT_EQ(ippiMorphGrayInitAlloc_8u_C1R(11, mask.data(), {c.mw, c.mh}, {c.ax, c.ay}, &st), 0) << c.name;
    for (bool dilate : {true, false}) {
      PadImg<Ipp8u> dst(11, 7, 1, 3, 9);
      auto fn = dilate ? ippiGrayDilateBorder_8u_C1R : ippiGrayErodeBorder_8u_C1R;
      ASSERT_EQ(fn(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), ippBorderRepl, st), 0);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x)
          EXPECT_EQ(dst.at(x, y), referenceGray(src, x, y, mask, c.mw, c.mh, c.ax, c.ay, dilate))
              << c.name << " " << dilate << " " << x << "," << y;
      EXPECT_TRUE(dst.outsideIs(9)) << c.name;
    }
    ippiMorphGrayFree_8u_C1R(st);
  }
}

TEST(PlatformMorph, GrayMorphologyRefusals) {
  const Ipp32s mask[9] = {0};
  // The pointer starts as a non-null dummy, so finding nullptr after the refused call proves that
  // the call itself cleared it.
  IppiMorphGrayState_8u* st = reinterpret_cast<IppiMorphGrayState_8u*>(&st);
  // Anchor columns of a 3-wide mask run from 0 to 2, so 3 is just outside.
  EXPECT_LT(ippiMorphGrayInitAlloc_8u_C1R(8, mask, {3, 3}, {3, 1}, &st), 0);
  EXPECT_EQ(st, nullptr);
  EXPECT_LT(ippiMorphGrayInitAlloc_8u_C1R(0, mask, {3, 3}, {1, 1}, &st), 0);
  EXPECT_LT(ippiMorphGrayInitAlloc_8u_C1R(8, nullptr, {3, 3}, {1, 1}, &st), 0);
  EXPECT_LT(ippiMorphGrayInitAlloc_8u_C1R(8, mask, {3, 3}, {1, 1}, nullptr), 0);
  // One allocation is made to fail, and the failed call must again leave a null state. Resetting
  // the count to 0 lets the following initialisation succeed.
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(ippiMorphGrayInitAlloc_8u_C1R(8, mask, {3, 3}, {1, 1}, &st), ippStsMemAllocErr);
  EXPECT_EQ(st, nullptr);
  kvPlatformFailNextAllocs(0);
  ASSERT_EQ(ippiMorphGrayInitAlloc_8u_C1R(8, mask, {3, 3}, {1, 1}, &st), 0);
  // The images are 9 wide but the state was made for 8. The 9 x 4 call therefore fits its buffers
  // and is refused for the state's width alone; the later calls use width 8 so that only the
  // border type or the null state is wrong.
  PadImg<Ipp8u> src(9, 4, 1, 1, 5), dst(9, 4, 1, 1, 6);
  EXPECT_LT(ippiGrayDilateBorder_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {9, 4}, ippBorderRepl, st), 0)
      << "wider than the state";
  EXPECT_LT(ippiGrayDilateBorder_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {8, 4}, ippBorderConst, st), 0);
  EXPECT_LT(ippiGrayErodeBorder_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {8, 4}, ippBorderRepl, nullptr),
            0);
  EXPECT_TRUE(dst.allIs(6));
  ippiMorphGrayFree_8u_C1R(st);
  EXPECT_EQ(ippiMorphGrayFree_8u_C1R(nullptr), 0);
}

TEST(PlatformMorph, GrayDilateThreadedMatchesOneThread) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> pd(0, 255);
  std::vector<Ipp32s> mask(49);
  // The mask is 0 at the centre and falls with the squared distance, to -(9 + 9) * 9 = -162 in the
  // corners. That is still above -255, so a bright pixel can win from any cell: 255 in a corner
  // contributes 93.
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 7; ++i) mask[(size_t)j * 7 + i] = -((i - 3) * (i - 3) + (j - 3) * (j - 3)) * 9;
  // No frame is needed, because the replicated border takes its values from the region itself.
  PadImg<Ipp8u> src(320, 240, 1, 0);
  src.fillAll([&](int, int, int) { return pd(rng); });
  PadImg<Ipp8u> a(320, 240, 1, 0), b(320, 240, 1, 0);
  IppiMorphGrayState_8u* st = nullptr;
  ASSERT_EQ(ippiMorphGrayInitAlloc_8u_C1R(320, mask.data(), {7, 7}, {3, 3}, &st), 0);
  const int saved = ippGetNumThreads();
  ippSetNumThreads(1);
  ippiGrayDilateBorder_8u_C1R(src.roi(), src.step(), a.roi(), a.step(), src.size(), ippBorderRepl, st);
  ippSetNumThreads(6);
  ippiGrayDilateBorder_8u_C1R(src.roi(), src.step(), b.roi(), b.step(), src.size(), ippBorderRepl, st);
  ippSetNumThreads(saved);
  ippiMorphGrayFree_8u_C1R(st);
  EXPECT_EQ(a.buf, b.buf);
}

}  // namespace

TEST(PlatformMorph, FlatErodeAndDilateOverTheMasksCellsReadingThePadding) {
  // A plus-shaped 3 × 5 mask anchored off centre at (1, 3).
  const Ipp8u mask[15] = {0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0};
  const IppiSize ms = {3, 5};
  // With this anchor the mask covers columns x - 1 to x + 1 and rows y - 3 to y + 1, so the frame
  // of 4 contains each read. At (0, 0) the top cell of the plus reads row -3.
  const IppiPoint anchor = {1, 3};
  for (const bool dilate : {false, true}) {
    PadImg<Ipp8u> img(9, 7, 1, 4);
    // The pattern is computed from the coordinates, so erosion and dilation start from the same
    // picture.
    img.fillAll([](int x, int y, int) { return (x * 53 + y * 29 + x * y * 7) % 256; });
    const PadImg<Ipp8u> before = img;
    const IppStatus st = dilate ? ippiDilate_8u_C1IR(img.roi(), img.step(), img.size(), mask, ms, anchor)
                                : ippiErode_8u_C1IR(img.roi(), img.step(), img.size(), mask, ms, anchor);
    ASSERT_EQ(st, 0);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        // These are the neutral values, 0 for a maximum and 255 for a minimum, so the first set
        // cell decides.
        int v = dilate ? 0 : 255;
        for (int j = 0; j < ms.height; ++j)
          for (int i = 0; i < ms.width; ++i)
            if (mask[j * ms.width + i]) {
              const int s = before.at(x - anchor.x + i, y - anchor.y + j);
              v = dilate ? std::max(v, s) : std::min(v, s);
            }
        EXPECT_EQ(img.at(x, y), v) << (dilate ? "dilate " : "erode ") << x << "," << y;
      }
    // The padding is read, never written.
    for (int y = -4; y < 11; ++y)
      for (int x = -4; x < 13; ++x)
        if (x < 0 || y < 0 || x >= 9 || y >= 7) {
          ASSERT_EQ(img.at(x, y), before.at(x, y));
        }
  }
  // The refusals are a mask without a set cell, an anchor column equal to the mask's width, and a
  // null image.
  PadImg<Ipp8u> img(4, 4, 1, 2);
  const Ipp8u none[9] = {0};
  EXPECT_LT(ippiErode_8u_C1IR(img.roi(), img.step(), img.size(), none, {3, 3}, {1, 1}), 0);
  EXPECT_LT(ippiDilate_8u_C1IR(img.roi(), img.step(), img.size(), mask, ms, {3, 1}), 0);
  EXPECT_LT(ippiDilate_8u_C1IR(nullptr, img.step(), img.size(), mask, ms, anchor), 0);
}

namespace {

// The range fill against a plain 8-connected search of the pixels within
// the range of the seed's value.
TEST(PlatformMorph, RangeFloodFillIsEightConnectedWithinTheRangeAndStaysInTheRegion) {
  const char* rows[] = {
      "5.....9.",  //
      ".5.....9",  //
      "..6....9",  //
      "...7..99",  //
      "99994...",  //
      ".....3..",  //
  };
  // Digits are values 10 + digit, dots 50; the frame around the region holds
  // 15, the seed's value.
  for (const Ipp8u newVal : {Ipp8u(200), Ipp8u(16)}) {
    // The new value 16 lies within the accepted range, so a pixel already filled still passes the
    // range test, and the fill must finish and count correctly even so. The value 200 lies outside
    // it.
    PadImg<Ipp8u> img(8, 6, 1, 2, 15);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) img.at(x, y) = rows[y][x] == '.' ? 50 : (Ipp8u)(10 + rows[y][x] - '0');
    const PadImg<Ipp8u> orig = img;
    int bytes = 0;
    ASSERT_EQ(ippiFloodFillGetSize(img.size(), &bytes), 0);
    // The work buffer starts with non-zero bytes, so a fill that relied on it being cleared by the
    // caller would go wrong.
    std::vector<Ipp8u> buffer(bytes, 0xAB);
    IppiConnectedComp comp{};
    // The deltas 1 and 2 apply to the seed's 15, not to the neighbour just filled. The step from
    // 17 at (3, 3) to 14 at (4, 4) shows it: measured from 17, the lower limit would be 16 and the
    // fill would stop there.
    ASSERT_EQ(
        ippiFloodFill_Range8Con_8u_C1IR(img.roi(), img.step(), img.size(), {0, 0}, newVal, 1, 2, &comp, buffer.data()),
        0);
    // The seed 15 takes 14 … 17 along the diagonal (corners only); 13 at
    // (5, 5), the 19s and the frame stay.
    const int filled[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    int n = 0;
    for (int y = -2; y < 8; ++y)
      for (int x = -2; x < 10; ++x) {
        bool in = false;
        for (auto& f : filled) in |= f[0] == x && f[1] == y;
        n += in;
        EXPECT_EQ(img.at(x, y), in ? newVal : orig.at(x, y)) << x << "," << y;
      }
    // The component describes the fill as found: five pixels, the seed's value before it was
    // overwritten, and the 5 x 5 box around the diagonal.
    EXPECT_EQ(comp.area, n);
    EXPECT_EQ(comp.value[0], 15);
    EXPECT_EQ(comp.rect.x, 0);
    EXPECT_EQ(comp.rect.y, 0);
    EXPECT_EQ(comp.rect.width, 5);
    EXPECT_EQ(comp.rect.height, 5);
  }
}

TEST(PlatformMorph, RangeFloodFillRefusals) {
  PadImg<Ipp8u> img(4, 3, 1, 1, 7);
  int bytes = 0;
  EXPECT_EQ(ippiFloodFillGetSize({4, 3}, &bytes), 0);
  // The size equals the region with one extra cell on each side: (4 + 2) * (3 + 2) = 30.
  EXPECT_EQ(bytes, 6 * 5);
  EXPECT_NE(ippiFloodFillGetSize({0, 3}, &bytes), 0);
  EXPECT_NE(ippiFloodFillGetSize({4, 3}, nullptr), 0);
  // 65536 * 65536 is 2^32, more than an int can hold, so the size must be refused rather than
  // wrapped.
  EXPECT_NE(ippiFloodFillGetSize({1 << 16, 1 << 16}, &bytes), 0);
  std::vector<Ipp8u> buffer(bytes);
  IppiConnectedComp comp{};
  // Each case spoils one argument: null pixels, a seed one column past the right edge, a seed
  // above the region, a step of 3 for a width of 4, and a null buffer.
  struct Case {
    Ipp8u* p;
    int step;
    IppiPoint seed;
    Ipp8u* buf;
  } cases[] = {{nullptr, img.step(), {0, 0}, buffer.data()},
               {img.roi(), img.step(), {4, 0}, buffer.data()},
               {img.roi(), img.step(), {0, -1}, buffer.data()},
               {img.roi(), 3, {0, 0}, buffer.data()},
               {img.roi(), img.step(), {0, 0}, nullptr}};
  for (const Case& c : cases)
    EXPECT_NE(ippiFloodFill_Range8Con_8u_C1IR(c.p, c.step, {4, 3}, c.seed, 9, 0, 0, &comp, c.buf), 0);
  // The image is uniformly 7 and the new value is 9, so a fill that ran from a valid seed would
  // leave a visible change.
  EXPECT_TRUE(img.allIs(7));
}

}  // namespace
