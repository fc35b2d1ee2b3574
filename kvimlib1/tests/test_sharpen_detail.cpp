// Weighted-least-squares smoothing state.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kvenhlib/SharpenDetailState.h"

namespace {
// A fixed seed gives the same plane on every run. The values lie well inside 0 to 1, so a clamp to
// that range leaves them as they are, which the zero-iteration test needs for the sample it keeps.
void noisy(GIMG<float>& p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.2f, 0.8f);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.row(y)[x] = u(rng);
}

double roughness(GIMG<float>& p) {
  double s = 0;
  // Only horizontal neighbours count, each pair once; a one-column plane gives 0.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x + 1 < p.width; ++x) s += std::fabs(p.row(y)[x + 1] - p.row(y)[x]);
  return s;
}
}  // namespace

TEST(SharpenDetailState, ZeroIterationsOnlyClamps) {
  SharpenDetailState s;
  GIMG<float> a(8, 8), t(8, 8), b(8, 8);
  noisy(a, 1);
  noisy(t, 2);
  noisy(b, 3);
  // The one sample above 1; it must come back as exactly 1, while the sample at (3, 3) must not
  // move.
  t.row(2)[2] = 1.7f;
  const float keep = t.row(3)[3];
  EXPECT_EQ(s.detailPass(a, t, b, 1.0f, 1.2f, true, 0), 0);
  EXPECT_EQ(t.row(2)[2], 1.0f);
  EXPECT_EQ(t.row(3)[3], keep);
  EXPECT_EQ(s.width, 8);
  GIMG<float> wrong(7, 8);
  // Ten iterations are asked for here, so the 0 comes from the 7 against 8 width and not from an
  // iteration count of zero.
  EXPECT_EQ(s.detailPass(a, wrong, b, 1.0f, 1.2f, true, 10), 0);
}

TEST(SharpenDetailState, SolvesTheSystemAndSmoothsWithAConstantGuide) {
  SharpenDetailState s;
  GIMG<float> a(16, 16), t(16, 16), b(16, 16);
  noisy(a, 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      t.row(y)[x] = a.row(y)[x];
      b.row(y)[x] = 0.5f;
    }
  const double before = roughness(a);
  // An assertion that stops the test, because the residual below reads the buffers this call
  // leaves in the state.
  ASSERT_EQ(s.detailPass(a, t, b, 0.001f, 1.0f, false, 500), 1);
  // (I + L)x = input with the weights the state built: the residual falls
  // to the solver's tolerance (1e-5 on the squared norms) from the start.
  auto residual = [&](const double* x) {
    std::vector<double> ax(s.pixelCount, 0.0);
    for (int i = 0; i < s.pixelCount; ++i)
      for (int k = s.csrRows[i] - 1; k < s.csrRows[i + 1] - 1; ++k) {
        const int j = s.csrColumns[k] - 1;
        ax[i] += s.csrValues[k] * x[j];
        // Each off-diagonal pair is stored once, so its value serves both rows: an entry v at (0,
        // 1) adds v·x[1] to ax[0] and v·x[0] to ax[1]. The diagonal must be added only once.
        if (j != i) ax[j] += s.csrValues[k] * x[i];
      }
    double r2 = 0;
    for (int i = 0; i < s.pixelCount; ++i) r2 += (ax[i] - s.input[i]) * (ax[i] - s.input[i]);
    return std::sqrt(r2);
  };
  // The tolerance is on squared norms, so its root, about 0.0032, applies to the plain norms
  // compared here; 1.01 leaves a little room for rounding. The input serves as the starting
  // vector.
  EXPECT_LT(residual(s.solution), std::sqrt(1e-5) * 1.01 * residual(s.input));
  EXPECT_LT(roughness(t), before / 5);
}

TEST(SharpenDetailState, ThinImagesAndBufferReuse) {
  SharpenDetailState s;
  // One column, then one row: each size lacks neighbours in one direction, where a bad weight or
  // division would show as a value that is not finite.
  for (auto size : {std::pair{1, 12}, std::pair{12, 1}}) {
    GIMG<float> a(size.first, size.second), t(size.first, size.second), b(size.first, size.second);
    noisy(a, 5);
    noisy(t, 6);
    noisy(b, 7);
    EXPECT_EQ(s.detailPass(a, t, b, 0.5f, 1.0f, true, 50), 1);
    for (int y = 0; y < size.second; ++y)
      for (int x = 0; x < size.first; ++x) ASSERT_TRUE(std::isfinite(t.row(y)[x]));
  }
  GIMG<float> a(10, 10), t(10, 10), b(10, 10);
  noisy(a, 8);
  s.detailPass(a, t, b, 0.5f, 1.0f, false, 5);
  double* buf = s.input;
  s.detailPass(a, t, b, 0.5f, 1.0f, false, 5);
  // A second call at the same size must keep the allocation. After the change to 9 columns only
  // the width is checked, since the buffer may then move.
  EXPECT_EQ(s.input, buf);
  GIMG<float> a2(9, 10), t2(9, 10), b2(9, 10);
  s.detailPass(a2, t2, b2, 0.5f, 1.0f, false, 5);
  EXPECT_EQ(s.width, 9);
}
