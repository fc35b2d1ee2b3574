// Gaussian kernels and tables, the Gaussian blur and the separable border
// filters.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kvbasecv/kvenhcvutilsGauss.h"
#include "kvutils/kvbaseGauss.h"
#include "kvimlib.h"
#include "platform/ipp_core.h"
#include "src/veltocom.h"

namespace {

// Covers three kinds of result: float kernels that sum to 1, short kernels scaled to a given peak,
// and int kernels with a peak of 4096. The integer forms are not normalised; they hand back the
// sum for the caller to divide by.
TEST(KvBaseGauss, OneDimensionalKernels) {
  float k5[5];
  computeGaussFilter(k5, 5, 1.0f);
  EXPECT_NEAR(k5[0] + k5[1] + k5[2] + k5[3] + k5[4], 1.0f, 1e-6f);
  EXPECT_EQ(k5[0], k5[4]);
  EXPECT_EQ(k5[1], k5[3]);
  float k4[4];
  computeGaussFilter(k4, 4, 1.0f);
  // The peak of an even size sits at index 4 / 2 = 2. Were the kernel centred on 1.5, entries 1
  // and 2 would tie and max_element would report the first, 1.
  EXPECT_EQ(std::max_element(k4, k4 + 4) - k4, 2);

  short s3[3];
  // The neighbours are 1000 e^-0.5 = 606.5 cut to 606, and the return value is the sum 606 + 1000
  // + 606 = 2212. A size of 0 gives the sum 0.
  EXPECT_EQ(computeGaussFilter(s3, 3, 1.0f, 1000), 2212);
  EXPECT_EQ(std::vector<short>(s3, s3 + 3), (std::vector<short>{606, 1000, 606}));
  EXPECT_EQ(computeGaussFilter(s3, 0, 1.0f, 1000), 0);

  // Weights are cut to integers: 4096 e^-0.5 = 2484.4 and 4096 e^-2 = 554.3. The sum is 2 x 554 +
  // 2 x 2484 + 4096 = 10172.
  int i5[5], sum = 0;
  gaussian1D(i5, &sum, 5, 1.0f);
  EXPECT_EQ(std::vector<int>(i5, i5 + 5), (std::vector<int>{554, 2484, 4096, 2484, 554}));
  EXPECT_EQ(sum, 10172);
  int i1[1];
  gaussian1D(i1, &sum, 1, 1.0f);
  EXPECT_EQ(i1[0], 4096);
  EXPECT_EQ(sum, 4096);

  float f7[7];
  gaussian1D(f7, 7, 1.5f);
  double total = 0;
  for (float v : f7) total += v;
  EXPECT_NEAR(total, 1.0, 1e-6);
  // The ratio of the centre to its neighbour does not depend on the normalisation, so it checks
  // sigma by itself: 1 / (2 x 1.5 x 1.5) = 0.5 / 2.25.
  EXPECT_NEAR(f7[3] / f7[2], std::exp(0.5 / 2.25), 1e-6);
}

TEST(KvBaseGauss, EvenOrEmptySizeThrowsTheText) {
  // By the condition in the text, 4 fails since 2 x 2 + 1 is 5. The preset 7 and -1 show that
  // neither the buffer nor the sum is written before the throw.
  for (int size : {4, 0, -3}) {
    float f[4] = {7, 7, 7, 7};
    try {
      gaussian1D(f, size, 1.0f);
      FAIL() << size;
    } catch (const char* text) {
      EXPECT_STREQ(text, "gaussian1D - (s2*2+1 != size)");
    }
    EXPECT_EQ(f[0], 7.f);
    int k[4] = {7, 7, 7, 7}, sum = -1;
    EXPECT_THROW(gaussian1D(k, &sum, size, 1.0f), const char*);
    EXPECT_EQ(sum, -1);
  }
}

TEST(KvBaseGauss, TwoDimensionalTables) {
  // The entries are 100 (e^(-r2/2) - 1) cut toward zero, with r2 the squared distance from the
  // centre: 0 there, -39.3 at distance 1 and -63.2 at the corners. The caller owns the table and
  // releases it with ippsFree.
  int* morph = creatGaussianMorph_32s(1.0f, 3, 100);
  EXPECT_EQ(std::vector<int>(morph, morph + 9), (std::vector<int>{-63, -39, -63, -39, 0, -39, -63, -39, -63}));
  ippsFree(morph);

  unsigned char* g = creatGaussian2D_8u(1.0f, 3);
  EXPECT_EQ(g[4], 255);
  EXPECT_EQ(g[1], 154);  // trunc(255 e^-0.5) = trunc(154.66)
  EXPECT_EQ(g[0], 93);   // trunc(255 e^-1) = trunc(93.81)
  ippsFree(g);

  // An even size is centred on a half pixel: the four middle entries agree.
  unsigned char* e = creatGaussian2D_8u(2.0f, 4);
  // Indices 5, 6, 9 and 10 are rows 1 and 2, columns 1 and 2, each half a pixel from the centre in
  // both directions. Their squared distance is 0.5, so they hold 255 e^-0.0625, about 239, and 255
  // itself does not occur.
  EXPECT_EQ(e[5], e[6]);
  EXPECT_EQ(e[5], e[9]);
  EXPECT_EQ(e[5], e[10]);
  EXPECT_LT(e[5], 255);
  ippsFree(e);

  // Makes the next allocation fail. The inner try checks the code and throws it again, so that
  // EXPECT_THROW still sees an int.
  kvPlatformFailNextAllocs(1);
  EXPECT_THROW(
      try { creatGaussian2D_8u(1.0f, 5); } catch (int c) {
        EXPECT_EQ(c, 108);
        throw;
      },
      int);
  kvPlatformFailNextAllocs(1);
  EXPECT_THROW(creatGaussianMorph_32s(1.0f, 5, 10), int);
  // Disarms the failure first, so the throw for size 0 below comes from the size and not from a
  // leftover failed allocation.
  kvPlatformFailNextAllocs(0);
  EXPECT_THROW(creatGaussianMorph_32s(1.0f, 0, 10), int);
}

// Direct double-precision separable convolution of the interior.
double directBlur(const cv::Mat& m, int x, int y, int kx, double sx, int ky, double sy) {
  // Weights are centred on k / 2 and divided by their sum. A length of 1 gives the single weight
  // 1, which is how callers switch one direction off.
  auto weights = [](int k, double s) {
    std::vector<double> w((size_t)k);
    double sum = 0;
    for (int i = 0; i < k; ++i) sum += w[(size_t)i] = std::exp(-0.5 * (i - k / 2) * (i - k / 2) / (s * s));
    for (double& v : w) v /= sum;
    return w;
  };
  const auto wx = weights(kx, sx), wy = weights(ky, sy);
  double acc = 0;
  // Reads without any border handling, so (x, y) must lie at least kx / 2 columns and ky / 2 rows
  // inside the matrix.
  for (int j = 0; j < ky; ++j)
    for (int i = 0; i < kx; ++i)
      acc += wy[(size_t)j] * wx[(size_t)i] * m.at<float>(y + j - ky / 2, x + i - kx / 2);
  return acc;
}

cv::Mat randomPlane(int w, int h, unsigned seed) {
  cv::Mat m(h, w, CV_32F);
  // A fixed seed gives the same plane on every run, so a failing pixel can be reproduced.
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0.0, 1.0);
  return m;
}

