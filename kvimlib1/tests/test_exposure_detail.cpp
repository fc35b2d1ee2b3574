// Local contrast pass, saturation pass, exposure-detail module and the two
// float-matrix filter runs.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbasecv/kvenhcvFilterRuns.h"
#include "kvenhlib/ExposureDetailModule.h"
#include "kvenhlib/LocalContrast.h"
#include "kvenhlib/SaturationPass.h"

namespace {
// Fills each row with a ramp from 0 to 0.999, so the top column stays just below 1. At width 200
// column 100 holds 100 / 199 × 0.999, about 0.502. The width must be at least 2, since a single
// column would divide 0 by 0.
void gradient(GIMG<float>& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = (float)x / (float)(img.width - 1) * 0.999f;
}

// Loops over a's size, so b must be at least as large. It copies pixel by pixel through row(), so
// the two images need not share a row step.
void copyTo(GIMG<float>& a, GIMG<float>& b) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) b.row(y)[x] = a.row(y)[x];
}
}  // namespace

TEST(LocalContrast, DefaultsApplyOnlyTheBrightnessCurve) {
  GIMG<float> img(200, 4), ref(200, 4);
  gradient(img);
  copyTo(img, ref);
  LocalContrastParams p;
  EXPECT_EQ(localContrastEnhance(p, img), 0);
  // Within the cubic's error: largest near 0 where the power curve is steep.
  const double gamma = 3.5 / 4.5;
  double sum = 0;
  for (int x = 0; x < 200; ++x) {
    const double v = ref.row(1)[x];
    // The model curve is 1.001 · (v / 1.001)^0.778: an input of 0.5 should come out near 0.583.
    const double err = std::fabs(img.row(1)[x] - 1.001 * std::pow(v / 1.001, gamma));
    EXPECT_LT(err, 0.015) << x;
    sum += err;
  }
  // The mean bound is five times tighter than the per-pixel one, so an error near 0.015 is
  // tolerated in a few columns but not along the whole ramp.
  EXPECT_LT(sum / 200, 0.003);
}

// For positive g the expected values fit an exponent of (4.5 - g) / 4.5: 3.5 / 4.5 at 1, and 0 at
// 4.5, where the result is 1.001 whatever the input. At 6 the same 1.001 is expected, not a
// negative exponent. At -1 the exponent is 2, so 0.5 falls to about 0.25.
TEST(LocalContrast, GammaTable) {
  const struct {
    float g;
    float at05;  // expected value for an input of 0.5 (-1: unchanged)
  } cases[] = {{0.0f, 0.5f}, {1.0f, (float)(1.001 * std::pow(0.5 / 1.001, 3.5 / 4.5))},
               {-1.0f, (float)(1.001 * std::pow(0.5 / 1.001, 2.0))}, {4.5f, 1.001f}, {6.0f, 1.001f}};
  for (auto c : cases) {
    GIMG<float> img(16, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 16; ++x) img.row(y)[x] = 0.5f;
    LocalContrastParams p;
    p.gammaControl = c.g;
    localContrastEnhance(p, img);
    EXPECT_TRUE(std::isfinite(img.row(0)[3])) << c.g;
    EXPECT_NEAR(img.row(0)[3], c.at05, 0.01) << c.g;
  }
}

