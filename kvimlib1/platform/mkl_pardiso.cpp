#include "platform/mkl_pardiso.h"

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "platform/ipp_core.h"
#include "platform/mkl_core.h"
#include "platform/mkl_pardiso_frontal.h"

namespace {
constexpr int kInconsistent = -1, kNoMemory = -2, kBadPivot = -4;
// Connected parts of the matrix's graph smaller than this many rows share a
// block with their neighbours in row order.
constexpr int kMinBlockRows = 4096;

// One diagonal block of the matrix: a union of connected parts of its graph
// (or the whole matrix), factorised on its own by CHOLMOD. The block's upper
// CSR rows are the columns of its lower triangle (CHOLMOD's symmetric
// form), with the unshifted values in double.
struct Block {
  std::vector<int> rows;    // the matrix row of each block row, ascending; empty: every row
  std::vector<int> source;  // the caller's value of each stored entry; empty: the caller's order
  cholmod_common common;
  cholmod_sparse* matrix = nullptr;
  cholmod_factor* factor = nullptr;
  bool simplicial = false;  // analysed for LDLᵀ after a supernodal LLᵀ met an indefinite block
  std::vector<int> given;   // the caller's elimination order of the block's rows; empty: minimum degree
  std::shared_ptr<FrontalSolvePlan> plan;  // of the factor's solves, made at the first

  Block() {
    cholmod_start(&common);
    common.print = 0;  // failures come back as codes, nothing is printed
    // Minimum-degree ordering: on the matting systems nested dissection
    // saves less factorisation than its own ordering time.
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_AMD;
  }
  ~Block() {
    cholmod_free_factor(&factor, &common);
    cholmod_free_sparse(&matrix, &common);
    cholmod_finish(&common);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  int size() const { return (int)matrix->nrow; }
  int global(int i) const { return rows.empty() ? i : rows[i]; }
  bool outOfMemory() const { return common.status == CHOLMOD_OUT_OF_MEMORY || common.status == CHOLMOD_TOO_LARGE; }
};

// One handle's solver state: the analysed pattern and its blocks.
struct State {
  int n = 0;
  bool singlePrecision = true;
  bool factorised = false;
  std::vector<int> ia, ja;  // the analysed pattern, one-based
  std::vector<int> order;   // the caller's place of each row in the elimination (zero-based); empty: none
  std::vector<std::unique_ptr<Block>> blocks;  // largest first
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

bool samePattern(const State& s, int n, const int* ia, const int* ja) {
  if (s.n != n || !std::equal(s.ia.begin(), s.ia.end(), ia)) return false;
  return std::equal(s.ja.begin(), s.ja.end(), ja);
}

// The block of each row: the connected parts of the matrix graph, those of
// fewer than kMinBlockRows rows pooled in row order until a pool is that
// large. Returns the block count.
int blockOfRows(const State& s, std::vector<int>& blockOf) {
  const int n = s.n;
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (int r = 0; r < n; ++r)
    for (int k = s.ia[r] - 1; k < s.ia[r + 1] - 1; ++k) {
      const int a = root(r), b = root(s.ja[k] - 1);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);  // so a part's root is its first row
    }
  std::vector<int> partSize(n, 0);
  for (int v = 0; v < n; ++v) ++partSize[root(v)];
  // Parts in the order of their first row.
  std::vector<int> partBlock(n, -1);
  int blocks = 0, pool = -1, pooled = 0;
  for (int v = 0; v < n; ++v) {
    if (parent[v] != v) continue;
    if (partSize[v] >= kMinBlockRows) {
      partBlock[v] = blocks++;
      continue;
    }
    if (pool < 0) pool = blocks++;
    partBlock[v] = pool;
    pooled += partSize[v];
    if (pooled >= kMinBlockRows) {
      pool = -1;
      pooled = 0;
    }
  }
  blockOf.resize(n);
  for (int v = 0; v < n; ++v) blockOf[v] = partBlock[root(v)];
  return blocks;
}

// The blocks over the analysed pattern (largest first), each built on its
// own thread; their entries keep the caller's order.
void makeBlocks(State& s) {
  std::vector<int> blockOf;
  const int count = blockOfRows(s, blockOf);
  std::vector<std::vector<int>> rows(count);  // each block's rows, ascending
  std::vector<int> local(s.n);                // each row's place in its block
  for (int r = 0; r < s.n; ++r) {
    local[r] = (int)rows[blockOf[r]].size();
    rows[blockOf[r]].push_back(r);
  }
  s.blocks.resize(count);
  std::vector<char> failed(count, 0);
#pragma omp parallel for schedule(dynamic, 1) if (count > 1)
  for (int b = 0; b < count; ++b) {
    try {
      s.blocks[b].reset(new Block());
      Block& blk = *s.blocks[b];
      const std::vector<int>& in = rows[b];
      int entries = 0;
      for (int r : in) entries += s.ia[r + 1] - s.ia[r];
      blk.matrix = cholmod_allocate_sparse(in.size(), in.size(), entries, 1, 1, -1, CHOLMOD_REAL, &blk.common);
      if (!blk.matrix) throw std::bad_alloc();
      int* p = static_cast<int*>(blk.matrix->p);
      int* idx = static_cast<int*>(blk.matrix->i);
      if (count > 1) blk.source.reserve(entries);
      int next = p[0] = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        // A row's columns lie in its block (they are connected to it); the
        // numbering keeps them ascending.
        for (int k = s.ia[in[i]] - 1; k < s.ia[in[i] + 1] - 1; ++k) {
          idx[next++] = local[s.ja[k] - 1];
          if (count > 1) blk.source.push_back(k);
        }
        p[i + 1] = next;
      }
      if (!s.order.empty()) {
        // The block's rows in the order of their places.
        blk.given.resize(in.size());
        std::iota(blk.given.begin(), blk.given.end(), 0);
        std::sort(blk.given.begin(), blk.given.end(), [&](int i, int j) { return s.order[in[i]] < s.order[in[j]]; });
      }
      if (count > 1) blk.rows = std::move(rows[b]);
    } catch (const std::bad_alloc&) {
      failed[b] = 1;
    }
  }
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) throw std::bad_alloc();
  std::stable_sort(s.blocks.begin(), s.blocks.end(),
                   [](const std::unique_ptr<Block>& a, const std::unique_ptr<Block>& b) { return a->size() > b->size(); });
}

