#pragma once
// Odd-length one-dimensional Gaussians: element i stands for the offset
// i − size / 2 and holds exp(−0.5 d² / s²), s² = sigma² in single precision,
// the rest in double precision. An even size (or size <= 0) throws the text
// "gaussian1D - (s2*2+1 != size)" and writes nothing.

// Float kernel divided by its double-precision sum (rounded to float).
void gaussian1D(float* kernel, int size, float sigma);
// Integer kernel: trunc(g × 4096 + 0.49); *sum receives the sum of the
// stored values.
void gaussian1D(int* kernel, int* sum, int size, float sigma);
