// One weighted-least-squares smoothing pass on 1024 x 512 (30 iterations),
// beside a direct sparse solve of the same system with Eigen.

#include <benchmark/benchmark.h>

#include <Eigen/Sparse>
#include <random>

#include "kvenhlib/SharpenDetailState.h"

namespace {
// Times the iterative smoothing pass against a direct factorisation of the system that the pass
// builds. The direct benchmark runs the pass once to fill the state's matrix and right-hand side,
// then converts the matrix for Eigen. Fixed seeds give both benchmarks the same planes.
void randomise(GIMG<float>& p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.row(y)[x] = u(rng);
}

void BM_DetailPass(benchmark::State& state) {
  SharpenDetailState s;
  GIMG<float> a(1024, 512), t(1024, 512), b(1024, 512);
  for (auto _ : state) {
    // Refilling outside the timing gives each pass the same input, whatever the last one left in
    // the planes.
    state.PauseTiming();
    randomise(a, 1);
    randomise(t, 2);
    randomise(b, 3);
    state.ResumeTiming();
    s.detailPass(a, t, b, 0.5f, 1.2f, true, 30);
  }
}
BENCHMARK(BM_DetailPass)->Unit(benchmark::kMillisecond);

void BM_EigenDirectSolve(benchmark::State& state) {
  SharpenDetailState s;
  GIMG<float> a(1024, 512), t(1024, 512), b(1024, 512);
  randomise(a, 1);
  randomise(t, 2);
  randomise(b, 3);
  s.detailPass(a, t, b, 0.5f, 1.2f, true, 1);  // builds the matrix
  const int n = s.pixelCount;
  std::vector<Eigen::Triplet<double>> trip;
  // Row starts and columns count from 1, hence the subtractions: a row start of 1 means k = 0.
  for (int i = 0; i < n; ++i)
    for (int k = s.csrRows[i] - 1; k < s.csrRows[i + 1] - 1; ++k) {
      const int j = s.csrColumns[k] - 1;
      trip.emplace_back(i, j, s.csrValues[k]);
      // Only one triangle is stored, so off-diagonal entries are mirrored. Mirroring the diagonal
      // would double it, since setFromTriplets sums duplicates.
      if (j != i) trip.emplace_back(j, i, s.csrValues[k]);
    }
  Eigen::SparseMatrix<double> m(n, n);
  m.setFromTriplets(trip.begin(), trip.end());
  // A view of the state's memory, so s must stay alive and unchanged.
  const Eigen::Map<Eigen::VectorXd> rhs(s.input, n);
  for (auto _ : state) {
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(m);
    Eigen::VectorXd x = ldlt.solve(rhs);
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_EigenDirectSolve)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
