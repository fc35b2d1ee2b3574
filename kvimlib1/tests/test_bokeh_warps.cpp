// The geometric warps: per-plane scaling about the centre (frame, odd
// sizes, crop of an enlargement, in place), the fish-eye mirroring and
// bulge, the radial and decentering distortions, the waves, the bisection
// bound and the refusal of a destination of another size.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effecta/bokeh.h"

namespace {

cv::Mat constant(int rows, int cols, short v) { return cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)); }

// value(x, y) = 100·x + 20·y: bicubic resampling reproduces it inside.
cv::Mat ramp(int rows, int cols) {
  cv::Mat m(rows, cols, CV_16SC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<short>(y, x) = (short)(100 * x + 20 * y);
  return m;
}

cv::Mat noise16(int rows, int cols, uint64_t seed) {
  cv::Mat m(rows, cols, CV_16SC1);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 32768);
  return m;
}

double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// The bounding box of the pixels above `level`.
cv::Rect litBox(const cv::Mat& m, short level) {
  cv::Mat lit = m > level;
  return cv::boundingRect(lit);
}

}  // namespace

TEST(ScalePlanesAboutCentre, EachPlaneShrinksIntoACentredFrame) {
  const struct {
    int size;
    float strength;
    cv::Rect boxes[3];
  } cases[] = {
      // s = 0.8 for all planes: rows and columns 10..89.
      {100, 0.0f, {{10, 10, 80, 80}, {10, 10, 80, 80}, {10, 10, 80, 80}}},
      // s = 0.7, 0.8, 0.9.
      {100, 0.5f, {{15, 15, 70, 70}, {10, 10, 80, 80}, {5, 5, 90, 90}}},
      // 101 lose 21: the extra row on top, the extra column on the right.
      {101, 0.0f, {{10, 11, 80, 80}, {10, 11, 80, 80}, {10, 11, 80, 80}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    SCOPED_TRACE(c.strength);
    std::vector<cv::Mat> src(3, constant(c.size, c.size, 1000)), dst;
    for (int p = 0; p < 3; ++p) dst.push_back(constant(c.size, c.size, 7));
    scalePlanesAboutCentre(src, dst, c.strength);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(litBox(dst[(size_t)p], 500), c.boxes[p]) << p;
      const cv::Mat inside = dst[(size_t)p](c.boxes[p]);
      EXPECT_LE(maxDiff(inside, constant(inside.rows, inside.cols, 1000)), 1.0) << p;
      EXPECT_EQ(cv::countNonZero(dst[(size_t)p]), c.boxes[p].area()) << "the frame is 0";
    }
  }
}

TEST(ScalePlanesAboutCentre, InPlaceGivesTheSameResult) {
  std::vector<cv::Mat> src{noise16(60, 80, 1), noise16(60, 80, 2), noise16(60, 80, 3)}, dst;
  for (const cv::Mat& m : src) dst.push_back(cv::Mat(m.size(), CV_16SC1));
  scalePlanesAboutCentre(src, dst, 0.4f);
  std::vector<cv::Mat> same{src[0].clone(), src[1].clone(), src[2].clone()};
  scalePlanesAboutCentre(same, same, 0.4f);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(maxDiff(same[(size_t)p], dst[(size_t)p]), 0.0) << p;
}

TEST(ScalePlanesAboutCentre, AnEnlargementIsCroppedAboutTheCentre) {
  // Plane 2 at strength 2 is scaled by 1.2: it fills the plane, the centre
  // stays where it was, and nothing is written around the plane.
  cv::Mat big(140, 140, CV_16SC1, cv::Scalar(-5));
  std::vector<cv::Mat> src(3, ramp(100, 100)), dst(3, cv::Mat());
  for (int p = 0; p < 3; ++p) dst[(size_t)p] = (p == 2 ? big(cv::Rect(20, 20, 100, 100)) : constant(100, 100, 0));
  scalePlanesAboutCentre(src, dst, 2.0f);
  const cv::Mat& e = dst[2];
  EXPECT_EQ(cv::countNonZero(e(cv::Rect(1, 1, 98, 98)) == 0), 0) << "no frame";
  // Source (x, y) lands near (50 + 1.2·(x − 50), 50 + 1.2·(y − 50)).
  EXPECT_NEAR(e.at<short>(50, 50), src[2].at<short>(50, 50), 150);
  EXPECT_NEAR(e.at<short>(50, 80) - e.at<short>(50, 20), 100 * 60 / 1.2, 150);
  cv::Mat around = big.clone();
  around(cv::Rect(20, 20, 100, 100)).setTo(-5);
  EXPECT_EQ(cv::countNonZero(around != -5), 0) << "written outside the plane";
}

TEST(ScalePlanesAboutCentre, RefusesWhatItCannotPlace) {
  std::vector<cv::Mat> src(3, constant(50, 50, 1)), dst(3, constant(50, 50, 0));
  // Strength 5: plane 0's scale is below 0.
  EXPECT_THROW(scalePlanesAboutCentre(src, dst, 5.0f), const char*);
  std::vector<cv::Mat> fewer(2, constant(50, 50, 0));
  EXPECT_THROW(scalePlanesAboutCentre(src, fewer, 0.0f), const char*);
}

TEST(FishEyeRemap, ModeZeroLeavesTheDestination) {
  const cv::Mat src = noise16(40, 50, 4);
  cv::Mat dst = noise16(40, 50, 5), before = dst.clone();
  fishEyeRemap(src, dst, 0, cv::Point2d(10, 10), 0.7f, 0, false, 0);
  EXPECT_EQ(maxDiff(dst, before), 0.0);
}

TEST(FishEyeRemap, MirroringFollowsTheCentre) {
  // At strength 0 the warp only stretches by W / (W − 1) or H / (H − 1) on
  // the far side from the centre's quarter, so the row or column that reads
  // outside shows where the plane was mirrored.
  const struct {
    cv::Point2d centre;
    bool firstRow, lastRow, lastCol;
  } cases[] = {
      {{50, 50}, false, true, false},  // the middle: nothing mirrored
      {{50, 60}, true, false, false},  // below: mirrored top to bottom
      {{40, 50}, false, true, true},
      {{60, 50}, false, true, false},
  };
  const cv::Mat src = constant(100, 100, 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centre);
    cv::Mat dst(100, 100, CV_16SC1);
    fishEyeRemap(src, dst, 1, c.centre, 0.0f, 0, false, 0);
    auto dark = [](const cv::Mat& line) { return cv::mean(line)[0] < 500; };
    EXPECT_EQ(dark(dst.row(0)), c.firstRow);
    EXPECT_EQ(dark(dst.row(99)), c.lastRow);
    EXPECT_EQ(dark(dst.col(99)), c.lastCol);
    EXPECT_FALSE(dark(dst.col(0)));
    EXPECT_LE(maxDiff(dst(cv::Rect(2, 2, 96, 96)), constant(96, 96, 1000)), 1.0);
  }
}

