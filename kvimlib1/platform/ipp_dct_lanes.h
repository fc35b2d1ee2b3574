#pragma once
// Eight-point DCT butterflies applied to many independent lines at once.
// Line l consists of the eight floats p[l], p[l + stride], …, p[l + 7·stride];
// the loop runs over the lines, so neighbouring lines sit in neighbouring
// SIMD lanes. Each line is read completely before it is
// written, so the transforms may work in place.
//
// Shared by the 8 × 8 DCT primitives and the library's 3-D block transforms.
// All arithmetic is single precision.
//
// Forward (DCT-II):  X[k] = a(k) · Σn x[n] · cos(π(2n + 1)k / 16)
// Inverse (DCT-III): x[n] = Σk b(k) · X[k] · cos(π(2n + 1)k / 16)
// with orthonormal scales a(0) = b(0) = 1/√8, a(k) = b(k) = 1/2, or the
// unnormalised inverse b(0) = 1, b(k) = 2.

#include <cstddef>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "platform/kv_isa.h"

namespace kvdct {
inline namespace KV_ISA {

// cos(kπ/16) for k = 1 … 7.
constexpr float kC1 = 0.98078528040323f, kC2 = 0.92387953251129f, kC3 = 0.83146961230255f,
                kC4 = 0.70710678118655f, kC5 = 0.55557023301960f, kC6 = 0.38268343236509f,
                kC7 = 0.19509032201613f;

// Scales of the inverse: s0 on X[0], sk on every other coefficient.
struct OrthoScale {
  static constexpr float s0 = 0.35355339059327f;  // 1/√8
  static constexpr float sk = 0.5f;
};
struct UnnormScale {
  static constexpr float s0 = 1.0f;
  static constexpr float sk = 2.0f;
};

// Orthonormal forward transform of Lines lines of the given Stride. Even
// part: a 4-point transform of the sums x[n] + x[7 − n]; odd part: the
// differences against the four odd cosines. Both counts are compile-time
// constants, so the fixed block shapes compile to straight SIMD code.
template <int Stride, int Lines>
inline void forward8(float* p) {
  constexpr std::ptrdiff_t stride = Stride;
  const float h = 0.5f;
  const float r8 = 0.35355339059327f;  // 1/√8
#pragma omp simd
  for (int l = 0; l < Lines; ++l) {
    float* q = p + l;
    const float x0 = q[0], x1 = q[stride], x2 = q[2 * stride], x3 = q[3 * stride];
    const float x4 = q[4 * stride], x5 = q[5 * stride], x6 = q[6 * stride], x7 = q[7 * stride];
    const float s0 = x0 + x7, s1 = x1 + x6, s2 = x2 + x5, s3 = x3 + x4;
    const float d0 = x0 - x7, d1 = x1 - x6, d2 = x2 - x5, d3 = x3 - x4;
    const float a0 = s0 + s3, a3 = s0 - s3, a1 = s1 + s2, a2 = s1 - s2;
    q[0] = (a0 + a1) * r8;
    q[4 * stride] = (a0 - a1) * r8;
    q[2 * stride] = h * (a3 * kC2 + a2 * kC6);
    q[6 * stride] = h * (a3 * kC6 - a2 * kC2);
    q[stride] = h * (d0 * kC1 + d1 * kC3 + d2 * kC5 + d3 * kC7);
    q[3 * stride] = h * (d0 * kC3 - d1 * kC7 - d2 * kC1 - d3 * kC5);
    q[5 * stride] = h * (d0 * kC5 - d1 * kC1 + d2 * kC7 + d3 * kC3);
    q[7 * stride] = h * (d0 * kC7 - d1 * kC5 + d2 * kC3 - d3 * kC1);
  }
}

// Inverse transform of Lines lines with the scales S: the even outputs come
// from X[0], X[2], X[4], X[6], the odd part from X[1], X[3], X[5], X[7], and
// x[n] = E[n] + O[n], x[7 − n] = E[n] − O[n].
template <class S, int Stride, int Lines>
inline void inverse8(float* p) {
  constexpr std::ptrdiff_t stride = Stride;
  const float s0 = S::s0, sk = S::sk;
  const float s4 = sk * kC4;
#pragma omp simd
  for (int l = 0; l < Lines; ++l) {
    float* q = p + l;
    const float X0 = q[0] * s0, X4 = q[4 * stride] * s4;
    const float X2 = q[2 * stride] * sk, X6 = q[6 * stride] * sk;
    const float X1 = q[stride] * sk, X3 = q[3 * stride] * sk;
    const float X5 = q[5 * stride] * sk, X7 = q[7 * stride] * sk;
    const float pe = X0 + X4, qe = X0 - X4;
    const float re = X2 * kC2 + X6 * kC6, te = X2 * kC6 - X6 * kC2;
    const float e0 = pe + re, e3 = pe - re, e1 = qe + te, e2 = qe - te;
    const float o0 = X1 * kC1 + X3 * kC3 + X5 * kC5 + X7 * kC7;
    const float o1 = X1 * kC3 - X3 * kC7 - X5 * kC1 - X7 * kC5;
    const float o2 = X1 * kC5 - X3 * kC1 + X5 * kC7 + X7 * kC3;
    const float o3 = X1 * kC7 - X3 * kC5 + X5 * kC3 - X7 * kC1;
    q[0] = e0 + o0;
    q[7 * stride] = e0 - o0;
    q[stride] = e1 + o1;
    q[6 * stride] = e1 - o1;
    q[2 * stride] = e2 + o2;
    q[5 * stride] = e2 - o2;
    q[3 * stride] = e3 + o3;
    q[4 * stride] = e3 - o3;
  }
}

// In-place transpose of an 8 × 8 block of floats: four 4 × 4 transposes in
// SSE registers, the off-diagonal ones swapped.
inline void transpose8x8(float* p) {
#if defined(__AVX__)
  // Rows pairwise interleaved, then pairs of pairs, then the 128-bit halves.
  __m256 r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(p + 8 * i);
  __m256 t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  __m256 u[8];
  for (int i = 0; i < 2; ++i) {
    const int a = 4 * i;
    u[a] = _mm256_shuffle_ps(t[a], t[a + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[a + 1] = _mm256_shuffle_ps(t[a], t[a + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[a + 2] = _mm256_shuffle_ps(t[a + 1], t[a + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[a + 3] = _mm256_shuffle_ps(t[a + 1], t[a + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int i = 0; i < 4; ++i) {
    _mm256_storeu_ps(p + 8 * i, _mm256_permute2f128_ps(u[i], u[i + 4], 0x20));
    _mm256_storeu_ps(p + 8 * (i + 4), _mm256_permute2f128_ps(u[i], u[i + 4], 0x31));
  }
#elif defined(__SSE2__)
  __m128 a[8][2];
  for (int r = 0; r < 8; ++r) {
    a[r][0] = _mm_loadu_ps(p + 8 * r);
    a[r][1] = _mm_loadu_ps(p + 8 * r + 4);
  }
  for (int br = 0; br < 2; ++br)
    for (int bc = 0; bc < 2; ++bc) {
      __m128 r0 = a[4 * br][bc], r1 = a[4 * br + 1][bc], r2 = a[4 * br + 2][bc], r3 = a[4 * br + 3][bc];
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      float* d = p + 8 * (4 * bc) + 4 * br;  // block (br, bc) lands at (bc, br)
      _mm_storeu_ps(d, r0);
      _mm_storeu_ps(d + 8, r1);
      _mm_storeu_ps(d + 16, r2);
      _mm_storeu_ps(d + 24, r3);
    }
#else
  for (int r = 0; r < 8; ++r)
    for (int c = r + 1; c < 8; ++c) {
      const float t = p[r * 8 + c];
      p[r * 8 + c] = p[c * 8 + r];
      p[c * 8 + r] = t;
    }
#endif
}

// Two-dimensional transforms of one 8 × 8 block (64 contiguous floats, row
// major): the columns are transformed with the eight columns in parallel
// lanes, then the block is transposed, transformed again and transposed back.
inline void forward8x8(float* p) {
  forward8<8, 8>(p);
  transpose8x8(p);
  forward8<8, 8>(p);
  transpose8x8(p);
}

template <class S>
inline void inverse8x8(float* p) {
  inverse8<S, 8, 8>(p);
  transpose8x8(p);
  inverse8<S, 8, 8>(p);
  transpose8x8(p);
}

// The orthonormal 3-D transforms of one 8 × 8 × 8 block (slice s at 64 s):
// every slice in two dimensions, then the 64 lines along the slices.
inline void forward8x8x8(float* p) {
  for (int s = 0; s < 8; ++s) forward8x8(p + 64 * s);
  forward8<64, 64>(p);
}

inline void inverse8x8x8(float* p) {
  for (int s = 0; s < 8; ++s) inverse8x8<OrthoScale>(p + 64 * s);
  inverse8<OrthoScale, 64, 64>(p);
}

}  // namespace KV_ISA
}  // namespace kvdct
