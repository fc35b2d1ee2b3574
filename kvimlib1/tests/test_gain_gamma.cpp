// Ten-point gamma curve and the L*a*b* lightness.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "kvbasecv/GainGamma.h"

namespace {

struct GammaCase {
  const char* name;
  float gamma, inMax, outMax, in, out, tol;
};

// Expected values follow the ten-point curve, not the exact power: 0.5
// squared lands between the points 4/9 and 5/9, and the last level is raised
// by 0.0000001, so inMax maps a hair below outMax.
const GammaCase kGammaCases[] = {
    {"2.0 between points", 2.0f, 1.0f, 1.0f, 0.5f, 0.2530864f, 2e-6f},
    {"2.0 with inMax 255", 2.0f, 255.0f, 1.0f, 127.5f, 0.2530864f, 2e-6f},
    {"0.5 samples the inverse curve", 0.5f, 1.0f, 1.0f, 0.25f, 0.4969136f, 2e-6f},
    {"a point maps exactly", 2.0f, 1.0f, 1.0f, 1.0f / 3.0f, 1.0f / 9.0f, 1e-6f},
    {"inMax to a hair below outMax", 2.0f, 1.0f, 255.0f, 1.0f, 254.99994f, 3e-5f},
    {"above inMax clamped", 2.0f, 1.0f, 255.0f, 1.7f, 254.99994f, 3e-5f},
    {"below 0 clamped", 2.0f, 1.0f, 255.0f, -0.2f, 0.0f, 0.0f},
    {"0 stays 0", 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
};

TEST(GammaCorrect, TableOfValues) {
  for (const GammaCase& c : kGammaCases) {
    cv::Mat m(2, 3, CV_32FC1, cv::Scalar(c.in));
    correct(m, c.gamma, c.inMax, c.outMax);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.at<float>(i / 3, i % 3), c.out, c.tol) << c.name;
  }
  cv::Mat top(1, 1, CV_32FC1, cv::Scalar(1.0f));
  correct(top, 2.0f, 1.0f, 255.0f);
  EXPECT_LT(top.at<float>(0, 0), 255.0f);
}

TEST(GammaCorrect, NearOneLeavesTheImageBitForBit) {
  for (float gamma : {1.0005f, 0.9995f, 1.0f}) {
    cv::Mat m(3, 4, CV_32FC1);
    cv::randu(m, -1.0f, 3.0f);
    const cv::Mat before = m.clone();
    correct(m, gamma, 1.0f, 255.0f);
    EXPECT_EQ(std::memcmp(m.data, before.data, m.total() * sizeof(float)), 0) << gamma;
  }
}

// A view inside a larger matrix: the curve runs over the view with its row
// step, and the rest stays.
TEST(GammaCorrect, WorksOnAView) {
  cv::Mat whole(5, 6, CV_32FC1, cv::Scalar(0.5f));
  cv::Mat view = whole(cv::Rect(1, 1, 3, 2));
  correct(view, 2.0f, 1.0f, 1.0f);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool in = x >= 1 && x < 4 && y >= 1 && y < 3;
      EXPECT_NEAR(whole.at<float>(y, x), in ? 0.2530864f : 0.5f, 2e-6f) << x << "," << y;
    }
}

// ---- lightness -------------------------------------------------------------------------

cv::Mat pixels(std::initializer_list<cv::Vec3f> px) {
  cv::Mat m(1, (int)px.size(), CV_32FC3);
  int i = 0;
  for (const cv::Vec3f& p : px) m.at<cv::Vec3f>(0, i++) = p;
  return m;
}

TEST(LabLightness, LightnessAlone) {
  const cv::Mat rgb = pixels({{0, 0, 0}, {1, 1, 1}});
  cv::Mat dst(7, 7, CV_8UC1);  // re-made to the source's shape
  kvLabLightness32f(rgb, dst, 0.0f, 0.0f);
  ASSERT_EQ(dst.type(), CV_32FC1);
  ASSERT_EQ(dst.size(), rgb.size());
  EXPECT_NEAR(dst.at<float>(0, 0), 0.0f, 1e-3);
  EXPECT_NEAR(dst.at<float>(0, 1), 100.0f, 1e-2);
}

// The switches add a − 0.5 and b − 0.5; their sizes do not scale the terms.
TEST(LabLightness, SwitchedChromaTerms) {
  const cv::Mat rgb = pixels({{0.8f, 0.2f, 0.1f}, {0.1f, 0.3f, 0.9f}, {0.5f, 0.5f, 0.5f}});
  cv::Mat lab;
  cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
  struct Case {
    float addA, addB;
    bool a, b;
  } cases[] = {{0.2f, 0, true, false}, {5.0f, 0, true, false}, {0, -3.0f, false, true},
               {1, 1, true, true},     {0.00005f, 0, false, false}};
  for (const Case& c : cases) {
    cv::Mat dst;
    kvLabLightness32f(rgb, dst, c.addA, c.addB);
    for (int i = 0; i < rgb.cols; ++i) {
      const cv::Vec3f v = lab.at<cv::Vec3f>(0, i);
      const float want = v[0] + (c.a ? v[1] - 0.5f : 0.0f) + (c.b ? v[2] - 0.5f : 0.0f);
      EXPECT_NEAR(dst.at<float>(0, i), want, 1e-4) << c.addA << " " << c.addB << " pixel " << i;
    }
  }
}

TEST(LabLightness, EmptySourceLeavesDestination) {
  cv::Mat dst(2, 2, CV_8UC1, cv::Scalar(9));
  kvLabLightness32f(cv::Mat(), dst, 1.0f, 1.0f);
  EXPECT_EQ(dst.type(), CV_8UC1);
  EXPECT_EQ(dst.at<unsigned char>(1, 1), 9);
}

}  // namespace
