// CBlurEst: the pyramid and the set-up refusals, the edge map and the edge
// mask against direct computations, the smoothing of the last edge map,
// progress, the even-kernel failure, and the blind estimate of a known blur
// on a photograph.

#include "kvdeblurcv/BlurEst.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "deblur_fixture.h"
#include "kvdeblurcv/KernelCentre.h"
#include "kvutils/kvlibutils.h"

using namespace deblur_test;

namespace {

cv::Mat to8u(const cv::Mat& f) {
  cv::Mat b;
  f.convertTo(b, CV_8UC1, 255.0);
  return b;
}

// A grey n × n crop of a photograph (a synthetic picture without the
// samples), 8-bit.
cv::Mat photo8u(int n) {
  cv::Mat p = photoPlane("building.jpg", n);
  return to8u(p.empty() ? syntheticPicture(n) : p);
}

// 8-bit image blurred by kernel (in the convolution sense, replicated
// border) with a little noise.
cv::Mat blurred8u(const cv::Mat& sharp8u, const cv::Mat& kernel) {
  cv::Mat f, flipped, b, noise(sharp8u.size(), CV_32FC1);
  sharp8u.convertTo(f, CV_32FC1, 1.0 / 255);
  cv::flip(kernel, flipped, -1);
  cv::filter2D(f, b, CV_32F, flipped, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 0.002);
  return to8u(b + noise);
}

TEST(BlurEst, PyramidLevelsAndKernelSides) {
  const struct { int side, kernel; std::vector<int> kernels; } cases[] = {
      {128, 3, {3}},          {128, 1, {1}},           {128, 5, {5, 3}},
      {256, 9, {9, 5, 3}},    {512, 31, {31, 15, 7, 3}},
      {256, 31, {31, 15, 7}},  // ends at 64 pixels, above a 32-pixel level
      {64, 31, {31}},         {2048, 61, {61, 31, 15, 7, 3}},
  };
  for (const auto& c : cases) {
    cv::Mat img(c.side, c.side, CV_8UC1, cv::Scalar(100)), k = cv::Mat::zeros(c.kernel, c.kernel, CV_32FC1);
    CBlurEst e;
    ASSERT_EQ(e.setup(img, k, nullptr), 1);
    ASSERT_EQ(e.pyramidLevels() + 1, (int)c.kernels.size()) << c.side << " " << c.kernel;
    for (size_t i = 0; i < c.kernels.size(); ++i) {
      EXPECT_EQ(e.levelKernel((int)i).size(), cv::Size(c.kernels[i], c.kernels[i])) << i;
      EXPECT_EQ(e.levelKernel((int)i).type(), CV_32FC1);
      EXPECT_EQ(e.levelImage((int)i).size(), cv::Size(c.side >> i, c.side >> i));
      EXPECT_EQ(e.iterations((int)i), 3);
    }
    // Level 0 shares the caller's image and kernel.
    EXPECT_EQ(e.levelImage(0).data, img.data);
    EXPECT_EQ(e.levelKernel(0).data, k.data);
  }
}

TEST(BlurEst, SetupRefusals) {
  const cv::Mat k = cv::Mat::ones(9, 9, CV_32FC1);
  const struct { cv::Mat image, kernel; const char* text; } cases[] = {
      {cv::Mat(128, 128, CV_8UC3, cv::Scalar(0)), k, "CBlurEst:setup - imB is wrong type"},
      {cv::Mat(128, 128, CV_16UC1, cv::Scalar(0)), k, "CBlurEst:setup - imB is wrong type"},
      {cv::Mat(128, 128, CV_8UC1, cv::Scalar(0)), cv::Mat(), "CBlurEst:setup - kernel.empty()"},
      {cv::Mat(200, 300, CV_8UC1, cv::Scalar(0)), k, "CBlurEst:setup - imB is not 2^N x 2^N"},
      {cv::Mat(128, 256, CV_8UC1, cv::Scalar(0)), k, "CBlurEst:setup - imB is not 2^N x 2^N"},
      {cv::Mat(32, 32, CV_8UC1, cv::Scalar(0)), k, "CBlurEst:setup - imB is not 2^N x 2^N"},
      {cv::Mat(128, 128, CV_8UC1, cv::Scalar(0)), cv::Mat::ones(9, 9, CV_64FC1), "CBlurEst:setup - kernel is wrong type"},
  };
  for (const auto& c : cases) {
    CBlurEst e;
    cv::Mat image = c.image, kernel = c.kernel;
    EXPECT_EQ(thrownText([&] { e.setup(image, kernel, nullptr); }), c.text);
    EXPECT_EQ(e.estimate(0.f), 0);  // nothing set up
  }
  CBlurEst e;
  cv::Mat img(128, 128, CV_8UC1, cv::Scalar(0)), kernel = cv::Mat::zeros(9, 9, CV_32FC1);
  e.setup(img, kernel, nullptr);
  EXPECT_EQ(thrownText([&] { e.estimateLvl(e.pyramidLevels()); }), "CBlurEst::estimateLvl - lvl>= m_pyrLvls");
}

TEST(BlurEst, AnEvenKernelFailsAtLevelZeroAfterTheCoarserLevels) {
  cv::Mat img = blurred8u(photo8u(128), disc(5)), k(4, 6, CV_32FC1, cv::Scalar(-1));
  ProgressLog log;
  KVProgress rec = {100000, 100000, &ProgressLog::callback, &log, 0};
  CProgMsg pm(&rec);
  CBlurEst e;
  ASSERT_EQ(e.setup(img, k, &pm), 1);
  ASSERT_EQ(e.pyramidLevels(), 1);
  EXPECT_EQ(thrownText([&] { e.estimate(0.f); }), "CBlurEst::estKernel - kernel.size() is not odd");
  // Level 1 ran whole and left a kernel.
  EXPECT_NEAR(cv::sum(e.levelKernel(1))[0], 1.0, 1e-5);
  EXPECT_GE(log.values.size(), 1u + 9u);
  EXPECT_EQ(cv::countNonZero(k != -1), 0);  // the caller's kernel untouched
}

TEST(BlurEst, EstEdgeSnapsToTheNearerExtreme) {
  const cv::Mat src = photo8u(40);
  CBlurEst e;
  // No toggle: the bilateral filter alone; diameter 0: a copy.
  cv::Mat dst, want;
  e.estEdge(src, dst, 5, 20.f, 2.f, 0);
  cv::bilateralFilter(src, want, 5, 20.f, 2.f, cv::BORDER_REFLECT_101);
  EXPECT_EQ(cv::norm(dst, want, cv::NORM_INF), 0.0);
  e.estEdge(src, dst, 0, 20.f, 2.f, 0);
  EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0.0);
  // One and two toggle passes against the window extremes (the frame
  // unfiltered).
  for (const int iters : {1, 2}) {
    e.estEdge(src, dst, 0, 0.f, 0.f, iters);
    int wrong = 0;
    for (int y = 0; y < src.rows; ++y)
      for (int x = 0; x < src.cols; ++x) {
        // Interior pixels: the (2·iters + 1) window clipped to the plane.
        int hi = src.at<uchar>(y, x), lo = hi;
        if (y >= 1 && x >= 1 && y < src.rows - 1 && x < src.cols - 1)
          for (int v = std::max(0, y - iters); v <= std::min(src.rows - 1, y + iters); ++v)
            for (int u = std::max(0, x - iters); u <= std::min(src.cols - 1, x + iters); ++u) {
              hi = std::max<int>(hi, src.at<uchar>(v, u));
              lo = std::min<int>(lo, src.at<uchar>(v, u));
            }
        const int v = src.at<uchar>(y, x);
        wrong += dst.at<uchar>(y, x) != (hi - v > v - lo ? lo : hi);
      }
    EXPECT_EQ(wrong, 0) << iters;
  }
  // Half-way between its extremes a pixel takes the maximum; in place works.
  cv::Mat tie = (cv::Mat_<uchar>(3, 3) << 10, 30, 20, 20, 20, 20, 20, 20, 20);
  e.estEdge(tie, tie, 0, 0.f, 0.f, 1);
  EXPECT_EQ(tie.at<uchar>(1, 1), 30);
}

