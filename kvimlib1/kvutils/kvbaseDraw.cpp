/*
 * Paints spans, discs and thick lines into a byte mask, each shape built from the simpler one: a
 * line stamps discs, and a disc of positive radius fills one span per row. Clipping happens at the
 * bottom, so the line code can pass centres outside the buffer.
 */
#include "kvutils/kvbaseDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

int kvFillSpan8u(uint8_t* buf, int pitch, int width, int height, int x0, int x1, int y, uint8_t value) {
  const int a = std::max(std::min(x0, x1), 0);
  const int b = std::min(std::max(x0, x1), width - 1);
  // A run wholly outside leaves a > b: x 12..15 in width 10 gives a = 12, b = 9.
  if (y < 0 || y >= height || a > b) return 0;
  std::memset(buf + (size_t)y * pitch + a, value, (size_t)(b - a + 1));
  return 1;
}

int kvFillDisc8u(uint8_t* buf, int pitch, int width, int height, int cx, int cy, int radius, uint8_t value) {
  if (radius < 0) return 0;
  if (radius == 0) {
    if (cx < 0 || cx >= width || cy < 0 || cy >= height) return 0;
    buf[(size_t)cy * pitch + cx] = value;
    return 1;
  }
  // Only the rows of the disc that lie in the buffer.
  const int dyLo = std::max(-radius, -cy), dyHi = std::min(radius, height - 1 - cy);
  for (int dy = dyLo; dy <= dyHi; ++dy) {
    // For radius 2 the half-widths are 2 at dy = 0 and ±1 (1.73 + 0.49) and 0 at dy = ±2.
    const int h = (int)(std::sqrt((double)radius * radius - (double)dy * dy) + 0.49);
    kvFillSpan8u(buf, pitch, width, height, cx - h, cx + h, cy + dy, value);
  }
  return 1;
}

int kvDrawThickLine8u(uint8_t* buf, int pitch, int width, int height, int x0, int y0, int x1, int y1, int radius,
                      uint8_t value) {
  kvFillDisc8u(buf, pitch, width, height, x0, y0, radius, value);
  const int dx = x1 - x0, dy = y1 - y0;
  if (std::abs(dx) <= std::abs(dy)) {
    // Equal end points also land in this branch; returning here avoids dividing by dy = 0.
    if (y0 == y1) return 1;
    const float slope = (float)dx / (float)dy;
    const float intercept = (float)x0 - (float)y0 * slope;
    const int step = y1 > y0 ? 1 : -1;
    for (int y = y0 + step;; y += step) {
      const int x = (int)((double)((float)y * slope + intercept) + 0.49999);
      kvFillDisc8u(buf, pitch, width, height, x, y, radius, value);
      // Testing after the disc is drawn includes the end point.
      if (y == y1) break;
    }
  } else {
    const float slope = (float)dy / (float)dx;
    const float intercept = (float)y0 - (float)x0 * slope;
    const int step = x1 > x0 ? 1 : -1;
    for (int x = x0 + step;; x += step) {
      const int y = (int)((double)((float)x * slope + intercept) + 0.49999);
      kvFillDisc8u(buf, pitch, width, height, x, y, radius, value);
      if (x == x1) break;
    }
  }
  return 1;
}
