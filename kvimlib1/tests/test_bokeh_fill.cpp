// Pyramid hole filling (the reduction's odd-size rules, the enlargement
// that only fills holes, masks with and without set pixels, a mask over
// everything) and depth maps turned into blur maps.

#include "effecta/bokeh.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace {

cv::Mat plane16(int rows, int cols, std::initializer_list<short> values) {
  cv::Mat m(rows, cols, CV_16SC1);
  auto it = values.begin();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<short>(y, x) = *it++;
  return m;
}

bool same(const cv::Mat& a, const cv::Mat& b) { return a.size() == b.size() && cv::countNonZero(a != b) == 0; }

const short E = kBokehEmpty;

}  // namespace

TEST(PyramidFill, OneMaskedPixelOfAUniformImageTakesItsValue) {
  for (const cv::Size s : {cv::Size(16, 12), cv::Size(64, 64)}) {
    cv::Mat img(s, CV_16SC1, cv::Scalar(5000)), mask = cv::Mat::zeros(s, CV_8UC1);
    img.at<short>(5, 7) = 123;
    mask.at<uchar>(5, 7) = 255;
    pyramidFill(img, mask);
    EXPECT_TRUE(same(img, cv::Mat(s, CV_16SC1, cv::Scalar(5000)))) << s;
  }
}

TEST(PyramidFill, FourByFourHoleTakesTheBilinearEnlargementOfOneReduction) {
  cv::Mat img = plane16(4, 4, {100, 200, 300, 400,  //
                               500, 600, 700, 800,  //
                               900, 1000, 1100, 1200,  //
                               1300, 1400, 1500, 1600});
  const cv::Mat before = img.clone();
  cv::Mat mask = cv::Mat::zeros(4, 4, CV_8UC1);
  mask.at<uchar>(1, 2) = 1;
  // The 2 x 2 level: (100 + 200 + 500 + 600) / 4 = 350, the top-right block
  // without its hole (300 + 400 + 800) / 3 = 500, then 1150 and 1350.
  cv::Mat down;
  cv::Mat masked = img.clone();
  masked.at<short>(1, 2) = E;
  pyramidFillDown(masked, down);
  EXPECT_TRUE(same(down, plane16(2, 2, {350, 500, 1150, 1350}))) << down;
  // Enlarged twice with shifts -0.25: pixel (x 2, y 1) reads the level at
  // (1.125, 0.625), clamped to the last column: 500 + 0.625 (1350 - 500).
  pyramidFill(img, mask);
  EXPECT_NEAR(img.at<short>(1, 2), 1031, 1);
  cv::Mat others = img != before;
  others.at<uchar>(1, 2) = 0;
  EXPECT_EQ(cv::countNonZero(others), 0);
}

TEST(PyramidFill, OddSizesReduceFromTheLastRowAndColumnAlone) {
  // 5 x 5 -> 3 x 3: the last row and column come from row 4 and column 4;
  // the corner from the three reduced elements before it.
  cv::Mat f(5, 5, CV_16SC1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) f.at<short>(y, x) = (short)(100 * y + x);
  f.at<short>(4, 4) = 9999;  // never read
  cv::Mat d;
  pyramidFillDown(f, d);
  ASSERT_EQ(d.size(), cv::Size(3, 3));
  EXPECT_EQ(d.at<short>(0, 0), (0 + 1 + 100 + 101) / 4);
  EXPECT_EQ(d.at<short>(1, 1), (202 + 203 + 302 + 303) / 4);
  EXPECT_EQ(d.at<short>(2, 0), (400 + 401) / 2);  // last row: row 4 alone
  EXPECT_EQ(d.at<short>(2, 1), (402 + 403) / 2);
  EXPECT_EQ(d.at<short>(0, 2), (4 + 104) / 2);  // last column: column 4 alone
  EXPECT_EQ(d.at<short>(1, 2), (204 + 304) / 2);
  const int corner = (d.at<short>(1, 2) + d.at<short>(2, 1) + d.at<short>(1, 1)) / 3;
  EXPECT_EQ(d.at<short>(2, 2), corner);
  // Empty inputs are left out of the means; no input gives an empty element.
  f.at<short>(0, 0) = E;
  f.at<short>(0, 1) = E;
  f.at<short>(1, 0) = E;
  f.at<short>(2, 4) = E;
  f.at<short>(3, 4) = E;
  pyramidFillDown(f, d);
  EXPECT_EQ(d.at<short>(0, 0), 101);
  EXPECT_EQ(d.at<short>(1, 2), E);
  EXPECT_EQ(d.at<short>(2, 2), (d.at<short>(2, 1) + d.at<short>(1, 1)) / 2);
  // One row: the last element is the level's last pixel.
  pyramidFillDown(plane16(1, 5, {10, 20, 30, 40, 50}), d);
  EXPECT_TRUE(same(d, plane16(1, 3, {15, 35, 50}))) << d;
}

