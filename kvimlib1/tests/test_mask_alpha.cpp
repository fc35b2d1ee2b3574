// Mask alpha from a constraint map: the solve size the budget allows, the
// output stretch, the solve on a composite of two photographs at full, half
// and reduced size, and failures that hand the caller's map back unchanged.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "kvimlibMask.h"
#include "kvutils/kvlibutils.h"
#include "mask_blocks_fixture.h"
#include "src/mask_if_alpha.h"

namespace {

TEST(MaskAlphaPlan, ChoosesTheSolveSizeFromTheBudget) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int w, h;
    float cost;
    int budget;
    MaskAlphaPlan::Level level;
    int pw, ph;
  } cases[] = {
      {1000, 1000, 1000, 2000000, MaskAlphaPlan::kFull, 1000, 1000},
      {1000, 1000, 400000, 2000000, MaskAlphaPlan::kHalf, 500, 500},  // s = 0.62, but w is too large
      {1500, 1000, 0, 2000000, MaskAlphaPlan::kHalf, 750, 500},       // never full at 1.5e6 pixels
      {4000, 3000, 0, 400000, MaskAlphaPlan::kHalf, 2000, 1500},      // s = 0.6
      {4001, 3001, 0, 2000000, MaskAlphaPlan::kHalf, 2000, 1500},
      {1000, 1000, 1e6f, 400000, MaskAlphaPlan::kReduced, 455, 455},  // s = 2.1977
      {1000, 1000, -5e6f, 400000, MaskAlphaPlan::kFull, 1000, 1000},  // a negative cost counts as 0
      {1000, 1000, nan, 400000, MaskAlphaPlan::kFull, 1000, 1000},
  };
  for (const Case& c : cases) {
    const MaskAlphaPlan p = maskAlphaPlan(c.w, c.h, c.cost, c.budget);
    EXPECT_EQ(p.level, c.level) << c.w << " x " << c.h << " cost " << c.cost;
    EXPECT_EQ(p.width, c.pw) << c.w << " x " << c.h << " cost " << c.cost;
    EXPECT_EQ(p.height, c.ph) << c.w << " x " << c.h << " cost " << c.cost;
  }
}

TEST(MaskAlphaStretch, SpreadsLoOutToHiOutOverTheFullRange) {
  struct Case {
    int hiOut, loOut, in, out;
  } cases[] = {
      {255, 0, 0, 0},      {255, 0, 255, 255}, {255, 0, 77, 77}, {127, 0, 127, 254}, {127, 0, 64, 128},
      {147, 20, 147, 254}, {147, 20, 20, 0},   {147, 20, 10, 0}, {50, 50, 51, 4},    {50, 50, 115, 255},
      {50, 50, 50, 0},     {300, 0, 77, 77},   {10, 20, 21, 4},
  };
  for (const Case& c : cases) {
    unsigned char v = (unsigned char)c.in;
    GIMG<unsigned char> map(1, 1, &v, 1);
    stretchMaskAlphaOutput(&map, c.hiOut, c.loOut);
    EXPECT_EQ(v, c.out) << c.loOut << " … " << c.hiOut << ": " << c.in;
  }
}

