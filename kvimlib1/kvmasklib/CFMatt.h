#pragma once
// Closed-form alpha matting of one image region. Every 3×3 window of the
// colour planes gives a colour-line affinity between its nine pixels; the
// affinities form the sparse matting Laplacian L, and the alpha of the
// undecided pixels solves (Λ + L)·x = Λ·alpha/255, Λ holding the known-mask
// value of every constrained pixel.
//
// Images are 8-bit planes; pixels are numbered p = y·width + x. Failures are
// thrown as integers: -1 a size limit (more than 100,000,000 Laplacian
// triplets, more than 500,000 variables, a region above 2^31 - 1 pixels),
// 121 / 122 / 123 the analysis / factorisation / solve phase of the direct
// solver, 125 the direct solver out of memory, r + 124 a conjugate-gradient
// failure r, and the image templates' 102 and 103. Arrays of the record are
// taken with malloc (std::bad_alloc when that fails) and stay in the record
// after an error until releaseMattParams.

#include <cstdint>

#include "kvutils/IMG.h"

struct MattParams {
  float* tripletValues;  // affinity of each stored (row, column) triplet
  float* degrees;        // per pixel, the sum of its row of affinities
  int32_t* tripletRows;
  int32_t* tripletCols;
  void* spareBuffer;          // never allocated here; released like the others
  int32_t* variableIndex;     // per pixel, its index among the variables
  uint8_t* knownWeights;      // per variable, the known-mask value
  uint8_t* knownValues;       // per variable, the alpha on entry
  uint8_t useDirectSolver;    // 1 direct sparse solver, 0 conjugate gradients
  float* solution;            // variables + 8: right-hand side, then alpha
  int32_t status;             // status of the last primitive of the Laplacian
  double eps;                 // regularisation of each window covariance
  uint8_t lowThreshold;       // trimap value at or below which alpha is known 0
  uint8_t highThreshold;      // trimap value at or above which alpha is known 255
  float refineWeight;         // strength of the alpha detail refinement; 0 off
};

// Defaults: every pointer null, direct solver, eps 1e-7, thresholds 0 and
// 255, no refinement.
void initMattParams(MattParams* params);
// Frees every array the record holds and nulls its pointer; safe to repeat.
void releaseMattParams(MattParams* params);

// Solves the alpha of every pixel that is 0 in the known mask (255 marks a
// given alpha; other non-zero values act as constraints of that weight).
// planes: three colour planes sharing planePitch. Returns 0 after a solve,
// 4 when no 3×3 window touches an undecided pixel or the region is under 3
// pixels wide or high (nothing written). The caller's buffers are used in
// place; the known mask is only read.
int cfMattSolve(MattParams* params, const unsigned char* const planes[3], int planePitch, int width, int height,
                const unsigned char* knownMask, int knownPitch, unsigned char* alpha, int alphaPitch);

// In-place 3×3 minimum of the image's region with a replicated frame; the
// primitive's status goes to the image's status word.
void erodeMask3x3(MattParams* params, GIMG<unsigned char>* image);

// The matting Laplacian of the windows centred on interior pixels where e1 is
// 0: 45 upper-triangle triplets per window (window k at 45·k), degrees of
// every pixel. Returns 0, or 4 when there is no such window.
int buildMattingLaplacian(MattParams* params, GIMG<unsigned char>* e1, const unsigned char* const planes[3],
                          int planePitch, int* tripletCount);

// Sorts and merges the triplets, erodes e1 into E2 (its zeros are the
// variables), assembles and solves the system, and leaves the alpha of the
// variables (0..255, raster order) in params->solution. Returns 0.
int solveMattingSystem(MattParams* params, int width, int height, int tripletCount, GIMG<unsigned char>* known,
                       GIMG<unsigned char>* e1, GIMG<unsigned char>* alpha);

// Direct solve of a symmetric system given as one-based upper CSR; the
// solution replaces rhs. 1 solved, 0 the solver ran out of memory; other
// solver errors throw 121 / 122 / 123 by phase. The solver's memory is
// released on every path.
int pardisoSolve(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs, int mtype);
// 1 when pardisoSolve ran out of memory, else 0.
int pardisoSolveFailed(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs,
                       int mtype);
