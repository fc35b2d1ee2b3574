#pragma once
// Vector math of the math-library stand-in: element-wise single-precision
// functions over n elements. y may equal a (or b); n < 1 does nothing.

// y = |a|.
void vsAbs(int n, const float* a, float* y);
// y = a + b.
void vsAdd(int n, const float* a, const float* b, float* y);
// y = a − b.
void vsSub(int n, const float* a, const float* b, float* y);
// y = a^b for a scalar b, as std::pow in float: 0 to a negative power is
// +inf, a negative base to a non-integer power NaN.
void vsPowx(int n, const float* a, float b, float* y);