// Three colour planes and a constraint map of W × H from two photographs
// cut along a wavy edge: 255 left of it, 0 right of it, 128 in a band of
// 2·kBand columns around it. Planes and map have rows longer than W.
struct Composite {
  static constexpr int kBand = 6;
  int W, H, pitch;
  std::vector<unsigned char> planes[3], map, truth;
  const unsigned char* planePtrs[3];
  MaskAlphaBuffers rec{};
  Composite(int w, int h) : W(w), H(h), pitch(w + 5), map((size_t)pitch * h, 77), truth((size_t)w * h) {
    for (auto& p : planes) p.assign((size_t)pitch * h, 0);
  }
  double edge(int y) const { return W / 2 + 8 * std::sin(y * 0.09); }
  bool band(int x, int y) const { return std::fabs(x - edge(y)) < kBand; }
  bool load() {
    const cv::Mat fg = cv::imread(mask_test::kPhotoDir + "fruits.jpg"),
                  bg = cv::imread(mask_test::kPhotoDir + "baboon.jpg");
    if (fg.empty() || bg.empty()) return false;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool keep = x < edge(y);
        const cv::Vec3b c = keep ? fg.at<cv::Vec3b>(60 + y, 80 + x) : bg.at<cv::Vec3b>(100 + y, 150 + x);
        for (int k = 0; k < 3; ++k) planes[k][(size_t)y * pitch + x] = c[k];
        truth[(size_t)y * W + x] = keep ? 255 : 0;
        at(x, y) = band(x, y) ? 128 : keep ? 255 : 0;
      }
    for (int k = 0; k < 3; ++k) planePtrs[k] = planes[k].data();
    rec.planes = planePtrs;
    rec.planePitch = pitch;
    rec.map = map.data();
    rec.mapPitch = pitch;
    rec.width = W;
    rec.height = H;
    return true;
  }
  unsigned char& at(int x, int y) { return map[(size_t)y * pitch + x]; }
  int solve(float cost) { return kvMaskAlpha(&rec, 0, cost, 255, 0, 255, 0); }
  // The cost that makes kvMaskAlpha solve at a reduction s of this size.
  float costFor(double s) const { return (float)((s * s * 1000.0 * kvMaxPixelsForMemory() - 12.0 * W * H) / 1920.0); }
};

TEST(KvMaskAlpha, SolvesTheBandAtFullHalfAndReducedSize) {
  // The error over the band against the cut, as a fraction of a linear
  // ramp's across it; coarser solves are allowed more.
  struct Case {
    double s;
    MaskAlphaPlan::Level level;
    double errorBound;
  } cases[] = {
      {0.0, MaskAlphaPlan::kFull, 0.15}, {1.5, MaskAlphaPlan::kHalf, 0.35}, {3.0, MaskAlphaPlan::kReduced, 0.6}};
  for (const Case& c : cases) {
    Composite m(97, 80);  // an odd width
    ASSERT_TRUE(m.load()) << "missing photographs in " << mask_test::kPhotoDir;
    const float cost = c.s > 0 ? m.costFor(c.s) : 0.0f;
    ASSERT_EQ(maskAlphaPlan(m.W, m.H, cost, kvMaxPixelsForMemory()).level, c.level);
    // Partial levels deep inside each side, and a whole band row of 128.
    m.at(85, 40) = 7;
    m.at(10, 40) = 200;
    for (int x = m.W - 4; x < m.W; ++x) m.at(x, 20) = 128;
    const std::vector<unsigned char> before = m.map;
    mask_test::ProgressCalls calls;
    m.rec.userData = &calls;
    m.rec.progress = mask_test::ProgressCalls::callback;
    ASSERT_EQ(m.solve(cost), 1) << c.s;
    EXPECT_GT(calls.n, 0);
    EXPECT_EQ(calls.total, 130);

    double error = 0, ramp = 0;
    int n = 0;
    for (int y = 0; y < m.H; ++y)
      for (int x = 0; x < m.W; ++x) {
        const unsigned char in = before[(size_t)y * m.pitch + x], out = m.at(x, y);
        if (out == 0) {
          ASSERT_EQ(in, 0) << c.s << ": " << x << "," << y;
        }
        if (out == 255) {
          ASSERT_EQ(in, 255) << c.s << ": " << x << "," << y;
        }
        if (m.band(x, y)) {
          const double r = std::min(255.0, std::max(0.0, 255.0 * (m.edge(y) + Composite::kBand - x) / 12.0));
          error += std::abs((int)out - (int)m.truth[(size_t)y * m.W + x]);
          ramp += std::fabs(r - m.truth[(size_t)y * m.W + x]);
          ++n;
        }
      }
    EXPECT_LT(error, c.errorBound * ramp) << c.s << ": error " << error / n << " ramp " << ramp / n;
    // Padding beyond the rows stays.
    for (int y = 0; y < m.H; ++y) ASSERT_EQ(m.at(m.W + 2, y), 77);
    if (c.level == MaskAlphaPlan::kFull) {
      // Solved to 0 and 255 deep inside the sides: only fixed input keeps them.
      EXPECT_EQ(m.at(85, 40), 1);
      EXPECT_EQ(m.at(10, 40), 254);
      EXPECT_EQ(m.at(5, 5), 255);
    }
    if (c.level == MaskAlphaPlan::kHalf) {
      // The last three columns repeat the one before them.
      for (int y = 3; y < m.H - 3; ++y) EXPECT_EQ(m.at(m.W - 1, y), m.at(m.W - 4, y)) << y;
    }
  }
}

