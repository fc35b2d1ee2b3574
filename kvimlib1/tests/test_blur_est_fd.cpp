// CBlurEstFD: set-up texts, the pyramid and its iterations, the even-kernel
// failure at level 0, progress, the one-block deconvolution, and the blind
// estimate of known motion blurs.

#include "kvdeblurcv/BlurEstFD.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "deblur_fixture.h"
#include "kvutils/kvlibutils.h"

using namespace deblur_test;

namespace {

TEST(BlurEstFD, SetupTexts) {
  const cv::Mat k = cv::Mat::ones(9, 9, CV_32FC1);
  const struct { cv::Mat image, kernel; const char* text; } cases[] = {
      {cv::Mat(64, 64, CV_32FC1, cv::Scalar(0)), k, "CBlurEstFD:setup - imB is not 2^N x 2^N"},
      {cv::Mat(128, 256, CV_32FC1, cv::Scalar(0)), k, "CBlurEstFD:setup - imB is not 2^N x 2^N"},
      {cv::Mat(200, 200, CV_32FC1, cv::Scalar(0)), k, "CBlurEstFD:setup - imB is not 2^N x 2^N"},
      {cv::Mat(128, 128, CV_32FC3, cv::Scalar(0)), k, "CBlurEstFD:setup - imB is wrong type"},
      {cv::Mat(128, 128, CV_32FC1, cv::Scalar(0)), cv::Mat(), "CBlurEstFD:setup - kernel.empty()"},
      {cv::Mat(128, 128, CV_32FC1, cv::Scalar(0)), cv::Mat::ones(9, 9, CV_64FC1), "CBlurEstFD:setup - kernel is wrong type"},
  };
  for (const auto& c : cases) {
    CBlurEstFD e;
    EXPECT_EQ(thrownText([&] { e.setup(c.image, c.kernel, 2000.f, 0.5f, 1.f, 0.1f, nullptr); }), c.text);
  }
}

TEST(BlurEstFD, PyramidLevelsKernelsAndIterations) {
  const struct {
    int side, kernel;
    std::vector<int> kernels, iterations;
  } cases[] = {
      {512, 31, {31, 17, 9, 5}, {17, 10, 6, 4}},
      {128, 31, {31, 17}, {17, 10}},
      {128, 5, {5, 3}, {4, 3}},
      {256, 3, {3}, {4}},
  };
  for (const auto& c : cases) {
    cv::Mat k = cv::Mat::zeros(c.kernel, c.kernel, CV_32FC1);
    CBlurEstFD e;
    ASSERT_EQ(e.setup(randomPlane(c.side, c.side, 1), k, 2000.f, 0.5f, 1.f, 0.1f, nullptr), 1);
    ASSERT_EQ(e.pyramidLevels() + 1, (int)c.kernels.size()) << c.side << " " << c.kernel;
    for (size_t i = 0; i < c.kernels.size(); ++i) {
      EXPECT_EQ(e.levelKernel((int)i).rows, c.kernels[i]) << i;
      EXPECT_EQ(e.iterations((int)i), c.iterations[i]) << i;
      EXPECT_EQ(e.levelImage((int)i).rows, c.side >> i);
    }
  }
}

TEST(BlurEstFD, AnEvenKernelFailsAtLevelZeroAfterTheCoarserLevels) {
  const cv::Mat img = circularConvolve(syntheticPicture(128), disc(5));
  cv::Mat k = cv::Mat::zeros(6, 6, CV_32FC1);
  ProgressLog log;
  KVProgress rec = {100000, 100000, &ProgressLog::callback, &log, 0};
  CProgMsg pm(&rec);
  CBlurEstFD e;
  ASSERT_EQ(e.setup(img, k, 2000.f, 0.5f, 1.f, 0.1f, &pm), 1);
  ASSERT_EQ(e.pyramidLevels(), 1);
  EXPECT_EQ(thrownText([&] { e.estimate(); }), "CBlurEstFD::estKernel - kernel.size() is not odd");
  // Level 1 ran whole: its set-up call and three steps per iteration.
  EXPECT_EQ((int)log.values.size(), 1 + 3 * e.iterations(1) + 1);
}

TEST(BlurEstFD, ProgressMatchesWhatEachLevelAnnounces) {
  const cv::Mat sharp = syntheticPicture(256);
  const cv::Mat img = circularConvolve(sharp, lineKernel(9, 45)), copy = img.clone();
  cv::Mat k = cv::Mat::zeros(9, 9, CV_32FC1);
  ProgressLog log;
  KVProgress rec = {100000, 100000, &ProgressLog::callback, &log, 0};
  CProgMsg pm(&rec);
  CBlurEstFD e;
  e.setup(img, k, 5000.f, 0.5f, 1.f, 0.1f, &pm);
  ASSERT_EQ(e.estimate(), 1);
  int calls = 0;
  for (int lvl = 0; lvl <= e.pyramidLevels(); ++lvl) calls += 1 + 3 * e.iterations(lvl);
  EXPECT_EQ((int)log.values.size(), calls);
  EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
  EXPECT_LE(log.values.back(), 100000);
  EXPECT_EQ(maxAbsDiff(img, copy), 0.0);  // the caller's image is never written
  EXPECT_EQ(e.levelImage(0).data, img.data);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);  // the estimate is in the caller's kernel
}

