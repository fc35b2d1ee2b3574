// Vignette and aperture shapes: the super-ellipse masks' band and limits,
// the falloff table, the vignette mask's rectangle, ellipse and blur, lens
// apertures with straight, round and curved blades, and the soft edge.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "effecta/aperture.h"

namespace {

cv::Mat ellipse2(int rows, int cols, float cx, float cy, int width, int height, float feather, float strength,
                 float halfExponent = 1.0f, int step = 1, float scale = 1.0f) {
  cv::Mat m(rows, cols, CV_16SC1, cv::Scalar(999));
  drawSuperEllipse2(m, cx, cy, 0, 0, width, height, step, scale, halfExponent, 0.5f, feather, strength);
  return m;
}

template <typename F>
void expectThrows(F f, const char* text) {
  try {
    f();
    ADD_FAILURE() << text << " not thrown";
  } catch (const char* t) {
    EXPECT_STREQ(t, text);
  }
}

cv::Mat lens(int side, int blades, float curvature, float rotation, float edge, float scale) {
  cv::Mat a(side, side, CV_8UC1, cv::Scalar(7));
  drawLensAperture(a, blades, curvature, rotation, edge, scale);
  return a;
}

}  // namespace

TEST(SuperEllipse2, ZeroInsideFullBeyondTheBandAndTheSmoothStep) {
  // A circle of radius 20 about (20, 20) in a 41 x 81 mask, feather 0: the
  // band runs from ρ = 1 to 1.1.
  const cv::Mat m = ellipse2(41, 81, 20, 20, 40, 40, 0.0f, 1.0f);
  EXPECT_EQ(m.at<short>(20, 20), 0);
  EXPECT_EQ(m.at<short>(20, 40), 0);  // on the boundary, ρ = 1
  EXPECT_EQ(m.at<short>(0, 20), 0);
  EXPECT_NEAR(m.at<short>(20, 41), 16383, 2);  // ρ = 1.05, halfway up the step
  EXPECT_EQ(m.at<short>(20, 42), 32767);       // ρ = 1.1
  EXPECT_EQ(m.at<short>(20, 80), 32767);
  // Strength above 1 counts as 1; a negative one gives a negative mask.
  EXPECT_EQ(cv::countNonZero(ellipse2(41, 81, 20, 20, 40, 40, 0.0f, 2.0f) != m), 0);
  const cv::Mat neg = ellipse2(41, 81, 20, 20, 40, 40, 0.0f, -0.5f);
  double lo = 0, hi = 0;
  cv::minMaxLoc(neg, &lo, &hi);
  EXPECT_EQ(lo, -16383);
  EXPECT_EQ(hi, 0);
  // Below −1 the full value saturates instead of wrapping.
  cv::minMaxLoc(ellipse2(41, 81, 20, 20, 40, 40, 0.0f, -3.0f), &lo, &hi);
  EXPECT_EQ(lo, -32768);
  EXPECT_EQ(hi, 0);
}

TEST(SuperEllipse2, FeatherWidensTheBandAndTheShapeFollowsItsAxes) {
  // Feather 0.05 on a 41 x 81 mask: the band reaches ρ1 = 1 + 0.05·122/R + 0.1.
  const cv::Mat m = ellipse2(41, 81, 20, 20, 40, 40, 0.05f, 1.0f);
  const float rho1 = 1.0f + 0.05f * 122.0f / 20.0f + 0.1f;
  EXPECT_GT(m.at<short>(20, 41), 0);
  EXPECT_LT(m.at<short>(20, 40 + (int)(20 * (rho1 - 1)) - 1), 32767);
  EXPECT_EQ(m.at<short>(20, 40 + (int)std::ceil(20 * (rho1 - 1)) + 1), 32767);
  // An ellipse twice as wide as high: 0 at (±A, 0) and (0, ±B) from its
  // centre, outside beyond them; a centre outside the mask is fine.
  const cv::Mat e = ellipse2(60, 100, 50, 30, 80, 40, 0.0f, 1.0f);
  EXPECT_EQ(e.at<short>(30, 90), 0);
  EXPECT_EQ(e.at<short>(30, 95), 32767);
  EXPECT_EQ(e.at<short>(50, 50), 0);
  EXPECT_EQ(e.at<short>(53, 50), 32767);
  const cv::Mat far = ellipse2(20, 20, -500, -500, 40, 40, 0.0f, 1.0f);
  EXPECT_EQ(cv::countNonZero(far != 32767), 0);
  // The step samples the same shape at every step-th position.
  const cv::Mat sharp = ellipse2(41, 81, 20, 20, 40, 40, 0.0f, 1.0f);
  const cv::Mat coarse = ellipse2(21, 41, 20, 20, 40, 40, 0.0f, 1.0f, 1.0f, 2);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 41; ++x) ASSERT_EQ(coarse.at<short>(y, x), sharp.at<short>(2 * y, 2 * x)) << x << "," << y;
}

