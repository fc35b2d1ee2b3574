// Signal primitives: the multirate FIR against its formula and the wavelet
// passes that drive it, magnitudes, polar forms, interleaving, Blackman.

#include "platform/ipp_core.h"
#include "platform/ipp_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Direct evaluation of the multirate formula over a whole stream that
// starts with zeros.
std::vector<float> referenceFIR(const std::vector<float>& x, const std::vector<float>& taps, int up, int upPhase,
                                int down, int downPhase) {
  // The input is spread out with zeros between samples: with up = 2 and upPhase = 1, x0, x1
  // becomes 0, x0, 0, x1. Sums are kept in double so the reference adds little rounding of its
  // own.
  std::vector<double> u(x.size() * up, 0.0);
  for (size_t i = 0; i < x.size(); ++i) u[i * up + upPhase] = x[i];
  std::vector<float> y;
  for (size_t m = 0; m * down + downPhase < u.size(); ++m) {
    // n is signed so that n - k can fall below zero. Those terms lie before the stream and count
    // as zero, so they are skipped.
    const long n = (long)(m * down + downPhase);
    double s = 0;
    for (size_t k = 0; k < taps.size(); ++k)
      if (n - (long)k >= 0) s += taps[k] * u[n - k];
    y.push_back((float)s);
  }
  return y;
}

// The level-1 lowpass filter of the first tree of the wavelet transform.
const float A = 0.035163838f, B = 0.088329419f, C = 0.23389032f, D = 0.76027238f, E = 0.58751827f, F = 0.11430184f;
// The taps are not symmetric, so a filter that ran them in reverse order would fail the tests
// below.
const std::vector<float> kH0 = {A, 0, -B, C, D, E, 0, -F, 0, 0};

// Owns one filter state. The destructor frees it even when an ASSERT leaves the test early. A null
// dly means a history of zeros.
struct FIR {
  IppsFIRState_32f* st = nullptr;
  FIR(const std::vector<float>& taps, int up, int upPhase, int down, int downPhase, const float* dly = nullptr) {
    EXPECT_EQ(ippsFIRMRInitAlloc_32f(&st, taps.data(), (int)taps.size(), up, upPhase, down, downPhase, dly), 0);
  }
  ~FIR() { ippsFIRFree_32f(st); }
};

TEST(PlatformSignal, AnalysisPassGivesThePeriodicDecimationFormula) {
  // A row of N samples with a periodic border of 5 on each side: read from
  // column −5 for N/2 + 5 iterations, write from column −5.
  const int N = 16, b = 5;
  std::mt19937 gen(3);
  std::vector<float> x(N), rowBuf(N + 2 * b), out(N / 2 + 2 * b, -99.f);
  for (float& v : x) v = (float)(gen() % 1000) / 100.f - 5.f;
  // The remainder is taken twice because % keeps the sign in C++: column -5 gives -5, then 11
  // after adding 16, which is the wrapped column.
  for (int c = -b; c < N + b; ++c) rowBuf[c + b] = x[((c % N) + N) % N];
  FIR fir(kH0, 1, 0, 2, 0);
  // 13 iterations at decimation 2 read 26 samples, exactly the length of rowBuf.
  ASSERT_EQ(ippsFIR_32f(rowBuf.data(), out.data(), N / 2 + 5, fir.st), 0);
  for (int j = 0; j < N / 2; ++j) {
    double s = 0;
    // Output j + 5 is taken at buffer index 2 * (j + 5), which is column 2j + 5, hence the offset.
    // The first five outputs are not checked, as some of them still reach into the zeros before
    // the buffer.
    for (int k = 0; k < 10; ++k) s += kH0[k] * x[(((2 * j + 5 - k) % N) + N) % N];
    EXPECT_NEAR(out[j + b], s, 1e-5) << j;
  }
}

TEST(PlatformSignal, SynthesisPassGivesThePeriodicUpsamplingFormula) {
  // Coefficients a of length Ns with a periodic border of 5; 5 priming
  // iterations from column −5, then (2·Ns + 5)/2 + 1 from column 0, both
  // into the destination from its column −5.
  const int Ns = 8, N = 2 * Ns, b = 5;
  std::vector<float> g(kH0.rbegin(), kH0.rend());  // synthesis filter: the analysis filter reversed
  std::mt19937 gen(4);
  std::vector<float> a(Ns), src(Ns + 2 * b), out(N + 2 * b, -99.f);
  for (float& v : a) v = (float)(gen() % 1000) / 100.f - 5.f;
  for (int c = -b; c < Ns + b; ++c) src[c + b] = a[((c % Ns) + Ns) % Ns];
  FIR fir(g, 2, 1, 1, 0);
  // The priming call feeds the left border, columns -5 to -1, into the delay line. Its 10 outputs
  // are then overwritten, since the next call writes from the same place.
  ASSERT_EQ(ippsFIR_32f(src.data(), out.data(), 5, fir.st), 0);
  // (16 + 5) / 2 + 1 = 11 iterations write 22 samples, enough to cover the 16 checked ones that
  // start at index 5.
  ASSERT_EQ(ippsFIR_32f(src.data() + b, out.data(), (N + 5) / 2 + 1, fir.st), 0);
  for (int n = 0; n < N; ++n) {
    double s = 0;
    for (int k = 0; k < 10; ++k)
      if ((n + 4 - k) % 2 == 0) s += g[k] * a[((((n + 4 - k) / 2) % Ns) + Ns) % Ns];
    EXPECT_NEAR(out[n + b], s, 1e-5) << n;
  }
}