TEST(LocalContrast, DetailBoostAddsGainTimesDetail) {
  // A noisy ramp: with exponent 1 the result is base + gain × detail.
  GIMG<float> img(96, 96), ref(96, 96), gain0(96, 96);
  // The fixed seed keeps the noise, and so the error bounds below, the same on each run.
  std::mt19937 rng(5);
  std::normal_distribution<float> n(0, 0.02f);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) img.row(y)[x] = 0.3f + 0.4f * x / 95.0f + n(rng);
  copyTo(img, ref);
  copyTo(img, gain0);
  LocalContrastParams p;
  // Zero leaves brightness unchanged, so the base and detail split is all that alters the pixels.
  p.gammaControl = 0;
  p.detailRangeStep = 0.1f;
  p.detailCell = 8;
  p.detailGain = 2.0f;
  localContrastEnhance(p, img);
  LocalContrastParams q;
  q.gammaControl = 0;
  q.detailRangeStep = 0.1f;
  q.detailCell = 8;
  q.detailGain = 0.0f;
  localContrastEnhance(q, gain0);  // the base layer alone
  // base + 2·(ref − base) = 2·ref − base.
  double err = 0;
  // A margin of 4 pixels keeps the image border out of the comparison.
  for (int y = 4; y < 92; ++y)
    for (int x = 4; x < 92; ++x)
      err = std::max(err, std::fabs((double)img.row(y)[x] - (2.0 * ref.row(y)[x] - gain0.row(y)[x])));
  EXPECT_LT(err, 2e-3);
  // The base layer is smoother than the input.
  double rough0 = 0, rough1 = 0;
  // Sums the steps between neighbours along row 40. The ramp itself climbs only 0.4 / 95, about
  // 0.004, per pixel, so noise with a deviation of 0.02 makes up most of the input's sum, and
  // smoothing has to at least halve it.
  for (int x = 10; x < 86; ++x) {
    rough0 += std::fabs(ref.row(40)[x + 1] - ref.row(40)[x]);
    rough1 += std::fabs(gain0.row(40)[x + 1] - gain0.row(40)[x]);
  }
  EXPECT_LT(rough1, rough0 / 2);
}

// A detail value near 0 raised to the power -1 would grow without limit, and random pixels produce
// many small details. No exact result is checked, only that no infinity or NaN reaches the image.
TEST(LocalContrast, NegativeDetailExponentStaysFinite) {
  GIMG<float> img(40, 40);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.2f, 0.8f);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) img.row(y)[x] = u(rng);
  LocalContrastParams p;
  p.detailRangeStep = 0.05f;  // two-pass branch
  p.detailCell = 4;
  p.detailExponent = -1.0f;
  localContrastEnhance(p, img);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_TRUE(std::isfinite(img.row(y)[x]));
}

// The expected values fit gain · max · (v / max)^exponent with max = 0.6. For 0.15 and exponent
// 0.5 that is 0.6 · √0.25 = 0.3, while an input equal to the maximum stays where it is.
TEST(SaturationPass, ModeZeroTable) {
  const struct {
    float gain, exponent, in, out;
  } cases[] = {{1.0f, 1.0f, 0.4f, 0.4f}, {2.0f, 1.0f, 0.3f, 0.6f}, {1.0f, 0.5f, 0.15f, 0.3f}, {1.0f, 0.5f, 0.6f, 0.6f}};
  for (auto c : cases) {
    GIMG<float> img(20, 2);
    // Column 0 pins the maximum to 0.6 in each case, so the result at column 5 does not depend on
    // which input the case uses.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 20; ++x) img.row(y)[x] = x == 0 ? 0.6f : c.in;  // maximum 0.6
    SaturationParams p;
    p.toneMode = 0;
    p.satGain = c.gain;
    p.satExponent = c.exponent;
    saturationEnhance(p, img);
    EXPECT_NEAR(img.row(1)[5], c.out, 0.01) << c.gain << " " << c.exponent << " " << c.in;
  }
}

TEST(SaturationPass, ModeOneKnots) {
  GIMG<float> img(4, 1);
  img.row(0)[0] = 0.0f;
  img.row(0)[1] = 0.3f;
  img.row(0)[2] = 0.95f;
  img.row(0)[3] = 1.0f;
  SaturationParams p;
  p.toneMode = 1;
  p.highCut = 0.1f;
  p.lowKnee = 0.1f;
  p.detailGain = 0.5f;  // passes the guard; no split (range step 0)
  saturationEnhance(p, img);
  // The call writes the knots it built back into p, which is why they can be read here.
  EXPECT_EQ(p.knotCount, 5);
  const float levels[5] = {0, 0.1f, 0.5f, 0.9f, 1.0f}, values[5] = {0.025f, 0.1f, 0.5f, 0.9f, 0.975f};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(p.curveLevels[k], levels[k], 1e-6);
    EXPECT_NEAR(p.curveValues[k], values[k], 1e-6);
  }
  EXPECT_NEAR(img.row(0)[0], 0.025f, 1e-5);
  EXPECT_NEAR(img.row(0)[1], 0.3f, 1e-5);
  // Interpolated between the last two knots: 0.95 is halfway from 0.9 to 1.0, so the result is
  // halfway from 0.9 to 0.975.
  EXPECT_NEAR(img.row(0)[2], 0.9375f, 1e-5);
  // An input at the last level keeps its value exactly and does not take the last knot's 0.975.
  EXPECT_EQ(img.row(0)[3], 1.0f);
}

