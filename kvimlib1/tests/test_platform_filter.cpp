// Neighbourhood filters: they read the real pixels around the region, apply
// kernels as convolution, round ties to even, write only the region and
// refuse bad masks, anchors, kernels and divisors.

#include "platform/ipp_filter.h"
#include "platform_fixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// The frame has to be at least as wide as the longest reach of a filter. A 5-tap kernel anchored
// at one end reads 4 pixels past the region, which a frame of 5 covers.
const int W = 9, H = 7, PAD = 5;

// A region with a frame of distinct values, so a filter that invented a
// border instead of reading the frame gives other numbers near the edges.
template <typename T>
PadImg<T> randomImage(unsigned seed, int lo, int hi, int ch = 1) {
  PadImg<T> img(W, H, ch, PAD);
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> dist(lo, hi);
  // The frame is filled together with the region. The seed fixes the sequence, so a failing case
  // can be repeated.
  img.fillAll([&](int, int, int) { return dist(gen); });
  return img;
}

// Convolution by the stated rule, in double: kernel element
// (w − 1 − i, h − 1 − j) weighs the source at (x − ax + i, y − ay + j).
template <typename T, typename K>
double reference(const PadImg<T>& src, int x, int y, const K* k, int kw, int kh, int ax, int ay, int c = 0) {
  // With k = {1, 2, 3} and anchor 0, i = 0 picks k[2] = 3 for the pixel at x, i = 1 picks 2 for x
  // + 1, and i = 2 picks 1 for x + 2. The tests below rely on this flip for every asymmetric
  // kernel they compare.
  double s = 0;
  for (int j = 0; j < kh; ++j)
    for (int i = 0; i < kw; ++i)
      s += (double)k[(kh - 1 - j) * kw + (kw - 1 - i)] * src.at(x - ax + i, y - ay + j, c);
  return s;
}

template <typename T>
T referenceMedian(const PadImg<T>& src, int x, int y, const std::vector<std::pair<int, int>>& offs) {
  std::vector<T> v;
  for (auto& o : offs) v.push_back(src.at(x + o.first, y + o.second));
  std::sort(v.begin(), v.end());
  // With an odd count this is the middle value. With an even count it is the upper of the two
  // middle ones: a 4 × 2 window has 8 values and gives index 4. The filter has to follow the same
  // choice.
  return v[v.size() / 2];
}

// Offsets run from −ax to w − 1 − ax, so the anchor is the cell of the window that lies on the
// output pixel.
std::vector<std::pair<int, int>> rectOffsets(int w, int h, int ax, int ay) {
  std::vector<std::pair<int, int>> o;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) o.push_back({i - ax, j - ay});
  return o;
}

// The centre plus four arms of length r, 4r + 1 points in all: 5 for r = 1 and 9 for r = 2. The
// count is odd, so the median is a single middle value.
std::vector<std::pair<int, int>> crossOffsets(int r) {
  std::vector<std::pair<int, int>> o{{0, 0}};
  for (int k = 1; k <= r; ++k) {
    o.push_back({-k, 0});
    o.push_back({k, 0});
    o.push_back({0, -k});
    o.push_back({0, k});
  }
  return o;
}

TEST(PlatformFilter, RowAndColumnFiltersConvolveAndReadTheFrame) {
  // Kernel {1, 2, 3} with anchor 0 on a ramp v = x: 3v(x) + 2v(x+1) + v(x+2) = 6x + 4.
  PadImg<Ipp32f> ramp(W, H, 1, PAD), out(W, H, 1, PAD, -1.f);
  // The 100 · y term gives every row its own level, so reading from a neighbouring row would
  // change the result.
  ramp.fillAll([](int x, int y, int) { return x + 100 * y; });
  const Ipp32f k3[3] = {1, 2, 3};
  ASSERT_EQ(ippiFilterRow_32f_C1R(ramp.roi(), ramp.step(), out.roi(), out.step(), ramp.size(), k3, 3, 0), 0);
  // The weights sum to 6 and the offsets add 2 · 1 + 1 · 2 = 4, so a row of level 100y yields 6(x
  // + 100y) + 4. The last two columns get this value only if the frame to the right is read.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_FLOAT_EQ(out.at(x, y), 6.f * (x + 100 * y) + 4.f);
  EXPECT_TRUE(out.outsideIs(-1.f));

  // Random data, anchors inside and at the ends, against the rule.
  const PadImg<Ipp32f> src = randomImage<Ipp32f>(1, -50, 50);
  const Ipp32f k5[5] = {0.5f, -1.f, 2.f, 0.25f, 3.f};
  // Anchor 0 reads 4 pixels after the output position, anchor 4 reads 4 pixels before it, and
  // anchor 2 is centred.
  for (int anchor : {0, 2, 4}) {
    PadImg<Ipp32f> r(W, H, 1, PAD, -1.f), c(W, H, 1, PAD, -1.f);
    ASSERT_EQ(ippiFilterRow_32f_C1R(src.roi(), src.step(), r.roi(), r.step(), src.size(), k5, 5, anchor), 0);
    ASSERT_EQ(ippiFilterColumn_32f_C1R(src.roi(), src.step(), c.roi(), c.step(), src.size(), k5, 5, anchor), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // One reference serves both directions: a row kernel is passed as 5 × 1 and a column
        // kernel as 1 × 5, with the anchor moved to the matching axis.
        EXPECT_NEAR(r.at(x, y), reference(src, x, y, k5, 5, 1, anchor, 0), 1e-4) << anchor;
        EXPECT_NEAR(c.at(x, y), reference(src, x, y, k5, 1, 5, 0, anchor), 1e-4) << anchor;
      }
    EXPECT_TRUE(r.outsideIs(-1.f));
    EXPECT_TRUE(c.outsideIs(-1.f));
  }
}

// A region large enough to be filtered in bands of rows on several threads
// gives, bit for bit, what one pass on one thread gives, frame pixels read
// included.
TEST(PlatformFilter, RowAndColumnFiltersInBandsMatchOnePass) {
  const int w = 400, h = 333;
  PadImg<Ipp32f> src(w, h, 1, 4);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  src.fillAll([&](int, int, int) { return u(rng); });
  const Ipp32f k7[7] = {0.02f, 0.1f, 0.23f, 0.3f, 0.23f, 0.1f, 0.02f};
  // The thread count is global OpenMP state. It is saved here and put back after each pair of
  // runs, so that later tests keep their setting.
  const int saved = omp_get_max_threads();
  for (bool horizontal : {true, false}) {
    PadImg<Ipp32f> one(w, h, 1, 4, -1.f), many(w, h, 1, 4, -1.f);
    // Runs the same filter into a given output, so the two passes differ in the thread count and
    // in nothing else.
    auto run = [&](PadImg<Ipp32f>& out) {
      return horizontal ? ippiFilterRow_32f_C1R(src.roi(), src.step(), out.roi(), out.step(), src.size(), k7, 7, 3)
                        : ippiFilterColumn_32f_C1R(src.roi(), src.step(), out.roi(), out.step(), src.size(), k7, 7, 3);
    };
    omp_set_num_threads(1);
    ASSERT_EQ(run(one), 0);
    omp_set_num_threads(4);
    ASSERT_EQ(run(many), 0);
    omp_set_num_threads(saved);
    // Compares the whole buffers, frame included, and for exact equality: splitting the rows must
    // not change the order of the float operations for any pixel.
    EXPECT_EQ(one.buf, many.buf) << (horizontal ? "rows" : "columns");
  }
}

