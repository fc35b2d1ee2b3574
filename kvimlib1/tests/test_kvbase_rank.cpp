// Rank filters: cross medians, the repeated cross median, the quantised
// median of float planes and the toggle filter.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kvutils/kvbaseRank.h"
#include "platform/ipp_core.h"

namespace {

// T is deduced from both arguments, so a call passing an int literal for a short plane has to name
// it, as in fill<short>(img, 100).
template <typename T>
void fill(GIMG<T>& img, T v) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = v;
}

// Rows are copied one by one and packed without gaps, so the pixel at (x, y) sits at index y *
// width + x, which the tests rely on when they index a snapshot.
template <typename T>
std::vector<T> pixels(const GIMG<T>& img) {
  std::vector<T> v;
  for (int y = 0; y < img.height; ++y) v.insert(v.end(), img.row(y), img.row(y) + img.width);
  return v;
}

// Lower median: the element of rank (n - 1) / 2, so index 2 of 5 samples and index 24 of 49. The
// vector is taken by value because nth_element reorders it, and it must not be empty, since size()
// - 1 would wrap around.
template <typename T>
T medianOf(std::vector<T> v) {
  std::nth_element(v.begin(), v.begin() + (v.size() - 1) / 2, v.end());
  return v[(v.size() - 1) / 2];
}

// ---- cross medians ------------------------------------------------------------------

TEST(KvBaseRank, CrossMedianRemovesSpikesByCodeAndKeepsTheFrame) {
  struct Case {
    const char* name;
    int code;
    int spikeW;      // spikes: a spikeW × spikeW block at (5, 5)
    bool removed;    // the spikes disappear
    int frame;       // width of the frame that keeps its values
  };
  // In a 2x2 block each spike pixel sees itself and two spike neighbours. That is 3 of the 5
  // samples under code 1, so the block stays, but only 3 of 9 in the 5x5 cross, so it goes.
  const Case cases[] = {
      {"code 1, one spike", 1, 1, true, 1},
      {"code 1, 2x2 block", 1, 2, false, 1},
      {"code 2, 2x2 block", 2, 2, true, 2},
      {"code 9, 2x2 block (5x5 cross)", 9, 2, true, 2},
  };
  for (const Case& c : cases) {
    GIMG<short> img(12, 11);
    fill<short>(img, 100);
    // The frame gets x + 20 * y, a different value at each position because x stays below 20, so a
    // frame pixel copied from elsewhere shows up. The interior keeps 100, the value expected where
    // a spike is removed.
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 12; ++x)
        if (x < c.frame || y < c.frame || x >= 12 - c.frame || y >= 11 - c.frame) img.row(y)[x] = (short)(x + 20 * y);
    // Taken before the spikes go in. They cover at most columns and rows 5 to 6, clear of the
    // widest frame, so the snapshot still holds for the frame comparison.
    const std::vector<short> before = pixels(img);
    for (int j = 0; j < c.spikeW; ++j)
      for (int i = 0; i < c.spikeW; ++i) img.row(5 + j)[5 + i] = 30000;
    EXPECT_EQ(kvMedianCross16s(&img, c.code), 1);
    EXPECT_EQ(img.row(5)[5], c.removed ? 100 : 30000) << c.name;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 12; ++x)
        if (x < c.frame || y < c.frame || x >= 12 - c.frame || y >= 11 - c.frame) {
          EXPECT_EQ(img.row(y)[x], before[(size_t)y * 12 + x]) << c.name;
        }
    EXPECT_TRUE(img.guardIntact());
  }
}

