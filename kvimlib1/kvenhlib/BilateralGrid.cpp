/*
 * Supplies the steps of a bilateral grid: guarded memory, the mapping of pixels and values to
 * cells, smoothing and trilinear read-back. A caller splats at the cells given by splatColumns and
 * rowBins, smooths values and weights alike, divides, then reads with buildColumnTable, rowBins
 * and interpolateRow. The SSE2 branches handle whole groups of pixels and the scalar loops finish
 * the row, so a change to one must be made in the other.
 */
#include "kvenhlib/BilateralGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvgrid {

// The guard word sits one float past the n cells, so a write just over the end is noticed when the
// grid is freed. The cells start uninitialised; a failed allocation throws 1.
float* allocGrid(size_t n) {
  float* g = static_cast<float*>(std::malloc((n + 1) * sizeof(float)));
  if (!g) throw 1;
  std::memcpy(&g[n], &kGuardWord, sizeof kGuardWord);
  return g;
}

bool guardIntact(const float* grid, size_t n) {
  return !grid || std::memcmp(&grid[n], &kGuardWord, sizeof kGuardWord) == 0;
}

// A damaged guard throws 104 before anything is freed and leaves the pointer set. n must be the
// allocated size, or a cell would be taken for the guard.
void freeGrid(float*& grid, size_t n) {
  if (!grid) return;
  if (!guardIntact(grid, n)) throw 104;
  std::free(grid);
  grid = nullptr;
}

bool setupArgumentsValid(int width, int height, float rangeMin, float rangeMax, int spatialStep, float rangeStep) {
  return spatialStep >= 2 && rangeStep > 0 && std::isfinite(rangeStep) && std::isfinite(rangeMin) &&
         std::isfinite(rangeMax) && width >= 1 && height >= 1;
}

int valueBins(float rangeMin, float rangeMax, float rangeStep) {
  // Integer quotient (double division), plus one when the quotient times the
  // step falls short of the span.
  const float span = rangeMax - rangeMin;
  const double q = ((double)rangeMax - (double)rangeMin) / (double)rangeStep;
  // Negated so that NaN lands here as well as a reversed range; both give one bin. The cap below
  // keeps the conversion to int in range.
  if (!(q >= 0.0)) return 1;
  if (q > 1e6) return 1000000;
  int n = (int)q;
  // For 0 to 1 in steps of 0.3, q is 3.33 and 3 * 0.3 falls short of 1, so there are 4 bins.
  if ((float)n * rangeStep < span) ++n;
  return n < 1 ? 1 : n;
}

namespace {
// 3×3 Gaussian of the region rows 1..rows-2 × bins z0..z1 of one slice.
void gaussRegion(const float* s, float* t, int rows, int cols, int z0, int z1) {
  // Reads one row and one bin beyond what it writes, so z0 must be at least 1 and z1 at most cols
  // - 2. The weights sum to 16, so a flat area keeps its level; a lone 16 becomes 4 in place, 2
  // beside it and 1 diagonally.
  for (int r = 1; r < rows - 1; ++r) {
    const float* a = s + (size_t)(r - 1) * cols;
    const float* b = s + (size_t)r * cols;
    const float* c = s + (size_t)(r + 1) * cols;
    float* o = t + (size_t)r * cols;
    for (int z = z0; z <= z1; ++z) {
      const float top = a[z - 1] + 2 * a[z] + a[z + 1];
      const float mid = b[z - 1] + 2 * b[z] + b[z + 1];
      const float bot = c[z - 1] + 2 * c[z] + c[z + 1];
      o[z] = (top + 2 * mid + bot) * (1.0f / 16.0f);
    }
  }
}

// The ring of the region, restricted to bins z0..z1 (z0 >= 1, z1 <= cols-2):
// rows 1 and rows-2 take rows 2 and rows-3, then bins 1 and cols-2 take bins
// 2 and cols-3 where both lie in the window.
void replicateRing(float* s, int rows, int cols, int z0, int z1) {
  const size_t n = (size_t)(z1 - z0 + 1) * sizeof(float);
  std::memcpy(s + (size_t)1 * cols + z0, s + (size_t)2 * cols + z0, n);
  std::memcpy(s + (size_t)(rows - 2) * cols + z0, s + (size_t)(rows - 3) * cols + z0, n);
  const bool low = z0 <= 1 && z1 >= 2, high = z1 >= cols - 2 && z0 <= cols - 3;
  // Follows the row copies so that corners take the inner diagonal cell: row 1, bin 1 ends up with
  // row 2, bin 2.
  for (int r = 1; r < rows - 1; ++r) {
    float* row = s + (size_t)r * cols;
    if (low) row[1] = row[2];
    if (high) row[cols - 2] = row[cols - 3];
  }
}

// Bins z0..z1 of the region rows 1..rows-2 of one slice from another.
void copyRegion(const float* from, float* to, int rows, int cols, int z0, int z1) {
  const size_t n = (size_t)(z1 - z0 + 1) * sizeof(float);
  for (int r = 1; r < rows - 1; ++r) std::memcpy(to + (size_t)r * cols + z0, from + (size_t)r * cols + z0, n);
}
}  // namespace

