#include "kvdeblurcv/BlurEst.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "kvbasecv/BlockProcP1.h"
#include "kvbasecv/kvenhcvMergeBlend.h"
#include "kvbasecv/kvenhcvutilsGauss.h"
#include "kvdeblurcv/DeConvFast.h"
#include "kvdeblurcv/FFTCommon.h"
#include "kvdeblurcv/KernelCentre.h"
#include "kvdeblurcv/PSFEst.h"
#include "kvdeblurcv/PyramidWeights.h"
#include "kvdeblurcv/RobustKernel.h"
#include "kvdeblurcv/SimpleFilter.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_stats.h"

namespace {

const int kHistLen = 260;
const int kIters = 3;
const int kMinLevelSide = 64;  // the robust estimator's smallest block

// Splits the current progress step over n sub-steps for the guard's life.
class SubSteps {
 public:
  SubSteps(CProgMsg* pm, int n) : pm_(pm) {
    if (pm_) pm_->beginSubSteps(n);
  }
  ~SubSteps() {
    if (pm_) pm_->endSubSteps();
  }
  SubSteps(const SubSteps&) = delete;
  SubSteps& operator=(const SubSteps&) = delete;

 private:
  CProgMsg* pm_;
};

// Zeroes the rows [r0, r0 + n) and columns [c0, c0 + n) of m, clipped.
void clearRows(cv::Mat& m, int r0, int n) {
  const int a = std::max(0, r0), b = std::min(m.rows, r0 + n);
  if (a < b) m.rowRange(a, b).setTo(0);
}
void clearCols(cv::Mat& m, int c0, int n) {
  const int a = std::max(0, c0), b = std::min(m.cols, c0 + n);
  if (a < b) m.colRange(a, b).setTo(0);
}

// Values below fraction × the peak become 0, the others lose half that
// threshold; then the kernel is scaled to sum 1. Without a positive value
// left it becomes the centred single tap, the kernel that blurs nothing.
void softCut(cv::Mat& kernel, float fraction) {
  double peak = 0;
  cv::minMaxLoc(kernel, nullptr, &peak);
  const float t = (float)((double)fraction * peak);
  float sum = 0.f;
  for (int r = 0; r < kernel.rows; ++r) {
    float* p = kernel.ptr<float>(r);
    for (int c = 0; c < kernel.cols; ++c) {
      p[c] = p[c] < t ? 0.f : p[c] - t / 2;
      sum += p[c];
    }
  }
  if (sum > 0.f) {
    kernel *= 1.0 / (double)sum;
  } else {
    kernel.setTo(0);
    kernel.at<float>(kernel.rows / 2, kernel.cols / 2) = 1.f;
  }
}

}  // namespace

CBlurEst::CBlurEst() {
  m_hist = ippsMalloc_32s(kHistLen);
  m_histLevels = ippsMalloc_32s(kHistLen);
  if (!m_hist || !m_histLevels) {
    ippsFree(m_hist);
    ippsFree(m_histLevels);
    throw "CBlurEst::CBlurEst - ippsMalloc_32s failed";
  }
  std::fill(m_hist, m_hist + kHistLen, 0);
  std::fill(m_histLevels, m_histLevels + kHistLen, 0);
}

CBlurEst::~CBlurEst() {
  ippsFree(m_hist);
  ippsFree(m_histLevels);
}

void CBlurEst::step() {
  if (m_progMsg) m_progMsg->progress();  // a cancel answer is not acted on
}

// ---- set-up and the pyramid -----------------------------------------------------

