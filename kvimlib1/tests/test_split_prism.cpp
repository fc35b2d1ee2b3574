// Split-prism and diffusion pieces: the three blends, the shifted copy,
// facet centres on a ring and a line, the label map and the midpoint
// splitter.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_record_fixture.h"
#include "effecta/splitPrism.h"

// Each table row runs on constant 5 x 7 planes, so one number describes the whole result and the
// count of differing pixels must be zero. The plane b is the second input of the two blends and
// receives the output, while the power curve reads a and writes b, which is why its rows leave b
// and the mask at 0.
TEST(PrismBlends, PerElementResults) {
  const struct {
    const char* name;
    int which;  // 0 split, 1 diffusion, 2 power curve
    short a, b;
    uchar m;
    float exponent;
    short want;
  } cases[] = {{"split, zero mask keeps b", 0, 20000, 1234, 0, 0, 1234},
               {"split, full mask saturates", 0, 20000, 20000, 255, 0, 32767},
               {"split, half mask adds half", 0, 10000, 100, 128, 0, 5120},
               {"diffusion, full mask takes a", 1, 7000, 100, 255, 0, 7000},
               {"diffusion, zero mask keeps b", 1, 7000, 100, 0, 0, 100},
               {"diffusion, mask 128", 1, 0, 255, 128, 0, 127},
               {"power 1 copies", 2, 12345, 0, 0, 1.0f, 12345},
               {"power 2", 2, 16384, 0, 0, 2.0f, 8192},
               {"power 0.5", 2, 8192, 0, 0, 0.5f, 16384},
               {"power of a negative sample", 2, -100, 0, 0, 0.5f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat a(5, 7, CV_16SC1, cv::Scalar(c.a)), mask(5, 7, CV_8UC1, cv::Scalar(c.m));
    cv::Mat b(5, 7, CV_16SC1, cv::Scalar(c.b));
    // The split blend adds the masked part of a to b: 10000 * 128 / 255 + 100 is 5119.6, stored as
    // 5120, and 20000 + 20000 stops at 32767. The diffusion blend is a weighted mean, so 255 under
    // mask 128 leaves 255 * 127 / 255 = 127.
    const int rc = c.which == 0   ? splitAlphaBlend16s(a, b, mask)
                   : c.which == 1 ? diffusionAlphaBlend16s(a, b, mask)
                                  : diffusionCorrection16s(a, b, c.exponent);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cv::countNonZero(b != c.want), 0) << b.at<short>(0, 0);
  }
  // A plane large enough for the table form gives the per-pixel results.
  cv::Mat ramp(300, 300, CV_16SC1), small(10, 10, CV_16SC1);
  // The ramp runs from 0 to 32767 over the 90000 pixels. The product needs 64 bits, since 89999 *
  // 32767 is about 2.9 billion and overflows a 32-bit int.
  for (int i = 0; i < 90000; ++i) ramp.at<short>(i / 300, i % 300) = (short)((int64_t)i * 32767 / 89999);
  cv::Mat big = ramp.clone();
  diffusionCorrection16s(ramp, big, 1.7f);
  for (int i = 0; i < 90000; i += 997) {
    // The one-pixel view already has the right size and type, so copyTo writes into small itself
    // instead of allocating. Only pixel (0, 0) of small is set and compared; the correction then
    // runs in place on the small plane.
    ramp(cv::Rect(i % 300, i / 300, 1, 1)).copyTo(small(cv::Rect(0, 0, 1, 1)));
    diffusionCorrection16s(small, small, 1.7f);
    ASSERT_EQ(small.at<short>(0, 0), big.at<short>(i / 300, i % 300)) << i;
  }
  // The mask is one row short of the planes, and a size mismatch must be thrown as a C string.
  cv::Mat tooSmall(4, 7, CV_8UC1), b2(5, 7, CV_16SC1);
  EXPECT_THROW(splitAlphaBlend16s(cv::Mat(5, 7, CV_16SC1), b2, tooSmall), const char*);
}

TEST(PrismShift, MovesPToQWithZeroOutside) {
  cv::Mat src(20, 30, CV_16SC1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) src.at<short>(y, x) = (short)(100 * x + y);
  // The -1 fill appears nowhere in the source, so a pixel the shift fails to write shows up in the
  // comparison.
  cv::Mat same(20, 30, CV_16SC1, cv::Scalar(-1));
  shiftImageRemap(src, same, cv::Point2d(4, 5), cv::Point2d(4, 5));
  EXPECT_TRUE(samePlane(same, src));
  cv::Mat moved(20, 30, CV_16SC1, cv::Scalar(-1));
  // Moving (0, 0) to (10, 0) makes output column x hold source column x - 10. Columns 0 to 9 have
  // no source and must become 0 instead of keeping -1.
  shiftImageRemap(src, moved, cv::Point2d(0, 0), cv::Point2d(10, 0));
  EXPECT_EQ(cv::countNonZero(moved.colRange(0, 10)), 0);
  EXPECT_TRUE(samePlane(moved.colRange(10, 30), src.colRange(0, 20)));
  // The destination's size sets the output's.
  cv::Mat wide(10, 40, CV_16SC1, cv::Scalar(-1));
  shiftImageRemap(src, wide, cv::Point2d(0, 0), cv::Point2d(0, 0));
  EXPECT_TRUE(samePlane(wide.colRange(0, 30), src.rowRange(0, 10)));
  EXPECT_EQ(cv::countNonZero(wide.colRange(30, 40)), 0);
}

