// The matting record, the mask erosion, the solve entry with its write-back,
// and the direct-solver runs.

#include "kvmasklib/CFMatt.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kvmasklib/CFMattDetail.h"
#include "kvutils/kvbaseBorder.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"
#include "platform/mkl_pardiso.h"

// Run this on a new record before anything else, since releaseMattParams frees whatever the
// pointers hold; on a used record it would drop arrays that are still allocated.
void initMattParams(MattParams* p) {
  p->tripletValues = nullptr;
  p->degrees = nullptr;
  p->tripletRows = nullptr;
  p->tripletCols = nullptr;
  p->spareBuffer = nullptr;
  p->variableIndex = nullptr;
  p->knownWeights = nullptr;
  p->knownValues = nullptr;
  p->useDirectSolver = 1;
  p->solution = nullptr;
  p->eps = 1e-7;
  p->lowThreshold = 0;
  p->highThreshold = 255;
  p->refineWeight = 0.0f;
}

void releaseMattParams(MattParams* p) {
  cfmatt::releaseAssemblyInputs(p);
  cfmatt::freeArray(p->spareBuffer);
  cfmatt::freeArray(p->knownWeights);
  cfmatt::freeArray(p->knownValues);
  cfmatt::freeArray(p->solution);
}

void erodeMask3x3(MattParams*, GIMG<unsigned char>* image) {
  const int w = image->roiWidth, h = image->roiHeight;
  // The filter writes back into image, so it reads from a copy; the replicated one-pixel frame
  // gives border pixels a full 3×3 window.
  GIMG<unsigned char> framed(w + 2, h + 2);
  ippiCopy_8u_C1R(image->data, image->pitch, framed.row(1) + 1, framed.pitch, {w, h});
  kvReplicateBorder8u(&framed, 1, 1, 1, 1);
  image->status =
      ippiFilterMin_8u_C1R(framed.row(1) + 1, framed.pitch, image->data, image->pitch, {w, h}, {3, 3}, {1, 1});
}

namespace cfmatt {

void releaseAssemblyInputs(MattParams* p) {
  freeArray(p->tripletValues);
  freeArray(p->degrees);
  freeArray(p->tripletRows);
  freeArray(p->tripletCols);
  freeArray(p->variableIndex);
}

// Counts over the half-open box x0..x1 - 1, y0..y1 - 1, relative to image.data; the reduction
// gives each thread its own sum.
int64_t countZeros(const GIMG<unsigned char>& image, int x0, int y0, int x1, int y1) {
  int64_t zeros = 0;
#pragma omp parallel for reduction(+ : zeros) schedule(static)
  for (int y = y0; y < y1; ++y) {
    const unsigned char* row =
        reinterpret_cast<const unsigned char*>(reinterpret_cast<const char*>(image.data) + (intptr_t)y * image.pitch);
    for (int x = x0; x < x1; ++x) zeros += row[x] == 0;
  }
  return zeros;
}

// solution holds one entry per zero of e2 in raster order, so next advances even where known is
// non-zero and nothing is written. With e2 = 0, 0, 255, 0 and known = 255, 0, 255, 0, pixels 1 and
// 3 receive entries 1 and 2.
void writeBackSolution(const float* solution, const GIMG<unsigned char>& e2, const GIMG<unsigned char>& known,
                       GIMG<unsigned char>& alpha) {
  const int w = e2.roiWidth, h = e2.roiHeight;
  int64_t next = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(e2.data) + (intptr_t)y * e2.pitch;
    const unsigned char* k = reinterpret_cast<const unsigned char*>(known.data) + (intptr_t)y * known.pitch;
    unsigned char* a = alpha.roiRow(y);
    for (int x = 0; x < w; ++x) {
      if (e[x] != 0) continue;
      const float s = solution[next++];
      // The cast truncates, 127.9 to 127, and needs values already in 0..255; converting NaN would
      // be undefined, so it is stored as 0.
      if (k[x] == 0) a[x] = std::isnan(s) ? 0 : (unsigned char)s;
    }
  }
}

