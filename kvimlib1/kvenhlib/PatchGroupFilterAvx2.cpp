// The patch-group filter's pass built with AVX2 (this unit alone is compiled
// with -mavx2; the filter calls it only on a processor that has AVX2).

#include "kvenhlib/PatchGroupKernel.h"

void kvpgf::filterPassAvx2(const Pass& a) { filterPass(a); }
