/*
 * Builds Gaussian weights as one-dimensional kernels and two-dimensional tables, blurs a float
 * image in place, and runs general separable filters on raw buffers. The blur filters columns into
 * a temporary image and rows back into the original, copying a frame wherever the kernel would
 * reach outside. The general filters work the other way round: rows go into an intermediate
 * buffer, and the column pass then reads it through an array of row pointers that supplies the
 * virtual border. One template serves float and 16-bit data, with a traits struct choosing the IPP
 * calls.
 */
#include "kvutils/kvbaseGauss.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"

namespace {

// r² of table entry (x, y) about the centre c, in single precision.
inline float radius2(int x, int y, float c) {
  const float dx = (float)x - c, dy = (float)y - c;
  return dx * dx + dy * dy;
}

template <typename T>
T* allocTable(int size, T* (*alloc)(int)) {
  // The product is formed in 64 bits because the allocators take an int count: size 46340 still
  // fits, 46341 does not and throws.
  const int64_t n = (int64_t)size * size;
  T* t = (size < 1 || n > INT_MAX) ? nullptr : alloc((int)n);
  if (!t) throw 108;
  return t;
}

// Length of a Gaussian pass: 2·trunc(trunc(4σ) / 2) + extra, kept in 5..17.
int passLength(float sigma, int extra) {
  // The cap at 64 keeps the conversion to int in range for a huge sigma. With sigma 1, v is 4,
  // giving length 7 for extra 3 and 5 for extra 1. An odd extra keeps the length odd, so the
  // kernel has a true centre.
  const int v = (int)std::min(4.0 * (double)sigma, 64.0);
  return std::clamp(2 * (v / 2) + extra, 5, 17);
}

// ---- separable filters with a virtual border ---------------------------------

struct IppiBlock {
  void* p = nullptr;
  ~IppiBlock() { ippiFree(p); }
};
// Separate owners are needed because ippsMalloc memory goes back through ippsFree and ippiMalloc
// memory through ippiFree. Their destructors cover every early return of sepBorder.
struct IppsBlock {
  Ipp8u* p = nullptr;
  ~IppsBlock() { ippsFree(p); }
};

// Left undefined on purpose of the type check: using sepBorder with a type other than float or
// short fails to compile.
template <typename T>
struct SepOps;

template <>
struct SepOps<float> {
  static float* alloc(int w, int h, int* step) { return ippiMalloc_32f_C1(w, h, step); }
  static IppStatus clear(float* p, int step, IppiSize roi) { return ippiSet_32f_C1R(0.f, p, step, roi); }
  static IppStatus fill(float v, float* p, int len) { return v == 0.f ? ippsZero_32f(p, len) : ippsSet_32f(v, p, len); }
  static IppStatus rowSize(IppiSize roi, int len, int* n) {
    return ippiFilterRowBorderPipelineGetBufferSize_32f_C1R(roi, len, n);
  }
  static IppStatus columnSize(IppiSize roi, int len, int* n) {
    return ippiFilterColumnPipelineGetBufferSize_32f_C1R(roi, len, n);
  }
  // The divisor is accepted and ignored so that both specialisations share one signature; float
  // kernels carry their own scale.
  static IppStatus rowPass(const float* src, int srcStep, float** rows, IppiSize roi, const float* k, int len,
                           int anchor, int border, float value, int /*divisor*/, Ipp8u* buf) {
    return ippiFilterRowBorderPipeline_32f_C1R(src, srcStep, rows, roi, k, len, anchor, (IppiBorderType)border,
                                               value, buf);
  }
  static IppStatus columnPass(const float** rows, float* dst, int dstStep, IppiSize roi, const float* k, int len,
                              int /*divisor*/, Ipp8u* buf) {
    return ippiFilterColumnPipeline_32f_C1R(rows, dst, dstStep, roi, k, len, buf);
  }
};

template <>
struct SepOps<short> {
  static short* alloc(int w, int h, int* step) { return ippiMalloc_16s_C1(w, h, step); }
  static IppStatus clear(short* p, int step, IppiSize roi) { return ippiSet_16s_C1R(0, p, step, roi); }
  static IppStatus fill(short v, short* p, int len) { return v == 0 ? ippsZero_16s(p, len) : ippsSet_16s(v, p, len); }
  static IppStatus rowSize(IppiSize roi, int len, int* n) {
    return ippiFilterRowBorderPipelineGetBufferSize_16s_C1R(roi, len, n);
  }
  static IppStatus columnSize(IppiSize roi, int len, int* n) {
    return ippiFilterColumnPipelineGetBufferSize_16s_C1R(roi, len, n);
  }
  // Integer kernels cannot hold fractions, so the divisor is handed to IPP here and again in
  // columnPass.
  static IppStatus rowPass(const short* src, int srcStep, short** rows, IppiSize roi, const short* k, int len,
                           int anchor, int border, short value, int divisor, Ipp8u* buf) {
    return ippiFilterRowBorderPipeline_16s_C1R(src, srcStep, rows, roi, k, len, anchor, (IppiBorderType)border,
                                               value, divisor, buf);
  }
  static IppStatus columnPass(const short** rows, short* dst, int dstStep, IppiSize roi, const short* k, int len,
                              int divisor, Ipp8u* buf) {
    return ippiFilterColumnPipeline_16s_C1R(rows, dst, dstStep, roi, k, len, divisor, buf);
  }
};

constexpr int kSepNoMemory = -9;
constexpr int kSepBadBorder = -121;

// Row pass into the rows hC … hC + height − 1 of an intermediate buffer of
// height + 2 hC rows, then the column pass over an array of row pointers in
// which the rows above and below the image point, by border code, at rows of
// the constant value, at the first or last filtered row, at the mirrored
// rows or at the rows of the other end.
template <typename T>
int sepBorder(const T* src, int srcPitch, T* dst, int dstPitch, int width, int height, const T* columnKernel,
              int columnSize, const T* rowKernel, int rowSize, int borderType, T borderValue, int divisor) {
  using Ops = SepOps<T>;
  if (width < 1 || height < 1) return ippStsSizeErr;
  if (columnSize < 1 || rowSize < 1) return ippStsBadArgErr;
  // hC margin rows suffice on both sides. Size 5 needs 2 above and 2 below with hC = 2; size 4
  // needs 1 above and 2 below, also with hC = 2.
  const int hC = columnSize / 2;
  const int anchorC = (columnSize - 1) / 2, anchorR = (rowSize - 1) / 2;
  const int64_t bufRows = (int64_t)height + 2 * hC;
  if (bufRows > INT_MAX) return kSepNoMemory;
  const IppiSize roi{width, height};

  IppiBlock inter;
  int step = 0;
  inter.p = Ops::alloc(width, (int)bufRows, &step);
  if (!inter.p) return kSepNoMemory;
  T* buf = static_cast<T*>(inter.p);
  Ops::clear(buf, step, IppiSize{width, (int)bufRows});
  // step counts bytes, not elements, hence the char pointer; the wide row index keeps the offset
  // from overflowing an int.
  auto bufRow = [&](int r) { return reinterpret_cast<T*>(reinterpret_cast<char*>(buf) + (intptr_t)r * step); };

  int rowBytes = 0, columnBytes = 0;
  // Any non-zero status ends the call, so a positive IPP warning stops it as well as an error.
  if (IppStatus st = Ops::rowSize(roi, rowSize, &rowBytes)) return st;
  if (IppStatus st = Ops::columnSize(roi, columnSize, &columnBytes)) return st;
  IppsBlock rowWork, columnWork;
  rowWork.p = ippsMalloc_8u(rowBytes);
  columnWork.p = ippsMalloc_8u(columnBytes);
  if (!rowWork.p || !columnWork.p) return kSepNoMemory;

  // Filtering height rows takes columnSize − 1 more input rows, shared between the top and the
  // bottom.
  const int64_t nPtr = (int64_t)height + columnSize - 1;
  std::unique_ptr<T*[]> rows(new (std::nothrow) T*[(size_t)height]);
  std::unique_ptr<const T*[]> columns(new (std::nothrow) const T*[(size_t)nPtr]);
  if (!rows || !columns) return kSepNoMemory;

  // This must stay ahead of the passes, which write output, and of the cvBorder lookup, which the
  // code indexes.
  if (borderType < 0 || borderType > 3) return kSepBadBorder;
  for (int y = 0; y < height; ++y) rows[(size_t)y] = bufRow(hC + y);
  if (IppStatus st = Ops::rowPass(src, srcPitch, rows.get(), roi, rowKernel, rowSize, anchorR, borderType,
                                  borderValue, divisor, rowWork.p))
    return st;

  const int below = columnSize - 1 - anchorC;
  if (borderType == 0) {
    // These rows take borderValue as it is, without the row kernel applied to it.
    for (int j = 0; j < anchorC; ++j) Ops::fill(borderValue, bufRow(j), width);
    for (int j = 0; j < below; ++j) Ops::fill(borderValue, bufRow(hC + height + j), width);
  }
  const int cvBorder[4] = {cv::BORDER_CONSTANT, cv::BORDER_REPLICATE, cv::BORDER_REFLECT, cv::BORDER_WRAP};
  // Borders need no row copies, just repeated pointers. With height 5 and columnSize 5, entry 0
  // stands for image row −2: replicate picks filtered row 0, reflect row 1 and wrap row 3, which
  // are buffer rows 2, 3 and 5. The constant border uses buffer row 0.
  for (int64_t j = 0; j < nPtr; ++j) {
    const int p = (int)(j - anchorC);
    int r;
    if (p >= 0 && p < height)
      r = hC + p;
    else if (borderType == 0)
      r = p < 0 ? (int)j : hC + p;  // the constant rows above and below
    else
      r = hC + cv::borderInterpolate(p, height, cvBorder[borderType]);
    columns[(size_t)j] = bufRow(r);
  }
  // The row pass has finished reading src by now, so writing dst cannot disturb the input even if
  // both are the same buffer.
  return Ops::columnPass(columns.get(), dst, dstPitch, roi, columnKernel, columnSize, divisor, columnWork.p);
}

}  // namespace

