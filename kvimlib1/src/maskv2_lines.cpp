// Stroke lines and gradient lines into caller-owned 8-bit maps.

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "kvimlibMask.h"
#include "src/mask_common.h"
#include "src/maskv2_if.h"
#include "src/veltocom.h"

namespace {
constexpr int kMaxRadius = 127;  // thickness 2r + 1 must stay within the line primitive's 255

// Wraps the caller's memory without copying, so drawing into the Mat changes the caller's map. A
// pitch of zero or less means tightly packed rows.
cv::Mat wrapMap(unsigned char* p, int bytesPerRow, int width, int height) {
  return cv::Mat(height, width, CV_8UC1, p, bytesPerRow > 0 ? (size_t)bytesPerRow : (size_t)width);
}

enum class Args { Draw, Empty, Refused };

// Checks shared by both exports. A refusal has appended its line.
Args checkArgs(const char* name, const void* a, const void* b, int width, int height, int radius) {
  // Size is tested before the pointers, so a null map with no pixels counts as Empty and appends
  // no message.
  if (width < 1 || height < 1) return Args::Empty;
  if (!a || !b) {
    kvAppendErrMsgf("%s - null map\n", name);
    return Args::Refused;
  }
  if (radius < 0 || radius > kMaxRadius) {
    kvAppendErrMsgf("%s - radius %d outside 0..%d\n", name, radius, kMaxRadius);
    return Args::Refused;
  }
  return Args::Draw;
}

// Ramp value of a pixel of the thick segment, or -1 for a pixel of a round
// end (its foot point lies beyond an end point).
inline int rampValue(int x, int y, int x1, int y1, int x2, int y2, float len, float len2, int startLevel,
                     int endLevel) {
  const float d1 = (float)((x - x1) * (x - x1) + (y - y1) * (y - y1));
  const float d2 = (float)((x - x2) * (x - x2) + (y - y2) * (y - y2));
  // By the law of cosines, t1 and t2 are the distances of the pixel's foot point from the start
  // and the end, and they add up to len. For a line (0,0)-(10,0) and pixel (3,2), d1 = 13 and d2 =
  // 53, giving t1 = 3 and t2 = 7.
  const float t1 = (d1 + len2 - d2) / (2.0f * len);
  const float t2 = (len2 - d1 + d2) / (2.0f * len);
  if (!(t1 <= len && t2 <= len)) return -1;
  // Each level is weighted by the distance to the opposite end: with t1 = 3, t2 = 7 and levels 0
  // and 200 this gives 60, returned as 61 once the low bit is set.
  int v = (int)((t2 * (float)startLevel + t1 * (float)endLevel) / (t1 + t2));
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return v | 1;
}
}  // namespace

unsigned char strokeCodeForLabel(unsigned char label, unsigned char level) {
  switch (label) {
    case 0: return KV_MASK_CUT;
    case 1: return KV_MASK_KEEP;
    case 2: return KV_MASK_UNDECIDED;
    // Forces the level odd without overflow: 200 becomes 201, and 255 stays 255.
    case 3: return (unsigned char)((level & 254) + 1);
    default: return 0;
  }
}

KV_EXPORT int kvDrawLine8u(unsigned char* map, int bytesPerRow, int width, int height, int x1, int y1, int x2,
                           int y2, int radius, unsigned char label, unsigned char level) {
  return kvRunMaskExport("kvDrawLine8u", [&] {
    const Args a = checkArgs("kvDrawLine8u", map, map, width, height, radius);
    // An empty map counts as success; only a refusal gives -6.
    if (a != Args::Draw) return a == Args::Empty ? 1 : -6;
    cv::Mat m = wrapMap(map, bytesPerRow, width, height);
    cv::line(m, {x1, y1}, {x2, y2}, cv::Scalar(strokeCodeForLabel(label, level)), 2 * radius + 1, cv::LINE_8, 0);
    return 1;
  });
}

KV_EXPORT void kvDrawGradientLine8u(unsigned char* dst, int dstBytesPerRow, int width, int height,
                                    unsigned char* stroke, int strokeBytesPerRow, int x1, int y1, int x2, int y2,
                                    int radius, unsigned char startLevel, unsigned char endLevel) {
  kvRunMaskExport("kvDrawGradientLine8u", [&] {
    if (checkArgs("kvDrawGradientLine8u", dst, stroke, width, height, radius) != Args::Draw) return 1;
    cv::Mat d = wrapMap(dst, dstBytesPerRow, width, height);
    // A zero length would make rampValue divide by zero, so a single point becomes a filled disc.
    if (x1 == x2 && y1 == y2) {
      cv::circle(d, {x1, y1}, radius, cv::Scalar(startLevel), cv::FILLED, cv::LINE_8, 0);
      return 1;
    }
    cv::Mat s = wrapMap(stroke, strokeBytesPerRow, width, height);
    // The line goes into a scratch stencil first, because pixels of the round ends still need
    // their old dst value below.
    cv::Mat band = cv::Mat::zeros(height, width, CV_8UC1);
    cv::line(band, {x1, y1}, {x2, y2}, cv::Scalar(255), 2 * radius + 1, cv::LINE_8, 0);
    const float dx = (float)(x2 - x1), dy = (float)(y2 - y1);
    const float len = std::sqrt(dx * dx + dy * dy);
    const float len2 = len * len;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
      const unsigned char* b = band.ptr<unsigned char>(y);
      unsigned char* dr = d.ptr<unsigned char>(y);
      unsigned char* sr = s.ptr<unsigned char>(y);
      for (int x = 0; x < width; ++x) {
        if (!b[x]) continue;
        const int v = rampValue(x, y, x1, y1, x2, y2, len, len2, startLevel, endLevel);
        if (v >= 0) {
          dr[x] = (unsigned char)v;
        } else {
          // Round ends get no ramp value: the pixel keeps its level, loses the hard flag, and its
          // stroke entry is cleared.
          dr[x] &= (unsigned char)~KV_MASK_HARD_FLAG;
          sr[x] = 0;
        }
      }
    }
    return 1;
  });
}
