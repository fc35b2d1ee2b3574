// The motion blur: the line convolution against the full-square valid
// convolution, the straight modes' means, the log-polar modes' geometry
// (the angle they ignore, the rotation and radial streaks, the split at the
// centre's column), copies, refusals and the destination's buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effecta/aperture.h"
#include "effecta/bokeh.h"

namespace {

cv::Mat noise16(int rows, int cols, uint64_t seed) {
  cv::Mat m(rows, cols, CV_16SC1);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 32768);
  return m;
}

// round-half-even(sum / n)
short meanOf(const std::vector<int>& v) {
  long s = 0;
  for (int x : v) s += x;
  const long n = (long)v.size(), q = s / n, r = s % n;
  return (short)(2 * r > n || (2 * r == n && (q & 1)) ? q + 1 : q);
}

double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// The drawn kernel of a line on a k x k square and its divisor.
cv::Mat lineKernel(int k, cv::Point a, cv::Point b) {
  cv::Mat K = cv::Mat::zeros(k, k, CV_16SC1);
  cv::line(K, a, b, cv::Scalar(1), 1, cv::LINE_8, 0);
  return K;
}

// Mean absolute difference over the pixels at least `r0` from the centre
// and `edge` from the border.
double ringMeanDiff(const cv::Mat& a, const cv::Mat& b, cv::Point2d c, double r0, int edge) {
  double s = 0;
  int n = 0;
  for (int y = edge; y < a.rows - edge; ++y)
    for (int x = edge; x < a.cols - edge; ++x)
      if (std::hypot(x - c.x, y - c.y) >= r0) {
        s += std::abs(a.at<short>(y, x) - b.at<short>(y, x));
        ++n;
      }
  return s / n;
}

}  // namespace

TEST(LineConvolution, TheSparseTapsGiveTheFullSquaresSums) {
  const struct {
    int k;
    cv::Point a, b;
    int divisor;
  } lines[] = {
      {11, {5, 5}, {10, 5}, 0}, {11, {5, 5}, {5, 0}, 0},  {12, {2, 9}, {9, 2}, 0},
      {9, {0, 0}, {8, 8}, 3},   {1, {0, 0}, {0, 0}, 0},   {25, {12, 12}, {3, 20}, 0},
      {6, {6, 3}, {-1, 2}, 0},  {7, {3, 0}, {3, 6}, -4},
  };
  int seed = 1;
  for (const auto& c : lines) {
    SCOPED_TRACE(c.k);
    const cv::Mat K = lineKernel(c.k, c.a, c.b);
    const int D = c.divisor != 0 ? c.divisor : (int)cv::sum(K)[0];
    for (const cv::Size size : {cv::Size(37, 23), cv::Size(8, 5)}) {
      const cv::Mat plane = noise16(size.height, size.width, (uint64_t)seed++);
      cv::Mat full = plane.clone(), sparse = plane.clone();
      convolveValid16s(full, K, D);
      lineConvolve16s(sparse, K, D);
      EXPECT_EQ(maxDiff(full, sparse), 0.0) << size;
    }
  }
  // Runs of weights other than 1, along a row and down a column.
  for (const bool down : {false, true}) {
    cv::Mat K = cv::Mat::zeros(9, 9, CV_16SC1);
    (down ? K.col(2) : K.row(2)).setTo(3);
    (down ? K.col(2) : K.row(2)).rowRange(0, 1).setTo(down ? -2 : 3);
    K.at<short>(2, 2) = 5;
    const cv::Mat plane = noise16(21, 33, 20 + down);
    cv::Mat full = plane.clone(), sparse = plane.clone();
    convolveValid16s(full, K, 13);
    lineConvolve16s(sparse, K, 13);
    EXPECT_EQ(maxDiff(full, sparse), 0.0) << down;
  }
  // A kernel of several weights, negative ones included, and wide sums.
  cv::Mat K(5, 4, CV_16SC1);
  cv::RNG(9).fill(K, cv::RNG::UNIFORM, -3000, 3000);
  K.at<short>(2, 1) = 0;
  const cv::Mat plane = noise16(30, 40, 11);
  cv::Mat full = plane.clone(), sparse = plane.clone();
  convolveValid16s(full, K, 7);
  lineConvolve16s(sparse, K, 7);
  EXPECT_EQ(maxDiff(full, sparse), 0.0);
  // An empty kernel or a divisor of 0 leaves the plane.
  cv::Mat kept = plane.clone();
  lineConvolve16s(kept, cv::Mat(), 1);
  lineConvolve16s(kept, lineKernel(3, {0, 1}, {2, 1}), 0);
  EXPECT_EQ(maxDiff(kept, plane), 0.0);
}

