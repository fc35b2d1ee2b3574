#pragma once
// Pieces shared by the bilateral grid filter and the bilateral local
// histogram equaliser: guarded float grids, grid sizes, the cross-slice
// smoothing and the trilinear read-back. A grid is gridY slices, each gridX
// rows of gridZ bins; cell (gy, gx, z) is element (gy·gridX + gx)·gridZ + z.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "kvutils/IMG.h"

namespace kvgrid {

constexpr uint32_t kGuardWord = 0x6D6D6D6Du;

// A float array of n + 1 elements whose last element holds the guard word.
// A failed allocation throws the integer 1.
float* allocGrid(size_t n);
// Verifies the guard word (throws 104 when damaged, keeping the array) and
// frees the array; null is ignored.
void freeGrid(float*& grid, size_t n);
bool guardIntact(const float* grid, size_t n);

// Runs release(), and while another exception unwinds the stack logs a
// failure (a damaged guard) instead of throwing it.
template <typename Release>
void releaseInDestructor(Release release, const char* logLine) {
  if (std::uncaught_exceptions() > 0) {
    try {
      release();
    } catch (...) {
      kvAppendErrMsg(logLine);
    }
    return;
  }
  release();
}

// Arguments a grid set-up accepts: a spatial step of at least 2, a positive
// finite range step, a finite range and a non-empty image.
bool setupArgumentsValid(int width, int height, float rangeMin, float rangeMax, int spatialStep, float rangeStep);

// Cells across and down for an image and spatial step (two pad cells and two
// empty cells around the cells that hold pixels).
inline int gridCells(int length, int spatialStep, int pad);

// ⌈a / b⌉ for positive integers.
inline int ceilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }
inline int gridCells(int length, int spatialStep, int pad) { return ceilDiv(length, spatialStep) + 2 * pad + 2; }

// Grids of fewer cells than this are walked on the calling thread: a team
// costs more than the work (each cell is computed alone, so the result is
// the same either way).
constexpr size_t kParallelCells = (size_t)1 << 16;

// Runs f(y0, y1) over the bands of `spatialStep` rows of an image of
// `height` rows (the rows that fall into one grid slice), in parallel. Each
// band is one task, so a caller that writes only its band's slice needs no
// lock and sums every cell in row order.
template <typename F>
void forSliceBands(int height, int spatialStep, F&& f) {
  const int bands = ceilDiv(height, spatialStep);
#pragma omp parallel for schedule(dynamic, 1) if (bands > 1)
  for (int b = 0; b < bands; ++b) {
    const int y0 = b * spatialStep;
    f(y0, std::min(y0 + spatialStep, height));
  }
}

// Value bins of a row of guide samples g: v = g kept inside lo..hi (NaN
// stays NaN), c = (v − lo) × scale + pad + half (single precision, in that
// order), bin 255 at or above 255, 0 at or below 0, else c truncated (NaN
// gives INT_MIN, as the processor's conversion does), then at most `last`,
// stored as its low byte. With `fractions`, also c − bin, or 1 where `last`
// limited the bin. SSE2 blocks of eight with the same operations.
void rowBins(const float* g, int width, float lo, float hi, float scale, float pad, float half, int last,
             uint8_t* bins, float* fractions);
// The same rule without keeping g inside a range: c = (g − lo) × scale +
// pad + half, bin 255 at or above 255, 0 at or below 0, else c truncated,
// then at most `last`; a NaN gives bin 0 and fraction 0.
void rowBinsUnbounded(const float* g, int width, float lo, float scale, float pad, float half, int last,
                      uint8_t* bins, float* fractions);

// The smallest and largest sample of a width × height float region (rows
// pitch bytes apart); false when it holds a NaN.
bool finiteRange(const float* data, int pitch, int width, int height, float& lo, float& hi);

// Offsets of the splat's cells along a grid row: for x in 0..width-1, the
// first bin of cell x/step + pad + 1, so a pixel's cell needs no division.
std::vector<size_t> splatColumns(int width, int spatialStep, int spatialPad, int gridZ);

// Value bins for a span at a bin size: ⌈span / step⌉ (double division), at
// least one so that a zero span still has a bin that holds values.
int valueBins(float rangeMin, float rangeMax, float rangeStep);

// Bins lo..hi (inclusive) of every cell: the part of a grid an operation
// touches. The whole grid is 0..gridZ-1.
struct BinWindow {
  int lo, hi;
};

// Smooths one grid in place through temp (same size): in every slice the
// outer ring of the region rows 1..gridX-2 × bins 1..gridZ-2 takes its inner
// neighbours, the region is filtered by the 3×3 Gaussian (1 2 1)ᵀ(1 2 1)/16
// into temp; temp slices 2 → 1 and gridY-3 → gridY-2; then over the region of
// slices 1..gridY-2: grid = 2·temp(gy) + temp(gy-1) + temp(gy+1).
//
// With a window only its bins are read, and of the region only the bins
// lo+1..hi-1 are smoothed, each to the value the whole grid would give it:
// a smoothed bin depends on its neighbours alone. Bins outside the window,
// and the window's own edge bins, are left as they were. temp's ring is
// never written (nothing reads it).
void smoothGrid(float* grid, float* temp, int gridX, int gridY, int gridZ);
void smoothGrid(float* grid, float* temp, int gridX, int gridY, int gridZ, BinWindow window);

// Column tables of the read-back: for x in 0..width-1, xf = x/step + pad +
// 0.5, cell index gridZ·⌊xf⌋ and fraction xf − ⌊xf⌋.
void buildColumnTable(int width, int spatialStep, int spatialPad, int gridZ, int* cellOffset, float* fraction);

// One row of the trilinear read: o[x] from slices s0 and s1 (weights 1 − fy
// and fy) at the pixel's cell (column tables) and lower bin z0[x] with
// fraction fz[x].
void interpolateRow(const float* s0, const float* s1, int gridZ, const int* cellOffset, const float* colFraction,
                    const uint8_t* z0, const float* fz, float fy, float* o, int width);

// out(x, y) = trilinear read of grid at the pixel's cell and bin, for the
// rows of a width × height region at out (rows outPitch bytes apart).
// coords(y, z0, fz) fills row y's lower bins (already limited to gridZ − 2)
// and fractions; it runs just before the row is written, so it may read the
// very row the read-back overwrites. Rows in parallel, each thread with row
// scratch of its own made before the region.
template <typename Coords>
void interpolateRows(const float* grid, int gridX, int gridZ, int spatialStep, int spatialPad, const int* cellOffset,
                     const float* colFraction, int width, int height, float* out, size_t outPitch, Coords coords) {
  const size_t slice = (size_t)gridX * gridZ;
  const int threads = omp_get_max_threads();
  std::vector<uint8_t> z0((size_t)threads * width);
  std::vector<float> fz((size_t)threads * width);
#pragma omp parallel num_threads(threads)
  {
    uint8_t* zb = z0.data() + (size_t)omp_get_thread_num() * width;
    float* zf = fz.data() + (size_t)omp_get_thread_num() * width;
#pragma omp for schedule(dynamic, 1)
    for (int y = 0; y < height; ++y) {
      const float yf = (float)y / (float)spatialStep + (float)spatialPad + 0.5f;
      const int gy = (int)std::floor(yf);
      const float* s0 = grid + slice * gy;
      coords(y, zb, zf);
      interpolateRow(s0, s0 + slice, gridZ, cellOffset, colFraction, zb, zf, yf - (float)gy,
                     reinterpret_cast<float*>(reinterpret_cast<char*>(out) + (size_t)y * outPitch), width);
    }
  }
}

}  // namespace kvgrid