void smoothGrid(float* grid, float* temp, int gridX, int gridY, int gridZ) {
  smoothGrid(grid, temp, gridX, gridY, gridZ, BinWindow{0, gridZ - 1});
}

void smoothGrid(float* grid, float* temp, int gridX, int gridY, int gridZ, BinWindow window) {
  const size_t slice = (size_t)gridX * gridZ;
  const int lo = std::max(window.lo, 0), hi = std::min(window.hi, gridZ - 1);
  // Bins the ring touches, and bins smoothed.
  const int r0 = std::max(1, lo), r1 = std::min(gridZ - 2, hi);
  // Smoothed bins stop one short of the window, so the kernel reads nothing outside it: for a
  // window of 5 to 20 the ring covers 5 to 20 and the smoothing 6 to 19.
  const int z0 = std::max(1, lo + 1), z1 = std::min(gridZ - 2, hi - 1);
  if (r0 > r1 || z0 > z1) return;
  const bool team = (size_t)gridX * gridY * (size_t)(hi - lo + 1) >= kParallelCells;
#pragma omp parallel for schedule(dynamic, 1) if (team)
  for (int gy = 0; gy < gridY; ++gy) {
    float* s = grid + slice * gy;
    replicateRing(s, gridX, gridZ, r0, r1);
    gaussRegion(s, temp + slice * gy, gridX, gridZ, z0, z1);
  }
  // The third axis gets its border here, from slices already smoothed, and before the next loop
  // reads slices 1 and gridY - 2.
  copyRegion(temp + slice * 2, temp + slice * 1, gridX, gridZ, z0, z1);
  copyRegion(temp + slice * (gridY - 3), temp + slice * (gridY - 2), gridX, gridZ, z0, z1);
#pragma omp parallel for schedule(dynamic, 1) if (team)
  for (int gy = 1; gy < gridY - 1; ++gy) {
    float* g = grid + slice * gy;
    const float* t0 = temp + slice * (gy - 1);
    const float* t1 = temp + slice * gy;
    const float* t2 = temp + slice * (gy + 1);
    for (int r = 1; r < gridX - 1; ++r)
      for (int z = z0; z <= z1; ++z) {
        const size_t i = (size_t)r * gridZ + z;
        // Can go straight into grid, since all inputs come from temp. The 1-2-1 weights are not
        // divided out, so levels grow by 4; dividing two grids smoothed alike cancels that.
        g[i] = 2 * t1[i] + t0[i] + t2[i];
      }
  }
}

std::vector<size_t> splatColumns(int width, int spatialStep, int spatialPad, int gridZ) {
  std::vector<size_t> cols((size_t)std::max(width, 0));
  // With spatialStep 8, spatialPad 1 and gridZ 30, pixel 20 gets (2 + 1 + 1) * 30 = 120; adding
  // its value bin gives the cell within a slice.
  for (int x = 0; x < width; ++x) cols[(size_t)x] = (size_t)(x / spatialStep + spatialPad + 1) * (size_t)gridZ;
  return cols;
}

void buildColumnTable(int width, int spatialStep, int spatialPad, int gridZ, int* cellOffset, float* fraction) {
  for (int x = 0; x < width; ++x) {
    // Under the same settings pixel 20, mid-block in 16 to 23, reads at 2.5 + 1 + 0.5 = 4.0:
    // offset 120, fraction 0. Pixel 0 reads at 1.5, halfway between border cell 1 and cell 2.
    const float xf = (float)x / (float)spatialStep + (float)spatialPad + 0.5f;
    const int gx = (int)std::floor(xf);
    fraction[x] = xf - (float)gx;
    cellOffset[x] = gridZ * gx;
  }
}

