// Flood fill of the alpha map: the connected area of the seed's class
// (cut, keep, or anything else) relabelled as cut, keep or undecided.

#include <algorithm>
#include <cstdint>

#include "kvimlibMask.h"
#include "kvutils/IMG.h"
#include "platform/ipp_core.h"
#include "platform/ipp_morph.h"

namespace {

// Classes of the map values: cut, keep, anything else.
constexpr unsigned char kCutClass = 0, kKeepClass = 1, kOtherClass = 2;
// What an undecided fill marks: a value no class has.
constexpr unsigned char kUndecidedMark = 127;

inline unsigned char* rowOf(unsigned char* p, int step, int y) { return p + (intptr_t)y * step; }

// Runs the fill of a map that is there and holds the seed.
int fillMap(unsigned char* map, int step, int w, int h, int seedX, int seedY, unsigned char mode, int* area) {
  static const unsigned char kModeValue[3] = {KV_MASK_CUT, KV_MASK_KEEP, KV_MASK_UNDECIDED};
  if (mode < 3 && rowOf(map, step, seedY)[seedX] == kModeValue[mode]) return 1;

  IMG<unsigned char, 1> cls(w, h);  // throws 102 when it cannot be had
  int bytes = 0;
  if (ippiFloodFillGetSize({w, h}, &bytes) != ippStsNoErr) return -1;
  Ipp8u* buffer = ippsMalloc_8u(bytes);
  if (!buffer) return -1;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* m = rowOf(map, step, y);
    unsigned char* c = cls.roiRow(y);
    for (int x = 0; x < w; ++x)
      c[x] = m[x] == KV_MASK_CUT ? kCutClass : m[x] == KV_MASK_KEEP ? kKeepClass : kOtherClass;
  }
  const unsigned char fill = mode == 2 ? kUndecidedMark : mode;
  IppiConnectedComp comp{};
  const IppStatus st =
      ippiFloodFill_Range8Con_8u_C1IR(cls.data, cls.pitch, {w, h}, {seedX, seedY}, fill, 0, 0, &comp, buffer);
  ippsFree(buffer);
  if (st != ippStsNoErr) return -1;

  int left = std::max(comp.rect.x, 0), top = std::max(comp.rect.y, 0);
  int width = std::max(comp.rect.width, 0), height = std::max(comp.rect.height, 0);
  if ((int64_t)left + width > w) {
    left = 0;
    width = w;
  }
  if ((int64_t)top + height > h) {
    top = 0;
    height = h;
  }
  area[0] = left;
  area[1] = top;
  area[2] = width;
  area[3] = height;

  if (mode == 0 || mode == 1) {
    const unsigned char target = mode == 0 ? kCutClass : kKeepClass;
    const unsigned char value = mode == 0 ? KV_MASK_CUT : KV_MASK_KEEP;
#pragma omp parallel for schedule(static)
    for (int y = top; y < top + height; ++y) {
      unsigned char* m = rowOf(map, step, y);
      const unsigned char* c = cls.roiRow(y);
      for (int x = left; x < left + width; ++x)
        if (c[x] == target) m[x] = value;
    }
  } else if (mode == 2) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      unsigned char* m = rowOf(map, step, y);
      const unsigned char* c = cls.roiRow(y);
      for (int x = 0; x < w; ++x)
        if (c[x] == kUndecidedMark) m[x] = KV_MASK_UNDECIDED;
    }
    area[0] = area[1] = 0;
    area[2] = w;
    area[3] = h;
  }
  return 1;
}

}  // namespace

KV_EXPORT int kvFloodFillAlpha(unsigned char* map, int bytesPerRow, int width, int height, int seedX, int seedY, int,
                               int, unsigned char fillMode, int, int* changedArea) {
  int scratch[4];
  int* area = changedArea ? changedArea : scratch;
  area[0] = area[1] = area[2] = area[3] = 0;
  if (bytesPerRow == 0) bytesPerRow = width;
  if (!map || width < 1 || height < 1 || bytesPerRow < width) return -3;
  if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height) return -3;
  try {
    return fillMap(map, bytesPerRow, width, height, seedX, seedY, fillMode, area);
  } catch (...) {
    // The class image or the fill's memory could not be had; the map is
    // untouched until the relabelling, which cannot fail.
    area[0] = area[1] = area[2] = area[3] = 0;
    return -1;
  }
}
