// Block transforms: the orthonormal 3-D DCT pair against the defining sums,
// the unnormalised 3-D inverse and its relation to the orthonormal one, the
// 4 × 4 DCT, and equal results on the forking and the serial paths.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "kvutils/DCT.h"

namespace {

const double kPi = 3.14159265358979323846;

double alpha(int k, int n) { return k ? std::sqrt(2.0 / n) : std::sqrt(1.0 / n); }

// Orthonormal 3-D DCT-II of an 8 × 8 × 8 block, in double, by the sums.
std::vector<double> reference3D(const std::vector<float>& x) {
  double c[8][8];
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < 8; ++n) c[k][n] = alpha(k, 8) * std::cos(kPi * (2 * n + 1) * k / 16);
  std::vector<double> a(x.begin(), x.end()), b(512);
  const int strides[3] = {1, 8, 64};
  for (int stride : strides) {
    for (int i = 0; i < 512; ++i) {
      const int pos = (i / stride) % 8, base = i - pos * stride;
      double s = 0;
      for (int n = 0; n < 8; ++n) s += c[pos][n] * a[base + n * stride];
      b[i] = s;
    }
    a.swap(b);
  }
  return a;
}

std::vector<float> randomBlock(unsigned seed, int n = 512) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-100.f, 100.f);
  std::vector<float> v(n);
  for (float& f : v) f = d(rng);
  return v;
}

}  // namespace

TEST(DCT3D, ConstantBlockAndUnitDC) {
  std::vector<float> b(512, 2.5f);
  nDCT8x8x8(b.data());
  EXPECT_NEAR(b[0], 22.627417f * 2.5f, 1e-3);
  for (int i = 1; i < 512; ++i) ASSERT_NEAR(b[i], 0.0f, 1e-4) << i;

  std::vector<float> dc(512, 0.0f);
  dc[0] = 1.0f;
  std::vector<float> u = dc;
  nIDCT8x8x8(u.data());
  for (float v : u) ASSERT_NEAR(v, 0.044194174f, 1e-7);
  IDCT8x8x8(dc.data());
  for (float v : dc) ASSERT_NEAR(v, 1.0f, 1e-6);
}

TEST(DCT3D, ForwardMatchesTheDefiningSums) {
  const std::vector<float> x = randomBlock(11);
  const std::vector<double> ref = reference3D(x);
  std::vector<float> b = x;
  nDCT8x8x8(b.data());
  for (int i = 0; i < 512; ++i) ASSERT_NEAR(b[i], ref[i], 5e-4) << "index " << i;
}

TEST(DCT3D, RoundTripIsBelow1e4) {
  for (unsigned seed : {3u, 4u, 5u}) {
    const std::vector<float> x = randomBlock(seed);
    std::vector<float> b = x;
    nDCT8x8x8(b.data());
    nIDCT8x8x8(b.data());
    for (int i = 0; i < 512; ++i) ASSERT_LT(std::fabs(b[i] - x[i]), 1e-4f) << "index " << i;
  }
}

TEST(DCT3D, UnnormalisedInverseFrequencyOneAlongColumns) {
  std::vector<float> b(512, 0.0f);
  b[1] = 1.0f;
  IDCT8x8x8(b.data());
  const float row[8] = {1.9615706f, 1.6629392f, 1.1111405f, 0.39018064f,
                        -0.39018064f, -1.1111405f, -1.6629392f, -1.9615706f};
  for (int s = 0; s < 8; ++s)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_NEAR(b[s * 64 + r * 8 + c], row[c], 1e-5) << s << "," << r << "," << c;
}

// IDCT8x8x8(X) = nIDCT8x8x8(X scaled by w(ks) w(kr) w(kc)), w(0) = √8, w(k) = 4;
// and it inverts X[k] = 1/8 Σ x[n] cos(…) on every axis.
TEST(DCT3D, UnnormalisedInverseRelations) {
  const std::vector<float> X = randomBlock(21);
  std::vector<float> a = X, b = X;
  IDCT8x8x8(a.data());
  auto w = [](int k) { return k ? 4.0f : std::sqrt(8.0f); };
  for (int i = 0; i < 512; ++i) b[i] *= w(i / 64) * w((i / 8) % 8) * w(i % 8);
  nIDCT8x8x8(b.data());
  for (int i = 0; i < 512; ++i) ASSERT_NEAR(a[i], b[i], 2e-2) << i;  // values up to ~1e5

  // Forward with 1/8 per axis is the orthonormal transform divided by w.
  const std::vector<float> x = randomBlock(22);
  std::vector<float> c = x;
  nDCT8x8x8(c.data());
  for (int i = 0; i < 512; ++i) c[i] /= w(i / 64) * w((i / 8) % 8) * w(i % 8);
  IDCT8x8x8(c.data());
  for (int i = 0; i < 512; ++i) ASSERT_NEAR(c[i], x[i], 1e-3) << i;
}

// Inside a parallel region each thread transforms its own block serially; the
// result equals the one of a call from outside.
TEST(DCT3D, SameResultInsideAParallelRegion) {
  const int n = 16;
  std::vector<std::vector<float>> blocks(n);
  for (int k = 0; k < n; ++k) blocks[k] = randomBlock(100 + k);
  std::vector<std::vector<float>> serial = blocks, inside = blocks;
  for (auto& b : serial) {
    nDCT8x8x8(b.data());
    IDCT8x8x8(b.data());
  }
#pragma omp parallel for num_threads(4) schedule(dynamic, 1)
  for (int k = 0; k < n; ++k) {
    nDCT8x8x8(inside[k].data());
    IDCT8x8x8(inside[k].data());
  }
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 512; ++i) ASSERT_EQ(serial[k][i], inside[k][i]) << k << "," << i;
}

TEST(DCT4x4, ConstantAndDefiningSum) {
  float b[16];
  std::fill(b, b + 16, 7.0f);
  kvDCT4x4(b);
  EXPECT_NEAR(b[0], 28.0f, 1e-5);
  for (int i = 1; i < 16; ++i) EXPECT_NEAR(b[i], 0.0f, 1e-5);

  const std::vector<float> x = randomBlock(31, 16);
  std::copy(x.begin(), x.end(), b);
  kvDCT4x4(b);
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) {
      double s = 0;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          s += x[r * 4 + c] * std::cos(kPi * (2 * r + 1) * u / 8) * std::cos(kPi * (2 * c + 1) * v / 8);
      EXPECT_NEAR(b[u * 4 + v], alpha(u, 4) * alpha(v, 4) * s, 1e-4) << u << "," << v;
    }
}