TEST(KvBaseRank, CrossMedianCodeZeroAndRegionReset) {
  GIMG<short> img(9, 9);
  std::mt19937 rng(1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) img.row(y)[x] = (short)(rng() % 1000);
  const auto before = pixels(img);
  // Code 0 reports success like the filtering codes but must not touch a pixel.
  EXPECT_EQ(kvMedianCross16s(&img, 0), 1);
  EXPECT_EQ(pixels(img), before);

  // A moved region: only its interior is filtered, then the region is the
  // whole image again.
  img.offsetROI(2, 2);  // 7 x 7 region at (2, 2)
  EXPECT_EQ(kvMedianCross16s(&img, 1), 1);
  // The call itself undoes offsetROI: the data pointer is back at the base and the region has the
  // full 9 x 9 size, so a caller has to set the region again before the next call.
  EXPECT_EQ(img.data, img.base);
  EXPECT_EQ(img.roiWidth, 9);
  EXPECT_EQ(img.roiHeight, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const size_t i = (size_t)y * 9 + x;
      // The region covers columns and rows 2 to 8, and its own one-pixel frame is left alone, so
      // only 3 to 7 are filtered in each direction.
      if (x < 3 || y < 3 || x > 7 || y > 7) {
        EXPECT_EQ(img.row(y)[x], before[i]);
      } else {
        // The five samples come from the snapshot, not from img, so the filter must not feed
        // already filtered neighbours into later pixels.
        EXPECT_EQ(img.row(y)[x],
                  medianOf<short>({before[i - 9], before[i - 1], before[i], before[i + 1], before[i + 9]}));
      }
    }

  // Planes below the window stay as they are.
  GIMG<short> tiny(4, 3);
  fill<short>(tiny, 7);
  // A lone 900 among sevens would vanish under any median that ran, so its survival shows that the
  // filter was skipped although the call returns 1.
  tiny.row(1)[1] = 900;
  EXPECT_EQ(kvMedianCross16s(&tiny, 2), 1);
  EXPECT_EQ(tiny.row(1)[1], 900);
}

// Reference: the 3 × 3 cross median with clamped (replicated) coordinates.
std::vector<short> repeatedCrossReference(std::vector<short> v, int w, int h, int n) {
  // Each pass reads v and writes to a separate buffer, so its samples all come from the previous
  // pass. With n = 0 the input comes back unchanged.
  for (int pass = 0; pass < n; ++pass) {
    std::vector<short> out(v.size());
    auto at = [&](int x, int y) { return v[(size_t)std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)]; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[(size_t)y * w + x] = medianOf<short>({at(x, y - 1), at(x - 1, y), at(x, y), at(x + 1, y), at(x, y + 1)});
    v = out;
  }
  return v;
}

TEST(KvBaseRank, RepeatMedianFiltersTheOuterRingToo) {
  const int w = 10, h = 7;
  std::mt19937 rng(2);
  // The zero checks that no pass means no change. Three passes check that each one starts from the
  // complete result of the one before.
  for (int n : {0, 1, 3}) {
    GIMG<short> img(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.row(y)[x] = (short)((int)(rng() % 20000) - 10000);
    const auto before = pixels(img);
    EXPECT_EQ(kvRepeatMedian16s(&img, n), 1);
    EXPECT_EQ(pixels(img), repeatedCrossReference(before, w, h, n)) << n;
  }
  // An edge spike goes (two of its five samples are the spike); a corner
  // spike, replicated twice, stays.
  GIMG<short> img(6, 5);
  fill<short>(img, 10);
  img.row(0)[3] = 5000;
  img.row(0)[0] = 5000;
  kvRepeatMedian16s(&img, 1);
  EXPECT_EQ(img.row(0)[3], 10);
  EXPECT_EQ(img.row(0)[0], 5000);
  // A single pixel is its own median.
  GIMG<short> one(1, 1);
  one.row(0)[0] = -3;
  kvRepeatMedian16s(&one, 2);
  EXPECT_EQ(one.row(0)[0], -3);
}

TEST(KvBaseRank, RepeatMedianThrows102WithoutWorkImage) {
  GIMG<short> img(8, 8);
  fill<short>(img, 1);
  // Armed only after the image exists, so that the failures hit allocations made inside the filter
  // and not the one for the test plane.
  kvPlatformFailNextAllocs(2);
  EXPECT_THROW(
      try { kvRepeatMedian16s(&img, 1); } catch (int c) {
        // The handler checks the value and then rethrows, because EXPECT_THROW can only check the
        // type of the exception.
        EXPECT_EQ(c, 102);
        throw;
      },
      int);
  // Clears whatever is left of the failure count, so that it can't reach the allocations of a
  // later test.
  kvPlatformFailNextAllocs(0);
}

// ---- median of float planes -------------------------------------------------------------

TEST(KvBaseRank, MedianFilterQuantisesAndFiltersPerCode) {
  const int W = 16, H = 14;
  const float maxV = 1.f, minV = 0.f;
  // The expected mapping to 16 bits is (v - mid) * scale, so the range 0 to 1 lands on about
  // -32717 to 32717 and leaves a little headroom in a short.
  const float scale = 65435.0f / (maxV - minV), mid = 0.5f;
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  GIMG<float> p0(W, H), p1(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      p0.row(y)[x] = d(rng);
      p1.row(y)[x] = d(rng);
    }
  // 1.5 would map to 65435 and is cut to 32767, which maps back to 32767 / 65435 + 0.5, about
  // 1.0008.
  p1.row(0)[0] = 1.5f;  // outside the range: saturates
  const auto before0 = pixels(p0), before1 = pixels(p1);
  GIMG<float>* planes[2] = {&p0, &p1};
  // One code per plane. Plane 0 must come back bit for bit, so code 0 skips the quantising as well
  // as the median.
  const int codes[2] = {0, 3};
  EXPECT_EQ(medianFilter(planes, 2, maxV, minV, codes), 1);
  EXPECT_EQ(pixels(p0), before0);
  EXPECT_NEAR(p1.row(0)[0], 32767.f / scale + mid, 1e-6);
  EXPECT_NEAR(p1.row(0)[0], 1.0008f, 1e-4);
  // Rounding to the nearest level moves a value by at most half a step, about 7.6e-6 here; the
  // extra 1e-6 allows for float arithmetic.
  const float halfStep = 0.5f / scale + 1e-6f;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float v = p1.row(y)[x];
      if (x == 0 && y == 0) continue;
      if (x < 3 || y < 3 || x >= W - 3 || y >= H - 3) {
        EXPECT_NEAR(v, before1[(size_t)y * W + x], halfStep);  // frame: quantised only
      } else {
        std::vector<float> win;
        // Capping at 1.0008 mirrors the saturation of the 1.5 pixel. Quantising keeps the order of
        // the samples, so the filtered value stays within half a step of the exact median.
        for (int j = -3; j <= 3; ++j)
          for (int i = -3; i <= 3; ++i) win.push_back(std::min(before1[(size_t)(y + j) * W + x + i], 1.0008f));
        EXPECT_NEAR(v, medianOf(win), halfStep) << x << "," << y;
      }
    }
}

