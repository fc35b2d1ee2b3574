#include "kvenhlib/PyramidLap16s.h"

#include <algorithm>

#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"

namespace {

// The Q14 kernel, rows and columns −2 … 2.
const Ipp32s kKernel[25] = {
    41,  205,  328,  205,  41,    //
    205, 1024, 1638, 1024, 205,   //
    328, 1638, 2620, 1638, 328,   //
    205, 1024, 1638, 1024, 205,   //
    41,  205,  328,  205,  41,    //
};

// Σ K · p over the 5 × 5 window centred on column c of the five rows r[0..4]
// (r[2] the centre row), using the kernel's symmetry.
inline int32_t window(const short* const r[5], int c) {
  auto outer = [c](const short* p) { return (int32_t)p[c - 2] + p[c + 2]; };
  auto inner = [c](const short* p) { return (int32_t)p[c - 1] + p[c + 1]; };
  const int32_t o2 = outer(r[0]) + outer(r[4]), i2 = inner(r[0]) + inner(r[4]), m2 = (int32_t)r[0][c] + r[4][c];
  const int32_t o1 = outer(r[1]) + outer(r[3]), i1 = inner(r[1]) + inner(r[3]), m1 = (int32_t)r[1][c] + r[3][c];
  const int32_t o0 = outer(r[2]), i0 = inner(r[2]), m0 = r[2][c];
  return 41 * o2 + 205 * (i2 + o1) + 328 * (m2 + o0) + 1024 * i1 + 1638 * (m1 + i0) + 2620 * m0;
}

IppiSize roiOf(const GIMG<short>& img) { return {img.roiWidth, img.roiHeight}; }

}  // namespace

void reduce2xLap(GIMG<short>* src, GIMG<short>* dst) {
  const int sw = src->roiWidth, sh = src->roiHeight;
  int dw = dst->roiWidth, dh = dst->roiHeight;
  if (sw < 2 * dw) dw = sw / 2;
  if (sh < 2 * dh) dh = sh / 2;

  if (dw > 0 && dh > 0) {
    GIMG<short> pad(sw + 4, sh + 4);
    ippiCopy_16s_C1R(src->data, src->pitch, pad.row(2) + 2, pad.pitch, {sw, sh});
    kvReplicateBorder16s(&pad, 2, 2, 2, 2);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < dh; ++y) {
      // Output (x, y) sits on pad (2x + 2, 2y + 2).
      const short* const rows[5] = {pad.row(2 * y) + 2, pad.row(2 * y + 1) + 2, pad.row(2 * y + 2) + 2,
                                    pad.row(2 * y + 3) + 2, pad.row(2 * y + 4) + 2};
      short* out = dst->roiRow(y);
      for (int x = 0; x < dw; ++x) out[x] = (short)(window(rows, 2 * x) >> 14);
    }
  }

  GIMG<short> up(sw, sh);
  expand2x(dst, &up);
  src->status = ippiSub_16s_C1IRSfs(up.data, up.pitch, src->data, src->pitch, {sw, sh}, 0);
}

void expand2x(GIMG<short>* src, GIMG<short>* dst) {
  int sw = src->roiWidth, sh = src->roiHeight;
  const int dw = dst->roiWidth, dh = dst->roiHeight;
  if (dw < 2 * sw) sw = dw / 2;
  if (dh < 2 * sh) sh = dh / 2;
  if (dw <= 0 || dh <= 0) return;

  GIMG<short> zi(dw + 4, dh + 4);
  ippiSet_16s_C1R(0, zi.data, zi.pitch, {dw + 4, dh + 4});
#pragma omp parallel for schedule(static)
  for (int y = 0; y < sh; ++y) {
    const short* s = src->roiRow(y);
    short* u = zi.row(2 * y + 2) + 2;
    for (int x = 0; x < sw; ++x) u[2 * x] = s[x];
  }

  const short* in = zi.row(2) + 2;
  if (dh < 32) {
    dst->status = ippiFilter_16s_C1R(in, zi.pitch, dst->data, dst->pitch, {dw, dh}, kKernel, {5, 5}, {2, 2}, 4096);
    return;
  }
  const int q = dh / 4;
  IppStatus status[4];
#pragma omp parallel for schedule(static)
  for (int b = 0; b < 4; ++b) {
    const int y0 = b * q, rows = b == 3 ? dh - y0 : q;
    const short* s = reinterpret_cast<const short*>(reinterpret_cast<const char*>(in) + (intptr_t)y0 * zi.pitch);
    status[b] = ippiFilter_16s_C1R(s, zi.pitch, dst->roiRow(y0), dst->pitch, {dw, rows}, kKernel, {5, 5}, {2, 2},
                                   4096);
  }
  dst->status = ippStsNoErr;
  for (IppStatus st : status)
    if (st != ippStsNoErr) {
      dst->status = st;
      break;
    }
}

PyramidLap16s::PyramidLap16s(GIMG<short>* plane, int levels) {
  levelCount = levels > kMaxLevels ? -1 : levels;
  level[0] = plane;
  for (int k = 1; k <= levelCount; ++k) {
    const GIMG<short>* below = level[k - 1];
    owned_[k].reset(new GIMG<short>(below->roiWidth / 2, below->roiHeight / 2));  // 102
    level[k] = owned_[k].get();
    reduce2xLap(level[k - 1], level[k]);
  }
}

int PyramidLap16s::expandTopInto(GIMG<short>* out, int maxLevel) {
  const int k = std::min((int)levelCount, maxLevel);
  if (k < 1) return 0;
  const GIMG<short>* below = level[k - 1];
  if (out->roiWidth != below->roiWidth || out->roiHeight != below->roiHeight) return 0;
  expand2x(level[k], out);
  return k - 1;
}

void PyramidLap16s::collapseTop() {
  const int n = levelCount;
  if (n < 1) return;
  GIMG<short>* below = level[n - 1];
  {
    GIMG<short> up(below->roiWidth, below->roiHeight);
    expand2x(level[n], &up);
    below->status = ippiAdd_16s_C1IRSfs(up.data, up.pitch, below->data, below->pitch, roiOf(*below), 0);
  }
  level[n] = nullptr;
  levelCount = n - 1;
  owned_[n].reset();
}

void PyramidLap16s::foldLevel(int k) {
  if (k < 1 || k >= levelCount) return;
  GIMG<short>* below = level[k - 1];
  GIMG<short> up(below->roiWidth, below->roiHeight);
  expand2x(level[k], &up);
  below->status = ippiAdd_16s_C1IRSfs(up.data, up.pitch, below->data, below->pitch, roiOf(*below), 0);
  level[k]->status = ippiSet_16s_C1R(0, level[k]->data, level[k]->pitch, roiOf(*level[k]));
}
