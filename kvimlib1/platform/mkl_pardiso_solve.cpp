#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "platform/mkl_pardiso_frontal.h"

extern "C" {
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy);
}

namespace {

// A subtree of less work than this (about flops) is solved by one task.
constexpr double kSolveTaskWork = 2e5;

// The backward solve Lᵀ·x = y of a supernodal factor: each supernode, once
// its ancestors are done, takes the rows below it from them and solves its
// own columns, with CHOLMOD's own calls on the same values, so the result
// is that of CHOLMOD's sequential pass.
class BackwardSolve {
 public:
  BackwardSolve(const cholmod_factor* L, double* x)
      : nsuper_((int)L->nsuper),
        super_(static_cast<const int*>(L->super)),
        pi_(static_cast<const int*>(L->pi)),
        px_(static_cast<const int*>(L->px)),
        s_(static_cast<const int*>(L->s)),
        lx_(static_cast<const double*>(L->x)),
        x_(x),
        parent_(nsuper_, -1),
        first_(nsuper_),
        work_(nsuper_, 0.0),
        childStart_(nsuper_ + 1, 0) {
    std::vector<int> superOf(L->n);
    for (int s = 0; s < nsuper_; ++s)
      for (int k = super_[s]; k < super_[s + 1]; ++k) superOf[k] = s;
    for (int s = 0; s < nsuper_; ++s) {
      const int cols = columns(s), rows = pi_[s + 1] - pi_[s];
      if (rows > cols) parent_[s] = superOf[s_[pi_[s] + cols]];
      first_[s] = s;
    }
    for (int s = 0; s < nsuper_; ++s) {
      work_[s] += (double)columns(s) * (pi_[s + 1] - pi_[s]);
      if (parent_[s] >= 0) {
        work_[parent_[s]] += work_[s];
        first_[parent_[s]] = std::min(first_[parent_[s]], first_[s]);
        ++childStart_[parent_[s] + 1];
      }
    }
    for (int s = 0; s < nsuper_; ++s) childStart_[s + 1] += childStart_[s];
    children_.resize(childStart_[nsuper_]);
    std::vector<int> next(childStart_.begin(), childStart_.end() - 1);
    for (int s = 0; s < nsuper_; ++s)
      if (parent_[s] >= 0) children_[next[parent_[s]]++] = s;
  }

  // The tasks rely on CHOLMOD's postorder: parents after their children,
  // every subtree a range ending at its root.
  bool postordered() const {
    std::vector<int> size(nsuper_, 1);
    for (int s = 0; s < nsuper_; ++s) {
      if (parent_[s] >= 0 && parent_[s] <= s) return false;
      if (parent_[s] > s) size[parent_[s]] += size[s];
    }
    for (int s = 0; s < nsuper_; ++s)
      if (first_[s] != s - size[s] + 1) return false;
    return true;
  }

  void run(int threads) {
    if (threads <= 1) {
      std::vector<double> e;
      for (int s = nsuper_ - 1; s >= 0; --s) supernode(s, e);
      return;
    }
#pragma omp parallel num_threads(threads)
#pragma omp single
    {
#pragma omp taskgroup
      for (int s = 0; s < nsuper_; ++s)
        if (parent_[s] < 0) spawn(s);
    }
    if (error_) std::rethrow_exception(error_);
  }

 private:
  int columns(int s) const { return super_[s + 1] - super_[s]; }
  bool big(int s) const { return work_[s] > kSolveTaskWork; }

  void spawn(int s) {
#pragma omp task firstprivate(s)
    unit(s);
  }

  // A big supernode alone, then its children's units; or a small subtree
  // whole, parents before children.
  void unit(int s) {
    try {
      thread_local std::vector<double> e;
      if (big(s)) {
        supernode(s, e);
        for (int c = childStart_[s]; c < childStart_[s + 1]; ++c) spawn(children_[c]);
      } else {
        for (int t = s; t >= first_[s]; --t) supernode(t, e);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }

  // CHOLMOD's backward step of supernode s: E = x at the rows below its
  // columns, x1 = x1 − L2ᵀ·E, then x1 = L1⁻ᵀ·x1.
  void supernode(int s, std::vector<double>& e) const {
    const int k1 = super_[s], psi = pi_[s], psx = px_[s];
    const int nsrow = pi_[s + 1] - psi, nscol = columns(s), nsrow2 = nsrow - nscol, ps2 = psi + nscol;
    if ((int)e.size() < nsrow2) e.resize(nsrow2);
    for (int ii = 0; ii < nsrow2; ++ii) e[ii] = x_[s_[ps2 + ii]];
    const double minusOne = -1.0, one = 1.0;
    const int inc = 1;
    dgemv_("C", &nsrow2, &nscol, &minusOne, lx_ + psx + nscol, &nsrow, e.data(), &inc, &one, x_ + k1, &inc);
    dtrsv_("L", "C", "N", &nscol, lx_ + psx, &nsrow, x_ + k1, &inc);
  }

  const int nsuper_;
  const int *super_, *pi_, *px_, *s_;
  const double* lx_;
  double* x_;
  std::vector<int> parent_, first_;
  std::vector<double> work_;  // of each supernode's subtree
  std::vector<int> childStart_, children_;
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

cholmod_dense* frontalSolve(cholmod_factor* L, cholmod_dense* B, cholmod_common* common, int threads) {
  if (!L->is_super || !L->is_ll || L->xtype != CHOLMOD_REAL || B->ncol != 1) return cholmod_solve(CHOLMOD_A, L, B, common);
  const int n = (int)L->n;
  const int* perm = static_cast<const int*>(L->Perm);
  cholmod_dense* y = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, common);
  cholmod_dense* e = cholmod_allocate_dense(std::max<size_t>(L->maxesize, 1), 1, std::max<size_t>(L->maxesize, 1),
                                            CHOLMOD_REAL, common);
  cholmod_dense* x = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, common);
  const auto release = [&] {
    cholmod_free_dense(&y, common);
    cholmod_free_dense(&e, common);
  };
  if (!y || !e || !x) {
    release();
    cholmod_free_dense(&x, common);
    return nullptr;
  }
  double* yx = static_cast<double*>(y->x);
  const double* bx = static_cast<const double*>(B->x);
  for (int k = 0; k < n; ++k) yx[k] = bx[perm ? perm[k] : k];
  // The BLAS runs on its caller's thread alone, as it does under CHOLMOD's
  // own solve in the solver (its results never depend on the thread count).
  const int team = omp_get_max_threads();
  omp_set_num_threads(1);
  bool solved = cholmod_super_lsolve(L, y, e, common);
  try {
    if (solved) {
      BackwardSolve back(L, yx);
      back.run(back.postordered() && !omp_in_parallel() ? threads : 1);
    }
  } catch (...) {
    omp_set_num_threads(team);
    release();
    cholmod_free_dense(&x, common);
    throw;
  }
  omp_set_num_threads(team);
  if (!solved) {
    release();
    cholmod_free_dense(&x, common);
    return nullptr;
  }
  double* xx = static_cast<double*>(x->x);
  for (int k = 0; k < n; ++k) xx[perm ? perm[k] : k] = yx[k];
  release();
  return x;
}
