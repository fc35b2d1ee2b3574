// Alpha rectangle merge with a feathered border, and alpha smoothing.

#include <algorithm>
#include <cstdint>

#include "kvutils/IMG.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"
#include "src/mask_if_alpha.h"

namespace {
constexpr float kInv255 = 0.003921569f;

// A primitive that refuses here meets a size the guards above it let pass.
void check(IppStatus st, const char* text) {
  if (st != ippStsNoErr) throw text;
}

inline unsigned char* rowOf(unsigned char* p, int step, int y) { return p + (intptr_t)y * step; }
}  // namespace

int kvMergeAlphaRect(const unsigned char* source, int sourceStep, unsigned char* target, int targetStep, int width,
                     int height, int feather) {
  const int w = width, h = height, b = feather;
  if (!source || !target || w < 3 || h < 3) return 1;
  const IppiSize size{w, h};
  GIMG<unsigned char> M(w, h), N(w, h);
  GIMG<float> A(w, h);

  // Feather mask: 255 inside, ramps over bh rows and bw columns at the edges
  // (corners carry the product of both).
  check(ippiSet_8u_C1R(255, M.data, M.pitch, size), "kvMergeAlphaRect - ippiSet_8u_C1R");
  const int bh = 2 * (int64_t)b < h - 2 ? b : (h - 2) / 2;
  for (int j = 0; j < bh; ++j) {
    const unsigned char v = (unsigned char)(((j + 1) * 255) / (bh + 1));
    std::fill(M.roiRow(j), M.roiRow(j) + w, v);
    std::fill(M.roiRow(h - 1 - j), M.roiRow(h - 1 - j) + w, v);
  }
  const int bw = w - 2 > 2 * (int64_t)b ? b : (w - 2) / 2;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    unsigned char* m = M.roiRow(y);
    const int value = m[std::max(bw, 0)];  // the row's value: column bw never ramps
    for (int i = 0; i < bw; ++i) {
      const int f = ((i + 1) * 256) / (bw + 1);
      m[i] = m[w - 1 - i] = (unsigned char)((value * f) >> 8);
    }
  }

  // A = M·source + (255 − M)·target, / 255 rounded to nearest.
  check(ippiSet_32f_C1R(0.0f, A.data, A.pitch, size), "kvMergeAlphaRect - ippiSet_32f_C1R");
  check(ippiAddProduct_8u32f_C1IR(M.data, M.pitch, source, sourceStep, A.data, A.pitch, size),
        "kvMergeAlphaRect - ippiAddProduct_8u32f_C1IR");
  check(ippiSet_8u_C1R(255, N.data, N.pitch, size), "kvMergeAlphaRect - ippiSet_8u_C1R");
  check(ippiSub_8u_C1IRSfs(M.data, M.pitch, N.data, N.pitch, size, 0), "kvMergeAlphaRect - ippiSub_8u_C1IRSfs");
  check(ippiAddProduct_8u32f_C1IR(N.data, N.pitch, target, targetStep, A.data, A.pitch, size),
        "kvMergeAlphaRect - ippiAddProduct_8u32f_C1IR");
  check(ippiMulC_32f_C1IR(kInv255, A.data, A.pitch, size), "kvMergeAlphaRect - ippiMulC_32f_C1IR");
  check(ippiConvert_32f8u_C1R(A.data, A.pitch, target, targetStep, size, ippRndNear),
        "kvMergeAlphaRect - ippiConvert_32f8u_C1R");
  return 1;
}

int smoothAlphaMap(unsigned char* alpha, int alphaStep, int width, int height, int mode) {
  // The median's frame and the Gaussian's (its own frame plus the median's).
  const int median = mode == 0 ? 1 : 2, gauss = median + 2;
  if ((mode != 0 && mode != 1) || !alpha || width < 2 * gauss + 1 || height < 2 * gauss + 1) return 1;
  const int w = width, h = height;
  GIMG<unsigned char> B(w, h);
  const IppiMaskSize cross = mode == 0 ? ippMskSize3x3 : ippMskSize5x5;
  check(ippiFilterMedianCross_8u_C1R(rowOf(alpha, alphaStep, median) + median, alphaStep, B.roiRow(median) + median,
                                     B.pitch, {w - 2 * median, h - 2 * median}, cross),
        "smoothAlphaMap - ippiFilterMedianCross_8u_C1R");
  check(ippiFilterGauss_8u_C1R(B.roiRow(gauss) + gauss, B.pitch, rowOf(alpha, alphaStep, gauss) + gauss, alphaStep,
                               {w - 2 * gauss, h - 2 * gauss}, ippMskSize5x5),
        "smoothAlphaMap - ippiFilterGauss_8u_C1R");
  return 1;
}