TEST(SuperEllipse2, OnlySixteenBitMasks) {
  cv::Mat bytes(10, 10, CV_8UC1, cv::Scalar(3));
  expectThrows([&] { drawSuperEllipse2(bytes, 5, 5, 0, 0, 10, 10, 1, 1, 1, 0.5f, 0, 1); },
               "drawSuperEllipse - image type wrong");
  EXPECT_EQ(cv::countNonZero(bytes != 3), 0);
}

TEST(SuperEllipseTable, NeutralInsideTableOutsideLastEntryBeyond) {
  for (int type : {CV_8UC1, CV_16SC1}) {
    SCOPED_TRACE(type);
    const int neutral = type == CV_8UC1 ? 128 : 0;
    cv::Mat m(41, 81, type, cv::Scalar(9));
    drawSuperEllipse(m, 20, 20, 0, 0, 40, 40, 1, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    cv::Mat v;
    m.convertTo(v, CV_32S);
    EXPECT_EQ(v.at<int>(20, 20), neutral);
    EXPECT_EQ(v.at<int>(20, 39), neutral);
    EXPECT_EQ(v.at<int>(20, 40), neutral);  // the first entry, at the boundary
    // σ = 5: entry 10 is 1 − e^(−2) of the full value.
    const double fall = 1.0 - std::exp(-100.0 / 50.0);
    EXPECT_EQ(v.at<int>(20, 50), type == CV_8UC1 ? (int)(fall * 127 + 128) : (int)(fall * 32767));
    // A centre far outside: every distance lies beyond the 122 entries.
    cv::Mat far(41, 81, type);
    drawSuperEllipse(far, -2000, 20, 0, 0, 40, 40, 1, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    const double last = 1.0 - std::exp(-121.0 * 121.0 / 50.0);
    cv::Mat fv;
    far.convertTo(fv, CV_32S);
    EXPECT_EQ(cv::countNonZero(fv != (type == CV_8UC1 ? (int)(last * 127 + 128) : (int)(last * 32767))), 0);
  }
  cv::Mat f(4, 4, CV_32FC1);
  expectThrows([&] { drawSuperEllipse(f, 2, 2, 0, 0, 4, 4, 1, 1, 1, 0.5f, 0, 1); }, "drawSuperEllipse - image type wrong");
}

TEST(VignetteMask, RectangleEllipseAndBlur) {
  // Roundness 0.05 draws the rectangle of half-axes 0.5·hw and 0.5·hh.
  cv::Mat rect(40, 60, CV_8UC1, cv::Scalar(0));
  drawVignetteMask(rect, 0.5f, 0.0f, 0.05f);
  EXPECT_EQ(cv::countNonZero(rect), 31 * 21);
  EXPECT_EQ(cv::boundingRect(rect), cv::Rect(15, 10, 31, 21));
  // Roundness 1: an ellipse of semi-axes 15 and 10, about π·15·10 pixels.
  cv::Mat ell(40, 60, CV_8UC1, cv::Scalar(0));
  drawVignetteMask(ell, 0.5f, 0.0f, 1.0f);
  EXPECT_NEAR(cv::countNonZero(ell), CV_PI * 15 * 10, 60);
  EXPECT_EQ(ell.at<uchar>(20, 30), 255);
  EXPECT_EQ(ell.at<uchar>(10, 15), 0);
  cv::Mat flipped;
  cv::flip(ell, flipped, 1);
  EXPECT_LE(cv::countNonZero(flipped != ell), 45);  // mirror-symmetric to within the truncation
  // A blur only when both sigmas exceed 0.8 (here 0.3·0.05·60 = 0.9 across but
  // 0.6 down): still hard; with 0.1 both pass and the edge softens.
  for (float blur : {0.0f, 0.05f}) {
    cv::Mat hard(40, 60, CV_8UC1, cv::Scalar(0));
    drawVignetteMask(hard, 0.5f, blur, 1.0f);
    EXPECT_EQ(cv::countNonZero((hard != 0) & (hard != 255)), 0) << blur;
  }
  cv::Mat soft(40, 60, CV_8UC1, cv::Scalar(0));
  drawVignetteMask(soft, 0.5f, 0.1f, 1.0f);
  EXPECT_GT(cv::countNonZero((soft != 0) & (soft != 255)), 100);
  cv::Mat empty;
  expectThrows([&] { drawVignetteMask(empty, 0.5f, 0, 1); }, "drawVignetteMask: maskMat.empty()");
}

TEST(ContourShapes, SuperShapeAndRoseAreClosedContours) {
  // m = 4 with equal exponents 2: a circle of radius 10 (a = b = 10).
  cv::Mat circle(40, 40, CV_8UC1, cv::Scalar(0));
  drawSuperShape(circle, 20, 20, 4, 10, 10, 2, 2, 2);
  EXPECT_EQ(circle.at<uchar>(30, 20), 255);  // angle 0 lies below the centre
  EXPECT_EQ(circle.at<uchar>(20, 10), 255);
  EXPECT_EQ(circle.at<uchar>(20, 20), 0);
  cv::Mat filled = circle.clone();
  cv::floodFill(filled, cv::Point(20, 20), 255, nullptr, 0, 0, 4);
  EXPECT_EQ(filled.at<uchar>(0, 0), 0);  // the contour is closed
  cv::Mat rose(60, 60, CV_8UC1, cv::Scalar(0));
  drawRose(rose, 30, 30, 20, 2);
  EXPECT_EQ(rose.at<uchar>(30, 30), 255);  // every petal starts at the centre
  EXPECT_GT(cv::countNonZero(rose), 100);
  cv::Mat flipped;
  cv::flip(rose, flipped, -1);
  EXPECT_LE(cv::countNonZero(flipped != rose), cv::countNonZero(rose) / 4);
}

TEST(LensAperture, DiscPolygonRoundBladesAndStrongCurvature) {
  const int side = 101, c = 50;
  const float scale = 0.8f;  // R = 40
  const cv::Mat disc = lens(side, 0, 0.0f, 0.0f, 0.0f, scale);
  EXPECT_NEAR(cv::countNonZero(disc), CV_PI * 40 * 40, 200);
  EXPECT_EQ(cv::countNonZero((disc != 0) & (disc != 255)), 0);  // edge 0: flat
  EXPECT_EQ(disc.at<uchar>(c, c + 39), 255);
  EXPECT_EQ(disc.at<uchar>(c, c + 42), 0);
  // Six straight blades: a hexagon whose first vertex lies at x = c − R on
  // the centre's row (its 1-pixel outline eroded away).
  const cv::Mat hex = lens(side, 6, 0.0f, 0.0f, 0.0f, scale);
  EXPECT_NEAR(cv::countNonZero(hex), 1.5 * std::sqrt(3.0) * 40 * 40, 250);
  EXPECT_EQ(hex.at<uchar>(c, c - 38), 255);
  EXPECT_EQ(hex.at<uchar>(c, c - 41), 0);
  EXPECT_EQ(hex.at<uchar>(c - 38, c), 0);  // an edge, not a vertex, above the centre
  // κ = 100: the round opening (eroded by one pixel).
  cv::Mat erodedDisc;
  cv::erode(disc, erodedDisc, cv::Mat::ones(3, 3, CV_8U));
  EXPECT_EQ(cv::countNonZero(lens(side, 6, 1.005f, 0.0f, 0.0f, scale) != erodedDisc), 0);
  // Strongly bulging blades lie between the hexagon and the disc (their
  // arcs are drawn 2 pixels inside), hollow ones inside the hexagon.
  const int bulging = cv::countNonZero(lens(side, 6, 0.9f, 0.0f, 0.0f, scale));
  const int hollow = cv::countNonZero(lens(side, 6, -0.3f, 0.0f, 0.0f, scale));
  EXPECT_GT(bulging, cv::countNonZero(hex));
  EXPECT_LT(bulging, cv::countNonZero(disc));
  EXPECT_LT(hollow, cv::countNonZero(hex));
  EXPECT_GT(hollow, 0);
  // A curvature too strong for the chord (radius below half of it) still
  // draws a closed opening: arcs of half a side's radius round the sides'
  // midpoints leave a star-shaped middle.
  const cv::Mat strong = lens(side, 6, 8.0f, 0.0f, 0.0f, scale);
  EXPECT_GT(cv::countNonZero(strong), 500);
  EXPECT_LT(cv::countNonZero(strong), cv::countNonZero(hex));
  EXPECT_EQ(strong.at<uchar>(c, c), 255);
  EXPECT_EQ(strong.at<uchar>(0, 0), 0);
  EXPECT_EQ(strong.at<uchar>(c, c - 30), 0);
  // Rotation turns the polygon: 30 degrees puts a vertex above the centre.
  EXPECT_EQ(lens(side, 6, 0.0f, 30.0f, 0.0f, scale).at<uchar>(c - 38, c), 255);
}

TEST(LensAperture, SoftEdgeProfiles) {
  const int side = 101, c = 50;
  // Edge 1: a cone, 255 at the centre, near 0 at the rim.
  const cv::Mat cone = lens(side, 0, 0.0f, 0.0f, 1.0f, 0.8f);
  EXPECT_EQ(cone.at<uchar>(c, c), 255);
  EXPECT_LE(cone.at<uchar>(c, c + 39), 20);
  EXPECT_GT(cone.at<uchar>(c, c + 20), 100);
  EXPECT_EQ(cone.at<uchar>(0, 0), 0);
  // Edge −1: a ring about 71 at the rim falling inward to 0.
  const cv::Mat ring = lens(side, 0, 0.0f, 0.0f, -1.0f, 0.8f);
  int rim = side - 1;
  while (rim > c && ring.at<uchar>(c, rim) == 0) --rim;
  EXPECT_EQ(rim, c + 40);
  EXPECT_GE(ring.at<uchar>(c, rim), 62);
  EXPECT_LE(ring.at<uchar>(c, rim), 71);
  EXPECT_EQ(ring.at<uchar>(c, c), 0);
  EXPECT_GT(ring.at<uchar>(c, c + 39), ring.at<uchar>(c, c + 35));
  EXPECT_EQ(ring.at<uchar>(0, 0), 0);
  // The profile itself on a filled square: outside stays 0.
  cv::Mat sq(21, 21, CV_8UC1, cv::Scalar(0));
  sq(cv::Rect(5, 5, 11, 11)).setTo(255);
  apertureSoftEdge(sq, 0.25f);  // 255·D + 127.5
  EXPECT_EQ(sq.at<uchar>(10, 10), 255);
  EXPECT_EQ(sq.at<uchar>(2, 2), 0);
  EXPECT_NEAR(sq.at<uchar>(5, 10), 128 + 255 / 6, 3);
}

TEST(ModifierAperture, NormalisedSoftRotated) {
  // A bar across the centre, rotated by 90 degrees, stands upright.
  cv::Mat bar(41, 41, CV_16SC1, cv::Scalar(0));
  bar(cv::Rect(5, 17, 31, 7)).setTo(32767);
  drawModifierAperture(bar, 90.0f, 0.0f);
  double lo = 0, hi = 0;
  cv::minMaxLoc(bar, &lo, &hi);
  EXPECT_NEAR(hi, 32640, 200);  // cubic interpolation may overshoot a little
  EXPECT_GT(bar.at<short>(8, 20), 30000);
  EXPECT_LT(std::abs(bar.at<short>(20, 8)), 500);
  // 45 degrees leaves the corners that no source pixel reaches as they were
  // (here an isolated dot of the custom shape).
  cv::Mat box(41, 41, CV_16SC1, cv::Scalar(0));
  box(cv::Rect(10, 10, 21, 21)).setTo(32767);
  box.at<short>(0, 0) = 32767;
  drawModifierAperture(box, 45.0f, 0.0f);
  EXPECT_EQ(box.at<short>(0, 0), 32767);
  EXPECT_EQ(box.at<short>(20, 20), 32640);
  EXPECT_GT(box.at<short>(8, 20), 30000);  // towards a corner of the turned square
  cv::Mat bytes(5, 5, CV_8UC1);
  expectThrows([&] { drawModifierAperture(bytes, 0, 0); }, "drawModifierAperture - aperture.type() != CV_16SC1");
}
