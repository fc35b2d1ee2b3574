/*
 * Works out the row size of a buffer of 8- or 16-bit RGB samples and copies pixels between such
 * rows and packed rows of PixelPacket. The stride counts bytes for both sample sizes; the copies
 * step by it in the buffer and by w in the pixel area. They rely on the caller for a stride that
 * holds a whole row and a buffer of h rows. Rows share no data, so OpenMP may split them among
 * threads.
 */
#include "PixelLayout.h"

#include "MagickSetup.h"

#include <cstring>
#include <limits>

namespace kvio {

using MagickCore::PixelPacket;

bool bufferLayout(int64_t width, int64_t height, int bits, BufferLayout* out) {
  if (width <= 0 || height <= 0 || (bits != 8 && bits != 16)) return false;
  const int64_t bytesPerPixel = bits / 8 * 3;
  // A pixel takes at most 6 bytes, so this bound keeps the product below, and the 4 added to it,
  // within 64 bits.
  if (width > std::numeric_limits<int64_t>::max() / 8) return false;
  // Rounding down and then adding 4 leaves 1 to 4 spare bytes: 5 pixels of 8 bits use 15 bytes and
  // get 16, and 4 pixels use 12 and also get 16.
  const int64_t stride = bytesPerPixel * width / 4 * 4 + 4;
  if (stride > std::numeric_limits<int32_t>::max()) return false;
  uint64_t elements = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(stride), static_cast<uint64_t>(height), &elements))
    return false;
  // The 16-bit buffer holds stride*h words, i.e. twice stride*h bytes.
  const uint64_t bytes = bits == 16 ? elements * 2 : elements;
  // Halving gives elements back only if the doubling did not wrap.
  if (bits == 16 && bytes / 2 != elements) return false;
  if (bytes > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return false;
  out->stride = static_cast<int32_t>(stride);
  out->elements = elements;
  return true;
}

void quantumsToRgb8(const PixelPacket* px, int w, int h, uint8_t* dst, int32_t stride) {
  const size_t used = static_cast<size_t>(w) * 3;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const PixelPacket* p = px + static_cast<size_t>(y) * w;
    uint8_t* row = dst + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(quantumToU16(p[x].red) >> 8);
      row[3 * x + 1] = static_cast<uint8_t>(quantumToU16(p[x].green) >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(quantumToU16(p[x].blue) >> 8);
    }
    // The stride must not be below used, or this unsigned difference wraps to a huge length.
    std::memset(row + used, 0, static_cast<size_t>(stride) - used);
  }
}

void quantumsToRgb16(const PixelPacket* px, int w, int h, uint16_t* dst, int32_t stride) {
  const size_t used = static_cast<size_t>(w) * 6;
  uint8_t* base = reinterpret_cast<uint8_t*>(dst);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const PixelPacket* p = px + static_cast<size_t>(y) * w;
    uint16_t* row = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = quantumToU16(p[x].red);
      row[3 * x + 1] = quantumToU16(p[x].green);
      row[3 * x + 2] = quantumToU16(p[x].blue);
    }
    std::memset(reinterpret_cast<uint8_t*>(row) + used, 0, static_cast<size_t>(stride) - used);
  }
}

void rgb8ToQuantums(const uint8_t* src, int32_t stride, int w, int h, PixelPacket* px) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * stride;
    PixelPacket* p = px + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      // Sample 128 becomes 32896, whose high byte is 128 again, and 255 becomes 65535, the full
      // range.
      p[x].red = u16ToQuantum(static_cast<uint16_t>(row[3 * x] * 257));
      p[x].green = u16ToQuantum(static_cast<uint16_t>(row[3 * x + 1] * 257));
      p[x].blue = u16ToQuantum(static_cast<uint16_t>(row[3 * x + 2] * 257));
    }
  }
}

void rgb16ToQuantums(const uint16_t* src, int32_t stride, int w, int h, PixelPacket* px) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(src);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(y) * stride);
    PixelPacket* p = px + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      p[x].red = u16ToQuantum(row[3 * x]);
      p[x].green = u16ToQuantum(row[3 * x + 1]);
      p[x].blue = u16ToQuantum(row[3 * x + 2]);
    }
  }
}

}  // namespace kvio