TEST(FilterRuns, BilateralSpatialStepAndViews) {
  cv::Mat m(40, 40, CV_32FC1);
  cv::randu(m, 0.0f, 1.0f);
  cv::Mat before = m.clone();
  // A spatial step of 1.9 must leave the matrix untouched, while 2.0 below must change it, which
  // places the threshold between them.
  kvBilateralGridFilter32f(m, 0.1f, 1.9f, 0, 1);
  EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0.0);
  kvBilateralGridFilter32f(m, 0.1f, 2.0f, 0, 1);
  EXPECT_GT(cv::norm(m, before, cv::NORM_INF), 0.0);

  cv::Mat big(60, 60, CV_32FC1);
  cv::randu(big, 0.0f, 1.0f);
  cv::Mat orig = big.clone();
  // The view shares big's pixels and its row step of 60 floats, though it is only 30 wide. A
  // filter that assumed packed rows would write outside it.
  cv::Mat view = big(cv::Rect(10, 10, 30, 30));
  kvBilateralGridFilter32f(view, 0.1f, 4.0f, 0, 1);
  cv::Mat diff = big != orig;
  EXPECT_EQ(cv::countNonZero(diff(cv::Rect(0, 0, 60, 10))), 0);
  EXPECT_EQ(cv::countNonZero(diff(cv::Rect(40, 0, 20, 60))), 0);
  EXPECT_GT(cv::countNonZero(diff(cv::Rect(10, 10, 30, 30))), 0);
}

TEST(FilterRuns, NeutralLocalContrastLeavesTheImage) {
  cv::Mat m(30, 30, CV_32FC1);
  cv::randu(m, 0.0f, 1.0f);
  cv::Mat before = m.clone();
  // A maximum difference of exactly 0 is required, so these settings may not cost even a rounding
  // error.
  kvLocalContrast32f(m, 0, 0.0f, 0.05f, 50, 1.0f, 0.0f, 0.95f, 0.05f, 0.0f, 16, 1.0f, 1.0f);
  EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0.0);
}

namespace {
// Copies an interleaved three-channel float matrix into the tile, keeping the channel order. The
// tile must be at least as large as the matrix.
void tileFrom(const cv::Mat& rgb, IMG3<float>& t) {
  for (int y = 0; y < rgb.rows; ++y)
    for (int x = 0; x < rgb.cols; ++x)
      for (int c = 0; c < 3; ++c) t.row(y)[3 * x + c] = rgb.at<cv::Vec3f>(y, x)[c];
}
}  // namespace

// Grey has no saturation, so neither a gain of 3 nor a hue shift has any colour to act on, and the
// three channels must stay equal.
TEST(ExposureDetailModule, GreyTileStaysGreyAndOutputInRange) {
  IMG3<float> t(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) t.row(y)[3 * x + c] = x / 31.0f;
  ExposureDetailModule m;
  m.hueShift = 0.25f;
  m.saturation.satGain = 3.0f;
  EXPECT_EQ(m.process(t), 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float* p = &t.row(y)[3 * x];
      ASSERT_NEAR(p[0], p[1], 1e-5);
      ASSERT_NEAR(p[1], p[2], 1e-5);
      ASSERT_GE(p[0], 0.0f);
      ASSERT_LE(p[0], 1.0f);
    }
}

