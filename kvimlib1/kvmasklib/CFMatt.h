#pragma once
// Closed-form alpha matting of one image region, the trimap-driven solve
// with its alpha detail refinement, solver variants, and the recovery of
// foreground and background colours from a known alpha.
//
// The matting solve: Every 3×3 window of the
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
// failure r, 1 / 6 / 9 / 11 work images or the transposition of the colour
// extraction, and the image templates' 102 and 103. Arrays of the record are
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

// A record set up by initMattParams whose arrays are released on every path.
struct MattParamsHold {
  MattParams params;
  MattParamsHold() { initMattParams(&params); }
  ~MattParamsHold() { releaseMattParams(&params); }
  MattParamsHold(const MattParamsHold&) = delete;
  MattParamsHold& operator=(const MattParamsHold&) = delete;
};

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

// ---- trimap-driven solve --------------------------------------------------------

// The solve from the alpha map alone. With a threshold range below 255 the
// map is first stretched (lowThreshold..highThreshold onto 0..255, kept
// afterwards); pixels at 0 or 255 are known, the rest are solved. Returns 0,
// 2 for fewer than 10 or more than 25,000,000 pixels or for lowThreshold >=
// highThreshold under the stretch (nothing changed), 4 when no window
// touches an undecided pixel.
int cfMattSolveTrimap(MattParams* params, const unsigned char* const planes[3], int planePitch, int width, int height,
                      GIMG<unsigned char>* alpha);
// The trimap solve on a copy of the alpha map, the detail refinement when
// refineWeight > 0.2 (also after a result of 2 or 4), and the copy back.
// Returns the trimap solve's result.
int cfMattSolveRefine(MattParams* params, const unsigned char* const planes[3], int planePitch, int width, int height,
                      unsigned char* alpha, int alphaPitch);
// In place: A = G + (A − G)·β/64, G the 5×5 Gaussian of A (frame of 2 from
// A), β = (255 − the 3×3 range)·k/256 + 64, k = min(trunc(64·refineWeight),
// 255); 8-bit steps, each rounded and saturated.
void refineAlphaDetail(MattParams* params, GIMG<unsigned char>* alpha);
// Known mask m1 and foreground mask m2 of a trimap. With stretch: the map is
// stretched as by cfMattSolveTrimap, then m1 = (map <= 0), m2 = (map >= 255);
// without: m1 = (map <= lowThreshold), m2 = (map >= highThreshold); then
// m1 |= m2. Returns 0, or 2 (nothing written) for the stretch with
// lowThreshold >= highThreshold.
int makeTrimapMasks(MattParams* params, unsigned char stretch, GIMG<unsigned char>* trimap, GIMG<unsigned char>* m1,
                    GIMG<unsigned char>* m2);

// ---- variants -----------------------------------------------------------------

// The nine bytes of a 3×3 window of an 8-bit plane (rowStep = pitch − 3
// bytes from the end of one window row to the start of the next) × 1/255.
void readWindow3x3Gray(const unsigned char* topLeft, int rowStep, double out[9]);
// A 3×3 window of interleaved three-channel pixels (rowStep = pitch − 9):
// out[9·c + i] is channel c of window pixel i, × 1/255.
void readWindow3x3Rgb(const unsigned char* topLeft, int rowStep, double out[27]);
// buildMattingLaplacian over one interleaved image, budget 81 per window.
int buildMattingLaplacianRgb(MattParams* params, GIMG<unsigned char>* e1, const unsigned char* rgb, int pitch,
                             int* tripletCount);
// buildMattingLaplacian over float planes taken as they are (the first
// plane's pitch serves all three), budget 81 per window.
int buildMattingLaplacianFloat(MattParams* params, GIMG<unsigned char>* e1, GIMG<float>* planes[3],
                               int* tripletCount);
// cfMattSolveTrimap over float planes (size from the first); 2 only above
// 25,000,000 pixels or for the thresholds.
int cfMattSolveTrimapFloat(MattParams* params, GIMG<float>* planes[3], GIMG<unsigned char>* alpha);
// pardisoSolve with nested-dissection ordering, scaling, matching, pivot
// perturbation 1e-13 and 5 refinement steps.
int pardisoSolveOutOfCore(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs,
                          int mtype);
// pardisoSolve on the math library's thread count with 5 refinement steps;
// the solution goes to work (rhs is kept). Every solver error, running out
// of memory included, throws 121 / 122 / 123 by phase; returns 1.
int pardisoSolveThreaded(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs,
                         int mtype);

// ---- colour extraction ----------------------------------------------------------

// Recovers the foreground F (background false) or the background B of every
// pixel of the window from its three channel planes and alpha (window size
// from planes[0]'s region) by one sparse least-squares solve per channel,
// and writes the chosen layer into the interior pixels of the planes
// (clamped to 0..255, truncated, NaN as 0). params is not read. Returns 0,
// or 10 when a sparse product runs out of capacity (planes partly written).
// Throws 6 for a window under 3×3, 1 for an empty or oversized window or
// planes of other sizes, 11
// when the transposition fails, and 121 / 122 / 123 when a solver phase
// fails (its line goes to the error ring).
int CompFBExtract(MattParams* params, GIMG<unsigned char>* planes[3], bool background, GIMG<unsigned char>* alpha);
