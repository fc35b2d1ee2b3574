#include "kvenhlib/PyramidLap16s.h"

#include <algorithm>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"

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

// sum / 4096 rounded to nearest, halves to even: the floor, plus one when
// the remainder passes 2048 or is 2048 on an odd floor (the vector rows add
// the same 2047 + floor's parity before the shift).
inline int32_t roundQ12(int32_t sum) { return (sum + 2047 + ((sum >> 12) & 1)) >> 12; }

struct SignalFree {
  void operator()(void* p) const { ippsFree(p); }
};

// How an expanded sample e meets dst: stored, or subtracted from or added
// to what dst holds (saturated to 16 bits, as ippiSub / ippiAdd with scale
// factor 0 do).
enum class Put { Store, Sub, Add };

template <Put op>
inline short put(short d, short e) {
  if (op == Put::Store) return e;
  const int32_t v = op == Put::Sub ? (int32_t)d - e : (int32_t)d + e;
  return (short)std::clamp<int32_t>(v, -32768, 32767);
}

// Rows y0 … y1 − 1 of the expansion: the kernel over src with zeros
// inserted between and around its sw × sh samples, / 4096 rounded to
// nearest (halves to even) and saturated, put into dst by op. Only the taps that meet a sample
// are summed: per output row, the contributing source rows are combined
// into three column sums (kernel columns ±2, ±1 and 0), from which an even
// output column takes ±2 and 0 around its sample and an odd one the ±1 of
// its two neighbours. scratch holds 3 · (dst width / 2 + 3) values.
template <Put op>
void expandRows(GIMG<short>& src, int sw, int sh, GIMG<short>& dst, int y0, int y1, int32_t* scratch) {
  const int dw = dst.roiWidth, len = dw / 2 + 3;
  int32_t* v0 = scratch;  // column sum c at index c + 1; zero outside the source
  int32_t* v1 = scratch + len;
  int32_t* v2 = scratch + 2 * len;
  for (int y = y0; y < y1; ++y) {
    std::fill(scratch, scratch + 3 * len, 0);
    for (int i = -2; i <= 2; ++i) {
      if ((y + i) & 1) continue;
      const int sy = (y + i) / 2;
      if (sy < 0 || sy >= sh) continue;
      const Ipp32s* k = kKernel + 5 * (i + 2);
      const short* s = src.roiRow(sy);
      for (int c = 0; c < sw; ++c) {
        v0[c + 1] += k[0] * s[c];
        v1[c + 1] += k[1] * s[c];
        v2[c + 1] += k[2] * s[c];
      }
    }
    // Output pair (2m, 2m + 1): the even sum v0[m] + v2[m + 1] + v0[m + 2],
    // the odd v1[m + 1] + v1[m + 2].
    short* out = dst.roiRow(y);
    int m = 0;
#if defined(__SSE2__)
    auto round4 = [](__m128i sum) {
      const __m128i odd = _mm_and_si128(_mm_srai_epi32(sum, 12), _mm_set1_epi32(1));
      return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(sum, _mm_set1_epi32(2047)), odd), 12);
    };
    auto at = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; 2 * (m + 8) <= dw; m += 8) {
      __m128i even[2], odd[2];
      for (int h = 0; h < 2; ++h) {
        const int j = m + 4 * h;
        even[h] = round4(_mm_add_epi32(_mm_add_epi32(at(v0 + j), at(v2 + j + 1)), at(v0 + j + 2)));
        odd[h] = round4(_mm_add_epi32(at(v1 + j + 1), at(v1 + j + 2)));
      }
      // Saturated to 16 bits and interleaved even, odd.
      const __m128i e = _mm_packs_epi32(even[0], even[1]), o = _mm_packs_epi32(odd[0], odd[1]);
      __m128i lo = _mm_unpacklo_epi16(e, o), hi = _mm_unpackhi_epi16(e, o);
      __m128i* d0 = reinterpret_cast<__m128i*>(out + 2 * m);
      __m128i* d1 = reinterpret_cast<__m128i*>(out + 2 * m + 8);
      if (op == Put::Sub) {
        lo = _mm_subs_epi16(_mm_loadu_si128(d0), lo);
        hi = _mm_subs_epi16(_mm_loadu_si128(d1), hi);
      } else if (op == Put::Add) {
        lo = _mm_adds_epi16(_mm_loadu_si128(d0), lo);
        hi = _mm_adds_epi16(_mm_loadu_si128(d1), hi);
      }
      _mm_storeu_si128(d0, lo);
      _mm_storeu_si128(d1, hi);
    }
