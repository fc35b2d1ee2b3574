#pragma once
// In-place transforms of small float blocks.
//
// An 8 × 8 × 8 block is 512 contiguous floats, element (s, r, c) at index
// s · 64 + r · 8 + c (slice, row, column); coefficient (ks, kr, kc) replaces
// the same index, DC at 0. A 4 × 4 block is 16 floats, row major.
//
//   nDCT8x8x8   orthonormal 3-D DCT-II
//   nIDCT8x8x8  its inverse (orthonormal DCT-III)
//   IDCT8x8x8   unnormalised 3-D inverse: along every axis
//               x[n] = X[0] + 2 Σ(k ≥ 1) X[k] cos(π(2n + 1)k / 16),
//               the exact inverse of X[k] = 1/8 Σ x[n] cos(π(2n + 1)k / 16);
//               it equals nIDCT8x8x8 of the coefficients scaled by
//               w(ks) w(kr) w(kc), w(0) = √8, w(k) = 4.
//   kvDCT4x4    orthonormal 2-D DCT-II of a 4 × 4 block
//
// Nothing is allocated and nothing is checked. The 8 × 8 × 8 transforms
// split their passes over the OpenMP team when called outside a parallel
// region; inside one (the usual case: many blocks filtered in parallel) they
// run on the calling thread. Either way the block is finished on return.

void nDCT8x8x8(float* block);
void nIDCT8x8x8(float* block);
void IDCT8x8x8(float* block);
void kvDCT4x4(float* block);