void load(GIMG<float>& img, const cv::Mat& m) {
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) img.row(y)[x] = m.at<float>(y, x);
}

TEST(KvBaseGauss, GuassFilterLengthsAndInterior) {
  struct Case {
    float sx, sy;
    int kx, ky, result;
  };
  // The result is the larger half length: 5 and 7 give max(2, 3) = 3. At equal sigma the column
  // kernel is the longer one until both reach 17 at sigma 10. Length 1 stands for a pass that does
  // not run, as for sigma 0.3 and 0.4.
  const Case cases[] = {
      {1.0f, 1.0f, 5, 7, 3},   {2.0f, 2.0f, 9, 11, 5},  {10.f, 10.f, 17, 17, 8},
      {1.0f, 0.3f, 5, 1, 2},   {0.4f, 3.0f, 1, 15, 7},  {0.2f, 0.6f, 1, 5, 2},
  };
  const int W = 48, H = 40;
  const cv::Mat plane = randomPlane(W, H, 9);
  for (const Case& c : cases) {
    GIMG<float> img(W, H);
    load(img, plane);
    EXPECT_EQ(guassFilter(&img, c.sx, c.sy), c.result) << c.sx << "," << c.sy;
    const int hx = c.kx / 2, hy = c.ky / 2;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // With a half length of 0 the test is true for the whole direction, so a skipped pass has
        // no frame.
        const bool inX = x >= hx && x < W - hx, inY = y >= hy && y < H - hy;
        const float v = img.row(y)[x];
        // Pixels inside in one direction only are left out of this loop; one of them, in column 0,
        // is checked after it.
        if (inX && inY) {
          ASSERT_NEAR(v, directBlur(plane, x, y, c.kx, c.sx, c.ky, c.sy), 1e-5) << x << "," << y;
        } else if (!inX && !inY) {
          ASSERT_EQ(v, plane.at<float>(y, x));  // corners of the frame pass unfiltered
        }
      }
    // The frame columns keep the vertical pass only.
    if (hx > 0) {
      EXPECT_NEAR(img.row(H / 2)[0], directBlur(plane, 0, H / 2, 1, c.sx, c.ky, c.sy), 1e-5);
    }
    EXPECT_TRUE(img.guardIntact());
  }
}

