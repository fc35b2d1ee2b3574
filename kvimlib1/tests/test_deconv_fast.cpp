// CDeconvFast and chooseFFTSize: the regularised inverse filter against its
// formula, recovery of a known blur, and the thrown texts.

#include "kvdeblurcv/DeConvFast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// The block size is the input's own size, so the input must be a square of a supported side and is
// not padded. The kernel's middle element is its centre, which keeps the result from being shifted
// against the input.
cv::Mat deconvolved(const cv::Mat& kernel, const cv::Mat& in, float lambda) {
  CDeconvFast d;
  d.setup(kernel, cv::Point(kernel.cols / 2, kernel.rows / 2), in.size(), lambda);
  cv::Mat out;
  EXPECT_EQ(d.deconvolve(in, out), 0);
  return out;
}

// A kernel whose spectrum stays at least 0.2 from zero.
cv::Mat invertibleKernel() {
  // The kernel sums to 1. The centre adds 0.6 at every frequency and the spread part can take away
  // 0.4 at most, which leaves the 0.2.
  cv::Mat k = asymmetricKernel(5, 5) * 0.4;
  k.at<float>(2, 2) += 0.6f;
  return k;
}

TEST(ChooseFFTSize, SmallestBlockThatHoldsTheImage) {
  // The larger side decides, whichever it is: 65 wide needs 128, and 1025 high needs 2048. An
  // exact fit such as 64 stays, an empty size gets the smallest block, and a side above 2048 falls
  // back to 512.
  const struct { cv::Size in; int n; } cases[] = {{{100, 60}, 128}, {{64, 64}, 64},    {{65, 10}, 128},
                                                  {{2048, 1}, 2048}, {{2049, 100}, 512}, {{0, 0}, 64},
                                                  {{10, 1025}, 2048}};
  for (const auto& c : cases) EXPECT_EQ(chooseFFTSize(c.in), cv::Size(c.n, c.n)) << c.in;
}

// A picture padded into its block: kept, mirrored at its edges, and no
// step where the block wraps round (unpadded, a ramp from 0 at the left to
// 1 at the right would step by 1 there).
TEST(PadPictureToBlock, KeepsThePictureMirrorsItsEdgesAndWrapsWithoutAStep) {
  cv::Mat picture(24, 40, CV_32FC1), block;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) picture.at<float>(y, x) = x / 39.f + 0.01f * y;
  kvPadPictureToBlock(picture, block, 64);
  ASSERT_EQ(block.size(), cv::Size(64, 64));
  EXPECT_EQ(maxAbsDiff(block(cv::Rect(0, 0, 40, 24)), picture), 0.0);
  // The mirror does not repeat the edge: column 40 takes the value of column 38, not 39.
  // Neighbouring columns differ by 1/39, about 0.026, so the tolerance of 0.01 tells the two
  // apart.
  EXPECT_NEAR(block.at<float>(5, 40), picture.at<float>(5, 38), 0.01);
  EXPECT_NEAR(block.at<float>(24, 7), picture.at<float>(22, 7), 0.01);
  double steepest = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float v = block.at<float>(y, x);
      // The modulo compares the last column and row with the first. From column 39 round to column
      // 0 there are 25 steps to bring the ramp down by 1, so some step must be at least 0.04; the
      // bound of 0.1 leaves room for that but not for a jump.
      steepest = std::max({steepest, (double)std::abs(block.at<float>(y, (x + 1) % 64) - v),
                           (double)std::abs(block.at<float>((y + 1) % 64, x) - v)});
    }
  EXPECT_LT(steepest, 0.1);
}

TEST(DeconvFast, UnitKernelWithoutRegularisationIsTheIdentity) {
  const cv::Mat img = randomPlane(64, 64, 1);
  // A 1 x 1 kernel of value 1 has the spectrum 1 everywhere, so with λ 0 the filter divides by 1.
  EXPECT_LT(maxAbsDiff(deconvolved(cv::Mat::ones(1, 1, CV_32FC1), img, 0.f), img), 1e-5);
}

TEST(DeconvFast, RegularisationDividesEachFrequencyByItsGradientWeight) {
  const int n = 64;
  const float lambda = 0.5f;
  const cv::Mat img = randomPlane(n, n, 2);
  const cv::Mat out = deconvolved(cv::Mat::ones(1, 1, CV_32FC1), img, lambda);
  cv::Mat fin, fout;
  // The full complex spectrum is needed, since frequencies such as (63, 40) lie in the half that
  // the packed format leaves out.
  cv::dft(img, fin, cv::DFT_COMPLEX_OUTPUT);
  cv::dft(out, fout, cv::DFT_COMPLEX_OUTPUT);
  const struct { int u, v; } freqs[] = {{0, 0}, {0, 1}, {3, 0}, {5, 17}, {32, 32}, {63, 40}};
  for (const auto& f : freqs) {
    // Each weight is the squared magnitude of a neighbour difference at that frequency, with u
    // counting along rows and v along columns. At (0, 0) the weight is 0 and the gain 1; at (32,
    // 32) both weights are 4 and the gain is 1 / (1 + 0.5 * 8) = 0.2.
    const double dx = 2 - 2 * std::cos(2 * CV_PI * f.v / n), dy = 2 - 2 * std::cos(2 * CV_PI * f.u / n);
    const cv::Vec2f a = fin.at<cv::Vec2f>(f.u, f.v), b = fout.at<cv::Vec2f>(f.u, f.v);
    const double gain = 1.0 / (1.0 + lambda * (dx + dy));
    EXPECT_NEAR(b[0], a[0] * gain, 1e-3) << f.u << "," << f.v;
    EXPECT_NEAR(b[1], a[1] * gain, 1e-3) << f.u << "," << f.v;
  }
}

