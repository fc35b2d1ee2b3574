/*
 * Sorts signed 16-bit samples in place with std::sort, after argument checks.
 */
#include "platform/ipp_sort.h"

#include <algorithm>

IppStatus ippsSortAscend_16s_I(Ipp16s* srcDst, int len) {
  if (!srcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::sort(srcDst, srcDst + len);
  return ippStsNoErr;
}