TEST(KvBaseGauss, GuassFilterSkipsSmallSigmasAndSmallImages) {
  const cv::Mat plane = randomPlane(12, 6, 4);
  GIMG<float> img(12, 6);
  load(img, plane);
  // Neither pass runs at sigma 0.4, so the image is still as loaded and the next call can use it.
  EXPECT_EQ(guassFilter(&img, 0.4f, 0.4f), 0);
  // Vertical length 7 does not fit 6 rows: only the row pass runs.
  EXPECT_EQ(guassFilter(&img, 1.0f, 1.0f), 2);
  for (int y = 0; y < 6; ++y) {
    // Column 0 lies in the frame of the length 5 row pass, and no column pass ran, so it must
    // equal the input exactly.
    EXPECT_EQ(img.row(y)[0], plane.at<float>(y, 0));
    EXPECT_NEAR(img.row(y)[5], directBlur(plane, 5, y, 5, 1.0, 1, 1.0), 1e-5);
  }
  GIMG<float> tiny(3, 3);
  load(tiny, randomPlane(3, 3, 5));
  const float before = tiny.row(1)[1];
  // Sigma 2 asks for lengths 9 and 11, which fit neither direction of a 3 x 3 image, so both
  // passes are dropped and 0 comes back.
  EXPECT_EQ(guassFilter(&tiny, 2.f, 2.f), 0);
  EXPECT_EQ(tiny.row(1)[1], before);
}

// With the origin moved, the filter stays inside the region of interest.
TEST(KvBaseGauss, GuassFilterFromAMovedOriginUsesTheRegion) {
  const cv::Mat plane = randomPlane(30, 24, 6);
  GIMG<float> img(30, 24);
  load(img, plane);
  // row(y) keeps counting from the full image's top-left corner after the move, so the checks
  // below index img and plane with the same coordinates.
  img.offsetROI(4, 3);  // region 26 x 21
  EXPECT_EQ(guassFilter(&img, 1.0f, 1.0f), 3);
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(img.row(y)[x], plane.at<float>(y, x));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.row(y)[x], plane.at<float>(y, x));
  // The reference reads columns 13 to 17 and rows 9 to 15, all inside the region, so filtering the
  // full plane gives the same value here.
  EXPECT_NEAR(img.row(12)[15], directBlur(plane, 15, 12, 5, 1.0, 7, 1.0), 1e-5);
  EXPECT_TRUE(img.guardIntact());
}