TEST(BlurEstFD, OneBlockDeconvolution) {
  const cv::Mat sharp = syntheticPicture(128);
  const cv::Mat blurred = circularConvolve(sharp, disc(5));
  CBlurEstFD e;
  cv::Mat k = disc(5);
  e.setup(blurred, k, 2000.f, 0.5f, 1.f, 0.1f, nullptr);
  for (int method : {0, 3, -1}) {
    cv::Mat out;
    e.deconvolve(method, blurred, disc(5), out);
    EXPECT_EQ(maxAbsDiff(out, blurred), 0.0) << method;
  }
  for (int method : {1, 2}) {
    cv::Mat out;
    e.deconvolve(method, blurred, disc(5), out);
    EXPECT_GT(psnr(out, sharp), psnr(blurred, sharp) + 3.0) << method;
  }
}

// A blind estimate is fixed only up to a shift, and a kernel left off
// centre shifts the deblurred picture: the estimate comes back centred on
// its mass, and deblurring with it beats the picture as it was recorded.
TEST(BlurEstFD, ABlindEstimateDeblursAPhotographBetterThanItWasRecorded) {
  const cv::Mat sharp = photoPlane("messi5.jpg", 256);
  if (sharp.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  cv::Mat blurred = recordedBlur(sharp, lineKernel(15, 120), 2.0 / 255);
  cv::Mat k = cv::Mat::zeros(15, 15, CV_32FC1);
  CBlurEstFD e;
  e.setup(blurred, k, 5000.f, 0.5f, 2.f, 0.1f, nullptr);
  ASSERT_EQ(e.estimate(), 1);
  EXPECT_LE(std::abs(offCentre(k).x), 0.5);
  EXPECT_LE(std::abs(offCentre(k).y), 0.5);
  // About +3.9 dB (+1.1 dB left off centre).
  EXPECT_GT(psnr(deblurredPicture(blurred, k), sharp), psnr(blurred, sharp) + 2.0);
}

TEST(BlurEstFD, RecoversKnownMotionBlurs) {
  // A blind estimate is fixed only up to a shift (the sharp estimate moves
  // the other way): compare over shifts of up to two pixels.
  struct Case {
    const char* photo;  // or null for the synthetic picture
    int seed;
    double angle;
  };
  const Case cases[] = {{"home.jpg", 0, 20}, {"home.jpg", 0, 75}, {nullptr, 7, 75}};
  for (const Case& c : cases) {
    const cv::Mat sharp = c.photo ? photoPlane(c.photo, 256) : syntheticPicture(256, c.seed);
    if (sharp.empty()) continue;
    const cv::Mat truth = lineKernel(15, c.angle);
    cv::Mat k = cv::Mat::zeros(15, 15, CV_32FC1);
    CBlurEstFD e;
    e.setup(circularConvolve(sharp, truth), k, 5000.f, 0.5f, 2.f, c.photo ? 0.1f : 0.5f, nullptr);
    e.estimate();
    cv::Point shift;
    EXPECT_GT(shiftedKernelCorrelation(k, truth, 2, &shift), 0.9) << (c.photo ? c.photo : "synthetic") << " " << c.angle;
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
  }
}

}  // namespace