int CBlurEst::setup(cv::Mat& imB, cv::Mat& kernel, CProgMsg* progMsg) {
  m_progMsg = progMsg;
  if (imB.type() != CV_8UC1) throw "CBlurEst:setup - imB is wrong type";
  // Every level is one block of the robust estimator: square, 64 … 2048, a
  // power of two.
  if (imB.rows != imB.cols || kvFFTOrderOfWidth(imB.cols) == 0) throw "CBlurEst:setup - imB is not 2^N x 2^N";
  if (kernel.empty()) throw "CBlurEst:setup - kernel.empty()";
  // The estimate reaches the caller only through a float kernel's own buffer.
  if (kernel.type() != CV_32FC1) throw "CBlurEst:setup - kernel is wrong type";
  m_imB[0] = imB;
  m_kernel[0] = kernel;
  const int m = std::max(kernel.rows, kernel.cols);
  int n = 1;
  for (int r = ((m - 1) / 2) / 2; m > 3 && r > 0 && n < kMaxLevels; r /= 2, ++n) {
    // A level below 64 pixels could not be estimated: the pyramid ends above it.
    if ((m_imB[n - 1].cols + 1) / 2 < kMinLevelSide || (m_imB[n - 1].rows + 1) / 2 < kMinLevelSide) break;
    cv::pyrDown(m_imB[n - 1], m_imB[n]);
    m_kernel[n].create(2 * r + 1, 2 * r + 1, CV_32FC1);
  }
  m_pyrLvls = n - 1;
  for (int i = 0; i <= m_pyrLvls; ++i) m_iters[i] = kIters;
  return 1;
}

// ---- the coarse-to-fine run ---------------------------------------------------------

int CBlurEst::estimate(float finalSigma) {
  m_finalSigma = finalSigma;
  const int rc = kvRunCoarseToFine(m_pyrLvls, m_iters, m_progMsg, [this](int lvl) { estimateLvlBlend(lvl); });
  // The estimate is fixed only up to a shift: handed back centred on its mass.
  if (rc) kvCentreKernel(m_kernel[0]);
  return rc;
}

int CBlurEst::estimateLvlBlend(int lvl) {
  const cv::Mat& level = m_imB[lvl];
  cv::Mat& kernel = m_kernel[lvl];
  cv::Mat A, B(level.size(), CV_8UC1), C(level.size(), CV_8UC1), D(level.size(), CV_8UC1);
  if (lvl >= m_pyrLvls)
    A = level.clone();
  else
    cv::pyrUp(m_imB[lvl + 1], A, level.size());
  const int k = std::max(kernel.rows, kernel.cols), count = m_selFactor * k, radius = (k - 1) / 2;
  float sc = std::max(5.f, 80.f / (float)(lvl + 1));
  float ss = (lvl < m_pyrLvls && radius > 1) ? 0.9f * (float)radius : 1.f;
  for (int it = 0; it < kIters; ++it) {
    estEdge(A, C, 5, sc, ss, 1);
    if (it == 0) computeMask(C, D, count, k);
    sc = std::max(6.f, sc * m_sigmaDecay);
    ss = std::max(0.5f, ss * ss);
    step();
    const bool last = lvl == 0 && it == kIters - 1;
    if (last) smoothEdgeMap(C, A, m_finalSigma);  // A is free: level 0's latent is not used again
    estKernelDirect(C, D, level, kernel);
    step();
    deconvolve(last ? 0 : 2, level, kernel, B);
    alphaBlend(B, A, std::min(1.f, 1.f / ((float)(kIters - it) - 0.999f)));
    step();
  }
  if (lvl != 0) A.copyTo(m_imB[lvl]);
  return 1;
}

void CBlurEst::smoothEdgeMap(cv::Mat& edges, cv::Mat& scratch, float sigma) {
  if (!(sigma > 0.1f) || edges.rows < 5 || edges.cols < 5) return;
  int taps[5], divisor = 0;
  gaussian1D(taps, &divisor, 5, sigma);
  scratch.create(edges.size(), CV_8UC1);
  const int w = edges.cols, h = edges.rows;
  // The column pass covers the full width, so the row pass reads filtered
  // values up to the two outer columns.
  ippiFilterColumn_8u_C1R(edges.ptr<Ipp8u>(2), (int)edges.step, scratch.ptr<Ipp8u>(2), (int)scratch.step,
                          {w, h - 4}, taps, 5, 2, divisor);
  ippiFilterRow_8u_C1R(scratch.ptr<Ipp8u>(2) + 2, (int)scratch.step, edges.ptr<Ipp8u>(2) + 2, (int)edges.step,
                       {w - 4, h - 4}, taps, 5, 2, divisor);
}