TEST(BlurEst, ComputeMaskKeepsTheStrongestContrasts) {
  const cv::Mat edges = photo8u(96);
  CBlurEst e;
  // The contrast map by the stated steps (5-tap medians for kernels above 3).
  cv::Mat E = edges.clone(), h = edges.clone(), box, contrast;
  for (int y = 0; y < 96; ++y)
    for (int x = 2; x < 94; ++x) {
      std::vector<uchar> v;
      for (int i = -2; i <= 2; ++i) v.push_back(edges.at<uchar>(y, x + i));
      std::nth_element(v.begin(), v.begin() + 2, v.end());
      h.at<uchar>(y, x) = v[2];
    }
  for (int y = 2; y < 94; ++y)
    for (int x = 2; x < 94; ++x) {
      std::vector<uchar> v;
      for (int i = -2; i <= 2; ++i) v.push_back(h.at<uchar>(y + i, x));
      std::nth_element(v.begin(), v.begin() + 2, v.end());
      E.at<uchar>(y, x) = v[2];
    }
  cv::blur(E, box, cv::Size(3, 3));
  cv::absdiff(E, box, contrast);
  const cv::Rect inner(9, 9, 78, 78);  // outside the cleared strips of 9

  // A budget above every contrast pixel: the threshold is 4.
  cv::Mat mask;
  e.computeMask(edges, mask, 1 << 20, 9);
  ASSERT_EQ(mask.size(), edges.size());
  int kept = 0, wrong = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      const int m = mask.at<uchar>(y, x);
      if (!inner.contains(cv::Point(x, y))) {
        wrong += m != 0;
        continue;
      }
      const int c = contrast.at<uchar>(y, x);
      // The box mean's rounding is free: allow one step.
      wrong += m != 0 && std::abs(m - c) > 1;
      wrong += m == 0 && c > 4;
      wrong += m != 0 && m < 4;
      kept += m != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(kept, 100);
  double mx = 0;
  cv::minMaxLoc(mask, nullptr, &mx);
  EXPECT_LT(mx, 255);  // contrasts, not 255
  // The histogram counts the contrasts of the interior at distance 2.
  long long total = 0;
  for (int i = 0; i < 256; ++i) total += e.histogram()[i];
  EXPECT_EQ(total, 92LL * 92);

  // A small budget raises the threshold to about that many pixels.
  cv::Mat few;
  e.computeMask(edges, few, 200, 9);
  const int n = cv::countNonZero(few);
  EXPECT_GT(n, 150);
  EXPECT_LT(n, 400);
  EXPECT_EQ(cv::countNonZero((few != 0) & (few != mask)), 0);  // a subset, same values

  // Planes of 16 × 16 or less lose everything to the strips.
  for (int side : {16, 12, 4}) {
    cv::Mat small = photo8u(side), m;
    e.computeMask(small, m, 10, 3);
    EXPECT_EQ(cv::countNonZero(m), 0) << side;
  }
}

