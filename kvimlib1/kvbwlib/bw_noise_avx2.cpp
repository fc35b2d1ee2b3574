// The value-noise field's octave rows and the noise plane's samples built
// with AVX2 (this unit alone is
// compiled with -mavx2; the field calls it only on a processor that has
// AVX2).

#include "kvbwlib/PerlinRows.h"

void kvperlin::addOctaveRowAvx2(int32_t U, CellWeights along, const int32_t* W, const double* acrossLo,
                                const double* acrossHi, double weight, double* sums, int n) {
  addOctaveRow(U, along, W, acrossLo, acrossHi, weight, sums, n);
}

void kvperlin::sampleRowsAvx2(const SampleSpan& s, uint32_t* state, const int64_t* rowAt, short* const* out, int n) {
  sampleRows(s, state, rowAt, out, n);
}
