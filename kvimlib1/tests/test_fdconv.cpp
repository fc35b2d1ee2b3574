// CFDConv: the circular convolution, where the kernel lands, and the texts
// thrown for kernels, sizes and images that do not fit.

#include "kvdeblurcv/FDConv.h"

#include <gtest/gtest.h>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// Passing a cv::Mat by value copies only the header, and the convolution works in place, so the
// caller's pixels would be overwritten. Tests that need their image afterwards pass a clone.
cv::Mat convolved(const cv::Mat& kernel, cv::Mat img) {
  CFDConv conv;
  conv.setup(kernel, cv::Point(kernel.cols / 2, kernel.rows / 2), img.size());
  EXPECT_EQ(conv.convolve(img), 0);
  return img;
}

TEST(FDConv, ResultIsTheCircularConvolution) {
  // A 1 × 1 kernel holding 1 is the identity, so this case measures the transform's own rounding
  // error.
  const cv::Mat one = cv::Mat::ones(1, 1, CV_32FC1);
  const cv::Mat img = randomPlane(64, 64, 1);
  EXPECT_LT(maxAbsDiff(convolved(one, img.clone()), img), 1e-5);
  // An asymmetric kernel shows orientation: a convolution, not a correlation.
  for (cv::Size ks : {cv::Size(3, 3), cv::Size(5, 2), cv::Size(4, 4)}) {
    // cv::Size takes width first, so (5, 2) means two rows of five. The sizes cover odd,
    // non-square and even kernels.
    const cv::Mat k = asymmetricKernel(ks.height, ks.width);
    EXPECT_LT(maxAbsDiff(convolved(k, img.clone()), circularConvolve(img, k)), 1e-5) << ks;
  }
}

TEST(FDConv, AnImpulseBecomesThePlacedKernel) {
  const int n = 128;
  // The centre is size / 2 in integer division, as in convolved(): 1 for size 3 and 2 for size 4.
  const struct { int size; int centre; } cases[] = {{3, 1}, {4, 2}};
  for (const auto& c : cases) {
    const cv::Mat k = asymmetricKernel(c.size, c.size);
    const cv::Mat out = convolved(k, impulse(n));
    EXPECT_NEAR(out.at<float>(0, 0), k.at<float>(c.centre, c.centre), 1e-6) << c.size;  // centre at (0, 0)
    // With n = 128 and size 4, kernel element (0, 0) lies two before the centre and so lands on
    // (126, 126).
    EXPECT_NEAR(out.at<float>(n - c.centre, n - c.centre), k.at<float>(0, 0), 1e-6);  // the upper left wraps
    EXPECT_NEAR(out.at<float>(c.size - 1 - c.centre, 0), k.at<float>(c.size - 1, c.centre), 1e-6);
    EXPECT_NEAR(cv::sum(out)[0], 1.0, 1e-5);
    EXPECT_NEAR(out.at<float>(n / 2, n / 2), 0.f, 1e-6);
  }
}

TEST(FDConv, MeansConstantsAndEmptyKernels) {
  const cv::Mat k = asymmetricKernel(7, 5);
  const cv::Mat img = randomPlane(256, 256, 2);
  // Because the borders wrap, no weight is lost there, and a kernel that sums to 1 keeps the mean.
  EXPECT_NEAR(cv::mean(convolved(k, img.clone()))[0], cv::mean(img)[0], 1e-5);
  // A constant stays constant times the kernel sum, edges included.
  const cv::Mat out = convolved(k * 3, cv::Mat(64, 64, CV_32FC1, cv::Scalar(0.5)));
  EXPECT_LT(maxAbsDiff(out, cv::Mat(64, 64, CV_32FC1, cv::Scalar(1.5))), 1e-5);
  // An empty kernel is accepted and gives an all-zero image, not an unchanged one.
  EXPECT_EQ(cv::norm(convolved(cv::Mat(0, 0, CV_32FC1), img.clone()), cv::NORM_INF), 0.0);
}

TEST(FDConv, ARegionOfALargerPlaneIsConvolvedInPlace) {
  cv::Mat big = randomPlane(100, 300, 3);  // row step 1200 bytes > 4·64
  const cv::Mat before = big.clone();
  cv::Mat roi = big(cv::Rect(17, 9, 64, 64));
  // The expected result is computed from a clone before convolve() overwrites the region.
  const cv::Mat k = asymmetricKernel(5, 5), expected = circularConvolve(roi.clone(), k);
  CFDConv conv;
  conv.setup(k, cv::Point(2, 2), cv::Size(64, 64));
  conv.convolve(roi);
  EXPECT_LT(maxAbsDiff(roi, expected), 1e-5);
  cv::Mat outside = (big != before);
  // Clears the region's own changes from the mask, so whatever is still set was written outside
  // it.
  outside(cv::Rect(17, 9, 64, 64)).setTo(0);
  EXPECT_EQ(cv::countNonZero(outside), 0);
}

TEST(FDConv, ThrownTexts) {
  const cv::Mat k = asymmetricKernel(3, 3);
  // Each call builds a fresh CFDConv, so no case inherits state from an earlier setup.
  const auto setupText = [](const cv::Mat& kernel, cv::Size size) {
    CFDConv conv;
    return thrownText([&] { conv.setup(kernel, cv::Point(), size); });
  };
  const std::string type = "CFDConv::setup - blurKernelIn32F1C.type() != CV_32FC1";
  const std::string size = "CFDConv::setup - size not 64/128/256/512/1024/2048";
  cv::Mat k64;
  k.convertTo(k64, CV_64FC1);
  EXPECT_EQ(setupText(k64, {128, 128}), type);
  EXPECT_EQ(setupText(k64, {100, 100}), type);  // the type is checked first
  EXPECT_EQ(setupText(k, {100, 100}), size);
  EXPECT_EQ(setupText(k, {4096, 4096}), size);
  // Both sides are permitted sizes, so only the square check can fail.
  EXPECT_EQ(setupText(k, {64, 128}), "CFDConv::setup - m_w != m_h");
  // One side over the limit is enough: 65 exceeds 64 although the other side is 3. A kernel of
  // exactly 64 × 64 still fits.
  EXPECT_EQ(setupText(asymmetricKernel(65, 3), {64, 64}), "CFDConv::setup - kernel larger than N");
  EXPECT_EQ(setupText(asymmetricKernel(64, 64), {64, 64}), "(nothing thrown)");

  CFDConv conv;
  conv.setup(k, cv::Point(1, 1), cv::Size(128, 128));
  // bytes has the right size and the wrong type, so it passes the size check and reaches the type
  // check.
  cv::Mat small(64, 64, CV_32FC1, cv::Scalar(0)), bytes(128, 128, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(thrownText([&] { conv.convolve(small); }), "CFDConv::convolve - inOut.rows!=m_h || inOut.cols!=m_w");
  EXPECT_EQ(thrownText([&] { conv.convolve(bytes); }), " CFDConv::convolve - inOut.type() != CV_32FC1");

  // A failed setup leaves nothing to convolve with.
  CFDConv failed;
  EXPECT_NE(thrownText([&] { failed.setup(k, cv::Point(), cv::Size(96, 96)); }), "(nothing thrown)");
  cv::Mat img96(96, 96, CV_32FC1, cv::Scalar(0));
  // The image has the very size that setup refused, so this text shows that 96 was not kept.
  EXPECT_EQ(thrownText([&] { failed.convolve(img96); }), "CFDConv::convolve - inOut.rows!=m_h || inOut.cols!=m_w");
}

}  // namespace
