#include "platform/mkl_pardiso_frontal.h"

#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
}

namespace {

// A subtree of less work than this (about flops) is factorised by one task.
constexpr double kTaskWork = 4e6;
// A front whose update holds more work than this is cut into row tiles of
// kTile rows, each tile one BLAS call.
constexpr double kTiledWork = 4e6;
constexpr int kTile = 128;

// Memory from which a buffer is asked for transparent huge pages: the first
// touch of a large factor or update then faults once per 2 MB rather than
// once per 4 KB page (the system may decline; nothing else changes).
constexpr size_t kHugePage = (size_t)2 << 20;

void adviseHugePages(void* p, size_t bytes) {
  const uintptr_t from = ((uintptr_t)p + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
  const uintptr_t to = ((uintptr_t)p + bytes) & ~(uintptr_t)(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};
using Update = std::unique_ptr<double[], FreeDeleter>;

// A front's update, count doubles set to zero; a large one aligned to and
// advised huge pages.
Update zeroedUpdate(size_t count) {
  const size_t bytes = count * sizeof(double);
  if (bytes < 2 * kHugePage) {
    Update u(static_cast<double*>(std::calloc(count, sizeof(double))));
    if (!u) throw std::bad_alloc();
    return u;
  }
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  Update u(static_cast<double*>(std::aligned_alloc(kHugePage, rounded)));
  if (!u) throw std::bad_alloc();
  adviseHugePages(u.get(), rounded);
  std::memset(u.get(), 0, bytes);
  return u;
}

// A's lower triangle in the factor's ordering, column by column (rows in
// any order within a column).
struct PermutedLower {
  std::vector<int> start, row;
  std::vector<double> value;
};

PermutedLower permute(const cholmod_sparse* A, const int* perm) {
  const int n = (int)A->nrow;
  const int* Ap = static_cast<const int*>(A->p);
  const int* Ai = static_cast<const int*>(A->i);
  const double* Ax = static_cast<const double*>(A->x);
  std::vector<int> inverse(n);
  for (int k = 0; k < n; ++k) inverse[perm[k]] = k;
  PermutedLower m;
  m.start.assign((size_t)n + 1, 0);
  for (int j = 0; j < n; ++j)
    for (int k = Ap[j]; k < Ap[j + 1]; ++k) ++m.start[(size_t)std::min(inverse[Ai[k]], inverse[j]) + 1];
  for (int j = 0; j < n; ++j) m.start[j + 1] += m.start[j];
  m.row.resize(m.start[n]);
  m.value.resize(m.start[n]);
  std::vector<int> next(m.start.begin(), m.start.end() - 1);
  for (int j = 0; j < n; ++j)
    for (int k = Ap[j]; k < Ap[j + 1]; ++k) {
      const int a = inverse[Ai[k]], b = inverse[j];
      const int at = next[std::min(a, b)]++;
      m.row[at] = std::max(a, b);
      m.value[at] = Ax[k];
    }
  return m;
}

class Frontal {
 public:
  Frontal(const cholmod_sparse* A, double shift, cholmod_factor* L, int threads)
      : n_((int)L->n),
        nsuper_((int)L->nsuper),
        super_(static_cast<const int*>(L->super)),
        pi_(static_cast<const int*>(L->pi)),
        px_(static_cast<const int*>(L->px)),
        s_(static_cast<const int*>(L->s)),
        x_(static_cast<double*>(L->x)),
        shift_(shift),
        lower_(permute(A, static_cast<const int*>(L->Perm))),
        parent_(nsuper_, -1),
        first_(nsuper_),
        work_(nsuper_, 0.0),
        pending_(nsuper_),
        update_(nsuper_),
        maps_(std::max(threads, 1)) {
    std::vector<int> superOf(n_);
    for (int s = 0; s < nsuper_; ++s)
      for (int k = super_[s]; k < super_[s + 1]; ++k) superOf[k] = s;
    for (int s = 0; s < nsuper_; ++s) {
      const int cols = columns(s), rows = rowCount(s);
      if (rows > cols) parent_[s] = superOf[s_[pi_[s] + cols]];
      first_[s] = s;
    }
    // CHOLMOD numbers the supernodes in postorder: a subtree is the range
    // from its first descendant to its root.
    for (int s = 0; s < nsuper_; ++s) {
      const double c = columns(s), r = rowCount(s);
      work_[s] += c * r * r;
      if (parent_[s] >= 0) {
        work_[parent_[s]] += work_[s];
        first_[parent_[s]] = std::min(first_[parent_[s]], first_[s]);
      }
    }
    // The tasks rely on that numbering: every parent after its children, a
    // subtree's range holding just its own supernodes.
    std::vector<int> size(nsuper_, 1);
    for (int s = 0; s < nsuper_; ++s) {
      if (parent_[s] >= 0 && parent_[s] <= s) postordered_ = false;
      if (parent_[s] > s) size[parent_[s]] += size[s];
    }
    for (int s = 0; s < nsuper_; ++s)
      if (first_[s] != s - size[s] + 1) postordered_ = false;
    for (int s = 0; s < nsuper_; ++s) pending_[s].store(0, std::memory_order_relaxed);
    // A big supernode waits for each child: a big one, or a small subtree.
    for (int s = 0; s < nsuper_; ++s)
      if (parent_[s] >= 0 && big(parent_[s])) pending_[parent_[s]].fetch_add(1);
    for (auto& m : maps_) m.assign(n_, -1);
  }

  // 0 done, 1 a pivot not positive, -1 supernodes not in postorder
  // (nothing done).
  int run(int threads) {
    if (!postordered_) return -1;
    std::vector<int> ready;
    for (int s = 0; s < nsuper_; ++s) {
      // Roots of small subtrees under a big supernode or none, and big
      // supernodes without children.
      const bool smallRoot = !big(s) && (parent_[s] < 0 || big(parent_[s]));
      const bool bigLeaf = big(s) && pending_[s].load(std::memory_order_relaxed) == 0;
      if (smallRoot || bigLeaf) ready.push_back(s);
    }
    if (threads <= 1) {
      // In postorder every subtree is done before its parent; the BLAS runs
      // on this thread alone.
      const int team = omp_get_max_threads();
      omp_set_num_threads(1);
      try {
        for (int s = 0; s < nsuper_ && !failed(); ++s) front(s, 0);
      } catch (...) {
        omp_set_num_threads(team);
        throw;
      }
      omp_set_num_threads(team);
    } else {
#pragma omp parallel num_threads(threads)
#pragma omp single
      for (int s : ready) spawn(s);
    }
    if (error_) std::rethrow_exception(error_);
    return notPositive_.load() ? 1 : 0;
  }

 private:
  int columns(int s) const { return super_[s + 1] - super_[s]; }
  int rowCount(int s) const { return pi_[s + 1] - pi_[s]; }
  bool big(int s) const { return work_[s] > kTaskWork; }
  bool failed() const { return notPositive_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed); }

  void spawn(int s) {
#pragma omp task firstprivate(s)
    unit(s);
  }

  // A big supernode alone, or a small subtree whole; then its parent when
  // this was the parent's last child.
  void unit(int s) {
    try {
      if (big(s)) {
        front(s, omp_get_thread_num());
      } else {
        for (int t = first_[s]; t <= s && !failed(); ++t) front(t, omp_get_thread_num());
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      stop_.store(true);
    }
    const int p = parent_[s];
    if (p >= 0 && pending_[p].fetch_sub(1) == 1) spawn(p);
  }

  // The front of supernode s: A's columns and the children's updates added
  // in child order, then the partial factorisation; its own update waits
  // for the parent.
  void front(int s, int thread) {
    if (failed()) return;
    const int k1 = super_[s], cols = columns(s), rows = rowCount(s), m = rows - cols;
    const int* pattern = s_ + pi_[s];
    double* lx = x_ + px_[s];
    std::vector<int>& map = maps_[thread];
    std::fill(lx, lx + (size_t)rows * cols, 0.0);
    Update update;
    if (m > 0) update = zeroedUpdate((size_t)m * m);
    for (int i = 0; i < rows; ++i) map[pattern[i]] = i;
    for (int j = 0; j < cols; ++j) {
      double* column = lx + (size_t)j * rows;
      for (int k = lower_.start[k1 + j]; k < lower_.start[k1 + j + 1]; ++k) column[map[lower_.row[k]]] += lower_.value[k];
      column[j] += shift_;
    }
    // The children are the supernodes whose parent is s, in ascending order
    // within s's subtree range.
    for (int c = first_[s]; c < s; ++c) {
      if (parent_[c] != s) continue;
      Update child = std::move(update_[c]);
      const int cc = columns(c), cm = rowCount(c) - cc;
      const int* crows = s_ + pi_[c] + cc;
      for (int jj = 0; jj < cm; ++jj) {
        const int lj = map[crows[jj]];
        const double* from = child.get() + (size_t)jj * cm;
        if (lj < cols) {
          double* to = lx + (size_t)lj * rows;
          for (int ii = jj; ii < cm; ++ii) to[map[crows[ii]]] += from[ii];
        } else {
          double* to = update.get() + (size_t)(lj - cols) * m - cols;
          for (int ii = jj; ii < cm; ++ii) to[map[crows[ii]]] += from[ii];
        }
      }
    }
    for (int i = 0; i < rows; ++i) map[pattern[i]] = -1;

    int info = 0;
    dpotrf_("L", &cols, lx, &rows, &info);
    if (info != 0) {
      notPositive_.store(true);
      return;
    }
    if (m > 0) {
      const double one = 1.0, minusOne = -1.0;
      double* l21 = lx + cols;
      // The tiles hang on the front alone, so its bits do not depend on how
      // many threads take them.
      if ((double)m * m * cols < kTiledWork) {
        dtrsm_("R", "L", "T", "N", &m, &cols, &one, lx, &rows, l21, &rows);
        dsyrk_("L", "N", &m, &cols, &minusOne, l21, &rows, &one, update.get(), &m);
      } else {
        const int count = (m + kTile - 1) / kTile;
        const auto size = [&](int t) { return std::min(kTile, m - t * kTile); };
        for (int t = 0; t < count; ++t) {
#pragma omp task firstprivate(t)
          {
            const int r = size(t);
            dtrsm_("R", "L", "T", "N", &r, &cols, &one, lx, &rows, l21 + (size_t)t * kTile, &rows);
          }
        }
#pragma omp taskwait
        double* u = update.get();
        for (int ti = 0; ti < count; ++ti)
          for (int tj = 0; tj <= ti; ++tj) {
#pragma omp task firstprivate(ti, tj)
            {
              const int ri = size(ti), rj = size(tj);
              double* c = u + (size_t)ti * kTile + (size_t)tj * kTile * m;
              if (ti == tj)
                dsyrk_("L", "N", &ri, &cols, &minusOne, l21 + (size_t)ti * kTile, &rows, &one, c, &m);
              else
                dgemm_("N", "T", &ri, &rj, &cols, &minusOne, l21 + (size_t)ti * kTile, &rows,
                       l21 + (size_t)tj * kTile, &rows, &one, c, &m);
            }
          }
#pragma omp taskwait
      }
    }
    update_[s] = std::move(update);
  }

  const int n_, nsuper_;
  const int *super_, *pi_, *px_, *s_;
  double* x_;
  const double shift_;
  const PermutedLower lower_;
  std::vector<int> parent_, first_;
  std::vector<double> work_;  // of each supernode's subtree
  std::vector<std::atomic<int>> pending_;  // children of a big supernode not yet done
  std::vector<Update> update_;
  std::vector<std::vector<int>> maps_;  // per thread: row → place in the front
  bool postordered_ = true;
  std::atomic<bool> notPositive_{false}, stop_{false};
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

int frontalFactorise(const cholmod_sparse* A, double shift, cholmod_factor* L, cholmod_common* common, int threads) {
  if (L->xtype == CHOLMOD_PATTERN &&
      !cholmod_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, common))
    throw std::bad_alloc();
  if (!L->is_super || !L->x) throw std::bad_alloc();
  adviseHugePages(L->x, L->xsize * sizeof(double));
  // Inside a running team (blocks factorised side by side) the block is
  // factorised on its thread alone.
  const int team = omp_in_parallel() ? 1 : std::max(threads, 1);
  Frontal f(A, shift, L, team);
  const int r = f.run(team);
  if (r == 0) L->minor = L->n;
  return r;
}