TEST(BlurEst, SmoothingOfTheLastEdgeMap) {
  const cv::Mat edges = photo8u(32);
  for (const float sigma : {0.f, 0.1f, -1.f}) {
    cv::Mat c = edges.clone(), scratch(32, 32, CV_8UC1, cv::Scalar(7));
    CBlurEst::smoothEdgeMap(c, scratch, sigma);
    EXPECT_EQ(cv::norm(c, edges, cv::NORM_INF), 0.0) << sigma;
    EXPECT_EQ(cv::countNonZero(scratch != 7), 0) << sigma;
  }
  // 0.11 applies the filter (its taps round to the unit tap).
  cv::Mat c = edges.clone(), scratch(32, 32, CV_8UC1, cv::Scalar(7));
  CBlurEst::smoothEdgeMap(c, scratch, 0.11f);
  EXPECT_EQ(cv::norm(c, edges, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(scratch.rowRange(2, 30), edges.rowRange(2, 30), cv::NORM_INF), 0.0);
  // A real sigma: the 5-tap Gaussian inside, the 2-pixel frame kept.
  CBlurEst::smoothEdgeMap(c, scratch, 1.5f);
  int taps[5], sum = 0;
  for (int i = 0; i < 5; ++i) sum += taps[i] = (int)(std::exp(-0.5 * (i - 2) * (i - 2) / (1.5f * 1.5f)) * 4096 + 0.49);
  cv::Mat k(5, 1, CV_32FC1), f, want;
  for (int i = 0; i < 5; ++i) k.at<float>(i) = (float)taps[i] / sum;
  edges.convertTo(f, CV_32FC1);
  cv::sepFilter2D(f, want, CV_32F, k, k);
  int off = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool frame = y < 2 || x < 2 || y >= 30 || x >= 30;
      const double d = std::abs(c.at<uchar>(y, x) - (frame ? (double)edges.at<uchar>(y, x) : want.at<float>(y, x)));
      off += d > (frame ? 0.0 : 1.01);
    }
  EXPECT_EQ(off, 0);
}

