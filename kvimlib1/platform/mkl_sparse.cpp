/*
 * Converts one-based CSR arrays to zero-based indexing and multiplies them. The matrix product
 * copies both operands into Eigen matrices and writes the result back one-based, row by row; the
 * vector product reads the caller's arrays directly. A process-wide counter can make coming matrix
 * products fail before they touch any output.
 */
#include "platform/mkl_sparse.h"

#include <Eigen/Sparse>
#include <algorithm>
#include <atomic>
#include <vector>

namespace {
std::atomic<int> g_failProducts{0};

using RowMatrix = Eigen::SparseMatrix<float, Eigen::RowMajor>;

// A row-major copy of a one-based CSR matrix of the given size.
RowMatrix load(int rows, int cols, const float* a, const int* ja, const int* ia) {
  // One-based row starts end at the entry count plus one: ia = {1, 3, 4} means 3 entries and
  // becomes outer = {0, 2, 3}.
  const int nnz = ia[rows] - 1;
  std::vector<int> outer(ia, ia + rows + 1), inner(ja, ja + nnz);
  for (int& v : outer) --v;
  for (int& v : inner) --v;
  // The map only refers to the local vectors; returning a RowMatrix by value copies the data
  // before they are destroyed.
  return Eigen::Map<const RowMatrix>(rows, cols, nnz, outer.data(), inner.data(), a);
}
}  // namespace

void kvPlatformFailNextProducts(int n) { g_failProducts = n < 0 ? 0 : n; }

void MKL_SCSRMULTCSR(const char* trans, const int* request, const int* /*sort*/, const int* m, const int* n,
                     const int* k, const float* a, const int* ja, const int* ia, const float* b, const int* jb,
                     const int* ib, float* c, int* jc, int* ic, const int* nnzmax, int* info) {
  if ((*trans != 'N' && *trans != 'n') || *request != 0 || *m < 0 || *n < 0 || *k < 0) {
    *info = -1;
    return;
  }
  int pending = g_failProducts.load();
  // A failed exchange reloads pending, so concurrent calls each take a separate failure and the
  // counter never drops below 0. On success pending keeps its value from before the decrement,
  // hence the test below.
  while (pending > 0 && !g_failProducts.compare_exchange_weak(pending, pending - 1)) {
  }
  if (pending > 0) {
    *info = 1;
    return;
  }
  RowMatrix product = load(*m, *n, a, ja, ia) * load(*n, *k, b, jb, ib);
  product.makeCompressed();
  const int* outer = product.outerIndexPtr();
  const int* inner = product.innerIndexPtr();
  const float* values = product.valuePtr();
  int written = 0;
  for (int r = 0; r < *m; ++r) {
    const int begin = outer[r], end = outer[r + 1];
    // Tested before the row is copied, so a row that does not fit leaves nothing of itself in the
    // output.
    if ((int64_t)written + (end - begin) > *nnzmax) {
      *info = r + 1;
      return;
    }
    ic[r] = written + 1;
    for (int q = begin; q < end; ++q, ++written) {
      jc[written] = inner[q] + 1;
      c[written] = values[q];
    }
    // Columns ascending within the row, whatever order the product left.
    if (!std::is_sorted(jc + ic[r] - 1, jc + written)) {
      std::vector<std::pair<int, float>> row;
      for (int q = ic[r] - 1; q < written; ++q) row.emplace_back(jc[q], c[q]);
      std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t i = 0; i < row.size(); ++i) {
        jc[ic[r] - 1 + i] = row[i].first;
        c[ic[r] - 1 + i] = row[i].second;
      }
    }
  }
  ic[*m] = written + 1;
  *info = 0;
}

void MKL_SCSRGEMV(const char* transa, const int* m, const float* a, const int* ia, const int* ja, const float* x,
                  float* y) {
  const int rows = *m;
  if (*transa == 'T' || *transa == 't') {
    // Rows of A scatter into shared elements of y, so y is cleared first and the loop stays on one
    // thread.
    for (int i = 0; i < rows; ++i) y[i] = 0.0f;
    for (int i = 0; i < rows; ++i)
      for (int q = ia[i] - 1; q < ia[i + 1] - 1; ++q) y[ja[q] - 1] += a[q] * x[i];
    return;
  }
#pragma omp parallel for schedule(static)
  for (int i = 0; i < rows; ++i) {
    float s = 0.0f;
    for (int q = ia[i] - 1; q < ia[i + 1] - 1; ++q) s += a[q] * x[ja[q] - 1];
    y[i] = s;
  }
}
