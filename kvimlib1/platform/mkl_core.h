#pragma once
// Thread control of the math-library and OpenMP run-time stand-ins.

void mkl_set_num_threads(int n);
int mkl_get_max_threads();
void MKL_Free_Buffers();
void kmp_set_warnings_off();
void kmp_set_defaults(const char* settings);
