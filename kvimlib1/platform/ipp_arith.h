#pragma once
// Arithmetic, logic, threshold and comparison primitives.
//
// Operand order: two-source Sub and Div give dst = src2 − src1 and
// dst = src2 / src1; in-place forms give srcDst ∘= src (srcDst − src,
// srcDst / src). Constant forms take (value, srcDst, step, size) in place
// and (src, step, value, dst, step, size) otherwise; C3 constants are one
// value per channel. Element-wise forms accept dst = src.
// Float results follow IEEE without special cases (x/0 → ±inf, 0/0 and the
// logarithm of a negative → NaN). Integer `Sfs` forms compute the exact
// integer result, multiply it by 2^−scale (a negative scale multiplies),
// round halves to even and saturate. Compare forms write 255 where the
// relation holds and 0 elsewhere. Refusals (negative status) write nothing.

#include "platform/ipp_types.h"

// --- 32f, element-wise -------------------------------------------------------
IppStatus ippiAdd_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAdd_32f_C3IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAdd_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi);
IppStatus ippiSub_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiSub_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi);  // src2 − src1
IppStatus ippiMul_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiMul_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi);
IppStatus ippiDiv_32f_C1IR(const Ipp32f* src, int srcStep, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiDiv_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                          int dstStep, IppiSize roi);  // src2 / src1

IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAddC_32f_C3IR(const Ipp32f value[3], Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAddC_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f value, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiSubC_32f_C1IR(Ipp32f value, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiMulC_32f_C3IR(const Ipp32f value[3], Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiMulC_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f value, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiMulC_32f_C3R(const Ipp32f* src, int srcStep, const Ipp32f value[3], Ipp32f* dst, int dstStep,
                           IppiSize roi);

// |v|, v², √v, ln v, eᵛ in single precision.
IppStatus ippiAbs_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiAbs_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiSqr_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi);
IppStatus ippiSqr_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiSqrt_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiLn_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiExp_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi);

// |src1 − src2|.
IppStatus ippiAbsDiff_8u_C1R(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step, Ipp8u* dst,
                             int dstStep, IppiSize roi);
IppStatus ippiAbsDiff_16u_C1R(const Ipp16u* src1, int src1Step, const Ipp16u* src2, int src2Step, Ipp16u* dst,
                              int dstStep, IppiSize roi);
IppStatus ippiAbsDiff_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                              int dstStep, IppiSize roi);

// srcDst += src1 × src2, in float.
IppStatus ippiAddProduct_8u32f_C1IR(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step,
                                    Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAddProduct_16u32f_C1IR(const Ipp16u* src1, int src1Step, const Ipp16u* src2, int src2Step,
                                     Ipp32f* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiAddProduct_32f_C1IR(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step,
                                  Ipp32f* srcDst, int srcDstStep, IppiSize roi);

// --- vectors (len >= 1) -------------------------------------------------------
IppStatus ippsAdd_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len);
IppStatus ippsDiv_32f_I(const Ipp32f* src, Ipp32f* srcDst, int len);  // srcDst / src
IppStatus ippsMulC_32f_I(Ipp32f value, Ipp32f* srcDst, int len);
IppStatus ippsSubC_32f_I(Ipp32f value, Ipp32f* srcDst, int len);
IppStatus ippsAddC_32f_I(Ipp32f value, Ipp32f* srcDst, int len);
IppStatus ippsSub_16s_I(const Ipp16s* src, Ipp16s* srcDst, int len);  // srcDst − src, saturated
IppStatus ippsThreshold_LT_32f_I(Ipp32f* srcDst, int len, Ipp32f level);
IppStatus ippsThreshold_GT_32f_I(Ipp32f* srcDst, int len, Ipp32f level);

// --- integer, scaled (Sfs) ----------------------------------------------------
IppStatus ippiAdd_8u_C1IRSfs(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                             int scaleFactor);
IppStatus ippiAdd_16u_C1IRSfs(const Ipp16u* src, int srcStep, Ipp16u* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiAdd_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiSub_8u_C1IRSfs(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                             int scaleFactor);
IppStatus ippiSub_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiMul_8u_C1IRSfs(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                             int scaleFactor);
IppStatus ippiAddC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiAddC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiSubC_8u_C1RSfs(const Ipp8u* src, int srcStep, Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi,
                             int scaleFactor);
IppStatus ippiSubC_16u_C1RSfs(const Ipp16u* src, int srcStep, Ipp16u value, Ipp16u* dst, int dstStep,
                              IppiSize roi, int scaleFactor);
IppStatus ippiSubCRev_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                                 int scaleFactor);  // value − v
IppStatus ippiMulC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiMulC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiMulC_8u_C4IRSfs(const Ipp8u value[4], Ipp8u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiMulC_16u_C1IRSfs(Ipp16u value, Ipp16u* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);
IppStatus ippiMulC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int srcDstStep, IppiSize roi, int scaleFactor);

// |v|, with −32768 → 32767.
IppStatus ippiAbs_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi);

// (alpha1·src1 + alpha2·src2) / 255, rounded (halves to even), saturated.
// Only ippAlphaPlus is offered; other types are refused as unsupported.
IppStatus ippiAlphaCompC_8u_C1R(const Ipp8u* src1, int src1Step, Ipp8u alpha1, const Ipp8u* src2, int src2Step,
                                Ipp8u alpha2, Ipp8u* dst, int dstStep, IppiSize roi, IppiAlphaType alphaType);

// Bitwise AND with a constant; OR of two images.
IppStatus ippiAndC_8u_C1IR(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi);
IppStatus ippiOr_8u_C1IR(const Ipp8u* src, int srcStep, Ipp8u* srcDst, int srcDstStep, IppiSize roi);

// --- thresholds: LT sets v < t to t, GT sets v > t to t (NaN stays) -------------
IppStatus ippiThreshold_LT_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, Ipp32f threshold);
IppStatus ippiThreshold_LT_32f_C3IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f threshold[3]);
IppStatus ippiThreshold_LT_16s_C1IR(Ipp16s* srcDst, int srcDstStep, IppiSize roi, Ipp16s threshold);
IppStatus ippiThreshold_GT_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, Ipp32f threshold);
IppStatus ippiThreshold_GT_32f_C3IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi, const Ipp32f threshold[3]);
IppStatus ippiThreshold_GT_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, Ipp8u threshold);
IppStatus ippiThreshold_GT_16u_C1IR(Ipp16u* srcDst, int srcDstStep, IppiSize roi, Ipp16u threshold);
IppStatus ippiThreshold_GT_16u_C3IR(Ipp16u* srcDst, int srcDstStep, IppiSize roi, const Ipp16u threshold[3]);
// AC4: the first three samples of every four; the fourth is untouched.
IppStatus ippiThreshold_GT_16u_AC4IR(Ipp16u* srcDst, int srcDstStep, IppiSize roi, const Ipp16u threshold[3]);

// --- comparisons: dst = 255 where src1 op src2 (or src op value), else 0 --------
IppStatus ippiCompare_8u_C1R(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step, Ipp8u* dst,
                             int dstStep, IppiSize roi, IppCmpOp op);
IppStatus ippiCompare_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp8u* dst,
                              int dstStep, IppiSize roi, IppCmpOp op);
IppStatus ippiCompareC_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi,
                              IppCmpOp op);
IppStatus ippiCompareC_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f value, Ipp8u* dst, int dstStep,
                               IppiSize roi, IppCmpOp op);
