#pragma once
// Blind blur-kernel estimation of an 8-bit grey image, coarse to fine over
// an image pyramid. On every level a few iterations turn the latent (sharp)
// estimate into an edge map whose edges are steps, select its strongest
// edges as a mask, solve a kernel from edge map, mask and blurred level with
// CRobustKernel, and deconvolve the blurred level with that kernel to get
// the next latent estimate; a level's latent estimate, enlarged, starts the
// next finer level. The level-0 kernel is written into the caller's kernel
// matrix.
//
// The kernel is in the deconvolvers' sense: the blurred image is the latent
// one convolved with it, B(y, x) = Σ K(i, j)·L(y − i + rows/2, x − j + cols/2),
// which is what CDeconvHL and CDeconvFast undo. (Read as a correlation it is
// the kernel turned by half a turn; symmetric kernels read the same.)
//
// Level images, edge maps and masks stay 8-bit; only the robust estimator's
// input is float. Use: construct, setup, estimate, read the kernel.

#include <opencv2/core.hpp>

#include "platform/ipp_types.h"

class CProgMsg;

class CBlurEst {
 public:
  static constexpr int kMaxLevels = 8;

  // Throws "CBlurEst::CBlurEst - ippsMalloc_32s failed" when a histogram
  // array cannot be allocated.
  CBlurEst();
  ~CBlurEst();
  CBlurEst(const CBlurEst&) = delete;
  CBlurEst& operator=(const CBlurEst&) = delete;

  // imB: CV_8UC1, square, side 64 … 2048 a power of two; shared (the
  // alternative scheme writes the final latent estimate into it). kernel:
  // CV_32FC1 of the kernel size; it receives the estimate through its own
  // buffer, so keep it alive and unreallocated until the estimation has
  // returned. Even sides pass here and fail at level 0. Levels halve the
  // image and the kernel radius while the radius stays above 0, down to
  // 64 pixels and at most 8 levels, 3 iterations each. progMsg may be null.
  // Throws "CBlurEst:setup - imB is wrong type", "… - imB is not 2^N x 2^N",
  // "… - kernel.empty()", "… - kernel is wrong type". Returns 1.
  int setup(cv::Mat& imB, cv::Mat& kernel, CProgMsg* progMsg);
  // Every level, coarsest first, each with a progress span of weight
  // 1/(l + 1)² (normalised) and 3 × iterations steps; a cancel answer is
  // not acted on. finalSigma > 0.1 smooths the last edge map of level 0.
  // The kernel comes back centred on its mass (kvCentreKernel). Returns 1,
  // or 0 before any setup. Set up again before another estimate: the
  // coarser levels keep their latent estimates.
  int estimate(float finalSigma);
  // One level of estimate. Returns 1.
  int estimateLvlBlend(int lvl);
  // The alternative scheme: estimateCoarseLvl, then estimateLvl for levels
  // m_pyrLvls − 1 down to 0 (lvl >= m_pyrLvls throws "CBlurEst::estimateLvl
  // - lvl>= m_pyrLvls"). Level 0 leaves the latent estimate in the caller's
  // image. Both return 1.
  int estimateCoarseLvl();
  int estimateLvl(int lvl);

