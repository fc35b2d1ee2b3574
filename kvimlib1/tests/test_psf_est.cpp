// CPSFEst: differences and variable numbering, the float path against its
// per-pixel model and on synthetic pairs, the 8-bit path and its prior, the
// refusals, and the float edge image; CBlurEst::estKernel over tiles.

#include "kvdeblurcv/PSFEst.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "deblur_fixture.h"
#include "kvbasecv/BlockProcP1.h"
#include "kvdeblurcv/BlurEst.h"
#include "kvutils/kvlibutils.h"

#include <thread>

using namespace deblur_test;

namespace {

cv::Mat photoTile(int n, int offset = 0) {
  cv::Mat p = photoPlane("building.jpg", n + offset);
  return p.empty() ? syntheticPicture(n) : p(cv::Rect(offset, offset, n, n)).clone();
}

// The model: B(y, x) = Σ k(i, j)·L(y + i − kh/2, x + j − kw/2), a correlation.
cv::Mat correlate(const cv::Mat& latent, const cv::Mat& k) {
  cv::Mat out;
  cv::filter2D(latent, out, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
  return out;
}

void setupFloat(CPSFEst& p, cv::Size k, int block, float lambda, float wI = 0.f, float wD = 1.f, float wD2 = 1.f) {
  p.setup(k, cv::Size(block, block), k.width / 2, k.height / 2, lambda, 1.f, wI, wD, wD, wD2, wD2, wD2, true, false,
          cv::Mat());
}

void setup8u(CPSFEst& p, cv::Size k, int block, float lambda, bool prior = false, const cv::Mat& init = cv::Mat(),
             float mu = 1.f) {
  p.setup(k, cv::Size(block, block), k.width / 2, k.height / 2, lambda, mu, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, false,
          prior, init);
}

cv::Mat all(int n) { return cv::Mat(n, n, CV_8UC1, cv::Scalar(255)); }

TEST(PSFEst, DifferencesAndVariableNumbers) {
  CPSFEst p;
  setupFloat(p, {3, 3}, 4, 0.f);
  const cv::Mat ramp = (cv::Mat_<float>(2, 4) << 0, 1, 2, 3, 0, 1, 2, 3);
  cv::Mat d;
  p.diffX(ramp, d);
  for (int r = 0; r < 2; ++r) EXPECT_EQ(cv::Mat(d.row(r) != (cv::Mat_<float>(1, 4) << 1, 1, 1, -3)).at<uchar>(0), 0);
  EXPECT_EQ(cv::countNonZero(d != (cv::Mat_<float>(2, 4) << 1, 1, 1, -3, 1, 1, 1, -3)), 0);
  p.diffY(ramp.t(), d);
  EXPECT_EQ(cv::countNonZero(d != (cv::Mat_<float>(4, 2) << 1, 1, 1, 1, 1, 1, -3, -3)), 0);
  EXPECT_EQ(CPSFEst::variable(2, 1, 3), 5);  // row 2, column 1 of a 3 × 5 kernel
  EXPECT_EQ(CPSFEst::variable(0, 4, 3), 12);
}

TEST(PSFEst, AnEmptyMaskAddsNothing) {
  const cv::Mat L = photoTile(48);
  CPSFEst p;
  setupFloat(p, {5, 5}, 48, 0.01f, 1.f);
  p.computeLA(L, L, cv::Mat::zeros(48, 48, CV_8UC1));
  EXPECT_EQ(p.count(), 0);
  EXPECT_EQ(cv::countNonZero(p.normalMatrix()), 0);
  EXPECT_EQ(cv::countNonZero(p.rightHandSide()), 0);
  // With no pixel the solve gives the minimum-norm solution, zero.
  EXPECT_EQ(cv::countNonZero(p.solveKernel()), 0);
}

TEST(PSFEst, FloatPathRecoversKnownKernels) {
  // Intensity only, latent = blurred: the unit tap.
  const cv::Mat L = photoTile(64);
  {
    CPSFEst p;
    setupFloat(p, {3, 3}, 64, 1e-7f, 1.f, 0.f, 0.f);
    p.computeLA(L, L, all(64));
    EXPECT_EQ(p.count(), (64 - 6) * (64 - 6));
    // Near, not equal: neighbouring pixels of a photograph are close, so the
    // float system is ill-conditioned.
    const cv::Mat k = p.solveKernel();
    EXPECT_NEAR(k.at<float>(1, 1), 1.f, 0.02);
    EXPECT_NEAR(cv::sum(cv::abs(k))[0] - std::abs(k.at<float>(1, 1)), 0.0, 0.05);
  }
  // A known asymmetric 5 × 5 kernel from the difference terms (weights as
  // the kernel step sets them), over two tiles.
  const cv::Mat truth = asymmetricKernel(5, 5);
  CPSFEst p;
  setupFloat(p, {5, 5}, 64, 1e-7f);
  for (int off : {0, 40}) {
    const cv::Mat l = photoTile(64, off);
    p.computeLA(l, correlate(l, truth), all(64));
  }
  EXPECT_LT(maxAbsDiff(p.solveKernel(), truth), 1e-3);
}

// Small kernels take one rank update on the calling thread, large ones
// (23 × 23 = 529 taps) column panels in parallel.
TEST(PSFEst, BlockedAccumulationEqualsThePerPixelModel) {
  const cv::Mat L = photoTile(72), B = correlate(L, disc(7));
  cv::Mat mask = all(72);
  cv::randu(mask, 0, 2);  // about half the pixels
  for (const cv::Size k : {cv::Size(7, 5), cv::Size(23, 23)}) {
    CPSFEst blocked, perPixel;
    setupFloat(blocked, k, 72, 0.001f, 0.3f, 1.f, 0.7f);
    setupFloat(perPixel, k, 72, 0.001f, 0.3f, 1.f, 0.7f);
    blocked.computeLA(L, B, mask);
    perPixel.computeLAPerPixel(L, B, mask);
    ASSERT_EQ(blocked.count(), perPixel.count());
    ASSERT_GT(blocked.count(), 250);
    const cv::Mat a = blocked.normalMatrix(), b = perPixel.normalMatrix();
    const double scale = cv::norm(b, cv::NORM_INF);
    int off = 0;
    for (int i = 0; i < a.rows; ++i)
      for (int j = i; j < a.cols; ++j) off += std::abs(a.at<float>(i, j) - b.at<float>(i, j)) > 1e-5 * scale;
    EXPECT_EQ(off, 0) << k.width;
    EXPECT_LT(cv::norm(blocked.rightHandSide(), perPixel.rightHandSide(), cv::NORM_INF),
              1e-5 * cv::norm(perPixel.rightHandSide(), cv::NORM_INF));
    if (k.width == 7) {
      EXPECT_LT(maxAbsDiff(blocked.solveKernel(), perPixel.solveKernel()), 1e-4);
    }
  }
}

TEST(PSFEst, EightBitPathAccumulatesAndReplacesTheCount) {
  cv::Mat L8, B8;
  const cv::Mat L = photoTile(64);
  L.convertTo(L8, CV_8UC1, 255.0);
  correlate(L, disc(5)).convertTo(B8, CV_8UC1, 255.0);
  cv::Mat mask = all(64);
  mask.rowRange(30, 64).setTo(0);
  CPSFEst once, twice;
  setup8u(once, {5, 5}, 64, 0.001f);
  setup8u(twice, {5, 5}, 64, 0.001f);
  once.computeLA(L8, B8, mask);
  twice.computeLA(L8, B8, mask);
  twice.computeLA(L8, B8, mask);
  EXPECT_EQ(once.count(), (30 - 7) * (64 - 14));  // rows and columns k + 2 … size − k − 3
  EXPECT_EQ(twice.count(), once.count());
  EXPECT_LT(cv::norm(twice.normalMatrix(), 2 * once.normalMatrix(), cv::NORM_INF), 1e-9);
  EXPECT_LT(cv::norm(twice.rightHandSide(), 2 * once.rightHandSide(), cv::NORM_INF), 1e-9);
  // The solve finds the blur (unit weights on 0..255 values).
  EXPECT_GT(kernelCorrelation(once.solveKernel8U(), disc(5)), 0.95);
  // Progress: sub-steps of the current step, reported from the calling
  // thread only, which ends one step further.
  struct Calls {
    std::thread::id caller = std::this_thread::get_id();
    int calls = 0, foreign = 0;
    static int callback(int, int, void* user) {
      auto* c = static_cast<Calls*>(user);
      ++c->calls;
      c->foreign += std::this_thread::get_id() != c->caller;
      return 1;
    }
  } calls;
  KVProgress rec = {100000, 100000, &Calls::callback, &calls, 0};
  CProgMsg pm(&rec);
  pm.set(1.f, 10);
  CPSFEst reported;
  setup8u(reported, {5, 5}, 64, 0.001f);
  reported.m_progress = &pm;
  reported.computeLA(L8, B8, mask);
  EXPECT_GT(calls.calls, 2);
  EXPECT_EQ(calls.foreign, 0);
  EXPECT_EQ(rec.current, 10000);
  EXPECT_EQ(cv::norm(reported.normalMatrix(), 0.5 * twice.normalMatrix(), cv::NORM_INF), 0.0);  // once, unsolved
  // Refusals.
  CPSFEst p;
  setup8u(p, {5, 5}, 64, 0.001f);
  EXPECT_EQ(thrownText([&] { p.computeLA(L, B8, mask); }), "CPSFEst::computeLA8U - image/blur/mask.type() != CV_8UC1");
  EXPECT_EQ(thrownText([&] { p.computeLA8U(L8, B8, cv::Mat(64, 64, CV_32FC1)); }),
            "CPSFEst::computeLA8U - image/blur/mask.type() != CV_8UC1");
  EXPECT_EQ(thrownText([&] { p.computeLA(L8(cv::Rect(0, 0, 60, 64)), B8, mask); }),
            "CPSFEst::computeLA8U - image/blur/mask.size() != the block size");
  EXPECT_EQ(p.count(), 0);
}

TEST(PSFEst, PriorTowardTheUpsampledCoarserKernel) {
  const cv::Mat init = (cv::Mat_<float>(3, 3) << 0, 4, 0, 8, 16, 8, 0, 4, 0) / 44.f;
  cv::Mat L8, B8;
  photoTile(64).convertTo(L8, CV_8UC1, 255.0);
  cv::GaussianBlur(L8, B8, cv::Size(7, 7), 1.0);
  CPSFEst p;
  setup8u(p, {7, 7}, 64, 0.001f, true, init, 1e9f);
  p.computeLA(L8, B8, all(64));
  const cv::Mat k = p.solveKernel8U().clone();
  const cv::Mat prior = p.priorKernel();
  ASSERT_EQ(prior.size(), cv::Size(7, 7));
  // The 5 × 5 upsampling sits in rows and columns 1 … 5: taps kept, means
  // between them.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(prior.at<float>(0, i), 0.f);
    EXPECT_EQ(prior.at<float>(6, i), 0.f);
    EXPECT_EQ(prior.at<float>(i, 0), 0.f);
    EXPECT_EQ(prior.at<float>(i, 6), 0.f);
  }
  EXPECT_EQ(prior.at<float>(3, 3), 16.f / 44);
  EXPECT_EQ(prior.at<float>(1, 3), 4.f / 44);
  EXPECT_FLOAT_EQ(prior.at<float>(3, 4), 12.f / 44);
  EXPECT_FLOAT_EQ(prior.at<float>(2, 2), 0.25f * (4.f + 10.f + 2.f + 12.f) / 44);
  // A heavy prior pulls the solution onto it.
  EXPECT_LT(maxAbsDiff(k, prior), 1e-3);
  // Shapes the prior does not fit.
  const struct { cv::Size kernel; cv::Mat init; const char* text; } cases[] = {
      {{7, 7}, cv::Mat::ones(3, 4, CV_32FC1), "CPSFEst::setup - initKernel is not square"},
      {{7, 7}, cv::Mat(), "CPSFEst::setup - initKernel is not square"},
      {{7, 5}, cv::Mat::ones(3, 3, CV_32FC1), "CPSFEst::setup - initKernel does not fit the kernel"},
      {{5, 5}, cv::Mat::ones(4, 4, CV_32FC1), "CPSFEst::setup - initKernel does not fit the kernel"},
  };
  for (const auto& c : cases) {
    CPSFEst q;
    EXPECT_EQ(thrownText([&] { setup8u(q, c.kernel, 64, 0.001f, true, c.init); }), c.text);
  }
  CPSFEst same;  // 2·3 − 1 = 5: the kernel's own size
  setup8u(same, {5, 5}, 64, 0.001f, true, cv::Mat::ones(3, 3, CV_32FC1));
}

TEST(PSFEst, FloatTilesOfAnotherShapeAreRefused) {
  const cv::Mat L = photoTile(48);
  const struct { cv::Mat image, blur, mask; const char* text; } cases[] = {
      {L(cv::Rect(0, 0, 40, 48)), L, all(48), "CPSFEst::computeLA - image/blur/mask.size() != the block size"},
      {L, L, all(40), "CPSFEst::computeLA - image/blur/mask.size() != the block size"},
      {L, cv::Mat(48, 48, CV_8UC1, cv::Scalar(1)), all(48), "CPSFEst::computeLA - image/blur.type() != CV_32FC1"},
      {L, L, cv::Mat(48, 48, CV_32FC1, cv::Scalar(1)), "CPSFEst::computeLA - image/blur.type() != CV_32FC1"},
  };
  for (const auto& c : cases) {
    CPSFEst p;
    setupFloat(p, {5, 5}, 48, 0.01f);
    EXPECT_EQ(thrownText([&] { p.computeLA(c.image, c.blur, c.mask); }), c.text);
    EXPECT_EQ(p.count(), 0);
  }
  CPSFEst fresh;
  EXPECT_EQ(thrownText([&] { fresh.computeLA(L, L, all(48)); }), "CPSFEst::computeLA - not set up for these tiles");
  EXPECT_EQ(thrownText([&] { fresh.solveKernel(); }), "CPSFEst::solveKernel - setup has not run");
  CPSFEst p;
  EXPECT_EQ(thrownText([&] { p.setup({5, 5}, {48, 48}, 5, 2, 0.f, 0.f, 1, 1, 1, 1, 1, 1, true, false, cv::Mat()); }),
            "CPSFEst::setup - anchor outside the kernel");
}

TEST(PSFEst, EdgeImageSnapsToTheNearerExtreme) {
  const cv::Mat src = photoTile(40);
  CPSFEst p;
  cv::Mat dst, want;
  // σ 0.6 copies; 0.61 blurs with a 3 × 3 aperture.
  p.estEdgeIm(src, dst, 0.6f, 0);
  EXPECT_EQ(maxAbsDiff(dst, src), 0.0);
  p.estEdgeIm(src, dst, 0.61f, 0);
  cv::GaussianBlur(src, want, cv::Size(3, 3), 0.61, 0, cv::BORDER_REFLECT_101);
  EXPECT_EQ(maxAbsDiff(dst, want), 0.0);
  // iters 2: four 3 × 3 passes, so 9 × 9 extremes (clipped to the plane on
  // the interior; the frame keeps the smoothed values).
  p.estEdgeIm(src, dst, 0.f, 2);
  int wrong = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const float v = src.at<float>(y, x);
      float hi = v, lo = v;
      if (y > 0 && x > 0 && y < 39 && x < 39)
        for (int j = std::max(0, y - 4); j <= std::min(39, y + 4); ++j)
          for (int i = std::max(0, x - 4); i <= std::min(39, x + 4); ++i) {
            hi = std::max(hi, src.at<float>(j, i));
            lo = std::min(lo, src.at<float>(j, i));
          }
      wrong += dst.at<float>(y, x) != (hi - v > v - lo ? lo : hi);
    }
  EXPECT_EQ(wrong, 0);
  // The member planes hold the last extremes and are reused.
  const uchar* data = p.edgeMax().data;
  p.estEdgeIm(src, dst, 1.f, 1);
  EXPECT_EQ(p.edgeMax().data, data);
  // A flat plane is unchanged; half-way takes the maximum; in place works.
  cv::Mat flat(12, 12, CV_32FC1, cv::Scalar(0.3));
  p.estEdgeIm(flat, flat, 1.f, 2);
  EXPECT_LT(maxAbsDiff(flat, cv::Mat(12, 12, CV_32FC1, cv::Scalar(0.3))), 1e-7);
  cv::Mat tie = (cv::Mat_<float>(3, 3) << 0.25f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
  p.estEdgeIm(tie, tie, 0.f, 1);
  EXPECT_EQ(tie.at<float>(1, 1), 0.75f);
  EXPECT_EQ(thrownText([&] { p.estEdgeIm(cv::Mat(8, 8, CV_8UC1, cv::Scalar(1)), dst, 1.f, 1); }),
            "CPSFEst::estEdgeIm - src.type() != CV_32FC1");
}

// ---- the kernel step over tiles ----------------------------------------------------

cv::Mat to8u(const cv::Mat& f) {
  cv::Mat b;
  f.convertTo(b, CV_8UC1, 255.0);
  return b;
}

// Edge strength: the gradient magnitude of the latent image, 8-bit, none
// within 16 pixels of the border (where the tiles' replicated context
// meets the circular blur of the fixtures).
cv::Mat edgeStrength(const cv::Mat& latent) {
  cv::Mat gx, gy, mag;
  cv::Sobel(latent, gx, CV_32F, 1, 0);
  cv::Sobel(latent, gy, CV_32F, 0, 1);
  cv::magnitude(gx, gy, mag);
  cv::Mat e = cv::Mat::zeros(latent.size(), CV_8UC1);
  const cv::Rect inner(16, 16, latent.cols - 32, latent.rows - 32);
  to8u(mag * 0.5)(inner).copyTo(e(inner));
  return e;
}

TEST(BlurEstKernelStep, BudgetAndSelection) {
  EXPECT_EQ(CBlurEst::selectionBudget({15, 15}, {100, 100}, 2000), 2500);
  EXPECT_EQ(CBlurEst::selectionBudget({15, 9}, {1000, 1000}, 2000), 30000);
  EXPECT_EQ(CBlurEst::selectionBudget({3, 3}, {10, 10}, 2000), 25);
  // Level 1 selects edge values of 2 and more, never within 6 pixels of the
  // padded tile's edge; the tile comes from the tile processor's scaling.
  cv::Mat edges(40, 40, CV_8UC1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) edges.at<uchar>(y, x) = (uchar)((x + 3 * y) % 4);
  cv::Mat none, mask;
  CBlockProcP1 tiles;
  tiles.init(edges, none, 512, 512, true, 8, 16, 0);
  cv::Mat* tile = tiles.getABlock();
  ASSERT_NE(tile, nullptr);
  CBlurEst::selectionMask(*tile, 1.f / 255.f, mask);
  int wrong = 0;
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x) {
      const bool frame = y < 6 || x < 6 || y >= mask.rows - 6 || x >= mask.cols - 6;
      const float v = tile->at<float>(y, x) * 255.f;
      wrong += mask.at<uchar>(y, x) != (!frame && v > 1.5f ? 255 : 0);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(BlurEstKernelStep, RecoversAnAsymmetricKernelInTheConvolutionSense) {
  const cv::Mat sharp = photoTile(256);
  cv::Mat truth = cv::Mat::zeros(9, 9, CV_32FC1);
  truth.at<float>(4, 4) = 0.5f;
  truth.at<float>(4, 8) = 0.3f;
  truth.at<float>(0, 4) = 0.2f;
  const cv::Mat latent = to8u(sharp), blurred = to8u(circularConvolve(sharp, truth));
  cv::Mat edges = edgeStrength(sharp);
  const cv::Mat edgesBefore = edges.clone();
  cv::Mat k(9, 9, CV_64FC1, cv::Scalar(3));
  CBlurEst e;
  // The default weight 0.001 per pixel smooths the taps (gradients of 0 … 1
  // images are small); nearly none solves exactly.
  cv::Mat regularised = cv::Mat::zeros(9, 9, CV_32FC1);
  e.estKernel(latent, edges, blurred, regularised);
  EXPECT_GT(kernelCorrelation(regularised, truth), 0.9);
  e.m_kernelReg = 1e-6f;
  EXPECT_EQ(e.estKernel(latent, edges, blurred, k), 0);
  ASSERT_EQ(k.type(), CV_32FC1);
  EXPECT_EQ(cv::norm(edges, edgesBefore, cv::NORM_INF), 0.0);
  EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
  double mn = 0, mx = 0;
  cv::minMaxLoc(k, &mn, &mx);
  EXPECT_GE(mn, 0.0);
  for (float v : cv::Mat_<float>(k)) EXPECT_TRUE(v == 0.f || v >= 0.025f * (float)mx * 0.99f) << v;
  EXPECT_LT(maxAbsDiff(k, truth), 0.02);
  // estKernelDirect solves in the same sense.
  cv::Mat direct = cv::Mat::zeros(9, 9, CV_32FC1), mask(256, 256, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(16, 16, 224, 224)).setTo(255);
  e.estKernelDirect(latent, mask, blurred, direct);
  EXPECT_LT(maxAbsDiff(k, direct), 0.03);
}

TEST(BlurEstKernelStep, RefusalsAndTheCentredTap) {
  const cv::Mat sharp = photoTile(128), latent = to8u(sharp);
  cv::Mat edges = edgeStrength(sharp);
  const cv::Mat edgesBefore = edges.clone();
  CBlurEst e;
  {
    cv::Mat k(5, 4, CV_32FC1, cv::Scalar(7));
    EXPECT_EQ(thrownText([&] { e.estKernel(latent, edges, latent, k); }), "CBlurEst::estKernel - kernel.size() is not odd");
    EXPECT_EQ(cv::countNonZero(k != 7), 0);
    EXPECT_EQ(cv::norm(edges, edgesBefore, cv::NORM_INF), 0.0);
  }
  {
    // Images of different sizes, also where the padded tiles agree.
    cv::Mat k(5, 5, CV_32FC1, cv::Scalar(7));
    for (const cv::Rect r : {cv::Rect(0, 0, 100, 128), cv::Rect(0, 0, 126, 126)})
      EXPECT_EQ(thrownText([&] { e.estKernel(latent, edges, latent(r), k); }), "CBlurEst::estKernel - blk mismatch");
    cv::Mat smallEdges = edges(cv::Rect(0, 0, 126, 126));
    EXPECT_EQ(thrownText([&] { e.estKernel(latent, smallEdges, latent, k); }), "CBlurEst::estKernel - blk mismatch");
    EXPECT_EQ(cv::countNonZero(k != 7), 0);
    const cv::Mat wrongType(128, 128, CV_32FC1, cv::Scalar(0));
    EXPECT_EQ(thrownText([&] { e.estKernel(latent, edges, wrongType, k); }),
              "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1");
  }
  {
    // No edge selects a pixel: the solution is zero, with no positive value
    // to normalise.
    cv::Mat flat = cv::Mat::zeros(128, 128, CV_8UC1), k = cv::Mat::zeros(5, 5, CV_32FC1);
    e.estKernel(latent, flat, latent, k);
    EXPECT_EQ(k.at<float>(2, 2), 1.f);
    EXPECT_EQ(cv::sum(k)[0], 1.0);
  }
}

}  // namespace