TEST(PlatformFilter, ThreeChannelRowAndColumnFilterEachChannel) {
  const PadImg<Ipp32f> src = randomImage<Ipp32f>(2, 0, 255, 3);
  // Convolution flips the kernel, so the weight 1 lands on the pixel after the anchor and −1 on
  // the one before: the result is next minus previous. A filter that skipped the flip would return
  // the opposite sign.
  const Ipp32f k[3] = {1, 0, -1};
  PadImg<Ipp32f> r(W, H, 3, PAD, -1.f), c(W, H, 3, PAD, -1.f);
  ASSERT_EQ(ippiFilterRow_32f_C3R(src.roi(), src.step(), r.roi(), r.step(), src.size(), k, 3, 1), 0);
  ASSERT_EQ(ippiFilterColumn_32f_C3R(src.roi(), src.step(), c.roi(), c.step(), src.size(), k, 3, 1), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_FLOAT_EQ(r.at(x, y, ch), src.at(x + 1, y, ch) - src.at(x - 1, y, ch));
        EXPECT_FLOAT_EQ(c.at(x, y, ch), src.at(x, y + 1, ch) - src.at(x, y - 1, ch));
      }
  EXPECT_TRUE(r.outsideIs(-1.f));
  EXPECT_TRUE(c.outsideIs(-1.f));
}

TEST(PlatformFilter, IntegerRowAndColumnFiltersRoundAndSaturate) {
  const PadImg<Ipp8u> src = randomImage<Ipp8u>(3, 0, 255);
  const Ipp32s k[5] = {1, 4, 6, 4, 1};
  // The weights sum to 2, the divisor, so flat areas keep their value. A dark pixel between bright
  // ones can reach (−255 − 255)/2 = −255 and a bright one between dark ones 4 · 255/2 = 510, so
  // both ends of the byte range are exercised.
  const Ipp32s sharp[3] = {-1, 4, -1};
  PadImg<Ipp8u> r(W, H, 1, PAD, 7), c(W, H, 1, PAD, 7), s(W, H, 1, PAD, 7);
  ASSERT_EQ(ippiFilterRow_8u_C1R(src.roi(), src.step(), r.roi(), r.step(), src.size(), k, 5, 2, 16), 0);
  ASSERT_EQ(ippiFilterColumn_8u_C1R(src.roi(), src.step(), c.roi(), c.step(), src.size(), k, 5, 2, 16), 0);
  ASSERT_EQ(ippiFilterRow_8u_C1R(src.roi(), src.step(), s.roi(), s.step(), src.size(), sharp, 3, 1, 2), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // These weights are positive and sum to 16, so the quotient stays within 0..255 and needs no
      // clamp, unlike the sharpening kernel.
      const double rv = reference(src, x, y, k, 5, 1, 2, 0) / 16, cv = reference(src, x, y, k, 1, 5, 0, 2) / 16;
      const double sv = reference(src, x, y, sharp, 3, 1, 1, 0) / 2;
      // nearbyint follows the current rounding mode, by default to nearest with ties to even,
      // which is the rounding expected of the filter.
      EXPECT_EQ(r.at(x, y), (int)std::nearbyint(rv));
      EXPECT_EQ(c.at(x, y), (int)std::nearbyint(cv));
      EXPECT_EQ(s.at(x, y), (int)std::min(255.0, std::max(0.0, std::nearbyint(sv))));
    }
  EXPECT_TRUE(r.outsideIs(7) && c.outsideIs(7) && s.outsideIs(7));
}

