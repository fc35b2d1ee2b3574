// CDeconv2Pass and the half-size kernels: the settings setup derives, when
// the smoothing and the median clean-up act, the refusals made before any
// set-up, and the gain on a blurred synthetic picture.

#include "kvdeblurcv/Deconv2Pass.h"
#include "kvdeblurcv/HalfKernel.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// The blur wraps round the block, as the FFT itself does, so these pictures have no edge effects.
// The generator is seeded anew in each call, so the same inputs give the same noise (deviation
// 0.002) on every run.
cv::Mat blurredWithNoise(const cv::Mat& sharp, const cv::Mat& k) {
  cv::Mat b = circularConvolve(sharp, k), noise(sharp.size(), CV_32FC1);
  cv::RNG(12).fill(noise, cv::RNG::NORMAL, 0, 0.002);
  return b + noise;
}

// Builds a new deconvolver for each call, so two runs differ only through their arguments, and a
// difference of exactly 0.0 means that a setting had no effect. The block size is taken from in,
// which must therefore be a square of a supported side.
cv::Mat run(const cv::Mat& kernel, const cv::Mat& in, int medianLevel, float strength) {
  CDeconv2Pass d;
  d.setup(kernel, cv::Point(kernel.cols / 2, kernel.rows / 2), in.size(), 0.5f, 500.f, 2000.f, medianLevel,
          strength);
  cv::Mat out;
  d.deconvolve(in, out);
  return out;
}

TEST(HalfSizeKernel, SidesUnitSumAndCentre) {
  // The listed halves follow side / 2 + 1 raised to the next odd number: 9 gives 5, while 11 gives
  // 6 and so 7. An odd side keeps a single centre element.
  const struct { int side, half; } cases[] = {{9, 5}, {11, 7}, {5, 3}, {7, 5}, {31, 17}, {21, 11}};
  for (const auto& c : cases) {
    const cv::Mat h = kvHalfSizeKernel(disc(c.side));
    ASSERT_EQ(h.size(), cv::Size(c.half, c.half)) << c.side;
    EXPECT_NEAR(cv::sum(h)[0], 1.0, 1e-5);
    // The centre element of the kernel lands on the centre element: an
    // impulse there halves to a blob that peaks on it.
    cv::Mat impulse = cv::Mat::zeros(c.side, c.side, CV_32FC1);
    impulse.at<float>(c.side / 2, c.side / 2) = 1.f;
    cv::Point peak;
    // Only the position of the maximum is asked for. With side 11 the impulse sits at (5, 5) and
    // has to peak at (3, 3) of the 7 x 7 result; a peak one element off would shift the half-size
    // pass against the full one.
    cv::minMaxLoc(kvHalfSizeKernel(impulse), nullptr, nullptr, nullptr, &peak);
    EXPECT_EQ(peak, cv::Point(c.half / 2, c.half / 2)) << c.side;
  }
}

// Only the derived settings are read and nothing is deconvolved, so the kernel centre can stay at
// its default.
TEST(Deconv2Pass, SettingsFromSetup) {
  const struct { int width; bool twoPass; float spatial; } widths[] = {{3, false, 1.6f}, {9, true, 1.7f},
                                                                       {11, true, 2.0f}};
  for (const auto& w : widths) {
    CDeconv2Pass d;
    d.setup(disc(w.width), cv::Point(), cv::Size(128, 128), 0.5f, 500.f, 2000.f, 0, 0.5f);
    EXPECT_EQ(d.twoPass(), w.twoPass) << w.width;
    EXPECT_NEAR(d.smoothingSpatialStep(), w.spatial, 1e-6) << w.width;
  }
  // The radius falls as the level rises: the listed values fit 6 - level, held at 1 from below, so
  // 1 gives 5 and both 5 and 7 give 1. Level 0 and negative levels give radius 0.
  const struct { int level, radius; } levels[] = {{0, 0}, {-2, 0}, {1, 5}, {5, 1}, {7, 1}};
  for (const auto& l : levels) {
    CDeconv2Pass d;
    d.setup(disc(9), cv::Point(), cv::Size(128, 128), 0.5f, 500.f, 2000.f, l.level, 0.f);
    EXPECT_EQ(d.medianRadius(), l.radius) << l.level;
  }
  // A small strength passes through unchanged, while 0.5 comes back as 0.1; the comparison is
  // exact because no rounding is expected in either case.
  const struct { float strength, range; } strengths[] = {{0.0051f, 0.0051f}, {0.5f, 0.1f}};
  for (const auto& s : strengths) {
    CDeconv2Pass d;
    d.setup(disc(11), cv::Point(), cv::Size(128, 128), 0.5f, 500.f, 2000.f, 0, s.strength);
    EXPECT_EQ(d.smoothingRangeStep(), s.range);
  }
}

