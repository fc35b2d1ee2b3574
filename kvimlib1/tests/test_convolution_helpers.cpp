// The convolution helpers: FFT convolution against a direct circular one
// (also through caller-made buffers), the FFT sizes refused, the same-size
// convolution against OpenCV's, the valid 16-bit convolution with
// replicated edges, and the status printer; then the two whole-image
// convolution primitives beneath them.

#include "effecta/aperture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>

#include "kvdeblurcv/FFTCommon.h"
#include "platform/ipp_filter.h"

namespace {

// A generator is built from the seed on each call, so the same arguments give the same matrix
// again and a failing case can be repeated. The one pair of bounds serves all channels.
cv::Mat noise32(int rows, int cols, uint64_t seed, int channels = 1) {
  cv::Mat m(rows, cols, CV_32FC(channels));
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, -1.0, 1.0);
  return m;
}

// out(y, x) = sum of k(i, j) * in(y - i + rows/2, x - j + cols/2), wrapping.
cv::Mat circular(const cv::Mat& in, const cv::Mat& k) {
  // Only the row count is read, so the input has to be square.
  const int N = in.rows;
  cv::Mat out(N, N, CV_32FC1);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // Summed in double, so the reference adds little error of its own to the 1e-4 the tests
      // allow. In C++ the remainder of a negative index stays negative, hence the added N: with N
      // = 64 and a 5-row kernel, y = 0 and i = 4 give -2, which wraps to 62.
      double s = 0;
      for (int i = 0; i < k.rows; ++i)
        for (int j = 0; j < k.cols; ++j)
          s += k.at<float>(i, j) * in.at<float>(((y - i + k.rows / 2) % N + N) % N, ((x - j + k.cols / 2) % N + N) % N);
      out.at<float>(y, x) = (float)s;
    }
  return out;
}

}  // namespace

TEST(ConvolutionHelpers, FftConvolutionIsTheCircularConvolution) {
  for (const int N : {64, 128}) {
    // One odd and one even kernel, since the centre is ks / 2: element (2, 2) for 5 and (4, 4) for
    // 8 falls on the output pixel itself.
    for (const int ks : {5, 8}) {
      const cv::Mat img = noise32(N, N, N + ks), k = noise32(ks, ks, 3 * ks);
      cv::Mat out;
      fftConvolve32f(img, k, out, N);
      // An ASSERT, because cv::norm below needs two matrices of equal size.
      ASSERT_EQ(out.size(), cv::Size(N, N));
      EXPECT_LE(cv::norm(out, circular(img, k), cv::NORM_INF), 1e-4) << N << ", kernel " << ks;
    }
  }
}

TEST(ConvolutionHelpers, PreparedFftConvolutionWritesTheRegionItIsGiven) {
  const int N = 64;
  const cv::Mat img = noise32(N, N, 1), k = noise32(3, 3, 2);
  KvIppImage<Ipp32f> kbuf, s1, s2, prod, res;
  // The call takes a single step for the five buffers, so they are all allocated at the same N x N
  // size.
  for (KvIppImage<Ipp32f>* b : {&kbuf, &s1, &s2, &prod, &res}) b->alloc(N, N);
  cv::Mat placed = kbuf.mat();
  // The header writes into kbuf itself. Everything outside the nine kernel elements has to be
  // zero, or it would count as part of the kernel.
  placed.setTo(0);
  // Starting at 31 puts the kernel's middle element (1, 1) on (32, 32), the N / 2, N / 2 passed to
  // the call as the centre.
  k.copyTo(placed(cv::Rect(N / 2 - 1, N / 2 - 1, 3, 3)));
  KvFFTSpec spec;
  // The order is the base-2 logarithm of N: 2^6 = 64. Change it together with N.
  spec.create(6, ippAlgHintAccurate);
  cv::Mat out;
  fftConvolvePrepared32f(img, out, N, spec.get(), kbuf.get(), s1.get(), s2.get(), prod.get(), res.get(), 20, 10,
                         N / 2, N / 2, kbuf.step());
  ASSERT_EQ(out.size(), cv::Size(20, 10));
  EXPECT_LE(cv::norm(out, circular(img, k)(cv::Rect(0, 0, 20, 10)), cv::NORM_INF), 1e-4);
}

