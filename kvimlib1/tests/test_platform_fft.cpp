// The FFT layer: packed transforms against OpenCV's complex DFT, the packed
// products against direct circular convolution and correlation, the
// packed ↔ complex conversions, the complex arithmetic and the vector math.

#include "blockproc_ps_fixture.h"
#include "platform/ipp_core.h"
#include "platform/ipp_fft.h"
#include "platform/mkl_vml.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Lets unique_ptr release the spec through the library's own free function, on early test exits
// too.
struct SpecDeleter {
  void operator()(IppiFFTSpec_R_32f* s) const { ippiFFTFree_R_32f(s); }
};
using Spec = std::unique_ptr<IppiFFTSpec_R_32f, SpecDeleter>;

// Checks with EXPECT because a fatal ASSERT can only be used in a function returning void. The
// deleter takes over the pointer on return.
Spec makeSpec(int orderX, int orderY, int flag = IPP_FFT_DIV_INV_BY_N) {
  IppiFFTSpec_R_32f* s = nullptr;
  EXPECT_EQ(ippiFFTInitAlloc_R_32f(&s, orderX, orderY, flag, ippAlgHintAccurate), ippStsNoErr);
  return Spec(s);
}

cv::Mat randomImage(int rows, int cols, unsigned seed) { return psfix::randomImage(rows, cols, CV_32FC1, seed, -1, 1); }

// The spectrum of a real image is conjugate symmetric, so its independent values fit in a real
// array of the image's own size. The null last argument means that no work buffer is supplied.
cv::Mat forward(const cv::Mat& img, const IppiFFTSpec_R_32f* spec) {
  cv::Mat packed(img.size(), CV_32FC1);
  EXPECT_EQ(ippiFFTFwd_RToPack_32f_C1R(img.ptr<float>(), (int)img.step, packed.ptr<float>(), (int)packed.step,
                                       spec, nullptr),
            ippStsNoErr);
  return packed;
}

cv::Mat inverse(const cv::Mat& packed, const IppiFFTSpec_R_32f* spec) {
  cv::Mat img(packed.size(), CV_32FC1);
  EXPECT_EQ(ippiFFTInv_PackToR_32f_C1R(packed.ptr<float>(), (int)packed.step, img.ptr<float>(), (int)img.step,
                                       spec, nullptr),
            ippStsNoErr);
  return img;
}

// Rebuilds the full complex spectrum from the packed one, so that it can be compared element by
// element with OpenCV's complex output.
cv::Mat extend(const cv::Mat& packed) {
  cv::Mat full(packed.size(), CV_32FC2);
  EXPECT_EQ(ippiPackToCplxExtend_32f32fc_C1R(packed.ptr<float>(), {packed.cols, packed.rows}, (int)packed.step,
                                             full.ptr<Ipp32fc>(), (int)full.step),
            ippStsNoErr);
  return full;
}

// The infinity norm runs over the channels as well, so for complex images this is the largest
// difference of a real or imaginary part.
double maxAbsDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// Direct circular convolution (correlate false) or correlation (true):
// conv(y, x) = Σ a(i, j)·b(y − i, x − j); corr(y, x) = Σ a(i, j)·b(i + y, j + x).
cv::Mat circular(const cv::Mat& a, const cv::Mat& b, bool correlate) {
  const int n = a.rows, m = a.cols;
  cv::Mat out(n, m, CV_32FC1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < m; ++x) {
      double s = 0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
          // The index can be negative in the convolution case, and % keeps the sign in C++, hence
          // the added n and m below. With n = 64, y = 0 and i = 63, by is −63 and wraps to row 1.
          const int by = correlate ? i + y : y - i, bx = correlate ? j + x : x - j;
          s += (double)a.at<float>(i, j) * b.at<float>((by + n) % n, (bx + m) % m);
        }
      out.at<float>(y, x) = (float)s;
    }
  return out;
}

