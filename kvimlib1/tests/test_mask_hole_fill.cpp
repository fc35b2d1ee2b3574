// Hole filling of float maps through a pyramid, constraint-keeping
// decimation and the scatter of coefficient maps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "mask_blocks_fixture.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

constexpr float E = kFillEmptyMarker;

uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

cv::Mat mapOf(int rows, int cols, std::initializer_list<float> values) {
  cv::Mat m(rows, cols, CV_32FC1);
  auto it = values.begin();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<float>(y, x) = *it++;
  return m;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  return true;
}

// A map of the given size where a fraction of the pixels hold samples.
cv::Mat sparseMap(int rows, int cols, double sampled, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  cv::Mat m(rows, cols, CV_32FC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<float>(y, x) = u(rng) < sampled ? 100.0f * u(rng) : E;
  return m;
}

// The filling as stated, serially: the levels' blocks visited in row order,
// each empty pixel of a block taking the parent's value, so a pixel shared
// by two blocks keeps the first block's value.
int start(int i, int n) { return 2 * i + 1 < n ? 2 * i : std::max(2 * i - 1, 0); }
void referenceFill(cv::Mat& map) {
  auto empty = [](float v) { return v <= -9.9e19f; };
  auto holes = [&](const cv::Mat& m) {
    int n = 0;
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x) n += empty(m.at<float>(y, x));
    return n;
  };
  std::vector<cv::Mat> levels{map};
  while (holes(levels.back()) > 0) {
    const cv::Mat& s = levels.back();
    if (s.rows == 1 && s.cols == 1) return;
    cv::Mat p((int)(s.rows * 0.5 + 0.51), (int)(s.cols * 0.5 + 0.51), CV_32FC1, cv::Scalar(E));
    for (int i = 0; i < p.rows; ++i)
      for (int j = 0; j < p.cols; ++j) {
        float sum = 0;
        int n = 0;
        const int r = start(i, s.rows), c = start(j, s.cols);
        for (int y = r; y <= std::min(r + 1, s.rows - 1); ++y)
          for (int x = c; x <= std::min(c + 1, s.cols - 1); ++x)
            if (!empty(s.at<float>(y, x))) {
              sum += s.at<float>(y, x);
              ++n;
            }
        if (n) p.at<float>(i, j) = sum / n;
      }
    levels.push_back(p);
  }
  for (size_t l = levels.size() - 1; l >= 1; --l) {
    const cv::Mat &p = levels[l], &c = levels[l - 1];
    for (int i = 0; i < p.rows; ++i)
      for (int j = 0; j < p.cols; ++j) {
        const int r = start(i, c.rows), q = start(j, c.cols);
        for (int y = r; y <= std::min(r + 1, c.rows - 1); ++y)
          for (int x = q; x <= std::min(q + 1, c.cols - 1); ++x)
            if (empty(c.at<float>(y, x))) levels[l - 1].at<float>(y, x) = p.at<float>(i, j);
      }
  }
}

// Counts the matrices OpenCV allocates while it is installed.
struct CountingAllocator : cv::MatAllocator {
  const cv::MatAllocator* std = cv::Mat::getStdAllocator();
  mutable int count = 0;
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    ++count;
    return std->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return std->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { std->deallocate(data); }
};

TEST(HoleFill, MarkerAndHoleTest) {
  EXPECT_EQ(bitsOf(kFillEmptyMarker), 0xE0AD78ECu);
  EXPECT_EQ(bitsOf(kFillEmptyLimit), 0xE0ABBCD5u);
  // At or below the limit is a hole, whatever the exact value.
  const cv::Mat m = mapOf(1, 5, {-1e20f, -9.9e19f, -9.95e19f, -9.8e19f, 0.0f});
  EXPECT_EQ(countEmptyPixels_32f(m), 3);

  cv::Mat odd = mapOf(1, 3, {4.0f, -9.95e19f, -3e30f});
  pyramidFill_32f(odd);
  EXPECT_TRUE(sameBits(odd, mapOf(1, 3, {4.0f, 4.0f, 4.0f})));
}