TEST(ConvolutionHelpers, FftSizesOtherThanThePowersOfTwoAreRefused) {
  const cv::Mat k = noise32(3, 3, 2);
  // 32 and 4096 are powers of two just outside the accepted range; 100 is inside the range but no
  // power of two.
  for (const int N : {100, 32, 4096, 0}) {
    const cv::Mat img = noise32(8, 8, 1);  // the size is refused before the image is read
    cv::Mat out;
    try {
      fftConvolve32f(img, k, out, N);
      ADD_FAILURE() << N << ": no failure";
    } catch (const char* text) {
      // The failure is thrown as a character pointer; the std::string makes this compare the text,
      // not the address.
      EXPECT_EQ(std::string(text), "fftConvolve32f - N not 64/128/256/512/1024/2048") << N;
    }
  }
  cv::Mat out;
  EXPECT_THROW(fftConvolve32f(noise32(64, 64, 1), noise32(65, 65, 2), out, 64), const char*);  // kernel too large
  EXPECT_THROW(fftConvolve32f(noise32(64, 32, 1), k, out, 64), const char*);                 // image not N x N
}

TEST(ConvolutionHelpers, SameSizeConvolutionMatchesOpenCvInTheInterior) {
  const cv::Mat k = noise32(5, 7, 9);
  cv::Mat flipped;
  // filter2D correlates instead of convolving, so the kernel is turned about both axes and its
  // anchor is mirrored with it: 7 - 1 - 3 = 3 across and 5 - 1 - 2 = 2 down.
  cv::flip(k, flipped, -1);
  for (const int channels : {1, 3}) {
    const cv::Mat img = noise32(40, 50, 4, channels);
    cv::Mat out, want;
    convolveSame32f(img, k, out);
    ASSERT_EQ(out.size(), img.size());
    ASSERT_EQ(out.type(), img.type());
    cv::filter2D(img, want, CV_32F, flipped, cv::Point(7 - 1 - 7 / 2, 5 - 1 - 5 / 2), 0, cv::BORDER_CONSTANT);
    // Leaves out 4 columns and 3 rows on each side, one more than the 3 and 2 the kernel reaches,
    // so no border pixel enters.
    const cv::Rect inner(4, 3, 50 - 8, 40 - 6);
    EXPECT_LE(cv::norm(out(inner), want(inner), cv::NORM_INF), 1e-4) << channels;
    // At the edges the image is taken as zero beyond its border.
    EXPECT_LE(cv::norm(out, want, cv::NORM_INF), 1e-4) << channels;
  }
  cv::Mat out;
  EXPECT_THROW(convolveSame32f(cv::Mat(4, 4, CV_16SC1), k, out), const char*);
}

TEST(ConvolutionHelpers, ValidConvolutionReplicatesEdgesAndDivides) {
  cv::Mat plane(6, 7, CV_16SC1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) plane.at<short>(y, x) = (short)(1000 * y + 10 * x);
  // The convolution overwrites its input, so the expected sums must read from a copy.
  const cv::Mat original = plane.clone();
  const cv::Mat k = (cv::Mat_<short>(2, 3) << 1, 2, 3, 4, 5, 6);  // an even height: 1 row on top, 0 below
  convolveValid16s(plane, k, 7);
  auto at = [&](int y, int x) {
    return (int)original.at<short>(std::min(std::max(y, 0), 5), std::min(std::max(x, 0), 6));
  };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      // The kernel rotated: element (i, j) weighs the pixel at (y + 1 - i - 1, x + 2 - j - 1).
      int64_t s = 0;
      // At pixel (0, 0) the clamped neighbours give 1·10 + 4·10 = 50, as the others are 0; 50 / 7
      // = 7.14 is stored as 7.
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) s += k.at<short>(i, j) * at(y - i, x + 1 - j);
      // Dividing a whole number by 7 cannot end in exactly .5, so ties do not arise here; the 1 x
      // 1 kernels of the primitive's own test cover them.
      const double q = (double)s / 7.0;
      ASSERT_EQ(plane.at<short>(y, x), (short)std::nearbyint(q)) << y << ", " << x;
    }
  EXPECT_THROW(convolveValid16s(plane, cv::Mat(), 1), const char*);
  EXPECT_THROW(convolveValid16s(plane, k, 0), const char*);
}

