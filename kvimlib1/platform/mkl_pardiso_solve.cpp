#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <memory>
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

// The supernodal elimination tree of a factor: parents, children, each
// subtree's first supernode and work.
struct SupernodeTree {
  explicit SupernodeTree(const cholmod_factor* L)
      : nsuper((int)L->nsuper),
        super(static_cast<const int*>(L->super)),
        pi(static_cast<const int*>(L->pi)),
        px(static_cast<const int*>(L->px)),
        s(static_cast<const int*>(L->s)),
        parent(nsuper, -1),
        first(nsuper),
        work(nsuper, 0.0),
        childStart(nsuper + 1, 0) {
    std::vector<int> superOf(L->n);
    for (int t = 0; t < nsuper; ++t)
      for (int k = super[t]; k < super[t + 1]; ++k) superOf[k] = t;
    for (int t = 0; t < nsuper; ++t) {
      if (rows(t) > columns(t)) parent[t] = superOf[s[pi[t] + columns(t)]];
      first[t] = t;
    }
    for (int t = 0; t < nsuper; ++t) {
      work[t] += (double)columns(t) * rows(t);
      if (parent[t] >= 0) {
        work[parent[t]] += work[t];
        first[parent[t]] = std::min(first[parent[t]], first[t]);
        ++childStart[parent[t] + 1];
      }
    }
    for (int t = 0; t < nsuper; ++t) childStart[t + 1] += childStart[t];
    children.resize(childStart[nsuper]);
    std::vector<int> next(childStart.begin(), childStart.end() - 1);
    for (int t = 0; t < nsuper; ++t)
      if (parent[t] >= 0) children[next[parent[t]]++] = t;
  }

  int columns(int t) const { return super[t + 1] - super[t]; }
  int rows(int t) const { return pi[t + 1] - pi[t]; }
  bool big(int t) const { return work[t] > kSolveTaskWork; }

  // The tasks rely on CHOLMOD's postorder: parents after their children,
  // every subtree a range ending at its root.
  bool postordered() const {
    std::vector<int> size(nsuper, 1);
    for (int t = 0; t < nsuper; ++t) {
      if (parent[t] >= 0 && parent[t] <= t) return false;
      if (parent[t] > t) size[parent[t]] += size[t];
    }
    for (int t = 0; t < nsuper; ++t)
      if (first[t] != t - size[t] + 1) return false;
    return true;
  }

  const int nsuper;
  const int *super, *pi, *px, *s;
  std::vector<int> parent, first;
  std::vector<double> work;  // of each supernode's subtree
  std::vector<int> childStart, children;
};

}  // namespace

// The supernodal tree and, per row, the updates the forward solve
// subtracts from it (indices into the buffer of every supernode's update,
// in supernode order).
struct FrontalSolvePlan {
  explicit FrontalSolvePlan(const cholmod_factor* L)
      : tree(L), postordered(tree.postordered()), offset(tree.nsuper + 1, 0), rowStart((size_t)L->n + 1, 0) {
    const int n = (int)L->n;
    for (int t = 0; t < tree.nsuper; ++t) offset[t + 1] = offset[t] + (tree.rows(t) - tree.columns(t));
    for (int t = 0; t < tree.nsuper; ++t)
      for (int k = tree.pi[t] + tree.columns(t); k < tree.pi[t + 1]; ++k) ++rowStart[tree.s[k] + 1];
    for (int r = 0; r < n; ++r) rowStart[r + 1] += rowStart[r];
    from.resize(rowStart[n]);
    updates.resize(offset[tree.nsuper]);
    std::vector<int64_t> next(rowStart.begin(), rowStart.end() - 1);
    for (int t = 0; t < tree.nsuper; ++t) {
      const int below = tree.pi[t] + tree.columns(t);
      for (int k = below; k < tree.pi[t + 1]; ++k) from[next[tree.s[k]]++] = offset[t] + (k - below);
    }
  }