TEST(KvBaseGauss, GuassFilterThrows102WithoutTemporary) {
  GIMG<float> img(16, 16);
  kvPlatformFailNextAllocs(2);  // the aligned allocator and the fallback
  try {
    guassFilter(&img, 1.f, 1.f);
    FAIL();
  } catch (int c) {
    EXPECT_EQ(c, 102);
  }
  kvPlatformFailNextAllocs(0);
}

TEST(KvBaseGauss, SepBorderMatchesOpenCvForEveryBorderCode) {
  const int W = 19, H = 13;
  const cv::Mat src = randomPlane(W, H, 21);
  // Both kernels are symmetric, so it makes no difference whether a side applies them mirrored or,
  // as sepFilter2D does, unmirrored.
  const float colK[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
  const float rowK[3] = {0.25f, 0.5f, 0.25f};
  // Indexed by the border code: 0 constant, 1 replicate, 2 reflect with the edge pixel repeated, 3
  // wrap.
  const int cvBorder[4] = {cv::BORDER_CONSTANT, cv::BORDER_REPLICATE, cv::BORDER_REFLECT, cv::BORDER_WRAP};
  for (int code = 0; code < 4; ++code) {
    cv::Mat dst(H, W, CV_32F, cv::Scalar(-1));
    ASSERT_EQ(kvFilterSepBorder32f(src.ptr<float>(), (int)src.step, dst.ptr<float>(), (int)dst.step, W, H, colK, 5,
                                   rowK, 3, code, 0.f),
              0);
    // Pads 2 rows and 1 column per side, the half lengths of the 5 and 3 taps. sepFilter2D's own
    // border then touches just the padding, which the Rect at (1, 2) cuts away.
    cv::Mat padded, ref;
    cv::copyMakeBorder(src, padded, 2, 2, 1, 1, cvBorder[code], cv::Scalar(0));
    cv::sepFilter2D(padded, ref, CV_32F, cv::Mat(1, 3, CV_32F, (void*)rowK), cv::Mat(5, 1, CV_32F, (void*)colK));
    ref = ref(cv::Rect(1, 2, W, H));
    EXPECT_LT(cv::norm(dst, ref, cv::NORM_INF), 1e-6) << code;
  }
  // A constant border value enters through the column border rows too.
  cv::Mat dst(H, W, CV_32F);
  // A single tap of 1 turns the row pass into a copy. In row 0 the two upper column taps fall
  // outside and add (0.1 + 0.2) x 3 = 0.9.
  const float one[1] = {1.f};
  ASSERT_EQ(kvFilterSepBorder32f(src.ptr<float>(), (int)src.step, dst.ptr<float>(), (int)dst.step, W, H, colK, 5,
                                 one, 1, 0, 3.f),
            0);
  EXPECT_NEAR(dst.at<float>(0, 4),
              0.1f * 3 + 0.2f * 3 + 0.4f * src.at<float>(0, 4) + 0.2f * src.at<float>(1, 4) +
                  0.1f * src.at<float>(2, 4),
              1e-6);
}

TEST(KvBaseGauss, SepBorder16sDividesEachPass) {
  const int W = 8, H = 6;
  cv::Mat src(H, W, CV_16S);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) src.at<short>(y, x) = (short)(1000 * (x % 3) + 100 * y);
  short k[3];
  // The divisor is the kernel's own sum, 2212, so a constant image keeps its value through both
  // passes.
  const int div = computeGaussFilter(k, 3, 1.0f, 1000);
  cv::Mat dst(H, W, CV_16S, cv::Scalar(-1));
  ASSERT_EQ(kvFilterSepBorder16s(src.ptr<short>(), (int)src.step, dst.ptr<short>(), (int)dst.step, W, H, k, 3, k, 3,
                                 1, 0, div),
            0);
  // Reference: each pass rounded as the primitives do.
  cv::Mat mid(H, W, CV_64F), ref(H, W, CV_16S);
  // Rows are filtered and rounded before the columns. Rounding once at the end could differ by a
  // unit from the two rounded passes. The clamped index stands for border code 1, replicate.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double s = 0;
      for (int i = 0; i < 3; ++i) s += k[i] * src.at<short>(y, std::clamp(x + i - 1, 0, W - 1));
      mid.at<double>(y, x) = std::nearbyint(s / div);
    }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double s = 0;
      for (int i = 0; i < 3; ++i) s += k[i] * mid.at<double>(std::clamp(y + i - 1, 0, H - 1), x);
      ASSERT_EQ(dst.at<short>(y, x), (short)std::nearbyint(s / div)) << x << "," << y;
    }
}

