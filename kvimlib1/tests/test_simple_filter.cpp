// CSimpleFilter: the extreme filter and its local extremes, the median on
// 8-bit codes (explicit and automatic spans), and the bilateral form.

#include "kvdeblurcv/SimpleFilter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// The window maximum (or minimum) over the clipped (2r + 1) square, by brute
// force, the frame copied.
cv::Mat bruteExtreme(const cv::Mat& img, int r, bool maximum) {
  cv::Mat out = img.clone();
  for (int y = 1; y < img.rows - 1; ++y)
    for (int x = 1; x < img.cols - 1; ++x) {
      float best = img.at<float>(y, x);
      for (int v = std::max(0, y - r); v <= std::min(img.rows - 1, y + r); ++v)
        for (int u = std::max(0, x - r); u <= std::min(img.cols - 1, x + r); ++u)
          best = maximum ? std::max(best, img.at<float>(v, u)) : std::min(best, img.at<float>(v, u));
      out.at<float>(y, x) = best;
    }
  return out;
}

bool bitEqual(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

// Values k/8: every step of the filter is exact in single precision.
cv::Mat dyadicPlane(int rows, int cols, unsigned seed) {
  cv::Mat m = randomPlane(rows, cols, seed, 0, 8);
  for (float& v : cv::Mat_<float>(m)) v = std::floor(v) / 8.f;
  return m;
}

TEST(LocalExtremes, DirectWindowEqualsRepeatedPassesAndTheClippedWindow) {
  const cv::Mat img = randomPlane(40, 37, 1);
  for (int r : {1, 2, 5, 30}) {
    cv::Mat maxR, minR, maxD, minD;
    CSimpleFilter::localExtremes(img, r, maxR, minR, true);
    CSimpleFilter::localExtremes(img, r, maxD, minD, false);
    EXPECT_TRUE(bitEqual(maxR, maxD)) << r;
    EXPECT_TRUE(bitEqual(minR, minD)) << r;
    EXPECT_TRUE(bitEqual(maxR, bruteExtreme(img, r, true))) << r;
    EXPECT_TRUE(bitEqual(minR, bruteExtreme(img, r, false))) << r;
  }
}

TEST(ExtremeFilter, NoOpSettingsLeaveThePlaneBitForBit) {
  const cv::Mat img = randomPlane(20, 20, 2);
  const struct { int radius; float strength; } cases[] = {{0, 1.f}, {-1, 1.f}, {1, 0.01f}, {2, 0.f}, {1, NAN}};
  for (const auto& c : cases) {
    cv::Mat m = img.clone();
    CSimpleFilter::extremeFilter(m, c.radius, c.strength);
    EXPECT_TRUE(bitEqual(m, img)) << c.radius << " " << c.strength;
  }
  cv::Mat twoRows = randomPlane(2, 10, 3), copy = twoRows.clone();
  CSimpleFilter::extremeFilter(twoRows, 2, 1.f);  // no interior
  EXPECT_TRUE(bitEqual(twoRows, copy));
}

TEST(ExtremeFilter, FullStrengthGivesTheNearerExtremeTiesToTheMaximum) {
  const cv::Mat img = dyadicPlane(30, 31, 4);
  cv::Mat out = img.clone();
  CSimpleFilter::extremeFilter(out, 2, 1.f);
  const cv::Mat hi = bruteExtreme(img, 2, true), lo = bruteExtreme(img, 2, false);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      const float v = img.at<float>(y, x), h = hi.at<float>(y, x), l = lo.at<float>(y, x);
      EXPECT_EQ(out.at<float>(y, x), h - v > v - l ? l : h) << y << "," << x;
    }
  // A pixel half-way between its extremes goes up.
  cv::Mat tie = (cv::Mat_<float>(3, 3) << 0.25f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
  CSimpleFilter::extremeFilter(tie, 1, 1.f);
  EXPECT_EQ(tie.at<float>(1, 1), 0.75f);
}

TEST(ExtremeFilter, TheFrameNeverChanges) {
  const cv::Mat img = randomPlane(25, 18, 5);
  cv::Mat out = img.clone();
  CSimpleFilter::extremeFilter(out, 3, 0.5f);
  for (const cv::Rect& edge : {cv::Rect(0, 0, 18, 1), cv::Rect(0, 24, 18, 1), cv::Rect(0, 0, 1, 25),
                               cv::Rect(17, 0, 1, 25)})
    EXPECT_TRUE(bitEqual(out(edge), img(edge))) << edge;
  EXPECT_FALSE(bitEqual(out, img));
  cv::Mat bytes(8, 8, CV_8UC1, cv::Scalar(3));
  EXPECT_EQ(thrownText([&] { CSimpleFilter::extremeFilter(bytes, 1, 0.5f); }),
            "CSimpleFilter::extremeFilter - input image is not 32FC1");
}

TEST(MedianFilter, ExplicitSpanIsCodedAboutZero) {
  // A constant plane keeps its code through the median; the value comes back
  // from the code: x·s + 128 rounded and clipped, back (code − 128)/s.
  const float s = 255.f / 0.6f;
  const struct { float in, out; } cases[] = {
      {0.f, 0.f},                        // code 128, exactly 0
      {0.3f, 127.f / s},                 // code 255
      {0.5f, 127.f / s},                 // clipped
      {-0.5f, -128.f / s},               // clipped to code 0
      {0.1f, std::nearbyint(0.1f * s) / s},
  };
  for (const auto& c : cases) {
    cv::Mat m(9, 9, CV_32FC1, cv::Scalar(c.in));
    CSimpleFilter::medianFilter(m, 1, -0.3f, 0.3f);
    EXPECT_NEAR(m.at<float>(4, 4), c.out, 1e-6) << c.in;
    if (c.in == 0.f) {
      EXPECT_EQ(m.at<float>(4, 4), 0.f);
    }
  }
  // An isolated spike goes.
  cv::Mat spike(9, 9, CV_32FC1, cv::Scalar(0));
  spike.at<float>(4, 4) = 0.2f;
  CSimpleFilter::medianFilter(spike, 1, -0.3f, 0.3f);
  EXPECT_EQ(cv::countNonZero(spike), 0);
}

TEST(MedianFilter, AutomaticSpanCodesFromTheLowEnd) {
  // A plane of 0.2 … 1.0: coded about zero it would clip above 0.6.
  const cv::Mat img = randomPlane(64, 64, 6, 0.2, 1.0);
  cv::Mat out = img.clone(), expected;
  CSimpleFilter::medianFilter(out, 1, 1.f, 1.f);
  cv::medianBlur(img, expected, 3);
  double mn, mx;
  cv::minMaxLoc(img, &mn, &mx);
  EXPECT_LE(maxAbsDiff(out, expected), (mx - mn) / 255.0 + 1e-6);

  cv::Mat flat(10, 10, CV_32FC1, cv::Scalar(0.37f)), copy = flat.clone();
  CSimpleFilter::medianFilter(flat, 2, 0.f, 0.f);
  EXPECT_TRUE(bitEqual(flat, copy));
  CSimpleFilter::medianFilter(flat, 1.f, 1.f, 0.5f, 0.5f);  // the bilateral form too
  EXPECT_TRUE(bitEqual(flat, copy));
}

TEST(MedianFilter, ThrownTexts) {
  cv::Mat f(8, 8, CV_32FC1, cv::Scalar(0)), bytes(8, 8, CV_8UC1, cv::Scalar(0));
  const std::string type = "CSimpleFilter::medianFilter - input image is not 32FC1";
  EXPECT_EQ(thrownText([&] { CSimpleFilter::medianFilter(f, 0, -0.3f, 0.3f); }),
            "CSimpleFilter::medianFilter - radius < 1");
  EXPECT_EQ(thrownText([&] { CSimpleFilter::medianFilter(bytes, 0, -0.3f, 0.3f); }), type);  // type first
  EXPECT_EQ(thrownText([&] { CSimpleFilter::medianFilter(bytes, 1.f, 1.f, 0.f, 1.f); }), type);
  cv::Mat small = randomPlane(6, 20, 7);
  EXPECT_EQ(thrownText([&] { CSimpleFilter::medianFilter(small, 0.1f, 2.f, 0.f, 1.f); }),
            "CSimpleFilter::medianFilter - image smaller than the kernel");
}

TEST(BilateralForm, KernelSizes) {
  const struct { float sigma; int k; } cases[] = {{0.5f, 3}, {1.f, 5}, {2.f, 7}, {0.f, 1}, {-3.f, 1}, {NAN, 1}};
  for (const auto& c : cases) EXPECT_EQ(CSimpleFilter::bilateralKernelSize(c.sigma), c.k) << c.sigma;
}

TEST(BilateralForm, SmoothsFlatAreasKeepsEdgesAndStrips) {
  // A step from 0.2 to 0.8 with a little noise.
  cv::Mat img = randomPlane(40, 40, 8, -0.01, 0.01);
  img(cv::Rect(0, 0, 20, 40)) += 0.2;
  img(cv::Rect(20, 0, 20, 40)) += 0.8;
  cv::Mat out = img.clone();
  CSimpleFilter::medianFilter(out, 0.05f, 2.f, 0.f, 1.f);  // k 7, strips of 3
  cv::Scalar meanIn, sdIn, meanOut, sdOut;
  cv::meanStdDev(img(cv::Rect(5, 5, 10, 30)), meanIn, sdIn);
  cv::meanStdDev(out(cv::Rect(5, 5, 10, 30)), meanOut, sdOut);
  EXPECT_LT(sdOut[0], 0.5 * sdIn[0]);
  EXPECT_NEAR(meanOut[0], 0.2, 0.005);
  EXPECT_NEAR(out.at<float>(20, 18), 0.2, 0.01);  // the edge stays sharp
  EXPECT_NEAR(out.at<float>(20, 21), 0.8, 0.01);
  // The strips keep their quantised values: code round(255·x), back code/255.
  for (int x : {0, 2, 37, 39}) {
    const float v = img.at<float>(20, x);
    EXPECT_NEAR(out.at<float>(20, x), std::nearbyint(v * 255.f) / 255.f, 1e-6) << x;
  }
}

}  // namespace
