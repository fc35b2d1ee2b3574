#pragma once
// Lucy-Richardson deconvolution of one float tile with a Gaussian
// point-spread function of standard deviation σ (pixels).
//
//   CDeconvLR d;
//   if (d.setup(sigma, 0, -1) == 0) d.deconvolve(in, out);
//
// Lucy-Richardson needs positive data: callers lift the tile above 0 first.
// A strip along the four edges of the result, wider for a larger σ, is
// copied from the input, where the replicated border makes the iteration
// unreliable. deconvolve consumes the kernel: set up again before the next.

#include "kvutils/IMG.h"

struct IppiDeconvLR_32f_C1R;

class CDeconvLR {
 public:
  float* kernel = nullptr;                // kernelSize², row major, owned (ippsMalloc_32f)
  IppiDeconvLR_32f_C1R* state = nullptr;  // owned while deconvolve runs
  int kernelSize = 0;                     // 3, 5, 7 or 9
  int iterations = 20;
  float threshold = 0.0001f;  // floor of the blurred estimate in the ratio
  float sigma = 0.f;

  CDeconvLR() = default;
  ~CDeconvLR();
  CDeconvLR(const CDeconvLR&) = delete;
  CDeconvLR& operator=(const CDeconvLR&) = delete;

  // 0, or 4 for σ ≤ 0.01 or not a number (nothing changed then). Kernel
  // 3 × 3 below σ 0.6, 5 × 5 below 0.9, 7 × 7 below 1.4, else 9 × 9,
  // normalised to sum 1; an earlier kernel is freed first. Iterations below
  // 1 give the default of the size (5, 10, 15, 20); a negative threshold
  // keeps the current one. Throws 108 when the kernel cannot be allocated.
  int setup(float sigma, int iterations, float threshold);
  // The kernel part of setup alone, without the test of σ.
  void setupKernel(float sigma);
  // From in to out over in's region (out at least as large), then the edge
  // strips from in, then release. 0; 4 without a kernel (nothing written).
  // Throws 102 when the deconvolution state cannot be had.
  int deconvolve(GIMG<float>& in, GIMG<float>& out);
  // Frees the state and the kernel; returns 0.
  int release();

  static int kernelSizeFor(float sigma);
  static int defaultIterations(float sigma);
  static int borderFor(float sigma);  // 4, 5, 6 or 8
};
