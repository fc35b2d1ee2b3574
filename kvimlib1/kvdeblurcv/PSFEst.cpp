/*
 * Estimates a blur kernel by regularised least squares from a latent tile, its blurred counterpart
 * and a mask. setup prepares either float or byte equations, and computeLA follows that choice.
 * Each selected pixel gives six equations, one for the intensity and five for differences, which
 * ask the kernel-weighted latent window to equal the blurred value. Their products are summed into
 * AtA and AtB, which solveKernel completes, regularises and solves. So the order is setup,
 * computeLA, solveKernel; float tiles add up over several computeLA calls. estEdgeIm stands apart
 * and prepares an edge image.
 */
#include "kvdeblurcv/PSFEst.h"

#include <Eigen/Dense>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "kvdeblurcv/SimpleFilter.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvlibutils.h"

namespace {

// Pixels whose design rows are gathered before one rank update: the update
// then runs as a matrix product instead of one rank-6 update per pixel.
constexpr int kBlockPixels = 128;

// This order indexes the term maps and the columns of each pixel's equations; m_weights is stored
// in another order.
enum Term { kI, kX, kY, kXX, kYY, kXY, kTerms };

template <typename T>
using ColMajor = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
template <typename T>
using RowMajorMap = Eigen::Map<Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;

// The lower triangle of a square matrix from its upper one.
template <typename T>
void mirrorUpper(cv::Mat& m) {
  // The accumulation fills only the upper triangle dependably, while the solver reads the whole
  // matrix.
  for (int i = 1; i < m.rows; ++i) {
    T* r = m.ptr<T>(i);
    for (int j = 0; j < i; ++j) r[j] = m.at<T>(j, i);
  }
}

// G += P·Pᵀ on the upper triangle (and, for large G, the lower half of the
// diagonal panels): large matrices in panels of a fixed number of columns
// run in parallel, so the sums do not depend on the thread count either.
void rankUpdatePanels(float* g, int n, const float* columns, int m, KvOmpRelay& relay) {
  constexpr int kPanel = 64;
  // The map assumes rows without gaps, so g must point to a continuous matrix.
  RowMajorMap<float> G(g, n, n);
  const Eigen::Map<const ColMajor<float>> P(columns, n, m);
  if (n < 8 * kPanel) {  // too small to share: one product on this thread
    G.selfadjointView<Eigen::Upper>().rankUpdate(P);
    return;
  }
  // Rounded up: n = 600 gives 10 panels, the last one 24 columns wide.
  const int panels = (n + kPanel - 1) / kPanel;
#pragma omp parallel for schedule(dynamic, 1)
  for (int q = panels - 1; q >= 0; --q)  // the widest products first
    relay.run([&] {
      const int c0 = q * kPanel, w = std::min(kPanel, n - c0);
      // Each panel writes only its own columns, from row 0 down to its diagonal block, so the
      // threads need no lock.
      G.block(0, c0, c0 + w, w).noalias() += P.topRows(c0 + w) * P.middleRows(c0, w).transpose();
    });
}

// Six difference terms of a byte plane at (y, x), in the term order.
template <typename T>
void byteTerms(const cv::Mat& v, int y, int x, T* t) {
  // Differences look forward, so a call reads up to two rows below and two columns to the right of
  // (y, x); the caller's margins must allow for that.
  const uchar* r0 = v.ptr<uchar>(y) + x;
  const uchar* r1 = v.ptr<uchar>(y + 1) + x;
  const uchar* r2 = v.ptr<uchar>(y + 2) + x;
  t[kI] = r0[0];
  t[kX] = (T)r0[1] - r0[0];
  t[kY] = (T)r1[0] - r0[0];
  t[kXX] = (T)r0[0] - 2 * (T)r0[1] + r0[2];
  t[kYY] = (T)r0[0] - 2 * (T)r1[0] + r2[0];
  t[kXY] = (T)r0[0] - r0[1] - r1[0] + r1[1];
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------

int CPSFEst::setup(const cv::Size& kSize, const cv::Size& blkSize, int anchorX, int anchorY, float lambda, float mu,
                   float wIntensity, float wX, float wY, float wXX, float wYY, float wXY, bool floatMode,
                   bool useInitKernel, const cv::Mat& initKernel) {
  if (kSize.width < 1 || kSize.height < 1 || blkSize.width < 1 || blkSize.height < 1)
    throw "CPSFEst::setup - kernel or block size < 1";
  // The pixel loops read the tile at y + i − anchorY: the bounds keep every
  // read inside only for an anchor inside the kernel.
  if (anchorX < 0 || anchorX >= kSize.width || anchorY < 0 || anchorY >= kSize.height)
    throw "CPSFEst::setup - anchor outside the kernel";
  if (useInitKernel) {
    // Doubling keeps the old taps and puts one between neighbours: side 5 becomes 9, which fits a
    // kernel of exactly 9 × 9 or one of at least 10 on both sides.
    const int r = initKernel.rows, s = 2 * r - 1;
    if (r < 1 || initKernel.cols != r || initKernel.channels() != 1) throw "CPSFEst::setup - initKernel is not square";
    // The upsampled kernel either is the kernel's size or sits at (1, 1) in it.
    const bool fits = (kSize.height == s && kSize.width == s) || (kSize.height >= s + 1 && kSize.width >= s + 1);
    if (!fits) throw "CPSFEst::setup - initKernel does not fit the kernel";
    initKernel.convertTo(m_initKernel, CV_32FC1);
  }
  m_useInitKernel = useInitKernel;
  m_priorWeight = mu;
  m_floatMode = floatMode;
  m_count = 0;
  m_blockWidth = blkSize.width;
  m_blockHeight = blkSize.height;
  m_lambda = lambda;
  // The second differences stand next to their first ones here; prepareMaps puts the weights back
  // into term order.
  const float w[6] = {wIntensity, wX, wXX, wY, wYY, wXY};
  std::copy(w, w + 6, m_weights);
  m_kWidth = kSize.width;
  m_kHeight = kSize.height;
  m_anchorX = anchorX;
  m_anchorY = anchorY;
  m_nTaps = m_kWidth * m_kHeight;
  m_kernel = cv::Mat::zeros(m_kHeight, m_kWidth, CV_32FC1);
  const cv::Size block(m_blockWidth, m_blockHeight);
  if (m_floatMode) {
    for (int t = 0; t < kTerms; ++t) {
      m_latent[t] = cv::Mat::zeros(block, CV_32FC1);
      m_blurred[t] = cv::Mat::zeros(block, CV_32FC1);
    }
    m_tmpA = cv::Mat::zeros(block, CV_32FC1);
    m_tmpB = cv::Mat::zeros(block, CV_32FC1);
    m_weightMap = cv::Mat::ones(block, CV_32FC1);
    // Room for one block of columns, each holding a design row of m_nTaps values followed by its
    // observation.
    m_P.assign((size_t)(m_nTaps + 1) * kTerms * kBlockPixels, 0.f);
    m_normal = cv::Mat::zeros(m_nTaps + 1, m_nTaps + 1, CV_32FC1);
    // AtA and AtB are views into one matrix, so a single rank update fills both. For 81 taps the
    // matrix is 82 × 82, and rows 0 to 80 of its last column are AtB; the corner element, the sum
    // of squared observations, is not used by the solve.
    m_AtA = m_normal(cv::Rect(0, 0, m_nTaps, m_nTaps));
    m_AtB = m_normal(cv::Rect(m_nTaps, 0, 1, m_nTaps));
  } else {
    m_normal8U = cv::Mat::zeros(m_nTaps + 1, m_nTaps + 1, CV_64FC1);
    m_AtA8U = m_normal8U(cv::Rect(0, 0, m_nTaps, m_nTaps));
    m_AtB8U = m_normal8U(cv::Rect(m_nTaps, 0, 1, m_nTaps));
  }
  return 0;
}

// ---- differences and term maps ----------------------------------------------------

void CPSFEst::diffX(const cv::Mat& src, cv::Mat& dst) const {
  dst.create(src.size(), CV_32FC1);
  const int w = src.cols;
  for (int r = 0; r < src.rows; ++r) {
    const float* s = src.ptr<float>(r);
    float* d = dst.ptr<float>(r);
    for (int c = 0; c + 1 < w; ++c) d[c] = s[c + 1] - s[c];
    // The last column is paired with the first, so the map keeps the tile's size; diffY does the
    // same with the rows.
    d[w - 1] = s[0] - s[w - 1];
  }
}

void CPSFEst::diffY(const cv::Mat& src, cv::Mat& dst) const {
  dst.create(src.size(), CV_32FC1);
  const int h = src.rows, w = src.cols;
  for (int r = 0; r < h; ++r) {
    const float* s = src.ptr<float>(r);
    const float* n = src.ptr<float>(r + 1 < h ? r + 1 : 0);
    float* d = dst.ptr<float>(r);
    for (int c = 0; c < w; ++c) d[c] = n[c] - s[c];
  }
}

void CPSFEst::checkTiles(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask, int type,
                         const char* typeText, const char* sizeText) const {
  if (image.type() != type || blur.type() != type || mask.type() != CV_8UC1) throw typeText;
  // No taps means that setup has not run. The second test keeps float tiles out of the byte
  // equations and byte tiles out of the float ones, whose matrices were never allocated.
  if (m_nTaps == 0 || (type == CV_32FC1) != m_floatMode) throw "CPSFEst::computeLA - not set up for these tiles";
  const cv::Size block(m_blockWidth, m_blockHeight);
  if (image.size() != block || blur.size() != block || mask.size() != block) throw sizeText;
}

void CPSFEst::prepareMaps(const cv::Mat& image, const cv::Mat& blur) {
  // The tiles are copied because the maps are weighted in place further down, and the caller's
  // data must stay as it is.
  image.copyTo(m_latent[kI]);
  blur.copyTo(m_blurred[kI]);
  for (cv::Mat* maps : {m_latent, m_blurred}) {
    diffX(maps[kI], maps[kX]);
    diffX(maps[kX], maps[kXX]);
    diffY(maps[kI], maps[kY]);
    diffY(maps[kY], maps[kYY]);
    diffX(maps[kY], m_tmpA);
    diffY(maps[kX], m_tmpB);
    cv::addWeighted(m_tmpA, 0.5, m_tmpB, 0.5, 0.0, maps[kXY]);
  }
  // Weights of the terms I, x, y, xx, yy, xy (stored as I, x, xx, y, yy, xy).
  const float w[kTerms] = {m_weights[0], m_weights[1], m_weights[3], m_weights[2], m_weights[4], m_weights[5]};
  // Weighting comes after all differences are taken, since they are built from one another. Both
  // sides of an equation get the same factor, so its solution is unchanged but its influence grows
  // with the square: weight 2 counts four times.
  for (int t = 0; t < kTerms; ++t)
    for (cv::Mat* m : {&m_blurred[t], &m_latent[t]}) {
      cv::multiply(*m, m_weightMap, *m);
      *m *= w[t];
    }
}

// Writes six columns of n + 1 values, one per term. Taps are numbered down the kernel's columns,
// and the kernel is applied without flipping: in a 3 × 3 kernel with anchor (1, 1), tap (0, 2) has
// index 6 and reads the latent map at (y − 1, x + 1).
void CPSFEst::pixelTerms(int y, int x, float* columns) const {
  const int n = m_nTaps;
  for (int t = 0; t < kTerms; ++t) {
    float* col = columns + (size_t)t * (n + 1);
    for (int j = 0; j < m_kWidth; ++j)
      for (int i = 0; i < m_kHeight; ++i)
        col[j * m_kHeight + i] = m_latent[t].at<float>(y + i - m_anchorY, x + j - m_anchorX);
    col[n] = m_blurred[t].at<float>(y, x);
  }
}

// ---- accumulation -------------------------------------------------------------------

int CPSFEst::computeLA(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask) {
  // In float mode the selected pixels are gathered into m_P and added to the normal matrix block
  // by block.
  if (!m_floatMode) return computeLA8U(image, blur, mask);
  checkTiles(image, blur, mask, CV_32FC1, "CPSFEst::computeLA - image/blur.type() != CV_32FC1",
             "CPSFEst::computeLA - image/blur/mask.size() != the block size");
  prepareMaps(image, blur);
  const int n = m_nTaps;
  int pending = 0;
  // One symmetric rank update with the block's columns [design row;
  // observation]: AtA and AtB in one product, AtB rounded the way AtA's own
  // columns are.
  KvOmpRelay relay;
  // Only the columns of the pending pixels are passed on, so values left over from an earlier
  // block do no harm.
  auto flush = [&] {
    if (pending == 0) return;
    rankUpdatePanels(m_normal.ptr<float>(), n + 1, m_P.data(), kTerms * pending, relay);
    relay.rethrow();
    pending = 0;
  };
  // The margin keeps the window inside for any anchor setup accepts: with a block of 64 and a
  // kernel of 9, y runs from 9 to 54 and the reads stay within 1 to 62. A side shorter than 2 ·
  // kernel + 1 yields no pixel at all.
  for (int y = m_kHeight; y <= m_blockHeight - m_kHeight - 1; ++y) {
    const uchar* sel = mask.ptr<uchar>(y);
    for (int x = m_kWidth; x <= m_blockWidth - m_kWidth - 1; ++x) {
      if (!sel[x]) continue;
      ++m_count;
      pixelTerms(y, x, m_P.data() + (size_t)(n + 1) * kTerms * pending);
      if (++pending == kBlockPixels) flush();
    }
  }
  // The last block is usually partial: 300 selected pixels make two full updates and one of 44.
  flush();
  return 0;
}

// Builds the same float equations as computeLA, but one pixel at a time on the calling thread, so
// the sums agree except for rounding. It needs float mode and also adds to whatever has been
// summed before.
int CPSFEst::computeLAPerPixel(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask) {
  checkTiles(image, blur, mask, CV_32FC1, "CPSFEst::computeLA - image/blur.type() != CV_32FC1",
             "CPSFEst::computeLA - image/blur/mask.size() != the block size");
  prepareMaps(image, blur);
  const int n = m_nTaps;
  std::vector<float> P((size_t)(n + 1) * kTerms);
  const auto at = [&](int t, int v) { return P[(size_t)t * (n + 1) + v]; };
  for (int y = m_kHeight; y <= m_blockHeight - m_kHeight - 1; ++y)
    for (int x = m_kWidth; x <= m_blockWidth - m_kWidth - 1; ++x) {
      if (!mask.at<uchar>(y, x)) continue;
      ++m_count;
      pixelTerms(y, x, P.data());
      // PᵀP (upper triangle) and Pᵀb of this pixel, then their sums.
      for (int a = 0; a < n; ++a) {
        float* row = m_AtA.ptr<float>(a);
        float rhs = 0.f;
        for (int t = 0; t < kTerms; ++t) rhs += at(t, a) * at(t, n);
        m_AtB.at<float>(a) += rhs;
        // Starting at the diagonal leaves the lower triangle to mirrorUpper.
        for (int c = a; c < n; ++c) {
          float v = 0.f;
          for (int t = 0; t < kTerms; ++t) v += at(t, a) * at(t, c);
          row[c] += v;
        }
      }
    }
  return 0;
}

int CPSFEst::computeLA8U(const cv::Mat& image, const cv::Mat& blur, const cv::Mat& mask) {
  const char* typeText = "CPSFEst::computeLA8U - image/blur/mask.type() != CV_8UC1";
  checkTiles(image, blur, mask, CV_8UC1, typeText, "CPSFEst::computeLA8U - image/blur/mask.size() != the block size");
  const int n = m_nTaps, np = std::max(1, omp_get_max_threads());
  // Two pixels more margin than in float mode, because byteTerms reads two further rows and
  // columns. With a block of 64 and a kernel of 9, y runs from 11 to 52 and the reads stay within
  // 3 to 62.
  const int y0 = m_kHeight + 2, y1 = m_blockHeight - m_kHeight - 3;
  const int x0 = m_kWidth + 2, x1 = m_blockWidth - m_kWidth - 3;
  // Per thread: the augmented normal matrix [AtA AtB; · ·] (upper
  // triangle) and a block of columns [design row; observation].
  struct Scratch {
    ColMajor<double> G, P;
    int count = 0;
  };
  // Each thread sums into a matrix of its own, so no locking is needed, at the price of memory: a
  // 31 × 31 kernel takes 962² doubles, about 7.4 MB, per thread.
  std::vector<Scratch> sets((size_t)np);
  for (Scratch& s : sets) {
    s.G = ColMajor<double>::Zero(n + 1, n + 1);
    s.P.resize(n + 1, kTerms * kBlockPixels);
  }
  if (m_progress) m_progress->beginSubSteps(std::max((m_blockHeight - 2 * m_kHeight) / np, 1));
  KvOmpRelay relay;
#pragma omp parallel num_threads(np)
  {
    const int tid = omp_get_thread_num();
    Scratch& s = sets[(size_t)tid];
    int pending = 0;
    auto flush = [&] {
      if (pending == 0) return;
      s.G.selfadjointView<Eigen::Upper>().rankUpdate(s.P.leftCols(kTerms * pending));
      pending = 0;
    };
#pragma omp for schedule(static)
    for (int y = y0; y <= y1; ++y) {
      relay.run([&] {
        // Progress from thread 0, the calling thread; the answer is not acted on.
        if (tid == 0 && m_progress) m_progress->progress();
        const uchar* sel = mask.ptr<uchar>(y);
        for (int x = x0; x <= x1; ++x) {
          if (!sel[x]) continue;
          ++s.count;
          double terms[kTerms];
          byteTerms(blur, y, x, terms);
          // Row n, below the taps, takes the observation, as in the float layout; the byte terms
          // are not weighted.
          for (int t = 0; t < kTerms; ++t) s.P(n, kTerms * pending + t) = terms[t];
          for (int j = 0; j < m_kWidth; ++j)
            for (int i = 0; i < m_kHeight; ++i) {
              byteTerms(image, y + i - m_anchorY, x + j - m_anchorX, terms);
              for (int t = 0; t < kTerms; ++t) s.P(j * m_kHeight + i, kTerms * pending + t) = terms[t];
            }
          if (++pending == kBlockPixels) flush();
        }
      });
    }
    // Every thread has its own unfinished block, which must be added before the merge.
    relay.run(flush);
  }
  if (m_progress) m_progress->endSubSteps();
  // Rethrown after the progress steps are closed and before the merge, so a failed run leaves the
  // stored sums untouched.
  relay.rethrow();
  // Merge in thread order.
  RowMajorMap<double> G(m_normal8U.ptr<double>(), n + 1, n + 1);
  int total = 0;
  for (const Scratch& s : sets) {
    // The terms are whole numbers, so these double sums are exact as long as they stay below 2^53,
    // and the number of threads does not change them.
    G.triangularView<Eigen::Upper>() += s.G;
    total += s.count;
  }
  m_count = total;
  return 0;
}

// ---- solves ---------------------------------------------------------------------------

cv::Mat& CPSFEst::solveKernel() {
  if (!m_floatMode) return solveKernel8U();
  if (m_nTaps == 0) throw "CPSFEst::solveKernel - setup has not run";
  mirrorUpper<float>(m_AtA);
  // The sums grow with the number of selected pixels, and so does this term, which keeps the
  // effect of λ independent of the tile's size: 10000 pixels with λ = 0.001 add 10 to each
  // diagonal element.
  const float reg = (float)m_count * m_lambda;
  // The term goes into the stored matrix itself, so the solve belongs after the last tile and is
  // made once per set of sums.
  for (int i = 0; i < m_nTaps; ++i) m_AtA.at<float>(i, i) += reg;
  cv::Mat x;
  // SVD also gives an answer when the matrix is singular, as flat tiles with λ = 0 can make it.
  cv::solve(m_AtA, m_AtB, x, cv::DECOMP_SVD);
  for (int j = 0; j < m_kWidth; ++j)
    for (int i = 0; i < m_kHeight; ++i) m_kernel.at<float>(i, j) = x.at<float>(variable(i, j, m_kHeight));
  // The taps are returned as solved, neither clipped nor normalised, in a member that the next
  // solve overwrites.
  return m_kernel;
}

cv::Mat& CPSFEst::solveKernel8U() {
  if (m_nTaps == 0) throw "CPSFEst::solveKernel - setup has not run";
  mirrorUpper<double>(m_AtA8U);
  const double reg = (double)m_count * 255.0 * (double)m_lambda;
  for (int i = 0; i < m_nTaps; ++i) m_AtA8U.at<double>(i, i) += reg;
  // The prior goes in before the solve and after the mirroring; it touches only the diagonal and
  // the right-hand side, so the matrix stays symmetric.
  if (m_useInitKernel) addKernelPrior();
  cv::Mat x;
  cv::solve(m_AtA8U, m_AtB8U, x, cv::DECOMP_SVD);
  for (int j = 0; j < m_kWidth; ++j)
    for (int i = 0; i < m_kHeight; ++i) m_kernel.at<float>(i, j) = (float)x.at<double>(variable(i, j, m_kHeight));
  return m_kernel;
}

int CPSFEst::addKernelPrior() {
  if (m_floatMode || m_nTaps == 0) throw "CPSFEst::addKernelPrior - no 8-bit equations";
  if (m_initKernel.empty()) throw "CPSFEst::addKernelPrior - no initial kernel";
  // Bilinear 2× upsampling that keeps the initial kernel's taps.
  const int r = m_initKernel.rows, s = 2 * r - 1;
  cv::Mat& up = m_priorKernel;
  up.create(s, s, CV_32FC1);
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < r; ++j) up.at<float>(2 * i, 2 * j) = m_initKernel.at<float>(i, j);
  // A row with taps a and b becomes a, (a + b)/2, b.
  for (int i = 0; i < s; i += 2)
    for (int j = 1; j < s; j += 2) up.at<float>(i, j) = 0.5f * (up.at<float>(i, j - 1) + up.at<float>(i, j + 1));
  for (int i = 1; i < s; i += 2)
    for (int j = 0; j < s; j += 2) up.at<float>(i, j) = 0.5f * (up.at<float>(i - 1, j) + up.at<float>(i + 1, j));
  // The remaining cells average four neighbours that the two loops above have just filled, so this
  // pass has to come last.
  for (int i = 1; i < s; i += 2)
    for (int j = 1; j < s; j += 2)
      up.at<float>(i, j) = 0.25f * (up.at<float>(i, j - 1) + up.at<float>(i, j + 1) + up.at<float>(i - 1, j) +
                                    up.at<float>(i + 1, j));
  // Centred in a kernel one level finer (side 2r + 1); setup made sure it fits.
  cv::Mat p = up;
  if (s != m_kHeight || s != m_kWidth) {
    p = cv::Mat::zeros(m_kHeight, m_kWidth, CV_32FC1);
    // An initial side of 5 gives 9, placed on rows and columns 1 to 9 of an 11 × 11 kernel, with a
    // border of zeros around it.
    up.copyTo(p(cv::Rect(1, 1, s, s)));
    m_priorKernel = p;
  }
  // Adding w to the diagonal and w · p to the right-hand side is the normal-equation form of the
  // penalty w · (k − p)², which draws each tap towards the prior more strongly as w grows.
  const double w = (double)m_count * (double)m_priorWeight;
  for (int j = 0; j < m_kWidth; ++j)
    for (int i = 0; i < m_kHeight; ++i) {
      const int v = variable(i, j, m_kHeight);
      m_AtB8U.at<double>(v) += w * (double)p.at<float>(i, j);
      m_AtA8U.at<double>(v, v) += w;
    }
  return 1;
}

// ---- edge image ------------------------------------------------------------------------

void CPSFEst::estEdgeIm(const cv::Mat& src, cv::Mat& dst, float sigma, int iters) {
  if (src.type() != CV_32FC1) throw "CPSFEst::estEdgeIm - src.type() != CV_32FC1";
  if (sigma > 0.6f) {
    // The size comes out odd, as GaussianBlur requires: sigma 1.5 gives 7 and sigma 0.7 gives 3.
    const int k = 2 * (int)(2.f * sigma) + 1;
    cv::GaussianBlur(src, dst, cv::Size(k, k), sigma, 0, cv::BORDER_REFLECT_101);
  } else {
    src.copyTo(dst);
  }
  // iters rounds of iters passes each; the member planes are reallocated
  // only when the size changes.
  CSimpleFilter::toggleMapping(dst, iters > 0 ? iters * iters : 0, m_edgeMax, m_edgeMin);
}
