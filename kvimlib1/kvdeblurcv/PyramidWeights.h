#pragma once
// Progress shares of the levels of a coarse-to-fine estimate: level l gets
// 1/(l + 1)² of the span, normalised over levels 0 … last (the finest level
// the largest share: 0.735, 0.184 and 0.082 for three levels).

inline void kvPyramidLevelWeights(int last, float* w) {
  float sum = 0.f;
  for (int l = 0; l <= last; ++l) sum += w[l] = 1.f / (float)((l + 1) * (l + 1));
  for (int l = 0; l <= last; ++l) w[l] /= sum;
}
