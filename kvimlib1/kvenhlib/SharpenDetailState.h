#pragma once
// Edge-preserving smoothing of a float plane by weighted least squares:
// solves (I + L)·x = input, L a graph Laplacian on the 4-neighbour grid whose
// weights −λ/(|Δguide|^trunc(α) + eps) fall where the guide has strong
// gradients. Buffers and the sparse matrix persist across equal sizes.

#include "kvutils/IMG.h"

class SharpenDetailState {
 public:
  double eps;
  int width = 0, height = 0;
  double* input = nullptr;
  double* solution = nullptr;
  double* guide = nullptr;
  int pixelCount = 0;
  double* work = nullptr;  // 4·pixelCount: horizontal, vertical weights, diagonal, solver work
  double* horizWeights = nullptr;
  double* vertWeights = nullptr;
  double* diagonal = nullptr;
  double* csrValues = nullptr;
  int* csrRows = nullptr;
  int* csrColumns = nullptr;
  int nonZeroCapacity = 0;

  SharpenDetailState() : eps((double)1e-4f) {}
  ~SharpenDetailState() { release(); }
  SharpenDetailState(const SharpenDetailState&) = delete;
  SharpenDetailState& operator=(const SharpenDetailState&) = delete;

  void release();
  // Reallocates for a new size; nothing happens for an unchanged size or a
  // size below 1. A failed allocation frees everything and throws 120.
  void setup(int w, int h);
  // A: input; T: initial guess and result; B: guide. 1 after a solve, 0
  // when maxIterations < 1 (A, T, B are clamped to [0, 1] either way) or
  // when T and B do not have A's size (nothing written then).
  int detailPass(GIMG<float>& A, GIMG<float>& T, GIMG<float>& B, float lambda, float alpha, bool logGuide,
                 int maxIterations);
  void solve(float lambda, float alpha, int maxIterations);
};

// destination[i] = source[i]^exponent.
void powArray(int count, const double* source, int exponent, double* destination);
