#include "platform/mkl_pardiso.h"

#include <Eigen/Sparse>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "platform/ipp_core.h"

namespace {
constexpr int kInconsistent = -1, kNoMemory = -2, kBadPivot = -4;

struct StateBase {
  virtual ~StateBase() = default;
  int n = 0;
  bool singlePrecision = true;
  bool factorised = false;
  std::vector<int> ia, ja;  // the analysed pattern
};

template <typename T>
struct State : StateBase {
  using Matrix = Eigen::SparseMatrix<T>;
  Matrix upper;  // column-major copy of the upper triangle
  Eigen::SimplicialLDLT<Matrix, Eigen::Upper> ldlt;
};

// 0 for a one-based upper-triangle CSR of n rows with columns ascending
// within each row, else kInconsistent.
int checkPattern(int n, const int* ia, const int* ja) {
  if (!ia || !ja || ia[0] != 1) return kInconsistent;
  for (int r = 0; r < n; ++r) {
    if (ia[r + 1] < ia[r]) return kInconsistent;
    int last = 0;
    for (int k = ia[r] - 1; k < ia[r + 1] - 1; ++k) {
      const int c = ja[k];
      if (c < r + 1 || c > n || c <= last) return kInconsistent;
      last = c;
    }
  }
  return 0;
}

bool samePattern(const StateBase& s, int n, const int* ia, const int* ja) {
  if (s.n != n || !std::equal(s.ia.begin(), s.ia.end(), ia)) return false;
  return std::equal(s.ja.begin(), s.ja.end(), ja);
}

template <typename T>
void loadMatrix(State<T>& s, const T* a) {
  const int n = s.n, nnz = s.ia[n] - 1;
  std::vector<int> outer(s.ia), inner(s.ja);
  for (int& v : outer) --v;
  for (int& v : inner) --v;
  Eigen::Map<const Eigen::SparseMatrix<T, Eigen::RowMajor>> m(n, n, nnz, outer.data(), inner.data(), a);
  s.upper = m;
}

template <typename T>
int analyse(State<T>& s, const T* a) {
  loadMatrix(s, a);
  s.ldlt.analyzePattern(s.upper);
  s.factorised = false;
  return 0;
}

template <typename T>
int factorise(State<T>& s, const T* a, int perturbation) {
  loadMatrix(s, a);
  double maxDiag = 0;
  for (int r = 0; r < s.n; ++r) {
    const int k = s.ia[r] - 1;  // the diagonal, when present, comes first
    if (k < s.ia[r + 1] - 1 && s.ja[k] == r + 1) maxDiag = std::max(maxDiag, std::fabs((double)a[k]));
  }
  const int p = perturbation > 0 ? perturbation : 8;
  s.ldlt.setShift((T)(std::pow(10.0, -p) * maxDiag));
  s.ldlt.factorize(s.upper);
  s.factorised = false;
  if (s.ldlt.info() != Eigen::Success || !s.ldlt.vectorD().allFinite()) return kBadPivot;
  s.factorised = true;
  return 0;
}

// r = b − A·x in double, A symmetric from its upper triangle; returns max |r|.
template <typename T>
double residual(const StateBase& s, const T* a, const T* b, const Eigen::Matrix<T, Eigen::Dynamic, 1>& x,
                Eigen::VectorXd& r) {
  const int n = s.n;
  r.resize(n);
  for (int i = 0; i < n; ++i) r[i] = (double)b[i];
  for (int i = 0; i < n; ++i)
    for (int k = s.ia[i] - 1; k < s.ia[i + 1] - 1; ++k) {
      const int j = s.ja[k] - 1;
      const double v = a[k];
      r[i] -= v * (double)x[j];
      if (j != i) r[j] -= v * (double)x[i];
    }
  return r.lpNorm<Eigen::Infinity>();
}

template <typename T>
int solve(State<T>& s, const T* a, int nrhs, int iparm[64], T* b, T* x) {
  if (!s.factorised || nrhs < 1 || !b || (iparm[5] != 1 && !x)) return kInconsistent;
  using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
  const int n = s.n;
  for (size_t i = 0; i < (size_t)n * nrhs; ++i)
    if (!std::isfinite((double)b[i])) return kInconsistent;
  int mostSteps = 0;
  Eigen::VectorXd r, rNext;
  for (int j = 0; j < nrhs; ++j) {
    T* bj = b + (size_t)j * n;
    Vector sol = s.ldlt.solve(Eigen::Map<const Vector>(bj, n));
    // Refinement against the unperturbed matrix; a step that does not lower
    // the residual is not taken.
    double res = residual(s, a, bj, sol, r);
    int steps = 0;
    while (steps < iparm[7] && res > 0) {
      Vector next = sol + s.ldlt.solve(r.cast<T>());
      const double resNext = residual(s, a, bj, next, rNext);
      if (!(resNext < res)) break;
      sol.swap(next);
      r.swap(rNext);
      res = resNext;
      ++steps;
    }
    mostSteps = std::max(mostSteps, steps);
    T* out = iparm[5] == 1 ? bj : x + (size_t)j * n;
    for (int i = 0; i < n; ++i) out[i] = sol[i];
  }
  iparm[6] = mostSteps;
  return 0;
}

template <typename T>
int runPhases(StateBase* base, int phase, const void* a, int nrhs, int iparm[64], void* b, void* x) {
  State<T>& s = static_cast<State<T>&>(*base);
  const T* values = static_cast<const T*>(a);
  const bool doAnalyse = phase == 11 || phase == 12 || phase == 13;
  const bool doFactorise = phase == 12 || phase == 13 || phase == 22 || phase == 23;
  const bool doSolve = phase == 13 || phase == 23 || phase == 33;
  if (!values) return kInconsistent;
  if (doAnalyse)
    if (int e = analyse(s, values)) return e;
  if (doFactorise)
    if (int e = factorise(s, values, iparm[9])) return e;
  if (doSolve) return solve(s, values, nrhs, iparm, static_cast<T*>(b), static_cast<T*>(x));
  return 0;
}
}  // namespace