// ---- the alternative scheme -------------------------------------------------------

int CBlurEst::estimateCoarseLvl() {
  cv::Mat& level = m_imB[m_pyrLvls];
  cv::Mat& kernel = m_kernel[m_pyrLvls];
  cv::Mat L = level.clone(), E, M;
  const int k = std::max(kernel.rows, kernel.cols), count = m_selFactor * k;
  float sc = 6.f, ss = 1.f;
  for (int it = 0; it < 2; ++it) {
    estEdge(L, E, 3, sc, ss, 1);
    sc *= 0.8f;
    ss *= 0.9f;
    step();
    computeMask(E, M, count, k);
    estKernelDirect(E, M, level, kernel);
    step();
    deconvolve(2, level, kernel, L);
    step();
  }
  L.copyTo(level);
  return 1;
}

int CBlurEst::estimateLvl(int lvl) {
  if (lvl >= m_pyrLvls) throw "CBlurEst::estimateLvl - lvl>= m_pyrLvls";
  cv::Mat& level = m_imB[lvl];
  cv::Mat K = m_kernel[lvl].clone(), L, E, M;
  cv::pyrUp(m_imB[lvl + 1], L);
  const int k = std::max(K.rows, K.cols);
  estEdge(L, E, 3, 8.f, 1.f, 1);
  computeMask(E, M, m_selFactor * k, k);
  float sc = 10.f * (float)(std::max(k / 2, 2) - 1), ss = 2.f;
  cv::Mat E2 = E.clone();
  for (int it = 0; it < kIters; ++it) {
    estKernelDirect(E2, M, level, K);
    step();
    deconvolve(2, level, K, L);
    step();
    estEdge(L, E2, 3, sc, ss, 1);
    sc = std::max(6.f, sc * m_sigmaDecay);
    ss = std::max(1.f, ss * ss);
    step();
  }
  L.copyTo(level);
  K.copyTo(m_kernel[lvl]);
  return 1;
}

// ---- one kernel ---------------------------------------------------------------------

int CBlurEst::estKernelDirect(const cv::Mat& edges, const cv::Mat& mask, const cv::Mat& blurred, cv::Mat& kernel) {
  if (kernel.cols % 2 == 0 || kernel.rows % 2 == 0) throw "CBlurEst::estKernel - kernel.size() is not odd";
  CRobustKernel robust;
  robust.setup(cv::Size(kernel.cols, kernel.rows), edges.size(), cv::Size(kernel.cols / 2, kernel.rows / 2),
               m_kernelReg);
  cv::Mat blurredF, edgesF;
  blurred.convertTo(blurredF, CV_32FC1, 1.0 / 255);
  edges.convertTo(edgesF, CV_32FC1, 1.0 / 255);
  robust.accumulate(blurredF, edgesF, mask);
  robust.estimate(0.1f).copyTo(kernel);
  softCut(kernel, m_kernelThr);
  return 1;
}

int CBlurEst::selectionBudget(const cv::Size& kernel, const cv::Size& image, int selFactor) {
  const int64_t n = (int64_t)std::max(kernel.width, kernel.height) * selFactor, pixels = (int64_t)image.area();
  return (int)(pixels < 4 * n ? pixels / 4 : n);
}

void CBlurEst::selectionMask(const cv::Mat& edgeTile, float thr, cv::Mat& mask) {
  cv::compare(edgeTile, thr, mask, cv::CMP_GT);
  const int f = 6;
  clearRows(mask, 0, f);
  clearRows(mask, mask.rows - f, f);
  clearCols(mask, 0, f);
  clearCols(mask, mask.cols - f, f);
}

