// Sparse direct solver stand-in (symmetric, upper CSR) against dense Eigen
// solves, with its perturbation, refinement and error codes; and the 3×3
// inverse.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <limits>
#include <random>
#include <vector>

#include "platform/ipp_core.h"
#include "platform/ipp_matrix.h"
#include "platform/mkl_core.h"
#include "platform/mkl_pardiso.h"

namespace {
// A symmetric matrix as its one-based upper CSR, with the dense form.
template <typename T>
struct Upper {
  int n = 0;
  std::vector<T> a;
  std::vector<int> ia{1}, ja;
  Eigen::MatrixXd dense;
};

template <typename T>
Upper<T> fromDense(const Eigen::MatrixXd& m) {
  Upper<T> u;
  u.n = (int)m.rows();
  u.dense = m;
  for (int r = 0; r < u.n; ++r) {
    for (int c = r; c < u.n; ++c)
      if (m(r, c) != 0 || c == r) {
        u.a.push_back((T)m(r, c));
        u.ja.push_back(c + 1);
      }
    u.ia.push_back((int)u.a.size() + 1);
  }
  return u;
}

// Random sparse symmetric indefinite matrix with a dominant diagonal.
Eigen::MatrixXd randomSymmetric(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> v(-1, 1);
  std::uniform_int_distribution<int> pct(0, 99);
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
  for (int r = 0; r < n; ++r)
    for (int c = r + 1; c < n; ++c)
      if (pct(rng) < 30) m(r, c) = m(c, r) = v(rng);
  for (int r = 0; r < n; ++r) m(r, r) = (r % 2 ? -1 : 1) * (n + v(rng));
  return m;
}

// One solver run through the phases; returns the first non-zero error.
template <typename T>
struct SolverRun {
  void* pt[64] = {};
  int iparm[64] = {};
  int n, mtype = -2;
  int* order = nullptr;  // the elimination order passed as perm
  SolverRun(int n_, bool single) : n(n_) {
    iparm[0] = 1;
    iparm[5] = 1;
    iparm[7] = 2;
    iparm[9] = 8;
    iparm[27] = single ? 1 : 0;
  }
  int phase(int ph, const Upper<T>& u, T* b, T* x = nullptr, int nrhs = 1) {
    const int one = 1, msglvl = 0;
    int perm = 0, error = 0;
    pardiso(pt, &one, &one, &mtype, &ph, &n, u.a.data(), u.ia.data(), u.ja.data(), order ? order : &perm, &nrhs, iparm,
            &msglvl, b, x, &error);
    return error;
  }
  int all(const Upper<T>& u, T* b, T* x = nullptr, int nrhs = 1) {
    for (int ph : {11, 22, 33})
      if (int e = phase(ph, u, b, x, nrhs)) return e;
    return 0;
  }
  ~SolverRun() {
    int ph = -1, one = 1, error = 0, msglvl = 0;
    pardiso(pt, &one, &one, &mtype, &ph, &n, nullptr, nullptr, nullptr, nullptr, &one, iparm, &msglvl, nullptr,
            nullptr, &error);
  }
};
}  // namespace

// Float and double systems, two right-hand sides, the solution over b or into
// x: all agree with a dense solve.
TEST(PlatformPardiso, SolvesSymmetricSystemsLikeADenseSolve) {
  std::mt19937 rng(3);
  for (int n : {1, 5, 40, 300}) {  // 300: analysed supernodal, so LLᵀ meets the indefinite matrix first
    SCOPED_TRACE(n);
    const Eigen::MatrixXd m = randomSymmetric(n, rng);
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Random(n, 2);
    const Eigen::MatrixXd expected = m.fullPivLu().solve(rhs);
    {
      const Upper<float> u = fromDense<float>(m);
      std::vector<float> b(2 * n);
      for (int i = 0; i < 2 * n; ++i) b[i] = (float)rhs(i % n, i / n);
      SolverRun<float> run(n, true);
      ASSERT_EQ(run.all(u, b.data(), nullptr, 2), 0);
      for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(b[i], expected(i % n, i / n), 1e-5);
    }
    {
      const Upper<double> u = fromDense<double>(m);
      std::vector<double> b(n), x(n, -1);
      for (int i = 0; i < n; ++i) b[i] = rhs(i, 0);
      SolverRun<double> run(n, false);
      run.iparm[5] = 0;
      ASSERT_EQ(run.all(u, b.data(), x.data()), 0);
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(x[i], expected(i, 0), 1e-12);
        EXPECT_EQ(b[i], rhs(i, 0));  // b untouched
      }
    }
  }
}

