// Sparse products of the math-library stand-in: C = A·B within a capacity,
// and the matrix-vector product, against dense products.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "platform/mkl_sparse.h"

namespace {
struct Csr {
  int rows, cols;
  std::vector<float> a;
  std::vector<int> ia{1}, ja;
  Eigen::MatrixXf dense;
};

// A random sparse matrix; stored zeros are kept as entries.
Csr randomCsr(int rows, int cols, std::mt19937& rng, int pct) {
  std::uniform_int_distribution<int> d(0, 99);
  std::uniform_real_distribution<float> v(-2, 2);
  Csr m{rows, cols, {}, {1}, {}, Eigen::MatrixXf::Zero(rows, cols)};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c)
      if (d(rng) < pct) {
        const float x = d(rng) < 10 ? 0.0f : v(rng);
        m.a.push_back(x);
        m.ja.push_back(c + 1);
        m.dense(r, c) = x;
      }
    m.ia.push_back((int)m.a.size() + 1);
  }
  return m;
}

int multiply(const Csr& A, const Csr& B, int capacity, std::vector<float>& c, std::vector<int>& jc,
             std::vector<int>& ic, const char* trans = "N") {
  c.assign(capacity + 1, -9);  // one spare entry that must stay untouched
  jc.assign(capacity + 1, -9);
  ic.assign(A.rows + 1, -9);
  const int request = 0, sort = 0;
  int info = -5;
  MKL_SCSRMULTCSR(trans, &request, &sort, &A.rows, &A.cols, &B.cols, A.a.data(), A.ja.data(), A.ia.data(),
                  B.a.data(), B.ja.data(), B.ia.data(), c.data(), jc.data(), ic.data(), &capacity, &info);
  return info;
}
}  // namespace

TEST(PlatformSparse, ProductMatchesDenseWithAscendingColumns) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    const Csr A = randomCsr(7 + trial % 5, 9, rng, 30), B = randomCsr(9, 6 + trial % 4, rng, 30);
    std::vector<float> c;
    std::vector<int> jc, ic;
    ASSERT_EQ(multiply(A, B, 1000, c, jc, ic), 0);
    ASSERT_EQ(ic[0], 1);
    const Eigen::MatrixXf expected = A.dense * B.dense;
    Eigen::MatrixXf got = Eigen::MatrixXf::Zero(A.rows, B.cols);
    for (int r = 0; r < A.rows; ++r)
      for (int q = ic[r] - 1; q < ic[r + 1] - 1; ++q) {
        if (q > ic[r] - 1) {
          EXPECT_LT(jc[q - 1], jc[q]);
        }
        got(r, jc[q] - 1) += c[q];
      }
    EXPECT_LT((got - expected).cwiseAbs().maxCoeff(), 1e-5f);
  }
}

// Entries that come out 0 are kept: a stored 0 in A still gives its row of C
// the pattern of B's row.
TEST(PlatformSparse, ProductIsStructural) {
  Csr A{1, 2, {0.0f, 0.0f}, {1, 3}, {1, 2}, Eigen::MatrixXf::Zero(1, 2)};
  Csr B{2, 3, {1, 2, 3}, {1, 3, 4}, {1, 3, 2}, {}};
  std::vector<float> c;
  std::vector<int> jc, ic;
  ASSERT_EQ(multiply(A, B, 10, c, jc, ic), 0);
  EXPECT_EQ(ic[1] - ic[0], 3);
  EXPECT_EQ((std::vector<int>(jc.begin(), jc.begin() + 3)), (std::vector<int>{1, 2, 3}));
}

// A capacity too small stops at the one-based row where it ran out; an
// injected failure reports row 1; a transposed product is refused.
TEST(PlatformSparse, ProductCapacityAndRefusals) {
  Csr I3{3, 3, {1, 1, 1}, {1, 2, 3, 4}, {1, 2, 3}, {}};
  std::vector<float> c;
  std::vector<int> jc, ic;
  EXPECT_EQ(multiply(I3, I3, 2, c, jc, ic), 3);
  EXPECT_EQ(ic[0], 1);
  EXPECT_EQ(ic[1], 2);
  EXPECT_EQ(c[2], -9.0f);  // nothing past the capacity
  kvPlatformFailNextProducts(1);
  EXPECT_EQ(multiply(I3, I3, 10, c, jc, ic), 1);
  EXPECT_EQ(multiply(I3, I3, 10, c, jc, ic), 0);
  EXPECT_EQ(multiply(I3, I3, 10, c, jc, ic, "T"), -1);
}

// y = A·x over the rows of a wide matrix; "T" for a square one.
TEST(PlatformSparse, MatrixVectorProducts) {
  std::mt19937 rng(5);
  const Csr wide = randomCsr(4, 11, rng, 40);
  Eigen::VectorXf x = Eigen::VectorXf::Random(11), y(4);
  int m = 4;
  MKL_SCSRGEMV("N", &m, wide.a.data(), wide.ia.data(), wide.ja.data(), x.data(), y.data());
  EXPECT_LT((y - wide.dense * x).cwiseAbs().maxCoeff(), 1e-5f);

  const Csr square = randomCsr(6, 6, rng, 40);
  Eigen::VectorXf xs = Eigen::VectorXf::Random(6), ys(6);
  m = 6;
  MKL_SCSRGEMV("T", &m, square.a.data(), square.ia.data(), square.ja.data(), xs.data(), ys.data());
  EXPECT_LT((ys - square.dense.transpose() * xs).cwiseAbs().maxCoeff(), 1e-5f);
}
