// Preconditioned conjugate gradients on a five-point Poisson system of
// 1,000,000 unknowns (100 iterations), beside Eigen's solver with a diagonal
// preconditioner.

#include <benchmark/benchmark.h>

#include <Eigen/Sparse>
#include <vector>

#include "kvutils/SparseSolve.h"

namespace {
constexpr int kSide = 1000, kN = kSide * kSide, kIter = 100;

// Holds the same symmetric matrix twice: a, ia and ja keep the diagonal and upper triangle in
// one-based CSR form, while full keeps both triangles for Eigen.
struct Poisson {
  std::vector<double> a, b;
  std::vector<int> ia, ja;
  Eigen::SparseMatrix<double> full;
  Poisson() {
    ia.reserve(kN + 1);
    std::vector<Eigen::Triplet<double>> t;
    for (int i = 0; i < kN; ++i) {
      const int x = i % kSide, y = i / kSide;
      // Taken before the row's entries are added, so it is the one-based position of the diagonal.
      // Row 0 has three entries, which makes ia[0] 1 and ia[1] 4.
      ia.push_back((int)a.size() + 1);
      // Slightly more than the sum of the at most four neighbours of -1, so the matrix is strictly
      // diagonally dominant and positive definite, as conjugate gradients need.
      a.push_back(4.01);
      ja.push_back(i + 1);
      t.emplace_back(i, i, 4.01);
      // The last column has no right neighbour; without this test it would be linked to the start
      // of the next row.
      if (x + 1 < kSide) {
        a.push_back(-1.0);
        ja.push_back(i + 2);
        t.emplace_back(i, i + 1, -1.0);
        t.emplace_back(i + 1, i, -1.0);
      }
      if (y + 1 < kSide) {
        a.push_back(-1.0);
        ja.push_back(i + kSide + 1);
        t.emplace_back(i, i + kSide, -1.0);
        t.emplace_back(i + kSide, i, -1.0);
      }
    }
    // The closing entry marks the end of the last row.
    ia.push_back((int)a.size() + 1);
    b.assign(kN, 1.0);
    full.resize(kN, kN);
    full.setFromTriplets(t.begin(), t.end());
  }
};

const Poisson& system() {
  static Poisson p;
  return p;
}

void BM_SparseSolveCGJacobi(benchmark::State& state) {
  const Poisson& system0 = system();
  Poisson p = system0;
  std::vector<double> x(kN), tmp(4 * (size_t)kN);
  for (auto _ : state) {
    // Each iteration must start from zero, or it would continue from the previous solution.
    std::fill(x.begin(), x.end(), 0.0);
    kvSparseSolveCGJacobi(kN, p.a.data(), p.ia.data(), p.ja.data(), p.b.data(), x.data(), tmp.data(), kIter, 0.0);
  }
}
BENCHMARK(BM_SparseSolveCGJacobi)->Unit(benchmark::kMillisecond);

void BM_EigenCGDiagonal(benchmark::State& state) {
  const Poisson& p = system();
  Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                           Eigen::DiagonalPreconditioner<double>>
      cg;
  cg.setMaxIterations(kIter);
  // With zero tolerance Eigen goes on to the iteration limit, so the amount of work is fixed.
  cg.setTolerance(0.0);
  cg.compute(p.full);
  const Eigen::VectorXd b = Eigen::VectorXd::Ones(kN);
  for (auto _ : state) {
    Eigen::VectorXd x = cg.solve(b);
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_EigenCGDiagonal)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