TEST(ConvolutionHelpers, PrintsTheStatusAndItsText) {
  testing::internal::CaptureStdout();
  printIppStatus(ippStsSizeErr);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, std::to_string((int)ippStsSizeErr) + " : " + ippGetStatusString(ippStsSizeErr) + "\n");
}

// ---- the primitives ------------------------------------------------------------------

TEST(PlatformConvolution, FullConvolutionSizeAndValues) {
  const cv::Mat a = noise32(4, 5, 1), k = noise32(2, 3, 2);
  // The full size is 4 + 2 - 1 rows by 5 + 3 - 1 columns. The fill of 99 makes an element left
  // unwritten show up.
  cv::Mat full(5, 7, CV_32FC1, cv::Scalar(99));
  // Sizes go in as width, height, the reverse of cv::Mat's rows, columns; steps are in bytes.
  ASSERT_EQ(ippiConvFull_32f_C1R(a.ptr<Ipp32f>(), (int)a.step, {5, 4}, k.ptr<Ipp32f>(), (int)k.step, {3, 2},
                                 full.ptr<Ipp32f>(), (int)full.step),
            ippStsNoErr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      double s = 0;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
          if (y - i >= 0 && y - i < 4 && x - j >= 0 && x - j < 5) s += a.at<float>(y - i, x - j) * k.at<float>(i, j);
      ASSERT_NEAR(full.at<float>(y, x), s, 1e-5) << y << ", " << x;
    }
  EXPECT_EQ(ippiConvFull_32f_C1R(nullptr, 20, {5, 4}, k.ptr<Ipp32f>(), (int)k.step, {3, 2}, full.ptr<Ipp32f>(),
                                 (int)full.step),
            ippStsNullPtrErr);
}

TEST(PlatformConvolution, ValidConvolutionRoundsSaturatesAndRefuses) {
  // 1 x 1 kernels make the sums plain: ties go to even, both signs.
  struct Case {
    short value, kernel;
    int divisor;
    short want;
  };
  // 5 / 2 = 2.5 goes to 2 but 7 / 2 = 3.5 to 4; 30000 · 2 = 60000 is held at 32767; a negative
  // divisor is accepted, 6 / -4 = -1.5 giving -2.
  const Case cases[] = {{5, 1, 2, 2},      {7, 1, 2, 4},         {-5, 1, 2, -2},       {-7, 1, 2, -4},
                        {9, 1, 2, 4},      {30000, 2, 1, 32767}, {-30000, 2, 1, -32768}, {6, 1, -4, -2}};
  for (const Case& c : cases) {
    const short src = c.value, ker = c.kernel;
    // Starts at 1, which no case expects, so an unwritten result cannot pass.
    short dst = 1;
    ASSERT_EQ(ippiConvValid_16s_C1R(&src, 2, {1, 1}, &ker, 2, {1, 1}, &dst, 2, c.divisor), ippStsNoErr);
    EXPECT_EQ(dst, c.want) << c.value << " * " << c.kernel << " / " << c.divisor;
  }
  // The kernel is rotated: [1 2] over [10 20 30] gives 2·10 + 1·20, 2·20 + 1·30.
  const short row[3] = {10, 20, 30}, k2[2] = {1, 2};
  short out[2] = {0, 0};
  ASSERT_EQ(ippiConvValid_16s_C1R(row, 6, {3, 1}, k2, 4, {2, 1}, out, 4, 1), ippStsNoErr);
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 70);
  // Refusals leave the destination.
  short kept[2] = {-1, -1};
  // In turn: a kernel of zero width, a kernel of two rows over a source of one, and a zero
  // divisor.
  EXPECT_NE(ippiConvValid_16s_C1R(row, 6, {3, 1}, k2, 4, {0, 1}, kept, 4, 1), ippStsNoErr);
  EXPECT_NE(ippiConvValid_16s_C1R(row, 6, {3, 1}, row, 6, {3, 2}, kept, 4, 1), ippStsNoErr);
  EXPECT_NE(ippiConvValid_16s_C1R(row, 6, {3, 1}, k2, 4, {2, 1}, kept, 4, 0), ippStsNoErr);
  EXPECT_EQ(kept[0], -1);
  EXPECT_EQ(kept[1], -1);
}