TEST(PyramidFill, MasksWithoutSetPixelsAndImagesWithoutMasks) {
  // A mask with no set pixel: only -32768 becomes -32767.
  cv::Mat img = plane16(2, 3, {E, 10, 20, 30, 40, 50});
  pyramidFill(img, cv::Mat::zeros(2, 3, CV_8UC1));
  EXPECT_TRUE(same(img, plane16(2, 3, {-32767, 10, 20, 30, 40, 50})));
  // No mask: the image's own -32768 pixels are the holes.
  img = plane16(2, 2, {E, 40, 40, 40});
  pyramidFill(img, cv::Mat());
  EXPECT_TRUE(same(img, plane16(2, 2, {40, 40, 40, 40}))) << img;
}

TEST(PyramidFill, EverythingMaskedEndsAndKeepsTheImage) {
  for (const cv::Size s : {cv::Size(1, 1), cv::Size(7, 5), cv::Size(64, 48)}) {
    cv::Mat img(s, CV_16SC1);
    cv::randu(img, 0, 32767);
    const cv::Mat before = img.clone();
    pyramidFill(img, cv::Mat(s, CV_8UC1, cv::Scalar(255)));
    EXPECT_TRUE(same(img, before)) << s;
  }
  // Only the unreachable corner of an odd level holds a value: nothing
  // spreads from it, and the holes keep their values.
  cv::Mat img = plane16(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  cv::Mat mask(3, 3, CV_8UC1, cv::Scalar(1));
  mask.at<uchar>(2, 2) = 0;
  pyramidFill(img, mask);
  EXPECT_TRUE(same(img, plane16(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}))) << img;
}

TEST(PyramidFill, RefusesMasksOfAnotherSize) {
  cv::Mat img(4, 4, CV_16SC1, cv::Scalar(0));
  EXPECT_THROW(pyramidFill(img, cv::Mat::zeros(4, 5, CV_8UC1)), const char*);
  cv::Mat bytes(4, 4, CV_8UC1);
  EXPECT_THROW(pyramidFill(bytes, cv::Mat()), const char*);
}

TEST(PyramidFill, CountsEmptyPixels) {
  cv::Mat img(100, 37, CV_16SC1, cv::Scalar(0));
  img(cv::Rect(3, 10, 5, 20)).setTo(E);
  img.at<short>(99, 36) = E;
  img.at<short>(0, 0) = -32767;
  EXPECT_EQ(countEmptyPixels(img), 101);
}

// ---- depth maps ---------------------------------------------------------------------

namespace {
cv::Mat depthRamp() {
  cv::Mat d(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) d.at<uchar>(0, i) = (uchar)i;
  return d;
}
std::vector<int> blurOf(float focus, float width, int mode) {
  const cv::Mat depth = depthRamp();
  cv::Mat blur(1, 256, CV_8UC1, cv::Scalar(77));
  depthMapToBlurMap(depth, blur, focus, width, mode);
  return std::vector<int>(blur.begin<uchar>(), blur.end<uchar>());
}
}  // namespace

TEST(DepthMapToBlurMap, FarNearAndBothSides) {
  const std::vector<int> far = blurOf(128, 64, 1);
  for (int i = 0; i <= 160; ++i) ASSERT_EQ(far[i], 0) << i;
  EXPECT_EQ(far[200], 107);  // trunc(255 - 55 * 255 / 95)
  EXPECT_EQ(far[255], 255);
  EXPECT_EQ(far[161], (int)(255.0f - 94.0f * (255.0f / 95.0f)));

  const std::vector<int> near = blurOf(128, 64, 0);  // lo = 96
  EXPECT_EQ(near[0], 255);
  EXPECT_EQ(near[48], (int)(255.0f - 48.0f * (255.0f / 96.0f)));
  for (int i = 96; i < 256; ++i) ASSERT_EQ(near[i], 0) << i;

  const std::vector<int> both = blurOf(128, 64, 2);
  EXPECT_EQ(both[0], 255);
  EXPECT_EQ(both[128], 0);
  EXPECT_EQ(both[200], 107);

  // No near ramp when focus - width / 2 <= 0.
  for (const float focus : {32.f, 20.f}) {
    const std::vector<int> none = blurOf(focus, 64, 0);
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), 256) << focus;
  }
  // No far ramp when focus + width / 2 >= 255.
  const std::vector<int> noFar = blurOf(240, 64, 1);
  EXPECT_EQ(std::count(noFar.begin(), noFar.end(), 0), 256);
}

TEST(DepthMapToBlurMap, WritesTheDepthMapsRegionOfALargerBlurMap) {
  const cv::Mat depth(2, 3, CV_8UC1, cv::Scalar(255));
  cv::Mat blur(4, 5, CV_8UC1, cv::Scalar(9));
  depthMapToBlurMap(depth, blur, 128, 64, 1);
  EXPECT_EQ(cv::countNonZero(blur(cv::Rect(0, 0, 3, 2)) != 255), 0);
  EXPECT_EQ(blur.at<uchar>(3, 4), 9);
  cv::Mat small(1, 1, CV_8UC1);
  EXPECT_THROW(depthMapToBlurMap(depth, small, 128, 64, 1), const char*);
}