TEST(PlatformFilter, TwoDimensionalFloatFilterFollowsTheConvolutionRule) {
  const PadImg<Ipp32f> src = randomImage<Ipp32f>(4, -100, 100);
  // The residual mask of the noise estimate, and an asymmetric 3 × 2 kernel
  // with a corner anchor.
  const Ipp32f residual[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
  // With the anchor at (2, 0) the window covers x − 2..x and y..y + 1. The flip puts the last
  // weight, 6, on the pixel (x − 2, y), so a wrong flip or a wrong anchor axis gives other sums.
  const Ipp32f odd[6] = {1, 2, 3, 4, 5, 6};
  PadImg<Ipp32f> a(W, H, 1, PAD, -1.f), b(W, H, 1, PAD, -1.f);
  ASSERT_EQ(ippiFilter_32f_C1R(src.roi(), src.step(), a.roi(), a.step(), src.size(), residual, {3, 3}, {1, 1}), 0);
  ASSERT_EQ(ippiFilter_32f_C1R(src.roi(), src.step(), b.roi(), b.step(), src.size(), odd, {3, 2}, {2, 0}), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      EXPECT_NEAR(a.at(x, y), reference(src, x, y, residual, 3, 3, 1, 1), 1e-3);
      EXPECT_NEAR(b.at(x, y), reference(src, x, y, odd, 3, 2, 2, 0), 1e-3);
    }
  EXPECT_TRUE(a.outsideIs(-1.f) && b.outsideIs(-1.f));
  // A 9 × 9 kernel (large enough for OpenCV's Fourier path) still reads the frame.
  std::vector<Ipp32f> big(81);
  // Produces weights from −5 to 5 with no symmetry, so a kernel applied without the flip would not
  // match.
  for (int i = 0; i < 81; ++i) big[i] = (float)((i * 7) % 11) - 5.f;
  // The region is smaller than the kernel, so every output depends on the frame. The reach of 4
  // fits in the frame of 5. The sums are larger here, hence the looser tolerance.
  PadImg<Ipp32f> wide(3, 2, 1, 5), out(3, 2, 1, 5, -1.f);
  std::mt19937 gen(9);
  wide.fillAll([&](int, int, int) { return (float)(gen() % 100); });
  ASSERT_EQ(ippiFilter_32f_C1R(wide.roi(), wide.step(), out.roi(), out.step(), wide.size(), big.data(), {9, 9},
                               {4, 4}), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(out.at(x, y), reference(wide, x, y, big.data(), 9, 9, 4, 4), 1e-2);
}

TEST(PlatformFilter, IntegerFilterRoundsHalvesToEvenAndSaturates) {
  // Centre weight 2048 of 4096 halves the pixel: ties go to even.
  Ipp32s half[25] = {0};
  // Index 12 is the centre of the 5 × 5 kernel, 2 · 5 + 2. The other weights are zero, so the
  // neighbours add nothing.
  half[12] = 2048;
  struct Case {
    Ipp16s in, out;
  } cases[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {-1, 0}, {-3, -2}, {-32768, -16384}, {32767, 16384}};
  // 3 gives 1.5 and rounds up to 2, 5 gives 2.5 and rounds down to 2, and −3 gives −1.5 and rounds
  // to −2. At the top of the range, 32767 gives 16383.5 and rounds to 16384.
  for (const Case& c : cases) {
    PadImg<Ipp16s> src(1, 1, 1, 2, c.in), dst(1, 1, 1, 2, 99);
    ASSERT_EQ(ippiFilter_16s_C1R(src.roi(), src.step(), dst.roi(), dst.step(), {1, 1}, half, {5, 5}, {2, 2}, 4096), 0);
    EXPECT_EQ(dst.at(0, 0), c.out) << c.in;
    EXPECT_TRUE(dst.outsideIs(99));
  }
  // Saturation and a negative divisor.
  Ipp32s twice[1] = {2};
  // 30000 · 2 = 60000 is above the 16-bit range and is clipped to 32767. With the divisor −1 the
  // same sum becomes −60000 and is clipped to −32768, so the sign has to be applied before the
  // clipping.
  PadImg<Ipp16s> big(2, 1, 1, 1, 30000), d(2, 1, 1, 1, 0);
  ASSERT_EQ(ippiFilter_16s_C1R(big.roi(), big.step(), d.roi(), d.step(), {2, 1}, twice, {1, 1}, {0, 0}, 1), 0);
  EXPECT_EQ(d.at(0, 0), 32767);
  ASSERT_EQ(ippiFilter_16s_C1R(big.roi(), big.step(), d.roi(), d.step(), {2, 1}, twice, {1, 1}, {0, 0}, -1), 0);
  EXPECT_EQ(d.at(1, 0), -32768);
  // A 5 × 5 kernel over random data with its frame.
  const PadImg<Ipp16s> src = randomImage<Ipp16s>(5, -32768, 32767);
  Ipp32s k[25];
  // Gives weights between −100 and 492 without symmetry. Together with the off-centre anchor (1,
  // 3) this checks the flip and both anchor axes at once.
  for (int i = 0; i < 25; ++i) k[i] = (i * 37) % 600 - 100;
  PadImg<Ipp16s> out(W, H, 1, PAD, 1);
  ASSERT_EQ(ippiFilter_16s_C1R(src.roi(), src.step(), out.roi(), out.step(), src.size(), k, {5, 5}, {1, 3}, 4096), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Rounding comes before the clamp, in the same order as scaling and saturation in an integer
      // filter.
      const double v = std::nearbyint(reference(src, x, y, k, 5, 5, 1, 3) / 4096);
      EXPECT_EQ(out.at(x, y), (int)std::min(32767.0, std::max(-32768.0, v)));
    }
  EXPECT_TRUE(out.outsideIs(1));
}

TEST(PlatformFilter, GaussianKernelsAndTheirTies) {
  // Impulse response of the float 3 × 3 and 5 × 5 masks.
  const double g3[3] = {1, 2, 1}, g5[5] = {1, 4, 6, 4, 1};
  for (IppiMaskSize m : {ippMskSize3x3, ippMskSize5x5}) {
    // The radius selects the one-dimensional weights and the divisor, the square of their sum: 4²
    // = 16 or 16² = 256.
    const int r = m == ippMskSize3x3 ? 1 : 2;
    const double* g = r == 1 ? g3 : g5;
    const double norm = r == 1 ? 16 : 256;
    PadImg<Ipp32f> src(5, 5, 1, 3, 0.f), dst(5, 5, 1, 3, -1.f);
    src.at(-1, 2) = 256.f;  // impulse in the frame, left of the region
    ASSERT_EQ(ippiFilterGauss_32f_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), m), 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        // The impulse sits at (−1, 2), so these are the distances from it. At x = 0, y = 2 the 3 ×
        // 3 mask gives 256 · 1 · 2/16 = 32 and the 5 × 5 mask 256 · 4 · 6/256 = 24. A filter that
        // ignored the frame would give 0.
        const int dx = x + 1, dy = y - 2;
        const double expect = (std::abs(dx) <= r && std::abs(dy) <= r) ? 256 * g[dx + r] * g[dy + r] / norm : 0;
        EXPECT_FLOAT_EQ(dst.at(x, y), (float)expect) << x << "," << y;
      }
    EXPECT_TRUE(dst.outsideIs(-1.f));
  }
  // 8u: centre weight 4/16 and edge weight 2/16 of one bright pixel.
  struct Case {
    // The centre gets value/4 and its neighbour value/8. For 6 that is 1.5 → 2 and 0.75 → 1; for
    // 10 it is 2.5 → 2 and 1.25 → 1; for 12 it is 3 and 1.5 → 2.
    int value, centre, edge;
  } cases[] = {{2, 0, 0}, {6, 2, 1}, {10, 2, 1}, {12, 3, 2}, {255, 64, 32}};
  for (const Case& c : cases) {
    PadImg<Ipp8u> src(3, 1, 1, 2, 0), dst(3, 1, 1, 2, 9);
    src.at(1, 0) = (Ipp8u)c.value;
    ASSERT_EQ(ippiFilterGauss_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), ippMskSize3x3), 0);
    EXPECT_EQ(dst.at(1, 0), c.centre) << c.value;
    EXPECT_EQ(dst.at(0, 0), c.edge) << c.value;
    EXPECT_TRUE(dst.outsideIs(9));
  }
  const PadImg<Ipp8u> src = randomImage<Ipp8u>(6, 0, 255);
  // The outer product of {1, 4, 6, 4, 1} with itself. It sums to 256, the divisor used below.
  const Ipp32s k5[25] = {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1};
  PadImg<Ipp8u> dst(W, H, 1, PAD, 9);
  ASSERT_EQ(ippiFilterGauss_8u_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), ippMskSize5x5), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      EXPECT_EQ(dst.at(x, y), (int)std::nearbyint(reference(src, x, y, k5, 5, 5, 2, 2) / 256));
}

