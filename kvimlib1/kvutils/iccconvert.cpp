#include "kvutils/iccconvert.h"

#include <lcms2.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Whether an 8-bit blue-green-red-alpha transform gives every colour back
// unchanged (the same profile on both sides, an sRGB display): then there
// is nothing to convert. Every colour is tried, so the answer is exact.
bool keepsEveryColour(cmsHTRANSFORM xf) {
  std::atomic<bool> keeps{true};
#pragma omp parallel
  {
    std::vector<unsigned char> in(4 * 256), out(4 * 256);
#pragma omp for schedule(dynamic, 256)
    for (int redGreen = 0; redGreen < 65536; ++redGreen) {
      if (!keeps.load(std::memory_order_relaxed)) continue;
      for (int blue = 0; blue < 256; ++blue) {
        in[4 * blue] = (unsigned char)blue;
        in[4 * blue + 1] = (unsigned char)(redGreen & 255);
        in[4 * blue + 2] = (unsigned char)(redGreen >> 8);
      }
      cmsDoTransform(xf, in.data(), out.data(), 256);
      for (int blue = 0; blue < 256; ++blue)
        if (std::memcmp(&in[4 * blue], &out[4 * blue], 3) != 0) {
          keeps.store(false, std::memory_order_relaxed);
          break;
        }
    }
  }
  return keeps.load();
}

// Owns the profiles and the transform of one conversion.
class IccTransform {
 public:
  IccTransform(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize, cmsUInt32Number format) {
    in_ = open(src, srcSize);
    if (!in_) return;
    out_ = open(dst, dstSize);
    if (!out_) return;
    // No 1-pixel cache: the rows are transformed by several threads at once.
    xf_ = cmsCreateTransform(in_, format, out_, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (xf_ && format == TYPE_BGRA_8) keepsColours_ = keepsEveryColour(xf_);
  }
  ~IccTransform() {
    if (xf_) cmsDeleteTransform(xf_);
    if (out_) cmsCloseProfile(out_);
    if (in_) cmsCloseProfile(in_);
  }
  IccTransform(const IccTransform&) = delete;
  IccTransform& operator=(const IccTransform&) = delete;

  cmsHTRANSFORM get() const { return xf_; }
  // An 8-bit screen transform that changes no colour.
  bool keepsColours() const { return keepsColours_; }

 private:
  static cmsHPROFILE open(const unsigned char* p, int size) {
    if (p && size >= 1) return cmsOpenProfileFromMem(p, (cmsUInt32Number)size);
    return cmsCreate_sRGBProfile();
  }
  cmsHPROFILE in_ = nullptr;
  cmsHPROFILE out_ = nullptr;
  cmsHTRANSFORM xf_ = nullptr;
  bool keepsColours_ = false;
};

// The transforms of the last few profile pairs. Every preview is converted
// for the screen between the same two profiles, and building the transform
// took longer than applying it to a preview. An entry is found by the
// profiles' bytes, so a changed profile at the same address builds anew.
class TransformCache {
 public:
  std::shared_ptr<const IccTransform> get(const unsigned char* src, int srcSize, const unsigned char* dst,
                                          int dstSize, cmsUInt32Number format) {
    const std::vector<unsigned char> srcBytes = bytes(src, srcSize), dstBytes = bytes(dst, dstSize);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
      if (e.format == format && e.src == srcBytes && e.dst == dstBytes) return e.transform;
    auto transform = std::make_shared<const IccTransform>(src, srcSize, dst, dstSize, format);
    if (!transform->get()) return transform;  // a failure is not kept: the next call tries again
    entries_.push_front(Entry{srcBytes, dstBytes, format, transform});
    if (entries_.size() > kEntries) entries_.pop_back();
    return transform;
  }

 private:
  static constexpr size_t kEntries = 4;
  struct Entry {
    std::vector<unsigned char> src, dst;  // empty: sRGB
    cmsUInt32Number format;
    std::shared_ptr<const IccTransform> transform;
  };
  static std::vector<unsigned char> bytes(const unsigned char* p, int size) {
    return p && size >= 1 ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>();
  }
  std::mutex mutex_;
  std::deque<Entry> entries_;
};

std::shared_ptr<const IccTransform> transformFor(const unsigned char* src, int srcSize, const unsigned char* dst,
                                                 int dstSize, cmsUInt32Number format) {
  static TransformCache cache;
  return cache.get(src, srcSize, dst, dstSize, format);
}

bool nothingToDo(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize) {
  return (!src && !dst) || (srcSize < 1 && dstSize < 1);
}
}  // namespace

int iccConvertQImage(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
                     unsigned char* pixels, int bytesPerLine, int width, int height) {
  if (nothingToDo(srcProfile, srcSize, dstProfile, dstSize)) return 1;
  // The pixels' own layout, transformed in place; the fourth byte is not
  // written.
  const auto xf = transformFor(srcProfile, srcSize, dstProfile, dstSize, TYPE_BGRA_8);
  if (!xf->get()) return 0;
  if (!pixels || width < 1 || height < 1 || xf->keepsColours()) return 1;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    unsigned char* row = pixels + (size_t)y * bytesPerLine;
    cmsDoTransform(xf->get(), row, row, (cmsUInt32Number)width);
  }
  return 1;
}

int iccConvert(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
               unsigned char* pixels, unsigned char is8bit, int rowBytes, int width, int height) {
  if (nothingToDo(srcProfile, srcSize, dstProfile, dstSize)) return 1;
  const auto xf = transformFor(srcProfile, srcSize, dstProfile, dstSize, is8bit ? TYPE_RGB_8 : TYPE_RGB_16);
  if (!xf->get()) return 0;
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
        cmsDoTransform(xf->get(), row, t, (cmsUInt32Number)width);
        std::copy(t, t + samples, row);
      } else {
        uint16_t* s = reinterpret_cast<uint16_t*>(row);
        for (size_t i = 0; i < samples; ++i) s[i] = (uint16_t)(std::min<uint16_t>(s[i], 32767) * 2);
        cmsDoTransform(xf->get(), s, tmp.data(), (cmsUInt32Number)width);
        for (size_t i = 0; i < samples; ++i) s[i] = (uint16_t)(tmp[i] >> 1);
      }
    }
  }
  return 1;
}