// A known motion blur of a photograph: the estimate matches the kernel up to
// a small shift and tells it from a disc; the caller's image is left alone.
TEST(BlurEst, RecoversAKnownKernel) {
  const cv::Mat photo = photoPlane("baboon.jpg", 512);
  if (photo.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  const cv::Mat truth = lineKernel(15, 0.0);
  cv::Mat img = blurred8u(to8u(photo), truth);
  const cv::Mat before = img.clone();
  ProgressLog log;
  KVProgress rec = {100000, 100000, &ProgressLog::callback, &log, 0};
  CProgMsg pm(&rec);
  cv::Mat k = cv::Mat::zeros(15, 15, CV_32FC1);
  const uchar* kData = k.data;
  CBlurEst e;
  e.setup(img, k, &pm);
  ASSERT_EQ(e.pyramidLevels(), 2);
  EXPECT_EQ(e.estimate(0.f), 1);
  EXPECT_EQ(k.data, kData);
  EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0.0);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
  double mn = 0;
  cv::minMaxLoc(k, &mn);
  EXPECT_GE(mn, 0.0);
  cv::Point shift;
  const double score = shiftedKernelCorrelation(k, truth, 2, &shift);
  EXPECT_GT(score, 0.9) << shift;
  EXPECT_GT(score, shiftedKernelCorrelation(k, disc(15), 2, nullptr) + 0.2);
  EXPECT_FALSE(log.values.empty());
  EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
}