namespace {
// The body of both bin rules: Clamp keeps the value inside lo..hi first;
// without it a NaN takes bin 0 with fraction 0.
template <bool Clamp>
void binsOf(const float* g, int width, float lo, float hi, float scale, float pad, float half, int last,
            uint8_t* bins, float* fractions) {
  int x = 0;
#if defined(__SSE2__)
  const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi), vscale = _mm_set1_ps(scale);
  const __m128 vpad = _mm_set1_ps(pad), vhalf = _mm_set1_ps(half);
  const __m128 top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128i vlast = _mm_set1_epi32(last), v255 = _mm_set1_epi32(255);
  for (; x + 8 <= width; x += 8) {
    __m128i z[2];
    for (int h = 0; h < 2; ++h) {
      // std::max(g, lo) and std::min(·, hi): the bound first, so NaN stays.
      const __m128 raw = _mm_loadu_ps(g + x + 4 * h);
      const __m128 v = Clamp ? _mm_min_ps(vhi, _mm_max_ps(vlo, raw)) : raw;
      const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, vlo), vscale), vpad), vhalf);
      const __m128i above = _mm_castps_si128(_mm_cmpge_ps(c, top));
      const __m128i below = _mm_castps_si128(_mm_cmple_ps(c, zero));
      __m128i b = _mm_cvttps_epi32(c);
      // A value too large for int converts to INT_MIN, so the mask from the float comparison has
      // to replace it before the integer test against last.
      b = _mm_or_si128(_mm_and_si128(above, v255), _mm_andnot_si128(above, b));
      b = _mm_andnot_si128(below, b);
      if (!Clamp) b = _mm_and_si128(b, _mm_castps_si128(_mm_cmpord_ps(c, c)));
      // A bin past last becomes last with fraction 1, which puts the whole weight on last + 1:
      // with last 27, positions 28.0 and 28.5 both read bin 28 alone.
      const __m128i over = _mm_cmpgt_epi32(b, vlast);
      if (fractions) {
        __m128 f = _mm_sub_ps(c, _mm_cvtepi32_ps(b));
        if (!Clamp) f = _mm_and_ps(f, _mm_cmpord_ps(c, c));
        const __m128 overF = _mm_castsi128_ps(over);
        _mm_storeu_ps(fractions + x + 4 * h, _mm_or_ps(_mm_and_ps(overF, one), _mm_andnot_ps(overF, f)));
      }
      z[h] = _mm_or_si128(_mm_and_si128(over, vlast), _mm_andnot_si128(over, b));
    }
    // To bytes: INT_MIN saturates to 0, its low byte; 0..255 stay.
    const __m128i words = _mm_packs_epi32(z[0], z[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bins + x), _mm_packus_epi16(words, words));
  }
#endif
  for (; x < width; ++x) {
    const float v = Clamp ? std::min(std::max(g[x], lo), hi) : g[x];
    // With lo 0, scale 0.1 and pad 1, the value 37 gives 5.7 for half 1 (bin 5) and 5.2 for half
    // 0.5 (bin 5, fraction 0.2).
    const float c = (v - lo) * scale + pad + half;
    int b = 0;
    float f = 0.0f;
    if (Clamp || c == c) {
      b = c >= 255.0f ? 255 : (c <= 0.0f ? 0 : (int)c);
      f = c - (float)b;
    }
    if (b > last) {
      b = last;
      f = 1.0f;
    }
    bins[x] = (uint8_t)b;
    if (fractions) fractions[x] = f;
  }
}
}  // namespace

void rowBins(const float* g, int width, float lo, float hi, float scale, float pad, float half, int last,
             uint8_t* bins, float* fractions) {
  binsOf<true>(g, width, lo, hi, scale, pad, half, last, bins, fractions);
}

void rowBinsUnbounded(const float* g, int width, float lo, float scale, float pad, float half, int last,
                      uint8_t* bins, float* fractions) {
  binsOf<false>(g, width, lo, lo, scale, pad, half, last, bins, fractions);
}

