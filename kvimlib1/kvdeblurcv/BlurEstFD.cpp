/*
 * Estimates a blur kernel from a square float image by working from a coarse pyramid level to the
 * full-size one. setup builds the levels and their iteration counts, so it must run before
 * estimate, which hands each level to estKernel. There the sharp estimate and the blurred level
 * give a pixel mask and a kernel, and deconvolving with that kernel gives the next sharp estimate.
 * Each coarser level is overwritten with its result, which the next finer level enlarges as its
 * start, so another estimate needs a new setup.
 */
#include "kvdeblurcv/BlurEstFD.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "kvdeblurcv/DeConvFast.h"
#include "kvdeblurcv/KernelCentre.h"
#include "kvdeblurcv/PyramidWeights.h"
#include "kvdeblurcv/RobustKernel.h"
#include "kvdeblurcv/ShockFilter.h"
#include "kvutils/kvlibutils.h"

namespace {

// trunc(v) + 2 iterations, none below 2 (a NaN or negative factor gives 2).
int iterationsFor(double v) { return (v > 0 ? (int)std::min(v, 1e6) : 0) + 2; }

}  // namespace

int CBlurEstFD::setup(const cv::Mat& imB, const cv::Mat& kernel, float lambda, float alpha, float iterFactor,
                      float rRatio, CProgMsg* progMsg) {
  m_progMsg = progMsg;
  m_lambda = lambda;
  m_alpha = alpha;
  m_rRatio = rRatio;
  if (imB.type() != CV_32FC1) throw "CBlurEstFD:setup - imB is wrong type";
  if (imB.rows != imB.cols || imB.cols < 128 || kvFFTOrderOfWidth(imB.cols) == 0)
    throw "CBlurEstFD:setup - imB is not 2^N x 2^N";
  if (kernel.empty()) throw "CBlurEstFD:setup - kernel.empty()";
  // The estimate reaches the caller only through a float kernel's own buffer.
  if (kernel.type() != CV_32FC1) throw "CBlurEstFD:setup - kernel is wrong type";
  m_imB[0] = imB;
  m_kernel[0] = kernel;
  const float s = 0.5f * iterFactor;
  const int K = std::max(kernel.rows, kernel.cols);
  // Returning here also keeps the logarithm below away from K = 1, where its argument would be 0.
  if (K <= 3) {
    m_pyrLvls = 0;
    m_iters[0] = 4;
    return 1;
  }
  m_iters[0] = iterationsFor((double)K * s);
  // This is log2 of the kernel radius, rounded: K = 31 has radius 15, log2 is 3.91, so 4 levels
  // lie above level 0, with kernel sides 17, 9, 5 and 3.
  m_pyrLvls = (int)(std::log((K - 1) * 0.5) / std::log(2.0) + 0.5);
  if (m_pyrLvls <= 0) return 1;
  for (int i = 1; i <= m_pyrLvls; ++i) {
    cv::pyrDown(m_imB[i - 1], m_imB[i]);
    const int k = 2 * (int)(0.5 * (K - 1) / std::pow(2.0, i) + 0.75) + 1;
    m_kernel[i].create(k, k, CV_32FC1);
    m_iters[i] = iterationsFor((double)k * s);
    // The level that first drops below 128 is still kept as the coarsest, so a 128-pixel image
    // gets one 64-pixel level.
    if (m_imB[i].cols < 128 || m_imB[i].rows < 128) {
      m_pyrLvls = i;
      break;
    }
  }
  return 1;
}

int CBlurEstFD::estimate() {
  const int rc = kvRunCoarseToFine(m_pyrLvls, m_iters, m_progMsg, [this](int lvl) { estKernel(lvl); });
  // The estimate is fixed only up to a shift: handed back centred on its mass.
  if (rc) kvCentreKernel(m_kernel[0]);
  return rc;
}

int CBlurEstFD::estKernel(int lvl) {
  const cv::Mat& B = m_imB[lvl];
  cv::Mat& K = m_kernel[lvl];
  cv::Mat X, D, S, M(B.size(), CV_8UC1);
  if (lvl < m_pyrLvls)
    cv::pyrUp(m_imB[lvl + 1], X, B.size());
  else
    X = B.clone();
  // Coarser kernels are built as 2r + 1, so only the caller's own kernel at level 0 can fail this
  // test.
  if (K.cols % 2 == 0 || K.rows % 2 == 0) throw "CBlurEstFD::estKernel - kernel.size() is not odd";
  int budget = (int)((float)std::max(K.rows, K.cols) * m_selFactor + 20.f);
  // The mask budget is capped at a tenth of the pixels: 409 at most for a 64 × 64 level.
  if ((long long)B.rows * B.cols < 10LL * budget) budget = B.rows * B.cols / 10;
  const auto step = [this] {
    if (m_progMsg) m_progMsg->progress();  // a cancel answer is not acted on
  };
  for (int t = 0; t < m_iters[lvl]; ++t) {
    // Only the very first pass has no deconvolved estimate to start from, so the blurred level
    // itself is sharpened by the shock filter.
    if (t == 0 && lvl == m_pyrLvls) {
      CShockFilter shock;
      shock.setup(1.0f, lvl == 0 ? 1 : 2, 0.7f);
      shock.proc(X, S);
    } else {
      S = X.clone();
    }
    CRobustKernel robust;
    robust.setup(cv::Size(K.cols, K.rows), cv::Size(B.cols, B.rows), cv::Size(K.cols / 2, K.rows / 2),
                 m_regWeight);
    robust.calculateMask(B, S, M, 10, m_rRatio, budget);
    step();
    robust.accumulate(B, S, M);
    robust.estimate(0.1f).copyTo(K);
    step();
    // Nothing reads the sharp estimate after the last level 0 pass, so the deconvolution is
    // skipped.
    if (lvl == 0 && t == m_iters[lvl] - 1) {
      X = B.clone();
    } else {
      CDeconvHL hl;
      hl.setup(K, cv::Point(K.cols / 2, K.rows / 2), cv::Size(B.cols, B.rows), m_lambda, m_alpha, true);
      hl.deconvolve(B, D);
      X = D.clone();
    }
    step();
  }
  // Level 0 shares its pixels with the caller's image and is therefore left unwritten.
  if (lvl > 0) X.copyTo(m_imB[lvl]);
  return 1;
}

// Method 2 takes λ and α from setup, while method 1 uses its own fixed weight.
void CBlurEstFD::deconvolve(int method, const cv::Mat& in, const cv::Mat& kernel, cv::Mat& out) {
  const cv::Point anchor(kernel.cols / 2, kernel.rows / 2);
  const cv::Size size(in.cols, in.rows);
  if (method == 1) {
    CDeconvFast fast;
    fast.setup(kernel, anchor, size, 1e-5f);
    fast.deconvolve(in, out);
  } else if (method == 2) {
    CDeconvHL hl;
    hl.setup(kernel, anchor, size, m_lambda, m_alpha, true);
    hl.deconvolve(in, out);
  } else {
    in.copyTo(out);
  }
}
