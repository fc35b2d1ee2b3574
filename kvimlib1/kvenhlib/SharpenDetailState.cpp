/*
 * Smooths one image under the guidance of another by solving a sparse linear system. detailPass
 * clamps the three planes, widens them into packed double buffers, calls solve and narrows the
 * solution back into T. solve turns guide differences into link weights, assembles the matrix and
 * runs an iterative solver that starts from the current solution buffer. setup must have sized the
 * buffers before solve runs; detailPass sees to that.
 */
#include "kvenhlib/SharpenDetailState.h"

#include <cmath>
#include <cstring>

#include "kvutils/SparseSolve.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/mkl_core.h"

namespace {
template <typename T>
void freeBuffer(T*& p) {
  // Clearing the pointer lets release run again, as it does when the destructor follows a failed
  // setup.
  mkl_free(p);
  p = nullptr;
}

template <typename T>
T* allocBuffer(size_t count) {
  return static_cast<T*>(mkl_malloc(count * sizeof(T), 32));
}

IppiSize roi(const GIMG<float>& p) { return IppiSize{p.roiWidth, p.roiHeight}; }

void clamp01(GIMG<float>& p) {
  ippiThreshold_LT_32f_C1IR(p.data, p.pitch, roi(p), 0.0f);
  ippiThreshold_GT_32f_C1IR(p.data, p.pitch, roi(p), 1.0f);
}

// Rows are packed without padding, so pixel (x, y) lands at y × roiWidth + x; the source pitch
// counts bytes, hence the char cast.
void widen(const GIMG<float>& img, double* dst) {
  for (int y = 0; y < img.roiHeight; ++y)
    ippsConvert_32f64f(reinterpret_cast<const float*>(reinterpret_cast<const char*>(img.data) + (size_t)y * img.pitch),
                       dst + (size_t)y * img.roiWidth, img.roiWidth);
}

// The result is negative, ready to be an off-diagonal entry. With λ = 1, k = 1 and eps = 0.0001, a
// flat guide gives −10000 and a step of 0.5 about −2. eps keeps the divisor above zero.
double weight(double d, int k, double lambda, double eps) { return -lambda / (std::pow(std::fabs(d), k) + eps); }
}  // namespace

void powArray(int count, const double* source, int exponent, double* destination) {
  for (int i = 0; i < count; ++i) destination[i] = std::pow(source[i], exponent);
}

void SharpenDetailState::release() {
  freeBuffer(input);
  freeBuffer(solution);
  freeBuffer(guide);
  freeBuffer(work);
  freeBuffer(csrValues);
  freeBuffer(csrRows);
  freeBuffer(csrColumns);
  // These point into work and own nothing, so they are just cleared.
  horizWeights = vertWeights = diagonal = nullptr;
}

void SharpenDetailState::setup(int w, int h) {
  if (w < 1 || h < 1 || (w == width && h == height && input)) return;
  release();
  // The size is zeroed before allocating, so after a throw the next detailPass sees a mismatch and
  // calls setup again.
  width = height = pixelCount = nonZeroCapacity = 0;
  const size_t n = (size_t)w * h;
  // The limit keeps 3 × n, at most 600 million, within an int for the capacity and row offsets.
  if (n > 200000000u) throw 120;
  input = allocBuffer<double>(n);
  solution = allocBuffer<double>(n);
  guide = allocBuffer<double>(n);
  work = allocBuffer<double>(4 * n);
  // A matrix row stores at most three entries: the diagonal, the right neighbour and the one
  // below.
  csrValues = allocBuffer<double>(3 * n);
  csrRows = allocBuffer<int>(n + 1);
  csrColumns = allocBuffer<int>(3 * n);
  if (!input || !solution || !guide || !work || !csrValues || !csrRows || !csrColumns) {
    release();
    throw 120;
  }
  width = w;
  height = h;
  pixelCount = (int)n;
  nonZeroCapacity = 3 * pixelCount;
  horizWeights = work;
  vertWeights = work + n;
  diagonal = work + 2 * n;
}

int SharpenDetailState::detailPass(GIMG<float>& A, GIMG<float>& T, GIMG<float>& B, float lambda, float alpha,
                                   bool logGuide, int maxIterations) {
  // The images are copied by A's size: the others must match it.
  if (T.roiWidth != A.roiWidth || T.roiHeight != A.roiHeight || B.roiWidth != A.roiWidth ||
      B.roiHeight != A.roiHeight)
    return 0;
  clamp01(A);
  clamp01(T);
  clamp01(B);
  if (A.roiWidth != width || A.roiHeight != height) setup(A.roiWidth, A.roiHeight);
  if (maxIterations < 1) return 0;
  // 0.8x + 0.1 keeps the logarithm's argument within 0.1 … 0.9, so a black pixel gives −2.303
  // rather than minus infinity. B keeps these log values after the call.
  if (logGuide) {
    ippiMulC_32f_C1IR(0.8f, B.data, B.pitch, roi(B));
    ippiAddC_32f_C1IR(0.1f, B.data, B.pitch, roi(B));
    ippiLn_32f_C1IR(B.data, B.pitch, roi(B));
  }
  widen(A, input);
  widen(T, solution);
  widen(B, guide);
  solve(lambda, alpha, maxIterations);
  for (int y = 0; y < T.roiHeight; ++y)
    ippsConvert_64f32f(solution + (size_t)y * width, T.roiRow(y), width);
  clamp01(T);
  return 1;
}

void SharpenDetailState::solve(float lambda, float alpha, int maxIterations) {
  const int n = pixelCount, w = width, h = height;
  const int k = (int)alpha;
  // The last column has no right neighbour and the last row none below; their weights stay at this
  // zero.
  std::memset(horizWeights, 0, sizeof(double) * n);
  std::memset(vertWeights, 0, sizeof(double) * n);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    const double* g = guide + (size_t)r * w;
    if (r + 1 < h)
      for (int c = 0; c < w; ++c) vertWeights[(size_t)r * w + c] = weight(g[c + w] - g[c], k, lambda, eps);
    for (int c = 0; c + 1 < w; ++c) horizWeights[(size_t)r * w + c] = weight(g[c + 1] - g[c], k, lambda, eps);
  }
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    // The diagonal is 1 minus the weights of the pixel's links, so a matrix row sums to 1 and a
    // constant image is its own solution. Four links of −2 give 9. At the start of an image row,
    // the left term reads the zero stored for the previous row's end.
    double d = 1.0 - horizWeights[i] - vertWeights[i];
    if (i >= 1) d -= horizWeights[i - 1];
    if (i >= w) d -= vertWeights[i - w];
    diagonal[i] = d;
  }
  // The matrix is symmetric, so just its upper triangle is stored, with one-based indices. For w =
  // 3, h = 2 the first row holds columns 1, 2 and 4, and csrRows starts 1, 4.
  int pos = 0;
  for (int i = 1; i <= n; ++i) {
    csrRows[i - 1] = pos + 1;
    csrValues[pos] = diagonal[i - 1];
    csrColumns[pos++] = i;
    if (i < n) {
      csrValues[pos] = horizWeights[i - 1];
      csrColumns[pos++] = i + 1;
    }
    if (i + w <= n) {
      csrValues[pos] = vertWeights[i - 1];
      csrColumns[pos++] = i + w;
    }
  }
  csrRows[n] = pos + 1;
  // work is passed from its start, where the weights and diagonal lie; csrValues already holds
  // copies of them.
  kvSparseSolveCGJacobi(n, csrValues, csrRows, csrColumns, input, solution, work, maxIterations, 1e-5);
}