// ---- one-dimensional kernels ------------------------------------------------------

double kvGaussWeight(int i, int size, float sigma) {
  const float s2 = sigma * sigma;
  // The integer division puts offset 0 at element size / 2: size 5 covers −2..2, while size 4
  // covers −2..1 and is lopsided.
  const double d = (double)(i - size / 2);
  return std::exp(-0.5 * d * d / (double)s2);
}

void computeGaussFilter(float* kernel, int size, float sigma) {
  if (!kernel || size <= 0) return;
  float sum = 0.f;
  for (int i = 0; i < size; ++i) {
    kernel[i] = (float)kvGaussWeight(i, size, sigma);
    sum += kernel[i];
  }
  // Dividing needs the complete sum, hence the second loop. Size 3 with sigma 1 gives 0.607, 1,
  // 0.607, then 0.274, 0.452, 0.274.
  for (int i = 0; i < size; ++i) kernel[i] /= sum;
}

int computeGaussFilter(short* kernel, int size, float sigma, int scale) {
  if (!kernel || size <= 0) return 0;
  int sum = 0;
  for (int i = 0; i < size; ++i) {
    // The peak equals scale, not the sum. Size 3, sigma 1 and scale 100 store 60, 100, 60 and
    // return 220; dividing by that sum of truncated values keeps a flat area unchanged.
    kernel[i] = (short)(int)(kvGaussWeight(i, size, sigma) * scale);
    sum += kernel[i];
  }
  return sum;
}