TEST(HoleFill, AMapWithoutHolesIsLeftAloneAndAllocatesNoLevel) {
  cv::Mat m = sparseMap(37, 23, 1.0, 1);
  const cv::Mat before = m.clone();
  CountingAllocator counter;
  cv::MatAllocator* saved = cv::Mat::getDefaultAllocator();
  cv::Mat::setDefaultAllocator(&counter);
  pyramidFill_32f(m);
  cv::Mat::setDefaultAllocator(saved);
  EXPECT_EQ(counter.count, 0);
  EXPECT_TRUE(sameBits(m, before));

  // With one hole the same counter sees the levels being made.
  m.at<float>(5, 5) = E;
  cv::Mat::setDefaultAllocator(&counter);
  pyramidFill_32f(m);
  cv::Mat::setDefaultAllocator(saved);
  EXPECT_GT(counter.count, 0);
  EXPECT_EQ(countEmptyPixels_32f(m), 0);
}

TEST(HoleFill, SmallMapsEndAsStated) {
  // Only the centre of 5 × 5 sampled: every pixel becomes 7.
  cv::Mat centre(5, 5, CV_32FC1, cv::Scalar(E));
  centre.at<float>(2, 2) = 7.0f;
  pyramidFill_32f(centre);
  EXPECT_EQ(cv::countNonZero(centre != 7.0f), 0);

  // Both rows [1, hole, 3]: the parent is [1, 3] (the second block is
  // columns 1 and 2), and both holes take the first block's 1.
  const cv::Mat rows = mapOf(2, 3, {1, E, 3, 1, E, 3});
  cv::Mat parent;
  pyramidFillD_32f(rows, parent);
  EXPECT_TRUE(sameBits(parent, mapOf(1, 2, {1, 3})));
  cv::Mat filled = rows.clone();
  pyramidFill_32f(filled);
  EXPECT_TRUE(sameBits(filled, mapOf(2, 3, {1, 1, 3, 1, 1, 3})));

  // A parent of the right size is written in place.
  cv::Mat kept(1, 2, CV_32FC1, cv::Scalar(-5));
  const uchar* data = kept.data;
  pyramidFillD_32f(rows, kept);
  EXPECT_EQ(kept.data, data);
  EXPECT_TRUE(sameBits(kept, parent));
  // The source may be the target too.
  cv::Mat one = mapOf(1, 1, {2});
  pyramidFillD_32f(one, one);
  EXPECT_EQ(one.at<float>(0, 0), 2.0f);
}

TEST(HoleFill, MapsOnePixelWideOrHighStayInside) {
  // Level 1 is [2, hole, 6] (the last block shifted back to columns 3, 4),
  // level 2 [2, 6]; index 3 lies in blocks 1 and 2 and takes block 1's.
  const cv::Mat row = mapOf(1, 5, {E, 2, E, E, 6});
  cv::Mat r = row.clone(), c = row.t();
  pyramidFill_32f(r);
  pyramidFill_32f(c);
  EXPECT_TRUE(sameBits(r, mapOf(1, 5, {2, 2, 2, 2, 6})));
  EXPECT_TRUE(sameBits(c, r.t()));

  cv::Mat parent;
  pyramidFillD_32f(row, parent);
  EXPECT_TRUE(sameBits(parent, mapOf(1, 3, {2, E, 6})));
  cv::Mat child = row.clone();
  pyramidFillU_32f(mapOf(1, 3, {8, 9, 10}), child);
  EXPECT_TRUE(sameBits(child, mapOf(1, 5, {8, 2, 9, 9, 6})));
}

TEST(HoleFill, AMapWithoutAnySampleIsLeftUnchanged) {
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(7, 5), cv::Size(1, 9)}) {
    cv::Mat m(size, CV_32FC1, cv::Scalar(E));
    m.at<float>(0, 0) = -9.95e19f;
    const cv::Mat before = m.clone();
    pyramidFill_32f(m);
    EXPECT_TRUE(sameBits(m, before)) << size;
  }
  cv::Mat empty;
  pyramidFill_32f(empty);
  EXPECT_EQ(countEmptyPixels_32f(empty), 0);
}

TEST(HoleFill, MatchesTheSerialRunInRowOrderWithAnyThreadCount) {
  for (const cv::Size size : {cv::Size(257, 131), cv::Size(64, 64), cv::Size(1, 77), cv::Size(99, 1)}) {
    const cv::Mat input = sparseMap(size.height, size.width, 0.1, 7);
    cv::Mat expected = input.clone();
    referenceFill(expected);
    cv::Mat one = input.clone(), eight = input.clone();
    mask_test::withThreads(1, [&] { pyramidFill_32f(one); });
    mask_test::withThreads(8, [&] { pyramidFill_32f(eight); });
    EXPECT_TRUE(sameBits(one, expected)) << size;
    EXPECT_TRUE(sameBits(eight, expected)) << size;
    EXPECT_EQ(countEmptyPixels_32f(eight), 0);
  }
}

