#pragma once
// Five-tap filter along a stack of equal-size float images, in place: every
// inner image i (2 <= i <= n - 3) becomes c[0]·orig[i-2] + c[1]·orig[i-1] +
// c[2]·orig[i] + c[3]·orig[i+1] + c[4]·orig[i+2], terms from the unfiltered
// stack, summed in that order in single precision. The first two and last
// two images keep their content; n <= 4 changes nothing. Returns 0.

#include "kvutils/IMG.h"

int kvStackFilter5Tap32f(GIMG<float>** images, int n, const float* weights);
int kvStackFilter5Tap32fC3(IMG3<float>** images, int n, const float* weights);
