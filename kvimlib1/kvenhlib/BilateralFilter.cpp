/*
 * Runs a bilateral filter in two stages: setup sizes and allocates the grids, then filter clears,
 * fills, smooths, divides and reads them back, as often as wanted. Splat and read-back turn guide
 * values into bins with the same range and binScale, so the setup values must not change between
 * them. Value bins lie innermost, then columns, then slices, which makes a bin window one short
 * run per cell column. A kept previous result is blended in after the division and before the
 * read-back.
 */
#include "kvenhlib/BilateralFilter.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kvenhlib/BilateralGrid.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

BilateralFilter::~BilateralFilter() noexcept(false) {
  kvgrid::releaseInDestructor([this] { release(); }, "BilateralFilter - damaged grid released during unwinding\n");
}

// cells() must still give the size the grids were allocated with, since freeGrid looks for the
// guard word at that index. Freed pointers become null, so a second call does nothing.
int BilateralFilter::release() {
  const size_t n = cells();
  kvgrid::freeGrid(weightGrid, n);
  kvgrid::freeGrid(valueGrid, n);
  kvgrid::freeGrid(tempGrid, n);
  kvgrid::freeGrid(previousGrid, n);
  guideWork.reset();
  return 0;
}

void BilateralFilter::allocate() {
  const size_t n = cells();
  weightGrid = kvgrid::allocGrid(n);
  valueGrid = kvgrid::allocGrid(n);
  tempGrid = kvgrid::allocGrid(n);
  if (keepPrevious) previousGrid = kvgrid::allocGrid(n);
  // The read-back keeps its column tables in rows 0 and 1.
  guideWork.reset(new GIMG<float>(width, 2));
}

int BilateralFilter::setup(int w, int h, float rMin, float rMax, int sStep, float rStep, int keep) {
  if (!kvgrid::setupArgumentsValid(w, h, rMin, rMax, sStep, rStep)) return 5;
  const int gx = kvgrid::gridCells(w, sStep, spatialPad);
  const int gy = kvgrid::gridCells(h, sStep, spatialPad);
  // The cap keeps bin indices within a byte. With rangePad 1, a range of 0 to 255 in steps of 10
  // needs 26 bins, so gridZ is 30.
  const int gz = std::min(kvgrid::valueBins(rMin, rMax, rStep) + 2 * rangePad + 2, 250);
  const bool same = gx == gridX && gy == gridY && gz == gridZ && keep == keepPrevious && w == width && h == height &&
                    weightGrid != nullptr;
  rangeMin = rMin;
  rangeMax = rMax;
  spatialStep = sStep;
  rangeStep = rStep;
  if (!same) {
    // Must come before the dimensions change, because release finds the guard words from the old
    // ones.
    release();
    width = w;
    height = h;
    gridX = gx;
    gridY = gy;
    gridZ = gz;
    keepPrevious = keep;
    allocate();
  }
  // Set even when the grids are kept, so the next filter call ignores what previousGrid still
  // holds.
  firstRun = 1;
  return 0;
}

namespace {
// f(first cell, count) over the window's bins of every cell column of the
// filter's grid; one run over the whole grid for the window of every bin.
template <typename F>
void forWindowRuns(const BilateralFilter& bf, kvgrid::BinWindow win, F&& f) {
  if (win.lo == 0 && win.hi == bf.gridZ - 1) {
    f((size_t)0, (int)bf.cells());
    return;
  }
  const size_t columns = (size_t)bf.gridX * bf.gridY;
  for (size_t c = 0; c < columns; ++c) f(c * bf.gridZ + win.lo, win.hi - win.lo + 1);
}
}  // namespace

int BilateralFilter::filter(GIMG<float>& io, GIMG<float>& guide, float blend) {
  if (!weightGrid || io.roiWidth != guide.roiWidth || io.roiHeight != guide.roiHeight || io.width != width ||
      io.height != height)
    return 2;
  const int n = (int)cells();
  const kvgrid::BinWindow win = windowFor(guide);
  forWindowRuns(*this, win, [&](size_t at, int len) {
    // The tiny starting weight keeps the division defined: a cell that no pixel reaches gives 0 /
    // 1e-11 = 0, while next to a count of 1 it vanishes in float rounding.
    ippsSet_32f(1e-11f, weightGrid + at, len);
    ippsSet_32f(0.0f, valueGrid + at, len);
  });
  buildGrid(io, guide, win);
  // windowFor returns all bins when keepPrevious is set, so all n cells are valid here.
  // previousGrid receives the blend, not the fresh grid, so older results fade step by step: with
  // blend 0.25 the last one counts 0.25 and the one before it 0.0625.
  if (keepPrevious) {
    if (!firstRun) {
      const float s = std::min(std::max(blend, 0.0f), 1.0f);
      ippsMulC_32f_I(1.0f - s, valueGrid, n);
      ippsMulC_32f_I(s, previousGrid, n);
      ippsAdd_32f_I(previousGrid, valueGrid, n);
    }
    ippsCopy_32f(valueGrid, previousGrid, n);
  }
  interpGrid(io, guide);
  firstRun = 0;
  return 0;
}

float BilateralFilter::binScale() const {
  const int held = gridZ - 2 * rangePad - 2;
  // For 0 to 1000 in steps of 1, 1000 bins are wanted, but gridZ 250 with rangePad 1 holds 246, so
  // the scale drops to 0.246 bins per unit.
  if (kvgrid::valueBins(rangeMin, rangeMax, rangeStep) <= held) return 1.0f / rangeStep;
  return (float)held / (rangeMax - rangeMin);
}

