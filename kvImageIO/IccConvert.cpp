// Colour-profile conversion of the record's pixels with Little CMS 2.

#include "IOErrors.h"
#include "IOState.h"
#include "kvImageIO.h"

#include <omp.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// One transform between the file's profile and sRGB in the given direction,
// relative colorimetric, no flags. Null (with a warning) when Little CMS
// cannot build it, e.g. for a profile that is not an RGB one.
Transform makeTransform(bool toFile, cmsUInt32Number format) {
  kvio::IOState& st = kvio::state();
  cmsHPROFILE from = toFile ? st.output.get() : st.input.get();
  cmsHPROFILE to = toFile ? st.input.get() : st.output.get();
  Transform t(cmsCreateTransform(from, format, to, format, INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!t) kvio::warn("kvImageIO: no colour transform for the embedded profile; colours are not converted");
  return t;
}

// Runs `transform` over every row through one scratch row per thread;
// `finish(dst, scratch, n)` copies a converted row back.
template <typename T, typename Finish>
void transformRows(void* transform, T* pixels, int32_t stride, int w, int h, Finish finish) {
  const size_t rowSamples = static_cast<size_t>(w) * 3;
  const int threads = omp_get_max_threads();
  std::vector<T> scratch(rowSamples * static_cast<size_t>(threads));
  uint8_t* base = reinterpret_cast<uint8_t*>(pixels);
#pragma omp parallel num_threads(threads)
  {
    T* mine = scratch.data() + rowSamples * static_cast<size_t>(omp_get_thread_num());
#pragma omp for schedule(static)
    for (int y = 0; y < h; ++y) {
      T* row = reinterpret_cast<T*>(base + static_cast<size_t>(y) * stride);
      cmsDoTransform(transform, row, mine, static_cast<cmsUInt32Number>(w));
      finish(row, mine, rowSamples);
    }
  }
}

template <typename Op>
void forEachSample16(uint16_t* pixels, int32_t stride, int w, int h, Op op) {
  const size_t rowSamples = static_cast<size_t>(w) * 3;
  uint8_t* base = reinterpret_cast<uint8_t*>(pixels);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(y) * stride);
    for (size_t i = 0; i < rowSamples; ++i) row[i] = op(row[i]);
  }
}

bool usable(const KvImageIO* r, const void* pixels, int bytesPerPixel) {
  return pixels && r->width > 0 && r->height > 0 &&
         static_cast<int64_t>(r->stride) >= static_cast<int64_t>(r->width) * bytesPerPixel;
}

}  // namespace

void convertICCProfile(KvImageIO* record, bool toFile, bool useProfiles) {
  if (!record) return;
  kvio::IOState& st = kvio::state();
  const bool withProfiles = useProfiles && st.input && st.output;
  const int w = record->width, h = record->height;

  if (record->bitsPerChannel == 8) {
    if (!withProfiles || !usable(record, record->pixels8, 3)) return;
    Transform t = makeTransform(toFile, TYPE_RGB_8);
    if (!t) return;
    transformRows(t.get(), record->pixels8, record->stride, w, h,
                  [](uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); });
    return;
  }
  if (record->bitsPerChannel != 16 || !usable(record, record->pixels16, 6)) return;

  uint16_t* px = record->pixels16;
  if (toFile)  // the editor's range back to the file's: limit, then double
    forEachSample16(px, record->stride, w, h,
                    [](uint16_t v) { return static_cast<uint16_t>((v > 32767 ? 32767 : v) * 2); });
  Transform t = withProfiles ? makeTransform(toFile, TYPE_RGB_16) : Transform();
  if (t) {
    if (toFile)
      transformRows(t.get(), px, record->stride, w, h,
                    [](uint16_t* dst, const uint16_t* src, size_t n) { std::memcpy(dst, src, n * 2); });
    else
      transformRows(t.get(), px, record->stride, w, h, [](uint16_t* dst, const uint16_t* src, size_t n) {
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[i] >> 1);
      });
  } else if (!toFile) {
    forEachSample16(px, record->stride, w, h, [](uint16_t v) { return static_cast<uint16_t>(v >> 1); });
  }
}
