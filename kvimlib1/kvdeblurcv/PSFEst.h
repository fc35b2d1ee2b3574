#pragma once
// Least-squares blur-kernel (PSF) estimation from pairs of tiles: a latent
// (sharp) tile L, the matching blurred tile B and an 8-bit mask of the
// pixels to use. Every selected pixel p of B is modelled as L correlated
// with the kernel, in the intensities and in their first and second
// differences d ∈ {I, x, y, xx, yy, xy}:
//   E(k) = Σ_p Σ_d w_d²·(B_d(p) − Σ_(i,j) k(i, j)·L_d(p + (i − ay, j − ax)))²
//          + λ·count·‖k‖²
// The normal equations are accumulated over any number of tiles and solved
// once by singular value decomposition.
//   float path  float tiles, circular difference maps, the six weights,
//               float normal equations;
//   8-bit path  8-bit tiles, differences taken on the fly, unit weights,
//               rows shared among threads, double normal equations, and an
//               optional prior μ·count·‖k − k0‖² toward a coarser kernel
//               upsampled 2×.
// Tap (i, j) (row i, column j) is variable j·kHeight + i. Use: setup once,
// computeLA per tile, solveKernel once.

#include <opencv2/core.hpp>

#include <vector>

class CProgMsg;

class CPSFEst {
 public:
  CPSFEst() = default;
  CPSFEst(const CPSFEst&) = delete;
  CPSFEst& operator=(const CPSFEst&) = delete;

  // kSize, blkSize: (cols, rows), both positive; (anchorX, anchorY) inside
  // the kernel (its centre in every use); weights of the intensity, x, y,
  // xx, yy and xy terms. With useInitKernel the square initial kernel of
  // side r is kept for the 8-bit prior: its 2r − 1 upsampling must be the
  // kernel's size, or fit into it with a margin of one. Refusals throw
  // "CPSFEst::setup - …" texts. Returns 0.
  int setup(const cv::Size& kSize, const cv::Size& blkSize, int anchorX, int anchorY, float lambda, float mu,
            float wIntensity, float wX, float wY, float wXX, float wYY, float wXY, bool floatMode, bool useInitKernel,
            const cv::Mat& initKernel);
  // Adds the selected pixels of one tile (rows kHeight … blockH − kHeight − 1,
  // columns kWidth … blockW − kWidth − 1) to the normal equations. Float
  // path: image and blur CV_32FC1 of the block size, mask CV_8UC1 of that
  // size, else "CPSFEst::computeLA - …" texts before anything is added; the
  // 8-bit path runs computeLA8U. Returns 0.
  int computeLA(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask);
  // The 8-bit path: all three CV_8UC1 (else "CPSFEst::computeLA8U -
  // image/blur/mask.type() != CV_8UC1") of the block size; rows kHeight + 2 …
  // blockH − kHeight − 3 and columns likewise. The count is replaced by this
  // call's, the sums accumulate. Progress sub-steps come from the calling
  // thread. Returns 0.
  int computeLA8U(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask);
  // The float path one pixel at a time, as the model reads: the reference
  // the blocked accumulation of computeLA is measured against.
  int computeLAPerPixel(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask);

  // Circular forward differences of a block-sized float map:
  // dst(r, c) = src(r, c + 1) − src(r, c), the last column wrapping to the
  // first (diffY likewise along the rows).
  void diffX(const cv::Mat& src, cv::Mat& dst) const;
  void diffY(const cv::Mat& src, cv::Mat& dst) const;

  // Adds count·λ to the diagonal (8-bit path: count·255·λ, then the prior
  // when asked for) and solves by SVD. Call once. Returns the kernel.
  cv::Mat& solveKernel();
  cv::Mat& solveKernel8U();
  // Adds μ·count·‖k − prior‖² to the 8-bit equations, the prior being the
  // initial kernel upsampled 2× bilinearly (its taps kept) and centred in
  // the kernel. Returns 1.
  int addKernelPrior();

  // Step-edge image of a float plane: a Gaussian (side 2·trunc(2σ) + 1) when
  // σ > 0.6, else a copy, then every pixel snapped to the nearer of its
  // local maximum and minimum over iters² 3 × 3 passes (a tie goes to the
  // maximum; the frame keeps its smoothed values). src must be CV_32FC1,
  // else "CPSFEst::estEdgeIm - src.type() != CV_32FC1". dst may be src.
  void estEdgeIm(const cv::Mat& src, cv::Mat& dst, float sigma, int iters);

  static int variable(int row, int col, int kHeight) { return col * kHeight + row; }

  int count() const { return m_count; }
  const cv::Mat& normalMatrix() const { return m_floatMode ? m_AtA : m_AtA8U; }  // upper triangle until a solve
  const cv::Mat& rightHandSide() const { return m_floatMode ? m_AtB : m_AtB8U; }
  const cv::Mat& priorKernel() const { return m_priorKernel; }  // the prior of the last solve, kernel-sized
  const cv::Mat& edgeMax() const { return m_edgeMax; }
  const cv::Mat& edgeMin() const { return m_edgeMin; }

  CProgMsg* m_progress = nullptr;  // optional, for the 8-bit path

 private:
  void checkTiles(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask, int type, const char* typeText,
                  const char* sizeText) const;
  void prepareMaps(const cv::Mat& image, const cv::Mat& blur);
  // The six columns [latent terms of the taps; blurred term] of pixel
  // (y, x), nTaps + 1 floats each, in the term order intensity, x, y, xx,
  // yy, xy.
  void pixelTerms(int y, int x, float* columns) const;

  cv::Mat m_initKernel;
  bool m_useInitKernel = false;
  cv::Mat m_priorKernel;
  float m_priorWeight = 0.f;
  bool m_floatMode = true;
  int m_anchorX = 0, m_anchorY = 0;
  int m_blockHeight = 0, m_blockWidth = 0;
  float m_lambda = 0.f;
  float m_weights[6] = {};  // intensity, x, xx, y, yy, xy
  int m_kWidth = 0, m_kHeight = 0;
  int m_nTaps = 0;
  // Term maps of the float path: intensity, x, y, xx, yy, xy of the latent
  // tile, then of the blurred tile; two scratch maps.
  cv::Mat m_latent[6], m_blurred[6];
  cv::Mat m_tmpA, m_tmpB;
  cv::Mat m_weightMap;
  cv::Mat m_kernel;
  std::vector<float> m_P;  // a block of pixels' columns [design row; observation], column-major
  int m_count = 0;
  // The augmented normal matrices [AtA AtB] (upper triangle until a solve)
  // and views of their parts.
  cv::Mat m_normal, m_AtB, m_AtA;        // float path
  cv::Mat m_normal8U, m_AtB8U, m_AtA8U;  // 8-bit path
  cv::Mat m_edgeMax, m_edgeMin;
};