// A blind estimate is fixed only up to a shift, and a kernel left off
// centre shifts the deblurred picture: the estimate comes back centred on
// its mass, and deblurring with it beats the picture as it was recorded.
TEST(BlurEst, ABlindEstimateDeblursAPhotographBetterThanItWasRecorded) {
  const cv::Mat sharp = photoPlane("messi5.jpg", 256);
  if (sharp.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  cv::Mat img = to8u(recordedBlur(sharp, lineKernel(15, 120), 2.0 / 255)), blurred;
  img.convertTo(blurred, CV_32FC1, 1.0 / 255);
  cv::Mat k = cv::Mat::zeros(15, 15, CV_32FC1);
  CBlurEst e;
  e.setup(img, k, nullptr);
  ASSERT_EQ(e.estimate(0.f), 1);
  EXPECT_LE(std::abs(offCentre(k).x), 0.5);
  EXPECT_LE(std::abs(offCentre(k).y), 0.5);
  // About +4.4 dB (+1.1 dB left off centre).
  EXPECT_GT(psnr(deblurredPicture(blurred, k), sharp), psnr(blurred, sharp) + 2.0);
}

TEST(KernelCentre, MovesTheMassOntoTheMiddleCellAndKeepsTheSum) {
  const auto kernel = [](std::initializer_list<cv::Point> taps) {
    cv::Mat k = cv::Mat::zeros(7, 7, CV_32FC1);
    for (const cv::Point& p : taps) k.at<float>(p) = 1.f / (float)taps.size();
    return k;
  };
  const struct {
    const char* name;
    cv::Mat in;
    cv::Point shift;
    cv::Mat out;
  } cases[] = {
      {"a row right of the middle", kernel({{4, 3}, {5, 3}, {6, 3}}), {-2, 0}, kernel({{2, 3}, {3, 3}, {4, 3}})},
      {"centred", kernel({{2, 2}, {3, 3}, {4, 4}}), {0, 0}, kernel({{2, 2}, {3, 3}, {4, 4}})},
      // Mass at (0.5, 0.75) rounds to the cell (1, 1): a shift of (2, 2) moves
      // every tap inside.
      {"a corner", kernel({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 2}}), {2, 2},
       kernel({{2, 2}, {3, 2}, {2, 3}, {3, 3}, {2, 3}, {3, 4}})},
      {"no mass", cv::Mat::zeros(7, 7, CV_32FC1), {0, 0}, cv::Mat::zeros(7, 7, CV_32FC1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat k = c.in.clone();
    EXPECT_EQ(kvCentreKernel(k), c.shift);
    EXPECT_LT(maxAbsDiff(k, c.out), 1e-6);
  }
  // Taps moved out are dropped and the rest scaled back to the sum.
  cv::Mat k = kernel({{0, 3}, {5, 3}, {6, 3}});
  k.at<float>(3, 0) = 0.1f;
  k.at<float>(3, 5) = k.at<float>(3, 6) = 0.45f;  // mass at x 5.2: two cells left
  EXPECT_EQ(kvCentreKernel(k), cv::Point(-2, 0));
  EXPECT_NEAR(k.at<float>(3, 3), 0.5f, 1e-6);
  EXPECT_NEAR(k.at<float>(3, 4), 0.5f, 1e-6);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-6);
}

// Neither the progress reporter nor a final sigma up to 0.1 changes the
// estimate; a real final sigma does.
TEST(BlurEst, ProgressAndTheFinalSigma) {
  const cv::Mat img = blurred8u(photo8u(128), lineKernel(5, 0.0));
  const auto run = [&](float sigma, CProgMsg* pm) {
    cv::Mat copy = img.clone(), k = cv::Mat::zeros(5, 5, CV_32FC1);
    CBlurEst e;
    e.setup(copy, k, pm);
    e.estimate(sigma);
    return k;
  };
  ProgressLog log;
  KVProgress rec = {100000, 100000, &ProgressLog::callback, &log, 0};
  CProgMsg pm(&rec);
  const cv::Mat reported = run(0.f, &pm);
  EXPECT_GT(log.values.size(), 2u * 9u);  // two levels of nine steps, and the tiles
  EXPECT_EQ(cv::norm(run(0.1f, nullptr), reported, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(run(2.f, nullptr), reported, cv::NORM_INF), 0.0);
}

// With the sharp image as its edge map, one kernel step recovers an
// asymmetric kernel in the deconvolvers' (convolution) sense, not turned by
// half a turn, and prunes it to a non-negative unit sum.
TEST(BlurEst, OneKernelStepSolvesInTheConvolutionSense) {
  const cv::Mat sharp = photo8u(256);
  cv::Mat truth = cv::Mat::zeros(9, 9, CV_32FC1);
  truth.at<float>(4, 4) = 0.5f;
  truth.at<float>(4, 8) = 0.3f;
  truth.at<float>(0, 4) = 0.2f;
  cv::Mat sf;
  sharp.convertTo(sf, CV_32FC1, 1.0 / 255);
  const cv::Mat blurred = to8u(circularConvolve(sf, truth));
  cv::Mat mask = cv::Mat::zeros(256, 256, CV_8UC1), k = cv::Mat::zeros(9, 9, CV_32FC1);
  mask(cv::Rect(16, 16, 224, 224)).setTo(255);
  CBlurEst e;
  EXPECT_EQ(e.estKernelDirect(sharp, mask, blurred, k), 1);
  EXPECT_LT(maxAbsDiff(k, truth), 0.02);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
  double mn = 0;
  cv::minMaxLoc(k, &mn);
  EXPECT_GE(mn, 0.0);
  cv::Mat even = cv::Mat::zeros(9, 8, CV_32FC1);
  EXPECT_EQ(thrownText([&] { e.estKernelDirect(sharp, mask, blurred, even); }),
            "CBlurEst::estKernel - kernel.size() is not odd");
  // The robust estimator's block rule passes through.
  cv::Mat k3 = cv::Mat::zeros(3, 3, CV_32FC1), small(100, 100, CV_8UC1, cv::Scalar(9));
  EXPECT_EQ(thrownText([&] { e.estKernelDirect(small, small, small, k3); }),
            "CRobustKernel::setup - size not 64/128/256/512/1024/2048");
}

// The tiled deconvolution of a level: a copy for other methods, a sharper
// image for both deconvolvers, one progress step whatever the tile count.
TEST(BlurEst, DeconvolveALevelInTiles) {
  const cv::Mat sharp = photo8u(256), kernel = disc(7);
  const cv::Mat blurred = blurred8u(sharp, kernel);
  cv::Mat s, b;
  sharp.convertTo(s, CV_32F, 1.0 / 255);
  blurred.convertTo(b, CV_32F, 1.0 / 255);
  for (const int method : {0, 1, 2, 7}) {
    ProgressLog log;
    KVProgress rec = {100000, 100000, &ProgressLog::callback, &log, 0};
    CProgMsg pm(&rec);
    pm.set(1.f, 10);  // steps of 10000
    cv::Mat img = blurred.clone(), k = kernel.clone(), out;
    CBlurEst e;
    e.setup(img, k, &pm);
    e.deconvolve(method, blurred, kernel, out);
    ASSERT_EQ(out.size(), blurred.size());
    ASSERT_EQ(out.type(), CV_8UC1);
    if (method == 1 || method == 2) {
      cv::Mat o;
      out.convertTo(o, CV_32F, 1.0 / 255);
      // The blur did not wrap round: the tiles' tapered borders keep the
      // frame's edges from ringing.
      EXPECT_GT(psnr(o, s), psnr(b, s) + 1.0) << method;
      EXPECT_GT(log.values.size(), 2u);  // the set-up call and the tiles
      EXPECT_EQ(rec.current, 10000) << method;
    } else {
      EXPECT_EQ(cv::norm(out, blurred, cv::NORM_INF), 0.0);
      EXPECT_EQ(rec.current, 0);
    }
  }
}

TEST(BlurEst, TheAlternativeSchemeLeavesTheLatentEstimateInTheImage) {
  const cv::Mat sharp = photo8u(256);
  cv::Mat img = blurred8u(sharp, disc(9));
  const cv::Mat before = img.clone();
  cv::Mat k = cv::Mat::zeros(9, 9, CV_32FC1);
  CBlurEst e;
  e.setup(img, k, nullptr);
  ASSERT_EQ(e.pyramidLevels(), 2);
  EXPECT_EQ(e.estimateCoarseLvl(), 1);
  for (int lvl = e.pyramidLevels() - 1; lvl >= 0; --lvl) EXPECT_EQ(e.estimateLvl(lvl), 1);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
  EXPECT_GT(cv::norm(img, before, cv::NORM_INF), 10.0);
  // The latent estimate is sharper than the blurred image.
  cv::Mat s, b, l;
  sharp.convertTo(s, CV_32F, 1.0 / 255);
  before.convertTo(b, CV_32F, 1.0 / 255);
  img.convertTo(l, CV_32F, 1.0 / 255);
  const cv::Rect inner(16, 16, 224, 224);
  EXPECT_GT(psnr(l(inner), s(inner)), psnr(b(inner), s(inner)));
}

}  // namespace