void pardiso(void* pt[64], const int* maxfct, const int* mnum, const int* mtype, const int* phase, const int* n,
             const void* a, const int* ia, const int* ja, int* /*perm*/, const int* nrhs, int iparm[64],
             const int* /*msglvl*/, void* b, void* x, int* error) {
  StateBase* state = static_cast<StateBase*>(pt[0]);
  if (*phase == -1) {
    delete state;
    pt[0] = nullptr;
    *error = 0;
    return;
  }
  const bool known = *phase == 11 || *phase == 12 || *phase == 13 || *phase == 22 || *phase == 23 || *phase == 33;
  if (!known || *maxfct != 1 || *mnum != 1 || *mtype != -2 || *n < 1) {
    *error = kInconsistent;
    return;
  }
  try {
    if (kvPlatformTakeInjectedFailure()) throw std::bad_alloc();
    const bool single = iparm[27] == 1;
    if (*phase / 10 == 1) {
      if (int e = checkPattern(*n, ia, ja)) {
        *error = e;
        return;
      }
      // A new analysis replaces whatever the handle held.
      std::unique_ptr<StateBase> fresh;
      if (single)
        fresh.reset(new State<float>());
      else
        fresh.reset(new State<double>());
      fresh->n = *n;
      fresh->singlePrecision = single;
      fresh->ia.assign(ia, ia + *n + 1);
      fresh->ja.assign(ja, ja + (ia[*n] - 1));
      delete state;
      state = fresh.release();
      pt[0] = state;
    } else if (!state || state->singlePrecision != single || !ia || !ja || !samePattern(*state, *n, ia, ja)) {
      *error = kInconsistent;
      return;
    }
    const int nr = nrhs ? *nrhs : 0;
    *error = single ? runPhases<float>(state, *phase, a, nr, iparm, b, x)
                    : runPhases<double>(state, *phase, a, nr, iparm, b, x);
  } catch (const std::bad_alloc&) {
    *error = kNoMemory;
  }
}
