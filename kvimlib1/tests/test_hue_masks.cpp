// Hue masks and plane adjustments: hue rotation, Q6 and masked scaling, the
// smooth-layer changes, the hue band and colour-filter masks, and the
// bordered filters.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"

namespace {
cv::Mat plane16(int rows, int cols, short v) { return cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)); }
cv::Mat mask8(int rows, int cols, uchar v) { return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(v)); }
}  // namespace

TEST(PlaneAdjust, RotateHue) {
  cv::Mat hue(1, 3, CV_16SC1);
  hue.at<short>(0, 0) = 0;
  hue.at<short>(0, 1) = 10000;
  hue.at<short>(0, 2) = 32000;
  const cv::Mat before = hue.clone(), none = mask8(1, 3, 0), full = mask8(1, 3, 255);
  for (float angle : {0.1f, 359.9f, 0.0f, 400.0f}) {
    cv::Mat h = before.clone();
    rotateHue(h, none, angle, true);
    EXPECT_TRUE(samePlane(h, before)) << angle;
  }
  cv::Mat whole = before.clone();
  rotateHue(whole, none, 90.0f, true);
  EXPECT_EQ(whole.at<short>(0, 0), 24575);  // 270 degrees
  EXPECT_EQ(whole.at<short>(0, 1), 1808);   // wrapped
  EXPECT_EQ(whole.at<short>(0, 2), 23808);
  cv::Mat masked = before.clone();
  rotateHue(masked, none, 90.0f, false);
  EXPECT_TRUE(samePlane(masked, before));
  rotateHue(masked, full, 90.0f, false);
  EXPECT_TRUE(samePlane(masked, whole));
  cv::Mat half = before.clone();
  rotateHue(half, mask8(1, 3, 128), 90.0f, false);
  // Half a mask turns half the angle back: 45 degrees, not half of 270.
  EXPECT_NEAR(half.at<short>(0, 0), 32767 - 8191.75 * 128 / 255, 1);
  EXPECT_NEAR(half.at<short>(0, 1), 10000 - 8191.75 * 128 / 255, 1);
}

TEST(PlaneAdjust, ScalePlaneWholeAndMasked) {
  const struct {
    float amount;
    short in, out;
  } whole[] = {{0.5f, 1000, 1500}, {-0.5f, 1000, 656}, {0.005f, 1000, 1000}, {-0.01f, 1000, 1000},
               {1.0f, 20000, 32767}};  // × 96/64, × 42/64, dead band, saturated
  for (const auto& c : whole) {
    cv::Mat p = plane16(2, 3, c.in);
    scalePlaneMasked(p, cv::Mat(), c.amount, true);
    EXPECT_EQ(cv::countNonZero(p != c.out), 0) << c.amount;
  }
  cv::Mat p(1, 4, CV_16SC1);
  p.at<short>(0, 0) = 0;
  p.at<short>(0, 1) = 1000;
  p.at<short>(0, 2) = 1000;
  p.at<short>(0, 3) = 1000;
  cv::Mat m(1, 4, CV_8UC1);
  m.at<uchar>(0, 0) = 255;
  m.at<uchar>(0, 1) = 255;
  m.at<uchar>(0, 2) = 0;
  m.at<uchar>(0, 3) = 51;  // a fifth of the amount
  cv::Mat up = p.clone(), down = p.clone();
  scalePlaneMasked(up, m, 0.5f, false);
  scalePlaneMasked(down, m, -0.5f, false);
  EXPECT_EQ(up.at<short>(0, 0), 0);
  EXPECT_EQ(up.at<short>(0, 1), 1500);
  EXPECT_EQ(up.at<short>(0, 2), 1000);
  EXPECT_EQ(up.at<short>(0, 3), 1100);
  EXPECT_EQ(down.at<short>(0, 1), 667);
  EXPECT_EQ(down.at<short>(0, 3), 909);
  // Refused before anything is written: a mask of another size, a float plane.
  cv::Mat wide = p.clone();
  EXPECT_THROW(scalePlaneMasked(wide, mask8(1, 3, 255), 0.5f, false), const char*);
  EXPECT_TRUE(samePlane(wide, p));
  cv::Mat f(1, 4, CV_32FC1, cv::Scalar(1));
  EXPECT_THROW(scalePlaneMasked(f, cv::Mat(), 0.5f, true), const char*);
}

TEST(PlaneAdjust, SmoothLayerScalingKeepsDetail) {
  // A flat plane with one bright pixel: the smooth part scales, the bump's
  // detail stays.
  cv::Mat p = plane16(30, 30, 10000);
  p.at<short>(15, 15) = 12000;
  const cv::Mat w = plane16(30, 30, 16384);  // half weight
  cv::Mat hls = p.clone();
  adjustHLSMasked(hls, w, 0.4f, false);
  EXPECT_NEAR(hls.at<short>(2, 2), 12000, 1);  // 10000 · (1 + 0.2)
  EXPECT_GT(hls.at<short>(15, 15) - hls.at<short>(15, 5), 1500);
  cv::Mat dim = p.clone();
  adjustHLSMasked(dim, w, -0.4f, false);
  EXPECT_NEAR(dim.at<short>(2, 2), 8333, 1);  // 10000 / 1.2
  cv::Mat same = p.clone();
  adjustHLSMasked(same, w, 0.01f, false);
  EXPECT_TRUE(samePlane(same, p));
  // The colour filter: positive weights brighten, negative ones darken, a
  // negative amount does nothing.
  cv::Mat byMask = p.clone(), weights = plane16(30, 30, 32767);
  weights.rowRange(15, 30).setTo(-32767);
  adjustPlaneByMask(byMask, cv::Mat(), weights, 0.5f, false, 1);
  EXPECT_NEAR(byMask.at<short>(2, 2), 15000, 1);
  EXPECT_NEAR(byMask.at<short>(28, 2), 6667, 1);
  cv::Mat neg = p.clone();
  adjustPlaneByMask(neg, cv::Mat(), weights, -0.2f, false, 1);
  EXPECT_TRUE(samePlane(neg, p));
}