  const SupernodeTree tree;
  const bool postordered;
  std::vector<int64_t> offset;    // of each supernode's update
  std::vector<int64_t> rowStart;  // each row's entries in from
  std::vector<int64_t> from;      // the updates a row takes, in supernode order
  // Every supernode's update L2·x1, written by a solve before it reads it:
  // kept from solve to solve, so a plan serves one solve at a time.
  std::vector<double> updates;
};

namespace {

// The forward solve L·y = b of a supernodal factor: each supernode, once
// its descendants are done, subtracts the updates they left for its rows
// (in supernode order), solves its columns with CHOLMOD's triangular call
// and leaves its own update L2·x1 for the rows below it in a buffer of its
// own. Every sum's order is fixed by the factor alone, so the result does
// not depend on the thread count.
class ForwardSolve {
 public:
  ForwardSolve(FrontalSolvePlan& plan, const double* lx, double* x)
      : plan_(plan), tree_(plan.tree), lx_(lx), x_(x), updates_(plan.updates.data()), pending_(plan.tree.nsuper) {}

  // On one thread in supernode order; else on OpenMP tasks, each once its
  // children's are done: a big supernode alone, or a small subtree whole
  // (its supernodes in ascending order).
  void run(int threads) {
    if (threads <= 1) {
      for (int t = 0; t < tree_.nsuper; ++t) supernode(t);
      return;
    }
    const int nsuper = tree_.nsuper;
    for (int t = 0; t < nsuper; ++t) pending_[t].store(0, std::memory_order_relaxed);
    for (int t = 0; t < nsuper; ++t)
      if (tree_.parent[t] >= 0 && tree_.big(tree_.parent[t])) pending_[tree_.parent[t]].fetch_add(1);
    // The first units, all found before any runs (a running unit may make
    // its parent's count 0).
    std::vector<int> ready;
    for (int t = 0; t < nsuper; ++t) {
      const bool smallRoot = !tree_.big(t) && (tree_.parent[t] < 0 || tree_.big(tree_.parent[t]));
      const bool bigLeaf = tree_.big(t) && pending_[t].load(std::memory_order_relaxed) == 0;
      if (smallRoot || bigLeaf) ready.push_back(t);
    }
#pragma omp parallel num_threads(threads)
#pragma omp single
    {
#pragma omp taskgroup
      for (int t : ready) spawn(t);
    }
  }

 private:
  void spawn(int t) {
#pragma omp task firstprivate(t)
    unit(t);
  }

  void unit(int t) {
    if (tree_.big(t)) {
      supernode(t);
    } else {
      for (int u = tree_.first[t]; u <= t; ++u) supernode(u);
    }
    const int p = tree_.parent[t];
    if (p >= 0 && pending_[p].fetch_sub(1) == 1) spawn(p);
  }

  void supernode(int t) {
    const int k1 = tree_.super[t], nscol = tree_.columns(t), nsrow = tree_.rows(t), nsrow2 = nsrow - nscol;
    for (int k = k1; k < k1 + nscol; ++k) {
      double v = x_[k];
      for (int64_t e = plan_.rowStart[k]; e < plan_.rowStart[k + 1]; ++e) v -= updates_[plan_.from[e]];
      x_[k] = v;
    }
    const double* l = lx_ + tree_.px[t];
    const int inc = 1;
    dtrsv_("L", "N", "N", &nscol, l, &nsrow, x_ + k1, &inc);
    if (nsrow2 > 0) {
      const double one = 1.0, zero = 0.0;
      dgemv_("N", &nsrow2, &nscol, &one, l + nscol, &nsrow, x_ + k1, &inc, &zero, updates_ + plan_.offset[t], &inc);
    }
  }

  const FrontalSolvePlan& plan_;
  const SupernodeTree& tree_;
  const double* lx_;
  double* x_;
  double* updates_;  // L2·x1 of every supernode (the plan's)
  std::vector<std::atomic<int>> pending_;  // children of a big supernode not yet done
};

// The backward solve Lᵀ·x = y of a supernodal factor: each supernode, once
// its ancestors are done, takes the rows below it from them and solves its
// own columns, with CHOLMOD's own calls on the same values, so the result
// is that of CHOLMOD's sequential pass.
class BackwardSolve {
 public:
  BackwardSolve(const SupernodeTree& tree, const double* lx, double* x) : tree_(tree), lx_(lx), x_(x) {}

