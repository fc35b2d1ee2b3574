/*
 * Equalises a float image in place, each pixel against the histogram of its neighbourhood. setup
 * fixes the grid size and must succeed before filter, which gives the grid a small floor, has
 * buildGrid count the pixels and turn the inner cells' histograms into cumulative output curves,
 * and has interpGrid overwrite the image with levels read from those curves. These steps share
 * histGrid, which holds counts first and output levels afterwards. With keepPrevious set,
 * previousGrid carries the blended curves from one call to the next until setup starts a new
 * sequence.
 */
#include "kvenhlib/BilateralLocalHistEq.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kvenhlib/BilateralGrid.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

// A damaged guard word makes release() throw, and under a destructor's implicit noexcept that
// would end the program.
BilateralLocalHistEq::~BilateralLocalHistEq() noexcept(false) {
  kvgrid::releaseInDestructor([this] { release(); }, "BilateralLocalHistEq - damaged grid released during unwinding\n");
}

int BilateralLocalHistEq::release() {
  const size_t n = cells();
  kvgrid::freeGrid(histGrid, n);
  kvgrid::freeGrid(tempGrid, n);
  kvgrid::freeGrid(previousGrid, n);
  workA.reset();
  return 0;
}

void BilateralLocalHistEq::allocate() {
  const size_t n = cells();
  histGrid = kvgrid::allocGrid(n);
  tempGrid = kvgrid::allocGrid(n);
  if (keepPrevious) previousGrid = kvgrid::allocGrid(n);
  // The read-back keeps its column tables in rows 0 and 1.
  workA.reset(new GIMG<float>(width, 2));
}

int BilateralLocalHistEq::setup(int w, int h, float rMin, float rMax, int sStep, float rStep, float oLow, float oHigh,
                                float cStrength, float cCentre, int keep) {
  if (!kvgrid::setupArgumentsValid(w, h, rMin, rMax, sStep, rStep)) return 5;
  const int gx = kvgrid::gridCells(w, sStep, spatialPad);
  const int gy = kvgrid::gridCells(h, sStep, spatialPad);
  // A range of 0 to 1 at step 0.125 gives 8 value bins and, with rangePad 1, 8 + 2 + 2 = 12 bins
  // per cell.
  const int gz = kvgrid::valueBins(rMin, rMax, rStep) + 2 * rangePad + 2;
  const bool same = gx == gridX && gy == gridY && gz == gridZ && keep == keepPrevious && w == width && h == height &&
                    histGrid != nullptr;
  rangeMin = rMin;
  rangeMax = rMax;
  spatialStep = sStep;
  rangeStep = rStep;
  outLow = oLow;
  outHigh = oHigh;
  curveStrength = cStrength;
  curveCentre = cCentre;
  if (!same) {
    // The guard words are located through cells(), so the old arrays must go before the grid sizes
    // change.
    release();
    width = w;
    height = h;
    gridX = gx;
    gridY = gy;
    gridZ = gz;
    keepPrevious = keep;
    allocate();
  }
  // Curves built under earlier settings must not be blended into the next image, even when the
  // arrays were kept.
  firstRun = 1;
  return 0;
}

int BilateralLocalHistEq::filter(GIMG<float>& image, float flatten, float blend, float clip) {
  if (!histGrid || image.width != width || image.height != height) return 2;
  clipStrength = clip;
  const int n = (int)cells();
  // A quarter count in every bin gives a cell without pixels a rising curve too.
  ippsSet_32f(0.25f, histGrid, n);
  buildGrid(image, flatten);
  if (keepPrevious) {
    if (!firstRun) {
      // The previous curves' share: 0.25 mixes three quarters of the new curves with one quarter
      // of the old. previousGrid may be scaled in place because the copy below replaces it with
      // the blended result.
      const float s = std::min(std::max(blend, 0.0f), 1.0f);
      ippsMulC_32f_I(1.0f - s, histGrid, n);
      ippsMulC_32f_I(s, previousGrid, n);
      ippsAdd_32f_I(previousGrid, histGrid, n);
    }
    ippsCopy_32f(histGrid, previousGrid, n);
  }
  interpGrid(image);
  firstRun = 0;
  return 0;
}

float BilateralLocalHistEq::binWeight(int z) const {
  const double zf = (double)gridZ;
  const double zc = (double)curveCentre * zf;
  const double s = curveStrength;
  const double dz = (double)z - zc;
  const double d = dz <= 0 ? (double)curveWidth * zc + 1e-6 : (double)curveWidth * (1.0 - curveCentre) * zf + 1e-6;
  const double t = dz / d;
  const double e = std::exp(-t * t);
  return (float)(s > 0 ? 1.0 + s * e : 1.0 - s * (1.0 - e));
}