TEST(MotionBlur, StraightModesAreMeansAlongTheLine) {
  const cv::Mat src = noise16(48, 64, 3);  // sqrt(48·64) = 55.43
  cv::Mat dst(48, 64, CV_16SC1);
  // Mode 4 with n = 0: a 1 x 1 kernel.
  applyMotionBlur(src, dst, 4, 1, nullptr, 30, 1);
  EXPECT_EQ(maxDiff(dst, src), 0.0);
  // Mode 4, angle 0, n = trunc(55.43 · 37/400) = 5: the mean of the pixel
  // and the 5 to its left (replicated at the left edge).
  applyMotionBlur(src, dst, 4, 37, nullptr, 0, 1);
  for (int y = 0; y < src.rows; y += 7)
    for (int x = 0; x < src.cols; ++x) {
      std::vector<int> v;
      for (int t = 0; t <= 5; ++t) v.push_back(src.at<short>(y, std::max(0, x - t)));
      ASSERT_EQ(dst.at<short>(y, x), meanOf(v)) << x << "," << y;
    }
  // Mode 3, angle 90, m = trunc(55.43 · 26/200) = 7: the mean of the 7
  // pixels centred on each one in its column.
  applyMotionBlur(src, dst, 3, 26, nullptr, 90, 1);
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; x += 9) {
      std::vector<int> v;
      for (int t = -3; t <= 3; ++t) v.push_back(src.at<short>(std::min(47, std::max(0, y + t)), x));
      ASSERT_EQ(dst.at<short>(y, x), meanOf(v)) << x << "," << y;
    }
}

TEST(MotionBlur, StraightModesMatchTheDrawnKernel) {
  const cv::Mat src = noise16(50, 70, 5);
  const int n = (int)(std::sqrt(50.0f * 70.0f) * (40 / 400.0));
  for (const int angle : {0, 17, 45, 90, 135, 200, 300}) {
    SCOPED_TRACE(angle);
    const double t = angle * CV_PI / 180.0;
    cv::Mat dst(50, 70, CV_16SC1), expected = src.clone();
    applyMotionBlur(src, dst, 4, 40, nullptr, angle, 1);
    const cv::Mat K = lineKernel(2 * n + 1, {n, n}, {(int)(n + n * std::cos(t)), (int)(n - n * std::sin(t))});
    convolveValid16s(expected, K, (int)cv::sum(K)[0]);
    EXPECT_EQ(maxDiff(dst, expected), 0.0);
  }
}

TEST(MotionBlur, CopiesAndLeftAlone) {
  const cv::Mat src = noise16(40, 50, 6);
  const cv::Point2d c(20, 20);
  // Amount 0 copies in every mode, also outside 0..4.
  for (const int mode : {0, 1, 2, 3, 4, 9}) {
    cv::Mat dst = noise16(40, 50, 7);
    applyMotionBlur(src, dst, mode, 0, &c, 10, 1);
    EXPECT_EQ(maxDiff(dst, src), 0.0) << mode;
  }
  // A mode outside 0..4 leaves the destination.
  for (const int mode : {-1, 5}) {
    cv::Mat dst = noise16(40, 50, 8), before = dst.clone();
    applyMotionBlur(src, dst, mode, 20, &c, 10, 1);
    EXPECT_EQ(maxDiff(dst, before), 0.0) << mode;
  }
  // Mode 3 with m = trunc(44.7 · 4/200) = 0: the copy stays.
  cv::Mat dst(40, 50, CV_16SC1, cv::Scalar(0));
  applyMotionBlur(src, dst, 3, 4, nullptr, 0, 1);
  EXPECT_EQ(maxDiff(dst, src), 0.0);
}