// Runs work(block, its index) for every block and returns the first failure
// in block order, else 0. Several blocks share the math library's threads,
// one block to a thread; the BLAS under CHOLMOD then runs on its caller's
// thread alone, and so it does for a lone block: its results never depend
// on the thread count, and its small calls never wait for a team.
template <typename F>
int forEachBlock(State& s, F&& work) {
  const int count = (int)s.blocks.size();
  std::vector<int> result(count, 0);
  const auto run = [&](int b) {
    // The OpenMP BLAS takes its team size from here (a team of one is no
    // parallel region to it).
    const int team = omp_get_max_threads();
    omp_set_num_threads(1);
    try {
      result[b] = work(*s.blocks[b], b);
    } catch (const std::bad_alloc&) {
      result[b] = kNoMemory;
    }
    omp_set_num_threads(team);
  };
  const int threads = std::max(1, std::min(mkl_get_max_threads(), count));
  if (threads == 1) {
    for (int b = 0; b < count; ++b) run(b);
  } else {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int b = 0; b < count; ++b) run(b);
  }
  for (int r : result)
    if (r) return r;
  return 0;
}

// The symbolic analysis of a block: the caller's ordering or minimum
// degree and, by the work per nonzero, a supernodal or a simplicial factor.
int analyse(Block& b) {
  b.plan.reset();
  cholmod_free_factor(&b.factor, &b.common);
  b.common.supernodal = b.simplicial ? CHOLMOD_SIMPLICIAL : CHOLMOD_AUTO;
  if (b.given.empty()) {
    b.factor = cholmod_analyze(b.matrix, &b.common);
  } else {
    b.common.method[0].ordering = CHOLMOD_GIVEN;
    b.factor = cholmod_analyze_p(b.matrix, b.given.data(), nullptr, 0, &b.common);
    b.common.method[0].ordering = CHOLMOD_AMD;
  }
  if (!b.factor) return b.outOfMemory() ? kNoMemory : kInconsistent;
  return 0;
}

template <typename T>
int loadValues(Block& b, const T* a) {
  double* x = static_cast<double*>(b.matrix->x);
  const int entries = static_cast<int*>(b.matrix->p)[b.size()];
  for (int k = 0; k < entries; ++k) {
    x[k] = (double)a[b.source.empty() ? k : b.source[k]];
    if (!std::isfinite(x[k])) return kBadPivot;
  }
  return 0;
}

