// Conjugate-gradient solves over the reverse-communication stand-in.

#include <gtest/gtest.h>

#include <Eigen/Sparse>
#include <vector>

#include "kvutils/SparseSolve.h"
#include "kvutils/kvlibutils.h"
#include "platform/mkl_cg.h"

namespace {
// Upper-triangle one-based CSR of a symmetric matrix, plus the full Eigen form.
struct System {
  int n = 0;
  std::vector<double> a;
  std::vector<int> ia, ja;
  Eigen::SparseMatrix<double> full;
  std::vector<double> b;
};

// The triplets must cover only the upper triangle, since the mirror built below supplies the lower
// half. Row-major storage matters: only then are the outer indices row starts and the inner
// indices columns, as CSR needs.
System fromTriplets(int n, const std::vector<Eigen::Triplet<double>>& upper) {
  System s;
  s.n = n;
  Eigen::SparseMatrix<double, Eigen::RowMajor> u(n, n);
  u.setFromTriplets(upper.begin(), upper.end());
  u.makeCompressed();
  s.ia.resize(n + 1);
  // One-based row starts, n + 1 of them, the last being the entry count plus one. tridiagonal(5)
  // has 5 + 4 = 9 entries, so ia is 1, 3, 5, 7, 9, 10.
  for (int i = 0; i <= n; ++i) s.ia[i] = u.outerIndexPtr()[i] + 1;
  for (int k = 0; k < u.nonZeros(); ++k) {
    s.ja.push_back(u.innerIndexPtr()[k] + 1);
    s.a.push_back(u.valuePtr()[k]);
  }
  Eigen::SparseMatrix<double> up = u;
  s.full = up.selfadjointView<Eigen::Upper>();
  s.b.resize(n);
  // The right-hand side cycles through 1.0 to 2.5 and is never zero, so a start at x = 0 is not
  // already the solution.
  for (int i = 0; i < n; ++i) s.b[i] = 1.0 + (i % 7) * 0.25;
  return s;
}

System tridiagonal(int n) {
  std::vector<Eigen::Triplet<double>> t;
  for (int i = 0; i < n; ++i) {
    // Diagonals of 4, 5 and 6 outweigh the at most two neighbours of −1, which makes the matrix
    // positive definite, as conjugate gradients require. Their variation also makes Jacobi scaling
    // more than a constant factor.
    t.emplace_back(i, i, 4.0 + (i % 3));
    if (i + 1 < n) t.emplace_back(i, i + 1, -1.0);
  }
  return fromTriplets(n, t);
}

System poisson(int side) {
  std::vector<Eigen::Triplet<double>> t;
  const int n = side * side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int i = y * side + x;
      // An interior row has four neighbours of −1, so the extra 0.01 keeps the diagonal strictly
      // dominant.
      t.emplace_back(i, i, 4.0 + 0.01);
      // Only the right and lower neighbours are entered; the left and upper ones come from
      // symmetry. The guard keeps the last cell of a grid row from being coupled to the first cell
      // of the next.
      if (x + 1 < side) t.emplace_back(i, i + 1, -1.0);
      if (y + 1 < side) t.emplace_back(i, i + side, -1.0);
    }
  return fromTriplets(n, t);
}

Eigen::VectorXd reference(const System& s) {
  Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper> cg;
  cg.setTolerance(1e-12);
  cg.compute(s.full);
  return cg.solve(Eigen::Map<const Eigen::VectorXd>(s.b.data(), s.n));
}

using SolveFn = int (*)(int, double*, int*, int*, double*, double*, double*, int, double);
}  // namespace

TEST(SparseSolve, BothFormsMatchEigen) {
  progressReset();
  for (SolveFn fn : {&kvSparseSolveCG, &kvSparseSolveCGJacobi})
    for (System s : {tridiagonal(50), poisson(12)}) {
      std::vector<double> x(s.n, 0.0), tmp(4 * s.n);
      const int it = fn(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 1000, 1e-20);
      ASSERT_GT(it, 0);
      const Eigen::VectorXd ref = reference(s);
      for (int i = 0; i < s.n; ++i) ASSERT_NEAR(x[i], ref[i], 1e-7) << i;
    }
}