// The couplings of a side × side grid whose rows start at first, each pixel
// with those up to two away in either direction (the matting systems'
// pattern), with random weights; rowSum gathers each row's weights.
static void addGridCoupling(int side, int first, std::mt19937& rng, std::vector<Eigen::Triplet<double>>& entries,
                            std::vector<double>& rowSum) {
  std::uniform_real_distribution<double> v(0.0, 0.04);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int dy = 0; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if ((dy == 0 && dx <= 0) || qx < 0 || qx >= side || qy >= side) continue;
          const int i = first + y * side + x, j = first + qy * side + qx;
          const double w = v(rng);
          entries.emplace_back(i, j, -w);
          rowSum[i] += w;
          rowSum[j] += w;
        }
}

// A symmetric matrix built from its entries (each pair given once) as its
// upper CSR, with the full sparse form for Eigen's solver.
template <typename T>
Upper<T> fromEntries(int n, const std::vector<Eigen::Triplet<double>>& entries, Eigen::SparseMatrix<double>& full) {
  std::vector<Eigen::Triplet<double>> both;
  for (const auto& e : entries) {
    both.push_back(e);
    if (e.row() != e.col()) both.emplace_back(e.col(), e.row(), e.value());
  }
  full.resize(n, n);
  full.setFromTriplets(both.begin(), both.end());
  Eigen::SparseMatrix<double, Eigen::RowMajor> upper = full.triangularView<Eigen::Upper>();
  Upper<T> u;
  u.n = n;
  for (int r = 0; r < n; ++r) {
    for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(upper, r); it; ++it) {
      u.a.push_back((T)it.value());
      u.ja.push_back((int)it.col() + 1);
    }
    u.ia.push_back((int)u.a.size() + 1);
  }
  return u;
}

// The double and the float system solved for rhs once on each thread count
// of the math library, into xd[i] and xf[i]; the count is restored.
void solveOnThreadCounts(const Upper<double>& ud, const Upper<float>& uf, const Eigen::VectorXd& rhs,
                         std::initializer_list<int> counts, std::vector<double>* xd, std::vector<float>* xf) {
  const int threads = mkl_get_max_threads(), n = ud.n;
  int run = 0;
  for (int count : counts) {
    mkl_set_num_threads(count);
    xd[run].assign(rhs.data(), rhs.data() + n);
    SolverRun<double> d(n, false);
    EXPECT_EQ(d.all(ud, xd[run].data()), 0) << count;
    xf[run].assign(rhs.data(), rhs.data() + n);
    SolverRun<float> f(n, true);
    EXPECT_EQ(f.all(uf, xf[run].data()), 0) << count;
    ++run;
  }
  mkl_set_num_threads(threads);
}

