#pragma once
// Edge-preserving smoothing of a float image on a bilateral grid (cells
// across, cells down, value bins): every pixel is added into the cell of its
// position and guide value, the grid is smoothed and divided through, and
// every pixel reads it back by trilinear interpolation. With a separate guide
// it is a joint bilateral filter.

#include "kvenhlib/BilateralGrid.h"
#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"

class BilateralFilter {
 public:
  int gridX = 0, gridY = 0, gridZ = 0;
  float* weightGrid = nullptr;
  float* valueGrid = nullptr;
  int spatialPad = 1, rangePad = 1;
  int width = 0, height = 0;
  float rangeMin = 0, rangeMax = 0;
  int spatialStep = 0;
  float rangeStep = 0;
  KvOwned<GIMG<float>> guideWork;  // two rows: the read-back's column tables
  float* tempGrid = nullptr;
  int keepPrevious = 0;
  float* previousGrid = nullptr;
  int firstRun = 1;
  // A grid with many value bins for its pixels (a wide range, a fine step)
  // is built and read only over the bins the guide's values reach, with the
  // same result: the other cells are never read. Off: every bin, always.
  bool binWindow = true;

  BilateralFilter() = default;
  ~BilateralFilter() noexcept(false);
  BilateralFilter(const BilateralFilter&) = delete;
  BilateralFilter& operator=(const BilateralFilter&) = delete;

  // 5 (nothing changed) when spatialStep < 2 or rangeStep is not a positive
  // number; else 0. Reallocates only when the grid or image size changes.
  int setup(int width, int height, float rangeMin, float rangeMax, int spatialStep, float rangeStep,
            int keepPrevious);
  // io supplies the values and receives the result; guide may be io. 2 (and
  // nothing touched) unless both regions have one size and io's size is the
  // set-up size; else 0.
  int filter(GIMG<float>& io, GIMG<float>& guide, float blend);

  void buildGrid(GIMG<float>& values, GIMG<float>& guide, kvgrid::BinWindow window);
  void interpGrid(GIMG<float>& output, GIMG<float>& guide);
  // The bins a filter of this guide touches: every bin, or (binWindow on,
  // no previous grid, a grid of at least a quarter as many cells as the
  // image has pixels, a guide without NaN) the bins of the splat and the
  // read-back with two bins to spare on either side, when that saves a
  // quarter of them.
  kvgrid::BinWindow windowFor(GIMG<float>& guide) const;
  int release();
  void allocate();

  size_t cells() const { return (size_t)gridX * gridY * gridZ; }
  // Bins per value unit: 1/rangeStep, or fewer when the 250-bin cap would
  // leave part of the range without bins, so that the whole range always
  // fits the grid's value bins.
  float binScale() const;
};