TEST(PrismCentres, RingAndLineLayouts) {
  std::vector<double> ys(4), xs(4);
  // The y list comes first in the argument order. Four facets at radius 100 start straight along
  // +y at (500, 500) and advance by a quarter turn to (600, 400), (500, 300) and (400, 400).
  prismCentresAlongLine(ys, xs, cv::Point2d(500, 400), 100, 4, 0, 0);
  const double ringX[4] = {500, 600, 500, 400}, ringY[4] = {500, 400, 300, 400};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(xs[(size_t)i], ringX[i], 1e-9) << i;
    EXPECT_NEAR(ys[(size_t)i], ringY[i], 1e-9) << i;
  }
  // Odd count on a line at 30 degrees: the middle at the centre, spacing 40.
  std::vector<double> oy(5), ox(5);
  // The spacing applies to x alone and y follows with the sine of the angle, so this is not a
  // rotation: the last centre is (200 + 80, 100 + 0.5 * 80) = (280, 140).
  prismCentresAlongLine(oy, ox, cv::Point2d(200, 100), 40, 5, 30, 1);
  const double slope = std::sin(30 * CV_PI / 180);
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(ox[(size_t)i], 200 + 40.0 * (i - 2)) << i;
    EXPECT_DOUBLE_EQ(oy[(size_t)i], 100 + slope * 40.0 * (i - 2)) << i;
  }
  // Even count: half the spacing (truncated) steps from the centre.
  std::vector<double> ey(4), ex(4);
  prismCentresAlongLine(ey, ex, cv::Point2d(200, 100), 41, 4, 0, 2);
  // 41 / 2 truncates to 20, and the centres lie 20 and 40 to each side of 200. No facet sits on
  // the centre itself, which leaves a gap of 40 in the middle.
  const double evenX[4] = {160, 180, 220, 240};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(ex[(size_t)i], evenX[i]) << i;
    EXPECT_DOUBLE_EQ(ey[(size_t)i], 100) << i;
  }
  // A count of 0 must leave the list alone, which the -7 marker shows.
  std::vector<double> none = {-7.0}, none2 = {-7.0};
  prismCentresAlongLine(none, none2, cv::Point2d(1, 1), 5, 0, 0, 0);
  EXPECT_EQ(none[0], -7.0);
  std::vector<double> shortY(2), shortX(2);
  EXPECT_THROW(prismCentresAlongLine(shortY, shortX, cv::Point2d(1, 1), 5, 3, 0, 0), const char*);
}

TEST(PrismLabels, NearestFacetTiesToTheHighestIndex) {
  cv::Mat labels(20, 30, CV_8UC1, cv::Scalar(99));
  // Both facets share one position, so every pixel is a tie and the whole map must hold 1. The
  // coordinates are passed as the y list and then the x list.
  voronoiLabelMap(20, 30, labels, 0, 2, {10.0, 10.0}, {15.0, 15.0});
  EXPECT_EQ(cv::countNonZero(labels != 1), 0);
  voronoiLabelMap(20, 30, labels, 0, 2, {10.0, 10.0}, {5.0, 25.0});
  EXPECT_EQ(labels.at<uchar>(3, 0), 0);
  EXPECT_EQ(labels.at<uchar>(3, 29), 1);
  EXPECT_EQ(labels.at<uchar>(3, 15), 1);  // equally near: the higher index
  voronoiLabelMap(20, 30, labels, 0, 0, {}, {});
  EXPECT_EQ(cv::countNonZero(labels), 0);
  // Labels are stored modulo 256.
  std::vector<double> ys(300, 1000.0), xs(300, 1000.0);
  // Facet 257 is the only one near the image, the others being at (1000, 1000). Its index is
  // stored as 257 - 256 = 1.
  ys[257] = 5;
  xs[257] = 5;
  voronoiLabelMap(20, 30, labels, 0, 300, ys, xs);
  EXPECT_EQ(labels.at<uchar>(5, 5), 1);
}

TEST(MidpointSplitter, SplitsUntilTheMinimumWithItsOwnSeed) {
  MidpointSplitter a(0.5, 7, 0), b(0.5, 7, 0), c(0.5, 8, 0);
  midpointSubdivide(a, cv::Point(0, 50), cv::Point(64, 50), 10.0f, 1.0f, true, 8);
  midpointSubdivide(b, cv::Point(0, 50), cv::Point(64, 50), 10.0f, 1.0f, true, 8);
  midpointSubdivide(c, cv::Point(0, 50), cv::Point(64, 50), 10.0f, 1.0f, true, 8);
  // Each level doubles the count: 64, 32, 16, 8 is three halvings, hence 2 * 2 * 2 = 8 segments.
  ASSERT_EQ(a.segments.size(), 8u);  // 64 halved until 8
  EXPECT_EQ(a.segments, b.segments);
  // Only the seed differs between a and c, so equal segments would mean that the seed has no
  // influence on the jitter.
  EXPECT_NE(a.segments, c.segments);
  EXPECT_EQ(a.segments.front()[0], 0);
  EXPECT_EQ(a.segments.back()[2], 64);
  for (size_t i = 1; i < a.segments.size(); ++i) {
    EXPECT_EQ(a.segments[i][0], a.segments[i - 1][2]);  // joined end to start
    EXPECT_GE(a.segments[i][1], 50);                     // jitter in [0, amplitude)
    EXPECT_LT(a.segments[i][1], 60);
  }
  EXPECT_DOUBLE_EQ(a.divisor, 2.0);
  // Along y, and a minimum of 0 counts as 1.
  MidpointSplitter v(0.0, 1, 0);
  midpointSubdivide(v, cv::Point(3, 0), cv::Point(3, 4), 0.0f, 1.0f, false, 0);
  // With a minimum of 1, a length of 4 is halved twice into 4 segments. The amplitude of 0 keeps x
  // at 3 throughout.
  EXPECT_EQ(v.segments.size(), 4u);
  for (const auto& s : v.segments) EXPECT_EQ(s[0], 3);
}