// Disconnected parts are solved apart: two grids large enough for a block
// of their own, an indefinite dense-ish part and many chains and lone rows
// pooled together, their rows shuffled through the matrix. The solution
// matches Eigen's LDLT of the whole matrix, in double and in float, and is
// the same to the bit on one thread and on several.
TEST(PlatformPardiso, DisconnectedPartsSolveApartOnAnyThreadCount) {
  std::mt19937 rng(11);
  std::vector<int> parts;  // part sizes
  for (int g = 0; g < 2; ++g) parts.push_back(70 * 70);
  parts.push_back(200);
  for (int c = 0; c < 40; ++c) parts.push_back(3);
  for (int c = 0; c < 25; ++c) parts.push_back(1);
  int n = 0;
  for (int p : parts) n += p;
  std::vector<int> place(n);  // the matrix row of each part row, in part order
  std::iota(place.begin(), place.end(), 0);
  std::shuffle(place.begin(), place.end(), rng);
  std::uniform_real_distribution<double> v(-1, 1);
  std::vector<Eigen::Triplet<double>> entries;
  const auto add = [&](int i, int j, double value) {
    const int a = std::min(place[i], place[j]), b = std::max(place[i], place[j]);
    entries.emplace_back(a, b, value);
  };
  int first = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const int size = parts[k];
    if (size == 70 * 70) {  // a five-point grid, positive definite
      for (int i = 0; i < size; ++i) {
        add(first + i, first + i, 4.2 + 0.1 * v(rng));
        if (i % 70 != 69) add(first + i, first + i + 1, -1);
        if (i + 70 < size) add(first + i, first + i + 70, -1);
      }
    } else if (size == 200) {  // indefinite, a dominant diagonal of both signs
      for (int i = 0; i < size; ++i) {
        add(first + i, first + i, (i % 2 ? -1 : 1) * (size + v(rng)));
        for (int j = i + 1; j < size; ++j)
          if (rng() % 4 == 0) add(first + i, first + j, v(rng));
      }
    } else {  // chains and lone rows
      for (int i = 0; i < size; ++i) {
        add(first + i, first + i, 2 + v(rng));
        if (i + 1 < size) add(first + i, first + i + 1, 0.5);
      }
    }
    first += size;
  }
  Eigen::SparseMatrix<double> full;
  const Upper<double> ud = fromEntries<double>(n, entries, full);
  const Upper<float> uf = fromEntries<float>(n, entries, full);
  Eigen::VectorXd rhs(n);
  for (int i = 0; i < n; ++i) rhs[i] = v(rng);
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> oracle(full);
  ASSERT_EQ(oracle.info(), Eigen::Success);
  const Eigen::VectorXd expected = oracle.solve(rhs);

  std::vector<double> xd[2];
  std::vector<float> xf[2];
  solveOnThreadCounts(ud, uf, rhs, {1, 4}, xd, xf);
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(xd[0][i], expected[i], 1e-10) << i;
    ASSERT_NEAR(xf[0][i], expected[i], 1e-4) << i;
  }
  EXPECT_EQ(0, std::memcmp(xd[0].data(), xd[1].data(), n * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(xf[0].data(), xf[1].data(), n * sizeof(float)));
}

// A grid coupled like the matting systems (every pixel with those within two
// rows and columns), large enough to be factorised on the supernodal tree's
// tasks: positive definite, and with a band of negative rows (indefinite,
// factorised again as LDLᵀ). Small residuals, in double and in float, and
// the same solution to the bit on 1, 2, 4 and 6 threads.
TEST(PlatformPardiso, LargeGridSystemsSolveAlikeOnEveryThreadCount) {
  const int side = 110, n = side * side;
  for (bool indefinite : {false, true}) {
    SCOPED_TRACE(indefinite ? "indefinite" : "positive definite");
    std::mt19937 rng(indefinite ? 5 : 4);
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<double> rowSum(n, 0.0);
    addGridCoupling(side, 0, rng, entries, rowSum);
    for (int i = 0; i < n; ++i) {
      const bool negative = indefinite && i / side >= 60 && i / side < 63;
      entries.emplace_back(i, i, negative ? -(rowSum[i] + 0.5) : rowSum[i] + 1e-3);
    }
    Eigen::SparseMatrix<double> full;
    const Upper<double> ud = fromEntries<double>(n, entries, full);
    const Upper<float> uf = fromEntries<float>(n, entries, full);
    Eigen::VectorXd rhs(n);
    for (int i = 0; i < n; ++i) rhs[i] = std::sin(0.01 * i) + 0.5;

    std::vector<double> xd[4];
    std::vector<float> xf[4];
    const int counts[4] = {1, 2, 4, 6};
    solveOnThreadCounts(ud, uf, rhs, {1, 2, 4, 6}, xd, xf);
    const Eigen::VectorXd xdv = Eigen::Map<const Eigen::VectorXd>(xd[0].data(), n);
    const Eigen::VectorXd xfv = Eigen::Map<const Eigen::VectorXf>(xf[0].data(), n).cast<double>();
    EXPECT_LT((full * xdv - rhs).lpNorm<Eigen::Infinity>(), 1e-9);
    EXPECT_LT((full * xfv - rhs).lpNorm<Eigen::Infinity>(), 1e-4);
    for (int run = 1; run < 4; ++run) {
      EXPECT_EQ(0, std::memcmp(xd[0].data(), xd[run].data(), n * sizeof(double))) << counts[run];
      EXPECT_EQ(0, std::memcmp(xf[0].data(), xf[run].data(), n * sizeof(float))) << counts[run];
    }
  }
}

