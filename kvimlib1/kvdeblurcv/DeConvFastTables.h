#pragma once
// The built-in shrinkage tables of the hyper-Laplacian deconvolution: for β
// level l (β = (2√2)^l, l = 0 … 5) and α decile d (α = d/10), the first
// kvShrinkTableCounts[d] breakpoints (rising from −10 to 10) and the
// minimiser w of |w|^α + (β/2)(w − v)² at each, 0 where 0 costs no more.
// Below d = 10 the two middle breakpoints are ±t, the jump threshold, with
// the value 0, beside ±(t + 0.0001) and the first values past the jump.

struct KvShrinkTable {
  float breakpoints[23];
  float values[23];
};

extern const int kvShrinkTableCounts[11];
extern const KvShrinkTable kvShrinkTables[6][11];
