#pragma once

#include <cstddef>
// Thread control of the math-library and OpenMP run-time stand-ins.

void mkl_set_num_threads(int n);
int mkl_get_max_threads();
void MKL_Free_Buffers();
void kmp_set_warnings_off();
void kmp_set_defaults(const char* settings);

// Aligned block of `bytes` bytes (alignment a power of two, at least 8), or
// null; the allocation-failure test hook of the primitives layer applies.
void* mkl_malloc(size_t bytes, int alignment);
void mkl_free(void* p);
