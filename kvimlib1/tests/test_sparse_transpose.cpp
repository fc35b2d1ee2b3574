// Transpose of one-based CSR matrices: small cases, the size limits, bit-exact
// values, and random matrices against Eigen's transpose and back again.

#include <gtest/gtest.h>

#include <Eigen/Sparse>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kvutils/sparseMatrixUtilities.h"

namespace {
// A one-based CSR matrix.
struct Csr {
  int rows = 0, cols = 0;
  std::vector<float> values;
  std::vector<int> columns;
  std::vector<int> rowStart{1};
};

// Builds a matrix from rows of (column, value) in stored order.
Csr fromRows(int cols, const std::vector<std::vector<std::pair<int, float>>>& rows) {
  Csr m;
  m.rows = (int)rows.size();
  m.cols = cols;
  for (const auto& row : rows) {
    for (const auto& e : row) {
      m.columns.push_back(e.first);
      m.values.push_back(e.second);
    }
    m.rowStart.push_back((int)m.values.size() + 1);
  }
  return m;
}

int emptyColumns(const Csr& m) {
  std::vector<bool> used(m.cols + 1, false);
  for (int c : m.columns) used[c] = true;
  return (int)std::count(used.begin() + 1, used.end(), false);
}

// Transposes into outputs sized exactly nnz + E (heap vectors, so an
// AddressSanitizer build sees any write past them).
Csr transpose(const Csr& m, int* rc = nullptr) {
  Csr t;
  t.rows = m.cols;
  t.cols = m.rows;
  const size_t n = m.values.size() + emptyColumns(m);
  t.values.assign(n, -7.0f);
  t.columns.assign(n, -7);
  t.rowStart.assign(m.cols + 1, -7);
  const int r = scsrMTranspose(m.values.data(), m.columns.data(), m.rowStart.data(), m.rows, m.cols,
                               t.values.data(), t.columns.data(), t.rowStart.data());
  if (rc) *rc = r;
  return t;
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
  std::vector<uint32_t> b;
  for (float f : v) b.push_back(bits(f));
  return b;
}

struct TransposeCase {
  const char* name;
  Csr in;
  std::vector<float> values;
  std::vector<int> columns, rowStart;
};
void PrintTo(const TransposeCase& c, std::ostream* os) { *os << c.name; }

class SparseTransposeCases : public ::testing::TestWithParam<TransposeCase> {};

TEST_P(SparseTransposeCases, GiveTheExpectedMatrix) {
  const TransposeCase& c = GetParam();
  int rc = -9;
  const Csr t = transpose(c.in, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(bitsOf(t.values), bitsOf(c.values));
  EXPECT_EQ(t.columns, c.columns);
  EXPECT_EQ(t.rowStart, c.rowStart);
}

const float kNaN = [] {
  const uint32_t u = 0x7fa00123u;  // a signalling NaN with a payload
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}();

INSTANTIATE_TEST_SUITE_P(
    Small, SparseTransposeCases,
    ::testing::Values(
        // No stored entry: every column becomes a row holding one 0.0.
        TransposeCase{"NoEntriesThreeColumns", fromRows(3, {{}, {}}), {0, 0, 0}, {1, 1, 1}, {1, 2, 3, 4}},
        TransposeCase{"NoColumns", fromRows(0, {{}, {}}), {}, {}, {1}},
        // Rows stored in descending column order still give sorted rows.
        TransposeCase{"DescendingColumns",
                      fromRows(3, {{{3, 1.5f}, {1, 2.5f}}, {{2, 3.5f}, {1, 4.5f}}, {{3, 5.5f}}}),
                      {2.5f, 4.5f, 3.5f, 1.5f, 5.5f},
                      {1, 2, 2, 1, 3},
                      {1, 3, 4, 6}},
        // Two entries at one position stay adjacent, in input order; column
        // 1 is empty and gets its 0.0.
        TransposeCase{"DuplicatesStayAdjacent",
                      fromRows(2, {{{2, 1.0f}, {2, 2.0f}}, {{2, 3.0f}}}),
                      {0.0f, 1.0f, 2.0f, 3.0f},
                      {1, 1, 1, 2},
                      {1, 2, 5}},
        // Values are copied bit for bit.
        TransposeCase{"ValuesBitForBit",
                      fromRows(2, {{{2, -0.0f}, {1, kNaN}}, {{1, std::numeric_limits<float>::denorm_min()}}}),
                      {kNaN, std::numeric_limits<float>::denorm_min(), -0.0f},
                      {1, 2, 1},
                      {1, 3, 4}}),
    [](const ::testing::TestParamInfo<TransposeCase>& i) { return std::string(i.param.name); });

// Matrices of 10,000,000 or more rows or columns (or negative sizes) are
// refused before anything is read past the sizes: the row starts here hold
// one element, and the outputs stay as they were.
TEST(SparseTranspose, RefusesOversizedMatricesWritingNothing) {
  const int sizes[][2] = {{10000000, 5}, {5, 10000000}, {INT32_MAX, 1}, {-1, 3}, {3, -1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
    const int rowStart[1] = {1};
    float outValues[2] = {-7.0f, -7.0f};
    int outColumns[2] = {-7, -7}, outRowStart[2] = {-7, -7};
    EXPECT_EQ(scsrMTranspose(nullptr, nullptr, rowStart, s[0], s[1], outValues, outColumns, outRowStart), -1);
    EXPECT_EQ(outValues[0], -7.0f);
    EXPECT_EQ(outColumns[0], -7);
    EXPECT_EQ(outRowStart[0], -7);
  }
}

// 9,999,999 rows and, separately, 9,999,999 columns pass, and the few
// entries come back exactly (rows at both ends of the range).
TEST(SparseTranspose, LargestAcceptedSizesAreExact) {
  const int big = 9999999;
  {
    Csr m;
    m.rows = big;
    m.cols = 2;
    m.rowStart.assign((size_t)big + 1, 1);
    m.values = {1.0f, 2.0f, 3.0f};
    m.columns = {2, 1, 2};
    // Row 1 holds (1, 2); row 9,999,999 holds (9999999, 1) and (9999999, 2).
    for (int r = 1; r <= big; ++r) m.rowStart[r] = r < big ? 2 : 4;
    int rc = -9;
    const Csr t = transpose(m, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(t.values, (std::vector<float>{2.0f, 1.0f, 3.0f}));
    EXPECT_EQ(t.columns, (std::vector<int>{big, 1, big}));
    EXPECT_EQ(t.rowStart, (std::vector<int>{1, 2, 4}));
  }
  {
    Csr m = fromRows(big, {{{big, 4.0f}, {1, 5.0f}}});
    int rc = -9;
    const Csr t = transpose(m, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(t.values.size(), (size_t)big);
    EXPECT_EQ(t.values[0], 5.0f);
    EXPECT_EQ(t.values[big - 1], 4.0f);
    EXPECT_EQ(t.values[1], 0.0f);
    EXPECT_EQ(t.columns[big - 1], 1);
    EXPECT_EQ(t.rowStart[1], 2);
    EXPECT_EQ(t.rowStart[big], big + 1);
  }
}

// A random matrix with empty rows, empty columns and repeated positions,
// rows stored in random column order.
Csr randomMatrix(std::mt19937& rng) {
  std::uniform_int_distribution<int> side(1, 40), pct(0, 99);
  Csr m;
  m.rows = side(rng);
  m.cols = side(rng);
  const int density = pct(rng) % 30 + 1;
  std::uniform_int_distribution<int> col(1, m.cols);
  std::uniform_real_distribution<float> val(-100.0f, 100.0f);
  for (int r = 0; r < m.rows; ++r) {
    if (pct(rng) < 20) {  // an empty row
      m.rowStart.push_back((int)m.values.size() + 1);
      continue;
    }
    for (int c = 1; c <= m.cols; ++c)
      if (pct(rng) < density) {
        m.columns.push_back(c);
        m.values.push_back(val(rng));
        if (pct(rng) < 10) {  // the same position once more
          m.columns.push_back(c);
          m.values.push_back(val(rng));
        }
      }
    // Shuffle the row's entries.
    const size_t b = m.rowStart.back() - 1, e = m.values.size();
    for (size_t i = e; i > b + 1; --i) {
      const size_t j = b + std::uniform_int_distribution<size_t>(0, i - 1 - b)(rng);
      std::swap(m.columns[i - 1], m.columns[j]);
      std::swap(m.values[i - 1], m.values[j]);
    }
    m.rowStart.push_back((int)m.values.size() + 1);
  }
  return m;
}

// Eigen's storage-order change is a counting sort that keeps repeated
// entries apart, so its row-major transpose matches entry for entry once the
// 0.0 rows of empty columns are taken out.
TEST(SparseTranspose, RandomMatricesMatchEigensTranspose) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const Csr m = randomMatrix(rng);
    const int nnz = (int)m.values.size();
    std::vector<int> outer(m.rowStart), inner(m.columns);
    for (int& v : outer) --v;
    for (int& v : inner) --v;
    Eigen::Map<const Eigen::SparseMatrix<float, Eigen::RowMajor>> a(m.rows, m.cols, nnz, outer.data(), inner.data(),
                                                                     m.values.data());
    const Eigen::SparseMatrix<float, Eigen::RowMajor> et = a.transpose();

    int rc = -9;
    const Csr t = transpose(m, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(t.rowStart[0], 1);
    ASSERT_EQ(t.rowStart[m.cols], (int)t.values.size() + 1);
    for (int r = 0; r < m.cols; ++r) {
      const int b = t.rowStart[r] - 1, e = t.rowStart[r + 1] - 1;
      const int eb = et.outerIndexPtr()[r], ee = et.outerIndexPtr()[r + 1];
      if (eb == ee) {
        ASSERT_EQ(e - b, 1) << "row " << r;
        EXPECT_EQ(bits(t.values[b]), bits(0.0f));
        EXPECT_EQ(t.columns[b], 1);
        continue;
      }
      ASSERT_EQ(e - b, ee - eb) << "row " << r;
      for (int k = 0; k < e - b; ++k) {
        EXPECT_EQ(t.columns[b + k], et.innerIndexPtr()[eb + k] + 1);
        EXPECT_EQ(bits(t.values[b + k]), bits(et.valuePtr()[eb + k]));
      }
    }
  }
}

// Transposing twice gives back the input with its rows stably sorted by
// column, plus the 0.0 entries the passes add: an empty column c of the input
// comes back as a 0.0 at row 1, column c, and a row that is then still empty
// holds one 0.0 in column 1.
TEST(SparseTranspose, TwiceGivesBackTheSortedInput) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const Csr m = randomMatrix(rng);
    std::vector<std::vector<std::pair<int, float>>> rows(m.rows);
    std::vector<bool> used(m.cols + 1, false);
    for (int r = 0; r < m.rows; ++r)
      for (int k = m.rowStart[r] - 1; k < m.rowStart[r + 1] - 1; ++k) {
        rows[r].push_back({m.columns[k], m.values[k]});
        used[m.columns[k]] = true;
      }
    for (int c = 1; c <= m.cols; ++c)
      if (!used[c]) rows[0].push_back({c, 0.0f});
    for (auto& row : rows) {
      std::stable_sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      if (row.empty()) row.push_back({1, 0.0f});
    }
    const Csr expected = fromRows(m.cols, rows);

    const Csr back = transpose(transpose(m));
    EXPECT_EQ(back.rowStart, expected.rowStart);
    EXPECT_EQ(back.columns, expected.columns);
    EXPECT_EQ(bitsOf(back.values), bitsOf(expected.values));
  }
}
}  // namespace