int CBlurEst::estKernel(const cv::Mat& latent, cv::Mat& edges, const cv::Mat& blurred, cv::Mat& kernel) {
  const int kh = kernel.rows, kw = kernel.cols;
  // The histogram and the tile walks read all three images over the
  // latent image's size.
  if (edges.type() != CV_8UC1) throw "CBlurEst::estKernel - edges.type() != CV_8UC1";
  const int n = selectionBudget(kernel.size(), latent.size(), m_selFactor);
  std::fill(m_hist, m_hist + 256, 0);
  ippiHistogramEven_8u_C1R(edges.data, (int)edges.step, {edges.cols, edges.rows}, m_hist, m_histLevels, 257, 0, 256);
  const float thr = (float)CRobustKernel::thresholdBin(m_hist, n) / 255.f;

  cv::Mat none;  // the shared empty output: nothing is written back
  CBlockProcP1 blurTiles, latentTiles, edgeTiles;
  blurTiles.init(blurred, none, 512, 512, true, 8, 16, 0);
  latentTiles.init(latent, none, 512, 512, true, 8, 16, 0);
  edgeTiles.init(edges, none, 512, 512, true, 8, 16, 0);
  const int padW = blurTiles.m_tileW + 2 * blurTiles.m_border, padH = blurTiles.m_tileH + 2 * blurTiles.m_border;
  // Images of different sizes would walk different tiles (and run out at
  // different times), even where the padded tile sizes agree.
  if (padW != latentTiles.m_tileW + 2 * latentTiles.m_border || padH != latentTiles.m_tileH + 2 * latentTiles.m_border ||
      blurred.size() != latent.size() || edges.size() != latent.size())
    throw "CBlurEst::estKernel - blk mismatch";
  if (kw % 2 == 0 || kh % 2 == 0) throw "CBlurEst::estKernel - kernel.size() is not odd";

  CPSFEst psf;
  psf.setup(cv::Size(kw, kh), cv::Size(padW, padH), kw / 2, kh / 2, m_kernelReg, m_wPrior, m_wIntensity, m_wGrad,
            m_wGrad, m_wGrad2, m_wGrad2, m_wGrad2, true, false, kernel);
  cv::Mat mask(padH, padW, CV_8UC1);
  cv::Mat* b = blurTiles.getABlock();
  cv::Mat* l = latentTiles.getABlock();
  cv::Mat* e = edgeTiles.getABlock();
  while (b && l && e) {
    selectionMask(*e, thr, mask);
    psf.computeLA(*l, *b, mask);
    blurTiles.doneABlock();
    b = blurTiles.getABlock();
    latentTiles.doneABlock();
    l = latentTiles.getABlock();
    edgeTiles.doneABlock();
    e = edgeTiles.getABlock();
  }

  // Soft cut and scale, then the turn into the convolution sense.
  cv::Mat k;
  psf.solveKernel().copyTo(k);
  softCut(k, m_kernelThr);
  kernel.create(kh, kw, CV_32FC1);
  cv::flip(k, kernel, -1);
  return 0;
}

void CBlurEst::deconvolve(int method, const cv::Mat& blurred, const cv::Mat& kernel, cv::Mat& out) {
  if (method != 1 && method != 2) {
    blurred.copyTo(out);
    return;
  }
  const int n = chooseFFTSize(blurred.size()).width;
  // The tile processor writes back only into an allocated output.
  out.create(blurred.size(), blurred.type());
  CBlockProcP1 tiles;
  tiles.init(blurred, out, n, n, false, 8, 16, 1);
  SubSteps sub(m_progMsg, tiles.m_tilesX * tiles.m_tilesY);
  const cv::Point centre(kernel.cols / 2, kernel.rows / 2);
  CDeconvHL hl;
  CDeconvFast fast;
  if (method == 2)
    hl.setup(kernel, centre, cv::Size(n, n), 2000.f, 0.5f, true);
  else
    fast.setup(kernel, centre, cv::Size(n, n), m_fastLambda);
  cv::Mat scratch;
  for (cv::Mat* blk = tiles.getABlock(); blk; blk = tiles.getABlock()) {
    if (method == 2)
      hl.deconvolve(*blk, scratch);
    else
      fast.deconvolve(*blk, scratch);
    scratch.copyTo(*blk);
    tiles.doneABlock();
    step();
  }
}