TEST(Deconv2Pass, SmoothingActsAboveTheThresholdWithASpatialStepOfTwo) {
  const cv::Mat blurred9 = blurredWithNoise(syntheticPicture(128), disc(9));
  const cv::Mat blurred11 = blurredWithNoise(syntheticPicture(128), disc(11));
  // The threshold itself does not smooth: 0.005 equals strength 0 to the last bit, and 0.0051 is
  // the first listed value that acts. Width 11 is used because its spatial step is 2.0.
  EXPECT_EQ(maxAbsDiff(run(disc(11), blurred11, 0, 0.f), run(disc(11), blurred11, 0, 0.005f)), 0.0);
  EXPECT_GT(maxAbsDiff(run(disc(11), blurred11, 0, 0.f), run(disc(11), blurred11, 0, 0.0051f)), 1e-4);
  EXPECT_GT(maxAbsDiff(run(disc(11), blurred11, 0, 0.f), run(disc(11), blurred11, 0, 0.5f)), 1e-4);
  // Width 9: a spatial step of trunc(1.7) = 1 leaves the base unsmoothed.
  EXPECT_EQ(maxAbsDiff(run(disc(9), blurred9, 0, 0.f), run(disc(9), blurred9, 0, 0.5f)), 0.0);
  // Width 3: a single pass, and its spatial step trunc(1.6) never smooths.
  const cv::Mat blurred3 = blurredWithNoise(syntheticPicture(128), disc(3));
  EXPECT_EQ(maxAbsDiff(run(disc(3), blurred3, 0, 0.f), run(disc(3), blurred3, 0, 0.5f)), 0.0);
}

TEST(Deconv2Pass, MedianCleanUpChangesTheCorrection) {
  const cv::Mat blurred = blurredWithNoise(syntheticPicture(128), disc(9));
  // The strength is 0 in both runs, which keeps the smoothing out, so the median level is the only
  // thing that can cause the difference.
  EXPECT_GT(maxAbsDiff(run(disc(9), blurred, 0, 0.f), run(disc(9), blurred, 3, 0.f)), 1e-4);
}

TEST(Deconv2Pass, AZeroResidualLeavesTheBase) {
  // A constant block: the base is the constant, its re-blur too, so the
  // residual and the correction vanish.
  const cv::Mat flat(128, 128, CV_32FC1, cv::Scalar(0.45));
  // Width 3 covers the single pass and width 9 the two passes.
  for (int w : {3, 9}) EXPECT_LT(maxAbsDiff(run(disc(w), flat, 2, 0.5f), flat), 1e-5) << w;
}

TEST(Deconv2Pass, InPlaceAndIntoAGivenOutput) {
  const cv::Mat blurred = blurredWithNoise(syntheticPicture(128), disc(9));
  CDeconv2Pass d;
  d.setup(disc(9), cv::Point(4, 4), cv::Size(128, 128), 0.5f, 500.f, 2000.f, 2, 0.f);
  // One object serves all three calls, so state left over from an earlier call would show as a
  // difference. The output filled with 9 reveals pixels that are not written, and the shared input
  // and output reveal input that is overwritten too early.
  cv::Mat fresh, given(128, 128, CV_32FC1, cv::Scalar(9)), same = blurred.clone();
  d.deconvolve(blurred, fresh);
  d.deconvolve(blurred, given);
  d.deconvolve(same, same);
  EXPECT_EQ(maxAbsDiff(fresh, given), 0.0);
  EXPECT_EQ(maxAbsDiff(fresh, same), 0.0);
}

TEST(Deconv2Pass, RefusalsComeBeforeAnySetUp) {
  const auto setupText = [](const cv::Mat& kernel, cv::Size size, CDeconv2Pass& d) {
    return thrownText([&] { d.setup(kernel, cv::Point(), size, 0.5f, 500.f, 2000.f, 0, 0.f); });
  };
  CDeconv2Pass d64;
  // Width 9 needs two passes, and the half-size block of 64 would be 32, which is not among the
  // supported sides.
  EXPECT_EQ(setupText(disc(9), {64, 64}, d64), "CDeconvHL::setup - size not 64/128/256/512/1024/2048");
  cv::Mat block(64, 64, CV_32FC1, cv::Scalar(0)), out;
  EXPECT_EQ(thrownText([&] { d64.deconvolve(block, out); }),
            "CDeconvHL::deconvolve - in does not fit the set-up block");  // the full deconvolver is not set up
  CDeconv2Pass single;
  EXPECT_EQ(setupText(disc(3), {64, 64}, single), "(nothing thrown)");  // one pass needs no half size

  CDeconv2Pass d;
  // Taking 1 from the centre cancels the disc's unit sum, leaving a kernel that cannot be
  // normalised.
  cv::Mat zeroSum = disc(9).clone();
  zeroSum.at<float>(4, 4) -= 1.f;
  cv::Mat k64;
  disc(9).convertTo(k64, CV_64FC1);
  EXPECT_EQ(setupText(cv::Mat::ones(9, 7, CV_32FC1), {128, 128}, d), "CDeconv2Pass::setup - kernel.rows != kernel.cols");
  EXPECT_EQ(setupText(zeroSum, {128, 128}, d), "CDeconv2Pass::setup - kernel sums to 0");
  EXPECT_EQ(setupText(k64, {128, 128}, d), "CDeconv2Pass::setup - kernel.type() != CV_32FC1");
}

TEST(Deconv2Pass, RaisesThePSNROfABlurredPicture) {
  const cv::Mat sharp = syntheticPicture(256);
  const cv::Mat blurred = blurredWithNoise(sharp, disc(9));
  // Median level 3 is on and the smoothing is off. Both values are measured against the unblurred
  // picture, so the margin of 3 dB is a gain over doing nothing.
  const double before = psnr(blurred, sharp), after = psnr(run(disc(9), blurred, 3, 0.f), sharp);
  EXPECT_GT(after, before + 3.0) << before << " dB -> " << after << " dB";
}

}  // namespace
