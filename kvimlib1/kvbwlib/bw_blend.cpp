// Blends of two planes and the tone adjustments of one plane.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"

namespace {

// Blends two one-channel 16-bit planes or adjusts the tone of one, pixel by pixel. The row-based
// functions first check types and sizes and throw a constant text before a sample is written, then
// run one pass over the plane that sets the bounds. The mask blends of two planes share one row
// routine, and the two tone adjustments share one parallel row loop that takes their formula as a
// function. The chroma tint instead shifts two whole planes through OpenCV.
bool covers(const cv::Mat& m, const cv::Mat& bounds, int type) {
  return m.type() == type && m.rows >= bounds.rows && m.cols >= bounds.cols;
}

// f(value) per pixel of src into dst, rows in parallel.
template <typename F>
void perPixel(const cv::Mat& src, cv::Mat& dst, F f) {
#pragma omp parallel for schedule(static)
  // Threads call f at the same time, so it must not change shared state. Each sample is read
  // before its own place is written, which lets dst be src.
  for (int y = 0; y < src.rows; ++y) {
    const short* s = src.ptr<short>(y);
    short* d = dst.ptr<short>(y);
    for (int x = 0; x < src.cols; ++x) d[x] = f((float)s[x]);
  }
}

// Clamped to 0..32767, then truncated.
inline short clampTrunc(float r) { return (short)(int)std::min(std::max(r, 0.0f), 32767.0f); }

// b = round((t·m + b·(255 − m)) / 255) along one row, in single precision.
inline void blendMaskRow(const short* t, short* b, const uchar* m, int n) {
  const float inv255 = 1.0f / 255.0f;
  for (int x = 0; x < n; ++x) {
    // Products stay below 2^24, so the float sum is exact and mask 255 or 0 gives exactly t or b.
    // With t = 1000, b = 200, m = 51: (51000 + 40800) / 255 = 360.
    const float s = (float)t[x] * (float)m[x] + (float)b[x] * (float)(255 - m[x]);
    b[x] = cv::saturate_cast<short>(s * inv255);
  }
}

// Runs ahead of the row loops because an exception may not leave an OpenMP parallel region.
void checkMaskBlend(const cv::Mat& top, const cv::Mat& base, const cv::Mat& mask, const char* text) {
  if (top.type() != CV_16SC1 || !covers(base, top, CV_16SC1) || !covers(mask, top, CV_8UC1)) throw text;
}

}  // namespace

int maskBlend(const cv::Mat& top, cv::Mat& base, const cv::Mat& mask) {
  checkMaskBlend(top, base, mask, "maskBlend - planes smaller than the top plane or of another type");
#pragma omp parallel for schedule(static)
  for (int y = 0; y < top.rows; ++y) blendMaskRow(top.ptr<short>(y), base.ptr<short>(y), mask.ptr<uchar>(y), top.cols);
  return 0;
}

void maskBlendSerial(const cv::Mat& top, cv::Mat& base, const cv::Mat& mask) {
  checkMaskBlend(top, base, mask, "maskBlendSerial - planes smaller than the top plane or of another type");
  for (int y = 0; y < top.rows; ++y) blendMaskRow(top.ptr<short>(y), base.ptr<short>(y), mask.ptr<uchar>(y), top.cols);
}

void maskBlendToValue(cv::Mat& plane, short value, const cv::Mat& mask) {
  // The plane stands in for both top and base, so this tests its type and the mask.
  checkMaskBlend(plane, plane, mask, "maskBlendToValue - mask smaller than the plane or of another type");
  const float inv255 = 1.0f / 255.0f;
  for (int y = 0; y < plane.rows; ++y) {
    short* p = plane.ptr<short>(y);
    const uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < plane.cols; ++x) {
      const float s = (float)p[x] * (float)m[x] + (float)value * (float)(255 - m[x]);
      p[x] = cv::saturate_cast<short>(s * inv255);
    }
  }
}

int constantBlend(const cv::Mat& first, const cv::Mat& second, cv::Mat& out, float opacity) {
  if (out.type() != CV_16SC1 || !covers(first, out, CV_16SC1) || !covers(second, out, CV_16SC1))
    throw "constantBlend - planes smaller than the output plane or of another type";
  // Opacity is not limited to 0..1; outside it the blend extrapolates and only the 16-bit
  // saturation bounds it.
  const float rest = 1.0f - opacity;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < out.rows; ++y) {
    const short* a = first.ptr<short>(y);
    const short* b = second.ptr<short>(y);
    short* o = out.ptr<short>(y);
    for (int x = 0; x < out.cols; ++x) o[x] = cv::saturate_cast<short>((float)a[x] * opacity + (float)b[x] * rest);
  }
  return 0;
}

int adjustAWAB(const cv::Mat& src, cv::Mat& dst, float upperGain, float lowerGain) {
  if (src.type() != CV_16SC1 || !covers(dst, src, CV_16SC1))
    throw "adjustAWAB - dst smaller than src or of another type";
  const float up = 1.0f + upperGain, low = 1.0f + lowerGain;
  perPixel(src, dst, [=](float v) {
    const float d = v - 16384.0f;
    // Both gains pivot on 16384, so the curve has no jump there. An upper gain of 0.5 takes 20480
    // to 4096 · 1.5 + 16384 = 22528.
    return clampTrunc(d * (v > 16384.0f ? up : low) + 16384.0f);
  });
  return 0;
}

int adjustBRCR(const cv::Mat& src, cv::Mat& dst, float brightness, float contrast) {
  if (src.type() != CV_16SC1 || !covers(dst, src, CV_16SC1))
    throw "adjustBRCR - dst smaller than src or of another type";
  const float offset = 16384.0f + 32767.0f * brightness, gain = 1.0f + contrast;
  perPixel(src, dst, [=](float v) { return clampTrunc((v - 16384.0f) * gain + offset); });
  return 0;
}

int tintChromaPlanes(std::vector<cv::Mat>& planes, float amount, float angle) {
  if (planes.size() < 3) throw "tintChromaPlanes - planes.size() < 3";
  // An angle of 0.5 becomes 90 degrees, then π/2; the degrees are rounded to single precision
  // first, which can affect the last digits.
  const double a = (double)(float)(180.0f * angle) / 180.0 * CV_PI;
  const double len = 8192.0 * (double)amount;
  // Amount 0.5 at angle 0 lowers plane 1 by 4096 and leaves plane 2 alone. On 16-bit signed planes
  // results may go below 0.
  cv::subtract(planes[1], cv::Scalar(cvRound(len * std::cos(a))), planes[1]);
  cv::add(planes[2], cv::Scalar(cvRound(len * std::sin(a))), planes[2]);
  return 0;
}
