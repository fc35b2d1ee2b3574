#include "kvutils/iccconvert.h"

#include <lcms2.h>
#include <omp.h>

#include <algorithm>
#include <vector>

namespace {
// Owns the profiles and the transform of one conversion.
class IccTransform {
 public:
  IccTransform(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize, cmsUInt32Number format) {
    in_ = open(src, srcSize);
    if (!in_) return;
    out_ = open(dst, dstSize);
    if (!out_) return;
    xf_ = cmsCreateTransform(in_, format, out_, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  }
  ~IccTransform() {
    if (xf_) cmsDeleteTransform(xf_);
    if (out_) cmsCloseProfile(out_);
    if (in_) cmsCloseProfile(in_);
  }
  IccTransform(const IccTransform&) = delete;
  IccTransform& operator=(const IccTransform&) = delete;

  cmsHTRANSFORM get() const { return xf_; }

 private:
  static cmsHPROFILE open(const unsigned char* p, int size) {
    if (p && size >= 1) return cmsOpenProfileFromMem(p, (cmsUInt32Number)size);
    return cmsCreate_sRGBProfile();
  }
  cmsHPROFILE in_ = nullptr;
  cmsHPROFILE out_ = nullptr;
  cmsHTRANSFORM xf_ = nullptr;
};

bool nothingToDo(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize) {
  return (!src && !dst) || (srcSize < 1 && dstSize < 1);
}
}  // namespace

int iccConvertQImage(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
                     unsigned char* pixels, int bytesPerLine, int width, int height) {
  if (nothingToDo(srcProfile, srcSize, dstProfile, dstSize)) return 1;
  IccTransform xf(srcProfile, srcSize, dstProfile, dstSize, TYPE_RGB_8);
  if (!xf.get()) return 0;
  if (!pixels || width < 1 || height < 1) return 1;
  const size_t bufBytes = (size_t)(3 * width / 16 * 16) + 32 + 3 * (size_t)width;
#pragma omp parallel
  {
    // One pair of row buffers per thread of the loop.
    std::vector<unsigned char> a(bufBytes), b(bufBytes);
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y) {
      unsigned char* row = pixels + (size_t)y * bytesPerLine;
      for (int x = 0; x < width; ++x) {
        a[3 * x] = row[4 * x + 2];
        a[3 * x + 1] = row[4 * x + 1];
        a[3 * x + 2] = row[4 * x];
      }
      cmsDoTransform(xf.get(), a.data(), b.data(), (cmsUInt32Number)width);
      for (int x = 0; x < width; ++x) {
        row[4 * x] = b[3 * x + 2];
        row[4 * x + 1] = b[3 * x + 1];
        row[4 * x + 2] = b[3 * x];
      }
    }
  }
  return 1;
}

int iccConvert(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
               unsigned char* pixels, unsigned char is8bit, int rowBytes, int width, int height) {
  if (nothingToDo(srcProfile, srcSize, dstProfile, dstSize)) return 1;
  IccTransform xf(srcProfile, srcSize, dstProfile, dstSize, is8bit ? TYPE_RGB_8 : TYPE_RGB_16);
  if (!xf.get()) return 0;
  if (!pixels || width < 1 || height < 1) return 1;
  const size_t samples = 3 * (size_t)width;
#pragma omp parallel
  {
    std::vector<uint16_t> tmp(samples + 16);
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y) {
      unsigned char* row = pixels + (size_t)y * rowBytes;
      if (is8bit) {
        unsigned char* t = reinterpret_cast<unsigned char*>(tmp.data());
        cmsDoTransform(xf.get(), row, t, (cmsUInt32Number)width);
        std::copy(t, t + samples, row);
      } else {
        uint16_t* s = reinterpret_cast<uint16_t*>(row);
        for (size_t i = 0; i < samples; ++i) s[i] = (uint16_t)(std::min<uint16_t>(s[i], 32767) * 2);
        cmsDoTransform(xf.get(), s, tmp.data(), (cmsUInt32Number)width);
        for (size_t i = 0; i < samples; ++i) s[i] = (uint16_t)(tmp[i] >> 1);
      }
    }
  }
  return 1;
}