TEST(KvBaseGauss, SepBorderFailuresWriteNothing) {
  const int W = 6, H = 4;
  std::vector<float> src((size_t)W * H, 1.f), dst((size_t)W * H, -1.f);
  const float k[3] = {0.25f, 0.5f, 0.25f};
  // The valid codes are 0 to 3, so both neighbours of that range are tried.
  EXPECT_EQ(kvFilterSepBorder32f(src.data(), W * 4, dst.data(), W * 4, W, H, k, 3, k, 3, 4, 0.f), -121);
  EXPECT_EQ(kvFilterSepBorder32f(src.data(), W * 4, dst.data(), W * 4, W, H, k, 3, k, 3, -1, 0.f), -121);
  // skip lets that many allocations succeed before the one that fails, so the loop reaches the
  // three buffers in turn.
  for (int skip = 0; skip < 3; ++skip) {  // intermediate buffer, row work buffer, column work buffer
    kvPlatformFailNextAllocs(1, skip);
    EXPECT_EQ(kvFilterSepBorder32f(src.data(), W * 4, dst.data(), W * 4, W, H, k, 3, k, 3, 1, 0.f), -9) << skip;
  }
  kvPlatformFailNextAllocs(0);
  // One comparison covers all the refused calls above, since they share dst.
  EXPECT_EQ(dst, std::vector<float>((size_t)W * H, -1.f));
  std::vector<short> s16((size_t)W * H, 1), d16((size_t)W * H, -1);
  const short k16[3] = {1, 2, 1};
  EXPECT_EQ(kvFilterSepBorder16s(s16.data(), W * 2, d16.data(), W * 2, W, H, k16, 3, k16, 3, 7, 0, 4), -121);
  // A divisor of 0 must be refused too, though the test does not fix which code it gives.
  EXPECT_NE(kvFilterSepBorder16s(s16.data(), W * 2, d16.data(), W * 2, W, H, k16, 3, k16, 3, 1, 0, 0), 0);
  EXPECT_EQ(d16, std::vector<short>((size_t)W * H, -1));
}

// Thrown texts and codes reach the entry frame of the export that called
// the kernel routines.
TEST(KvBaseGauss, FailuresReachTheEntryFrame) {
  // Starts from an empty message, so the text found below was written by this test.
  clearErrMsg();
  float k[4];
  EXPECT_EQ(kvRunExport(kvEffectFrame("kvTestEffect"), nullptr, [&] {
              gaussian1D(k, 4, 1.0f);
              return 1;
            }),
            -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvTestEffect TERR -(char*): gaussian1D - (s2*2+1 != size)"),
            std::string::npos);
  kvPlatformFailNextAllocs(1);
  // The throw happens inside the allocation call, so ippsFree is not reached and the lambda's 1 is
  // replaced by -6.
  EXPECT_EQ(kvRunExport(kvEffectFrame("kvTestEffect"), nullptr, [&] {
              ippsFree(creatGaussianMorph_32s(1.0f, 5, 10));
              return 1;
            }),
            -6);
  kvPlatformFailNextAllocs(0);
  EXPECT_NE(std::string(getErrMsg()).find("kvTestEffect TERR -(int): 108"), std::string::npos);
  clearErrMsg();
}

}  // namespace