TEST(FishEyeRemap, APositiveStrengthMagnifiesAboutTheCentre) {
  const cv::Mat src = ramp(100, 100);
  for (const int cx : {30, 70}) {
    SCOPED_TRACE(cx);
    cv::Mat dst(100, 100, CV_16SC1);
    fishEyeRemap(src, dst, 1, cv::Point2d(cx, 50), 0.6f, 0, false, 0);
    auto slope = [&](int x) { return (dst.at<short>(50, x + 1) - dst.at<short>(50, x - 1)) / 2.0; };
    // Not mirrored the wrong way (values still rise to the right), flatter
    // at the centre than the source's 100 per pixel and than farther out.
    EXPECT_GT(slope(cx), 0.0);
    EXPECT_LT(slope(cx), 80.0);
    EXPECT_GT(slope(cx < 50 ? 5 : 94), slope(cx) * 1.5);
  }
}

TEST(GeomDistortionMap, ScalesAboutTheCentreAndKeepsTheCopyOutside) {
  const cv::Mat src = ramp(100, 100);
  const cv::Point2d centre(50, 50);
  cv::Mat dst(100, 100, CV_16SC1);
  ASSERT_EQ(geomDistortionMap(src, dst, centre, 0.0f, 0.0f, 1.0f, 1.0f), 0);
  EXPECT_LE(maxDiff(dst, src), 1.0);
  // sx = sy = 0.5: the central half enlarged twofold.
  geomDistortionMap(src, dst, centre, 0.0f, 0.0f, 0.5f, 0.5f);
  EXPECT_NEAR(dst.at<short>(50, 70), src.at<short>(50, 60), 1);
  EXPECT_NEAR(dst.at<short>(10, 90), src.at<short>(30, 70), 1);
  // sx = sy = 2: half size about the centre, the copied source around it.
  geomDistortionMap(src, dst, centre, 0.0f, 0.0f, 2.0f, 2.0f);
  EXPECT_NEAR(dst.at<short>(50, 60), src.at<short>(50, 70), 1);
  EXPECT_NEAR(dst.at<short>(40, 30), src.at<short>(30, 10), 1);
  EXPECT_EQ(dst.at<short>(50, 5), src.at<short>(50, 5));
  EXPECT_EQ(dst.at<short>(95, 95), src.at<short>(95, 95));
  // In place, the same.
  cv::Mat same = src.clone();
  geomDistortionMap(same, same, centre, 0.0f, 0.0f, 2.0f, 2.0f);
  EXPECT_EQ(maxDiff(same, dst), 0.0);
}