TEST(PlatformFilter, BoxMeans) {
  // 2 × 2 with anchor (0, 0): mean of x..x+1, y..y+1, the last column and
  // row reading the frame.
  PadImg<Ipp32f> src(4, 3, 1, 2), dst(4, 3, 1, 2, -1.f);
  src.fillAll([](int x, int y, int) { return x + 10 * y; });
  ASSERT_EQ(ippiFilterBox_32f_C1R(src.roi(), src.step(), dst.roi(), dst.step(), src.size(), {2, 2}, {0, 0}), 0);
  // Averaging x with x + 1 adds 0.5, and averaging two rows that differ by 10 adds 5.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(dst.at(x, y), x + 0.5f + 10 * y + 5);
  EXPECT_TRUE(dst.outsideIs(-1.f));
  // 8u rounding: (1 + 2)/2 → 2, (2 + 3)/2 → 2.
  PadImg<Ipp8u> b(3, 1, 1, 2, 0), bd(3, 1, 1, 2, 9);
  // The fourth value lies in the frame, one past the region. The last output averages it with the
  // third pixel, (3 + 3)/2 = 3; a zero read from there would give 1.5 and round to 2.
  b.at(0, 0) = 1, b.at(1, 0) = 2, b.at(2, 0) = 3, b.at(3, 0) = 3;
  ASSERT_EQ(ippiFilterBox_8u_C1R(b.roi(), b.step(), bd.roi(), bd.step(), b.size(), {2, 1}, {0, 0}), 0);
  EXPECT_EQ(bd.at(0, 0), 2);
  EXPECT_EQ(bd.at(1, 0), 2);
  EXPECT_EQ(bd.at(2, 0), 3);
  EXPECT_TRUE(bd.outsideIs(9));
  // (2r + 1)² windows over random data.
  const PadImg<Ipp8u> r8 = randomImage<Ipp8u>(7, 0, 255);
  PadImg<Ipp8u> o8(W, H, 1, PAD, 9);
  ASSERT_EQ(ippiFilterBox_8u_C1R(r8.roi(), r8.step(), o8.roi(), o8.step(), r8.size(), {5, 5}, {2, 2}), 0);
  // A kernel of ones turns the convolution reference into a plain window sum, which is then
  // divided by the pixel count.
  std::vector<Ipp32s> ones(25, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      EXPECT_EQ(o8.at(x, y), (int)std::nearbyint(reference(r8, x, y, ones.data(), 5, 5, 2, 2) / 25));
  const PadImg<Ipp32f> r32 = randomImage<Ipp32f>(8, 0, 255);
  PadImg<Ipp32f> o32(W, H, 1, PAD, -1.f);
  // The window is 3 wide and 5 high, anchored at its bottom left: it covers x..x + 2 and y − 4..y.
  // Swapping width and height would read a different set of pixels.
  ASSERT_EQ(ippiFilterBox_32f_C1R(r32.roi(), r32.step(), o32.roi(), o32.step(), r32.size(), {3, 5}, {0, 4}), 0);
  std::vector<Ipp32f> fones(15, 1.f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_NEAR(o32.at(x, y), reference(r32, x, y, fones.data(), 3, 5, 0, 4) / 15, 1e-3);
}

TEST(PlatformFilter, SobelSignsAndFrame) {
  // Horiz is d/dy (below − above), Vert is d/dx (right − left), each with
  // (1 2 1) smoothing: 4 × 2 × the slope.
  PadImg<Ipp32f> src(4, 3, 1, 2), h(4, 3, 1, 2, -1.f), v(4, 3, 1, 2, -1.f);
  // Two rows apart the ramp differs by 20 and two columns apart by 2. Smoothing multiplies both by
  // 1 + 2 + 1 = 4, which gives 80 and 8. Both are positive, so the signs are checked as well.
  src.fillAll([](int x, int y, int) { return 10.f * y + x; });
  ASSERT_EQ(ippiFilterSobelHoriz_32f_C1R(src.roi(), src.step(), h.roi(), h.step(), src.size()), 0);
  ASSERT_EQ(ippiFilterSobelVert_32f_C1R(src.roi(), src.step(), v.roi(), v.step(), src.size()), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_FLOAT_EQ(h.at(x, y), 80.f);
      EXPECT_FLOAT_EQ(v.at(x, y), 8.f);
    }
  EXPECT_TRUE(h.outsideIs(-1.f) && v.outsideIs(-1.f));
  // Random data against the stated kernels.
  const PadImg<Ipp32f> r = randomImage<Ipp32f>(10, -20, 20);
  const Ipp32f dy[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};  // convolution: flipped below − above
  const Ipp32f dx[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
  PadImg<Ipp32f> rh(W, H, 1, PAD), rv(W, H, 1, PAD);
  ASSERT_EQ(ippiFilterSobelHoriz_32f_C1R(r.roi(), r.step(), rh.roi(), rh.step(), r.size()), 0);
  ASSERT_EQ(ippiFilterSobelVert_32f_C1R(r.roi(), r.step(), rv.roi(), rv.step(), r.size()), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      EXPECT_FLOAT_EQ(rh.at(x, y), (float)reference(r, x, y, dy, 3, 3, 1, 1));
      EXPECT_FLOAT_EQ(rv.at(x, y), (float)reference(r, x, y, dx, 3, 3, 1, 1));
    }
}

// Sobel of bytes with a virtual border: d/dx (NegVert) and d/dy (Horiz) by
// the stated taps, the outside taken from the border code, never read.
TEST(PlatformFilter, SobelBorderDerivativesOfBytes) {
  // These taps are applied directly, without the flip that the reference function makes, so the +1
  // belongs to the right or lower neighbour.
  const int d3[3] = {-1, 0, 1}, s3[3] = {1, 2, 1};
  const int d5[5] = {-1, -2, 0, 2, 1}, s5[5] = {1, 4, 6, 4, 1};
  struct Case {
    IppiMaskSize mask;
    IppiBorderType border;
    Ipp8u value;
  };
  const Case cases[] = {{ippMskSize3x3, ippBorderRepl, 0},
                        {ippMskSize5x5, ippBorderRepl, 0},
                        {ippMskSize3x3, ippBorderConst, 40},
                        {ippMskSize5x5, ippBorderMirror, 0}};
  PadImg<Ipp8u> src = randomImage<Ipp8u>(21, 0, 255);
  for (int y = -PAD; y < H + PAD; ++y)  // a frame the border forms must not read
    for (int x = -PAD; x < W + PAD; ++x)
      if (x < 0 || y < 0 || x >= W || y >= H) src.at(x, y) = 255;
  for (const Case& c : cases) {
    const int r = c.mask == ippMskSize3x3 ? 1 : 2;
    const int* d = r == 1 ? d3 : d5;
    const int* sm = r == 1 ? s3 : s5;
    auto sample = [&](int x, int y) -> int {
      // Maps an outside coordinate to an inside one. Mirroring repeats the edge pixel: −1 gives 0
      // and −2 gives 1, and with n = 9 the index 9 gives 8 and 10 gives 7. Replication clamps to
      // the nearest edge.
      auto fold = [&](int v, int n) {
        if (c.border == ippBorderMirror) return v < 0 ? -v - 1 : (v >= n ? 2 * n - 1 - v : v);
        return std::min(std::max(v, 0), n - 1);
      };
      // The constant border is handled before folding, because it depends on the position being
      // outside and not on any pixel.
      if (c.border == ippBorderConst && (x < 0 || y < 0 || x >= W || y >= H)) return c.value;
      return src.at(fold(x, W), fold(y, H));
    };
    // The sizes are requested and must be at least 1, so a caller can allocate them directly. The
    // filters below are also expected to work when the buffer pointer is null.
    int size = 0;
    ASSERT_EQ(ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(src.size(), c.mask, &size), 0);
    EXPECT_GE(size, 1);
    ASSERT_EQ(ippiFilterSobelHorizGetBufferSize_8u16s_C1R(src.size(), c.mask, &size), 0);
    EXPECT_GE(size, 1);
    PadImg<Ipp16s> gx(W, H, 1, PAD, -7), gy(W, H, 1, PAD, -7);
    ASSERT_EQ(ippiFilterSobelNegVertBorder_8u16s_C1R(src.roi(), src.step(), gx.roi(), gx.step(), src.size(), c.mask,
                                                     c.border, c.value, nullptr),
              0);
    ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(src.roi(), src.step(), gy.roi(), gy.step(), src.size(), c.mask,
                                                   c.border, c.value, nullptr),
              0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // wx differentiates along x and smooths along y; wy swaps the roles. The 5 × 5 taps reach
        // at most 3 · 16 · 255 = 12240, which fits in 16 bits, so the reference needs no clamp.
        int wx = 0, wy = 0;
        for (int j = -r; j <= r; ++j)
          for (int i = -r; i <= r; ++i) {
            wx += d[i + r] * sm[j + r] * sample(x + i, y + j);
            wy += sm[i + r] * d[j + r] * sample(x + i, y + j);
          }
        EXPECT_EQ(gx.at(x, y), wx) << r << " " << c.border << " " << x << "," << y;
        EXPECT_EQ(gy.at(x, y), wy) << r << " " << c.border << " " << x << "," << y;
      }
    EXPECT_TRUE(gx.outsideIs(-7) && gy.outsideIs(-7));
  }
  PadImg<Ipp16s> gx(W, H, 1, PAD, -7);
  // A one-dimensional mask is refused here, and a null source in the next call. Both share gx,
  // whose fill value then shows that neither wrote to it.
  EXPECT_LT(ippiFilterSobelNegVertBorder_8u16s_C1R(src.roi(), src.step(), gx.roi(), gx.step(), src.size(),
                                                   ippMskSize3x1, ippBorderRepl, 0, nullptr),
            0);
  EXPECT_LT(ippiFilterSobelHorizBorder_8u16s_C1R(nullptr, src.step(), gx.roi(), gx.step(), src.size(), ippMskSize3x3,
                                                 ippBorderRepl, 0, nullptr),
            0);
  EXPECT_TRUE(gx.allIs(-7));
}

// Edges from a gradient pair: a ridge of dx along one column, strong in its
// upper rows and weak below. Hysteresis keeps the weak part only while it
// joins the strong part; with no strong pixel nothing is an edge.
TEST(PlatformFilter, CannyThinsRidgesWithHysteresis) {
  const int w = 14, h = 10, col = 6;
  // Builds the gradient pair, runs the detector with the thresholds 100 and 300, and returns the
  // edge map. The first strongRows rows get the strong value and the rest the weak one.
  auto ridge = [&](int strongRows, int strong, int weak, bool gap) {
    PadImg<Ipp16s> dx(w, h, 1, 1, 0), dy(w, h, 1, 1, 0);
    for (int y = 0; y < h; ++y) {
      int m = y < strongRows ? strong : weak;
      // With four strong rows the break is at row 5. Row 4 is weak but still touches row 3, while
      // rows 6 to 9 lose their link to the strong part.
      if (gap && y == strongRows + 1) m = 0;  // breaks the weak part off
      // The flanks have half the gradient of the centre column. Beside a strong row they reach
      // 200, above the low threshold, so it is the thinning and not the threshold that has to
      // remove them.
      dx.at(col - 1, y) = (Ipp16s)(m / 2);
      dx.at(col, y) = (Ipp16s)m;
      dx.at(col + 1, y) = (Ipp16s)(m / 2);
      // The sum |dx| + |dy| is 450 for m = 400, above the high threshold; 225 for m = 200, between
      // the two; and 90 for m = 80, below the low one.
      dy.at(col, y) = (Ipp16s)(-m / 8);  // |dy| adds to the L1 magnitude only
    }
    PadImg<Ipp8u> out(w, h, 1, 1, 9);
    EXPECT_EQ(ippiCanny_16s8u_C1R(dx.roi(), dx.step(), dy.roi(), dy.step(), out.roi(), out.step(), {w, h}, 100.f,
                                  300.f, nullptr),
              0);
    EXPECT_TRUE(out.outsideIs(9));
    return out;
  };
  // Checks that the map holds just 0 and 255 and that each edge pixel lies on the ridge column,
  // then returns the rows found. A ridge two pixels wide would fail here.
  auto edgeRows = [&](const PadImg<Ipp8u>& e) {
    std::vector<int> rows;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        EXPECT_TRUE(e.at(x, y) == 0 || e.at(x, y) == 255);
        if (e.at(x, y) == 255) {
          EXPECT_EQ(x, col) << y;
          rows.push_back(y);
        }
      }
    return rows;
  };
  // all lists the ten rows of an unbroken ridge; top starts with the four strong rows.
  std::vector<int> all(h), top(4);
  for (int y = 0; y < h; ++y) all[y] = y;
  for (int y = 0; y < 4; ++y) top[y] = y;
  top.push_back(4);  // the weak row joined to the strong part is kept before the gap
  // Unbroken, the weak rows 4 to 9 are reached one from another starting at strong row 3, so the
  // whole column is kept.
  EXPECT_EQ(edgeRows(ridge(4, 400, 200, false)), all);
  EXPECT_EQ(edgeRows(ridge(4, 400, 200, true)), top);
  // Without a strong row there is no seed: 225 passes the low threshold but is dropped. In the
  // next case even the low threshold is missed.
  EXPECT_TRUE(edgeRows(ridge(0, 400, 200, false)).empty());
  EXPECT_TRUE(edgeRows(ridge(0, 400, 80, false)).empty());
  int size = 0;
  ASSERT_EQ(ippiCannyGetSize({w, h}, &size), 0);
  EXPECT_GE(size, 1);
  PadImg<Ipp16s> g(w, h, 1, 1, 0);
  PadImg<Ipp8u> out(w, h, 1, 1, 9);
  // A null second gradient is refused, and so is a region of zero width in the call after it; out
  // keeps its fill value through both.
  EXPECT_LT(ippiCanny_16s8u_C1R(g.roi(), g.step(), nullptr, g.step(), out.roi(), out.step(), {w, h}, 1.f, 2.f,
                                nullptr),
            0);
  EXPECT_LT(ippiCanny_16s8u_C1R(g.roi(), g.step(), g.roi(), g.step(), out.roi(), out.step(), {0, h}, 1.f, 2.f,
                                nullptr),
            0);
  EXPECT_TRUE(out.allIs(9));
}

TEST(PlatformFilter, RectangularMediansMatchSortedWindows) {
  const PadImg<Ipp32f> f = randomImage<Ipp32f>(11, 0, 20);  // many ties
  PadImg<Ipp32f> fd(W, H, 1, PAD, -1.f);
  // The windows at the edges include frame pixels, which are random too, so a median over
  // replicated edge pixels would generally differ.
  ASSERT_EQ(ippiFilterMedian_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), f.size(), {3, 3}, {1, 1}), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(fd.at(x, y), referenceMedian(f, x, y, rectOffsets(3, 3, 1, 1)));
  EXPECT_TRUE(fd.outsideIs(-1.f));
  struct Case {
    // Besides the square centred windows this covers a corner anchor, a single row anchored at its
    // right end, and a 4 × 2 window with an even count, whose median is the upper middle value.
    int w, h, ax, ay;
  } cases[] = {{3, 3, 0, 0}, {5, 5, 2, 2}, {7, 7, 3, 3}, {9, 9, 4, 4}, {11, 11, 5, 5}, {3, 1, 2, 0}, {4, 2, 1, 1}};
  for (const Case& c : cases) {
    // With range 7 the values lie in −300..−294, and with 600 in −300..299, so negative numbers
    // occur in all three distributions.
    for (int range : {65536, 7, 600}) {  // full range, heavy ties, values in a few bins
      // The frame of 11 is wider than the reach of the 11 × 11 window, which is 5 on each side.
      PadImg<Ipp16s> s(23, 4, 1, 11);
      std::mt19937 gen(c.w * 31 + c.ax + range);
      s.fillAll([&](int, int, int) { return (int)(gen() % range) - (range == 65536 ? 32768 : 300); });
      PadImg<Ipp16s> d(23, 4, 1, 11, 5);
      ASSERT_EQ(ippiFilterMedian_16s_C1R(s.roi(), s.step(), d.roi(), d.step(), s.size(), {c.w, c.h}, {c.ax, c.ay}), 0);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 23; ++x)
          EXPECT_EQ(d.at(x, y), referenceMedian(s, x, y, rectOffsets(c.w, c.h, c.ax, c.ay))) << c.w << "x" << c.h;
      EXPECT_TRUE(d.outsideIs(5));
    }
  }
  // A NaN in the window does not break the selection.
  PadImg<Ipp32f> n(1, 1, 1, 2, 1.f), nd(1, 1, 1, 2, 0.f);
  // The NaN lies in the frame but inside the 3 × 3 window of the only output pixel. NaN compares
  // false with everything, which breaks the ordering that ordinary sorting relies on.
  n.at(-1, -1) = std::nanf("");
  ASSERT_EQ(ippiFilterMedian_32f_C1R(n.roi(), n.step(), nd.roi(), nd.step(), {1, 1}, {3, 3}, {1, 1}), 0);
  ASSERT_EQ(ippiFilterMedian_32f_C1R(n.roi(), n.step(), nd.roi(), nd.step(), {1, 1}, {5, 1}, {2, 0}), ippStsNoErr);
}

