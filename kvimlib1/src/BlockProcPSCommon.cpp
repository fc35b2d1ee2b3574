/*
 * Moves samples between 8- or 16-bit images and float tiles and performs the two cross-fades that
 * hide tile seams. A read function fills a tile, changing the number type but not the scale; once
 * processed, the tile's left columns are mixed with the strip, its core is narrowed into the
 * strip, and a finished strip is flushed into the destination rows. The weight functions fill the
 * buffers that the fades read. Nothing is kept between calls, so the caller owns the buffers and
 * the order of these steps.
 */
#include "src/BlockProcPSCommon.h"

#include <cstdint>
#include <cstring>

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"

namespace kvps {
namespace {

template <typename T>
void blendColumnsT(cv::Mat& tile, int tileCh, int channels, int b, const cv::Mat& strip, int stripCh, int x,
                   int rows, int ov, const float* w) {
  // Pixel strides can differ from the number of channels blended: a planar tile advances by 1
  // sample while an interleaved strip advances by 3, and tileCh and stripCh choose the sample
  // inside each pixel.
  const int ts = tile.channels(), ss = strip.channels();
#pragma omp parallel for schedule(static) if ((int64_t)rows * ov * channels >= kParallelMin)
  for (int i = 0; i < rows; ++i) {
    // The tile pointer skips b margin rows and b margin pixels, since the strip holds only core
    // pixels; tile column b + j meets strip column x + j.
    float* t = tile.ptr<float>(b + i) + (size_t)b * ts + tileCh;
    const T* s = strip.ptr<T>(i) + (size_t)x * ss + stripCh;
    for (int j = 0; j < ov; ++j) {
      const float wj = w[j], wo = 1.0f - wj;
      for (int c = 0; c < channels; ++c) t[j * ts + c] = t[j * ts + c] * wj + (float)s[j * ss + c] * wo;
    }
  }
}

template <typename T>
void flushRowsT(const cv::Mat& strip, cv::Mat& dst, int y0, int rows, int ovy, const float* w) {
  const int n = strip.cols * strip.channels();
  const size_t bytes = (size_t)n * sizeof(T);
#pragma omp parallel for schedule(static) if ((int64_t)rows * n >= kParallelMin)
  for (int i = 0; i < rows; ++i) {
    const T* s = strip.ptr<T>(i);
    T* d = dst.ptr<T>(y0 + i);
    if (i < ovy) {
      const float wi = w[i], wo = 1.0f - wi;
      // With weights in 0..1 the mix lies between the two samples, so the cast stays in the range
      // of T; the fraction is dropped, e.g. 10 and 13 at 0.5 give 11.5 and store 11.
      for (int k = 0; k < n; ++k) d[k] = (T)(int)((float)s[k] * wi + (float)d[k] * wo);
    } else {
      std::memcpy(d, s, bytes);
    }
  }
}

bool is8or16(const cv::Mat& m) { return m.depth() == CV_8U || m.depth() == CV_16U; }
}  // namespace

void blendWeights(int n, float shape, float* w) {
  if (n <= 0) return;
  // Lengths 1 to 3 use fixed interior weights. The general path would divide 0 by 0 for one pixel,
  // and its ends of exactly 0 and 1 would leave two pixels unmixed.
  if (n == 1) {
    w[0] = 0.5f;
    return;
  }
  if (n == 2) {
    w[0] = 0.33333f;
    w[1] = 0.66667f;
    return;
  }
  if (n == 3) {
    w[0] = 0.25f;
    w[1] = 0.5f;
    w[2] = 0.75f;
    return;
  }
  std::fill(w, w + n, 1.0f);
  if (shape < 0.0f) {
    ippsWinBlackman_32f_I(w, n, shape);
    // Taking off the first sample makes the window start at 0, so the running sum leaves its
    // starting value gently.
    ippsSubC_32f_I(w[0], w, n);
  }
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) {
    // Negative samples count as 0, which keeps the running sum from falling and the weights in
    // rising order.
    sum += std::max(w[j], 0.0f);
    w[j] = sum;
  }
  const float first = w[0], span = w[n - 1] - w[0];
  if (!(span > 0.0f)) {  // a window with no positive mass: plain line
    for (int j = 0; j < n; ++j) w[j] = (float)j / (float)(n - 1);
    return;
  }
  // Maps the sums onto 0..1. For n = 5 and shape >= 0 the sums 1, 2, 3, 4, 5 become 0, 0.25, 0.5,
  // 0.75, 1.
  for (int j = 0; j < n; ++j) w[j] = (w[j] - first) / span;
}