void BilateralLocalHistEq::buildGrid(GIMG<float>& image, float flatten) {
  const float f = std::min(std::max(flatten, 0.0f), 1.0f);
  countBins(image);
  const int cellsPerSlice = gridX;
  const float clipS = clipStrength;
  const bool team = cells() >= kvgrid::kParallelCells;
  // Clipping and flattening, cell by cell.
#pragma omp parallel for schedule(dynamic, 1) if (team)
  for (int gy = 0; gy < gridY; ++gy)
    for (int gx = 0; gx < cellsPerSlice; ++gx) {
      float* hz = histGrid + ((size_t)gy * gridX + gx) * gridZ;
      float sum = 0, peak = 0;
      for (int z = 0; z < gridZ; ++z) {
        sum += hz[z];
        peak = std::max(peak, hz[z]);
      }
      const float limit = sum / (float)gridZ * clipFactor;
      float clipAt = clipS * limit;
      // Above 0.8 the clip level moves from 0.8 × limit towards the peak, so strength 1 cuts
      // nothing. For limit 10, peak 30 and strength 0.9 it is 8 + 22 × 0.5 = 19.
      if (clipS > 0.8f && peak > limit) clipAt = 0.8f * limit + (peak - 0.8f * limit) * (clipS - 0.8f) / 0.2f;
      float excess = 0;
      for (int z = 0; z < gridZ; ++z)
        if (hz[z] > clipAt) excess += hz[z] - clipAt;
      // The cut counts are spread evenly over all bins, which keeps the cell's total up to
      // rounding.
      const float share = excess / (float)gridZ;
      float total = 0;
      for (int z = 0; z < gridZ; ++z) {
        hz[z] = std::min(hz[z], clipAt) + share;
        total += hz[z];
      }
      if (f < 0.99f) {
        // The divisor is the number of value bins without the padding, so the mean is slightly
        // above that of all gridZ bins.
        const float mean = total / (float)(gridZ - 2 * rangePad - 2);
        for (int z = 0; z < gridZ; ++z) hz[z] = f * hz[z] + (1 - f) * mean;
      }
    }
  // Smoothing multiplies the counts by about four; dividing by each cell's own total below cancels
  // that.
  kvgrid::smoothGrid(histGrid, tempGrid, gridX, gridY, gridZ);
  // Mapping of the inner cells.
  const int zHi = gridZ - rangePad - 2;
#pragma omp parallel for schedule(dynamic, 1) if (team)
  // The outer ring keeps smoothed counts, and the read-back does not reach it: row 0 reads from
  // slice spatialPad on.
  for (int gy = spatialPad; gy <= gridY - spatialPad - 1; ++gy)
    for (int gx = spatialPad; gx <= gridX - spatialPad - 1; ++gx) {
      float* hz = histGrid + ((size_t)gy * gridX + gx) * gridZ;
      for (int z = 0; z <= rangePad; ++z) hz[z] = binWeight(z) * 1e-12f;
      // The tiny start keeps the divisor of scale above zero.
      float c = 1e-12f;
      for (int z = rangePad + 1; z <= zHi; ++z) {
        c += binWeight(z) * hz[z];
        hz[z] = c;
      }
      for (int z = zHi + 1; z < gridZ; ++z) hz[z] = binWeight(z) * c;
      // The last value bin maps to outLow + outHigh × (1 − outLow), which is 0.9525 for the
      // defaults 0.05 and 0.95.
      const float scale = outHigh * (1 - outLow) / c;
      for (int z = rangePad; z < gridZ; ++z) hz[z] = outLow + hz[z] * scale;
    }
}

namespace {
// The float a cell reaches from `start` after `count` additions of 1.0f, as
// the additions one by one would leave it: exact sums while the cell stays
// below 2^22 (where its quarter still has a bit), one by one beyond.
float addOnes(float start, int64_t count) {
  // A single addition of a large count would round differently from repeated ones, which stop
  // growing at 2^24.
  const int64_t exact = (1 << 22) - 1;
  if (count <= exact) return start + (float)count;
  float v = start + (float)exact;
  for (int64_t i = exact; i < count; ++i) v += 1.0f;
  return v;
}
}  // namespace