TEST(PlatformFFT, RoundTripForEveryOrder) {
  // Orders are base-2 logarithms of the side, so this covers 64 to 2048. The refusal test shows
  // that orders 5 and 12, just past each end, are turned down.
  for (int order = 6; order <= 11; ++order) {
    const int n = 1 << order;
    Spec spec = makeSpec(order, order);
    const cv::Mat img = randomImage(n, n, 10 + order);
    EXPECT_LT(maxAbsDiff(inverse(forward(img, spec.get()), spec.get()), img), 1e-5) << n;
  }
}

TEST(PlatformFFT, ForwardIsTheUnscaledDFTInThePackedLayout) {
  // 64 × 128 too: rows and columns are sized apart.
  const struct { int orderX, orderY; } cases[] = {{6, 6}, {7, 6}};
  for (const auto& c : cases) {
    Spec spec = makeSpec(c.orderX, c.orderY);
    // cv::Mat takes rows first, so orderY comes before orderX: the second case has 64 rows and 128
    // columns.
    const cv::Mat img = randomImage(1 << c.orderY, 1 << c.orderX, 3);
    cv::Mat expected;
    cv::dft(img, expected, cv::DFT_COMPLEX_OUTPUT);
    EXPECT_LT(maxAbsDiff(extend(forward(img, spec.get())), expected), 1e-3) << c.orderX;
    // The packed layout: row 0 starts with Re Y(0, 0), the sum of the pixels.
    EXPECT_NEAR(forward(img, spec.get()).at<float>(0, 0), cv::sum(img)[0], 1e-3);
  }
}

TEST(PlatformFFT, InverseScalingFollowsTheFlag) {
  const cv::Mat img = randomImage(64, 64, 5);
  // The two specs differ in the inverse scaling alone. Without the division a round trip returns
  // the image times 64 × 64 = 4096, which is why the tolerance is far wider than in the round-trip
  // test.
  Spec scaled = makeSpec(6, 6, IPP_FFT_DIV_INV_BY_N), plain = makeSpec(6, 6, IPP_FFT_NODIV_BY_ANY);
  const cv::Mat packed = forward(img, scaled.get());
  EXPECT_LT(maxAbsDiff(inverse(packed, plain.get()), img * (64.0 * 64.0)), 0.05);
}

TEST(PlatformFFT, TransformsReadAndWriteThroughTheirOwnRowSteps) {
  Spec spec = makeSpec(6, 6);
  // The parents are 200 and 150 floats wide, so the row steps are 800 and 600 bytes. Using one
  // step for both images, or 64 × 4 = 256, would mix up the rows.
  cv::Mat bigIn = randomImage(80, 200, 7), bigOut(90, 150, CV_32FC1, cv::Scalar(-7));
  const cv::Mat in = bigIn(cv::Rect(9, 5, 64, 64));
  // This is a view into bigOut, so the transform writes into the parent and a write outside the
  // view destroys the −7 fill.
  cv::Mat packed = bigOut(cv::Rect(3, 4, 64, 64));
  ASSERT_EQ(ippiFFTFwd_RToPack_32f_C1R(in.ptr<float>(), (int)in.step, packed.ptr<float>(), (int)packed.step,
                                       spec.get(), nullptr),
            ippStsNoErr);
  EXPECT_LT(maxAbsDiff(packed, forward(in.clone(), spec.get())), 1e-4);
  // The view starts at row 4, column 3, so this is the pixel just above its corner; column 67 in
  // the next check is the first one to its right.
  EXPECT_EQ(bigOut.at<float>(3, 3), -7.f);  // outside the region
  EXPECT_EQ(bigOut.at<float>(4, 67), -7.f);
}