  void run(int threads) {
    if (threads <= 1) {
      std::vector<double> e;
      for (int s = tree_.nsuper - 1; s >= 0; --s) supernode(s, e);
      return;
    }
#pragma omp parallel num_threads(threads)
#pragma omp single
    {
#pragma omp taskgroup
      for (int s = 0; s < tree_.nsuper; ++s)
        if (tree_.parent[s] < 0) spawn(s);
    }
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void spawn(int s) {
#pragma omp task firstprivate(s)
    unit(s);
  }

  // A big supernode alone, then its children's units; or a small subtree
  // whole, parents before children.
  void unit(int s) {
    try {
      thread_local std::vector<double> e;
      if (tree_.big(s)) {
        supernode(s, e);
        for (int c = tree_.childStart[s]; c < tree_.childStart[s + 1]; ++c) spawn(tree_.children[c]);
      } else {
        for (int t = s; t >= tree_.first[s]; --t) supernode(t, e);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }

  // CHOLMOD's backward step of supernode s: E = x at the rows below its
  // columns, x1 = x1 − L2ᵀ·E, then x1 = L1⁻ᵀ·x1.
  void supernode(int s, std::vector<double>& e) const {
    const int k1 = tree_.super[s], psi = tree_.pi[s], psx = tree_.px[s];
    const int nsrow = tree_.rows(s), nscol = tree_.columns(s), nsrow2 = nsrow - nscol, ps2 = psi + nscol;
    if ((int)e.size() < nsrow2) e.resize(nsrow2);
    for (int ii = 0; ii < nsrow2; ++ii) e[ii] = x_[tree_.s[ps2 + ii]];
    const double minusOne = -1.0, one = 1.0;
    const int inc = 1;
    dgemv_("C", &nsrow2, &nscol, &minusOne, lx_ + psx + nscol, &nsrow, e.data(), &inc, &one, x_ + k1, &inc);
    dtrsv_("L", "C", "N", &nscol, lx_ + psx, &nsrow, x_ + k1, &inc);
  }

  const SupernodeTree& tree_;
  const double* lx_;
  double* x_;
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

std::shared_ptr<FrontalSolvePlan> frontalSolvePlan(const cholmod_factor* L) {
  if (!L->is_super || !L->is_ll || L->xtype != CHOLMOD_REAL) return nullptr;
  return std::make_shared<FrontalSolvePlan>(L);
}

cholmod_dense* frontalSolve(cholmod_factor* L, cholmod_dense* B, cholmod_common* common, int threads,
                            FrontalSolvePlan* plan) {
  if (!L->is_super || !L->is_ll || L->xtype != CHOLMOD_REAL || B->ncol != 1) return cholmod_solve(CHOLMOD_A, L, B, common);
  const int n = (int)L->n;
  const int* perm = static_cast<const int*>(L->Perm);
  cholmod_dense* x = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, common);
  if (!x) return nullptr;
  const double* bx = static_cast<const double*>(B->x);
  const double* lx = static_cast<const double*>(L->x);
  // The BLAS runs on its caller's thread alone, as it does under CHOLMOD's
  // own solve in the solver (its results never depend on the thread count).
  const int team = omp_get_max_threads();
  omp_set_num_threads(1);
  try {
    std::unique_ptr<FrontalSolvePlan> own;
    if (!plan) plan = (own = std::make_unique<FrontalSolvePlan>(L)).get();
    std::vector<double> y(n);
    for (int k = 0; k < n; ++k) y[k] = bx[perm ? perm[k] : k];
    const int used = plan->postordered && !omp_in_parallel() ? threads : 1;
    ForwardSolve(*plan, lx, y.data()).run(used);
    BackwardSolve(plan->tree, lx, y.data()).run(used);
    double* xx = static_cast<double*>(x->x);
    for (int k = 0; k < n; ++k) xx[perm ? perm[k] : k] = y[k];
  } catch (...) {
    omp_set_num_threads(team);
    cholmod_free_dense(&x, common);
    throw;
  }
  omp_set_num_threads(team);
  return x;
}
