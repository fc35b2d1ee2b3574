// Alpha display and level stretch: an 8-bit map drawn into a blue, green,
// red, alpha picture in one of six modes, and the low..high stretch of a
// map with optional keeping of its odd (hard) values.

#include <algorithm>
#include <optional>

#include "kvimlibMask.h"
#include "kvutils/IMG.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "src/mask_common.h"
#include "src/maskv2_if.h"

namespace {
using Plane = IMG<unsigned char, 1>;

// Draws an alpha map into a four-byte picture and stretches map levels, mostly through IPP calls
// whose status is checked at once. A status other than ippStsNoErr is thrown as its text, and both
// exports run their bodies inside kvRunMaskExport. The overlay and code modes read the caller's
// map directly. The other modes first stretch a private copy, which then serves as grey output or,
// with its inverse, as the weights of a blend.
void check(IppStatus st, const char* text) {
  if (st != ippStsNoErr) throw text;
}

inline unsigned char* rowOf(unsigned char* p, int step, int y) { return p + (intptr_t)y * step; }
inline const unsigned char* rowOf(const unsigned char* p, int step, int y) { return p + (intptr_t)y * step; }

// Only the upper end is clamped, so the addend must not be negative.
inline unsigned char addSat(unsigned char v, int a) { return (unsigned char)std::min(255, v + a); }

// Mode 1: the picture darkened to 7/8, then the stroke code's tint added.
void drawOverlay(unsigned char* dst, int dstStep, const unsigned char* map, int mapStep, IppiSize size) {
  const Ipp8u sevenEighths[4] = {7, 7, 7, 7};
  // The scale factor 3 divides by 8, so 200 becomes 175, and the tint of 85 then saturates at 255.
  // The fourth byte is darkened too: 255 becomes 223.
  check(ippiMulC_8u_C4IRSfs(sevenEighths, dst, dstStep, size, 3), "kvShowImageAlpha - ippiMulC_8u_C4IRSfs\n");
#pragma omp parallel for schedule(static)
  for (int y = 0; y < size.height; ++y) {
    unsigned char* d = rowOf(dst, dstStep, y);
    const unsigned char* m = rowOf(map, mapStep, y);
    for (int x = 0; x < size.width; ++x, d += 4) {
      const unsigned v = m[x];
      // The exact codes are tested before the flag bit, since a code that carries the flag would
      // otherwise get the mixed tint. Cut adds red, keep adds green, other flagged values add both
      // and the rest add blue.
      if (v == KV_MASK_CUT) {
        d[2] = addSat(d[2], 85);
      } else if (v == KV_MASK_KEEP) {
        d[1] = addSat(d[1], 85);
      } else if (v & KV_MASK_HARD_FLAG) {
        d[1] = addSat(d[1], 85);
        d[2] = addSat(d[2], 85);
      } else {
        d[0] = addSat(d[0], 85);
      }
    }
  }
}

// Mode 2: code colours (0 red, 255 green, anything else blue), opaque.
void drawCodes(unsigned char* dst, int dstStep, const unsigned char* map, int mapStep, IppiSize size) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < size.height; ++y) {
    unsigned char* d = rowOf(dst, dstStep, y);
    const unsigned char* m = rowOf(map, mapStep, y);
    for (int x = 0; x < size.width; ++x, d += 4) {
      const unsigned v = m[x];
      d[0] = (v != 0 && v != 255) ? 255 : 0;
      d[1] = v == 255 ? 255 : 0;
      d[2] = v == 0 ? 255 : 0;
      d[3] = 255;
    }
  }
}

// Mode 5: the stretched map as grey, opaque.
void drawGrey(unsigned char* dst, int dstStep, const Plane& a, IppiSize size) {
  for (int c = 0; c < 3; ++c)
    check(ippiCopy_8u_C1C4R(a.data, a.pitch, dst + c, dstStep, size), "kvShowImageAlpha - ippiCopy_8u_C1C4R\n");
  // The C4C variant writes one channel of four, picked by the pointer offset, so the grey just
  // stored stays intact.
  check(ippiSet_8u_C4CR(255, dst + 3, dstStep, size), "kvShowImageAlpha - ippiSet_8u_C4CR\n");
}

// Modes 3, 4 and 6: per colour channel, picture × wImage / 256 + colour ×
// wColour / 256 (each product rounded, the sum saturated), opaque.
void drawBlend(unsigned char* dst, int dstStep, const Plane& wImage, const Plane& wColour,
               const unsigned char* colourRGB, IppiSize size) {
  // For one channel at a time, p holds the weighted picture and q the weighted solid colour.
  Plane p(size.width, size.height), q(size.width, size.height);
  for (int c = 0; c < 3; ++c) {
    const unsigned char colour = colourRGB[2 - c];  // blue is the colour's third byte
    check(ippiCopy_8u_C4C1R(dst + c, dstStep, p.data, p.pitch, size), "kvShowImageAlpha - ippiCopy_8u_C4C1R\n");
    // Scale factor 8 divides by 256, not 255, so even a full weight of 255 lowers 200 to 199.
    check(ippiMul_8u_C1IRSfs(wImage.data, wImage.pitch, p.data, p.pitch, size, 8),
          "kvShowImageAlpha - ippiMul_8u_C1IRSfs\n");
    check(ippiSet_8u_C1R(colour, q.data, q.pitch, size), "kvShowImageAlpha - ippiSet_8u_C1R\n");
    check(ippiMul_8u_C1IRSfs(wColour.data, wColour.pitch, q.data, q.pitch, size, 8),
          "kvShowImageAlpha - ippiMul_8u_C1IRSfs\n");
    check(ippiAdd_8u_C1IRSfs(q.data, q.pitch, p.data, p.pitch, size, 0), "kvShowImageAlpha - ippiAdd_8u_C1IRSfs\n");
    // The channel is stored before the next one is read; this is safe in place because no channel
    // depends on another.
    check(ippiCopy_8u_C1C4R(p.data, p.pitch, dst + c, dstStep, size), "kvShowImageAlpha - ippiCopy_8u_C1C4R\n");
  }
  check(ippiSet_8u_C4CR(255, dst + 3, dstStep, size), "kvShowImageAlpha - ippiSet_8u_C4CR\n");
}
}  // namespace