#endif
    for (int x = 2 * m; x < dw; ++x) {
      const int k = x >> 1;
      const int32_t sum = (x & 1) ? v1[k + 1] + v1[k + 2] : v0[k] + v2[k + 1] + v0[k + 2];
      out[x] = put<op>(out[x], (short)std::clamp<int32_t>(roundQ12(sum), -32768, 32767));
    }
  }
}

// The expansion of src's region put into all of dst's region by op (only as
// much of src as dst covers), in four parallel row bands when dst has 32
// rows or more. Each row is independent, so the bands do not change it.
template <Put op>
void expandInto(GIMG<short>* src, GIMG<short>* dst) {
  int sw = src->roiWidth, sh = src->roiHeight;
  const int dw = dst->roiWidth, dh = dst->roiHeight;
  if (dw < 2 * sw) sw = dw / 2;
  if (dh < 2 * sh) sh = dh / 2;
  if (dw <= 0 || dh <= 0) return;

  const int len = dw / 2 + 3, per = 3 * len;
  const int bands = dh < 32 ? 1 : 4, q = dh / bands;
  std::unique_ptr<Ipp32s, SignalFree> scratch(ippsMalloc_32s(bands * per));
  if (!scratch) throw 102;
  if (bands == 1) {
    expandRows<op>(*src, sw, sh, *dst, 0, dh, scratch.get());
  } else {
#pragma omp parallel for schedule(static)
    for (int b = 0; b < 4; ++b)
      expandRows<op>(*src, sw, sh, *dst, b * q, b == 3 ? dh : (b + 1) * q, scratch.get() + (size_t)b * per);
  }
  dst->status = ippStsNoErr;
}

}  // namespace

void reduce2xLap(GIMG<short>* src, GIMG<short>* dst) {
  const int sw = src->roiWidth, sh = src->roiHeight;
  int dw = dst->roiWidth, dh = dst->roiHeight;
  if (sw < 2 * dw) dw = sw / 2;
  if (sh < 2 * dh) dh = sh / 2;

  if (dw > 0 && dh > 0) {
    // The 2-pixel border is the edge replicated: rows and columns outside
    // the region read the nearest one inside.
    const int lastRow = sh - 1, lastCol = sw - 1;
    // Outputs whose window lies inside the columns: 2x − 2 ≥ 0, 2x + 2 ≤ lastCol.
    const int x0 = std::min(dw, 1), x1 = std::max(x0, std::min(dw, (lastCol - 2) / 2 + 1));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < dh; ++y) {
      // Output (x, y) is centred on (2x, 2y).
      const short* rows[5];
      for (int i = 0; i < 5; ++i) rows[i] = src->roiRow(std::clamp(2 * y + i - 2, 0, lastRow));
      short* out = dst->roiRow(y);
      auto edge = [&](int x) {
        short col[5][5];
        for (int i = 0; i < 5; ++i)
          for (int j = 0; j < 5; ++j) col[i][j] = rows[i][std::clamp(2 * x + j - 2, 0, lastCol)];
        const short* const r[5] = {col[0] + 2, col[1] + 2, col[2] + 2, col[3] + 2, col[4] + 2};
        return (short)(window(r, 0) >> 14);
      };
      for (int x = 0; x < x0; ++x) out[x] = edge(x);
      for (int x = x0; x < x1; ++x) out[x] = (short)(window(rows, 2 * x) >> 14);
      for (int x = x1; x < dw; ++x) out[x] = edge(x);
    }
  }

  // src −= the expansion of dst, row by row, without a work image.
  expandInto<Put::Sub>(dst, src);
}

void expand2x(GIMG<short>* src, GIMG<short>* dst) { expandInto<Put::Store>(src, dst); }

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
  expandInto<Put::Add>(level[n], level[n - 1]);
  level[n] = nullptr;
  levelCount = n - 1;
  owned_[n].reset();
}

void PyramidLap16s::foldLevel(int k) {
  if (k < 1 || k >= levelCount) return;
  expandInto<Put::Add>(level[k], level[k - 1]);
  level[k]->status = ippiSet_16s_C1R(0, level[k]->data, level[k]->pitch, roiOf(*level[k]));
}
