// Richardson–Lucy primitive: the iteration against a direct evaluation, a
// blurred step sharpened, flat data kept, nothing written outside the
// region, in place, and the refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ipp_core.h"
#include "platform/ipp_deconv.h"
#include "platform_fixture.h"

namespace {
// 3 × 3 binomial kernel (1 2 1)ᵀ(1 2 1)/16.
const float kBinomial[9] = {1 / 16.f, 2 / 16.f, 1 / 16.f, 2 / 16.f, 4 / 16.f, 2 / 16.f, 1 / 16.f, 2 / 16.f, 1 / 16.f};

// One convolution with the binomial kernel, border replicated.
std::vector<double> blur(const std::vector<double>& v, int w, int h) {
  std::vector<double> out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          // Clamping the coordinates repeats the edge pixel: at x = 0 the tap i = −1 reads column
          // 0, and at x = w − 1 the tap i = 1 reads column w − 1.
          const int xx = std::min(std::max(x + i, 0), w - 1), yy = std::min(std::max(y + j, 0), h - 1);
          // The kernel is symmetric, so convolution needs no flip and the same function serves
          // both blurs of the iteration.
          s += kBinomial[(j + 1) * 3 + i + 1] * v[yy * w + xx];
        }
      out[y * w + x] = s;
    }
  return out;
}

// Owns the state pointer, so a test that returns early from a failed ASSERT still frees it. The
// pointer may be null at that point, which the free call accepts.
struct State {
  IppiDeconvLR_32f_C1R* s = nullptr;
  ~State() { ippiDeconvLRFree_32f_C1R(s); }
};
}  // namespace

TEST(PlatformDeconv, IterationMatchesTheDirectFormula) {
  const int w = 7, h = 5;
  PadImg<float> src(w, h, 1, 2, -9.f), dst(w, h, 1, 2, -7.f);
  std::vector<double> s(w * h);
  // The chained assignment gives s the value after its conversion to float in src, so the
  // reference starts from exactly the primitive's input. The values run from 0.2 to 0.8.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s[y * w + x] = src.at(x, y) = 0.2f + 0.1f * ((x * 3 + y * 5) % 7);
  State st;
  // The state is sized for 9 × 7 but used on 7 × 5: the size given here is an upper limit, not the
  // exact region.
  ASSERT_EQ(ippiDeconvLRInitAlloc_32f_C1R(&st.s, kBinomial, 3, IppiSize{w + 2, h + 2}, 1e-4f), ippStsNoErr);
  ASSERT_EQ(ippiDeconvLR_32f_C1R(src.roi(), src.step(), dst.roi(), dst.step(), dst.size(), 3, st.s), ippStsNoErr);
  std::vector<double> x = s;
  // Each step divides the data by the blurred estimate, floored at 1e-4 against tiny divisors,
  // then multiplies the estimate by the blurred ratio.
  for (int n = 0; n < 3; ++n) {
    std::vector<double> e = blur(x, w, h), r(w * h);
    for (int i = 0; i < w * h; ++i) r[i] = s[i] / std::max(e[i], 1e-4);
    const std::vector<double> c = blur(r, w, h);
    for (int i = 0; i < w * h; ++i) x[i] *= c[i];
  }
  for (int y = 0; y < h; ++y)
    for (int xx = 0; xx < w; ++xx) EXPECT_NEAR(dst.at(xx, y), x[y * w + xx], 1e-5) << xx << "," << y;
  EXPECT_TRUE(dst.outsideIs(-7.f));
}

TEST(PlatformDeconv, SharpensABlurredStepKeepsFlatDataAndWorksInPlace) {
  const int w = 24, h = 8;
  PadImg<float> img(w, h, 1, 0), flat(w, h, 1, 0, 0.4f);
  std::vector<double> step(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) step[y * w + x] = x < w / 2 ? 0.2 : 0.8;
  const std::vector<double> blurred = blur(blur(step, w, h), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at(x, y) = (float)blurred[y * w + x];
  State st;
  ASSERT_EQ(ippiDeconvLRInitAlloc_32f_C1R(&st.s, kBinomial, 3, IppiSize{w, h}, 1e-4f), ippStsNoErr);
  // Read before the in-place call replaces img. Two binomial blurs leave 6/16 of the 0.6 step
  // between these two columns, 0.225, so the result has to exceed 0.27.
  const float before = img.at(w / 2, 3) - img.at(w / 2 - 1, 3);
  ASSERT_EQ(ippiDeconvLR_32f_C1R(img.roi(), img.step(), img.roi(), img.step(), img.size(), 10, st.s), ippStsNoErr);
  EXPECT_GT(img.at(w / 2, 3) - img.at(w / 2 - 1, 3), before * 1.2f);
  // Flat data is a fixed point: blurring 0.4 gives 0.4, so the ratio and the correction are both
  // 1. The state of the previous call is reused.
  ASSERT_EQ(ippiDeconvLR_32f_C1R(flat.roi(), flat.step(), flat.roi(), flat.step(), flat.size(), 10, st.s),
            ippStsNoErr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_NEAR(flat.at(x, y), 0.4f, 1e-5f);
}

TEST(PlatformDeconv, Refusals) {
  State st;
  EXPECT_LT(ippiDeconvLRInitAlloc_32f_C1R(&st.s, nullptr, 3, IppiSize{4, 4}, 0.f), 0);
  EXPECT_LT(ippiDeconvLRInitAlloc_32f_C1R(&st.s, kBinomial, 0, IppiSize{4, 4}, 0.f), 0);
  EXPECT_LT(ippiDeconvLRInitAlloc_32f_C1R(&st.s, kBinomial, 3, IppiSize{0, 4}, 0.f), 0);
  // The forced failure has to be reported and leave the pointer null; the same call then succeeds.
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(ippiDeconvLRInitAlloc_32f_C1R(&st.s, kBinomial, 3, IppiSize{4, 4}, 0.f), ippStsMemAllocErr);
  EXPECT_EQ(st.s, nullptr);
  ASSERT_EQ(ippiDeconvLRInitAlloc_32f_C1R(&st.s, kBinomial, 3, IppiSize{4, 4}, 0.f), ippStsNoErr);
  PadImg<float> a(5, 4, 1, 0, 0.5f), b(5, 4, 1, 0, -1.f);
  EXPECT_LT(ippiDeconvLR_32f_C1R(a.roi(), a.step(), b.roi(), b.step(), a.size(), 1, st.s), 0);  // wider than maxRoi
  EXPECT_LT(ippiDeconvLR_32f_C1R(a.roi(), a.step(), b.roi(), b.step(), IppiSize{4, 4}, 0, st.s), 0);
  EXPECT_LT(ippiDeconvLR_32f_C1R(a.roi(), a.step(), b.roi(), b.step(), IppiSize{4, 4}, 1, nullptr), 0);
  EXPECT_TRUE(b.allIs(-1.f));
  EXPECT_EQ(ippiDeconvLRFree_32f_C1R(nullptr), ippStsNoErr);
}