// ---- two-dimensional tables ---------------------------------------------------------

unsigned char* creatGaussian2D_8u(float var, int size) {
  unsigned char* t = allocTable<Ipp8u>(size, ippsMalloc_8u);
  // For size 4 the centre is 1.5, so the four middle entries share r² = 0.5 and none reaches the
  // full 255.
  const float c = size * 0.5f - 0.5f;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float e = -0.5f * radius2(x, y, c) / var;
      const float g = (float)(255.0 * std::exp((double)e));
      // NaN fails both comparisons and is stored as 0. That occurs at the centre of an odd table
      // when var is 0, where the exponent is 0 / 0. A negative var makes the values grow, and they
      // stop at 255.
      t[(size_t)y * size + x] = g >= 0.f && g <= 255.f ? (unsigned char)(int)g : (g > 255.f ? 255 : 0);
    }
  return t;
}

int* creatGaussianMorph_32s(float var, int size, int scale) {
  int* t = allocTable<Ipp32s>(size, ippsMalloc_32s);
  const float c = size * 0.5f - 0.5f;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float v = (std::exp(-0.5f * radius2(x, y, c) / var) - 1.0f) * (float)scale;
      // The finite test keeps NaN and infinity out of the int conversion. With var 1 and scale
      // 100, a direct neighbour of an odd table's centre gets (0.6065 − 1) × 100, stored as −39.
      t[(size_t)y * size + x] = std::isfinite(v) ? (int)v : 0;
    }
  return t;
}

// ---- Gaussian blur ----------------------------------------------------------------------

