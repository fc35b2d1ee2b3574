// The large-block path of the sparse direct solver stand-in against CHOLMOD
// itself: a grid coupled like the matting systems, analysed supernodal and
// factorised, solved by the tree-parallel forward and backward passes to
// the same bits on 1, 2, 4 and 6 threads and to CHOLMOD's own solve within
// rounding.

#include <gtest/gtest.h>

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/mkl_pardiso_frontal.h"

namespace {

// CHOLMOD's workspace, finished however the test ends.
struct Common {
  cholmod_common c;
  Common() {
    cholmod_start(&c);
    c.print = 0;
  }
  ~Common() { cholmod_finish(&c); }
};

// Every pixel of a side × side grid coupled with those within two rows and
// columns (lower triangle, column by column), diagonally dominant.
cholmod_sparse* grid(int side, cholmod_common* c) {
  const int n = side * side;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> v(0.0, 0.04);
  std::vector<std::vector<std::pair<int, double>>> below(n);
  std::vector<double> diagonal(n, 1e-3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int dy = 0; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if ((dy == 0 && dx <= 0) || qx < 0 || qx >= side || qy >= side) continue;
          const double w = v(rng);
          below[y * side + x].push_back({qy * side + qx, -w});
          diagonal[y * side + x] += w;
          diagonal[qy * side + qx] += w;
        }
  size_t nnz = 0;
  for (const auto& col : below) nnz += col.size() + 1;
  cholmod_sparse* a = cholmod_allocate_sparse(n, n, nnz, 1, 1, -1, CHOLMOD_REAL, c);
  int* p = static_cast<int*>(a->p);
  int* i = static_cast<int*>(a->i);
  double* x = static_cast<double*>(a->x);
  size_t at = 0;
  for (int j = 0; j < n; ++j) {
    p[j] = (int)at;
    i[at] = j;
    x[at++] = diagonal[j];
    for (const auto& e : below[j]) {
      i[at] = e.first;
      x[at++] = e.second;
    }
  }
  p[n] = (int)at;
  return a;
}

TEST(PlatformFrontalSolve, TheTreeParallelPassesGiveOneSolveOnEveryThreadCount) {
  Common common;
  cholmod_sparse* a = grid(120, &common.c);
  common.c.supernodal = CHOLMOD_SUPERNODAL;
  cholmod_factor* L = cholmod_analyze(a, &common.c);
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(frontalFactorise(a, 0.0, L, &common.c, 4), 0);
  const int n = (int)a->nrow;
  cholmod_dense* b = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &common.c);
  for (int k = 0; k < n; ++k) static_cast<double*>(b->x)[k] = std::sin(0.013 * k) + 0.3;
  const int team = omp_get_max_threads();
  omp_set_num_threads(1);
  cholmod_dense* want = cholmod_solve(CHOLMOD_A, L, b, &common.c);
  omp_set_num_threads(team);
  ASSERT_NE(want, nullptr);
  const double* w = static_cast<const double*>(want->x);
  double largest = 0;
  for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(w[k]));
  std::vector<double> first;
  for (int threads : {1, 2, 4, 6}) {
    cholmod_dense* got = frontalSolve(L, b, &common.c, threads);
    ASSERT_NE(got, nullptr);
    const double* g = static_cast<const double*>(got->x);
    double most = 0;
    for (int k = 0; k < n; ++k) most = std::max(most, std::fabs(g[k] - w[k]));
    EXPECT_LT(most, 1e-12 * largest) << threads;
    if (first.empty())
      first.assign(g, g + n);
    else
      EXPECT_EQ(0, std::memcmp(g, first.data(), n * sizeof(double))) << threads;
    cholmod_free_dense(&got, &common.c);
  }
  cholmod_free_dense(&want, &common.c);
  cholmod_free_dense(&b, &common.c);
  cholmod_free_factor(&L, &common.c);
  cholmod_free_sparse(&a, &common.c);
}

}  // namespace
