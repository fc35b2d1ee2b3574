// CRobustKernel: set-up texts, the ratio window and threshold bin, what the
// mask selects, the kernel recovered from a known blur, and the kernel when
// there is nothing to recover.

#include "kvdeblurcv/RobustKernel.h"
#include "kvdeblurcv/ShockFilter.h"
#include "platform/ipp_core.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// A plane whose forward differences are (dx, dy) everywhere but the last
// column and row.
cv::Mat linearPlane(int n, float dx, float dy) {
  cv::Mat m(n, n, CV_32FC1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) m.at<float>(y, x) = dx * x + dy * y;
  return m;
}

cv::Mat maskOf(CRobustKernel& r, const cv::Mat& blurred, const cv::Mat& sharp, int angleBins, float rRatio,
               int minPixels) {
  cv::Mat mask;
  EXPECT_EQ(r.calculateMask(blurred, sharp, mask, angleBins, rRatio, minPixels), 1);
  return mask;
}

TEST(RobustKernel, SetupTexts) {
  const struct { cv::Size kernel, block; const char* text; } cases[] = {
      {{9, 9}, {256, 128}, "CRobustKernel::setup - m_blkWidth != m_blkHeight"},
      {{9, 9}, {100, 100}, "CRobustKernel::setup - size not 64/128/256/512/1024/2048"},
      {{65, 9}, {64, 64}, "CRobustKernel::setup - kernel size out of range"},
      {{0, 9}, {64, 64}, "CRobustKernel::setup - kernel size out of range"},
  };
  for (const auto& c : cases) {
    CRobustKernel r;
    EXPECT_EQ(thrownText([&] { r.setup(c.kernel, c.block, {c.kernel.width / 2, c.kernel.height / 2}, 0.001f); }),
              c.text);
  }
  CRobustKernel r;
  kvPlatformFailNextAllocs(1, 2);
  EXPECT_EQ(thrownText([&] { r.setup({9, 9}, {64, 64}, {4, 4}, 0.001f); }), "CRobustKernel::setup - memory allocation failed");
  kvPlatformFailNextAllocs(0);
}

TEST(RobustKernel, RatioWindowAndThresholdBin) {
  const struct { int k, w; } windows[] = {{1, 3}, {3, 3}, {5, 3}, {6, 5}, {31, 21}};
  for (const auto& c : windows) EXPECT_EQ(CRobustKernel::ratioWindow({c.k, 9}), cv::Size(c.w, 7)) << c.k;

  std::vector<Ipp32s> hist(256, 0);
  EXPECT_EQ(CRobustKernel::thresholdBin(hist.data(), 10), 1);  // nothing above bin 0
  hist[0] = 1000;
  EXPECT_EQ(CRobustKernel::thresholdBin(hist.data(), 10), 1);  // bin 0 is never added
  hist[200] = 6, hist[100] = 5, hist[5] = 100;
  EXPECT_EQ(CRobustKernel::thresholdBin(hist.data(), 10), 100);  // 6 + 5 > 10
  EXPECT_EQ(CRobustKernel::thresholdBin(hist.data(), 11), 5);
  EXPECT_EQ(CRobustKernel::thresholdBin(hist.data(), 5), 200);
}

TEST(RobustKernel, AConstantBlurredImagePassesEveryPixel) {
  CRobustKernel r;
  r.setup({3, 3}, {64, 64}, {1, 1}, 0.001f);
  const cv::Mat flat(64, 64, CV_32FC1, cv::Scalar(0.5)), sharp = randomPlane(64, 64, 1);
  maskOf(r, flat, sharp, 10, 0.5f, 100);
  // rmax is 0, so the ratio test passes everywhere: the selected magnitude
  // is the sharp gradient's everywhere.
  CShockFilter diff;
  cv::Mat dx, dy, mag;
  diff.diffForwardX(sharp, dx);
  diff.diffForwardY(sharp, dy);
  cv::magnitude(dx, dy, mag);
  EXPECT_LT(maxAbsDiff(r.selectedMagnitude(), mag), 1e-6);
}