int guassFilter(GIMG<float>* image, float sigmaX, float sigmaY) {
  if (!image || !image->data) return 0;
  // The limit is the float 0.4, so that a sigma given as 0.4 skips its pass.
  const double limit = 0.4f;
  const bool doY = (double)sigmaY > limit, doX = (double)sigmaX > limit;
  if (!doX && !doY) return 0;
  // From a moved origin only the region of interest lies inside the buffer.
  const bool moved = image->data != image->base;
  const int W = moved ? image->roiWidth : image->width;
  const int H = moved ? image->roiHeight : image->height;
  if (W < 1 || H < 1) return 0;

  GIMG<float> tmp(W, H);
  float* img = image->data;
  const int ip = image->pitch;
  float* t = tmp.data;
  const int tp = tmp.pitch;
  auto at = [](float* p, int pitch, int x, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(p) + (intptr_t)y * pitch) + x;
  };
  // 17 is the upper limit of passLength, so either pass fits; the second pass reuses the array.
  float kernel[17];
  int hY = 0, hX = 0;

  // Vertical pass into the temporary image; the top and bottom hY rows are
  // copied unfiltered.
  const int kY = passLength(sigmaY, 3), halfY = kY / 2;
  if (doY && H >= kY) {
    computeGaussFilter(kernel, kY, sigmaY);
    // Starting halfY rows down keeps each read inside the image. With H = 20 and sigmaY = 1, kY is
    // 7: rows 3..16 are filtered, reading rows 0..19, and three rows at each end are copied.
    ippiFilterColumn_32f_C1R(at(img, ip, 0, halfY), ip, at(t, tp, 0, halfY), tp, IppiSize{W, H - 2 * halfY}, kernel,
                             kY, halfY);
    ippiCopy_32f_C1R(img, ip, t, tp, IppiSize{W, halfY});
    ippiCopy_32f_C1R(at(img, ip, 0, H - halfY), ip, at(t, tp, 0, H - halfY), tp, IppiSize{W, halfY});
    hY = halfY;
  } else {
    // The horizontal stage reads from the temporary image, so it has to be filled even when the
    // vertical pass is skipped.
    ippiCopy_32f_C1R(img, ip, t, tp, IppiSize{W, H});
  }

  // Horizontal pass back into the image; the left and right hX columns are
  // copied unfiltered.
  const int kX = passLength(sigmaX, 1), halfX = kX / 2;
  if (doX && W >= kX) {
    computeGaussFilter(kernel, kX, sigmaX);
    // With W = 100 and sigmaX = 1, kX is 5 and the 96 columns 2..97 are filtered.
    ippiFilterRow_32f_C1R(at(t, tp, halfX, 0), tp, at(img, ip, halfX, 0), ip, IppiSize{W - 2 * halfX, H}, kernel,
                          kX, halfX);
    ippiCopy_32f_C1R(t, tp, img, ip, IppiSize{halfX, H});
    ippiCopy_32f_C1R(at(t, tp, W - halfX, 0), tp, at(img, ip, W - halfX, 0), ip, IppiSize{halfX, H});
    hX = halfX;
  } else if (!doX) {
    // Reaching this means the vertical sigma was above the limit, since otherwise the function has
    // already returned. The copy back is bounded by the region of interest as well as by W and H.
    ippiCopy_32f_C1R(t, tp, img, ip, IppiSize{std::min(image->roiWidth, W), std::min(image->roiHeight, H)});
  } else {
    // The image is narrower than the row kernel, so the vertical stage's result is returned as it
    // stands.
    ippiCopy_32f_C1R(t, tp, img, ip, IppiSize{W, H});
  }
  return std::max(hX, hY);
}

// ---- separable filters ---------------------------------------------------------------------

int kvFilterSepBorder32f(const float* src, int srcPitch, float* dst, int dstPitch, int width, int height,
                         const float* columnKernel, int columnSize, const float* rowKernel, int rowSize,
                         int borderType, float borderValue) {
  try {
    return sepBorder<float>(src, srcPitch, dst, dstPitch, width, height, columnKernel, columnSize, rowKernel,
                            rowSize, borderType, borderValue, 1);
  } catch (...) {
    // Exceptions, including those OpenCV may raise, end here as a status, so callers have just the
    // return value to check.
    return kSepNoMemory;
  }
}

int kvFilterSepBorder16s(const short* src, int srcPitch, short* dst, int dstPitch, int width, int height,
                         const short* columnKernel, int columnSize, const short* rowKernel, int rowSize,
                         int borderType, short borderValue, int divisor) {
  try {
    // The same divisor serves both passes, so a flat area keeps its level when each kernel sums to
    // it: with 60, 100, 60 and divisor 220, 1000 stays 1000 after either pass.
    return sepBorder<short>(src, srcPitch, dst, dstPitch, width, height, columnKernel, columnSize, rowKernel,
                            rowSize, borderType, borderValue, divisor);
  } catch (...) {
    return kSepNoMemory;
  }
}