TEST(PlatformSignal, SplitCallsContinueOneStream) {
  struct Case {
    int up, upPhase, down, downPhase;
  } cases[] = {{1, 0, 1, 0}, {1, 0, 2, 0}, {1, 0, 2, 1}, {2, 1, 1, 0}, {2, 0, 1, 0}, {3, 2, 2, 1}};
  const std::vector<float> taps = {0.5f, -1.f, 2.f, 0.25f, 1.5f, -0.75f, 0.1f};
  std::mt19937 gen(5);
  for (const Case& c : cases) {
    // One iteration reads down inputs and writes up outputs, so the input length follows down and
    // the output length follows up.
    const int iters1 = 7, iters2 = 9, n = (iters1 + iters2) * c.down;
    std::vector<float> x(n);
    for (float& v : x) v = (float)(gen() % 200) - 100.f;
    const std::vector<float> expect = referenceFIR(x, taps, c.up, c.upPhase, c.down, c.downPhase);
    std::vector<float> y((iters1 + iters2) * c.up);
    FIR fir(taps, c.up, c.upPhase, c.down, c.downPhase);
    ASSERT_EQ(ippsFIR_32f(x.data(), y.data(), iters1, fir.st), 0);
    // Both pointers advance by what seven iterations use. For up 3 and down 2 that is 14 inputs
    // and 21 outputs; the history must come from the state.
    ASSERT_EQ(ippsFIR_32f(x.data() + iters1 * c.down, y.data() + iters1 * c.up, iters2, fir.st), 0);
    ASSERT_EQ(y.size(), expect.size());
    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], expect[i], 1e-3) << c.up << "/" << c.down << " " << i;
  }
}

TEST(PlatformSignal, DelayLineAndInPlaceFiltering) {
  // A given delay line acts as the inputs before the stream.
  const std::vector<float> taps = {1, 2, 3, 4};
  // The oldest sample comes first, so the first output is 1*1 + 2*40 + 3*30 + 4*20 = 251. The 10
  // is too old to reach any output with four taps.
  const float dly[4] = {10, 20, 30, 40};
  std::vector<float> x = {1, 0, 0, 0, 0};
  FIR fir(taps, 1, 0, 1, 0, dly);
  std::vector<float> y(5);
  ASSERT_EQ(ippsFIR_32f(x.data(), y.data(), 5, fir.st), 0);
  const std::vector<float> whole = referenceFIR({10, 20, 30, 40, 1, 0, 0, 0, 0}, taps, 1, 0, 1, 0);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(y[i], whole[4 + i]);
  // In place: dst = src.
  FIR inPlace(taps, 1, 0, 1, 0);
  std::vector<float> z = {1, 1, 1, 1};
  ASSERT_EQ(ippsFIR_32f(z.data(), z.data(), 4, inPlace.st), 0);
  // Running sums of the taps: 1, 1 + 2, 1 + 2 + 3, 1 + 2 + 3 + 4. Rereading overwritten inputs
  // would already make the third value 1 + 2*3 + 3*1 = 10 instead of 6.
  EXPECT_EQ(z, (std::vector<float>{1, 3, 6, 10}));
}