// An elimination order given through perm (iparm[4] 1), on two uncoupled
// grids (two blocks, so each block takes its own rows' places): the
// solution agrees with the minimum-degree one; perm must be a permutation
// of the places 1..n, else -1.
TEST(PlatformPardiso, GivenEliminationOrderSolvesAlikeAndIsChecked) {
  const int side = 70, grid = side * side, n = 2 * grid;
  std::mt19937 rng(9);
  std::vector<Eigen::Triplet<double>> entries;
  std::vector<double> rowSum(n, 0.0);
  for (int g = 0; g < 2; ++g) addGridCoupling(side, g * grid, rng, entries, rowSum);
  for (int i = 0; i < n; ++i) entries.emplace_back(i, i, rowSum[i] + 1e-3);
  Eigen::SparseMatrix<double> full;
  const Upper<double> u = fromEntries<double>(n, entries, full);
  Eigen::VectorXd rhs(n);
  for (int i = 0; i < n; ++i) rhs[i] = std::cos(0.013 * i);

  std::vector<double> own(rhs.data(), rhs.data() + n);
  {
    SolverRun<double> run(n, false);
    ASSERT_EQ(run.all(u, own.data()), 0);
  }
  // Reversed, and the grids' rows interleaved.
  std::vector<int> reversed(n), interleaved(n);
  for (int i = 0; i < n; ++i) {
    reversed[i] = n - i;
    interleaved[i] = i < grid ? 2 * i + 1 : 2 * (i - grid) + 2;
  }
  for (std::vector<int>* order : {&reversed, &interleaved}) {
    std::vector<double> x(rhs.data(), rhs.data() + n);
    SolverRun<double> run(n, false);
    run.iparm[4] = 1;
    run.order = order->data();
    ASSERT_EQ(run.all(u, x.data()), 0);
    const Eigen::VectorXd xv = Eigen::Map<const Eigen::VectorXd>(x.data(), n);
    EXPECT_LT((full * xv - rhs).lpNorm<Eigen::Infinity>(), 1e-9);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(x[i], own[i], 1e-9 * (1 + std::fabs(own[i]))) << i;
  }
  std::vector<int> twice = reversed, zero = reversed, beyond = reversed;
  twice[5] = twice[6];
  zero[3] = 0;
  beyond[0] = n + 1;
  for (int* bad : {twice.data(), zero.data(), beyond.data(), (int*)nullptr}) {
    std::vector<double> x(rhs.data(), rhs.data() + n);
    SolverRun<double> run(n, false);
    run.iparm[4] = 1;
    run.order = bad;
    if (!bad) {
      // pardiso itself with a null perm.
      const int one = 1, msglvl = 0, ph = 11;
      int error = 0;
      pardiso(run.pt, &one, &one, &run.mtype, &ph, &n, u.a.data(), u.ia.data(), u.ja.data(), nullptr, &one, run.iparm,
              &msglvl, x.data(), nullptr, &error);
      EXPECT_EQ(error, -1);
      continue;
    }
    EXPECT_EQ(run.phase(11, u, x.data()), -1);
  }
}

