/*
 * Fills a caller's array with Gaussian weights, normalised as floats or in fixed point with their
 * total.
 */
#include "kvbasecv/kvenhcvutilsGauss.h"

#include "kvutils/kvbaseGauss.h"

namespace {
void checkOddSize(int size) {
  const int s2 = size / 2;
  if (s2 * 2 + 1 != size) throw "gaussian1D - (s2*2+1 != size)";
}
}  // namespace

void gaussian1D(float* kernel, int size, float sigma) {
  checkOddSize(size);
  double sum = 0.0;
  for (int i = 0; i < size; ++i) {
    kernel[i] = (float)kvGaussWeight(i, size, sigma);
    sum += kernel[i];
  }
  const float norm = (float)sum;
  for (int i = 0; i < size; ++i) kernel[i] /= norm;
}

void gaussian1D(int* kernel, int* sum, int size, float sigma) {
  checkOddSize(size);
  int total = 0;
  for (int i = 0; i < size; ++i) {
    // The centre weight 1 becomes trunc(4096.49) = 4096; the values are not normalised, so their
    // sum is the divisor for unit gain.
    kernel[i] = (int)(kvGaussWeight(i, size, sigma) * 4096.0 + 0.49);
    total += kernel[i];
  }
  if (sum) *sum = total;
}
