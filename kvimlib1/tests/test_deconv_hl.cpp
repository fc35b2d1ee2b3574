// CDeconvHL: set-up texts, the iteration schedule, the gradient and
// divergence edges, re-blurring, in-place runs and the gain on a blurred
// photograph.

#include "kvdeblurcv/DeConvFast.h"
#include "platform/ipp_core.h"

#include <gtest/gtest.h>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// Sets up a new deconvolver for the input's own size, so no padding takes part and the side must
// be a supported one. The returned 0 is checked without stopping the test, and fixed chooses
// between the two kinds of tables.
cv::Mat deconvolved(const cv::Mat& kernel, const cv::Mat& in, float lambda, float alpha, bool fixed = true) {
  CDeconvHL hl;
  hl.setup(kernel, cv::Point(kernel.cols / 2, kernel.rows / 2), in.size(), lambda, alpha, fixed);
  cv::Mat out;
  EXPECT_EQ(hl.deconvolve(in, out), 0);
  return out;
}

TEST(DeconvHL, ThrownTexts) {
  const cv::Mat k = disc(9);
  const auto setupText = [](const cv::Mat& kernel, cv::Size size) {
    // A new object for each case keeps an earlier refusal from affecting the next one.
    CDeconvHL hl;
    return thrownText([&] { hl.setup(kernel, cv::Point(), size, 2000.f, 0.5f, true); });
  };
  EXPECT_EQ(setupText(k, {128, 256}), "CDeconvHL::setup - m_w != m_h");
  EXPECT_EQ(setupText(k, {96, 128}), "CDeconvHL::setup - m_w != m_h");  // checked before the size
  EXPECT_EQ(setupText(k, {96, 96}), "CDeconvHL::setup - size not 64/128/256/512/1024/2048");
  cv::Mat k64;
  k.convertTo(k64, CV_64FC1);
  EXPECT_EQ(setupText(k64, {64, 64}), "CDeconvHL::setup - kernel.type() != CV_32FC1");
  EXPECT_EQ(setupText(cv::Mat::ones(65, 1, CV_32FC1), {64, 64}), "CDeconvHL::setup - kernel larger than N");

  CDeconvHL hl;
  hl.setup(k, cv::Point(4, 4), cv::Size(64, 64), 2000.f, 0.5f, true);
  // The first image is one row too high for the block; the second has the right size and fails
  // only on its type.
  cv::Mat out, tooLarge(65, 64, CV_32FC1, cv::Scalar(0)), bytes(64, 64, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(thrownText([&] { hl.deconvolve(tooLarge, out); }),
            "CDeconvHL::deconvolve - in does not fit the set-up block");
  EXPECT_EQ(thrownText([&] { hl.deconvolve(bytes, out); }), "CDeconvHL::deconvolve - in.type() != CV_32FC1");
  EXPECT_EQ(thrownText([&] { hl.convolve(tooLarge, out); }), "CDeconvHL::convolve - in does not fit the set-up block");
  // Outputs are written where they lie: one of another size than the input is refused.
  for (const cv::Size size : {cv::Size(64, 64), cv::Size(40, 30)}) {
    // The first size fills the block and the second is a picture smaller than it, so the output
    // check is shown to hold for both. The 7 in the output proves that the refusal comes before
    // anything is written.
    const cv::Mat in(size, CV_32FC1, cv::Scalar(0.5));
    cv::Mat smallOut(32, 32, CV_32FC1, cv::Scalar(7));
    EXPECT_EQ(thrownText([&] { hl.convolve(in, smallOut); }), "CDeconvHL::convolve - out is not in's size or CV_32FC1");
    EXPECT_EQ(smallOut.at<float>(0, 0), 7.f);
  }

  // No memory for the FFT record or an image: the library's allocation code.
  for (int skip : {0, 4}) {
    CDeconvHL noMemory;
    kvPlatformFailNextAllocs(1, skip);
    // This failure is thrown as an integer code, not as a text, hence the other helper.
    EXPECT_EQ(psfix::thrownInt([&] { noMemory.setup(k, cv::Point(), cv::Size(64, 64), 2000.f, 0.5f, true); }), 102)
        << skip;
    // Clears the pending failure, so that it cannot hit an allocation in the next round or in a
    // later test.
    kvPlatformFailNextAllocs(0);
  }

  CDeconvHL failed;
  EXPECT_NE(thrownText([&] { failed.setup(k, cv::Point(), cv::Size(96, 96), 2000.f, 0.5f, true); }),
            "(nothing thrown)");
  // A default Mat has the type CV_8UC1, so the type check answers first and the size is not
  // reached, even though the set-up before it was refused.
  cv::Mat empty;
  EXPECT_EQ(thrownText([&] { failed.deconvolve(empty, out); }),
            "CDeconvHL::deconvolve - in.type() != CV_32FC1");
}

TEST(DeconvHL, AlphaIsClampedToZeroOne) {
  const cv::Mat blurred = circularConvolve(randomPlane(64, 64, 1), disc(9));
  // Values outside the range must act exactly like the nearest limit: 1.7 like 1 and -0.3 like 0.
  // Equal settings give bit-equal results, so the difference is compared with 0.0.
  const struct { float given, same; } cases[] = {{1.7f, 1.f}, {-0.3f, 0.f}};
  for (const auto& c : cases)
    EXPECT_EQ(maxAbsDiff(deconvolved(disc(9), blurred, 2000.f, c.given),
                         deconvolved(disc(9), blurred, 2000.f, c.same)),
              0.0)
        << c.given;
}

TEST(DeconvHL, SixIterationsAndRepeatableResults) {
  const cv::Mat blurred = circularConvolve(randomPlane(64, 64, 2), disc(9));
  CDeconvHL hl;
  hl.setup(disc(9), cv::Point(4, 4), cv::Size(64, 64), 2000.f, 0.5f, true);
  EXPECT_EQ(hl.beta(), 1.0);
  cv::Mat first, second;
  hl.deconvolve(blurred, first);
  EXPECT_EQ(hl.iterations(), 6);
  // β grows from 1 to 512 = 2^9 in six iterations, which equal steps reach with a factor of 2^1.5,
  // about 2.83. That factor is irrational, hence a tolerance instead of an exact comparison.
  EXPECT_NEAR(hl.beta(), 512.0, 1e-9);
  hl.deconvolve(blurred, second);  // starts again at β 1
  EXPECT_EQ(hl.iterations(), 6);
  EXPECT_EQ(maxAbsDiff(first, second), 0.0);
}

TEST(DeconvHL, ConstantsAndImpulses) {
  const cv::Mat flat(128, 128, CV_32FC1, cv::Scalar(0.4));
  // A constant has no gradients and its blur is itself, so neither the λ and α settings nor the
  // disc may change it.
  EXPECT_LT(maxAbsDiff(deconvolved(cv::Mat::ones(1, 1, CV_32FC1), flat, 2000.f, 0.5f), flat), 1e-5);
  EXPECT_LT(maxAbsDiff(deconvolved(disc(9), flat, 2000.f, 0.8f), flat), 1e-5);

  // convolve of an impulse is the placed kernel, and matches the direct blur.
  const cv::Mat k = asymmetricKernel(5, 3);
  CDeconvHL hl;
  // The centre is given as x, y: column 1 and row 2 of a kernel with 5 rows and 3 columns.
  hl.setup(k, cv::Point(1, 2), cv::Size(64, 64), 2000.f, 0.5f, true);
  cv::Mat out;  // empty: allocated
  EXPECT_EQ(hl.convolve(impulse(64), out), 0);
  EXPECT_LT(maxAbsDiff(out, hl.kernelPlaced()), 1e-6);
  EXPECT_NEAR(out.at<float>(0, 0), k.at<float>(2, 1), 1e-6);
  // The centre element goes to (0, 0), and the others wrap round the block. Element (0, 0) lies
  // two rows above and one column left of the centre, so it lands at row 64 - 2 = 62 and column 64
  // - 1 = 63.
  EXPECT_NEAR(out.at<float>(62, 63), k.at<float>(0, 0), 1e-6);
  const cv::Mat img = randomPlane(64, 64, 3);
  hl.convolve(img, out);
  EXPECT_LT(maxAbsDiff(out, circularConvolve(img, k)), 1e-5);
}

TEST(DeconvHL, GradientAndDivergenceEdgesAreZero) {
  CDeconvHL hl;
  hl.setup(disc(9), cv::Point(4, 4), cv::Size(64, 64), 2000.f, 0.5f, true);
  const cv::Mat img = randomPlane(64, 64, 4);
  hl.computeGradients(img);
  const cv::Mat& gx = hl.gradX();
  const cv::Mat& gy = hl.gradY();
  // The gradients are forward differences, and the last column and row have no next neighbour
  // inside the block. They are set to 0 instead of wrapping round.
  EXPECT_EQ(cv::countNonZero(gx.col(63)), 0);
  EXPECT_EQ(cv::countNonZero(gy.row(63)), 0);
  // Each gradient is a single float subtraction, so the exact comparison holds.
  EXPECT_EQ(gx.at<float>(5, 10), img.at<float>(5, 11) - img.at<float>(5, 10));
  EXPECT_EQ(gy.at<float>(5, 10), img.at<float>(6, 10) - img.at<float>(5, 10));

  cv::Mat out;
  hl.deconvolve(circularConvolve(img, disc(9)), out);
  EXPECT_EQ(cv::countNonZero(hl.gradX().col(63)), 0);
  EXPECT_EQ(cv::countNonZero(hl.gradY().row(63)), 0);
  // The parts of the divergence are 0 at the opposite edges, column 0 and row 0, where there is no
  // previous neighbour. They are filled by deconvolve, so this has to follow the call above.
  EXPECT_EQ(cv::countNonZero(hl.divergencePartX().col(0)), 0);
  EXPECT_EQ(cv::countNonZero(hl.divergencePartY().row(0)), 0);
  // Guards the checks above: a part that was 0 throughout would pass them as well.
  EXPECT_GT(cv::countNonZero(hl.divergencePartX()), 0);
  EXPECT_LT(maxAbsDiff(hl.divergence(), hl.divergencePartX() + hl.divergencePartY()), 1e-7);
}

TEST(DeconvHL, InPlaceEqualsSeparateOutput) {
  const cv::Mat blurred = circularConvolve(randomPlane(64, 64, 5), disc(9));
  CDeconvHL hl;
  hl.setup(disc(9), cv::Point(4, 4), cv::Size(64, 64), 2000.f, 0.5f, true);
  cv::Mat separate, same = blurred.clone();
  hl.deconvolve(blurred, separate);
  // The iterations work from the blurred input, so a result written into the shared image too
  // early would change what follows and show up here.
  hl.deconvolve(same, same);
  EXPECT_EQ(maxAbsDiff(same, separate), 0.0);
}

TEST(DeconvHL, RaisesThePSNROfABlurredPhotograph) {
  const cv::Mat sharp = photoPlane("building.jpg", 256);
  if (sharp.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  cv::Mat blurred = circularConvolve(sharp, disc(9)), noise(256, 256, CV_32FC1);
  // The fixed seed gives the same noise on every run, so the measured gain does not vary.
  cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 0.002);
  blurred += noise;
  const double before = psnr(blurred, sharp);
  // Both kinds of tables have to clear the same margin, over one shared blurred input.
  for (bool fixed : {true, false}) {
    const double after = psnr(deconvolved(disc(9), blurred, 2000.f, 0.5f, fixed), sharp);
    // About +5 dB with either tables.
    EXPECT_GT(after, before + 4.0) << "fixed tables " << fixed << ": " << before << " dB -> " << after << " dB";
  }
}

// A photograph blurred as a camera blurs it does not wrap round: handed
// over as a picture smaller than the block it is padded, and both
// deconvolvers raise its PSNR over the whole frame, edges included.
TEST(DeconvHL, APictureThatDoesNotWrapIsRestoredToItsEdges) {
  // Both sides are smaller than the 256 block, with 56 or more pixels to spare, so both
  // deconvolvers have to pad.
  const cv::Mat sharp = photoCrop("building.jpg", 200, 176);
  if (sharp.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  for (const NamedKernel& b : cameraBlurs()) {
    SCOPED_TRACE(b.name);
    const cv::Mat blurred = recordedBlur(sharp, b.kernel, 2.0 / 255);
    const double before = psnr(blurred, sharp);
    CDeconvHL hl;
    hl.setup(b.kernel, cv::Point(), cv::Size(256, 256), 2000.f, 0.5f, true);
    CDeconvFast fast;
    fast.setup(b.kernel, cv::Point(), cv::Size(256, 256), 0.01f);
    cv::Mat byHL, byFast;
    hl.deconvolve(blurred, byHL);
    fast.deconvolve(blurred, byFast);
    // The results must have the picture's size, not the block's. These checks stop the test,
    // because the PSNR below compares pixel by pixel.
    ASSERT_EQ(byHL.size(), sharp.size());
    ASSERT_EQ(byFast.size(), sharp.size());
    // About +6 dB and +5 dB.
    EXPECT_GT(psnr(byHL, sharp), before + 3.0) << before << " dB";
    EXPECT_GT(psnr(byFast, sharp), before + 3.0) << before << " dB";
    // The re-blur of the restored picture gives back what was recorded.
    cv::Mat reblurred;
    // Uses the same set-up as the deconvolution, so a kernel placed differently in the two
    // directions would lower this PSNR.
    hl.convolve(byHL, reblurred);
    EXPECT_GT(psnr(reblurred, blurred), 35.0);
    // In place, and repeated, a picture gives the same.
    cv::Mat same = blurred.clone();
    hl.deconvolve(same, same);
    EXPECT_EQ(maxAbsDiff(same, byHL), 0.0);
    const cv::Mat first = byFast.clone();
    byFast.setTo(0);
    // Repeats the last run from blurred to byFast; the image was cleared just before, so an equal
    // result must have been written anew.
    fast.deconvolveStored();
    EXPECT_EQ(maxAbsDiff(byFast, first), 0.0);
  }
}

TEST(DeconvHL, ZeroSumKernelGivesNoNaN) {
  cv::Mat k = (cv::Mat_<float>(1, 3) << 1.f, 0.f, -1.f);
  // The kernel's spectrum vanishes at column frequencies 0 and 32, since the two elements of
  // opposite sign lie two columns apart. The result has to stay finite there too.
  EXPECT_TRUE(cv::checkRange(deconvolved(k, randomPlane(64, 64, 6), 2000.f, 0.5f)));
}

}  // namespace
