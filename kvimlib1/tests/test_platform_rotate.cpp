// Rotation about a centre: the sense of positive angles, pixels no source
// reaches left alone, sub-rectangles and refusals.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "platform/ipp_resize.h"

namespace {
IppStatus rotate(const cv::Mat& src, cv::Mat& dst, double angle, double cx, double cy, int interp = IPPI_INTER_CUBIC,
                 IppiRect srcRect = {0, 0, 0, 0}, IppiRect dstRect = {0, 0, 0, 0}) {
  if (srcRect.width == 0) srcRect = IppiRect{0, 0, src.cols, src.rows};
  if (dstRect.width == 0) dstRect = IppiRect{0, 0, dst.cols, dst.rows};
  return ippiRotateCenter_16u_C1R(src.ptr<Ipp16u>(), IppiSize{src.cols, src.rows}, (int)src.step, srcRect,
                                  dst.ptr<Ipp16u>(), (int)dst.step, dstRect, angle, cx, cy, interp);
}
}  // namespace

TEST(PlatformRotate, PositiveAnglesTurnCounterClockwiseOnScreen) {
  // A dot right of the centre goes above it after +90 degrees.
  cv::Mat src(21, 21, CV_16UC1, cv::Scalar(0)), dst(21, 21, CV_16UC1, cv::Scalar(0));
  src.at<uint16_t>(10, 16) = 30000;
  ASSERT_EQ(rotate(src, dst, 90, 10, 10, IPPI_INTER_NN), ippStsNoErr);
  EXPECT_EQ(dst.at<uint16_t>(4, 10), 30000);
  EXPECT_EQ(cv::countNonZero(dst), 1);
  // Angle 0 with cubic interpolation copies.
  cv::randu(src, 0, 30000);
  ASSERT_EQ(rotate(src, dst, 0, 10, 10), ippStsNoErr);
  EXPECT_EQ(cv::countNonZero(dst != src), 0);
}

TEST(PlatformRotate, UnreachedPixelsAndSubRectangles) {
  cv::Mat src(20, 20, CV_16UC1, cv::Scalar(1000)), dst(20, 20, CV_16UC1, cv::Scalar(7));
  ASSERT_EQ(rotate(src, dst, 45, 10, 10, IPPI_INTER_LINEAR), ippStsNoErr);
  EXPECT_EQ(dst.at<uint16_t>(0, 0), 7);  // its source lies outside
  EXPECT_EQ(dst.at<uint16_t>(10, 10), 1000);
  // Only dstRect is written; the source is srcRect, the centre in image
  // coordinates.
  cv::Mat d2(20, 20, CV_16UC1, cv::Scalar(7)), s2(20, 20, CV_16UC1, cv::Scalar(0));
  s2(cv::Rect(10, 0, 10, 20)).setTo(500);
  ASSERT_EQ(rotate(s2, d2, 0, 10, 10, IPPI_INTER_NN, IppiRect{10, 0, 10, 20}, IppiRect{5, 5, 10, 10}), ippStsNoErr);
  EXPECT_EQ(cv::countNonZero(d2 != 7), 50);  // columns 10..14 of rows 5..14 come from srcRect
  EXPECT_EQ(d2.at<uint16_t>(5, 10), 500);
  EXPECT_EQ(d2.at<uint16_t>(5, 9), 7);
  // Refusals write nothing.
  cv::Mat untouched(20, 20, CV_16UC1, cv::Scalar(7));
  EXPECT_LT(rotate(src, untouched, 10, 10, 10, 3), 0);
  EXPECT_LT(ippiRotateCenter_16u_C1R(nullptr, IppiSize{20, 20}, 40, IppiRect{0, 0, 20, 20}, untouched.ptr<Ipp16u>(),
                                     40, IppiRect{0, 0, 20, 20}, 10, 10, 10, IPPI_INTER_CUBIC),
            0);
  EXPECT_LT(rotate(src, untouched, 10, 10, 10, IPPI_INTER_CUBIC, IppiRect{0, 0, 20, 20}, IppiRect{0, 0, 5, 0}), 0);
  EXPECT_EQ(cv::countNonZero(untouched != 7), 0);
}