TEST(SparseSolve, IterationLimitsAndRefusals) {
  System s = poisson(10);  // n = 100
  std::vector<double> x(s.n, 0.0), tmp(4 * s.n);
  // Unreachable tolerance: the plain form stops at n, the preconditioned at maxIter.
  EXPECT_EQ(kvSparseSolveCG(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 500, 0.0),
            100);
  // x carries the start vector in as well as the result out, so it is cleared to keep the first
  // solve from helping the second.
  std::fill(x.begin(), x.end(), 0.0);
  EXPECT_EQ(
      kvSparseSolveCGJacobi(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 7, 0.0), 7);
  // An empty system and, below, a negative tolerance are refused with -1, whereas the tolerance of
  // 0.0 above is accepted.
  EXPECT_EQ(kvSparseSolveCG(0, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 5, 1e-6), -1);
  EXPECT_EQ(
      kvSparseSolveCGJacobi(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 5, -1.0),
      -1);
}

namespace {
int kicks = 0;
// Returning 1 lets the solve continue: the 13-iteration run below receives a kick and must still
// report 13.
int countKick(int, int, void*) {
  ++kicks;
  return 1;
}
}  // namespace

TEST(SparseSolve, JacobiKicksOncePer21Steps) {
  System s = poisson(20);
  std::vector<double> x(s.n, 0.0), tmp(4 * s.n);
  int user = 0;
  kicks = 0;
  const KvProgressRegistryScope progressScope;  // emptied even when an assertion ends the test
  progressInit(countKick, &user, 1000, 1);
  const int it =
      kvSparseSolveCGJacobi(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 13, 0.0);
  ASSERT_EQ(it, 13);
  // Steps: start, A·x0, z0, then per iteration A·p and z (the last iteration
  // ends at the limit test): 3 + 2·13 - 1 = 28 dcg calls -> one kick.
  EXPECT_EQ(kicks, 1);
  kicks = 0;
  std::fill(x.begin(), x.end(), 0.0);
  // 3 + 2·20 - 1 = 42 calls -> two kicks.
  kvSparseSolveCGJacobi(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 20, 0.0);
  EXPECT_EQ(kicks, 2);
  // With a null user pointer the same solve must add no kick. The counter is not reset, so the 2
  // expected afterwards is left from the previous run.
  progressInit(countKick, nullptr, 1000, 1);
  kvSparseSolveCGJacobi(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), tmp.data(), 20, 0.0);
  EXPECT_EQ(kicks, 2);
  progressReset();
}

TEST(MathStandIns, SymmetricProductAndDiagonalSolve) {
  System s = tridiagonal(5);
  std::vector<double> x = {1, 2, 3, 4, 5}, y(5), z(5);
  // Only the upper triangle is stored, yet the product must be that of the full matrix: the second
  // row gives −1·1 + 5·2 − 1·3 = 6, its first term coming from the mirrored entry.
  mkl_dcsrsymv("U", &s.n, s.a.data(), s.ia.data(), s.ja.data(), x.data(), y.data());
  const Eigen::VectorXd ref = s.full * Eigen::Map<Eigen::VectorXd>(x.data(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(y[i], ref[i]);
  const double alpha = 1.0;
  // The descriptor selects a non-unit diagonal solve with one-based indices, so off-diagonal
  // entries are ignored: the third value is 3 / 6 = 0.5. Row begins and ends are separate
  // arguments, hence ia and ia + 1.
  mkl_dcsrsv("N", &s.n, &alpha, "DLNF", s.a.data(), s.ja.data(), s.ia.data(), s.ia.data() + 1, x.data(), z.data());
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(z[i], x[i] / (4.0 + (i % 3)));
}