kvgrid::BinWindow BilateralFilter::windowFor(GIMG<float>& guide) const {
  const kvgrid::BinWindow all{0, gridZ - 1};
  const int w = guide.roiWidth, h = guide.roiHeight;
  if (!binWindow || keepPrevious || 4 * cells() < (size_t)w * h) return all;
  float lo = 0, hi = 0;
  if (!kvgrid::finiteRange(guide.data, guide.pitch, w, h, lo, hi)) return all;
  // The bins of the lowest and the highest guide value bound every pixel's
  // (the bin rules are monotonic): splat bins, then read-back bins.
  const float k = binScale();
  const float ends[2] = {lo, hi};
  uint8_t splat[2], read[2];
  float fraction[2];
  kvgrid::rowBins(ends, 2, rangeMin, rangeMax, k, (float)rangePad, 1.0f, gridZ - rangePad - 2, splat, nullptr);
  kvgrid::rowBins(ends, 2, rangeMin, rangeMax, k, (float)rangePad, 0.5f, gridZ - 3, read, fraction);
  // Smoothing writes bins win.lo + 1 to win.hi - 1 and reads one further on each side. The spare
  // bins keep all that the read-back needs, up to its upper bin read[1] + 1, among smoothed bins
  // made from cleared ones.
  const kvgrid::BinWindow win{std::max(0, std::min<int>(splat[0], read[0]) - 2),
                              std::min(gridZ - 1, std::max<int>(splat[1], read[1] + 1) + 2)};
  return 4 * (win.hi - win.lo + 1) <= 3 * gridZ ? win : all;
}

void BilateralFilter::buildGrid(GIMG<float>& values, GIMG<float>& guide, kvgrid::BinWindow win) {
  const float k = binScale();
  const int lastValueBin = gridZ - rangePad - 2;
  const int w = values.roiWidth, h = values.roiHeight;
  // Accumulation, one band of spatialStep rows (one grid slice) per task:
  // the slices are disjoint and each is summed in row order, as one thread
  // would. Each row's value bins are found just before it is added.
  const std::vector<size_t> cols = kvgrid::splatColumns(w, spatialStep, spatialPad, gridZ);
  const size_t* col = cols.data();
  std::vector<uint8_t> rowBins((size_t)omp_get_max_threads() * w);
  kvgrid::forSliceBands(h, spatialStep, [&](int y0, int y1) {
    uint8_t* b = rowBins.data() + (size_t)omp_get_thread_num() * w;
    for (int y = y0; y < y1; ++y) {
      const float* g =
          reinterpret_cast<const float*>(reinterpret_cast<const char*>(guide.data) + (size_t)y * guide.pitch);
      kvgrid::rowBins(g, w, rangeMin, rangeMax, k, (float)rangePad, 1.0f, lastValueBin, b, nullptr);
      // With spatialStep 8 and spatialPad 1, row 20 goes to slice 2 + 1 + 1 = 4 and row 0 to slice
      // 2, which leaves slice 1 as border.
      const size_t slice = (size_t)(y / spatialStep + spatialPad + 1) * gridX * gridZ;
      const float* v =
          reinterpret_cast<const float*>(reinterpret_cast<const char*>(values.data) + (size_t)y * values.pitch);
      float* value = valueGrid + slice;
      float* weight = weightGrid + slice;
      for (int x = 0; x < w; ++x) {
        const size_t cell = col[x] + b[x];
        value[cell] += v[x];
        weight[cell] += 1.0f;
      }
    }
  });
  // Both grids need the same window and kernel, so that the gain of the smoothing cancels in the
  // division. They share tempGrid and so must be smoothed one after the other.
  kvgrid::smoothGrid(weightGrid, tempGrid, gridX, gridY, gridZ, win);
  kvgrid::smoothGrid(valueGrid, tempGrid, gridX, gridY, gridZ, win);
  forWindowRuns(*this, win, [&](size_t at, int len) { ippsDiv_32f_I(weightGrid + at, valueGrid + at, len); });
}

void BilateralFilter::interpGrid(GIMG<float>& output, GIMG<float>& guide) {
  const float k = binScale();
  const int w = output.roiWidth, h = output.roiHeight;
  // The read's upper bin never passes gridZ - 2, the last bin the smoothing
  // writes.
  const int maxLower = gridZ - 3;
  float* colFraction = guideWork->row(0);
  int* cellOffset = reinterpret_cast<int*>(guideWork->row(1));
  kvgrid::buildColumnTable(w, spatialStep, spatialPad, gridZ, cellOffset, colFraction);
  kvgrid::interpolateRows(valueGrid, gridX, gridZ, spatialStep, spatialPad, cellOffset, colFraction, w, h, output.data,
                          (size_t)output.pitch, [&](int y, uint8_t* b, float* f) {
                            const float* g = reinterpret_cast<const float*>(reinterpret_cast<const char*>(guide.data) +
                                                                            (size_t)y * guide.pitch);
                            // Half a bin less than in the splat centres each bin on its span of
                            // values: with rangePad 1, a value half a bin above rangeMin is
                            // splatted to bin 2 and read at exactly 2.0.
                            kvgrid::rowBins(g, w, rangeMin, rangeMax, k, (float)rangePad, 0.5f, maxLower, b, f);
                          });
}