// Infinities pass as ordinary extremes; false means a NaN or an empty image. lo and hi are written
// even then but must not be used: an empty image leaves them at plus and minus infinity.
bool finiteRange(const float* data, int pitch, int width, int height, float& lo, float& hi) {
  float mn = std::numeric_limits<float>::infinity(), mx = -mn;
  bool nan = false;
  for (int y = 0; y < height && !nan; ++y) {
    const float* r = reinterpret_cast<const float*>(reinterpret_cast<const char*>(data) + (size_t)y * pitch);
    int x = 0;
#if defined(__SSE2__)
    __m128 vmn = _mm_set1_ps(mn), vmx = _mm_set1_ps(mx), bad = _mm_setzero_ps();
    for (; x + 4 <= width; x += 4) {
      const __m128 v = _mm_loadu_ps(r + x);
      // Collected separately because _mm_min_ps and _mm_max_ps return their second operand when
      // either is NaN, so the next ordinary value would wipe out the trace.
      bad = _mm_or_ps(bad, _mm_cmpunord_ps(v, v));
      vmn = _mm_min_ps(vmn, v);
      vmx = _mm_max_ps(vmx, v);
    }
    float a[4], b[4];
    _mm_storeu_ps(a, vmn);
    _mm_storeu_ps(b, vmx);
    nan = _mm_movemask_ps(bad) != 0;
    for (int i = 0; i < 4; ++i) {
      mn = std::min(mn, a[i]);
      mx = std::max(mx, b[i]);
    }
#endif
    for (; x < width; ++x) {
      nan = nan || r[x] != r[x];
      mn = std::min(mn, r[x]);
      mx = std::max(mx, r[x]);
    }
  }
  lo = mn;
  hi = mx;
  return !nan && width > 0 && height > 0;
}

// fy is the share of s1, the rest going to s0. Each pixel reads two neighbouring bins in its own
// column and in the next one, gridZ cells on, so both must exist beyond the cell that cellOffset
// and zb name.
void interpolateRow(const float* s0, const float* s1, int gridZ, const int* cellOffset, const float* colFraction,
                    const uint8_t* zb, const float* zf, float fy, float* o, int width) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time, each with the operations of the one-pixel form
  // below. A pixel's two bins of a cell are neighbours: loaded as a pair,
  // the pairs of four pixels shuffled into a lower-bin and an upper-bin
  // vector.
  const __m128 one = _mm_set1_ps(1.0f), vfy = _mm_set1_ps(fy), vgy = _mm_sub_ps(one, vfy);
  for (; x + 4 <= width; x += 4) {
    int c[4];
    for (int i = 0; i < 4; ++i) c[i] = cellOffset[x + i] + zb[x + i];
    const __m128 fz = _mm_loadu_ps(zf + x), gz = _mm_sub_ps(one, fz);
    const __m128 fx = _mm_loadu_ps(colFraction + x), gx = _mm_sub_ps(one, fx);
    auto lerpZ = [&](const float* s, int offset) {
      auto pair = [&](int i) { return reinterpret_cast<const __m64*>(s + c[i] + offset); };
      const __m128 ab = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(0)), pair(1));
      const __m128 cd = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(2)), pair(3));
      // ab and cd hold lower and upper bins in turn, so places 0 and 2 of each give the lower bins
      // of the four pixels in order, and places 1 and 3 the upper ones.
      const __m128 lower = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 upper = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
      return _mm_add_ps(_mm_mul_ps(gz, lower), _mm_mul_ps(fz, upper));
    };
    const __m128 a = _mm_add_ps(_mm_mul_ps(gx, lerpZ(s0, 0)), _mm_mul_ps(fx, lerpZ(s0, gridZ)));
    const __m128 b = _mm_add_ps(_mm_mul_ps(gx, lerpZ(s1, 0)), _mm_mul_ps(fx, lerpZ(s1, gridZ)));
    _mm_storeu_ps(o + x, _mm_add_ps(_mm_mul_ps(vgy, a), _mm_mul_ps(vfy, b)));
  }
#endif
  for (; x < width; ++x) {
    const int c = cellOffset[x] + zb[x];
    const float fx = colFraction[x], fz = zf[x];
    auto lerpZ = [fz](const float* p) { return (1 - fz) * p[0] + fz * p[1]; };
    // With fz 0.25, bins of 10 and 14 give 11; if the next column gives 15, fx 0.5 makes 13 for
    // this slice.
    const float a = (1 - fx) * lerpZ(s0 + c) + fx * lerpZ(s0 + c + gridZ);
    const float b = (1 - fx) * lerpZ(s1 + c) + fx * lerpZ(s1 + c + gridZ);
    o[x] = (1 - fy) * a + fy * b;
  }
}

}  // namespace kvgrid
