/*
 * Each function is one ascending loop that reads index i before writing it, so the output can
 * share an input's array.
 */
#include "platform/mkl_vml.h"

#include <cmath>

void vsAbs(int n, const float* a, float* y) {
  for (int i = 0; i < n; ++i) y[i] = std::fabs(a[i]);
}

void vsAdd(int n, const float* a, const float* b, float* y) {
  for (int i = 0; i < n; ++i) y[i] = a[i] + b[i];
}

void vsSub(int n, const float* a, const float* b, float* y) {
  for (int i = 0; i < n; ++i) y[i] = a[i] - b[i];
}

void vsPowx(int n, const float* a, float b, float* y) {
  for (int i = 0; i < n; ++i) y[i] = std::pow(a[i], b);
}
