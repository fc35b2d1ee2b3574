// Posterize, the gradient maps into RGB and HSV, the curve mixer and the
// serial mask blends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"

namespace {

using Planes = std::vector<cv::Mat>;

cv::Mat ramp() {  // every value 0..32767 once, 128 x 256
  cv::Mat m(128, 256, CV_16SC1);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x) m.at<short>(y, x) = (short)(256 * y + x);
  return m;
}
int at(const cv::Mat& m, int v) { return m.at<short>(v / 256, v % 256); }

}  // namespace

TEST(Posterize, BandsAndTheirValues) {
  const cv::Mat src = ramp();
  const struct {
    int levels;
    std::vector<std::pair<int, int>> probes;
  } cases[] = {
      {2, {{0, 10922}, {16382, 10922}, {16383, 21844}, {32766, 21844}, {32767, 32767}}},
      {1, {{0, 16383}, {32766, 16383}, {32767, 32767}}},
      {4, {{8190, 6553}, {8191, 13106}, {24575, 26213}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    cv::Mat dst;
    ASSERT_EQ(posterizePlane(src, dst, c.levels, 0, 1), 0);
    for (const auto& p : c.probes) EXPECT_EQ(at(dst, p.first), p.second) << p.first;
  }
  for (int bad : {0, -1, 40000}) {
    cv::Mat dst(src.size(), CV_16SC1, cv::Scalar(9));
    try {
      posterizePlane(src, dst, bad, 0, 1);
      ADD_FAILURE() << bad << " levels accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, "posterizePlane - levels < 1 || levels > 32767");
    }
    EXPECT_EQ(cv::countNonZero(dst != 9), 0);
  }
  cv::Mat dst;
  EXPECT_THROW(posterizePlane(src, dst, 3, 1, 0), const char*);
}

// With whiteInTopBand 32767 takes the top band's value and nothing else
// changes: on a plane mapped directly and on one mapped through the table of
// every value (65536 pixels or more), and blurred (mapped in place).
TEST(Posterize, WhiteCanJoinTheTopBand) {
  cv::Mat big;
  cv::repeat(ramp(), 2, 1, big);
  for (const cv::Mat& src : {ramp(), big})
    for (const float smoothness : {0.f, 1.f}) {
      SCOPED_TRACE(::testing::Message() << src.total() << " pixels, smoothness " << smoothness);
      cv::Mat white, top;
      posterizePlane(src, white, 4, smoothness, 1);
      posterizePlane(src, top, 4, smoothness, 1, true);
      if (smoothness == 0.f) {
        EXPECT_EQ(cv::countNonZero(white == 32767), (int)src.total() / 32768);
      }
      cv::Mat expected = white.clone();
      expected.setTo(26213, white == 32767);
      EXPECT_TRUE(samePlane(top, expected));
    }
}

TEST(Posterize, SmoothingAboveTheThreshold) {
  const cv::Mat flat(200, 200, CV_16SC1, cv::Scalar(20000));
  cv::Mat plain, tiny, smooth;
  posterizePlane(flat, plain, 2, 0, 1);
  posterizePlane(flat, tiny, 2, 0.02f, 4);  // sigma 0.075: no blur
  posterizePlane(flat, smooth, 2, 1, 1);    // sigma 15 with a zero border
  EXPECT_TRUE(samePlane(plain, tiny));
  EXPECT_EQ(plain.at<short>(0, 0), 21844);
  EXPECT_EQ(smooth.at<short>(100, 100), 21844);  // the middle keeps its band
  EXPECT_EQ(smooth.at<short>(0, 0), 10922);    // the edge darkens into the band below
}

TEST(QuadTone, StopsCurvesAndOrder) {
  Planes src = {ramp()}, dst;
  const float red[] = {1}, green[] = {0.5f}, blue[] = {0}, pos[] = {0.5f};
  ASSERT_EQ(quadToneMap(src, dst, red, green, blue, pos, 1), 0);
  // Black at 0, the colour from 0.5 (16383.5 rounds to 16384) to 1.
  EXPECT_EQ(at(dst[0], 0), 0);
  EXPECT_EQ(at(dst[1], 0), 0);
  for (int v : {16384, 20000, 32767}) {
    EXPECT_EQ(at(dst[0], v), 32767);
    EXPECT_EQ(at(dst[1], v), 16384);
    EXPECT_EQ(at(dst[2], v), 0);
  }
  EXPECT_EQ(at(dst[0], 8192), 16384);
  // Stops in either order give one result.
  const float r2[] = {0.9f, 0.1f}, g2[] = {0.2f, 0.7f}, b2[] = {0.4f, 0.3f}, p2[] = {0.8f, 0.2f};
  const float r3[] = {0.1f, 0.9f}, g3[] = {0.7f, 0.2f}, b3[] = {0.3f, 0.4f}, p3[] = {0.2f, 0.8f};
  Planes a, b;
  quadToneMap(src, a, r2, g2, b2, p2, 2);
  quadToneMap(src, b, r3, g3, b3, p3, 2);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(a[k], b[k])) << k;
  // The source plane may be the first destination plane.
  Planes shared = {ramp(), cv::Mat(), cv::Mat()};
  quadToneMap(shared, shared, r2, g2, b2, p2, 2);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(shared[k], a[k])) << k;
  EXPECT_THROW(quadToneMap(src, dst, red, green, blue, pos, 0), const char*);
}

