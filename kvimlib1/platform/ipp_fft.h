#pragma once
// Two-dimensional real FFT in the packed layout, and the spectrum arithmetic
// that works on it.
//
// Packed layout: the CCS layout of OpenCV's real DFT of a W × H image
// (W, H even). With Y(u, v) the spectrum (u the row frequency, v the column
// frequency), row u holds Re Y(u, v), Im Y(u, v) for v = 1 … W/2 − 1 in
// columns 1 … W − 2; column 0 holds Re Y(0, 0), then Re, Im of Y(1, 0) …
// Y(H/2 − 1, 0), then Re Y(H/2, 0); column W − 1 holds the same for
// v = W/2. Every packed operation here uses that layout. The full spectrum
// (natural order, one value per frequency) follows from the Hermitian rule
// Y(u, v) = conj Y((H − u) mod H, (W − v) mod W).
//
// Transforms are unscaled forward; the inverse is multiplied by 1/(W·H)
// when the spec record was made with IPP_FFT_DIV_INV_BY_N. Each image is
// read and written through its own row step. Refusals (negative status,
// nothing written): null pointers, a size below 2 or odd, a short step, an
// order outside 6 … 11, an unknown flag.

#include "platform/ipp_types.h"

enum {
  IPP_FFT_DIV_INV_BY_N = 2,  // inverse × 1/(W·H)
  IPP_FFT_NODIV_BY_ANY = 8,  // neither direction scaled
};

// Opaque spec record of a 2^orderX × 2^orderY transform.
typedef struct IppiFFTSpec_R_32f IppiFFTSpec_R_32f;

// The hint is accepted and ignored: one algorithm serves both.
IppStatus ippiFFTInitAlloc_R_32f(IppiFFTSpec_R_32f** spec, int orderX, int orderY, int flag,
                                 IppHintAlgorithm hint);
IppStatus ippiFFTFree_R_32f(IppiFFTSpec_R_32f* spec);  // null ignored
// Work-buffer bytes the transforms may use (at least 1; the buffer is optional).
IppStatus ippiFFTGetBufSize_R_32f(const IppiFFTSpec_R_32f* spec, int* size);

// src (real, W × H) → dst (packed); buf may be null. dst may equal src.
IppStatus ippiFFTFwd_RToPack_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep,
                                     const IppiFFTSpec_R_32f* spec, Ipp8u* buf);
// src (packed) → dst (real); buf may be null. dst may equal src.
IppStatus ippiFFTInv_PackToR_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep,
                                     const IppiFFTSpec_R_32f* spec, Ipp8u* buf);

// Element-wise complex products of two packed spectra: src1 × src2, and
// src1 × conj(src2). dst may equal either source.
IppStatus ippiMulPack_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                              int dstStep, IppiSize roi);
IppStatus ippiMulPackConj_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step,
                                  Ipp32f* dst, int dstStep, IppiSize roi);

// |Y(u, v)| of a packed spectrum for every frequency, natural order (dst is
// W × H real). Buffers must not overlap.
IppStatus ippiMagnitudePack_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);

// Packed ↔ full complex spectrum in natural order. Back to packed reads the
// values the layout stores (the imaginary parts of the four self-conjugate
// frequencies are dropped). Buffers must not overlap.
IppStatus ippiPackToCplxExtend_32f32fc_C1R(const Ipp32f* src, IppiSize roi, int srcStep, Ipp32fc* dst,
                                           int dstStep);
IppStatus ippiCplxExtendToPack_32fc32f_C1R(const Ipp32fc* src, int srcStep, IppiSize roi, Ipp32f* dst,
                                           int dstStep);

// Complex element-wise quotient dst = src2 / src1. A zero divisor gives 0
// (our rule: the deconvolvers divide by spectra that vanish only where the
// numerator carries no information, so 0/0 becomes 0 instead of NaN).
IppStatus ippiDiv_32fc_C1R(const Ipp32fc* src1, int src1Step, const Ipp32fc* src2, int src2Step, Ipp32fc* dst,
                           int dstStep, IppiSize roi);
// srcDst ×= value; srcDst += src.
IppStatus ippiMulC_32fc_C1IR(Ipp32fc value, Ipp32fc* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAdd_32fc_C1IR(const Ipp32fc* src, int srcStep, Ipp32fc* srcDst, int srcDstStep, IppiSize roi);
