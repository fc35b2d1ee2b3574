// The simple blur kernels: the disk's exact areas, the line's lengths,
// angles and ends, the Gaussian, their common form, and the refusals.

#include "kvdeblurcv/SimpleKernel.h"

#include <gtest/gtest.h>

#include "deblur_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace deblur_test;

namespace {

// Odd sides, non-negative, unit sum, symmetric under a half turn.
void expectKernelForm(const cv::Mat& k, double sumTolerance = 1e-6) {
  // A failure here leaves only this helper; the calling test goes on.
  ASSERT_EQ(k.type(), CV_32FC1);
  EXPECT_EQ(k.rows % 2, 1);
  EXPECT_EQ(k.cols % 2, 1);
  double mn = 0;
  cv::minMaxLoc(k, &mn);
  EXPECT_GE(mn, 0.0);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, sumTolerance);
  cv::Mat turned;
  // Flip code −1 reverses both axes, which is the half turn.
  cv::flip(k, turned, -1);
  EXPECT_LT(cv::norm(k, turned, cv::NORM_INF), 1e-7);
}

TEST(SimpleKernel, DiskAreas) {
  cv::Mat k(2, 2, CV_8UC3, cv::Scalar(9, 9, 9));  // replaced whatever it held
  createDisk(k, 1.f);
  ASSERT_EQ(k.size(), cv::Size(3, 3));
  EXPECT_NEAR(k.at<float>(0, 0), 0.02508, 1e-5);
  EXPECT_NEAR(k.at<float>(0, 1), 0.14534, 1e-5);
  // The centre cell lies wholly inside the disk, so it holds 1/π of the area. With four sides of
  // 0.14534 and four corners of 0.02508 the sum is 1.
  EXPECT_NEAR(k.at<float>(1, 1), 0.31831, 1e-5);
  expectKernelForm(k);
  createDisk(k, 2.f);
  ASSERT_EQ(k.size(), cv::Size(5, 5));
  // The corner cell's nearest point is (1.5, 1.5), about 2.12 from the centre, so a disk of radius
  // 2 misses it.
  EXPECT_EQ(k.at<float>(0, 0), 0.f);
  EXPECT_NEAR(k.at<float>(0, 1), 0.01702, 1e-5);
  EXPECT_NEAR(k.at<float>(2, 2), 0.07958, 1e-5);
  expectKernelForm(k);
  createDisk(k, 2.5f);
  ASSERT_EQ(k.size(), cv::Size(7, 7));
  // The disk reaches exactly 2.5, the outer edge of the inner 5 × 5 cells, so the 7 × 7 kernel has
  // an empty border.
  EXPECT_EQ(cv::countNonZero(k.row(0)) + cv::countNonZero(k.row(6)) + cv::countNonZero(k.col(0)) +
                cv::countNonZero(k.col(6)),
            0);
  expectKernelForm(k);
  for (float r : {0.1f, 0.49f}) {
    // Below half a cell the disk fits inside the centre cell, and normalising makes its weight 1
    // whatever the radius.
    createDisk(k, r);
    ASSERT_EQ(k.size(), cv::Size(1, 1)) << r;
    EXPECT_EQ(k.at<float>(0, 0), 1.f);
  }
  // Larger disks: the area of the disk in each cell, so the kernel spreads
  // like π r² of equal cells.
  for (float r : {3.7f, 10.f, 20.5f}) {
    createDisk(k, r);
    expectKernelForm(k, 1e-5);
    const int R = k.rows / 2;
    // The centre cell is fully covered, so its weight is 1 over the disk's area and the reciprocal
    // gives the area back. For radius 10 that is about 314, give or take 2.
    EXPECT_NEAR(1.0 / k.at<float>(R, R), 3.14159265 * r * r, 0.02 * r * r) << r;
  }
}

