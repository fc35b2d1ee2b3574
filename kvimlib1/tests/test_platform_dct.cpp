// 8 × 8 DCT primitives: the defining sum, agreement with OpenCV's orthonormal
// DCT, the inverse, and the refusal of a null pointer.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/core.hpp>

#include "platform/ipp_dct.h"

namespace {

// F(u, v) = C(u) C(v) / 4 Σ f(r, c) cos((2r + 1)uπ/16) cos((2c + 1)vπ/16), in double.
void referenceForward(const float* f, double* F) {
  const double pi = 3.14159265358979323846;
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          s += f[r * 8 + c] * std::cos((2 * r + 1) * u * pi / 16) * std::cos((2 * c + 1) * v * pi / 16);
      // The factor for index 0 is 1/√2, which makes the transform orthonormal. For a block of 3s,
      // s at (0, 0) is 64 × 3 = 192, and 192 × 1/2 / 4 gives the 24 that the constant-block test
      // expects.
      const double cu = u ? 1.0 : 1.0 / std::sqrt(2.0), cv = v ? 1.0 : 1.0 / std::sqrt(2.0);
      F[u * 8 + v] = cu * cv / 4 * s;
    }
}

void randomBlock(float* p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-100.f, 100.f);
  for (int i = 0; i < 64; ++i) p[i] = d(rng);
}

}  // namespace

TEST(PlatformDCT, ForwardMatchesTheDefiningSumAndOpenCV) {
  for (unsigned seed : {1u, 2u, 3u}) {
    float b[64];
    randomBlock(b, seed);
    double ref[64];
    referenceForward(b, ref);
    cv::Mat m(8, 8, CV_32F, b), cvOut;
    // m wraps b without copying, so OpenCV has to run before the in-place call below overwrites b;
    // ref is filled earlier for the same reason.
    cv::dct(m.clone(), cvOut);
    ASSERT_EQ(ippiDCT8x8Fwd_32f_C1I(b), ippStsNoErr);
    for (int i = 0; i < 64; ++i) {
      EXPECT_NEAR(b[i], ref[i], 2e-4) << "index " << i;
      EXPECT_NEAR(b[i], cvOut.at<float>(i / 8, i % 8), 2e-4) << "index " << i;
    }
  }
}

TEST(PlatformDCT, InverseUndoesTheForwardAndMatchesOpenCV) {
  float b[64], orig[64];
  randomBlock(b, 7);
  // Both transforms work in place, so the input is kept here for the round trip further down.
  std::copy(b, b + 64, orig);
  // Here the random values play the part of coefficients. Checking the inverse alone against
  // OpenCV matters because a scale error in one direction could be cancelled by the other in the
  // round trip.
  cv::Mat coeffs(8, 8, CV_32F, b), cvBack;
  cv::dct(coeffs.clone(), cvBack, cv::DCT_INVERSE);
  ippiDCT8x8Inv_32f_C1I(b);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(b[i], cvBack.at<float>(i / 8, i % 8), 2e-4);

  std::copy(orig, orig + 64, b);
  ippiDCT8x8Fwd_32f_C1I(b);
  ippiDCT8x8Inv_32f_C1I(b);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(b[i], orig[i], 1e-4);
}

TEST(PlatformDCT, ConstantBlockHasOnlyDC) {
  float b[64];
  std::fill(b, b + 64, 3.0f);
  ippiDCT8x8Fwd_32f_C1I(b);
  EXPECT_NEAR(b[0], 24.0f, 1e-5);  // 8 × 3
  for (int i = 1; i < 64; ++i) EXPECT_NEAR(b[i], 0.0f, 1e-5);
}

TEST(PlatformDCT, NullPointerIsRefused) {
  EXPECT_EQ(ippiDCT8x8Fwd_32f_C1I(nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippiDCT8x8Inv_32f_C1I(nullptr), ippStsNullPtrErr);
}
