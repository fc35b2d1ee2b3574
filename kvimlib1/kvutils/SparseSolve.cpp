/*
 * Runs MKL's reverse-communication conjugate-gradient solver: dcg returns a request code, the loop
 * does the matrix product or preconditioning step in tmp, and dcg is called again until the code
 * is 0 or negative. Both public functions share solve and differ in the jacobi flag.
 */
#include "kvutils/SparseSolve.h"

#include <algorithm>

#include "kvutils/kvlibutils.h"
#include "platform/mkl_cg.h"
#include "platform/mkl_core.h"

namespace {
int solve(int n, double* a, int* ia, int* ja, double* b, double* x, double* tmp, int maxIter, double tolerance,
          bool jacobi) {
  struct FreeBuffers {
    ~FreeBuffers() { MKL_Free_Buffers(); }
  } freeOnReturn;
  int rci = 0;
  int ipar[128];
  double dpar[128];
  dcg_init(&n, x, b, &rci, ipar, dpar, tmp);
  if (rci != 0) return -1;
  // These settings must come after dcg_init, which fills in defaults, and before dcg_check. With n
  // = 50 and maxIter = 200 the plain form stops at 50.
  ipar[4] = jacobi ? maxIter : std::min(n, maxIter);
  ipar[8] = 1;
  ipar[9] = 0;
  if (jacobi) ipar[10] = 1;
  dpar[0] = tolerance;
  dcg_check(&n, x, b, &rci, ipar, dpar, tmp);
  if (rci != 0) return -1;
  int steps = 0;
  const double one = 1.0;
  for (;;) {
    dcg(&n, x, b, &rci, ipar, dpar, tmp);
    if (jacobi && ++steps > 20) {
      steps = 0;
      progressKick();
    }
    // A negative code, such as the iteration limit reached, also ends here and still returns the
    // count.
    if (rci <= 0) break;
    if (rci == 1) {
      mkl_dcsrsymv("U", &n, a, ia, ja, tmp, tmp + n);
    } else if (jacobi && rci == 2) {
      continue;
    } else if (jacobi && rci == 3) {
      // Divides the residual by A's diagonal.
      mkl_dcsrsv("N", &n, &one, "DLNF", a, ja, ia, ia + 1, tmp + 2 * n, tmp + 3 * n);
    } else {
      return -1;
    }
  }
  int iterations = 0;
  dcg_get(&n, x, b, &rci, ipar, dpar, tmp, &iterations);
  return iterations;
}
}  // namespace

int kvSparseSolveCG(int n, double* a, int* ia, int* ja, double* b, double* x, double* tmp, int maxIter,
                    double tolerance) {
  return solve(n, a, ia, ja, b, x, tmp, maxIter, tolerance, false);
}

int kvSparseSolveCGJacobi(int n, double* a, int* ia, int* ja, double* b, double* x, double* tmp, int maxIter,
                          double tolerance) {
  return solve(n, a, ia, ja, b, x, tmp, maxIter, tolerance, true);
}
