// CDeconvMultiScale and the extreme sharpen: the scales setup lays out,
// their λ and α, the normalised kernel, the texts, and the gain on a
// blurred synthetic picture.

#include "kvdeblurcv/DeconvMultiScale.h"
#include "kvdeblurcv/ExtremeSharpen.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// The kernel is left unnormalised on purpose: its sum is side² × value, and setup has to bring
// that to 1.
cv::Mat box(int side, float value = 1.f) { return cv::Mat(side, side, CV_32FC1, cv::Scalar(value)); }

TEST(ExtremeSharpen, MovesTowardTheNearerExtremeWithoutDarkening) {
  // 0.3 between a minimum of 0.2 and a maximum of 0.8: 0.3 + min(0.1, 0.5).
  cv::Mat m = (cv::Mat_<float>(3, 3) << 0.2f, 0.5f, 0.5f, 0.5f, 0.3f, 0.5f, 0.5f, 0.5f, 0.8f);
  ExtremeSharpen::proc(m, 1, 1.f);
  EXPECT_NEAR(m.at<float>(1, 1), 0.4f, 1e-6);
  EXPECT_EQ(m.at<float>(0, 0), 0.2f);  // the frame keeps its values

  const cv::Mat img = randomPlane(32, 32, 1);
  // The amount must exceed 0.01 for anything to happen: 0.01 itself leaves the picture alone and
  // 0.0101 changes it. A radius of 0 or a NaN amount also does nothing.
  const struct { int radius; float amount; bool changes; } cases[] = {
      {0, 1.f, false}, {2, 0.01f, false}, {2, 0.0101f, true}, {2, NAN, false}};
  for (const auto& c : cases) {
    cv::Mat out = img.clone();
    ExtremeSharpen::proc(out, c.radius, c.amount);
    EXPECT_EQ(cv::countNonZero(out != img) > 0, c.changes) << c.radius << " " << c.amount;
    // Comparing two Mats gives a mask that is non-zero where the condition holds, so a count of 0
    // means no pixel became darker.
    cv::Mat darker = out < img;
    EXPECT_EQ(cv::countNonZero(darker), 0);
  }
}

// In the listed cases each coarser kernel is half the finer one, rounded up to an odd side: 31,
// 17, 9, 5. The scales end when the kernel reaches 5 or the image reaches 64, so 128 with a 31
// kernel stops after two.
TEST(DeconvMultiScale, ScalesAndTheirKernels) {
  const struct {
    int side, kernel;
    std::vector<int> kernels;
  } cases[] = {{512, 31, {31, 17, 9, 5}}, {128, 31, {31, 17}}, {256, 5, {5}}, {256, 7, {7, 5}}, {64, 31, {31}}};
  for (const auto& c : cases) {
    CDeconvMultiScale d;
    d.setup(box(c.kernel), cv::Size(c.side, c.side), 2000.f, 0.5f);
    // coarsestScale is an index, hence the + 1. It is asserted so that the loop below doesn't ask
    // for a scale that was not laid out.
    ASSERT_EQ(d.coarsestScale() + 1, (int)c.kernels.size()) << c.side << " " << c.kernel;
    for (size_t s = 0; s < c.kernels.size(); ++s) {
      EXPECT_EQ(d.scaleKernel((int)s).rows, c.kernels[s]);
      EXPECT_NEAR(cv::sum(d.scaleKernel((int)s))[0], 1.0, 1e-5);
    }
  }
}

TEST(DeconvMultiScale, LambdaAndAlphaPerScale) {
  CDeconvMultiScale d;
  cv::Mat k = box(31, 3.f);
  d.setup(k, cv::Size(512, 512), 60000.f, 0.8f);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);  // the caller's kernel, normalised in place
  EXPECT_EQ(d.scaleLambda(0), 60000.f);
  EXPECT_EQ(d.scaleAlpha(0), 0.8f);
  // Only scale 0 uses the caller's λ and α. The coarser scales here end up at 100000 and 1,
  // whatever their distance from scale 0.
  for (int s = 1; s <= d.coarsestScale(); ++s) {
    EXPECT_EQ(d.scaleLambda(s), 100000.f) << s;
    EXPECT_EQ(d.scaleAlpha(s), 1.f) << s;
  }
  // λ falls from 60000 to 2000, but α stays at 0.8 because 0.9 is larger. An object that is set up
  // again therefore carries values over; a new one is needed to raise them.
  d.setup(k, cv::Size(512, 512), 2000.f, 0.9f);  // a second setup only lowers them
  EXPECT_EQ(d.scaleLambda(0), 2000.f);
  EXPECT_EQ(d.scaleAlpha(0), 0.8f);
}