// Factorises the block plus shift·I: a large supernodal block multifrontal
// on up to `threads` threads, any other by CHOLMOD.
int factorise(Block& b, double shift, int threads) {
  double beta[2] = {shift, 0.0};
  bool done = false;
  if (b.factor->is_super && !b.simplicial && b.common.fl >= kFrontalFlops) {
    const int r = frontalFactorise(b.matrix, shift, b.factor, &b.common, threads);
    done = r == 0;
    if (r == 1) {
      // Indefinite: LDLᵀ as below.
      b.simplicial = true;
      if (int e = analyse(b)) return e;
    }
  }
  while (!done) {
    const int ok = cholmod_factorize_p(b.matrix, beta, nullptr, 0, b.factor, &b.common);
    if (b.outOfMemory()) return kNoMemory;
    if (!ok) return kInconsistent;
    if (b.common.status == CHOLMOD_OK) {
      done = true;
      break;
    }
    // A supernodal factor is LLᵀ and stops at the first non-positive pivot;
    // an indefinite block is factorised again as simplicial LDLᵀ, which
    // stops only at a zero one.
    if (b.common.status != CHOLMOD_NOT_POSDEF || b.simplicial) return kBadPivot;
    b.simplicial = true;
    if (int e = analyse(b)) return e;
  }
  // The pivots: the diagonal of each supernode's dense block (LLᵀ), or the
  // first entry of each column (D of LDLᵀ).
  const double* lx = static_cast<const double*>(b.factor->x);
  const auto bad = [](double pivot) { return pivot == 0.0 || !std::isfinite(pivot); };
  if (b.factor->is_super) {
    const int* super = static_cast<const int*>(b.factor->super);
    const int* pi = static_cast<const int*>(b.factor->pi);
    const int* px = static_cast<const int*>(b.factor->px);
    for (size_t sn = 0; sn < b.factor->nsuper; ++sn) {
      const int columns = super[sn + 1] - super[sn], rows = pi[sn + 1] - pi[sn];
      for (int j = 0; j < columns; ++j)
        if (bad(lx[px[sn] + (size_t)j * rows + j])) return kBadPivot;
    }
    return 0;
  }
  const int* lp = static_cast<const int*>(b.factor->p);
  for (int j = 0; j < b.size(); ++j)
    if (bad(lx[lp[j]])) return kBadPivot;
  return 0;
}

// r = rhs − B·x over the block (B from its lower triangle); returns max |r|.
double residual(const Block& b, const double* rhs, const double* x, double* r) {
  const int n = b.size();
  const int* p = static_cast<const int*>(b.matrix->p);
  const int* idx = static_cast<const int*>(b.matrix->i);
  const double* v = static_cast<const double*>(b.matrix->x);
  std::copy(rhs, rhs + n, r);
  for (int j = 0; j < n; ++j)
    for (int k = p[j]; k < p[j + 1]; ++k) {
      const int i = idx[k];
      r[i] -= v[k] * x[j];
      if (i != j) r[j] -= v[k] * x[i];
    }
  double most = 0;
  for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(r[i]));
  return most;
}

// A dense column owned for the scope of a solve.
struct Dense {
  cholmod_dense* d;
  cholmod_common* c;
  ~Dense() { cholmod_free_dense(&d, c); }
  double* data() const { return static_cast<double*>(d->x); }
};

// Solves the block's rows of one right-hand side b into out with up to
// maxSteps refinement steps against the unshifted block; a step that does
// not lower the residual is not taken. Returns 0 or an error; the steps
// taken through steps.
template <typename T>
int solveBlock(Block& b, const T* rhs, T* out, int maxSteps, int* steps) {
  const int n = b.size();
  Dense bd{cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &b.common), &b.common};
  if (!bd.d) return kNoMemory;
  for (int i = 0; i < n; ++i) bd.data()[i] = (double)rhs[b.global(i)];
  const std::vector<double> given(bd.data(), bd.data() + n);
  const int threads = std::max(1, mkl_get_max_threads());
  if (!b.plan) b.plan = frontalSolvePlan(b.factor);
  Dense sol{frontalSolve(b.factor, bd.d, &b.common, threads, b.plan.get()), &b.common};
  if (!sol.d) return b.outOfMemory() ? kNoMemory : kInconsistent;
  std::vector<double> r(n), rNext(n);
  double res = residual(b, given.data(), sol.data(), r.data());
  *steps = 0;
  while (*steps < maxSteps && res > 0) {
    std::copy(r.begin(), r.end(), bd.data());
    Dense next{frontalSolve(b.factor, bd.d, &b.common, threads, b.plan.get()), &b.common};
    if (!next.d) return b.outOfMemory() ? kNoMemory : kInconsistent;
    for (int i = 0; i < n; ++i) next.data()[i] += sol.data()[i];
    const double resNext = residual(b, given.data(), next.data(), rNext.data());
    if (!(resNext < res)) break;
    std::swap(sol.d, next.d);
    r.swap(rNext);
    res = resNext;
    ++*steps;
  }
  for (int i = 0; i < n; ++i) out[b.global(i)] = (T)sol.data()[i];
  return 0;
}

