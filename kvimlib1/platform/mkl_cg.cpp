/*
 * Solves a linear system by conjugate gradients, optionally preconditioned, in reverse
 * communication: dcg never sees the matrix, but returns a request in rci and resumes at the stage
 * kept in ipar. Call dcg_init first, adjust the parameters, then repeat dcg with the same arrays
 * while rci is positive. The workspace tmp holds four vectors of length n: p, A·p, r and z.
 * Request 1 wants A times the first written to the second, 2 wants the caller's own convergence
 * test, and 3 wants the preconditioned r written to z. The sparse routines at the end work on
 * one-based CSR arrays.
 */
#include "platform/mkl_cg.h"

#include <algorithm>
#include <cmath>

namespace {
// Slots of our own solver state beyond the documented parameters.
constexpr int kStage = 40;  // ipar index
constexpr int kRz = 40;     // dpar index: r·z
constexpr int kR0 = 41;     // dpar index: ‖r₀‖²

// Each stage names what the caller has just delivered, so it marks where dcg resumes.
enum Stage { Start = 0, GotAx0, GotZ0, GotAp, AfterUserTest, GotZ, Done };

double dot(const double* a, const double* b, int n) {
  double s = 0;
#pragma omp parallel for reduction(+ : s) schedule(static) if (n > 100000)
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Written with >= so that NaN tolerances are refused too.
bool validParams(int n, const int* ipar, const double* dpar) {
  return n >= 1 && ipar[4] >= 1 && dpar[0] >= 0 && dpar[1] >= 0;
}

// Residual, caller and limit tests after an update; sets rci and the stage.
// Returns true when dcg must return to the caller.
bool afterUpdate(int n, int* rci, int* ipar, double* dpar, double* tmp, bool userTestDone) {
  double* r = tmp + 2 * n;
  // On return from the caller's test both tests are skipped; otherwise the same request would be
  // issued again without end.
  if (!userTestDone) {
    // Squared norms are compared. With dpar[0] = 1e-6, dpar[1] = 0 and ‖r₀‖² = 4 it stops at ‖r‖²
    // <= 4e-6, a thousandfold smaller norm.
    if (ipar[8] && dot(r, r, n) <= dpar[0] * dpar[kR0] + dpar[1]) {
      ipar[kStage] = Done;
      *rci = 0;
      return true;
    }
    if (ipar[9]) {
      ipar[kStage] = AfterUserTest;
      *rci = 2;
      return true;
    }
  }
  // Tested after convergence, so a solution reached on the last allowed iteration still counts.
  if (ipar[7] && ipar[3] >= ipar[4]) {
    ipar[kStage] = Done;
    *rci = -1;
    return true;
  }
  if (ipar[10]) {
    ipar[kStage] = GotZ;
    *rci = 3;
    return true;
  }
  // Without a preconditioner z is simply r.
  std::copy(r, r + n, tmp + 3 * n);
  return false;
}

// p = z + beta·p with the new r·z; then ask for A·p.
void nextDirection(int n, int* rci, int* ipar, double* dpar, double* tmp) {
  double* p = tmp;
  const double* r = tmp + 2 * n;
  const double* z = tmp + 3 * n;
  const double rz = dot(r, z, n);
  // Needs the previous r·z, so the new value is stored only afterwards. A zero previous value
  // restarts from p = z.
  const double beta = dpar[kRz] != 0 ? rz / dpar[kRz] : 0.0;
  dpar[kRz] = rz;
#pragma omp parallel for schedule(static) if (n > 100000)
  for (int i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
  ipar[kStage] = GotAp;
  *rci = 1;
}
}  // namespace

// Defaults: at most min(150, n) iterations with the limit and the caller's test on, the residual
// test and preconditioning off.
void dcg_init(const int* n, double* x, const double*, int* rci, int ipar[128], double dpar[128], double*) {
  std::fill(ipar, ipar + 128, 0);
  std::fill(dpar, dpar + 128, 0.0);
  const int nn = n ? *n : 0;
  ipar[0] = nn;
  ipar[4] = std::min(150, std::max(nn, 0));
  ipar[7] = 1;
  ipar[9] = 1;
  dpar[0] = 1e-6;
  ipar[kStage] = Start;
  *rci = (nn >= 1 && x) ? 0 : -10000;
}

void dcg_check(const int* n, double* x, const double* b, int* rci, int ipar[128], double dpar[128], double* tmp) {
  *rci = (n && x && b && tmp && validParams(*n, ipar, dpar) && ipar[0] == *n) ? 0 : -1100;
}

void dcg(const int* np, double* x, const double* b, int* rci, int ipar[128], double dpar[128], double* tmp) {
  const int n = *np;
  double* p = tmp;
  const double* ap = tmp + n;
  double* r = tmp + 2 * n;
  double* z = tmp + 3 * n;
  switch (ipar[kStage]) {
    case Start:
      // The caller multiplies whatever lies in the first vector, so the initial x is placed there
      // to obtain A·x.
      std::copy(x, x + n, p);
      ipar[3] = 0;
      ipar[kStage] = GotAx0;
      *rci = 1;
      return;
    case GotAx0:
      for (int i = 0; i < n; ++i) r[i] = b[i] - ap[i];
      dpar[kR0] = dot(r, r, n);
      // The starting x already solves the system; going on would divide zero by zero.
      if (dpar[kR0] == 0.0) {
        ipar[kStage] = Done;
        *rci = 0;
        return;
      }
      if (ipar[10]) {
        ipar[kStage] = GotZ0;
        *rci = 3;
        return;
      }
      std::copy(r, r + n, z);
      [[fallthrough]];
    case GotZ0:
      dpar[kRz] = dot(r, z, n);
      std::copy(z, z + n, p);
      ipar[kStage] = GotAp;
      *rci = 1;
      return;
    case GotAp: {
      const double pap = dot(p, ap, n);
      // Caught before pap is used as the divisor of the step length.
      if (pap == 0.0 || !std::isfinite(pap)) {
        ipar[kStage] = Done;
        *rci = -2;
        return;
      }
      // For the 1 × 1 system 4x = 8 from x = 0: r = p = 8, pap = 256, alpha = 64 / 256 = 0.25,
      // giving x = 2 and r = 0.
      const double alpha = dpar[kRz] / pap;
#pragma omp parallel for schedule(static) if (n > 100000)
      for (int i = 0; i < n; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * ap[i];
      }
      ++ipar[3];
      if (afterUpdate(n, rci, ipar, dpar, tmp, false)) return;
      nextDirection(n, rci, ipar, dpar, tmp);
      return;
    }
    case AfterUserTest:
      if (afterUpdate(n, rci, ipar, dpar, tmp, true)) return;
      nextDirection(n, rci, ipar, dpar, tmp);
      return;
    case GotZ:
      nextDirection(n, rci, ipar, dpar, tmp);
      return;
    default:
      *rci = 0;
      return;
  }
}

void dcg_get(const int*, double*, const double*, int*, int ipar[128], double*, double*, int* iterations) {
  if (iterations) *iterations = ipar[3];
}

// Only the chosen triangle is read; each off-diagonal entry counts twice. For upper entries 2, 1,
// 3 of a 2 × 2 matrix and x = (1, 2), gathering gives (4, 6) and scattering adds 1 to the second:
// (4, 7).
void mkl_dcsrsymv(const char* uplo, const int* np, const double* a, const int* ia, const int* ja, const double* x,
                  double* y) {
  const int n = *np;
  const bool upper = uplo && (*uplo == 'U' || *uplo == 'u');
  // Gather each stored row's own part in parallel, then scatter the mirrored
  // off-diagonal entries.
#pragma omp parallel for schedule(static) if (n > 100000)
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
      const int j = ja[k] - 1;
      if (upper ? j >= i : j <= i) s += a[k] * x[j];
    }
    y[i] = s;
  }
  // Serial, since different rows may add to the same y[j], and after the first loop, which assigns
  // y.
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
      const int j = ja[k] - 1;
      if (j != i && (upper ? j > i : j < i)) y[j] += a[k] * xi;
    }
  }
}

void mkl_dcsrsv(const char*, const int* np, const double* alpha, const char*, const double* a, const int* ja,
                const int* pntrb, const int* pntre, const double* x, double* y) {
  const int n = *np;
#pragma omp parallel for schedule(static)
  // Divides by the diagonal alone, ignoring other entries and both text arguments. Each row must
  // store a nonzero diagonal entry, as d is the divisor.
  for (int i = 0; i < n; ++i) {
    double d = 0;
    for (int k = pntrb[i] - 1; k < pntre[i] - 1; ++k)
      if (ja[k] - 1 == i) {
        d = a[k];
        break;
      }
    y[i] = *alpha * x[i] / d;
  }
}