void rampWeights(int n, float* w) {
  if (n <= 0) return;
  const float inv = 1.0f / (float)(n + 1);
  for (int j = 0; j < n; ++j) w[j] = (float)(j + 1) * inv;
  // The buffer must hold n + 1 floats because of this closing entry; n = 3 gives 0.25, 0.5, 0.75,
  // then 1.
  w[n] = 1.0f;
}

void blendColumns(cv::Mat& tile, int tileCh, int channels, int b, const cv::Mat& strip, int stripCh, int x,
                  int rows, int ov, const float* w) {
  if (ov <= 0 || rows <= 0) return;
  if (strip.depth() == CV_8U)
    blendColumnsT<uchar>(tile, tileCh, channels, b, strip, stripCh, x, rows, ov, w);
  else if (strip.depth() == CV_16U)
    blendColumnsT<ushort>(tile, tileCh, channels, b, strip, stripCh, x, rows, ov, w);
}

void flushRows(const cv::Mat& strip, cv::Mat& dst, int y0, int rows, int ovy, const float* w) {
  if (rows <= 0) return;
  if (strip.depth() == CV_8U)
    flushRowsT<uchar>(strip, dst, y0, rows, ovy, w);
  else if (strip.depth() == CV_16U)
    flushRowsT<ushort>(strip, dst, y0, rows, ovy, w);
}

bool readInterleaved(const cv::Mat& src, int sx, int sy, int w, int h, cv::Mat* tiles, bool planar, int dx,
                     int dy) {
  const int type = src.type();
  if (type != CV_8UC3 && type != CV_16UC3) return false;
  if (!planar) {
    const IppiSize roi{w, h};
    float* d = tiles[0].ptr<float>(dy) + (size_t)dx * 3;
    if (type == CV_8UC3)
      ippiConvert_8u32f_C3R(src.ptr<Ipp8u>(sy) + (size_t)sx * 3, (int)src.step, d, (int)tiles[0].step, roi);
    else
      ippiConvert_16u32f_C3R(src.ptr<Ipp16u>(sy) + (size_t)sx * 3, (int)src.step, d, (int)tiles[0].step, roi);
    return true;
  }
  for (int k = 0; k < 3; ++k) readPlane(src, k, sx, sy, w, h, tiles[k], dx, dy);
  return true;
}

bool writeInterleaved(const cv::Mat* tiles, bool planar, int tx, int ty, int w, int h, cv::Mat& strip, int x) {
  const int type = strip.type();
  if (type != CV_8UC3 && type != CV_16UC3) return false;
  if (!planar) {
    const IppiSize roi{w, h};
    const float* s = tiles[0].ptr<float>(ty) + (size_t)tx * 3;
    if (type == CV_8UC3)
      ippiConvert_32f8u_C3R(s, (int)tiles[0].step, strip.ptr<Ipp8u>(0) + (size_t)x * 3, (int)strip.step, roi,
                            ippRndNear);
    else
      ippiConvert_32f16u_C3R(s, (int)tiles[0].step, strip.ptr<Ipp16u>(0) + (size_t)x * 3, (int)strip.step, roi,
                             ippRndNear);
    return true;
  }
  for (int k = 0; k < 3; ++k) writePlane(tiles[k], tx, ty, w, h, strip, x, k);
  return true;
}

