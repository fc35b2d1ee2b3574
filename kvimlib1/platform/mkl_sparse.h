#pragma once
// Sparse matrix products of the math-library stand-in, over Eigen. Matrices
// are single-precision three-array CSR with one-based row starts and column
// numbers.

// C = A·B, A m × n, B n × k (trans "N"; any other value is refused with info
// -1). request 0: computes C into (c, jc, ic) within nnzmax entries, columns
// ascending in each row; info 0 when done, else the one-based row of C where
// the entries passed nnzmax (the rows before it are written). sort is
// ignored. The product is structural: entries that come out 0 are kept.
void MKL_SCSRMULTCSR(const char* trans, const int* request, const int* sort, const int* m, const int* n,
                     const int* k, const float* a, const int* ja, const int* ia, const float* b, const int* jb,
                     const int* ib, float* c, int* jc, int* ic, const int* nnzmax, int* info);

// y = A·x for the m rows of A (transa "N"; A may have more columns than
// rows, x holds one value per column). transa "T" gives y = Aᵀ·x for a
// square A of m rows.
void MKL_SCSRGEMV(const char* transa, const int* m, const float* a, const int* ia, const int* ja, const float* x,
                  float* y);

// Test hook: the next n products report that their capacity ran out at row
// 1 (info 1, nothing written).
void kvPlatformFailNextProducts(int n);