TEST(KvMaskAlpha, FailuresReturnTheCodeWithTheMapAsItCame) {
  // Memory that cannot be had at each step of the full and the half-size
  // solve: −898 (−875 when the sparse solver's own memory fails).
  for (double s : {0.0, 1.5}) {
    Composite m(40, 32);
    ASSERT_TRUE(m.load());
    const float cost = s > 0 ? m.costFor(s) : 0.0f;
    const std::vector<unsigned char> before = m.map;
    int failing = 0;
    // Every allocation from the (skip + 1)-th on fails, whichever thread
    // makes it; three threads for the three planes.
    mask_test::withThreads(3, [&] {
      for (int skip = 0; skip < 400; ++skip) {
        m.map = before;
        kvPlatformFailNextAllocs(1 << 20, skip);
        const int rc = m.solve(cost);
        kvPlatformFailNextAllocs(0);
        if (rc == 1) break;
        ++failing;
        EXPECT_TRUE(rc == -898 || rc == -875) << s << " at " << skip << ": " << rc;
        EXPECT_EQ(m.map, before) << s << " at " << skip;
      }
    });
    EXPECT_GE(failing, s > 0 ? 40 : 15) << s;  // 19 and 44 when written
  }

  // A level solve the matting refuses: too few pixels (2), nothing to solve
  // (4).
  {
    Composite tiny(3, 3);
    ASSERT_TRUE(tiny.load());
    const std::vector<unsigned char> before = tiny.map;
    EXPECT_EQ(tiny.solve(0), 2 - 1000);
    EXPECT_EQ(tiny.map, before);
  }
  {
    Composite fixed(30, 20);
    ASSERT_TRUE(fixed.load());
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) fixed.at(x, y) = x < 15 ? 255 : 0;
    const std::vector<unsigned char> before = fixed.map;
    EXPECT_EQ(fixed.solve(0), 4 - 1000);
    EXPECT_EQ(fixed.map, before);
  }

  // Records it cannot use.
  Composite m(16, 16);
  ASSERT_TRUE(m.load());
  const std::vector<unsigned char> before = m.map;
  EXPECT_EQ(kvMaskAlpha(nullptr, 0, 0, 255, 0, 255, 0), -1000);
  MaskAlphaBuffers bad = m.rec;
  bad.width = 0;
  EXPECT_EQ(kvMaskAlpha(&bad, 0, 0, 255, 0, 255, 0), -1000);
  bad = m.rec;
  bad.mapPitch = 8;
  EXPECT_EQ(kvMaskAlpha(&bad, 0, 0, 255, 0, 255, 0), -1000);
  const unsigned char* missing[3] = {m.planePtrs[0], nullptr, m.planePtrs[2]};
  bad = m.rec;
  bad.planes = missing;
  EXPECT_EQ(kvMaskAlpha(&bad, 0, 0, 255, 0, 255, 0), -1000);
  EXPECT_EQ(m.map, before);
}

}  // namespace