TEST(PlatformFFT, PackedProductsAreCircularConvolutionAndCorrelation) {
  Spec spec = makeSpec(6, 6);
  const cv::Mat a = randomImage(64, 64, 11), b = randomImage(64, 64, 12);
  const cv::Mat fa = forward(a, spec.get()), fb = forward(b, spec.get());
  for (bool conj : {false, true}) {
    cv::Mat prod(64, 64, CV_32FC1);
    const auto mul = conj ? ippiMulPackConj_32f_C1R : ippiMulPack_32f_C1R;
    // The order of the operands matters for the conjugate product, where the second one, fa, is
    // conjugated. Swapping them would give the correlation with the offsets negated.
    ASSERT_EQ(mul(fb.ptr<float>(), (int)fb.step, fa.ptr<float>(), (int)fa.step, prod.ptr<float>(), (int)prod.step,
                  {64, 64}),
              ippStsNoErr);
    // b × conj(a) is the correlation of a with b.
    EXPECT_LT(maxAbsDiff(inverse(prod, spec.get()), circular(a, b, conj)), 1e-3) << conj;
  }
}

TEST(PlatformFFT, PackToComplexToPackIsTheIdentity) {
  Spec spec = makeSpec(7, 6);
  const cv::Mat packed = forward(randomImage(64, 128, 13), spec.get());
  const cv::Mat full = extend(packed);
  // Filled with 99 so that an element the conversion leaves unwritten shows up as a difference.
  cv::Mat back(packed.size(), CV_32FC1, cv::Scalar(99));
  ASSERT_EQ(ippiCplxExtendToPack_32fc32f_C1R(full.ptr<Ipp32fc>(), (int)full.step, {128, 64}, back.ptr<float>(),
                                             (int)back.step),
            ippStsNoErr);
  // Both conversions are expected to copy values without arithmetic, so the comparison allows no
  // error at all.
  EXPECT_EQ(maxAbsDiff(back, packed), 0.0);
}

TEST(PlatformFFT, MagnitudesAreTheDFTModuli) {
  Spec spec = makeSpec(6, 6);
  const cv::Mat img = randomImage(64, 64, 17);
  const cv::Mat packed = forward(img, spec.get());
  cv::Mat mag(64, 64, CV_32FC1), expected, planes[2];
  ASSERT_EQ(ippiMagnitudePack_32f_C1R(packed.ptr<float>(), (int)packed.step, mag.ptr<float>(), (int)mag.step,
                                      {64, 64}),
            ippStsNoErr);
  cv::dft(img, expected, cv::DFT_COMPLEX_OUTPUT);
  // split copies the two parts into planes, so expected can be reused for the magnitude.
  cv::split(expected, planes);
  cv::magnitude(planes[0], planes[1], expected);
  EXPECT_LT(maxAbsDiff(mag, expected), 1e-3);
}

TEST(PlatformFFT, ComplexArithmetic) {
  // Div gives second ÷ first; a zero divisor gives 0.
  const Ipp32fc den[4] = {{1, 2}, {0, 0}, {0, 0}, {-2, 0}};
  const Ipp32fc num[4] = {{3, 4}, {0, 0}, {5, -1}, {4, 6}};
  Ipp32fc q[4];
  ASSERT_EQ(ippiDiv_32fc_C1R(den, 32, num, 32, q, 32, {4, 1}), ippStsNoErr);
  // (3 + 4i)/(1 + 2i) = (11 − 2i)/5 = 2.2 − 0.4i. Dividing the other way round would fail here,
  // and the zero divisors below cover both 0/0 and a nonzero numerator.
  const std::complex<float> q0 = std::complex<float>(3, 4) / std::complex<float>(1, 2);
  EXPECT_FLOAT_EQ(q[0].re, q0.real());
  EXPECT_FLOAT_EQ(q[0].im, q0.imag());
  for (int i : {1, 2}) EXPECT_TRUE(q[i].re == 0.f && q[i].im == 0.f) << i;
  EXPECT_FLOAT_EQ(q[3].re, -2.f);
  EXPECT_FLOAT_EQ(q[3].im, -3.f);

  Ipp32fc z[2] = {{1, 2}, {-3, 0.5f}};
  ASSERT_EQ(ippiMulC_32fc_C1IR({2, -1}, z, 16, {2, 1}), ippStsNoErr);
  EXPECT_FLOAT_EQ(z[0].re, 4.f);  // (1 + 2i)(2 − i) = 4 + 3i
  EXPECT_FLOAT_EQ(z[0].im, 3.f);
  const Ipp32fc add[2] = {{1, 1}, {2, 2}};
  // z still holds the products of the call above, so the expected values combine both operations.
  ASSERT_EQ(ippiAdd_32fc_C1IR(add, 16, z, 16, {2, 1}), ippStsNoErr);
  EXPECT_FLOAT_EQ(z[0].re, 5.f);
  EXPECT_FLOAT_EQ(z[1].re, -3.5f);  // (−3 + 0.5i)(2 − i) = −5.5 + 4i, + (2 + 2i)
  EXPECT_FLOAT_EQ(z[1].im, 6.f);
}

