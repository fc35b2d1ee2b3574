#include "platform/ipp_copy.h"

#include <cstring>

namespace {
// Row-by-row copy of roi.width elements of T; rows may be at any step.
template <typename T>
IppStatus copyRows(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1) return ippStsSizeErr;
  const size_t rowBytes = (size_t)roi.width * sizeof(T);
  if ((size_t)srcStep < rowBytes || (size_t)dstStep < rowBytes) return ippStsStepErr;
  const char* s = reinterpret_cast<const char*>(src);
  char* d = reinterpret_cast<char*>(dst);
  for (int y = 0; y < roi.height; ++y)
    std::memmove(d + (size_t)y * dstStep, s + (size_t)y * srcStep, rowBytes);
  return ippStsNoErr;
}
}  // namespace

IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi);
}

IppStatus ippiCopy_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi) {
  return copyRows(src, srcStep, dst, dstStep, roi);
}