TEST(SimpleKernel, LineLengthsAnglesAndEnds) {
  cv::Mat k;
  createLine(k, 9.f, 0.f);
  ASSERT_EQ(k.size(), cv::Size(9, 1));
  for (int j = 0; j < 9; ++j) EXPECT_NEAR(k.at<float>(0, j), 1.0 / 9, 1e-7);
  createLine(k, 10.f, 0.f);
  ASSERT_EQ(k.size(), cv::Size(11, 1));
  // Length 10 covers nine whole cells and half a cell at each end: 9 · 0.1 + 2 · 0.05 = 1.
  EXPECT_NEAR(k.at<float>(0, 0), 0.05, 1e-7);
  EXPECT_NEAR(k.at<float>(0, 10), 0.05, 1e-7);
  for (int j = 1; j < 10; ++j) EXPECT_NEAR(k.at<float>(0, j), 0.1, 1e-7);
  createLine(k, 9.f, 90.f);
  // cv::Size takes the width first: 3 columns by 9 rows. The line sits in the middle column, and
  // the side columns need only be nearly 0.
  ASSERT_EQ(k.size(), cv::Size(3, 9));
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(k.at<float>(i, 1), 0.11111, 1e-5);
    EXPECT_LT(k.at<float>(i, 0), 1.1e-7);
    EXPECT_LT(k.at<float>(i, 2), 1.1e-7);
  }
  createLine(k, 2.f, 0.f);
  ASSERT_EQ(k.size(), cv::Size(3, 1));
  // Half a cell, a whole one and half a cell, divided by the length 2.
  EXPECT_NEAR(k.at<float>(0, 0), 0.25, 1e-7);
  EXPECT_NEAR(k.at<float>(0, 1), 0.5, 1e-7);
  EXPECT_NEAR(k.at<float>(0, 2), 0.25, 1e-7);
  // Length 1 or less: a single tap from 0 to 90 degrees, three (the ends
  // nearly 0) beyond.
  for (float angle : {0.f, 45.f, 90.f}) {
    createLine(k, 0.5f, angle);
    ASSERT_EQ(k.size(), cv::Size(1, 1)) << angle;
    EXPECT_EQ(k.at<float>(0, 0), 1.f);
  }
  createLine(k, 1.f, 135.f);
  ASSERT_EQ(k.size(), cv::Size(3, 1));
  EXPECT_NEAR(k.at<float>(0, 1), 1.f, 1e-6);
  EXPECT_LT(k.at<float>(0, 0), 1e-7);
  // Angles fold by half turns.
  cv::Mat a, b;
  // A line has no direction, so angles a multiple of 180 degrees apart give the same kernel: −30 +
  // 180 = 150, and 370 − 360 = 10.
  const struct { float x, y; } same[] = {{-30.f, 150.f}, {0.f, 180.f}, {45.f, -135.f}, {370.f, 10.f}};
  for (const auto& s : same) {
    createLine(a, 15.f, s.x);
    createLine(b, 15.f, s.y);
    // The sizes must agree before the norm, because cv::norm throws on planes of different size.
    ASSERT_EQ(a.size(), b.size()) << s.x;
    // Equal up to the last bits of the normalisation, whose partial sums
    // meet in whatever order the threads finish.
    EXPECT_LT(cv::norm(a, b, cv::NORM_INF), 1e-7) << s.x;
  }
  // 45 degrees rises to the right (row 0 at the top); 135 falls.
  createLine(a, 11.f, 45.f);
  // The two top corners tell the slopes apart: a rising line ends at the top right, a falling one
  // at the top left.
  EXPECT_GT(a.at<float>(0, a.cols - 1), a.at<float>(0, 0));
  createLine(b, 11.f, 135.f);
  EXPECT_GT(b.at<float>(0, 0), b.at<float>(0, b.cols - 1));
  for (float len : {1.f, 2.f, 5.5f, 10.f, 31.f})
    for (float angle : {0.f, 10.f, 30.f, 45.f, 60.f, 89.f, 90.f, 120.f, 179.f}) {
      createLine(k, len, angle);
      // The sum is allowed 1e-5 here, as for the larger disks, in place of the default 1e-6.
      expectKernelForm(k, 1e-5);
    }
}

TEST(SimpleKernel, Gaussian) {
  cv::Mat k;
  // The side is used as given, even 4, so the common form with its odd sides is not checked here.
  for (const int n : {1, 4, 7}) {
    createGaussian(k, n, 1.3f);
    ASSERT_EQ(k.size(), cv::Size(n, n));
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-6);
  }
  createGaussian(k, 5, 1.f);
  // A ratio to the centre cancels the normalisation. With sigma 1, one step away gives exp(−1/2);
  // one step along both axes has squared distance 2 and gives exp(−1).
  EXPECT_NEAR(k.at<float>(2, 3) / k.at<float>(2, 2), std::exp(-0.5), 1e-6);
  EXPECT_NEAR(k.at<float>(1, 1) / k.at<float>(2, 2), std::exp(-1.0), 1e-6);
}

TEST(SimpleKernel, ArgumentsOutsideTheDomainAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The 2 × 2 plane of fives marks the output: a refused call must leave both its size and its
  // contents alone.
  cv::Mat k(2, 2, CV_32FC1, cv::Scalar(5));
  // The lambdas hold k by reference, so all cases share one plane, and a change made by one would
  // also fail those after it.
  const struct { std::function<void()> call; const char* text; } cases[] = {
      {[&] { createDisk(k, 0.f); }, "createDisk - radius <= 0 or not finite"},
      {[&] { createDisk(k, -1.f); }, "createDisk - radius <= 0 or not finite"},
      {[&] { createDisk(k, nan); }, "createDisk - radius <= 0 or not finite"},
      {[&] { createDisk(k, inf); }, "createDisk - radius <= 0 or not finite"},
      {[&] { createDisk(k, 1e6f); }, "createDisk - kernel larger than 4095 x 4095"},
      {[&] { createLine(k, nan, 0.f); }, "createLine - length or angle not finite"},
      {[&] { createLine(k, 5.f, inf); }, "createLine - length or angle not finite"},
      {[&] { createLine(k, 1e7f, 30.f); }, "createLine - kernel larger than 4095 x 4095"},
      {[&] { createGaussian(k, 0, 1.f); }, "createGaussian - size < 1, or sigma 0 or not finite"},
      {[&] { createGaussian(k, -3, 1.f); }, "createGaussian - size < 1, or sigma 0 or not finite"},
      {[&] { createGaussian(k, 5, 0.f); }, "createGaussian - size < 1, or sigma 0 or not finite"},
      {[&] { createGaussian(k, 5, nan); }, "createGaussian - size < 1, or sigma 0 or not finite"},
      {[&] { createGaussian(k, 5000, 1.f); }, "createGaussian - kernel larger than 4095 x 4095"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownText(c.call), c.text);
    EXPECT_EQ(k.size(), cv::Size(2, 2));
    EXPECT_EQ(k.at<float>(0, 0), 5.f);
  }
}

}  // namespace