TEST(PlatformFilter, CrossAndLineMedians) {
  // Several seeds give the small selection routines different orderings of their inputs, for
  // signed 16-bit values and for bytes.
  for (int seed = 0; seed < 3; ++seed) {
    const PadImg<Ipp16s> s = randomImage<Ipp16s>(20 + seed, -300, 300);
    const PadImg<Ipp8u> b = randomImage<Ipp8u>(30 + seed, 0, 255);
    for (IppiMaskSize m : {ippMskSize3x3, ippMskSize5x5}) {
      const int r = m == ippMskSize3x3 ? 1 : 2;
      PadImg<Ipp16s> sd(W, H, 1, PAD, 5);
      PadImg<Ipp8u> bd(W, H, 1, PAD, 5);
      ASSERT_EQ(ippiFilterMedianCross_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), s.size(), m), 0);
      ASSERT_EQ(ippiFilterMedianCross_8u_C1R(b.roi(), b.step(), bd.roi(), bd.step(), b.size(), m), 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          EXPECT_EQ(sd.at(x, y), referenceMedian(s, x, y, crossOffsets(r)));
          EXPECT_EQ(bd.at(x, y), referenceMedian(b, x, y, crossOffsets(r)));
        }
      EXPECT_TRUE(sd.outsideIs(5) && bd.outsideIs(5));
    }
    // The mask names give width before height: 3x1 is three pixels in a row and belongs to the
    // horizontal filter, 1x3 is three in a column and belongs to the vertical one.
    struct Line {
      IppiMaskSize mask;
      bool horizontal;
      int w, h;
    } lines[] = {{ippMskSize3x1, true, 3, 1}, {ippMskSize5x1, true, 5, 1},
                 {ippMskSize1x3, false, 1, 3}, {ippMskSize1x5, false, 1, 5}};
    for (const Line& l : lines) {
      PadImg<Ipp8u> d(W, H, 1, PAD, 5);
      const IppStatus st =
          l.horizontal ? ippiFilterMedianHoriz_8u_C1R(b.roi(), b.step(), d.roi(), d.step(), b.size(), l.mask)
                       : ippiFilterMedianVert_8u_C1R(b.roi(), b.step(), d.roi(), d.step(), b.size(), l.mask);
      ASSERT_EQ(st, 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          EXPECT_EQ(d.at(x, y), referenceMedian(b, x, y, rectOffsets(l.w, l.h, l.w / 2, l.h / 2)));
      EXPECT_TRUE(d.outsideIs(5));
    }
  }
  // The wrong direction's code is refused.
  PadImg<Ipp8u> b(2, 2), d(2, 2, 1, 3, 5);
  // 1x3 describes a column and is refused by the horizontal filter. The vertical filter turns down
  // the square 3x3 mask too, not just the codes of the other direction.
  EXPECT_LT(ippiFilterMedianHoriz_8u_C1R(b.roi(), b.step(), d.roi(), d.step(), b.size(), ippMskSize1x3), 0);
  EXPECT_LT(ippiFilterMedianVert_8u_C1R(b.roi(), b.step(), d.roi(), d.step(), b.size(), ippMskSize3x3), 0);
  EXPECT_TRUE(d.allIs(5));
}

