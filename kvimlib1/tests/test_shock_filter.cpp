// CShockFilter: the smoothing alone, flat and one-column planes, the minmod
// gradient on ramps and at extremes, the sign rule, and the empty text.

#include "kvdeblurcv/ShockFilter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

cv::Mat smoothed(const cv::Mat& in) {
  cv::Mat s;
  cv::GaussianBlur(in, s, cv::Size(0, 0), 0.7f, 0, cv::BORDER_REFLECT_101);
  return s;
}

cv::Mat shock(const cv::Mat& in, float dt, int iterations) {
  CShockFilter f;
  EXPECT_EQ(f.setup(dt, iterations, 0.7f), 1);
  cv::Mat out;
  EXPECT_EQ(f.proc(in, out), 1);
  return out;
}

TEST(ShockFilter, WithoutStepsItOnlySmooths) {
  const cv::Mat in = randomPlane(40, 33, 1), copy = in.clone();
  const struct { float dt; int iterations; } cases[] = {{1.f, 0}, {1.f, -1}, {0.f, 3}};
  for (const auto& c : cases) EXPECT_EQ(maxAbsDiff(shock(in, c.dt, c.iterations), smoothed(in)), 0.0) << c.iterations;
  EXPECT_EQ(maxAbsDiff(in, copy), 0.0);  // the input is not changed
  const cv::Mat flat(20, 20, CV_32FC1, cv::Scalar(0.3));
  EXPECT_LT(maxAbsDiff(shock(flat, 1.f, 3), flat), 1e-6);
}

TEST(ShockFilter, DifferencesMirrorWithoutRepeatingTheEdge) {
  const cv::Mat row = (cv::Mat_<float>(1, 4) << 1.f, 3.f, 7.f, 15.f);
  CShockFilter f;
  cv::Mat d;
  f.diffForwardX(row, d);
  EXPECT_EQ(cv::Mat_<float>(d)(0, 0), 2.f);
  EXPECT_EQ(cv::Mat_<float>(d)(0, 3), 7.f - 15.f);  // I(W − 2) − I(W − 1)
  f.diffBackwardX(row, d);
  EXPECT_EQ(cv::Mat_<float>(d)(0, 0), 1.f - 3.f);  // I(0) − I(1)
  EXPECT_EQ(cv::Mat_<float>(d)(0, 2), 4.f);
  f.diffForwardY(row.t(), d);
  EXPECT_EQ(cv::Mat_<float>(d)(2, 0), 8.f);
  f.diffBackwardY(row.t(), d);
  EXPECT_EQ(cv::Mat_<float>(d)(3, 0), 8.f);
  // One column: every x-difference is 0.
  const cv::Mat column = randomPlane(16, 1, 2);
  f.diffForwardX(column, d);
  EXPECT_EQ(cv::countNonZero(d), 0);
  f.diffBackwardX(column, d);
  EXPECT_EQ(cv::countNonZero(d), 0);
  // x and y play the same part: a column filters as the transposed row.
  const cv::Mat line = randomPlane(1, 16, 3);
  EXPECT_LT(maxAbsDiff(shock(line.t(), 0.5f, 2), shock(line, 0.5f, 2).t()), 1e-7);
}

TEST(ShockFilter, MinmodMovesRampsAndHoldsExtremes) {
  // A parabola along x, minimum at x = 20: rising and convex on the right.
  cv::Mat in(1, 41, CV_32FC1);
  for (int x = 0; x < 41; ++x) in.at<float>(0, x) = 0.0005f * (x - 20) * (x - 20);
  const cv::Mat s = smoothed(in), out = shock(in, 0.5f, 1);
  const auto at = [&](int x) { return s.at<float>(0, x); };
  EXPECT_FLOAT_EQ(out.at<float>(0, 20), at(20));  // an extremum: minmod gives 0
  for (int x : {25, 30}) {
    const float m = std::min(std::fabs(at(x) - at(x - 1)), std::fabs(at(x + 1) - at(x)));
    EXPECT_FLOAT_EQ(out.at<float>(0, x), at(x) - 0.5f * m) << x;  // convex: S = +1
  }
}

TEST(ShockFilter, SignRule) {
  const struct { float ix, iy, ixx, iyy, ixy, sign; } cases[] = {
      {0, 0, 2, -5, 1, 1},      // no gradient: the sign of Ixx
      {0, 0, -3, 4, 0, -1},
      {0, 0, 0, 4, 1, 0},
      {1, 0, 2, -9, 0, 1},      // along x: Ixx
      {0, 1, 9, -2, 0, -1},     // along y: Iyy
      {1, 1, 0, 0, 1, 1},       // the mixed term
      {1, -1, 0, 0, 1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CShockFilter::stepSign(c.ix, c.iy, c.ixx, c.iyy, c.ixy), c.sign) << c.ix << c.iy << c.ixx << c.ixy;
}

TEST(ShockFilter, ThrownTexts) {
  CShockFilter f;
  f.setup(1.f, 1, 0.7f);
  cv::Mat out;
  for (const cv::Mat& empty : {cv::Mat(), cv::Mat(0, 5, CV_32FC1), cv::Mat(5, 0, CV_32FC1)})
    EXPECT_EQ(thrownText([&] { f.proc(empty, out); }), "CShockFilter::proc Shock filter Height and Width are zeros");
  EXPECT_EQ(thrownText([&] { f.proc(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), out); }),
            "CShockFilter::proc - in.type() != CV_32FC1");
}

}  // namespace
