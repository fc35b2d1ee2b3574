// The edge-burn mask, the burn itself and the rectangular frame of the
// border effect. Geometry is laid out on the full-size image: plane pixel
// (x, y) sits at (left + decimation·x, top + decimation·y).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"

namespace {

// 32767·exp(−d / size / (size + transition + 1e-6)), the exponent's first
// division in single and its second in double precision, rounded to nearest
// (halves to even) and saturated.
short edgeValue(float d, float size, float transition) {
  const float e = -d / size;
  const double v = 32767.0 * std::exp((double)e / ((double)(size + transition) + 1e-6));
  return cv::saturate_cast<short>(std::nearbyint(v));
}

bool sideActive(float size, float strength) {
  return (double)size > 0.01 && ((double)strength > 0.01 || (double)strength < -0.01);
}

}  // namespace

int burnEdgeGradient(cv::Mat& mask, const float strength[4], const float size[4], const float transition[4],
                     int decimation, int left, int top, int height, int width) {
  if (mask.type() != CV_16SC1) throw "burnEdgeGradient - mask.type() != CV_16SC1";
  if (width == 0 || height == 0) throw "burnEdgeGradient - width == 0 || height == 0";
  bool active[4];
  for (int k = 0; k < 4; ++k) active[k] = sideActive(size[k], strength[k]);
  // A side's value depends on the column only (left, right) or on the row
  // only (top, bottom): one value per column or row.
  std::vector<short> leftV(mask.cols), rightV(mask.cols), topV(mask.rows), bottomV(mask.rows);
  for (int x = 0; x < mask.cols; ++x) {
    if (active[0]) leftV[x] = edgeValue((float)(x * decimation + left) / (float)width, size[0], transition[0]);
    if (active[2]) rightV[x] = edgeValue((float)(width - left - decimation * x) / (float)width, size[2], transition[2]);
  }
  for (int y = 0; y < mask.rows; ++y) {
    if (active[1]) topV[y] = edgeValue((float)(y * decimation + top) / (float)height, size[1], transition[1]);
    if (active[3])
      bottomV[y] = edgeValue((float)(height - top - decimation * y) / (float)height, size[3], transition[3]);
  }
  auto add = [](short pixel, float s, short v) { return cv::saturate_cast<short>(std::nearbyint((float)pixel + s * (float)v)); };
#pragma omp parallel for schedule(static)
  for (int y = 0; y < mask.rows; ++y) {
    short* m = mask.ptr<short>(y);
    for (int x = 0; x < mask.cols; ++x) {
      short p = 0;
      if (active[0]) p = add(p, strength[0], leftV[x]);
      if (active[1]) p = add(p, strength[1], topV[y]);
      if (active[2]) p = add(p, strength[2], rightV[x]);
      if (active[3]) p = add(p, strength[3], bottomV[y]);
      m[x] = p;
    }
  }
  return 0;
}

int burnEdge(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask) {
  if (mask.type() != CV_16SC1 || src.type() != CV_16SC1 || dst.type() != CV_16SC1 || src.rows < mask.rows ||
      src.cols < mask.cols || dst.rows < mask.rows || dst.cols < mask.cols)
    throw "burnEdge - planes smaller than the mask or not CV_16SC1";
  const cv::Rect r(0, 0, mask.cols, mask.rows);
  cv::Mat d = dst(r);
  cv::subtract(src(r), mask, d);  // saturating
  return 0;
}

int addBorderPlanes(const cv::Mat& in, cv::Mat& out, int type, float size, float, float, int, int decimation,
                    int left, int top, int height, int width, int colour) {
  if (type < 0 || type > 2) throw "wrong type";
  if (decimation < 1 || width < 1 || height < 1) throw "addBorderPlanes - decimation < 1 || width < 1 || height < 1";
  if (out.type() != CV_16SC1 || in.size() != out.size())
    throw "addBorderPlanes - out.type() != CV_16SC1 || in.size() != out.size()";
  const int m = std::min(height, width) / 16;
  const float f = (float)m * size;
  const int64_t d = (int64_t)f, R = (int64_t)((float)width - f), B = (int64_t)((float)height - f);
  const bool paint = type != 2;
  const short value = cv::saturate_cast<short>(type == 0 ? colour : 32767);
  // A pixel is frame when its full-size position lies outside [d, R] × [d, B]
  // (the rectangle's edges stay unpainted), so a preview region anywhere in
  // the image shows exactly its part of the full-size frame. Every value is
  // then capped at 32766.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < out.rows; ++y) {
    short* o = out.ptr<short>(y);
    const int64_t Y = (int64_t)top + (int64_t)decimation * y;
    const bool frameRow = Y < d || Y > B;
    for (int x = 0; x < out.cols; ++x) {
      if (paint) {
        const int64_t X = (int64_t)left + (int64_t)decimation * x;
        if (frameRow || X < d || X > R) o[x] = value;
      }
      if (o[x] > 32766) o[x] = 32766;
    }
  }
  return 0;
}