  // One kernel from an edge map, its mask and the blurred level (all CV_8UC1
  // of one square power-of-two size): the robust estimator's kernel, entries
  // below m_kernelThr × its peak dropped and the rest lowered by half that,
  // scaled to sum 1. Both sides of kernel must be odd, else
  // "CBlurEst::estKernel - kernel.size() is not odd". Returns 1.
  int estKernelDirect(const cv::Mat& edges, const cv::Mat& mask, const cv::Mat& blurred, cv::Mat& kernel);
  // The least-squares kernel step over tiles, an alternative to
  // estKernelDirect: about n = min(max(kh, kw)·m_selFactor, H·W/4) of the
  // strongest edge pixels (edge value above the threshold level whose upper
  // bins hold more than n pixels), 6 pixels or more inside each padded tile
  // of 512, take part in the normal equations of CPSFEst (weights
  // m_wIntensity, m_wGrad, m_wGrad2; λ m_kernelReg); the solution loses the
  // values below m_kernelThr × its peak, the rest lowered by half that, and
  // is scaled to sum 1 (a solution without positive values gives the
  // centred single tap). latent and blurred: CV_8UC1 or CV_16SC1, edges
  // CV_8UC1, all of one size; only kernel's size is read, and it receives a
  // CV_32FC1 kernel in the sense of estKernelDirect (the least-squares model
  // is a correlation, so the solution is turned by half a turn). Throws
  // "CBlurEst::estKernel - blk mismatch" for images of different sizes, then
  // "CBlurEst::estKernel - kernel.size() is not odd"; edges and kernel are
  // unchanged on every throw. Returns 0.
  int estKernel(const cv::Mat& latent, cv::Mat& edges, const cv::Mat& blurred, cv::Mat& kernel);
  // The pixel budget n of estKernel.
  static int selectionBudget(const cv::Size& kernel, const cv::Size& image, int selFactor);
  // The selection of one padded edge tile (values × 1/255): 255 where the
  // value exceeds thr in single precision, 0 elsewhere and on the 6-pixel
  // frame.
  static void selectionMask(const cv::Mat& edgeTile, float thr, cv::Mat& mask);

  // out = blurred deconvolved with kernel in FFT-sized tiles (8-pixel
  // overlap, 16-pixel context): method 2 hyper-Laplacian (λ 2000, α 0.5),
  // method 1 the regularised inverse filter (m_fastLambda), any other a
  // copy. out is allocated to blurred's size and type as needed.
  void deconvolve(int method, const cv::Mat& blurred, const cv::Mat& kernel, cv::Mat& out);

  // Edge map: a bilateral filter of src (diameter > 0; reflected border) or
  // a copy, then every pixel snapped to the nearer of its 3 × 3 maximum and
  // minimum taken toggleIters times (a tie goes to the maximum; the frame
  // takes its extremes unfiltered).
  void estEdge(const cv::Mat& src, cv::Mat& dst, int diameter, float sigmaColor, float sigmaSpace, int toggleIters);
  // Edge mask: the contrast |E − box3(E)| of the median-denoised edge map
  // where it reaches the threshold that keeps about `count` pixels (never
  // below 4), 0 elsewhere and in strips of max(kernelSize, 8) along the
  // edges. A kept pixel keeps its contrast value.
  void computeMask(const cv::Mat& edges, cv::Mat& mask, int count, int kernelSize);
  // In-place 5-tap integer Gaussian (σ) of the interior at distance 2 of an
  // edge map, through scratch (of its size and type); σ <= 0.1 does nothing.
  static void smoothEdgeMap(cv::Mat& edges, cv::Mat& scratch, float sigma);

  int pyramidLevels() const { return m_pyrLvls; }
  int iterations(int lvl) const { return m_iters[lvl]; }
  const cv::Mat& levelImage(int lvl) const { return m_imB[lvl]; }
  const cv::Mat& levelKernel(int lvl) const { return m_kernel[lvl]; }
  // The 256 counts of the last mask's contrast histogram.
  const Ipp32s* histogram() const { return m_hist; }

  // Settings, written by the owner between construction and use.
  float m_kernelReg = 0.001f;   // regularisation weight of the kernel solves
  float m_wIntensity = 0.f;     // weights of the least-squares kernel solver:
  float m_wGrad = 1.f;          //   intensity, first and second derivatives,
  float m_wGrad2 = 1.f;         //   and the prior toward an initial kernel
  float m_wPrior = 1.f;
  float m_sigmaDecay = 1.f;     // factor on the bilateral colour sigma per iteration
  float m_finalSigma = 0.f;     // set by estimate
  int m_selFactor = 2000;       // mask budget per unit of kernel side
  float m_kernelThr = 0.05f;    // kernel cut as a fraction of its peak
  float m_fastLambda = 0.01f;   // gradient weight of deconvolve's method 1

 private:
  int m_pyrLvls = -1;
  cv::Mat m_imB[kMaxLevels];
  cv::Mat m_kernel[kMaxLevels];
  int m_iters[kMaxLevels] = {};
  Ipp32s* m_hist = nullptr;        // 260 entries, 256 used
  Ipp32s* m_histLevels = nullptr;  // 260 entries, 257 used
  CProgMsg* m_progMsg = nullptr;

  void step();  // one progress step (answer ignored)
};