int PardisoHandle::call(int phase, const float* a, const int* ia, const int* ja, int nrhs, int iparm[64], float* b,
                        float* x, int* perm) {
  const int one = 1, msglvl = 0;
  int noPerm = 0, error = 0;
  // pt carries the solver's state between phases, so the phases of one solve must use the same
  // handle. A null perm is replaced by a dummy.
  pardiso(pt, &one, &one, &mtype, &phase, &n, a, ia, ja, perm ? perm : &noPerm, &nrhs, iparm, &msglvl, b, x, &error);
  return error;
}

PardisoHandle::~PardisoHandle() {
  // Phase -1 frees the solver's internal memory; from the destructor it also runs when runPardiso
  // throws.
  int iparm[64] = {};
  call(-1, nullptr, nullptr, nullptr, 1, iparm, nullptr, nullptr);
}

int runPardiso(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs, int mtype,
               int iparm[64], bool outOfMemoryIsResult) {
  PardisoHandle solver(n, mtype);
  const int refinement = iparm[7];
  const struct {
    int phase, code;
  } phases[] = {{11, 121}, {22, 122}, {33, 123}};
  for (const auto& ph : phases) {
    // The earlier phases share iparm, so the requested refinement count is put back before the
    // solve.
    if (ph.phase == 33) iparm[7] = refinement;
    const int error = solver.call(ph.phase, values, rowStart, columns, nrhs, iparm, rhs, work);
    // -2 is PARDISO's code for too little memory. Other errors throw the code of their phase: a
    // failed factorisation throws 122.
    if (error == -2 && outOfMemoryIsResult) return 0;
    if (error != 0) throw ph.code;
    progressKick();
  }
  return 1;
}

void mattingSolverSettings(int iparm[64]) {
  // Entries not set below stay 0, among them index 34, which selects one-based row and column
  // indices.
  std::fill(iparm, iparm + 64, 0);
  iparm[0] = 1;   // the settings below are used
  iparm[1] = 0;   // minimum-degree ordering
  iparm[5] = 1;   // the solution overwrites the right-hand side
  iparm[6] = 16;
  iparm[7] = 2;   // iterative refinement steps
  iparm[9] = 8;   // pivot perturbation 1e-8
  iparm[20] = 1;  // Bunch-Kaufman pivoting
  iparm[27] = 1;  // single precision
  iparm[59] = 0;  // in core
}
}  // namespace cfmatt

int pardisoSolve(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs, int mtype) {
  int iparm[64];
  cfmatt::mattingSolverSettings(iparm);
  return cfmatt::runPardiso(n, values, rowStart, columns, rhs, work, nrhs, mtype, iparm, true);
}

int pardisoSolveFailed(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs,
                       int mtype) {
  return pardisoSolve(n, values, rowStart, columns, rhs, work, nrhs, mtype) ? 0 : 1;
}

int cfMattSolve(MattParams* params, const unsigned char* const planes[3], int planePitch, int width, int height,
                const unsigned char* knownMask, int knownPitch, unsigned char* alpha, int alphaPitch) {
  // A region under 3 pixels wide or high holds no window; pixel indices
  // must fit an int.
  if (width < 3 || height < 3) return 4;
  if ((int64_t)width * height > INT32_MAX) throw -1;
  GIMG<unsigned char> known(width, height, const_cast<unsigned char*>(knownMask), knownPitch);
  GIMG<unsigned char> alphaMap(width, height, alpha, alphaPitch);
  GIMG<unsigned char> e1(width, height);
  ippiCopy_8u_C1R(knownMask, knownPitch, e1.data, e1.pitch, {width, height});
  // The erosion spreads zeros by one pixel, so an interior pixel of e1 is 0 exactly when its 3×3
  // window holds an undecided pixel, which picks the windows for the Laplacian.
  erodeMask3x3(params, &e1);
  int triplets = 0;
  if (const int rc = buildMattingLaplacian(params, &e1, planes, planePitch, &triplets)) return rc;
  solveMattingSystem(params, width, height, triplets, &known, &e1, &alphaMap);
  // e1 is read as solveMattingSystem leaves it, its zeros being the variables, so this step has to
  // follow the solve.
  cfmatt::writeBackSolution(params->solution, e1, known, alphaMap);
  cfmatt::freeArray(params->solution);
  return 0;
}
