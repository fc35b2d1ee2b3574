/*
 * Inverts a 3 × 3 matrix through an Eigen copy; dst is written only after the whole source is read
 * and the checks pass, so both may share memory.
 */
#include "platform/ipp_matrix.h"

#include <Eigen/Dense>

IppStatus ippmInvert_m_64f_3x3(const Ipp64f* src, int srcStride1, Ipp64f* dst, int dstStride1) {
  if (!src || !dst) return ippStsNullPtrErr;
  const int minStride = 3 * (int)sizeof(Ipp64f);
  if (srcStride1 < minStride || dstStride1 < minStride) return ippStsStepErr;
  Eigen::Matrix3d m;
  for (int r = 0; r < 3; ++r) {
    // A stride of 32 skips one double after each row.
    const Ipp64f* row = reinterpret_cast<const Ipp64f*>(reinterpret_cast<const char*>(src) + r * srcStride1);
    for (int c = 0; c < 3; ++c) m(r, c) = row[c];
  }
  Eigen::Matrix3d inv;
  bool invertible = false;
  double det = 0;
  // Threshold 0.0 rejects a zero or NaN determinant; a tiny one passes, and allFinite then catches
  // an overflowed inverse.
  m.computeInverseAndDetWithCheck(inv, det, invertible, 0.0);
  if (!invertible || !inv.allFinite()) return ippStsSingularErr;
  for (int r = 0; r < 3; ++r) {
    Ipp64f* row = reinterpret_cast<Ipp64f*>(reinterpret_cast<char*>(dst) + r * dstStride1);
    for (int c = 0; c < 3; ++c) row[c] = inv(r, c);
  }
  return ippStsNoErr;
}
