#pragma once
// Row layout of the record's pixel buffers and the copies between them and
// ImageMagick's pixel area (red, green, blue quantums per pixel).

#include <Magick++.h>

#include <cstdint>

namespace kvio {

struct BufferLayout {
  int32_t stride;      // bytes between rows
  uint64_t elements;   // buffer length in samples (bytes for 8 bits, words for 16)
};

// 8 bits: floor(3w/4)*4 + 4 bytes per row, stride*h bytes. 16 bits:
// floor(6w/4)*4 + 4 bytes per row, stride*h words (the second half spare).
// False when a size does not fit (stride above 32 bits, buffer above memory).
bool bufferLayout(int64_t width, int64_t height, int bits, BufferLayout* out);

// Interleaved samples from the pixel area (w*h pixels, rows packed): 8 bits
// take the high byte of each quantum, 16 bits the quantum itself. The spare
// bytes at the end of each row are cleared.
void quantumsToRgb8(const MagickCore::PixelPacket* px, int w, int h, uint8_t* dst, int32_t stride);
void quantumsToRgb16(const MagickCore::PixelPacket* px, int w, int h, uint16_t* dst, int32_t stride);

// The reverse: an 8-bit sample v becomes the quantum v*257 (exact, so an
// unchanged 8-bit image is written back identical); a 16-bit sample is the
// quantum. Opacity is left as it is.
void rgb8ToQuantums(const uint8_t* src, int32_t stride, int w, int h, MagickCore::PixelPacket* px);
void rgb16ToQuantums(const uint16_t* src, int32_t stride, int w, int h, MagickCore::PixelPacket* px);

}  // namespace kvio