// A row and column of zeros (a lone 0 on the diagonal) is solved through the
// perturbation; refinement against the unperturbed matrix keeps the other
// unknowns exact, and the steps taken are reported.
TEST(PlatformPardiso, ZeroRowSolvesThroughThePerturbation) {
  Eigen::MatrixXd m(3, 3);
  m << 4, 1, 0, 1, 3, 0, 0, 0, 0;
  const Upper<float> u = fromDense<float>(m);
  std::vector<float> b = {1, 2, 0};
  SolverRun<float> run(3, true);
  run.iparm[6] = 16;
  ASSERT_EQ(run.all(u, b.data()), 0);
  EXPECT_NEAR(b[0], 1.0 / 11, 1e-6);
  EXPECT_NEAR(b[1], 7.0 / 11, 1e-6);
  EXPECT_EQ(b[2], 0.0f);
  EXPECT_GE(run.iparm[6], 0);
  EXPECT_LE(run.iparm[6], 2);
}

// Error codes by cause; the handle is released by phase -1 in every case.
TEST(PlatformPardiso, ErrorCodes) {
  Eigen::MatrixXd m(2, 2);
  m << 2, 1, 1, 2;
  const Upper<float> good = fromDense<float>(m);
  std::vector<float> b = {1, 1};
  {
    Upper<float> lower = good;  // an entry below the diagonal
    lower.ja = {1, 1};
    lower.ia = {1, 2, 3};
    lower.a = {2, 1};
    SolverRun<float> run(2, true);
    EXPECT_EQ(run.phase(11, lower, b.data()), -1);
  }
  {
    Upper<float> unsorted = good;
    unsorted.ja = {2, 1, 2};
    SolverRun<float> run(2, true);
    EXPECT_EQ(run.phase(11, unsorted, b.data()), -1);
  }
  {
    SolverRun<float> run(2, true);
    EXPECT_EQ(run.phase(22, good, b.data()), -1);  // factorisation before analysis
    EXPECT_EQ(run.phase(11, good, b.data()), 0);
    EXPECT_EQ(run.phase(33, good, b.data()), -1);  // solve before factorisation
    run.mtype = 11;
    EXPECT_EQ(run.phase(22, good, b.data()), -1);  // other matrix types
  }
  {
    const Upper<float> zero = fromDense<float>(Eigen::MatrixXd::Zero(2, 2));
    SolverRun<float> run(2, true);
    EXPECT_EQ(run.phase(11, zero, b.data()), 0);
    EXPECT_EQ(run.phase(22, zero, b.data()), -4);
  }
  {
    Upper<float> infinite = good;  // a non-finite value gives a non-finite pivot
    infinite.a[1] = std::numeric_limits<float>::infinity();
    SolverRun<float> run(2, true);
    EXPECT_EQ(run.phase(11, infinite, b.data()), 0);
    EXPECT_EQ(run.phase(22, infinite, b.data()), -4);
  }
  {
    std::vector<float> nan = {1, std::numeric_limits<float>::quiet_NaN()};
    SolverRun<float> run(2, true);
    EXPECT_EQ(run.all(good, nan.data()), -1);
  }
  {
    SolverRun<float> run(2, true);
    kvPlatformFailNextAllocs(1);
    EXPECT_EQ(run.phase(11, good, b.data()), -2);
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(run.all(good, b.data()), 0);
  }
}

TEST(PlatformMatrix, Invert3x3) {
  const double m[3][4] = {{2, 0, 1, -9}, {1, 3, 0, -9}, {0, 1, 4, -9}};  // rows 32 bytes apart
  double inv[9];
  ASSERT_EQ(ippmInvert_m_64f_3x3(&m[0][0], 32, inv, 24), ippStsNoErr);
  Eigen::Matrix3d a;
  a << 2, 0, 1, 1, 3, 0, 0, 1, 4;
  const Eigen::Matrix3d expected = a.inverse();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inv[i], expected(i / 3, i % 3), 1e-15);

  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(ippmInvert_m_64f_3x3(singular, 24, untouched, 24), ippStsSingularErr);
  for (double v : untouched) EXPECT_EQ(v, 7);
  EXPECT_LT(ippmInvert_m_64f_3x3(nullptr, 24, inv, 24), 0);
  EXPECT_LT(ippmInvert_m_64f_3x3(singular, 16, inv, 24), 0);
}
