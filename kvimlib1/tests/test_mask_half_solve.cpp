// The half-size solve of a region on the k-d cell tree: the constraint
// count, the fixed frame, the merge with the user's constraints, failures
// that leave the caller's maps as they came, and a solve on a composite of
// two photographs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "kvutils/kvlibutils.h"
#include "mask_blocks_fixture.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

constexpr unsigned char kFourth = 77, kUnwritten = 0xCD;

// Whole-image buffers of a MaskBuffers record, the region set to the whole
// image unless changed: image B, G, R from a function, the fourth byte 77;
// the foreground filled with 0xCD.
struct Buffers {
  int W, H;
  std::vector<unsigned char> image, alpha, foreground;
  MaskBuffers rec{};
  Buffers(int w, int h, unsigned char a = 128)
      : W(w), H(h), image((size_t)w * h * 4), alpha((size_t)w * h, a), foreground((size_t)w * h * 4, kUnwritten) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) setColour(x, y, (unsigned char)(40 + x % 50), (unsigned char)(60 + y % 70), 90);
    rec.image = image.data();
    rec.imageStep = 4 * w;
    rec.alpha = alpha.data();
    rec.alphaStep = w;
    rec.foreground = foreground.data();
    rec.foregroundStep = 4 * w;
    rec.width = w;
    rec.height = h;
    rec.roiWidth = w;
    rec.roiHeight = h;
  }
  void setColour(int x, int y, unsigned char b, unsigned char g, unsigned char r) {
    unsigned char* p = &image[((size_t)y * W + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = kFourth;
  }
  unsigned char& a(int x, int y) { return alpha[(size_t)y * W + x]; }
  const unsigned char* fg(int x, int y) const { return &foreground[((size_t)y * W + x) * 4]; }
  const unsigned char* px(int x, int y) const { return &image[((size_t)y * W + x) * 4]; }
  bool fgUnwritten() const {
    for (unsigned char v : foreground)
      if (v != kUnwritten) return false;
    return true;
  }
  int solve() {
    return mask_test::thrownInt([&] { computeAlphaKDTreePyramid(&rec); });
  }
};

// Hard keep (255) left of column `split`, hard cut (1) right of it, and
// free (128) pixels where `isFree` says so.
template <typename F>
void keepCut(Buffers& b, int split, F isFree) {
  for (int y = 0; y < b.H; ++y)
    for (int x = 0; x < b.W; ++x) b.a(x, y) = isFree(x, y) ? 128 : (x < split ? 255 : 1);
}

TEST(HalfSizeSolve, TooFewConstraintsAtHalfSizeThrowMinus5AndKeepTheMaps) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> freePixels;  // full-size positions
    bool cut;
    int thrown;
  } cases[] = {
      {"keep only", {{2, 2}, {4, 2}, {6, 2}, {8, 8}}, false, -5},
      {"two free at half size", {{2, 2}, {4, 2}}, true, -5},
      {"two at half size, more between the samples", {{2, 2}, {4, 2}, {3, 2}, {5, 5}, {7, 9}, {9, 3}}, true, -5},
      {"three free at half size", {{2, 2}, {4, 2}, {6, 2}}, true, 0},
  };
  for (const Case& c : cases) {
    Buffers b(20, 20);
    keepCut(b, c.cut ? 10 : 20, [&](int x, int y) {
      for (auto [fx, fy] : c.freePixels)
        if (fx == x && fy == y) return true;
      return false;
    });
    b.a(14, 14) = 127;  // a partial hard level, sampled at half size, takes no side
    const std::vector<unsigned char> before = b.alpha;
    EXPECT_EQ(b.solve(), c.thrown) << c.name;
    if (c.thrown) {
      EXPECT_EQ(b.alpha, before) << c.name;
      EXPECT_TRUE(b.fgUnwritten()) << c.name;
    }
  }
}

