/*
 * Builds a normalised Gaussian kernel and runs one Lucy-Richardson pass over a tile with it. The
 * kernel lives from setup to the end of deconvolve, the IPP state only inside deconvolve, and
 * release frees both.
 */
#include "kvenhlib/DeconvLR.h"

#include <cmath>

#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_core.h"
#include "platform/ipp_deconv.h"

int CDeconvLR::kernelSizeFor(float s) {
  const double d = s;
  // Compared as double, a float 0.6 lies slightly above 0.6 and gets 5, while a float 0.9 lies
  // slightly below 0.9 and also gets 5.
  return d < 0.6 ? 3 : d < 0.9 ? 5 : d < 1.4 ? 7 : 9;
}

int CDeconvLR::defaultIterations(float s) {
  const double d = s;
  return d < 0.6 ? 5 : d < 0.9 ? 10 : d < 1.4 ? 15 : 20;
}

int CDeconvLR::borderFor(float s) { return s < 0.65f ? 4 : s < 1.0f ? 5 : s < 1.5f ? 6 : 8; }

CDeconvLR::~CDeconvLR() { release(); }

void CDeconvLR::setupKernel(float s) {
  const int k = kernelSizeFor(s);
  const int r = (k - 1) / 2;
  float g[9];
  for (int i = 0; i < k; ++i) g[i] = std::exp(-(float)((i - r) * (i - r)) / (2.0f * s * s));
  // A kernel of an earlier set-up would otherwise be lost.
  ippsFree(kernel);
  kernel = ippsMalloc_32f(k * k);
  if (!kernel) {
    kernelSize = 0;
    throw 108;
  }
  float sum = 0;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) sum += kernel[i * k + j] = g[i] * g[j];
  for (int i = 0; i < k * k; ++i) kernel[i] /= sum;
  kernelSize = k;
}

int CDeconvLR::setup(float s, int iter, float thr) {
  if (!(s > 0.01f)) return 4;  // also NaN
  setupKernel(s);
  // Reached only once the kernel exists, so a throw from setupKernel leaves iterations, threshold
  // and sigma as they were.
  iterations = iter >= 1 ? iter : defaultIterations(s);
  if (thr >= 0) threshold = thr;
  sigma = s;
  return 0;
}

int CDeconvLR::deconvolve(GIMG<float>& in, GIMG<float>& out) {
  if (!kernel) return 4;
  const int W = in.roiWidth, H = in.roiHeight;
  const IppiSize maxRoi{kernelSize + W - 1, kernelSize + H - 1};
  if (ippiDeconvLRInitAlloc_32f_C1R(&state, kernel, kernelSize, maxRoi, threshold) != ippStsNoErr) {
    // Cleared so that release frees just the kernel after a failed allocation.
    state = nullptr;
    release();
    throw 102;
  }
  ippiDeconvLR_32f_C1R(in.data, in.pitch, out.data, out.pitch, IppiSize{W, H}, iterations, state);
  const int b = borderFor(sigma);
  kvCopyBorder32f(&in, &out, b, b, b, b);
  return release();
}

int CDeconvLR::release() {
  ippiDeconvLRFree_32f_C1R(state);
  ippsFree(kernel);
  // Cleared pointers keep the destructor from freeing the same memory again after deconvolve.
  state = nullptr;
  kernel = nullptr;
  kernelSize = 0;
  return 0;
}
