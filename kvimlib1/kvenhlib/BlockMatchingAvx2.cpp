// The group matcher's refinement distances built with AVX2 (this unit alone
// is compiled with -mavx2; the matcher calls it only on a processor that has
// AVX2).

#include "kvenhlib/BlockMatchingKernel.h"

void kvbm::ssd8QuadsAvx2(GIMG<float>& tile, int ax, int ay, const int* x, const int* y, int n, Quad* out) {
  ssd8Quads(tile, ax, ay, x, y, n, out);
}