TEST(HalfSizeSolve, ABorderHoldsAFrameOfBorderPlusOneHalfSizePixels) {
  // 40 × 40, free (100) in the outer 10 pixels, hard keep inside. At half
  // size (20 × 20) the frame line of thickness 2·border + 1, centred on the
  // edge as OpenCV draws it, holds rings 0 … border + 1 at 100; the free
  // rings inside it are solved between 100 and 255. Even full-size
  // positions carry the half-size samples.
  for (int border : {1, 2, 3}) {
    Buffers b(40, 40);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) b.a(x, y) = (x >= 10 && x < 30 && y >= 10 && y < 30) ? 255 : 100;
    b.rec.border = border;
    ASSERT_EQ(b.solve(), 0);
    for (int ring = 0; ring < 5; ++ring) {
      const int q = 2 * ring;
      const bool held = ring <= border + 1;
      EXPECT_EQ(b.a(20, q) == 100, held) << "border " << border << " ring " << ring << ": " << (int)b.a(20, q);
      EXPECT_EQ(b.a(q, 20) == 100, held) << "border " << border << " ring " << ring;
      EXPECT_EQ(b.a(38 - q, 20) == 100, held) << "border " << border << " ring " << ring;
    }
  }
}

TEST(HalfSizeSolve, OnAPhotographCompositeKeepsTheConstraintsAndSolvesTheBand) {
  constexpr int N = 160, band = 8;
  const cv::Mat fgPhoto = cv::imread(mask_test::kPhotoDir + "fruits.jpg"),
                bgPhoto = cv::imread(mask_test::kPhotoDir + "baboon.jpg");
  ASSERT_FALSE(fgPhoto.empty() || bgPhoto.empty()) << "missing photographs in " << mask_test::kPhotoDir;
  Buffers b(N, N);
  std::vector<unsigned char> truth((size_t)N * N);
  for (int y = 0; y < N; ++y) {
    const double edge = N / 2 + 12 * std::sin(y * 0.06);
    for (int x = 0; x < N; ++x) {
      const bool keep = x < edge;
      const cv::Vec3b c = keep ? fgPhoto.at<cv::Vec3b>(60 + y, 80 + x) : bgPhoto.at<cv::Vec3b>(100 + y, 150 + x);
      b.setColour(x, y, c[0], c[1], c[2]);
      truth[(size_t)y * N + x] = keep ? 255 : 0;
      const bool undecided = std::fabs(x - edge) < band;
      // Free pixels with and without bit 1, hard keep and cut, and a few
      // partial hard levels inside the band.
      b.a(x, y) = undecided ? (unsigned char)(126 + 2 * ((x + y) % 2)) : keep ? 255 : 1;
      if (undecided && x % 9 == 0 && y % 40 == 20) b.a(x, y) = 127;
    }
  }
  const std::vector<unsigned char> before = b.alpha;
  mask_test::ProgressCalls calls;
  const KvProgressRegistryScope progressScope;  // as the entry over the solver holds it
  b.rec.progressUserData = &calls;
  b.rec.progressCallback = mask_test::ProgressCalls::callback;
  ASSERT_EQ(b.solve(), 0);
  EXPECT_GT(calls.n, 0);
  EXPECT_EQ(calls.total, 20000);

  double solved = 0, ramp = 0;
  int n = 0;
  for (int y = 0; y < N; ++y) {
    const double edge = N / 2 + 12 * std::sin(y * 0.06);
    for (int x = 0; x < N; ++x) {
      const unsigned char in = before[(size_t)y * N + x], out = b.a(x, y);
      const unsigned char* f = b.fg(x, y);
      if (in & 1) {
        ASSERT_EQ(out, in) << x << ", " << y;
        const bool full = in == 1 || in == 255;
        ASSERT_EQ(std::memcmp(f, full ? b.px(x, y) : std::vector<unsigned char>(4, kUnwritten).data(), 4), 0)
            << x << ", " << y;
        continue;
      }
      ASSERT_EQ(out & 1, 0) << x << ", " << y;
      ASSERT_EQ(f[0], kUnwritten);
      const double r = std::min(255.0, std::max(0.0, 255.0 * (edge + band - x) / (2 * band)));
      solved += std::abs((int)out - (int)truth[(size_t)y * N + x]);
      ramp += std::fabs(r - truth[(size_t)y * N + x]);
      ++n;
    }
  }
  EXPECT_LT(solved / n, 0.5 * ramp / n) << "solved " << solved / n << " ramp " << ramp / n;
}