TEST(PlatformSignal, FIRRefusals) {
  // A non-null start value shows that a refused init clears the pointer; it is not a usable state.
  IppsFIRState_32f* st = reinterpret_cast<IppsFIRState_32f*>(1);
  const float taps[2] = {1, 1};
  EXPECT_LT(ippsFIRMRInitAlloc_32f(&st, taps, 0, 1, 0, 1, 0, nullptr), 0);
  EXPECT_EQ(st, nullptr);
  EXPECT_LT(ippsFIRMRInitAlloc_32f(&st, nullptr, 2, 1, 0, 1, 0, nullptr), 0);
  EXPECT_LT(ippsFIRMRInitAlloc_32f(&st, taps, 2, 0, 0, 1, 0, nullptr), 0);
  // A phase must be below its factor, so upPhase 2 with up 2 is out of range.
  EXPECT_LT(ippsFIRMRInitAlloc_32f(&st, taps, 2, 2, 2, 1, 0, nullptr), 0);
  EXPECT_LT(ippsFIRMRInitAlloc_32f(&st, taps, 2, 1, 0, 2, -1, nullptr), 0);
  // Makes the next allocation fail. The same init call succeeds right after, so the failure is
  // used up by one attempt.
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(ippsFIRMRInitAlloc_32f(&st, taps, 2, 1, 0, 2, 0, nullptr), ippStsMemAllocErr);
  EXPECT_EQ(st, nullptr);
  ASSERT_EQ(ippsFIRMRInitAlloc_32f(&st, taps, 2, 1, 0, 2, 0, nullptr), 0);
  float x[4] = {1, 2, 3, 4}, y[2] = {9, 9};
  EXPECT_LT(ippsFIR_32f(x, y, 0, st), 0);
  EXPECT_LT(ippsFIR_32f(nullptr, y, 2, st), 0);
  EXPECT_LT(ippsFIR_32f(x, y, 2, nullptr), 0);
  EXPECT_EQ(y[0], 9.f);
  EXPECT_EQ(ippsFIRFree_32f(st), 0);
  EXPECT_EQ(ippsFIRFree_32f(nullptr), 0);
}

TEST(PlatformSignal, MagnitudeAndPolarForms) {
  // The last point lies just below the negative real axis, so its angle is -π, while the second,
  // on the axis, gives +π.
  const float re[4] = {3, -1, 0, -1}, im[4] = {4, 0, -1, -1e-30f};
  float mag[4], ph[4], r2[4], i2[4];
  ASSERT_EQ(ippsMagnitude_32f(re, im, mag, 4), 0);
  EXPECT_EQ(mag[0], 5.f);
  EXPECT_EQ(mag[1], 1.f);
  ASSERT_EQ(ippsCartToPolar_32f(re, im, mag, ph, 4), 0);
  EXPECT_FLOAT_EQ(ph[1], (float)M_PI);  // −π … π, not 0 … 2π
  EXPECT_FLOAT_EQ(ph[2], (float)-M_PI_2);
  EXPECT_FLOAT_EQ(ph[3], (float)-M_PI);
  ASSERT_EQ(ippsPolarToCart_32f(mag, ph, r2, i2, 4), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r2[i], re[i], 1e-6);
    EXPECT_NEAR(i2[i], im[i], 1e-6);
  }
  // The squares, near 1e61, exceed the float range, though the result 5e30 fits.
  const float big[1] = {3e30f}, big2[1] = {4e30f};
  ASSERT_EQ(ippsMagnitude_32f(big, big2, mag, 1), 0);
  EXPECT_FLOAT_EQ(mag[0], 5e30f);  // no overflow in the squares
  EXPECT_LT(ippsMagnitude_32f(re, nullptr, mag, 4), 0);
  EXPECT_LT(ippsCartToPolar_32f(re, im, mag, ph, 0), 0);
}

TEST(PlatformSignal, RealToComplexAndBlackman) {
  const float re[2] = {1, 2}, im[2] = {3, 4};
  Ipp32fc c[2];
  ASSERT_EQ(ippsRealToCplx_32f(re, im, c, 2), 0);
  EXPECT_EQ(c[1].re, 2.f);
  EXPECT_EQ(c[1].im, 4.f);
  // A null imaginary part is accepted and read as zeros. c still holds 3 and 4 from the call
  // above, so the zero must really be written.
  ASSERT_EQ(ippsRealToCplx_32f(re, nullptr, c, 2), 0);
  EXPECT_EQ(c[0].re, 1.f);
  EXPECT_EQ(c[0].im, 0.f);
  // Ends at 0, the middle at 1, for any alpha.
  for (float alpha : {-0.16f, -1.f, -0.5f}) {
    // The window multiplies the data in place, so with a fill of 2 the middle stays 2.
    std::vector<float> w(9, 2.f);
    ASSERT_EQ(ippsWinBlackman_32f_I(w.data(), 9, alpha), 0);
    EXPECT_NEAR(w[0], 0.f, 1e-6);
    EXPECT_NEAR(w[8], 0.f, 1e-6);
    EXPECT_NEAR(w[4], 2.f, 1e-6);
    // Sample 2 of 9 is a quarter of the way, where the cosines are 0 and -1 and the weight is
    // alpha + 0.5: for alpha -0.16 that is 0.34, so w[2] is 0.68.
    const double k = 2, expect = (alpha + 1) / 2 - 0.5 * std::cos(2 * M_PI * k / 8) - alpha / 2 * std::cos(4 * M_PI * k / 8);
    EXPECT_NEAR(w[2], 2 * expect, 1e-6);
  }
  float w2[2] = {1, 1};
  // Two samples are too few for a window; the call is refused and the data stays as it was.
  EXPECT_LT(ippsWinBlackman_32f_I(w2, 2, -0.2f), 0);
  EXPECT_EQ(w2[0], 1.f);
}

}  // namespace