void BilateralLocalHistEq::countBins(GIMG<float>& image) {
  const int w = image.roiWidth, h = image.roiHeight;
  const float k = 1.0f / rangeStep;
  // Byte bins, limited to the grid without wrapping, found row by row.
  const int topBin = std::min(gridZ - 1, 255);
  auto rowBins = [&](int y, uint8_t* b) {
    const float* v = reinterpret_cast<const float*>(reinterpret_cast<const char*>(image.data) + (size_t)y * image.pitch);
    // The offset of pad + 1 puts the lowest values in bin rangePad + 1, the first one the
    // cumulative sum takes in. The read-back adds only pad, so a value on a bin's upper edge reads
    // the sum up to and including that bin.
    kvgrid::rowBinsUnbounded(v, w, rangeMin, k, (float)rangePad, 1.0f, topBin, b, nullptr);
  };
  const std::vector<size_t> cols = kvgrid::splatColumns(w, spatialStep, spatialPad, gridZ);
  const size_t* col = cols.data();
  auto sliceOf = [&](int y) { return (size_t)(y / spatialStep + spatialPad + 1) * gridX * gridZ; };
  const int bands = kvgrid::ceilDiv(h, spatialStep);
  const int threads = omp_get_max_threads();
  const size_t n = cells(), sliceCells = (size_t)gridX * gridZ;
  std::vector<uint8_t> binRows((size_t)threads * w);
  // Pixels are counted in integers, in four sets by column (neighbours of
  // one cell and bin do not wait on each other's count), and each cell then
  // takes its total as the additions of 1 one by one would leave it. Many
  // bands: one band of rows (one grid slice) per task. Few bands (large
  // cells, so a small grid): counts per thread over the whole grid.
  const int kSets = 4;
  // base is the grid offset at which sets begin: the band's own slice, or 0 when the sets span the
  // whole grid.
  auto count = [&](int y0, int y1, int32_t* sets, size_t setCells, size_t base) {
    uint8_t* b = binRows.data() + (size_t)omp_get_thread_num() * w;
    for (int y = y0; y < y1; ++y) {
      rowBins(y, b);
      int32_t* at = sets + (sliceOf(y) - base);
      int x = 0;
      for (; x + kSets <= w; x += kSets)
        for (int s = 0; s < kSets; ++s) ++at[(size_t)s * setCells + col[x + s] + b[x + s]];
      for (; x < w; ++x) ++at[col[x] + b[x]];
    }
  };
  // The last test keeps the whole-grid counters to 16 Mi integers, 64 MiB.
  if (bands >= 2 * threads || threads < 2 || n * (size_t)threads * kSets > ((size_t)16 << 20)) {
    std::vector<int32_t> setsOf((size_t)threads * kSets * sliceCells);
    kvgrid::forSliceBands(h, spatialStep, [&](int y0, int y1) {
      int32_t* sets = setsOf.data() + (size_t)omp_get_thread_num() * kSets * sliceCells;
      // A thread may take several bands, so its counters are cleared for each.
      std::fill(sets, sets + kSets * sliceCells, 0);
      const size_t base = sliceOf(y0);
      count(y0, y1, sets, sliceCells, base);
      float* slice = histGrid + base;
      for (size_t c = 0; c < sliceCells; ++c) {
        int64_t total = 0;
        for (int s = 0; s < kSets; ++s) total += sets[(size_t)s * sliceCells + c];
        if (total) slice[c] = addOnes(slice[c], total);
      }
    });
    return;
  }
  std::vector<int32_t> counts(n * (size_t)threads * kSets, 0);
#pragma omp parallel num_threads(threads)
  {
    int32_t* mine = counts.data() + n * kSets * (size_t)omp_get_thread_num();
#pragma omp for schedule(static)
    for (int y = 0; y < h; ++y) count(y, y + 1, mine, n, 0);
  }
#pragma omp parallel for schedule(static) if (n >= kvgrid::kParallelCells)
  for (int64_t c = 0; c < (int64_t)n; ++c) {
    int64_t total = 0;
    // Integer totals do not depend on which thread counted which row, so the result is the same
    // for any team size.
    for (int t = 0; t < threads * kSets; ++t) total += counts[(size_t)t * n + (size_t)c];
    if (total) histGrid[c] = addOnes(histGrid[c], total);
  }
}

void BilateralLocalHistEq::interpGrid(GIMG<float>& image) {
  const float k = 1.0f / rangeStep;
  const int w = image.roiWidth, h = image.roiHeight;
  // The read also takes the bin above, so the lower bin stops at gridZ − 2.
  const int maxLower = std::min(gridZ - 2, 255);
  float* colFraction = workA->row(0);
  int* cellOffset = reinterpret_cast<int*>(workA->row(1));
  kvgrid::buildColumnTable(w, spatialStep, spatialPad, gridZ, cellOffset, colFraction);
  // Counting puts row y in slice y/step + pad + 1 and reading uses y/step + pad + 0.5, so a slice
  // has full weight at the middle of its band: with step 16 and pad 1, row 8 is counted in slice 2
  // and read at exactly 2.0.
  kvgrid::interpolateRows(histGrid, gridX, gridZ, spatialStep, spatialPad, cellOffset, colFraction, w, h, image.data,
                          (size_t)image.pitch, [&](int y, uint8_t* b, float* fr) {
                            const float* v = reinterpret_cast<const float*>(reinterpret_cast<const char*>(image.data) +
                                                                            (size_t)y * image.pitch);
                            // c = (v − min) × k + pad (adding 0 changes no c: c is never −0).
                            kvgrid::rowBinsUnbounded(v, w, rangeMin, k, (float)rangePad, 0.0f, maxLower, b, fr);
                          });
}