TEST(ToneMap, HueTakesTheShortWayThroughTheSeam) {
  Planes src = {cv::Mat(), cv::Mat(), ramp()}, dst;
  const float hue[] = {0.9f, 0.1f}, sat[] = {0.5f, 0.5f}, light[] = {0.2f, 0.8f}, pos[] = {0.0f, 1.0f};
  ASSERT_EQ(toneMapPlanes(src, dst, hue, sat, light, pos, 2), 0);
  // The source plane is capped: its 32767 is 32766 now.
  EXPECT_EQ(at(src[2], 32767), 32766);
  // From 0.9 up to the top at the midpoint, then on from 0 to 0.1.
  EXPECT_EQ(at(dst[0], 0), 29490);
  EXPECT_GT(at(dst[0], 16000), 32000);
  EXPECT_LT(at(dst[0], 16500), 200);
  for (int v = 0; v < 32767; v += 97) {
    const int h = at(dst[0], v);
    EXPECT_TRUE(h >= 29490 || h <= 3277) << v << " -> " << h;
  }
  EXPECT_EQ(at(dst[1], 12345), 16384);
  EXPECT_NEAR(at(dst[2], 16383), 16384, 1);
  // Without stops at the ends: black at 0 and white at 1.
  Planes mid = {cv::Mat(), cv::Mat(), ramp()};
  const float h1[] = {0.3f}, s1[] = {1}, l1[] = {0.5f}, p1[] = {0.5f};
  ASSERT_EQ(toneMapPlanes(mid, dst, h1, s1, l1, p1, 1), 0);
  EXPECT_EQ(at(dst[2], 0), 0);
  EXPECT_EQ(at(dst[2], 32766), 32766);
  EXPECT_EQ(at(dst[1], 0), 0);
}

TEST(CurveMixer, IdentityThirdsAndSaturation) {
  const cv::Mat a = ramp(), b = 32767 - ramp(), c(128, 256, CV_16SC1, cv::Scalar(9000));
  const Planes src = {a, b, c};
  const float in[] = {0, 1}, out[] = {0, 1};
  Planes dst;
  ASSERT_EQ(mixPlanesByCurves(src, dst, 2, in, out, 2, in, out, 2, in, out, 1.0f / 3.0f), 0);
  cv::Mat mean;
  cv::Mat sum = cv::Mat(a.size(), CV_32F, cv::Scalar(0));
  for (const cv::Mat& p : src) cv::add(sum, p, sum, cv::noArray(), CV_32F);
  sum /= 3;
  sum.convertTo(mean, CV_16S);
  EXPECT_LE(cv::norm(dst[0], mean, cv::NORM_INF), 3);
  ASSERT_EQ(mixPlanesByCurves(src, dst, 2, in, out, 2, in, out, 2, in, out, 1.0f), 0);
  EXPECT_EQ(at(dst[0], 32000), 32767);
  // A curve without points adds nothing.
  ASSERT_EQ(mixPlanesByCurves(src, dst, 2, in, out, 0, in, out, 0, in, out, 0.5f), 0);
  EXPECT_NEAR(at(dst[0], 20000), 10000, 1);
  EXPECT_THROW(mixPlanesByCurves(src, dst, -1, in, out, 2, in, out, 2, in, out, 1), const char*);
}

TEST(SerialMaskBlends, MatchTheParallelBlend) {
  const cv::Mat top = ramp(), mask(128, 256, CV_8UC1);
  cv::randu(mask, 0, 256);
  cv::Mat a(128, 256, CV_16SC1, cv::Scalar(12345)), b = a.clone();
  maskBlend(top, a, mask);
  maskBlendSerial(top, b, mask);
  EXPECT_TRUE(samePlane(a, b));
  cv::Mat plane = ramp(), m255(128, 256, CV_8UC1, cv::Scalar(255)), m0(128, 256, CV_8UC1, cv::Scalar(0));
  maskBlendToValue(plane, 777, m255);
  EXPECT_TRUE(samePlane(plane, ramp()));
  maskBlendToValue(plane, 777, m0);
  EXPECT_EQ(cv::countNonZero(plane != 777), 0);
}