TEST(DeconvFast, ConstantsAndKnownBlursComeBack) {
  const cv::Mat k = invertibleKernel();
  const cv::Mat flat(128, 128, CV_32FC1, cv::Scalar(0.3));
  // A constant has only the zero frequency, where the gradient weight is 0, so λ does not darken
  // it and the kernel's unit sum keeps its level.
  EXPECT_LT(maxAbsDiff(deconvolved(k, flat, 0.01f), flat), 1e-5);
  // The asymmetric kernel also pins the kernel's orientation.
  const cv::Mat sharp = randomPlane(64, 64, 3);
  // The blur carries no noise, so λ can be tiny: at most 1e-5 * 8 = 8e-5, against a squared kernel
  // spectrum of at least 0.04.
  const cv::Mat restored = deconvolved(k, circularConvolve(sharp, k), 1e-5f);
  EXPECT_LT(maxAbsDiff(restored, sharp), 0.01);
}

TEST(DeconvFast, OutputsInPlaceAndRepeated) {
  const cv::Mat k = invertibleKernel();
  const cv::Mat in = randomPlane(64, 64, 4);
  CDeconvFast d;
  d.setup(k, cv::Point(2, 2), cv::Size(64, 64), 0.002f);
  cv::Mat out;  // empty: allocated
  d.deconvolve(in, out);
  ASSERT_EQ(out.size(), in.size());
  ASSERT_EQ(out.type(), CV_32FC1);
  // A deep copy is needed here, because out is cleared next and then written again in the same
  // buffer by the repeat.
  const cv::Mat first = out.clone();
  out.setTo(0);
  EXPECT_EQ(d.deconvolveStored(), 0);  // repeats on the last images: in → out
  EXPECT_EQ(maxAbsDiff(out, first), 0.0);
  cv::Mat same = in.clone();
  d.deconvolve(same, same);
  EXPECT_EQ(maxAbsDiff(same, first), 0.0);
}

TEST(DeconvFast, VanishingDenominatorsGiveZeroNotNaN) {
  // A horizontal difference kernel sums to 0: with λ 0 every frequency of
  // column 0 divides 0 by 0.
  cv::Mat k = (cv::Mat_<float>(1, 2) << 1.f, -1.f);
  const cv::Mat out = deconvolved(k, randomPlane(64, 64, 5), 0.f);
  // checkRange rejects infinities as well as NaN.
  EXPECT_TRUE(cv::checkRange(out));
}

TEST(DeconvFast, ThrownTexts) {
  const cv::Mat k = invertibleKernel();
  // Each case gets a new object, so a refused set-up cannot influence the next one.
  const auto setupText = [](const cv::Mat& kernel, cv::Size size) {
    CDeconvFast d;
    return thrownText([&] { d.setup(kernel, cv::Point(), size, 0.01f); });
  };
  const std::string size = "CDeconvFast::setup - size not 64/128/256/512/1024/2048";
  EXPECT_EQ(setupText(k, {96, 96}), size);
  EXPECT_EQ(setupText(k, {4096, 4096}), size);
  EXPECT_EQ(setupText(k, {64, 32}), "CDeconvFast::setup - m_w != m_h");
  cv::Mat k64;
  k.convertTo(k64, CV_64FC1);
  EXPECT_EQ(setupText(k64, {64, 64}), "CDeconvFast::setup - kernel.type() != CV_32FC1");
  // One side over the block is enough for the refusal: 3 rows would fit, 65 columns do not.
  EXPECT_EQ(setupText(asymmetricKernel(3, 65), {64, 64}), "CDeconvFast::setup - kernel larger than N");
  EXPECT_EQ(setupText(cv::Mat(), {64, 64}), "(nothing thrown)");  // an empty kernel places nothing

  CDeconvFast d;
  EXPECT_EQ(thrownText([&] { d.deconvolveStored(); }), "CDeconvFast::deconvolveStored - no deconvolution to repeat");
  d.setup(k, cv::Point(), cv::Size(128, 128), 0.01f);
  // Here large is one column too wide, and empty has no rows but the right type, so both reach the
  // size check. The 8-bit image has the block's size and fails on its type alone.
  cv::Mat out, large(128, 129, CV_32FC1, cv::Scalar(0)), empty(0, 64, CV_32FC1);
  cv::Mat bytes(128, 128, CV_8UC1, cv::Scalar(0));
  for (const cv::Mat* in : {&large, &empty})
    EXPECT_EQ(thrownText([&] { d.deconvolve(*in, out); }),
              "CDeconvFast::deconvolve - in does not fit the set-up block");
  EXPECT_EQ(thrownText([&] { d.deconvolve(bytes, out); }), "CDeconvFast::deconvolve - in.type() != CV_32FC1");
  // After all the refusals out is still unallocated, so the input is checked before the output is
  // created.
  EXPECT_TRUE(out.empty());
}

}  // namespace
