#pragma once
// Gaussian weight tables, the separable Gaussian blur of a float image and
// separable filters with a virtual border.
//
// One-dimensional kernels: element i stands for the offset i − size / 2 and
// holds g = exp(−0.5 d² / s²), s² = sigma² in single precision, the exponent
// and the exponential in double precision. Two-dimensional tables are
// size × size, centred on size / 2 − 0.5 in both directions (a half pixel for
// even sizes), allocated with ippsMalloc_8u / ippsMalloc_32s and freed by the
// caller with ippsFree; no table throws the integer 108.

#include "kvutils/IMG.h"

// The weight g of element i of a kernel of `size`.
double kvGaussWeight(int i, int size, float sigma);

// Normalised float kernel (sum 1 in single precision). size <= 0 writes
// nothing.
void computeGaussFilter(float* kernel, int size, float sigma);
// Kernel × scale truncated toward zero; returns the sum of the stored values
// (the divisor of a 16-bit filter with it). The caller keeps scale <= 32767.
int computeGaussFilter(short* kernel, int size, float sigma, int scale);

// Size-by-size 8-bit table: trunc(255 exp(−0.5 r² / var)).
unsigned char* creatGaussian2D_8u(float var, int size);
// Non-flat structuring function for grey-level morphology:
// trunc((exp(−0.5 r² / var) − 1) × scale), 0 at the centre, ≤ 0 elsewhere.
int* creatGaussianMorph_32s(float var, int size, int scale);

// Separable Gaussian blur in place: a column pass of length
// clamp(2·trunc(trunc(4 σY) / 2) + 3, 5, 17), then a row pass of length
// clamp(2·trunc(trunc(4 σX) / 2) + 1, 5, 17); a sigma of 0.4 (as a float) or
// less skips its pass. A frame as wide as each pass's half-width keeps the pixels of
// the previous pass, and a pass whose image is too small for its kernel is
// skipped. The size is the image's full size counted from its data pointer,
// or the region of interest when the origin was moved. Returns the larger
// half-width that was filtered, 0 when nothing was. Throws 102 / 103 from
// the temporary image.
int guassFilter(GIMG<float>* image, float sigmaX, float sigmaY);

// Separable filters of a raw buffer with a virtual border: border codes 0
// constant borderValue, 1 replicate, 2 mirror with the end pixel repeated,
// 3 wrap. The anchor of each kernel is (size − 1) / 2. Returns 0, −9 when a
// buffer cannot be allocated, −121 for any other border code (nothing
// written), or the primitives' non-zero status. Throws nothing; every buffer
// is released on every return.
int kvFilterSepBorder32f(const float* src, int srcPitch, float* dst, int dstPitch, int width, int height,
                         const float* columnKernel, int columnSize, const float* rowKernel, int rowSize,
                         int borderType, float borderValue);
// The 16-bit form: each pass divides by divisor (rounded, saturated).
int kvFilterSepBorder16s(const short* src, int srcPitch, short* dst, int dstPitch, int width, int height,
                         const short* columnKernel, int columnSize, const short* rowKernel, int rowSize,
                         int borderType, short borderValue, int divisor);
