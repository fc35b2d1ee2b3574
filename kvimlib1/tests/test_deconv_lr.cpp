// Gaussian Lucy-Richardson tile deconvolution: kernel size, iterations and
// border per sigma, the normalised symmetric kernel, refusals, a repeated
// set-up, an edge made steeper, a flat tile kept, the border copied.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "kvenhlib/DeconvLR.h"
#include "platform/ipp_core.h"

namespace {
// Wraps the tile's own memory without copying, so writes through the Mat change the tile, and the
// Mat must not outlive it. The pitch is passed as the row step, which OpenCV counts in bytes.
cv::Mat matOf(GIMG<float>& t) { return cv::Mat(t.roiHeight, t.roiWidth, CV_32FC1, t.data, t.pitch); }
}  // namespace

// An iteration count of 0 or below selects a default that depends on sigma, as −3 does for 0.59 (5
// iterations); a positive count such as 8 or 2 is kept. The border follows from sigma alone.
TEST(CDeconvLR, SizesIterationsAndBorderPerSigma) {
  struct Case {
    float sigma;
    int iterations, size, expectIterations, border;
  } cases[] = {
      {0.3f, 0, 3, 5, 4}, {0.8f, 8, 5, 8, 5}, {1.45f, 0, 9, 20, 6}, {0.59f, -3, 3, 5, 4},
      {1.2f, 0, 7, 15, 6}, {1.6f, 2, 9, 2, 8},
      {0.9f, 0, 5, 10, 5},  // 0.9f is below 0.9 in double precision
  };
  for (const Case& c : cases) {
    // A new object for each case matters, because a threshold given to one set-up stays for later
    // ones. A negative threshold keeps the current value, here the initial 0.0001.
    CDeconvLR d;
    ASSERT_EQ(d.setup(c.sigma, c.iterations, -1.f), 0) << c.sigma;
    EXPECT_EQ(d.kernelSize, c.size) << c.sigma;
    EXPECT_EQ(d.iterations, c.expectIterations) << c.sigma;
    EXPECT_EQ(CDeconvLR::borderFor(c.sigma), c.border) << c.sigma;
    EXPECT_FLOAT_EQ(d.threshold, 0.0001f);
    double sum = 0;
    const int k = d.kernelSize;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) {
        sum += d.kernel[i * k + j];
        EXPECT_FLOAT_EQ(d.kernel[i * k + j], d.kernel[j * k + i]);
        // Together with the transpose check above, this half-turn check catches a kernel that is
        // off centre.
        EXPECT_FLOAT_EQ(d.kernel[i * k + j], d.kernel[(k - 1 - i) * k + (k - 1 - j)]);
      }
    EXPECT_NEAR(sum, 1.0, 1e-5) << c.sigma;
    EXPECT_GT(d.kernel[(k / 2) * k + k / 2], d.kernel[0]);
  }
}

TEST(CDeconvLR, RefusalsRepeatedSetupAndAllocationFailure) {
  CDeconvLR d;
  // NaN is listed because every ordered comparison with it is false, so a plain "below the
  // minimum" test would let it through.
  for (float bad : {0.01f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(d.setup(bad, 3, 0.5f), 4);
    EXPECT_EQ(d.kernel, nullptr);
    // The refused call passed 3 iterations and a threshold of 0.5; neither may be taken over.
    EXPECT_EQ(d.iterations, 20);
    EXPECT_FLOAT_EQ(d.threshold, 0.0001f);
  }
  GIMG<float> in(16, 16), out(16, 16);
  matOf(in).setTo(0.5f);
  matOf(out).setTo(-1.f);
  EXPECT_EQ(d.deconvolve(in, out), 4);  // no kernel: nothing written
  EXPECT_EQ(cv::countNonZero(matOf(out) != -1.f), 0);
  // A second set-up replaces the kernel (the leak check sees the first freed).
  ASSERT_EQ(d.setup(0.3f, 0, 0.25f), 0);
  EXPECT_FLOAT_EQ(d.threshold, 0.25f);
  ASSERT_EQ(d.setup(1.5f, 0, -1.f), 0);
  EXPECT_EQ(d.kernelSize, 9);
  // The −1 keeps the 0.25 of the previous set-up rather than returning to 0.0001.
  EXPECT_FLOAT_EQ(d.threshold, 0.25f);
  // Armed only after the successful set-ups, so that the failure hits the next one while a 9 × 9
  // kernel is held. Afterwards the pointer and the size must both be cleared.
  kvPlatformFailNextAllocs(1);
  EXPECT_THROW(
      {
        try {
          d.setup(0.5f, 0, -1.f);
        } catch (int e) {
          EXPECT_EQ(e, 108);
          // Rethrown so that the surrounding EXPECT_THROW still sees the int after its value has
          // been checked.
          throw;
        }
      },
      int);
  EXPECT_EQ(d.kernel, nullptr);
  EXPECT_EQ(d.kernelSize, 0);
}

TEST(CDeconvLR, SteeperEdgeFlatTileAndBorderFromTheInput) {
  const int n = 48;
  GIMG<float> in(n, n), out(n, n);
  cv::Mat src = matOf(in);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) src.at<float>(y, x) = x < n / 2 ? 0.2f : 0.7f;
  cv::GaussianBlur(src, src, cv::Size(0, 0), 1.0, 1.0, cv::BORDER_REPLICATE);
  // A deep copy is needed: src shares its memory with the input tile, so comparing against src
  // could not show a change to the input.
  const cv::Mat before = src.clone();
  CDeconvLR d;
  ASSERT_EQ(d.setup(1.0f, 15, -1.f), 0);
  ASSERT_EQ(d.deconvolve(in, out), 0);
  // A run uses up the kernel, so each deconvolve needs its own setup first, as the flat tile below
  // does.
  EXPECT_EQ(d.kernel, nullptr);  // consumed
  EXPECT_EQ(d.state, nullptr);
  const cv::Mat res = matOf(out);
  const int r = n / 2;
  EXPECT_GT(res.at<float>(r, n / 2) - res.at<float>(r, n / 2 - 1),
            1.3f * (before.at<float>(r, n / 2) - before.at<float>(r, n / 2 - 1)));
  EXPECT_EQ(cv::norm(matOf(in), before, cv::NORM_INF), 0.0);  // the input is kept
  const int b = CDeconvLR::borderFor(1.0f);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool edge = x < b || y < b || x >= n - b || y >= n - b;
      if (edge) {
        ASSERT_EQ(res.at<float>(y, x), before.at<float>(y, x)) << x << "," << y;
      }
    }
  // Shows that the interior was really processed; a plain copy of the input would pass the border
  // check.
  EXPECT_NE(res.at<float>(r, n / 2), before.at<float>(r, n / 2));
  // A flat tile stays flat.
  matOf(in).setTo(0.31f);
  ASSERT_EQ(d.setup(0.8f, 0, -1.f), 0);
  ASSERT_EQ(d.deconvolve(in, out), 0);
  double mn, mx;
  cv::minMaxLoc(matOf(out), &mn, &mx);
  EXPECT_NEAR(mn, 0.31, 1e-5);
  EXPECT_NEAR(mx, 0.31, 1e-5);
}
