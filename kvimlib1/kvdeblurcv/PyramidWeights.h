#pragma once
// Progress shares of the levels of a coarse-to-fine estimate: level l gets
// 1/(l + 1)² of the span, normalised over levels 0 … last (the finest level
// the largest share: 0.735, 0.184 and 0.082 for three levels).

inline void kvPyramidLevelWeights(int last, float* w) {
  float sum = 0.f;
  for (int l = 0; l <= last; ++l) sum += w[l] = 1.f / (float)((l + 1) * (l + 1));
  for (int l = 0; l <= last; ++l) w[l] /= sum;
}

// The coarse-to-fine walk of an estimator: from level `last` down to 0, each
// level given its share of the progress span (3 steps per iteration) before
// `estimateLevel(lvl)` runs; `last` is below the estimator's level count N.
// Returns 0 when there is no level, else 1.
template <int N, class Progress, class EstimateLevel>
int kvRunCoarseToFine(int last, const int (&iters)[N], Progress* progress, EstimateLevel estimateLevel) {
  if (last < 0) return 0;
  float w[N];
  kvPyramidLevelWeights(last, w);
  for (int lvl = last; lvl >= 0; --lvl) {
    if (progress) progress->set(w[lvl], 3 * iters[lvl]);
    estimateLevel(lvl);
  }
  return 1;
}