TEST(HalfSizeSolve, ARegionOnePixelHighNeverReadsTheForegroundAsColours) {
  // A one-row region inside a larger image: with two different foreground
  // contents the alpha comes out the same, and only the full keep and cut
  // pixels of the row get foreground colours.
  std::vector<unsigned char> results[2];
  for (int run = 0; run < 2; ++run) {
    Buffers b(30, 5);
    for (int x = 0; x < 30; ++x) b.a(x, 2) = x < 5 ? 255 : x > 25 ? 1 : (unsigned char)(100 + 2 * x);
    b.rec.roiY = 2;
    b.rec.roiHeight = 1;
    std::fill(b.foreground.begin(), b.foreground.end(), run ? 0x00 : 0xFF);
    const std::vector<unsigned char> fgBefore = b.foreground;
    ASSERT_EQ(b.solve(), 0);
    results[run] = b.alpha;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 30; ++x) {
        const bool written = y == 2 && (x < 5 || x > 25);
        EXPECT_EQ(std::memcmp(b.fg(x, y), written ? b.px(x, y) : &fgBefore[((size_t)y * 30 + x) * 4], 4), 0)
            << x << ", " << y;
        if (y != 2) {
          EXPECT_EQ(b.a(x, y), 128);
        }
      }
    b.rec.foreground = nullptr;
    std::fill(b.alpha.begin(), b.alpha.end(), 128);
    for (int x = 0; x < 30; ++x) b.a(x, 2) = x < 5 ? 255 : x > 25 ? 1 : (unsigned char)(100 + 2 * x);
    ASSERT_EQ(b.solve(), 0);
    EXPECT_EQ(b.alpha, results[run]);
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(HalfSizeSolve, ALeafTooLargeThrowsMinus1AndKeepsTheMaps) {
  // Keep on the first two columns, cut on the last two, everything else
  // free: at half size one pass-1 leaf holds 523,950 pixels to solve.
  Buffers big(2000, 1050);
  keepCut(big, 1000, [](int x, int) { return x > 1 && x < 1998; });
  const std::vector<unsigned char> before = big.alpha;
  EXPECT_EQ(big.solve(), -1);
  EXPECT_EQ(big.alpha, before);
  EXPECT_TRUE(big.fgUnwritten());
}

TEST(HalfSizeSolve, FailuresLeaveTheCallersMapsAsTheyCame) {
  // Image buffers that cannot be had, at each step of the solve.
  Buffers b(48, 40);
  keepCut(b, 24, [](int x, int) { return x >= 18 && x < 30; });
  const std::vector<unsigned char> before = b.alpha;
  int failingSteps = 0;
  // Two threads keep the many short runs quick on a loaded machine.
  mask_test::withThreads(2, [&] {
    for (int skip = 0; skip < 400; ++skip) {
      b.alpha = before;
      const int thrown = mask_test::thrownWithFailedAllocs(1 << 20, skip, [&] { computeAlphaKDTreePyramid(&b.rec); });
      if (thrown == 0) break;
      ++failingSteps;
      EXPECT_TRUE(thrown == 102 || thrown == 125) << skip << ": " << thrown;  // 125: the direct solver's memory
      EXPECT_EQ(b.alpha, before) << skip;
      EXPECT_TRUE(b.fgUnwritten()) << skip;
    }
  });
  // Working planes, the pyramid, the interleaved colours, the cell solve and
  // the up-sampler each take buffers.
  EXPECT_GE(failingSteps, 15);
  b.alpha = before;
  // Records the solve cannot use.
  MaskBuffers bad = b.rec;
  bad.roiX = 40;
  EXPECT_THROW(computeAlphaKDTreePyramid(&bad), const char*);
  bad = b.rec;
  bad.image = nullptr;
  EXPECT_THROW(computeAlphaKDTreePyramid(&bad), const char*);
  EXPECT_THROW(computeAlphaKDTreePyramid(nullptr), const char*);
  EXPECT_EQ(b.alpha, before);
}

}  // namespace
