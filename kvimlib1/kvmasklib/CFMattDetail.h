#pragma once
// Pieces shared by the matting solves: the record's arrays, counts over mask
// images, the write-back of solved alpha and the direct-solver run.

#include <cstdint>
#include <cstdlib>
#include <new>

#include "kvmasklib/CFMatt.h"

namespace cfmatt {

// Frees what the field holds, then gives it a fresh array of count elements
// (at least one); std::bad_alloc when the allocator fails.
template <typename T>
T* renewArray(T*& field, int64_t count) {
  std::free(field);
  field = nullptr;
  const size_t n = count > 0 ? (size_t)count : 1;
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  field = static_cast<T*>(std::malloc(n * sizeof(T)));
  if (!field) throw std::bad_alloc();
  return field;
}

template <typename T>
void freeArray(T*& field) {
  std::free(field);
  field = nullptr;
}

// Frees the triplets, the degrees and the variable index: the arrays the
// assembly of the system reads.
void releaseAssemblyInputs(MattParams* params);

// Pixels of the rectangle [x0, x1) × [y0, y1) of the image's region whose
// value is 0.
int64_t countZeros(const GIMG<unsigned char>& image, int x0, int y0, int x1, int y1);

// Walks the region in raster order: each pixel where e2 is 0 takes the next
// solved value, which replaces alpha (truncated toward zero; NaN gives 0)
// where the known mask is 0.
void writeBackSolution(const float* solution, const GIMG<unsigned char>& e2, const GIMG<unsigned char>& known,
                       GIMG<unsigned char>& alpha);

// Runs the direct solver's phases 11, 22 and 33 (a progress kick after
// each) with the given control array, and phase -1 on every exit. Returns 1
// solved; 0 when the solver ran out of memory and outOfMemoryIsResult is
// set; any other error throws 121, 122 or 123 by phase.
int runPardiso(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs, int mtype,
               int iparm[64], bool outOfMemoryIsResult);

}  // namespace cfmatt