TEST(PlatformFFT, Refusals) {
  // Starts from a non-null value that must not be dereferenced, to show that a refused init resets
  // the pointer to null.
  IppiFFTSpec_R_32f* s = reinterpret_cast<IppiFFTSpec_R_32f*>(1);
  EXPECT_NE(ippiFFTInitAlloc_R_32f(&s, 5, 6, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsNoErr);
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(ippiFFTInitAlloc_R_32f(&s, 6, 12, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsNoErr);
  EXPECT_NE(ippiFFTInitAlloc_R_32f(&s, 6, 6, 77, ippAlgHintNone), ippStsNoErr);
  EXPECT_NE(ippiFFTInitAlloc_R_32f(nullptr, 6, 6, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsNoErr);
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(ippiFFTInitAlloc_R_32f(&s, 6, 6, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsMemAllocErr);

  Spec spec = makeSpec(6, 6);
  int bytes = 0;
  EXPECT_EQ(ippiFFTGetBufSize_R_32f(spec.get(), &bytes), ippStsNoErr);
  EXPECT_GE(bytes, 1);
  std::vector<float> a(64 * 64, 3.f), d(64 * 64, -1.f);
  // A row of 64 floats takes 256 bytes, so the source step of 252 is too short.
  EXPECT_NE(ippiFFTFwd_RToPack_32f_C1R(a.data(), 64 * 4 - 4, d.data(), 256, spec.get(), nullptr), ippStsNoErr);
  EXPECT_NE(ippiFFTInv_PackToR_32f_C1R(a.data(), 256, d.data(), 256, nullptr, nullptr), ippStsNoErr);
  EXPECT_NE(ippiMulPack_32f_C1R(a.data(), 256, a.data(), 256, d.data(), 256, {63, 64}), ippStsNoErr);  // odd
  EXPECT_NE(ippiMagnitudePack_32f_C1R(a.data(), 256, d.data(), 256, {64, 1}), ippStsNoErr);
  EXPECT_EQ(d[0], -1.f);  // nothing written
}

TEST(PlatformVectorMath, ElementWiseFunctions) {
  // 0 to the power −1 gives positive infinity rather than an error.
  const float inf = std::numeric_limits<float>::infinity();
  const float a[5] = {-2.f, 0.f, 3.f, 0.25f, -0.5f}, b[5] = {1.f, 2.f, -1.f, 0.75f, 0.5f};
  float y[5];
  vsAbs(5, a, y);
  EXPECT_EQ(y[0], 2.f);
  EXPECT_EQ(y[4], 0.5f);
  vsSub(5, a, b, y);  // a − b
  EXPECT_EQ(y[0], -3.f);
  EXPECT_EQ(y[2], 4.f);
  vsAdd(5, a, b, y);
  EXPECT_EQ(y[3], 1.f);
  vsPowx(5, a, -1.f, y);
  EXPECT_EQ(y[1], inf);  // 0 to a negative power
  EXPECT_EQ(y[2], 1.f / 3.f);
  vsPowx(5, a, 0.5f, y);
  EXPECT_TRUE(std::isnan(y[0]));  // negative base, non-integer power
  EXPECT_EQ(y[3], 0.5f);
  // Source and destination may be the same array: −3 squared gives 9 in place.
  float inPlace[3] = {-1.f, 2.f, -3.f};
  vsPowx(3, inPlace, 2.f, inPlace);
  EXPECT_EQ(inPlace[2], 9.f);
  vsAbs(0, a, y);  // nothing to do
}

}  // namespace
