// Counting the pixels of a stroke map that a solve has to compute.

#include <cstdint>

#include "src/maskv2_if.h"

// Counts the pixels of a map that still need computing, by two separate rules. The image overload
// subtracts the odd, hard bytes from the region's area, so even extremes such as 0 and 254 count;
// the raw buffer overload leaves out values near both ends too.
int numCompPixels(const IMG<unsigned char, 1>& image) {
  const int w = image.roiWidth, h = image.roiHeight;
  if (w < 1 || h < 1 || !image.data) return 0;
  const char* base = reinterpret_cast<const char*>(image.data);
  const intptr_t pitch = image.pitch;
  int64_t hard = 0;
#pragma omp parallel for schedule(static) reduction(+ : hard)
  for (int y = 0; y < h; ++y) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(base + y * pitch);
    int64_t n = 0;
    for (int x = 0; x < w; ++x) n += r[x] & 1;
    hard += n;
  }
  return (int)((int64_t)w * h - hard);
}

int numCompPixels(const unsigned char* map, int bytesPerRow, int width, int height) {
  if (width < 1 || height < 1 || !map) return 0;
  int64_t count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count)
  for (int y = 0; y < height; ++y) {
    const unsigned char* r = map + (intptr_t)y * bytesPerRow;
    int64_t n = 0;
    for (int x = 0; x < width; ++x) {
      const unsigned v = r[x];
      // Of the even values only 6 to 248 pass: 4, 7 and 250 are skipped.
      n += (v & 1) == 0 && v >= 6 && v <= 249;
    }
    count += n;
  }
  return (int)count;
}
