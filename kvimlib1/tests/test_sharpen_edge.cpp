// CSharpenEdge: the identities of neutral settings, the frame and the gain
// limit, the peak of the edge ratio half-way up a transition, the layers
// against a direct computation, and the refusals.

#include "kvdeblurcv/SharpenEdge.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

cv::Mat photoOrRandom(int n) {
  cv::Mat p = photoPlane("baboon.jpg", n);
  return p.empty() ? randomPlane(n, n, 7) : p;
}

// out = base + detail·(baseGain + edge term) from the kept planes, the edge
// term being edgeGain·ratio, limited to maxGain when given.
cv::Mat expectedOutput(const CSharpenEdge& s, float limit) {
  cv::Mat g = s.m_ratio * s.m_edgeGain;
  if (limit > 0) g = cv::min(g, limit);
  return s.m_base + s.m_detail.mul(g + s.m_baseGain);
}

TEST(SharpenEdge, NeutralSettingsReturnTheInput) {
  const cv::Mat in = photoOrRandom(64);
  // Gains as constructed: out = base + (in − base), for any radius.
  for (float radius : {0.f, 0.4f, 0.85f, 3.f}) {
    CSharpenEdge s(radius, 0.005f);
    cv::Mat out;
    EXPECT_EQ(s.Proc(in, out), 1);
    EXPECT_LT(maxAbsDiff(out, in), 1e-6) << radius;
  }
  // Radius 0.4 or less: no detail layer, whatever the gains (radius 0 is a
  // zero smoothing sigma for the range, which must not make NaN). The test
  // is made in double precision, where 0.4f lies above 0.4.
  for (float radius : {0.f, 0.25f, 0.3999f, -1.f}) {
    CSharpenEdge s(radius, 0.005f);
    s.m_edgeGain = 40.f;
    s.m_baseGain = 3.f;
    cv::Mat out;
    s.Proc(in, out);
    EXPECT_EQ(maxAbsDiff(out, in), 0.0) << radius;
    EXPECT_EQ(cv::countNonZero(s.m_detail), 0);
    EXPECT_TRUE(cv::checkRange(s.m_ratio)) << radius;
  }
  {
    CSharpenEdge s(0.4f, 0.005f);
    s.m_edgeGain = 40.f;
    cv::Mat out;
    s.Proc(in, out);
    EXPECT_GT(cv::countNonZero(s.m_detail), 0);
  }
  // A constant plane: E = 0 and the detail vanishes.
  const cv::Mat flat(20, 24, CV_32FC1, cv::Scalar(0.37));
  CSharpenEdge s(1.5f, 0.f);
  s.m_edgeGain = 50.f;
  s.m_baseGain = 4.f;
  cv::Mat out;
  s.Proc(flat, out);
  EXPECT_LT(maxAbsDiff(out, flat), 1e-6);
  EXPECT_EQ(cv::countNonZero(s.m_ratio), 0);
}

TEST(SharpenEdge, LayersRatioAndGainLimit) {
  const cv::Mat in = photoOrRandom(48);
  CSharpenEdge s(1.2f, 0.01f);
  s.m_edgeGain = 1e4f;
  s.m_baseGain = 2.f;
  cv::Mat out;
  s.Proc(in, out);
  EXPECT_EQ(s.m_width, 48);
  EXPECT_EQ(s.m_height, 48);
  // The base is a 7 × 7 Gaussian (σ = radius) away from a 3-pixel frame
  // that keeps the input; the detail is the rest.
  float k[7];
  double sum = 0;
  for (int i = 0; i < 7; ++i) sum += k[i] = (float)std::exp(-0.5 * (i - 3) * (i - 3) / (1.2f * 1.2f));
  cv::Mat k1 = cv::Mat(7, 1, CV_32FC1, k) / sum, base;
  cv::sepFilter2D(in, base, CV_32F, k1, k1);
  const cv::Rect inner(3, 3, 42, 42);
  EXPECT_LT(maxAbsDiff(s.m_base(inner), base(inner)), 1e-6);
  cv::Mat frame = s.m_base.clone();
  in(inner).copyTo(frame(inner));
  EXPECT_EQ(maxAbsDiff(frame, in), 0.0);
  EXPECT_LT(maxAbsDiff(s.m_detail, in - s.m_base), 1e-7);
  // On the 1-pixel frame E = 0: the gain is the base gain.
  for (int i = 0; i < 48; ++i)
    for (const cv::Point p : {cv::Point(i, 0), cv::Point(0, i), cv::Point(i, 47), cv::Point(47, i)}) {
      ASSERT_EQ(s.m_ratio.at<float>(p), 0.f);
      EXPECT_FLOAT_EQ(out.at<float>(p), s.m_base.at<float>(p) + 2.f * s.m_detail.at<float>(p));
    }
  // Gain limit: 98.9 limits the edge term, 99 and the default 1000 do not.
  const struct { float maxGain; float limit; } cases[] = {{98.9f, 98.9f}, {99.f, 0.f}, {1000.f, 0.f}};
  for (const auto& c : cases) {
    s.m_maxGain = c.maxGain;
    s.ApplyGains(out);
    EXPECT_LT(maxAbsDiff(out, expectedOutput(s, c.limit)), 1e-5) << c.maxGain;
    if (c.limit == 0) {
      EXPECT_GT(maxAbsDiff(out, expectedOutput(s, 98.9f)), 1e-3) << c.maxGain;
    }
  }
}