TEST(DeconvMultiScale, ThrownTexts) {
  const std::string size = "CDeconvMultiScale::deconvolve inOut size is not the same as in setup";
  CDeconvMultiScale fresh;
  cv::Mat img = randomPlane(128, 128, 2), copy = img.clone();
  EXPECT_EQ(thrownText([&] { fresh.deconvolve(img); }), size);  // before setup
  CDeconvMultiScale d;
  d.setup(box(9), cv::Size(128, 128), 2000.f, 0.5f);
  cv::Mat other = randomPlane(128, 256, 3);
  EXPECT_EQ(thrownText([&] { d.deconvolve(other); }), size);
  // The size matches the setup, so the type check is the one that has to refuse this image.
  cv::Mat bytes(128, 128, CV_8UC1, cv::Scalar(1));
  EXPECT_EQ(thrownText([&] { d.deconvolve(bytes); }), "CDeconvMultiScale::deconvolve inOut is not CV_32FC1");
  // An image that is not a square power of two fails in the deconvolver, untouched.
  CDeconvMultiScale odd;
  // setup accepts a side of 96; the refusal comes only when deconvolve sets up the deconvolver,
  // and must come before the image is written.
  odd.setup(box(9), cv::Size(96, 96), 2000.f, 0.5f);
  cv::Mat img96 = randomPlane(96, 96, 4), copy96 = img96.clone();
  EXPECT_EQ(thrownText([&] { odd.deconvolve(img96); }), "CDeconvHL::setup - size not 64/128/256/512/1024/2048");
  EXPECT_EQ(maxAbsDiff(img96, copy96), 0.0);

  CDeconvMultiScale k;
  cv::Mat zeroSum = box(9);
  // 80 ones remain beside the −80, so the sum is exactly 0 and normalising would divide by it.
  zeroSum.at<float>(0, 0) = -80.f;
  const cv::Mat zeroCopy = zeroSum.clone();
  EXPECT_EQ(thrownText([&] { k.setup(zeroSum, cv::Size(128, 128), 2000.f, 0.5f); }),
            "CDeconvMultiScale::setup - kernel sums to 0");
  EXPECT_EQ(maxAbsDiff(zeroSum, zeroCopy), 0.0);  // not divided
  EXPECT_EQ(thrownText([&] { k.setup(cv::Mat::ones(9, 5, CV_32FC1), cv::Size(128, 128), 2000.f, 0.5f); }),
            "CDeconvMultiScale::setup - kernel.rows != kernel.cols");
  EXPECT_EQ(thrownText([&] { k.setup(cv::Mat::ones(9, 9, CV_64FC1), cv::Size(128, 128), 2000.f, 0.5f); }),
            "CDeconvMultiScale::setup - kernel.type() != CV_32FC1");
}

TEST(DeconvMultiScale, RaisesThePSNROfABlurredPicture) {
  // Rectangles of grey levels on 0.5, blurred by a 15-pixel disc.
  cv::Mat sharp(256, 256, CV_32FC1, cv::Scalar(0.5));
  // The fixed seeds, 5 here and 6 for the noise, make the picture and thus the measured gain
  // repeatable.
  cv::RNG rng(5);
  for (int i = 0; i < 30; ++i)
    cv::rectangle(sharp, cv::Rect(rng.uniform(0, 230), rng.uniform(0, 230), rng.uniform(8, 60), rng.uniform(8, 60)),
                  cv::Scalar(rng.uniform(0.1, 0.9)), cv::FILLED);
  cv::Mat k = disc(15);
  // The blur wraps around at the borders, so the picture has no unknown surroundings that could
  // disturb the measurement.
  cv::Mat blurred = circularConvolve(sharp, k), noise(256, 256, CV_32FC1);
  cv::RNG(6).fill(noise, cv::RNG::NORMAL, 0, 0.002);
  blurred += noise;
  const double before = psnr(blurred, sharp);
  CDeconvMultiScale d;
  d.setup(k, blurred.size(), 20000.f, 0.5f);
  // Sides 256, 128 and 64 make three scales, so the coarsest index is 2.
  EXPECT_EQ(d.coarsestScale(), 2);
  // deconvolve overwrites its argument, so it gets a copy.
  cv::Mat out = blurred.clone();
  d.deconvolve(out);
  const double after = psnr(out, sharp);
  // 4 dB more means a mean squared error about 2.5 times smaller.
  EXPECT_GT(after, before + 4.0) << before << " dB -> " << after << " dB";
}

}  // namespace