TEST(MotionBlur, RefusesANegativeAmountAndAnotherDestination) {
  const cv::Mat src = noise16(30, 30, 9);
  const cv::Point2d c(15, 15);
  for (const int mode : {0, 1, 2, 3, 4}) {
    cv::Mat dst(30, 30, CV_16SC1);
    EXPECT_THROW(applyMotionBlur(src, dst, mode, -1, &c, 0, 1), cv::Exception) << mode;
  }
  cv::Mat other(20, 30, CV_16SC1, cv::Scalar(3));
  EXPECT_THROW(applyMotionBlur(src, other, 4, 10, &c, 0, 1), const char*);
  EXPECT_EQ(other.rows, 20);
}

TEST(MotionBlur, EveryModeWritesIntoTheDestinationsBuffer) {
  const cv::Mat src = noise16(60, 80, 10);
  const cv::Point2d c(30, 25);
  for (int mode = 0; mode <= 4; ++mode) {
    cv::Mat dst(60, 80, CV_16SC1, cv::Scalar(0));
    const uchar* before = dst.data;
    applyMotionBlur(src, dst, mode, 12, &c, 30, 1);
    EXPECT_EQ(dst.data, before) << mode;
    EXPECT_EQ(dst.size(), src.size()) << mode;
    EXPECT_GT(cv::countNonZero(dst), 60 * 80 / 2) << mode;
    // In place, the same result.
    cv::Mat same = src.clone();
    applyMotionBlur(same, same, mode, 12, &c, 30, 1);
    EXPECT_EQ(maxDiff(same, dst), 0.0) << mode;
  }
}

TEST(MotionBlur, RotationAndRadialModesIgnoreTheAngle) {
  const cv::Mat src = noise16(50, 60, 12);
  const cv::Point2d c(25, 20);
  for (const int mode : {0, 1}) {
    cv::Mat a(50, 60, CV_16SC1), b(50, 60, CV_16SC1);
    applyMotionBlur(src, a, mode, 15, &c, 0, 1);
    applyMotionBlur(src, b, mode, 15, &c, 77, 1);
    EXPECT_EQ(maxDiff(a, b), 0.0) << mode;
  }
  // Mode 2 with angle 90 only rotates, by L = max(amount, amount·R/360)
  // rows: 30, as mode 0 does with 216 degrees; with angle 0 it only
  // streaks radially, as mode 1.
  cv::Mat rot(50, 60, CV_16SC1), mixed(50, 60, CV_16SC1), radial(50, 60, CV_16SC1), both(50, 60, CV_16SC1);
  applyMotionBlur(src, rot, 0, 216, &c, 0, 1);
  applyMotionBlur(src, mixed, 2, 30, &c, 90, 1);
  EXPECT_EQ(maxDiff(rot, mixed), 0.0);
  applyMotionBlur(src, radial, 1, 30, &c, 0, 1);
  applyMotionBlur(src, both, 2, 30, &c, 0, 1);
  EXPECT_EQ(maxDiff(radial, both), 0.0);
}