TEST(HoleFill, RefusesOtherMapTypes) {
  cv::Mat bytes(4, 4, CV_8UC1, cv::Scalar(0)), f(4, 4, CV_32FC1, cv::Scalar(0)), small(1, 1, CV_32FC1);
  EXPECT_THROW(pyramidFill_32f(bytes), const char*);
  EXPECT_THROW(countEmptyPixels_32f(bytes), const char*);
  EXPECT_THROW(pyramidFillU_32f(small, f), const char*);  // not f's parent size
}

// ---- decimation ----------------------------------------------------------------

// Source maps of H × W with unconstrained alpha 128 and a colour per pixel,
// and outputs of the reduced size prefilled with markers.
struct Decimation {
  cv::Mat image, alpha, constraint;
  cv::Mat outImage, outAlpha, outConstraint, offX, offY;
  Decimation(int H, int W, int h, int w)
      : image(H, W, CV_8UC4),
        alpha(H, W, CV_8UC1, cv::Scalar(128)),
        constraint(H, W, CV_8UC1, cv::Scalar(0)),
        outImage(h, w, CV_8UC4, cv::Scalar(9, 9, 9, 42)),
        outAlpha(h, w, CV_8UC1, cv::Scalar(9)),
        outConstraint(h, w, CV_8UC1, cv::Scalar(9)),
        offX(h, w, CV_32SC1, cv::Scalar(99)),
        offY(h, w, CV_32SC1, cv::Scalar(99)) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) image.at<cv::Vec4b>(y, x) = cv::Vec4b(y, x, y + x, 200);
  }
  void set(int y, int x, unsigned char a, unsigned char c = 255) {
    alpha.at<uchar>(y, x) = a;
    constraint.at<uchar>(y, x) = c;
  }
  void run(int f) { downSampleAIC(image, alpha, constraint, outImage, outAlpha, outConstraint, offX, offY, f); }
  // Output (i, j) as (alpha, constraint, offset x, offset y, B, G, R, fourth).
  std::vector<int> out(int i, int j) const {
    const cv::Vec4b c = outImage.at<cv::Vec4b>(i, j);
    return {outAlpha.at<uchar>(i, j),
            outConstraint.at<uchar>(i, j),
            offX.at<int>(i, j),
            offY.at<int>(i, j),
            c[0],
            c[1],
            c[2],
            c[3]};
  }
};

TEST(Decimation, TheSearchWindowOfAnOutputPixel) {
  // f = 4: output (2, 3) samples (8, 12) and searches rows 6 … 9 and columns
  // 10 … 13.
  struct Case {
    int y, x;
    bool found;
  } cases[] = {{6, 10, true},   {9, 13, true}, {6, 13, true}, {5, 12, false},
               {10, 12, false}, {8, 9, false}, {8, 14, false}};
  for (const Case& c : cases) {
    Decimation d(20, 20, 5, 5);
    d.set(c.y, c.x, 0);
    d.run(4);
    const std::vector<int> copied = {128, 0, 0, 0, 8, 12, 20, 42};
    const std::vector<int> background = {0, 255, c.x - 12, c.y - 8, c.y, c.x, c.y + c.x, 42};
    EXPECT_EQ(d.out(2, 3), c.found ? background : copied) << c.y << ", " << c.x;
  }
  // At the corner the window is clipped to rows and columns 0 … 1.
  Decimation corner(6, 6, 2, 2);
  corner.set(1, 1, 250);
  corner.run(4);
  EXPECT_EQ(corner.out(0, 0), (std::vector<int>{255, 255, 1, 1, 1, 1, 2, 42}));
}