TEST(KvBaseRank, MedianFilterWindowsByCodeAndTinyPlanes) {
  // A centred square of spikes of side s survives a window of radius m when
  // it holds more than half the window: s² > (2m + 1)² / 2.
  struct Case {
    int code, side;
    bool survives;
  };
  // Code 3 has 49 samples, so 16 spikes lose and 25 win. For code 4 the limit is 40.5, between 36
  // and 49, and for code 5 it is 60.5, between 49 and 64.
  const Case cases[] = {{3, 4, false}, {3, 5, true}, {4, 6, false}, {4, 7, true}, {5, 7, false},
                        {5, 8, true},  {7, 7, false}, {1, 1, false}, {2, 1, false}};
  for (const Case& c : cases) {
    GIMG<float> p(25, 25);
    fill(p, 0.25f);
    // The block starts at 12 - side / 2, so side 4 covers 10 to 13 and side 5 covers 10 to 14.
    // Pixel (12, 12) is therefore inside it for each side used.
    for (int y = 12 - c.side / 2; y < 12 - c.side / 2 + c.side; ++y)
      for (int x = 12 - c.side / 2; x < 12 - c.side / 2 + c.side; ++x) p.row(y)[x] = 0.75f;
    GIMG<float>* planes[1] = {&p};
    medianFilter(planes, 1, 1.f, 0.f, &c.code);
    EXPECT_NEAR(p.row(12)[12], c.survives ? 0.75f : 0.25f, 1e-4) << c.code << " " << c.side;
  }
  GIMG<float> tiny(6, 9);
  fill(tiny, 0.3f);
  tiny.row(4)[3] = 0.9f;
  const auto before = pixels(tiny);
  GIMG<float>* planes[1] = {&tiny};
  const int code = 3;  // needs 7 x 7
  medianFilter(planes, 1, 1.f, 0.f, &code);
  // The comparison is exact, so a plane too narrow for the window is not quantised either.
  EXPECT_EQ(pixels(tiny), before);
}

TEST(KvBaseRank, MedianFilterRelaysAllocationFailures) {
  std::vector<GIMG<float>*> planes;
  for (int i = 0; i < 4; ++i) {
    planes.push_back(new GIMG<float>(12, 12));
    fill(*planes.back(), 0.5f);
  }
  const int codes[4] = {3, 3, 3, 3};
  // The planes are allocated first. The large count then makes sure that failures don't run out
  // while the four planes are processed.
  kvPlatformFailNextAllocs(1000);
  // A plain try block lets the test go on after the throw, to reset the failure count and delete
  // the planes.
  try {
    medianFilter(planes.data(), 4, 1.f, 0.f, codes);
    ADD_FAILURE() << "no throw";
  } catch (int c) {
    EXPECT_EQ(c, 102);
  }
  kvPlatformFailNextAllocs(0);
  for (auto* p : planes) delete p;
}