TEST(SharpenEdge, EdgeRatioPeaksHalfWayUpAStep) {
  // A vertical edge spread over three columns: 0.1, 0.5, 0.9 between 0 and 1.
  cv::Mat in(16, 16, CV_32FC1, cv::Scalar(0));
  in.colRange(9, 16).setTo(1.f);
  in.col(6).setTo(0.1f);
  in.col(7).setTo(0.5f);
  in.col(8).setTo(0.9f);
  CSharpenEdge s(1.f, 0.005f);
  s.m_edgeGain = 1.f;
  s.m_baseGain = 0.f;
  cv::Mat out;
  s.Proc(in, out);
  for (int row : {4, 8, 11}) {
    cv::Point peak;
    cv::minMaxLoc(s.m_ratio.row(row), nullptr, nullptr, nullptr, &peak);
    EXPECT_EQ(peak.x, 7) << row;
    EXPECT_GT(s.m_ratio.at<float>(row, 7), 2.f * s.m_ratio.at<float>(row, 6));
    EXPECT_GT(s.m_ratio.at<float>(row, 7), 2.f * s.m_ratio.at<float>(row, 8));
    EXPECT_EQ(s.m_ratio.at<float>(row, 2), 0.f);
  }
}

TEST(SharpenEdge, OutMayBeTheInputOrAView) {
  const cv::Mat in = photoOrRandom(40);
  CSharpenEdge a(1.f, 0.005f), b(1.f, 0.005f);
  a.m_edgeGain = b.m_edgeGain = 3.f;
  cv::Mat ref;
  a.Proc(in, ref);
  cv::Mat same = in.clone();
  b.Proc(same, same);
  EXPECT_EQ(maxAbsDiff(same, ref), 0.0);
  // A view of a larger plane is written in place.
  cv::Mat big(50, 50, CV_32FC1, cv::Scalar(-1)), view = big(cv::Rect(5, 5, 40, 40));
  const uchar* data = view.data;
  b.Proc(in, view);
  EXPECT_EQ(view.data, data);
  EXPECT_EQ(maxAbsDiff(view, ref), 0.0);
  EXPECT_EQ(big.at<float>(0, 0), -1.f);
}

TEST(SharpenEdge, RefusesOtherTypesAndSmallPlanes) {
  const struct { cv::Mat in; const char* text; } cases[] = {
      {cv::Mat(16, 16, CV_16SC1, cv::Scalar(1)), "CSharpenEdge::Proc - in.type() != 32FC1"},
      {cv::Mat(16, 16, CV_32FC3, cv::Scalar(0.5)), "CSharpenEdge::Proc - in.type() != 32FC1"},
      {cv::Mat(), "CSharpenEdge::Proc - in.type() != 32FC1"},
      {cv::Mat(5, 5, CV_32FC1, cv::Scalar(0.5)), "CSharpenEdge::Proc - in.rows < 7 || in.cols < 7"},
      {cv::Mat(7, 6, CV_32FC1, cv::Scalar(0.5)), "CSharpenEdge::Proc - in.rows < 7 || in.cols < 7"},
  };
  for (const auto& c : cases) {
    CSharpenEdge s(1.f, 0.005f);
    cv::Mat out(3, 3, CV_32FC1, cv::Scalar(9));
    EXPECT_EQ(thrownText([&] { s.Proc(c.in, out); }), c.text);
    EXPECT_EQ(out.size(), cv::Size(3, 3));
    EXPECT_EQ(s.m_width, 0);
  }
  // A 7 × 7 plane is the smallest served.
  CSharpenEdge s(1.f, 0.005f);
  cv::Mat out;
  EXPECT_EQ(s.Proc(cv::Mat(7, 7, CV_32FC1, cv::Scalar(0.5)), out), 1);
  CSharpenEdge fresh(1.f, 0.005f);
  EXPECT_EQ(thrownText([&] { fresh.ApplyGains(out); }), "CSharpenEdge::ApplyGains - no planes of a Proc");
}

TEST(SharpenEdge, FloorIsRaisedToTheMinimum) {
  EXPECT_EQ(CSharpenEdge(1.f, 0.f).m_rangeFloor, 0.00001f);
  EXPECT_EQ(CSharpenEdge(1.f, -3.f).m_rangeFloor, 0.00001f);
  EXPECT_EQ(CSharpenEdge(1.f, 0.02f).m_rangeFloor, 0.02f);
  const CSharpenEdge s(2.f, 0.1f);
  EXPECT_EQ(s.m_edgeGain, 0.f);
  EXPECT_EQ(s.m_maxGain, 1000.f);
  EXPECT_EQ(s.m_baseGain, 1.f);
}

}  // namespace