TEST(RobustKernel, ThresholdsAndTheHistogramsRange) {
  CRobustKernel r;
  const int n = 64, k = 3;
  r.setup({k, k}, {n, n}, {1, 1}, 0.001f);
  const cv::Mat flat(n, n, CV_32FC1, cv::Scalar(0));
  // Gradients along x only (θ = 0): a few columns of each strength.
  cv::Mat sharp(n, n, CV_32FC1, cv::Scalar(0));
  const auto setColumnSteps = [&](float step, int first, int count) {
    for (int x = first; x < first + count; ++x) sharp.colRange(x + 1, n) += step;
  };
  setColumnSteps(2.0f, 10, 4);   // ≥ 256/255: outside the histogram
  setColumnSteps(0.5f, 20, 4);   // bin 127
  setColumnSteps(0.01f, 30, 4);  // bin 2
  const int perColumn = n - 2 * k;  // rows outside the cleared strips
  cv::Mat mask = maskOf(r, flat, sharp, 10, 0.5f, 3 * n);
  // The 2.0 columns are not counted, so the 0.5 columns set t = 127 (not
  // 255) and both pass; the 0.01 columns fall below thr = 127/255.
  for (int x : {10, 13, 20, 23}) EXPECT_EQ(cv::countNonZero(mask.col(x)), perColumn) << x;
  for (int x : {30, 33}) EXPECT_EQ(cv::countNonZero(mask.col(x)), 0) << x;
  // With a budget above every count t = 1 and thr = 0.02: 0.01 stays out,
  // a 0.021 step passes.
  sharp.setTo(0);
  setColumnSteps(0.01f, 30, 2);
  setColumnSteps(0.021f, 40, 2);
  mask = maskOf(r, flat, sharp, 10, 0.5f, n * n);
  EXPECT_EQ(cv::countNonZero(mask.col(30)), 0);
  EXPECT_EQ(cv::countNonZero(mask.col(40)), perColumn);
  // The kernel-sized strips along the edges are always clear.
  const cv::Mat all = maskOf(r, flat, linearPlane(n, 0.3f, 0.2f), 10, 0.f, 0);
  EXPECT_EQ(cv::countNonZero(all(cv::Rect(0, 0, n, k))) + cv::countNonZero(all(cv::Rect(0, n - k, n, k))) +
                cv::countNonZero(all(cv::Rect(0, 0, k, n))) + cv::countNonZero(all(cv::Rect(n - k, 0, k, n))),
            0);
  EXPECT_EQ(cv::countNonZero(all), (n - 2 * k) * (n - 2 * k));
}

TEST(RobustKernel, DirectionRanges) {
  CRobustKernel r;
  const int n = 64;
  r.setup({3, 3}, {n, n}, {1, 1}, 0.001f);
  const cv::Mat flat(n, n, CV_32FC1, cv::Scalar(0));
  // θ = 358.5°: in the last of ten 36° ranges, beyond the last of seven 51° ones.
  const float a = (float)(358.5 * CV_PI / 180);
  const cv::Mat sharp = linearPlane(n, 0.3f * std::cos(a), 0.3f * std::sin(a));
  EXPECT_GT(cv::countNonZero(maskOf(r, flat, sharp, 10, 0.f, 0)), 0);
  EXPECT_EQ(cv::countNonZero(maskOf(r, flat, sharp, 7, 0.f, 0)), 0);
  EXPECT_GT(cv::countNonZero(maskOf(r, flat, linearPlane(n, 0.3f, 0.1f), 7, 0.f, 0)), 0);
  cv::Mat mask;
  for (int bins : {0, -3, 361, 400})
    EXPECT_EQ(thrownText([&] { r.calculateMask(flat, sharp, mask, bins, 0.f, 0); }),
              "CRobustKernel::calculateMask - angleBins not in 1..360")
        << bins;
  cv::Mat small(32, 32, CV_32FC1, cv::Scalar(0));
  EXPECT_EQ(thrownText([&] { r.calculateMask(small, small, mask, 10, 0.f, 0); }),
            "CRobustKernel::calculateMask - images are not N x N CV_32FC1");
}

TEST(RobustKernel, RecoversAKnownLineBlur) {
  const cv::Mat sharp = photoPlane("baboon.jpg", 256);
  if (sharp.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  const cv::Mat k = lineKernel(9, 30);
  const cv::Mat blurred = circularConvolve(sharp, k);
  CRobustKernel r;
  r.setup(k.size(), {256, 256}, {4, 4}, 0.001f);
  const cv::Mat mask = maskOf(r, blurred, sharp, 10, 0.3f, 9 * 50 + 20);
  r.accumulate(blurred, sharp, mask);
  const cv::Mat est = r.estimate(0.1f).clone();
  EXPECT_GT(kernelCorrelation(est, k), 0.9);
  EXPECT_NEAR(cv::sum(est)[0], 1.0, 1e-5);
  double peak;
  cv::minMaxLoc(est, nullptr, &peak);
  for (float v : cv::Mat_<float>(est)) EXPECT_TRUE(v == 0.f || v >= 0.1f * peak) << v;
}

TEST(RobustKernel, ThePeakAtTheOriginLandsOnTheCentre) {
  // Sharp equal to blurred: the kernel is an impulse at the block's origin.
  const cv::Mat img = syntheticPicture(128);
  CRobustKernel r;
  r.setup({7, 5}, {128, 128}, {3, 2}, 0.001f);
  r.accumulate(img, img, cv::Mat(128, 128, CV_8UC1, cv::Scalar(255)));
  const cv::Mat est = r.estimate(0.1f);
  EXPECT_NEAR(est.at<float>(2, 3), 1.f, 1e-5);
  EXPECT_NEAR(cv::sum(est)[0], 1.0, 1e-5);
}

TEST(RobustKernel, NothingAccumulatedGivesTheCentredTap) {
  CRobustKernel r;
  r.setup({5, 5}, {64, 64}, {2, 2}, 0.001f);
  const cv::Mat est = r.estimate(0.1f);
  EXPECT_TRUE(cv::checkRange(est));
  EXPECT_EQ(est.at<float>(2, 2), 1.f);
  EXPECT_EQ(cv::sum(est)[0], 1.0);
  // The weight reached every frequency, not only the diagonal.
  EXPECT_EQ(cv::countNonZero(r.denominator() != 0.001f), 0);
}

}  // namespace