TEST(PlatformFilter, VectorMedianRepeatsTheEnds) {
  // With window 3 the first output is the median of 5, 5, 1, the end being repeated, which is 5.
  // The third is the median of 1, 9, −4, which is 1, and the last that of −4, 7, 7, which is 7.
  const Ipp16s v[5] = {5, 1, 9, -4, 7};
  Ipp16s d[5];
  ASSERT_EQ(ippsFilterMedian_16s(v, d, 5, 3), 0);
  EXPECT_EQ(std::vector<int>(d, d + 5), (std::vector<int>{5, 5, 1, 7, 7}));
  // With window 5 two positions are missing at each end. The second output takes 5, 5, 1, 9, −4
  // and gives 5; the fourth takes 1, 9, −4, 7, 7 and gives 7.
  ASSERT_EQ(ippsFilterMedian_16s(v, d, 5, 5), 0);
  EXPECT_EQ(std::vector<int>(d, d + 5), (std::vector<int>{5, 5, 5, 7, 7}));
  // The vector may be shorter than the window: a single element is repeated on both sides and
  // comes back unchanged.
  ASSERT_EQ(ippsFilterMedian_16s(v, d, 1, 5), 0);
  EXPECT_EQ(d[0], 5);
  // An even window has no middle element and is refused; so is an empty vector in the next call.
  EXPECT_LT(ippsFilterMedian_16s(v, d, 5, 4), 0);
  EXPECT_LT(ippsFilterMedian_16s(v, d, 0, 3), 0);
}

TEST(PlatformFilter, WindowMaximumAndMinimum) {
  const PadImg<Ipp16s> s = randomImage<Ipp16s>(40, -32768, 32767);
  const PadImg<Ipp8u> b = randomImage<Ipp8u>(41, 0, 255);
  struct Case {
    // The off-centre cases tell the two anchor axes apart: 5 × 3 at (0, 2) covers x..x + 4 and y −
    // 2..y, and 1 × 4 at (0, 3) covers y − 3..y.
    int w, h, ax, ay;
  } cases[] = {{3, 3, 1, 1}, {5, 3, 0, 2}, {1, 4, 0, 3}, {7, 7, 3, 3}};
  for (const Case& c : cases) {
    PadImg<Ipp16s> smax(W, H, 1, PAD, 5), smin(W, H, 1, PAD, 5);
    PadImg<Ipp8u> bmax(W, H, 1, PAD, 5), bmin(W, H, 1, PAD, 5);
    const IppiSize m = {c.w, c.h};
    const IppiPoint a = {c.ax, c.ay};
    ASSERT_EQ(ippiFilterMax_16s_C1R(s.roi(), s.step(), smax.roi(), smax.step(), s.size(), m, a), 0);
    ASSERT_EQ(ippiFilterMin_16s_C1R(s.roi(), s.step(), smin.roi(), smin.step(), s.size(), m, a), 0);
    ASSERT_EQ(ippiFilterMax_8u_C1R(b.roi(), b.step(), bmax.roi(), bmax.step(), b.size(), m, a), 0);
    ASSERT_EQ(ippiFilterMin_8u_C1R(b.roi(), b.step(), bmin.roi(), bmin.step(), b.size(), m, a), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The starting values lie one step outside each type's range, so the first pixel of the
        // window replaces them whatever it is.
        int hiS = -32769, loS = 32768, hiB = -1, loB = 256;
        for (auto& o : rectOffsets(c.w, c.h, c.ax, c.ay)) {
          hiS = std::max(hiS, (int)s.at(x + o.first, y + o.second));
          loS = std::min(loS, (int)s.at(x + o.first, y + o.second));
          hiB = std::max(hiB, (int)b.at(x + o.first, y + o.second));
          loB = std::min(loB, (int)b.at(x + o.first, y + o.second));
        }
        EXPECT_EQ(smax.at(x, y), hiS);
        EXPECT_EQ(smin.at(x, y), loS);
        EXPECT_EQ(bmax.at(x, y), hiB);
        EXPECT_EQ(bmin.at(x, y), loB);
      }
    EXPECT_TRUE(smax.outsideIs(5) && smin.outsideIs(5) && bmax.outsideIs(5) && bmin.outsideIs(5));
  }
}