TEST(HueMasks, BandAroundAHueAndTheColourFilter) {
  // Hue 32700 lies 167 units from a centre of 100 the short way round.
  const std::vector<cv::Mat> near = {plane16(8, 8, 32700), plane16(8, 8, 32767), plane16(8, 8, 32767)};
  cv::Mat circular, straight;
  selectMask(near, circular, 100.0f, 500.0f, true);
  selectMask(near, straight, 100.0f, 500.0f, false);
  EXPECT_NEAR(circular.at<short>(4, 4), 32767 * std::exp(-167.0 * 167 / (2.0 * 500 * 500)), 400);
  EXPECT_EQ(straight.at<short>(4, 4), 0);
  // The other two planes weigh the band.
  const std::vector<cv::Mat> dim = {plane16(8, 8, 100), plane16(8, 8, 16384), plane16(8, 8, 16384)};
  cv::Mat weighed;
  selectMask(dim, weighed, 100.0f, 500.0f, false);
  EXPECT_NEAR(weighed.at<short>(4, 4), 32767 / 4, 20);

  const struct {
    const char* name;
    short hue, sat;
    int want, tolerance;
  } filters[] = {{"red", 0, 32767, 32766, 20}, {"cyan", 16384, 32767, -32766, 20}, {"grey", 5000, 0, 0, 0},
                 {"half saturated red", 0, 16384, 32766 / 4, 20}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.name);
    const std::vector<cv::Mat> hs = {plane16(6, 6, f.hue), plane16(6, 6, f.sat), plane16(6, 6, 0)};
    cv::Mat m;
    EXPECT_EQ(colorFilterMaskbyHue(hs, m, 0), 0);
    EXPECT_NEAR(m.at<short>(3, 3), f.want, f.tolerance);
  }
  EXPECT_THROW(selectMask({plane16(4, 4, 0)}, circular, 0, 1, true), const char*);
}

TEST(MaskFilters, BorderedRankFiltersAndTheBilateral) {
  EXPECT_EQ(bilateralKernelSide(0, 5.0f), 17);
  EXPECT_EQ(bilateralKernelSide(15, 6.0f), 15);
  EXPECT_EQ(bilateralKernelSide(17, 7.0f), 17);
  EXPECT_EQ(bilateralKernelSide(0, 0.2f), 3);
  EXPECT_EQ(bilateralKernelSide(1, 9.0f), 3);
  // The median removes an isolated pixel, also on the edge.
  cv::Mat p = plane16(9, 9, 500);
  p.at<short>(4, 4) = 30000;
  p.at<short>(0, 0) = 30000;
  cv::Mat med;
  medianFilterPlane(p, med, 3);
  EXPECT_EQ(cv::countNonZero(med != 500), 0);
  cv::Mat mx, mn;
  maxFilterPlane(p, mx, 3);
  minFilterPlane(p, mn, 3);
  EXPECT_EQ(cv::countNonZero(mx == 30000), 9 + 4);
  EXPECT_EQ(cv::countNonZero(mn != 500), 0);
  medianFilterPlane(p, p, 5);  // in place
  EXPECT_EQ(cv::countNonZero(p != 500), 0);
  // The colour median of a float image.
  cv::Mat colour(7, 7, CV_32FC3, cv::Scalar(0.2f, 0.4f, 0.6f)), out;
  colour.at<cv::Vec3f>(3, 3) = cv::Vec3f(1, 0, 1);
  EXPECT_EQ(medianColorFilter5x5(colour, out), 0);
  EXPECT_EQ(out.at<cv::Vec3f>(3, 3), cv::Vec3f(0.2f, 0.4f, 0.6f));
  // The bilateral filter keeps flat areas and a strong edge, smooths noise,
  // and works in place.
  cv::Mat m(40, 40, CV_8UC1, cv::Scalar(40));
  m.colRange(20, 40).setTo(220);
  m.at<uchar>(10, 10) = 60;
  cv::Mat b;
  bilateralFilterIpp(m, b, 15, 20.0f, 6.0f, cv::BORDER_REPLICATE);
  EXPECT_EQ(b.at<uchar>(30, 5), 40);
  EXPECT_EQ(b.at<uchar>(30, 35), 220);
  EXPECT_LT(b.at<uchar>(10, 10), 50);
  EXPECT_EQ(b.at<uchar>(5, 19), 40);  // the edge survives
  bilateralFilterIpp(m, m, 15, 20.0f, 6.0f, cv::BORDER_REPLICATE);
  EXPECT_TRUE(cv::countNonZero(m != b) == 0);
}
