// Transpose of one-based CSR matrices of 10^6 and 10^7 entries (ten random
// columns per row, rows stored in random order): the library's counting-sort
// transpose beside a transpose by one sort of packed 64-bit keys (column
// first, row second, with parallel pack and unpack loops) and Eigen's
// row-major transpose.

#include <benchmark/benchmark.h>

#include <Eigen/Sparse>
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "kvutils/sparseMatrixUtilities.h"

namespace {
constexpr int kPerRow = 10;

struct Matrix {
  int rows = 0, cols = 0;
  std::vector<float> values;
  std::vector<int> columns, rowStart;  // one-based
  std::vector<int> outer, inner;       // zero-based copies for Eigen
  explicit Matrix(int nnz) : rows(nnz / kPerRow), cols(nnz / kPerRow) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> col(1, cols);
    values.resize(nnz);
    columns.resize(nnz);
    rowStart.resize(rows + 1);
    for (int k = 0; k < nnz; ++k) {
      values[k] = (float)k;
      columns[k] = col(rng);
    }
    for (int r = 0; r <= rows; ++r) rowStart[r] = r * kPerRow + 1;
    outer = rowStart;
    inner = columns;
    for (int& v : outer) --v;
    for (int& v : inner) --v;
  }
};

const Matrix& matrix(int nnz) {
  static Matrix small(1000000), large(10000000);
  return nnz == 1000000 ? small : large;
}

// Outputs sized nnz + cols, as the library's callers allocate them.
struct Outputs {
  std::vector<float> values;
  std::vector<int> columns, rowStart;
  explicit Outputs(const Matrix& m)
      : values(m.values.size() + m.cols), columns(m.values.size() + m.cols), rowStart(m.cols + 1) {}
};

// The transpose by a sort of packed keys: (column << 24) | row is exact for
// sizes below 2^24, and the sorted positions carry the permutation.
void packedKeyTranspose(const Matrix& m, Outputs& o) {
  const int nnz = m.rowStart[m.rows] - 1;
  std::vector<int> row(nnz);
  for (int r = 0; r < m.rows; ++r) std::fill(row.begin() + m.rowStart[r] - 1, row.begin() + m.rowStart[r + 1] - 1, r + 1);
  std::vector<uint64_t> key(nnz);
#pragma omp parallel for schedule(static)
  for (int k = 0; k < nnz; ++k) key[k] = ((uint64_t)m.columns[k] << 24) | (uint64_t)row[k];
  std::vector<int> perm(nnz);
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) { return key[a] < key[b]; });
  std::vector<int> col(nnz);
#pragma omp parallel for schedule(static)
  for (int p = 0; p < nnz; ++p) {
    const uint64_t k = key[perm[p]];
    col[p] = (int)(k >> 24);
    row[p] = (int)(k & 0xFFFFFF);
  }
  int out = 0, p = 0;
  for (int c = 1; c <= m.cols; ++c) {
    o.rowStart[c - 1] = out + 1;
    if (p < nnz && col[p] == c) {
      for (; p < nnz && col[p] == c; ++p, ++out) {
        o.values[out] = m.values[perm[p]];
        o.columns[out] = row[p];
      }
    } else {
      o.values[out] = 0.0f;
      o.columns[out++] = 1;
    }
  }
  o.rowStart[m.cols] = out + 1;
}

void BM_ScsrMTranspose(benchmark::State& state) {
  const Matrix& m = matrix((int)state.range(0));
  Outputs o(m);
  for (auto _ : state) {
    scsrMTranspose(m.values.data(), m.columns.data(), m.rowStart.data(), m.rows, m.cols, o.values.data(),
                   o.columns.data(), o.rowStart.data());
    benchmark::DoNotOptimize(o.values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PackedKeySortTranspose(benchmark::State& state) {
  const Matrix& m = matrix((int)state.range(0));
  Outputs o(m);
  for (auto _ : state) {
    packedKeyTranspose(m, o);
    benchmark::DoNotOptimize(o.values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EigenRowMajorTranspose(benchmark::State& state) {
  const Matrix& m = matrix((int)state.range(0));
  Eigen::Map<const Eigen::SparseMatrix<float, Eigen::RowMajor>> a(m.rows, m.cols, (int)m.values.size(),
                                                                   m.outer.data(), m.inner.data(), m.values.data());
  Eigen::SparseMatrix<float, Eigen::RowMajor> t;
  for (auto _ : state) {
    t = a.transpose();
    benchmark::DoNotOptimize(t.valuePtr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
}  // namespace

BENCHMARK(BM_ScsrMTranspose)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedKeySortTranspose)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenRowMajorTranspose)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