// A region large enough to be cut into bands of rows on the threads, with
// a wide window anchored off centre: every output is the extreme over the
// window of real pixels, frame included, with any thread count.
TEST(PlatformFilter, WindowExtremesOfALargeRegionReadTheFrameOnAnyThreadCount) {
  // The window covers x − 3..x + 27 and y − 12..y + 4, so the frame of 32 contains every read.
  const int w = 400, h = 300, kw = 31, kh = 17, ax = 3, ay = 12, pad = 32;
  PadImg<Ipp8u> b(w, h, 1, pad);
  PadImg<Ipp16s> s(w, h, 1, pad);
  std::mt19937 gen(12);
  std::uniform_int_distribution<int> dist(0, 999);
  // Sparse peaks and pits, so the window matters far from each one.
  b.fillAll([&](int, int, int) { const int r = dist(gen); return r < 5 ? 255 : r < 10 ? 0 : 100 + r % 50; });
  // About one value in 200 is a peak and as many are pits; the rest stay between −490 and 499.
  // Being rare, a peak decides the outputs of a whole window area, and one lost at a band boundary
  // shows up.
  s.fillAll([&](int, int, int) { const int r = dist(gen); return r < 5 ? 30000 : r < 10 ? -30000 : r - 500; });
  const int threads = omp_get_max_threads();
  // One thread gives the pass without bands, and the second round uses whatever count the machine
  // allows. Both are checked against the direct search, not against each other.
  for (int t : {1, threads}) {
    // Adds the thread count to the message of any failure in this round.
    SCOPED_TRACE(t);
    omp_set_num_threads(t);
    PadImg<Ipp8u> bmax(w, h, 1, pad, 7), bmin(w, h, 1, pad, 7);
    PadImg<Ipp16s> smax(w, h, 1, pad, 7);
    ASSERT_EQ(ippiFilterMax_8u_C1R(b.roi(), b.step(), bmax.roi(), bmax.step(), {w, h}, {kw, kh}, {ax, ay}), 0);
    ASSERT_EQ(ippiFilterMin_8u_C1R(b.roi(), b.step(), bmin.roi(), bmin.step(), {w, h}, {kw, kh}, {ax, ay}), 0);
    ASSERT_EQ(ippiFilterMax_16s_C1R(s.roi(), s.step(), smax.roi(), smax.step(), {w, h}, {kw, kh}, {ax, ay}), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int hiB = 0, loB = 255, hiS = -32768;
        for (int j = 0; j < kh; ++j)
          for (int i = 0; i < kw; ++i) {
            hiB = std::max(hiB, (int)b.at(x - ax + i, y - ay + j));
            loB = std::min(loB, (int)b.at(x - ax + i, y - ay + j));
            hiS = std::max(hiS, (int)s.at(x - ax + i, y - ay + j));
          }
        // ASSERT stops at the first wrong pixel; the region has 120000 of them, and a broken band
        // would otherwise flood the log.
        ASSERT_EQ(bmax.at(x, y), hiB) << x << "," << y;
        ASSERT_EQ(bmin.at(x, y), loB) << x << "," << y;
        ASSERT_EQ(smax.at(x, y), hiS) << x << "," << y;
      }
    EXPECT_TRUE(bmax.outsideIs(7) && bmin.outsideIs(7) && smax.outsideIs(7));
  }
  omp_set_num_threads(threads);
}

TEST(PlatformFilter, RowPipelineExtendsRowsByTheBorderCode) {
  // Kernel {0,0,0,0,1} with anchor 2 picks the pixel two to the left,
  // {1,0,0,0,0} the pixel two to the right (convolution order).
  const Ipp32f row[4] = {1, 2, 3, 4};
  // The first kernel makes output x equal to ext(x − 2), so outputs 0 and 1 show the left
  // extension; the second gives ext(x + 2), so outputs 2 and 3 show the right one.
  const Ipp32f left[5] = {0, 0, 0, 0, 1}, right[5] = {1, 0, 0, 0, 0};
  struct Case {
    IppiBorderType border;
    // Mirroring repeats the edge pixel, so 1 2 3 4 continues to the right as 4, 3. Wrapping
    // continues it as 1, 2, and to the left as 4, 3 going outwards.
    float l2, l1, r1, r2;  // ext(−2), ext(−1), ext(4), ext(5)
  } cases[] = {{ippBorderConst, 9, 9, 9, 9},
               {ippBorderRepl, 1, 1, 4, 4},
               {ippBorderMirror, 2, 1, 4, 3},
               {ippBorderWrap, 3, 4, 1, 2}};
  int size = 0;
  ASSERT_EQ(ippiFilterRowBorderPipelineGetBufferSize_32f_C1R({4, 1}, 5, &size), 0);
  EXPECT_GE(size, 1);
  std::vector<Ipp8u> buf(size);
  for (const Case& c : cases) {
    Ipp32f a[4], b[4];
    // The pipeline writes through an array of row pointers, one per row, instead of a base address
    // and a step.
    Ipp32f* ra[1] = {a};
    Ipp32f* rb[1] = {b};
    // This call passes a buffer of the reported size and the next one passes null; both have to
    // work.
    ASSERT_EQ(ippiFilterRowBorderPipeline_32f_C1R(row, 16, ra, {4, 1}, left, 5, 2, c.border, 9.f, buf.data()), 0);
    ASSERT_EQ(ippiFilterRowBorderPipeline_32f_C1R(row, 16, rb, {4, 1}, right, 5, 2, c.border, 9.f, nullptr), 0);
    EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{c.l2, c.l1, 1, 2})) << c.border;
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{3, 4, c.r1, c.r2})) << c.border;
  }
  // 16s: Σ / divisor with ties to even; a constant row stays constant.
  const Ipp16s r16[3] = {1, 3, 1000};
  // The five weights sum to 10172, the divisor used for the flat row, so 777 comes back exactly.
  // The sum before division is 777 · 10172 = 7903644, far above 16 bits, so it has to be held in a
  // wider type.
  const Ipp16s half[1] = {1}, g5[5] = {554, 2484, 4096, 2484, 554};
  Ipp16s o16[3];
  Ipp16s* ro[1] = {o16};
  // The quotients are 0.5, 1.5 and 500; the two ties round to the even values 0 and 2.
  ASSERT_EQ(ippiFilterRowBorderPipeline_16s_C1R(r16, 6, ro, {3, 1}, half, 1, 0, ippBorderRepl, 0, 2, nullptr), 0);
  EXPECT_EQ(std::vector<int>(o16, o16 + 3), (std::vector<int>{0, 2, 500}));
  const Ipp16s flat[3] = {777, 777, 777};
  ASSERT_EQ(ippiFilterRowBorderPipeline_16s_C1R(flat, 6, ro, {3, 1}, g5, 5, 2, ippBorderMirror, 0, 10172, nullptr), 0);
  EXPECT_EQ(std::vector<int>(o16, o16 + 3), (std::vector<int>{777, 777, 777}));
  // A zero divisor is refused instead of being divided by.
  EXPECT_LT(ippiFilterRowBorderPipeline_16s_C1R(flat, 6, ro, {3, 1}, g5, 5, 2, ippBorderMirror, 0, 0, nullptr), 0);
  Ipp32f keep[4] = {5, 5, 5, 5};
  Ipp32f* rk[1] = {keep};
  // The value 4 is not accepted as a border code here. In the following call the anchor is 5,
  // while a 5-tap kernel allows 0 to 4. Neither call may touch keep.
  EXPECT_EQ(ippiFilterRowBorderPipeline_32f_C1R(row, 16, rk, {4, 1}, left, 5, 2, (IppiBorderType)4, 0, nullptr),
            ippStsBadArgErr);
  EXPECT_EQ(ippiFilterRowBorderPipeline_32f_C1R(row, 16, rk, {4, 1}, left, 5, 5, ippBorderRepl, 0, nullptr),
            ippStsBadArgErr);
  EXPECT_EQ(keep[0], 5.f);
}