void scaleAlphaLevels(unsigned char* map, int bytesPerRow, int width, int height, unsigned char high,
                      unsigned char low, bool keepOdd) {
  // An empty size returns quietly before the null test, so a null map throws only when there are
  // pixels to change.
  if (width < 1 || height < 1) return;
  if (!map) throw "kvScaleAlpha - null map\n";
  // Only high 255 with low 0 gets here; that stretch is the identity, with or without keepOdd.
  if (high - low == 255) return;
  // Gain in 1/32 steps; a range that is empty or reversed takes the largest.
  const int gain = high > low ? std::min(8160 / (high - low), 255) : 255;
  const IppiSize size{width, height};
  std::optional<Plane> saved;
  if (keepOdd) {
    // The copy must be taken before the stretch, which overwrites the map and with it the low bits
    // that mark hard values.
    saved.emplace(width, height);
    check(ippiCopy_8u_C1R(map, bytesPerRow, saved->data, saved->pitch, size), "kvScaleAlpha - ippiCopy_8u_C1R\n");
  }
  // The subtraction saturates, so values below low become 0 instead of wrapping. It has to come
  // before the gain.
  check(ippiSubC_8u_C1IRSfs(low, map, bytesPerRow, size, 0), "kvScaleAlpha - ippiSubC_8u_C1IRSfs\n");
  // Scale factor 5 divides by 32. For low 55 and high 155 the gain is 8160 / 100 = 81, so 105
  // becomes 50 × 81 / 32, rounded to 127, and 155 becomes 253. Ranges under 32 hit the cap of 255,
  // a factor just below 8.
  check(ippiMulC_8u_C1IRSfs((Ipp8u)gain, map, bytesPerRow, size, 5), "kvScaleAlpha - ippiMulC_8u_C1IRSfs\n");
  if (!keepOdd) return;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    const unsigned char* s = saved->roiRow(y);
    unsigned char* m = rowOf(map, bytesPerRow, y);
    // Odd source values return unstretched. The others lose their low bit, so a stretched 255 is
    // stored as 254 and cannot pass for a hard value.
    for (int x = 0; x < width; ++x) m[x] = (s[x] & 1) ? s[x] : (unsigned char)(m[x] & 254);
  }
}

KV_EXPORT int kvScaleAlpha(unsigned char* map, int bytesPerRow, int width, int height, unsigned char high,
                           unsigned char low, int keepOdd) {
  return kvRunMaskExport("kvScaleAlpha", [&] {
    scaleAlphaLevels(map, bytesPerRow, width, height, high, low, keepOdd != 0);
    return 1;
  });
}

KV_EXPORT int kvShowImageAlpha(unsigned char* dst, int dstBytesPerRow, int width, int height,
                               const unsigned char* map, int mapBytesPerRow, unsigned char high, unsigned char low,
                               int mode, const unsigned char* colour) {
  return kvRunMaskExport("kvShowImageAlpha", [&] {
    // An unknown mode or empty size counts as success and is tested before the pointers, so null
    // buffers are accepted in that case.
    if (mode < 1 || mode > 6 || width < 1 || height < 1) return 1;
    if (!dst || !map) throw "kvShowImageAlpha - null image or map\n";
    const IppiSize size{width, height};
    if (mode == 1) {
      drawOverlay(dst, dstBytesPerRow, map, mapBytesPerRow, size);
      return 1;
    }
    if (mode == 2) {
      drawCodes(dst, dstBytesPerRow, map, mapBytesPerRow, size);
      return 1;
    }
    // Modes 3, 4 and 6 blend with the colour and need it; mode 5 ignores it.
    if (mode != 5 && !colour) throw "kvShowImageAlpha - null colour\n";
    // The stretch works in place, so it runs on a copy and the caller's map stays unchanged.
    Plane a(width, height);
    check(ippiCopy_8u_C1R(map, mapBytesPerRow, a.data, a.pitch, size), "kvShowImageAlpha - ippiCopy_8u_C1R\n");
    // With keepOdd false, hard values are stretched like the rest.
    scaleAlphaLevels(a.data, a.pitch, width, height, high, low, false);
    if (mode == 5) {
      drawGrey(dst, dstBytesPerRow, a, size);
      return 1;
    }
    Plane inv(width, height);
    check(ippiCopy_8u_C1R(a.data, a.pitch, inv.data, inv.pitch, size), "kvShowImageAlpha - ippiCopy_8u_C1R\n");
    // The reversed subtraction gives 255 − a, so the two weights of a pixel add up to 255.
    check(ippiSubCRev_8u_C1IRSfs(255, inv.data, inv.pitch, size, 0), "kvShowImageAlpha - ippiSubCRev_8u_C1IRSfs\n");
    // Mode 4 shows the colour where the stretched alpha is high; modes 3 and 6 share the other
    // branch, which keeps the picture there and shows the colour where alpha is low.
    if (mode == 4)
      drawBlend(dst, dstBytesPerRow, inv, a, colour, size);
    else
      drawBlend(dst, dstBytesPerRow, a, inv, colour, size);
    return 1;
  });
}