template <typename T>
int factoriseAll(State& s, const T* a, int perturbation) {
  double maxDiag = 0;
  for (int r = 0; r < s.n; ++r) {
    const int k = s.ia[r] - 1;  // the diagonal, when present, comes first
    if (k < s.ia[r + 1] - 1 && s.ja[k] == r + 1) maxDiag = std::max(maxDiag, std::fabs((double)a[k]));
  }
  const int p = perturbation > 0 ? perturbation : 8;
  const double shift = std::pow(10.0, -p) * maxDiag;
  s.factorised = false;
  const int threads = std::max(1, mkl_get_max_threads());
  if (int e = forEachBlock(s, [&](Block& b, int) {
        if (int e = loadValues(b, a)) return e;
        return factorise(b, shift, threads);
      }))
    return e;
  s.factorised = true;
  return 0;
}

template <typename T>
int solveAll(State& s, int nrhs, int iparm[64], T* b, T* x) {
  if (!s.factorised || nrhs < 1 || !b || (iparm[5] != 1 && !x)) return kInconsistent;
  const int n = s.n;
  for (size_t i = 0; i < (size_t)n * nrhs; ++i)
    if (!std::isfinite((double)b[i])) return kInconsistent;
  std::vector<int> steps(s.blocks.size(), 0);
  int mostSteps = 0;
  for (int j = 0; j < nrhs; ++j) {
    const T* bj = b + (size_t)j * n;
    T* out = (iparm[5] == 1 ? b : x) + (size_t)j * n;  // blocks read and write only their own rows
    if (int e = forEachBlock(s, [&](Block& blk, int index) { return solveBlock(blk, bj, out, iparm[7], &steps[index]); }))
      return e;
    mostSteps = std::max(mostSteps, *std::max_element(steps.begin(), steps.end()));
  }
  iparm[6] = mostSteps;
  return 0;
}

template <typename T>
int runPhases(State& s, int phase, const void* a, int nrhs, int iparm[64], void* b, void* x) {
  const T* values = static_cast<const T*>(a);
  const bool doAnalyse = phase == 11 || phase == 12 || phase == 13;
  const bool doFactorise = phase == 12 || phase == 13 || phase == 22 || phase == 23;
  const bool doSolve = phase == 13 || phase == 23 || phase == 33;
  if (!values) return kInconsistent;
  if (doAnalyse)
    if (int e = forEachBlock(s, [](Block& blk, int) { return analyse(blk); })) return e;
  if (doFactorise)
    if (int e = factoriseAll(s, values, iparm[9])) return e;
  if (doSolve) return solveAll(s, nrhs, iparm, static_cast<T*>(b), static_cast<T*>(x));
  return 0;
}
}  // namespace

void pardiso(void* pt[64], const int* maxfct, const int* mnum, const int* mtype, const int* phase, const int* n,
             const void* a, const int* ia, const int* ja, int* perm, const int* nrhs, int iparm[64],
             const int* /*msglvl*/, void* b, void* x, int* error) {
  State* state = static_cast<State*>(pt[0]);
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
      std::unique_ptr<State> fresh(new State());
      fresh->n = *n;
      fresh->singlePrecision = single;
      fresh->ia.assign(ia, ia + *n + 1);
      fresh->ja.assign(ja, ja + (ia[*n] - 1));
      if (iparm[4] == 1) {
        // The caller's elimination order: a one-based place for every row,
        // each place once.
        if (!perm) {
          *error = kInconsistent;
          return;
        }
        fresh->order.assign(*n, -1);
        std::vector<char> taken(*n, 0);
        for (int r = 0; r < *n; ++r) {
          const int place = perm[r] - 1;
          if (place < 0 || place >= *n || taken[place]) {
            *error = kInconsistent;
            return;
          }
          taken[place] = 1;
          fresh->order[r] = place;
        }
      }
      makeBlocks(*fresh);
      delete state;
      state = fresh.release();
      pt[0] = state;
    } else if (!state || state->singlePrecision != single || !ia || !ja || !samePattern(*state, *n, ia, ja)) {
      *error = kInconsistent;
      return;
    }
    const int nr = nrhs ? *nrhs : 0;
    *error = single ? runPhases<float>(*state, *phase, a, nr, iparm, b, x)
                    : runPhases<double>(*state, *phase, a, nr, iparm, b, x);
  } catch (const std::bad_alloc&) {
    *error = kNoMemory;
  }
}
