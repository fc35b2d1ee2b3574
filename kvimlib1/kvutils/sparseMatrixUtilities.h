#pragma once
// Utilities on sparse matrices in the math library's convention: compressed
// sparse rows (CSR), single-precision values, one-based row starts and column
// numbers.

// Transposes the rows × cols matrix (values, columns, rowStart) into the
// cols × rows matrix (outValues, outColumns, outRowStart). Within every output
// row the columns ascend; entries stored twice at one position stay next to
// each other, in input order. Values are copied bit for bit. An input column
// without entries becomes an output row holding one 0.0 in column 1, so the
// result has no empty row: the outputs receive nnz + E entries (E empty
// columns; nnz + cols always suffices) and cols + 1 row starts, with
// outRowStart[cols] = entry count + 1.
//
// Returns 0, or -1 with nothing written when rows or cols is negative or
// 10,000,000 or more, or when nnz + cols + 1 would not fit an int.
// The input is trusted (row starts from 1, never decreasing; columns in
// 1..cols); debug builds assert it.
int scsrMTranspose(const float* values, const int* columns, const int* rowStart, int rows, int cols,
                   float* outValues, int* outColumns, int* outRowStart);
