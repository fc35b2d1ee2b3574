#pragma once
// Rank-order filters: cross medians of 16-bit planes, the median of float
// planes on a 16-bit quantisation, and the toggle filter.
//
// Window codes: 1 the 3 × 3 cross, 2 the 5 × 5 cross, 3 a 7 × 7 square, 4 a
// 9 × 9 square, 5 or more an 11 × 11 square; 0 or less skips. The radius m of
// the window is also the width of the frame a filter leaves unfiltered; a
// plane smaller than 2m + 1 in either direction is left unfiltered. Every
// routine returns 1; temporaries throw 102 (no buffer) or 103 (damaged
// guard row).

#include "kvutils/IMG.h"

// Cross median in place over the region of interest (code 1: 3 × 3 cross,
// larger codes: 5 × 5 cross). The frame of width m keeps its values, and the
// region of interest is reset to the whole image on return.
int kvMedianCross16s(GIMG<short>* plane, int code);

// n passes of the 3 × 3 cross median over the region of interest, each
// through a work copy with a replicated one-pixel border, so the outer ring
// is filtered too. n < 1 does nothing.
int kvRepeatMedian16s(GIMG<short>* image, int n);

// Median of each plane with its own window code, computed on a 16-bit
// quantisation: scale = 65435 / (maxValue − minValue), mid = (maxValue +
// minValue) / 2, q = round((v − mid) × scale), back q / scale + mid. Every
// pixel of a processed plane passes through the quantisation; the frame
// keeps its quantised value. Planes run in a parallel loop and must be
// distinct images of planes[0]'s size.
int medianFilter(GIMG<float>** planes, int count, float maxValue, float minValue, const int* codes);

// Toggle filter: every pixel becomes its local minimum when that is strictly
// nearer than its local maximum, else its local maximum. The extremes come
// from min(iterations, 32) 3 × 3 passes with the one-pixel frame replicated
// between passes. iterations < 1 does nothing.
int kvToggleFilter32f(GIMG<float>* plane, int iterations);