bool readPlane(const cv::Mat& src, int ch, int sx, int sy, int w, int h, cv::Mat& plane, int dx, int dy) {
  const int cn = src.channels();
  if (!is8or16(src) || (cn != 1 && cn != 3) || ch < 0 || ch >= cn) return false;
  const IppiSize roi{w, h};
  float* d = plane.ptr<float>(dy) + dx;
  const int ds = (int)plane.step;
  const bool eight = src.depth() == CV_8U;
  if (cn == 1) {
    if (eight)
      ippiConvert_8u32f_C1R(src.ptr<Ipp8u>(sy) + sx, (int)src.step, d, ds, roi);
    else
      ippiConvert_16u32f_C1R(src.ptr<Ipp16u>(sy) + sx, (int)src.step, d, ds, roi);
    return true;
  }
  // One channel of an interleaved image: pulled out into a plane, then widened.
  cv::Mat tmp(h, w, eight ? CV_8UC1 : CV_16UC1);
  if (eight) {
    // The source pointer is already advanced by ch samples, so the copy of every third sample
    // starts at the wanted channel.
    ippiCopy_8u_C3C1R(src.ptr<Ipp8u>(sy) + (size_t)sx * 3 + ch, (int)src.step, tmp.ptr<Ipp8u>(0), (int)tmp.step,
                      roi);
    ippiConvert_8u32f_C1R(tmp.ptr<Ipp8u>(0), (int)tmp.step, d, ds, roi);
  } else {
    ippiCopy_16u_C3C1R(src.ptr<Ipp16u>(sy) + (size_t)sx * 3 + ch, (int)src.step, tmp.ptr<Ipp16u>(0),
                       (int)tmp.step, roi);
    ippiConvert_16u32f_C1R(tmp.ptr<Ipp16u>(0), (int)tmp.step, d, ds, roi);
  }
  return true;
}

bool writePlane(const cv::Mat& plane, int tx, int ty, int w, int h, cv::Mat& dst, int x, int ch) {
  const int cn = dst.channels();
  if (!is8or16(dst) || (cn != 1 && cn != 3) || ch < 0 || ch >= cn) return false;
  const IppiSize roi{w, h};
  const float* s = plane.ptr<float>(ty) + tx;
  const int ss = (int)plane.step;
  const bool eight = dst.depth() == CV_8U;
  if (cn == 1) {
    if (eight)
      ippiConvert_32f8u_C1R(s, ss, dst.ptr<Ipp8u>(0) + x, (int)dst.step, roi, ippRndNear);
    else
      ippiConvert_32f16u_C1R(s, ss, dst.ptr<Ipp16u>(0) + x, (int)dst.step, roi, ippRndNear);
    return true;
  }
  // Into one channel of an interleaved image: narrowed into a plane first.
  cv::Mat tmp(h, w, eight ? CV_8UC1 : CV_16UC1);
  if (eight) {
    ippiConvert_32f8u_C1R(s, ss, tmp.ptr<Ipp8u>(0), (int)tmp.step, roi, ippRndNear);
    // Only sample ch of each destination pixel is written, so three calls with ch 0, 1 and 2 build
    // up an interleaved pixel without disturbing one another.
    ippiCopy_8u_C1C3R(tmp.ptr<Ipp8u>(0), (int)tmp.step, dst.ptr<Ipp8u>(0) + (size_t)x * 3 + ch, (int)dst.step,
                      roi);
  } else {
    ippiConvert_32f16u_C1R(s, ss, tmp.ptr<Ipp16u>(0), (int)tmp.step, roi, ippRndNear);
    ippiCopy_16u_C1C3R(tmp.ptr<Ipp16u>(0), (int)tmp.step, dst.ptr<Ipp16u>(0) + (size_t)x * 3 + ch,
                       (int)dst.step, roi);
  }
  return true;
}

}  // namespace kvps