TEST(MotionBlur, RotationFollowsCirclesAndRadialStreaksFollowRays) {
  const int N = 161;
  const cv::Point2d c(80, 80);
  // Rings about the centre are kept by a rotation, sectors by radial streaks;
  // each is smeared by the other blur.
  // The inverse map reads the point at distance p from log radius ln(p + 1),
  // so the rings come back one pixel nearer the centre.
  cv::Mat rings(N, N, CV_16SC1), sectors(N, N, CV_16SC1), ringsIn(N, N, CV_16SC1);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const double r = std::hypot(x - c.x, y - c.y), a = std::atan2(y - c.y, x - c.x);
      rings.at<short>(y, x) = (short)(16000 + 12000 * std::cos(r / 4.0));
      ringsIn.at<short>(y, x) = (short)(16000 + 12000 * std::cos((r + 1) / 4.0));
      sectors.at<short>(y, x) = (short)(16000 + 12000 * std::cos(6 * a));
    }
  cv::Mat out(N, N, CV_16SC1);
  applyMotionBlur(rings, out, 0, 40, &c, 0, 1);
  const double ringsRotated = ringMeanDiff(out, ringsIn, c, 12, 3);
  applyMotionBlur(rings, out, 1, 40, &c, 0, 1);
  const double ringsStreaked = ringMeanDiff(out, ringsIn, c, 12, 3);
  applyMotionBlur(sectors, out, 1, 40, &c, 0, 1);
  const double sectorsStreaked = ringMeanDiff(out, sectors, c, 12, 3);
  applyMotionBlur(sectors, out, 0, 40, &c, 0, 1);
  const double sectorsRotated = ringMeanDiff(out, sectors, c, 12, 3);
  EXPECT_LT(ringsRotated, 800.0);
  EXPECT_GT(ringsStreaked, 4 * ringsRotated);
  EXPECT_LT(sectorsStreaked, 800.0);
  EXPECT_GT(sectorsRotated, 4 * sectorsStreaked);
}

TEST(MotionBlur, TheRotationShowsNoSeamWhereverTheCentreIs) {
  // A pass's log-polar image does not join angle 0 to 360 degrees: its
  // seam lies on the ray right of the centre (direct pass) or left of it
  // (mirrored pass). The columns from the centre's on come from the mirrored
  // pass, so neither seam shows, also with the centre beside the plane.
  const int N = 101;
  cv::Mat src(N, N, CV_16SC1);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) src.at<short>(y, x) = (short)(16000 + 12000 * std::sin(std::atan2(y - 50.0, x - 50.0)));
  // The mean step across row 50 between rows 49 and 51; a seam of this
  // blur (72 degrees) gives about 7600.
  auto across = [](const cv::Mat& m, int x0, int x1) {
    double s = 0;
    for (int x = x0; x < x1; ++x) s += std::abs(m.at<short>(49, x) - m.at<short>(51, x));
    return s / (x1 - x0);
  };
  for (const double cx : {50.0, 106.0, -6.0}) {
    SCOPED_TRACE(cx);
    const cv::Point2d c(cx, 50);
    cv::Mat out(N, N, CV_16SC1);
    applyMotionBlur(src, out, 0, 72, &c, 0, 1);
    EXPECT_LT(across(out, 5, 40), 1500.0);
    EXPECT_LT(across(out, 60, 96), 1500.0);
  }
}

TEST(LogPolarRemap, ForwardThenInverseKeepsTheRing) {
  // Forward: column rho at radius exp(rho / M), row phi at angle 2π·phi / H.
  cv::Mat src(101, 101, CV_16SC1);
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) src.at<short>(y, x) = (short)(100 * x);
  const cv::Point2d c(50, 50);
  cv::Mat polar(360, 450, CV_16SC1);
  logPolarRemap(src, polar, &c, 100.0, cv::INTER_CUBIC, false);
  // Row 0 looks right (x = 50 + e^(rho/100)); row 180 looks left.
  EXPECT_NEAR(polar.at<short>(0, 300), 100 * (50 + std::exp(3.0)), 10);
  EXPECT_NEAR(polar.at<short>(180, 300), 100 * (50 - std::exp(3.0)), 10);
  // Inverse: the point at distance p reads column M·ln(p + 1), which the
  // forward map took from distance p + 1.
  cv::Mat back(101, 101, CV_16SC1), expected(101, 101, CV_16SC1);
  logPolarRemap(polar, back, &c, 100.0, cv::INTER_CUBIC, true);
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) {
      const double p = std::hypot(x - 50.0, y - 50.0);
      expected.at<short>(y, x) = (short)(100 * (p > 0 ? 50 + (x - 50.0) * (p + 1) / p : 50));
    }
  EXPECT_LT(ringMeanDiff(back, expected, c, 3, 3), 30.0);
}
