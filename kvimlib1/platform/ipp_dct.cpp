/*
 * Null-checked entry points that run the shared butterflies over one block in place, with
 * orthonormal scales both ways.
 */
#include "platform/ipp_dct.h"

#include "platform/ipp_dct_lanes.h"

IppStatus ippiDCT8x8Fwd_32f_C1I(Ipp32f* srcDst) {
  if (!srcDst) return ippStsNullPtrErr;
  kvdct::forward8x8(srcDst);
  return ippStsNoErr;
}

IppStatus ippiDCT8x8Inv_32f_C1I(Ipp32f* srcDst) {
  if (!srcDst) return ippStsNullPtrErr;
  kvdct::inverse8x8<kvdct::OrthoScale>(srcDst);
  return ippStsNoErr;
}