// ---- edge map and edge mask ------------------------------------------------------

void CBlurEst::estEdge(const cv::Mat& src, cv::Mat& dst, int diameter, float sigmaColor, float sigmaSpace,
                       int toggleIters) {
  if (diameter > 0) {
    // The bilateral filter cannot work in place.
    const cv::Mat in = src.data == dst.data ? src.clone() : src;
    cv::bilateralFilter(in, dst, diameter, sigmaColor, sigmaSpace, cv::BORDER_REFLECT_101);
  } else {
    src.copyTo(dst);
  }
  if (toggleIters <= 0) return;
  cv::Mat hi, lo;
  CSimpleFilter::toggleMapping(dst, toggleIters, hi, lo);
}

void CBlurEst::computeMask(const cv::Mat& edges, cv::Mat& mask, int count, int kernelSize) {
  cv::Mat E = edges.clone(), T;
  mask.create(E.size(), E.type());
  mask.setTo(0);
  T.create(E.size(), E.type());
  std::fill(m_hist, m_hist + 256, 0);
  const int w = E.cols, h = E.rows, d = kernelSize > 3 ? 2 : 1;
  if (w < 5 || h < 5) return;  // no interior at distance 2: nothing to select
  // Separable median through mask and back. The horizontal pass covers
  // every row, so the vertical one reads filtered values up to the outer rows.
  ippiFilterMedianHoriz_8u_C1R(E.ptr<Ipp8u>(0) + d, (int)E.step, mask.ptr<Ipp8u>(0) + d, (int)mask.step,
                               {w - 2 * d, h}, d == 2 ? ippMskSize5x1 : ippMskSize3x1);
  ippiFilterMedianVert_8u_C1R(mask.ptr<Ipp8u>(d) + d, (int)mask.step, E.ptr<Ipp8u>(d) + d, (int)E.step,
                              {w - 2 * d, h - 2 * d}, d == 2 ? ippMskSize1x5 : ippMskSize1x3);
  // Contrast against the 3 × 3 mean.
  const IppiSize inner1 = {w - 2, h - 2};
  ippiFilterBox_8u_C1R(E.ptr<Ipp8u>(1) + 1, (int)E.step, T.ptr<Ipp8u>(1) + 1, (int)T.step, inner1, {3, 3}, {1, 1});
  ippiAbsDiff_8u_C1R(E.ptr<Ipp8u>(1) + 1, (int)E.step, T.ptr<Ipp8u>(1) + 1, (int)T.step, mask.ptr<Ipp8u>(1) + 1,
                     (int)mask.step, inner1);
  // Keep the strongest contrasts: about `count` pixels, never below 4.
  ippiHistogramEven_8u_C1R(mask.ptr<Ipp8u>(2) + 2, (int)mask.step, {w - 4, h - 4}, m_hist, m_histLevels, 257, 0,
                           256);
  const int t = std::max(CRobustKernel::thresholdBin(m_hist, count), 4);
  cv::threshold(mask, mask, t - 1, 0, cv::THRESH_TOZERO);  // v >= t kept
  const int b = std::max(kernelSize, 8);
  clearRows(mask, 0, b);
  clearRows(mask, h - b, b);
  clearCols(mask, 0, b);
  clearCols(mask, w - b, b);
}