// On a real photograph the quantised median agrees with the 8-bit median of
// the matrix library in the interior.
TEST(KvBaseRank, MedianFilterOnAPhotographMatchesEightBitMedian) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) GTEST_SKIP() << "no sample photograph at " << path;
  grey = grey(cv::Rect(100, 120, 160, 120)).clone();
  GIMG<float> plane(grey.cols, grey.rows);
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x) plane.row(y)[x] = grey.at<uchar>(y, x);
  for (int code : {3, 4, 5}) {
    // The filter works in place, so each code needs a fresh copy of the plane.
    GIMG<float> p(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y) std::copy(plane.row(y), plane.row(y) + grey.cols, p.row(y));
    GIMG<float>* planes[1] = {&p};
    medianFilter(planes, 1, 255.f, 0.f, &code);
    cv::Mat ref;
    cv::medianBlur(grey, ref, 2 * code + 1);
    const int m = code;
    double worst = 0;
    // The frame is left out because medianBlur replicates the border there while medianFilter only
    // quantises it. Inside, half a step is 0.5 * 255 / 65435, about 0.002, well under the 0.01
    // limit.
    for (int y = m; y < grey.rows - m; ++y)
      for (int x = m; x < grey.cols - m; ++x) worst = std::max(worst, (double)std::abs(p.row(y)[x] - ref.at<uchar>(y, x)));
    EXPECT_LT(worst, 0.01) << code;
  }
}

// ---- toggle filter ----------------------------------------------------------------------

TEST(KvBaseRank, ToggleFilterMovesPixelsToTheNearerExtreme) {
  struct Case {
    const char* name;
    std::vector<float> row;
    int iterations;
    std::vector<float> want;
  };
  // In the ramp, 1 and 2 must be judged against 0 and 3, the extremes within two pixels. Toggling
  // after each one-pixel step would instead send 1 to 2, as a tie, and then on to 3.
  const Case cases[] = {
      {"ramp over two pixels", {0, 0, 1, 2, 3, 3}, 2, {0, 0, 0, 3, 3, 3}},
      {"midway goes to the maximum", {0, 0, 1, 2, 2}, 1, {0, 0, 2, 2, 2}},
      {"no iterations", {0, 5, 1, 2}, 0, {0, 5, 1, 2}},
      {"negative iterations", {0, 5, 1, 2}, -4, {0, 5, 1, 2}},
  };
  for (const Case& c : cases) {
    const int W = (int)c.row.size(), H = 4;
    GIMG<float> p(W, H);
    // All rows are equal, so vertical neighbours add no new extremes and each row must give the
    // same result.
    for (int y = 0; y < H; ++y) std::copy(c.row.begin(), c.row.end(), p.row(y));
    EXPECT_EQ(kvToggleFilter32f(&p, c.iterations), 1);
    for (int y = 0; y < H; ++y) EXPECT_EQ(std::vector<float>(p.row(y), p.row(y) + W), c.want) << c.name << " " << y;
  }
}

TEST(KvBaseRank, ToggleFilterCapsIterationsAndSkipsTinyPlanes) {
  const int W = 80, H = 70;
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  GIMG<float> a(W, H), b(W, H), c(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) a.row(y)[x] = b.row(y)[x] = c.row(y)[x] = d(rng);
  kvToggleFilter32f(&a, 100);
  kvToggleFilter32f(&b, 32);
  // One iteration fewer has to give another result, which shows that the cap is not already
  // reached at 31.
  kvToggleFilter32f(&c, 31);
  EXPECT_EQ(pixels(a), pixels(b));
  EXPECT_NE(pixels(c), pixels(b));

  GIMG<float> tiny(2, 5);
  fill(tiny, 0.5f);
  tiny.row(2)[1] = 0.9f;
  const auto t0 = pixels(tiny);
  EXPECT_EQ(kvToggleFilter32f(&tiny, 3), 1);
  EXPECT_EQ(pixels(tiny), t0);
}

}  // namespace