TEST(GeomDistortionMap, BarrelStrengthPullsTheEdgesIn) {
  // kx = ky = 0.5 about the middle: R = 50, so the edge midpoints read from
  // 50·(0.5 + 0.5) = 50 pixels away (unchanged) and a point halfway reads
  // from 25·0.75 away, nearer the centre.
  const cv::Mat src = ramp(101, 101);
  cv::Mat dst(101, 101, CV_16SC1);
  geomDistortionMap(src, dst, cv::Point2d(50, 50), 0.5f, 0.5f, 1.0f, 1.0f);
  EXPECT_NEAR(dst.at<short>(50, 75), src.at<short>(50, 50) + 100 * 25 * 0.75, 10);
  EXPECT_NEAR(dst.at<short>(50, 50), src.at<short>(50, 50), 1);
}

TEST(GeomDistortionMapDecentering, ZeroStrengthCopiesAndASignTurnsTheShift) {
  const cv::Mat src = ramp(80, 90);
  cv::Mat dst(80, 90, CV_16SC1);
  ASSERT_EQ(geomDistortionMapDecentering(src, dst, cv::Point2d(45, 40), 0.0f, 0.0f, 1.0f, 1.0f), 0);
  EXPECT_LE(maxDiff(dst, src), 1.0);
  // p1 > 0 pushes the sample point right of the centre farther right (the
  // ramp reads larger), p1 < 0 the other way.
  cv::Mat neg(80, 90, CV_16SC1);
  geomDistortionMapDecentering(src, dst, cv::Point2d(45, 40), 0.8f, 0.0f, 1.0f, 1.0f);
  geomDistortionMapDecentering(src, neg, cv::Point2d(45, 40), -0.8f, 0.0f, 1.0f, 1.0f);
  EXPECT_GT(dst.at<short>(40, 70), src.at<short>(40, 70) + 50);
  EXPECT_LT(neg.at<short>(40, 70), src.at<short>(40, 70) - 50);
}

TEST(WaveDistortionMap, AmplitudeZeroCopiesAndWavesMoveRows) {
  const cv::Mat src = ramp(60, 70);
  for (const int mode : {0, 1}) {
    cv::Mat dst(60, 70, CV_16SC1);
    ASSERT_EQ(waveDistortionMap(src, dst, mode, 0, 30.0f, 10.0f, 0.0f, 0.3f), 0);
    EXPECT_LE(maxDiff(dst, src), 1.0) << mode;
    // No radius or wavelength: nothing is displaced.
    waveDistortionMap(src, dst, mode, 0, 0.0f, 0.0f, 3.0f, 0.3f);
    EXPECT_LE(maxDiff(dst, src), 1.0) << mode;
  }
  // Waves: row y reads row y + a·sin(2πy/λ − φ)·y·(H − y)/H (the top row stays).
  cv::Mat dst(60, 70, CV_16SC1);
  waveDistortionMap(src, dst, 1, 0, 0.0f, 40.0f, 0.1f, 0.0f);
  const double shift = 0.1 * std::sin(2 * CV_PI * 10 / 40.0) * 10 * 50 / 60.0;
  EXPECT_NEAR(dst.at<short>(10, 30), src.at<short>(10, 30) + 20 * shift, 2);
  EXPECT_EQ(maxDiff(dst.row(0), src.row(0)), 0.0);
}

TEST(BisectCubicRoot, FindsTheRootAndEndsWithoutOne) {
  auto g = [](float t, float r, float k) { return t + k * (t - r) * (t - r) * (t - r); };
  const float t = bisectCubicRoot(-10.0f, 10.0f, 0.5f, 2.0f);
  EXPECT_LT(std::fabs(g(t, 0.5f, 2.0f)), 1.0f);
  // g is positive over [5, 10]: the search stops and returns its lower bound.
  EXPECT_EQ(bisectCubicRoot(5.0f, 10.0f, 0.0f, 1.0f), 5.0f);
}

TEST(GeometricWarps, RefuseADestinationOfAnotherSize) {
  const cv::Mat src = constant(30, 40, 1);
  cv::Mat small = constant(20, 40, 9);
  const cv::Point2d c(10, 10);
  EXPECT_THROW(fishEyeRemap(src, small, 1, c, 0.5f, 0, false, 0), const char*);
  EXPECT_THROW(geomDistortionMap(src, small, c, 0, 0, 1, 1), const char*);
  EXPECT_THROW(geomDistortionMapDecentering(src, small, c, 0, 0, 1, 1), const char*);
  EXPECT_THROW(waveDistortionMap(src, small, 0, 0, 5, 5, 1, 0), const char*);
  EXPECT_EQ(small.rows, 20);
  EXPECT_EQ(cv::countNonZero(small != 9), 0);
}
