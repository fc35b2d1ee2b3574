#pragma once
// Dynamic-range recovery of a denoised 16-bit plane: where noise of standard
// deviation σ was clipped at black before averaging, a true value μ reads as
// the mean of max(0, μ + noise), above μ near black. proc maps such readings
// back through a fixed piecewise-linear curve in units of σ, spreading the
// dark values out again down to −2σ; values from 2.5σ upward are unchanged.

#include "kvutils/IMG.h"

class DRRecover {
 public:
  static const int kKnots = 46;
  // The curve in units of σ: A[i] is what is read, B[i] what is meant.
  static const float kLevels[kKnots];
  static const float kValues[kKnots];

  // In place on the plane's region of interest; strength is σ in sample
  // units (below 1 nothing is done, above 10922 it acts as 10922, which keeps
  // 2.5σ inside the 16-bit range). Regions of 20 rows or more are done in
  // four row bands in parallel. Returns 0.
  int proc(IMG<short, 1>& plane, int strength);

  // The 48 knots the lookup runs on for strength s (1 ≤ s ≤ 10922): the
  // curve scaled by s and rounded, framed by ±32768.
  static void knots(float s, int levels[48], int values[48]);
};