// Hue is counted in turns from 0 to 1. With -0.25, red lands on -0.25 and has to wrap to 0.75.
TEST(ExposureDetailModule, HueShiftWrapsBothWays) {
  for (float shift : {0.25f, -0.25f}) {
    IMG3<float> t(2, 1);
    // Pure red (hue 0) and pure blue (hue 2/3).
    const float px[6] = {1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) t.row(0)[i] = px[i];
    ExposureDetailModule m;
    // Switches the brightness curve off so that the hue shift is what the result shows.
    m.localContrast.gammaControl = 0;
    m.hueShift = shift;
    m.process(t);
    if (shift > 0) {
      // Red -> hue 0.25 (yellow-green: R ~ 0.5, G 1); blue -> 0.9167 (red-magenta).
      EXPECT_NEAR(t.row(0)[1], 1.0f, 1e-4);
      // Index 3 is the second pixel's red channel.
      EXPECT_NEAR(t.row(0)[3], 1.0f, 1e-4);
    } else {
      // Red -> hue 0.75 (violet: B 1); blue -> 0.4167 (cyan-green: G 1).
      EXPECT_NEAR(t.row(0)[2], 1.0f, 1e-4);
      EXPECT_NEAR(t.row(0)[4], 1.0f, 1e-4);
    }
  }
}

TEST(ExposureDetailModule, RealPhotographEndToEnd) {
  cv::Mat img = cv::imread(std::string("/usr/share/doc/opencv-doc/examples/data/baboon.jpg"));
  if (img.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  cv::Mat rgb;
  // imread delivers BGR, while the tile is filled in RGB order.
  cv::cvtColor(img(cv::Rect(0, 0, 256, 256)), rgb, cv::COLOR_BGR2RGB);
  rgb.convertTo(rgb, CV_32FC3, 1.0 / 255.0);
  IMG3<float> t(256, 256);
  tileFrom(rgb, t);
  ExposureDetailModule m;
  m.localContrast.lheAmount = 0.9f;
  m.localContrast.lheClip = 0.3f;
  m.localContrast.lheCell = 32;
  m.localContrast.detailRangeStep = 0.1f;
  m.localContrast.detailCell = 16;
  m.localContrast.detailGain = 1.5f;
  m.sharpenAmount = 1.5f;
  m.sharpenSigma = 1.0f;
  EXPECT_EQ(m.process(t), 0);
  double changed = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) {
        const float v = t.row(y)[3 * x + c];
        // Written as one condition that is false for NaN too, so a NaN also stops the test.
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        changed += std::fabs(v - rgb.at<cv::Vec3f>(y, x)[c]);
      }
  // A mean change of 0.01 is about 2.5 steps of an 8-bit channel, which shows that the passes
  // really ran.
  EXPECT_GT(changed / (256 * 256 * 3), 0.01);
}

// Amount 1 is neutral whatever the sigma, and a sigma of 0.4 is too narrow to act even with amount
// 2. Both run on the same image, which must still equal the copy exactly before the third mask is
// applied.
TEST(UnsharpMask, SkipsNeutralSettingsAndSharpensOtherwise) {
  GIMG<float> img(20, 20), ref(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) img.row(y)[x] = x < 10 ? 0.2f : 0.8f;
  copyTo(img, ref);
  UnsharpMask off;
  off.amount = 1.0f;
  off.sigma = 2.0f;
  off.apply(img);
  UnsharpMask narrow;
  narrow.amount = 2.0f;
  narrow.sigma = 0.4f;
  narrow.apply(img);
  for (int x = 0; x < 20; ++x) ASSERT_EQ(img.row(5)[x], ref.row(5)[x]);
  UnsharpMask on;
  on.amount = 2.0f;
  on.sigma = 1.0f;
  on.apply(img);
  // The edge lies between columns 9 and 10. Sharpening undershoots on its dark side and overshoots
  // on its bright side, while column 2 is too far away to change.
  EXPECT_LT(img.row(5)[9], 0.2f);
  EXPECT_GT(img.row(5)[10], 0.8f);
  EXPECT_NEAR(img.row(5)[2], 0.2f, 1e-5);
}
