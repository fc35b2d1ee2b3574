#include "kvutils/sparseMatrixUtilities.h"

#include <cassert>
#include <climits>
#include <cstdint>

namespace {
// Largest row or column count the transpose accepts, plus one.
constexpr int kMaxSide = 10000000;

#ifndef NDEBUG
bool wellFormed(const int* columns, const int* rowStart, int rows, int cols) {
  if (rowStart[0] != 1) return false;
  for (int r = 0; r < rows; ++r)
    if (rowStart[r + 1] < rowStart[r]) return false;
  for (int k = 0; k < rowStart[rows] - 1; ++k)
    if (columns[k] < 1 || columns[k] > cols) return false;
  return true;
}
#endif
}  // namespace

// A counting sort by column: the entries are scattered in input order, so
// the rows within each output row ascend and duplicates stay adjacent. The
// output row starts serve as the counters, so no working memory is needed.
int scsrMTranspose(const float* values, const int* columns, const int* rowStart, int rows, int cols,
                   float* outValues, int* outColumns, int* outRowStart) {
  if (rows < 0 || cols < 0 || rows >= kMaxSide || cols >= kMaxSide) return -1;
  assert(wellFormed(columns, rowStart, rows, cols));
  const int nnz = rowStart[rows] - 1;
  // The result holds at most nnz + cols entries, and its last row start
  // (entries + 1) must fit an int.
  if ((int64_t)nnz + cols > (int64_t)INT_MAX - 1) return -1;

  // Entries per column c (one-based) into outRowStart[c].
  for (int c = 0; c <= cols; ++c) outRowStart[c] = 0;
  for (int k = 0; k < nnz; ++k) ++outRowStart[columns[k]];

  // outRowStart[c] becomes the zero-based position of column c's first
  // entry; an empty column gets its 0.0 now and points past it.
  int next = 0;
  for (int c = 1; c <= cols; ++c) {
    const int count = outRowStart[c];
    if (count == 0) {
      outValues[next] = 0.0f;
      outColumns[next] = 1;
      outRowStart[c] = ++next;
    } else {
      outRowStart[c] = next;
      next += count;
    }
  }

  // Scatter row by row; each counter ends at its column's end, which is the
  // zero-based start of the next output row.
  for (int r = 0; r < rows; ++r) {
    for (int k = rowStart[r] - 1; k < rowStart[r + 1] - 1; ++k) {
      const int p = outRowStart[columns[k]]++;
      outValues[p] = values[k];
      outColumns[p] = r + 1;
    }
  }
  for (int c = 1; c <= cols; ++c) ++outRowStart[c];
  outRowStart[0] = 1;
  return 0;
}