TEST(Decimation, TheClassWithFewerPixelsWins) {
  struct Case {
    int background, foreground;
    int alpha;
  } cases[] = {{3, 1, 255}, {1, 3, 0}, {2, 2, 255}, {0, 2, 255}, {2, 0, 0}};
  // Window positions of f = 4 around (8, 8), nearest last.
  const int spots[][2] = {{6, 6}, {6, 9}, {9, 6}, {9, 9}, {7, 7}, {8, 7}};
  for (const Case& c : cases) {
    Decimation d(16, 16, 4, 4);
    int k = 0;
    for (int i = 0; i < c.background; ++i, ++k) d.set(spots[k][0], spots[k][1], 3);
    for (int i = 0; i < c.foreground; ++i, ++k) d.set(spots[k][0], spots[k][1], 250);
    d.run(4);
    EXPECT_EQ(d.out(2, 2)[0], c.alpha) << c.background << " / " << c.foreground;
    EXPECT_EQ(d.out(2, 2)[1], 255);
  }
  // The nearest of a class gives the colour; of two as near, the first met.
  Decimation d(16, 16, 4, 4);
  d.set(6, 6, 250);
  d.set(7, 8, 250);
  d.set(8, 7, 250);
  d.run(4);
  EXPECT_EQ(d.out(2, 2), (std::vector<int>{255, 255, 0, -1, 7, 8, 15, 42}));
}

TEST(Decimation, CopiesKeepTheirValuesAndWriteOffsetZero) {
  Decimation d(8, 8, 4, 4);
  d.set(2, 2, 77, 5);  // a constrained sample is copied as it is
  d.set(4, 3, 100);    // only a mid-range constraint near (4, 4)
  d.set(5, 5, 245);
  d.run(2);
  EXPECT_EQ(d.out(1, 1), (std::vector<int>{77, 5, 0, 0, 2, 2, 4, 42}));
  EXPECT_EQ(d.out(2, 2), (std::vector<int>{128, 0, 0, 0, 4, 4, 8, 42}));
  // Output pixels past the source's samples stay as they were.
  Decimation past(3, 3, 3, 3);
  past.run(2);
  EXPECT_EQ(past.out(0, 0), (std::vector<int>{128, 0, 0, 0, 0, 0, 0, 42}));
  EXPECT_EQ(past.out(2, 2), (std::vector<int>{9, 9, 99, 99, 9, 9, 9, 42}));
}

TEST(Decimation, RefusesWrongMaps) {
  Decimation d(8, 8, 4, 4);
  EXPECT_THROW(d.run(0), const char*);
  d.offX = cv::Mat(4, 4, CV_32FC1);
  EXPECT_THROW(d.run(2), const char*);
}

TEST(CoefficientScatter, PlacesEachValueAndFillsTheRest) {
  cv::Mat V(3, 4, CV_32FC1), zeros(3, 4, CV_32SC1, cv::Scalar(0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) V.at<float>(i, j) = 10.0f * i + j;
  cv::Mat T(6, 8, CV_32FC1, cv::Scalar(123));
  upsampleRecover_a1a2a3bPyramidMemorySave(V, zeros, zeros, T, 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(T.at<float>(2 * i + 1, 2 * j + 1), V.at<float>(i, j));
  EXPECT_EQ(countEmptyPixels_32f(T), 0);
  EXPECT_EQ(cv::countNonZero(T == 123.0f), 0);

  // Offsets carry a value to its source pixel; positions outside T or
  // outside the row's band are skipped, so no fill sees 1000 or 500.
  V.setTo(0);
  V.at<float>(0, 0) = 7;
  V.at<float>(1, 1) = 1000;
  V.at<float>(2, 3) = 500;
  cv::Mat ox(3, 4, CV_32SC1, cv::Scalar(0)), oy(3, 4, CV_32SC1, cv::Scalar(0));
  ox.at<int>(0, 0) = -1;
  oy.at<int>(0, 0) = -1;  // to (0, 0)
  oy.at<int>(1, 1) = 2;   // row 5, in row 2's band
  ox.at<int>(2, 3) = 5;   // past the right edge
  cv::Mat small(6, 8, CV_32FC1);
  upsampleRecover_a1a2a3bPyramidMemorySave(V, ox, oy, small, 2);
  EXPECT_EQ(small.at<float>(0, 0), 7.0f);
  double lo, hi;
  cv::minMaxLoc(small, &lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_LT(hi, 8.0);
  EXPECT_EQ(countEmptyPixels_32f(small), 0);
  EXPECT_THROW(upsampleRecover_a1a2a3bPyramidMemorySave(V, ox, oy, small, 0), const char*);
}

}  // namespace
