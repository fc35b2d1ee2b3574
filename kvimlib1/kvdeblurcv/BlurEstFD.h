#pragma once
// Frequency-domain blur-kernel estimation of a square float image, coarse to
// fine over an image pyramid. On each level a few iterations alternate the
// edge mask and kernel solve of CRobustKernel with a hyper-Laplacian
// deconvolution that gives the next sharp estimate; the first sharp estimate
// of the coarsest level comes from the shock filter, and each level's
// estimate, enlarged, starts the next. The level-0 kernel is written into
// the caller's kernel matrix.

#include <opencv2/core.hpp>

class CProgMsg;

class CBlurEstFD {
 public:
  static constexpr int kMaxLevels = 8;

  CBlurEstFD() = default;
  CBlurEstFD(const CBlurEstFD&) = delete;
  CBlurEstFD& operator=(const CBlurEstFD&) = delete;

  // imB: the blurred image, CV_32FC1, square, side 128 … 2048 a power of two
  // (shared, never written). kernel: CV_32FC1 of the kernel size, odd sides;
  // it receives the estimate through its own buffer (keep it alive and
  // unreallocated until estimate returns). lambda, alpha: the
  // deconvolver's weight and prior exponent; iterFactor scales the
  // iterations per level; rRatio: the edge-ratio fraction of the mask;
  // progMsg may be null. The four settings are stored before the checks.
  // Throws "CBlurEstFD:setup - imB is wrong type", "… - imB is not 2^N x
  // 2^N", "… - kernel.empty()", "… - kernel is wrong type". Returns 1.
  int setup(const cv::Mat& imB, const cv::Mat& kernel, float lambda, float alpha, float iterFactor, float rRatio,
            CProgMsg* progMsg);
  // All levels, coarsest first, with 3 × iterations progress steps per level
  // (a cancel answer is not acted on); the kernel comes back centred on its
  // mass (kvCentreKernel). Returns 1. Set up again before another estimate:
  // the coarser levels keep their sharp estimates.
  int estimate();
  // One level; an even side of the caller's kernel throws
  // "CBlurEstFD::estKernel - kernel.size() is not odd" at level 0.
  int estKernel(int lvl);
  // out = in deconvolved with kernel: method 1 the regularised inverse
  // filter (λ 1e−5), method 2 the hyper-Laplacian deconvolution with the
  // set-up λ and α, any other method a copy of in.
  void deconvolve(int method, const cv::Mat& in, const cv::Mat& kernel, cv::Mat& out);

  int pyramidLevels() const { return m_pyrLvls; }
  int iterations(int lvl) const { return m_iters[lvl]; }
  const cv::Mat& levelImage(int lvl) const { return m_imB[lvl]; }
  const cv::Mat& levelKernel(int lvl) const { return m_kernel[lvl]; }

 private:
  int m_pyrLvls = 0;
  cv::Mat m_imB[kMaxLevels];
  cv::Mat m_kernel[kMaxLevels];
  int m_iters[kMaxLevels] = {};
  float m_regWeight = 0.001f;
  float m_selFactor = 50.f;
  CProgMsg* m_progMsg = nullptr;
  float m_lambda = 0.f;
  float m_alpha = 0.f;
  float m_rRatio = 0.f;
};
