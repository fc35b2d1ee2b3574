#pragma once
// Small dense matrices of doubles, stored row by row; stride1 is the distance
// in bytes between the starts of two rows.

#include "platform/ipp_types.h"

// Inverse of a 3 × 3 matrix. Refused (negative status, dst untouched): a
// null pointer, a stride below 3 doubles, or a singular matrix (determinant
// 0, or an inverse that is not finite).
IppStatus ippmInvert_m_64f_3x3(const Ipp64f* src, int srcStride1, Ipp64f* dst, int dstStride1);
