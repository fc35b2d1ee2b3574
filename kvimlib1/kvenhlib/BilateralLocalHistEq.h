#pragma once
// Local histogram equalisation of a float plane through a bilateral grid:
// every cell holds the histogram of its neighbourhood; histograms are
// clipped, optionally flattened, smoothed, weighted by a bin curve and turned
// into cumulative mappings, read back per pixel by trilinear interpolation.

#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"

class BilateralLocalHistEq {
 public:
  int gridX = 0, gridY = 0, gridZ = 0;
  float* histGrid = nullptr;
  int spatialPad = 1, rangePad = 1;
  int width = 0, height = 0;
  float rangeMin = 0, rangeMax = 0;
  int spatialStep = 0;
  float rangeStep = 0;
  float clipStrength = 1.0f;
  float curveStrength = 0.0f, curveCentre = 0.5f;
  float outLow = 0.05f, outHigh = 0.95f;
  float curveWidth = 0.3f;
  float clipFactor = 12.0f;
  KvOwned<GIMG<float>> workA;  // two rows: the read-back's column tables
  float* tempGrid = nullptr;
  int keepPrevious = 0;
  float* previousGrid = nullptr;
  int firstRun = 1;

  BilateralLocalHistEq() = default;
  ~BilateralLocalHistEq() noexcept(false);
  BilateralLocalHistEq(const BilateralLocalHistEq&) = delete;
  BilateralLocalHistEq& operator=(const BilateralLocalHistEq&) = delete;

  // 5 when spatialStep < 2 (or rangeStep is not a positive number); else 0.
  int setup(int width, int height, float rangeMin, float rangeMax, int spatialStep, float rangeStep, float outLow,
            float outHigh, float curveStrength, float curveCentre, int keepPrevious);
  // Equalises image in place: 2 for a wrong-sized image, else 0.
  int filter(GIMG<float>& image, float flatten, float blend, float clipStrength);

  void buildGrid(GIMG<float>& image, float flatten);
  // Adds 1 to the histogram cell of every pixel of the image.
  void countBins(GIMG<float>& image);
  void interpGrid(GIMG<float>& image);
  float binWeight(int z) const;
  int release();
  void allocate();

  size_t cells() const { return (size_t)gridX * gridY * gridZ; }
};