TEST(PlatformFilter, ColumnPipelineReadsTheRowPointers) {
  // Rows 0..4 hold 10·r; the kernel {1, 0, 0} weighs rows[y + 2].
  std::vector<std::vector<Ipp32f>> data(5, std::vector<Ipp32f>(2));
  // Three output rows with a 3-tap kernel need 3 + 3 − 1 = 5 input rows; output row y uses rows[y]
  // to rows[y + 2].
  const Ipp32f* rows[5];
  for (int r = 0; r < 5; ++r) {
    data[r] = {10.f * r, 10.f * r + 1};
    rows[r] = data[r].data();
  }
  // The first kernel is asymmetric to show the flip: its leading 1 weighs the last of the three
  // rows. Output (0, 0) is therefore 20 from row 2, and (1, 2) is 41 from row 4.
  const Ipp32f k[3] = {1, 0, 0}, avg[3] = {0.25f, 0.5f, 0.25f};
  PadImg<Ipp32f> dst(2, 3, 1, 1, -1.f);
  ASSERT_EQ(ippiFilterColumnPipeline_32f_C1R(rows, dst.roi(), dst.step(), dst.size(), k, 3, nullptr), 0);
  EXPECT_EQ(dst.at(0, 0), 20.f);
  EXPECT_EQ(dst.at(1, 2), 41.f);
  EXPECT_TRUE(dst.outsideIs(-1.f));
  // Output row 1 combines rows 1 to 3: 0.25 · 10 + 0.5 · 20 + 0.25 · 30 = 20.
  ASSERT_EQ(ippiFilterColumnPipeline_32f_C1R(rows, dst.roi(), dst.step(), dst.size(), avg, 3, nullptr), 0);
  EXPECT_EQ(dst.at(0, 1), 20.f);
  // 16s with a divisor: (1·a + 1·b) / 2 rounded to even.
  const Ipp16s r0[2] = {1, 3}, r1[2] = {2, 2};
  const Ipp16s* rs[2] = {r0, r1};
  const Ipp16s two[2] = {1, 1};
  Ipp16s out[2];
  ASSERT_EQ(ippiFilterColumnPipeline_16s_C1R(rs, out, 4, {2, 1}, two, 2, 2, nullptr), 0);
  EXPECT_EQ(out[0], 2);  // 1.5 → 2
  EXPECT_EQ(out[1], 2);  // 2.5 → 2
  // The array itself is valid but its second entry is null, so the row pointers have to be checked
  // one by one.
  const Ipp16s* missing[2] = {r0, nullptr};
  EXPECT_LT(ippiFilterColumnPipeline_16s_C1R(missing, out, 4, {2, 1}, two, 2, 2, nullptr), 0);
}

TEST(PlatformFilter, RefusalsWriteNothing) {
  PadImg<Ipp32f> f(4, 3), fd(4, 3, 1, 3, 5.f);
  PadImg<Ipp16s> s(4, 3), sd(4, 3, 1, 3, 5);
  PadImg<Ipp8u> b(4, 3), bd(4, 3, 1, 3, 5);
  const IppiSize sz = f.size();
  const Ipp32f k[3] = {1, 2, 1};
  const Ipp32s ki[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Each entry is one call with an argument out of its range: a null pointer, an empty kernel or
  // mask, an anchor outside the kernel, a zero divisor, an unsuitable mask code, an empty or
  // negative region, or a step too short for the row. Four floats need 16 bytes, so a destination
  // step of 8 is refused.
  const std::function<IppStatus()> calls[] = {
      [&] { return ippiFilterRow_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, nullptr, 3, 1); },
      [&] { return ippiFilterRow_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, k, 0, 0); },
      [&] { return ippiFilterRow_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, k, 3, 3); },
      [&] { return ippiFilterColumn_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, k, 3, -1); },
      [&] { return ippiFilterColumn_32f_C1R(f.roi(), f.step(), fd.roi(), 8, sz, k, 3, 1); },
      [&] { return ippiFilter_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, k, {3, 0}, {0, 0}); },
      [&] { return ippiFilter_32f_C1R(nullptr, f.step(), fd.roi(), fd.step(), sz, k, {3, 1}, {1, 0}); },
      [&] { return ippiFilterGauss_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, (IppiMaskSize)44); },
      [&] { return ippiFilterGauss_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), {0, 3}, ippMskSize3x3); },
      [&] { return ippiFilterBox_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, {2, 2}, {2, 0}); },
      [&] { return ippiFilterMedian_32f_C1R(f.roi(), f.step(), fd.roi(), fd.step(), sz, {0, 3}, {0, 0}); },
      [&] { return ippiFilterSobelVert_32f_C1R(f.roi(), f.step(), nullptr, fd.step(), sz); },
      [&] { return ippiFilter_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), sz, ki, {3, 3}, {1, 1}, 0); },
      [&] { return ippiFilter_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), sz, nullptr, {3, 3}, {1, 1}, 9); },
      [&] { return ippiFilterMedian_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), sz, {3, 3}, {1, 3}); },
      [&] { return ippiFilterMedianCross_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), sz, ippMskSize3x1); },
      [&] { return ippiFilterMax_16s_C1R(s.roi(), s.step(), sd.roi(), sd.step(), sz, {3, 3}, {-1, 1}); },
      [&] { return ippiFilterRow_8u_C1R(b.roi(), b.step(), bd.roi(), bd.step(), sz, ki, 3, 1, 0); },
      [&] { return ippiFilterGauss_8u_C1R(b.roi(), b.step(), bd.roi(), bd.step(), sz, ippMskSize1x5); },
      [&] { return ippiFilterBox_8u_C1R(b.roi(), 3, bd.roi(), bd.step(), sz, {3, 3}, {1, 1}); },
      [&] { return ippiFilterMedianCross_8u_C1R(b.roi(), b.step(), bd.roi(), bd.step(), {4, -2}, ippMskSize5x5); },
  };
  int i = 0;
  for (const auto& call : calls) EXPECT_LT(call(), 0) << "case " << i++;
  // The calls share one destination per pixel type, so a single check after the loop covers them
  // all, frame included.
  EXPECT_TRUE(fd.allIs(5.f));
  EXPECT_TRUE(sd.allIs(5));
  EXPECT_TRUE(bd.allIs(5));
}

}  // namespace
