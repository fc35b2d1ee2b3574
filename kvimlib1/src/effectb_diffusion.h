#pragma once
// The diffusion effect's blur size, kept apart so its numbers can be checked.

// s = trunc(√(W·H)) · softness / 50 / decimation pixels of the plane (the
// product in 64 bits, the rest in single precision). Above 3 the blur runs
// on the plane shrunk by f = 3 / s with sigma s·f; otherwise f = 1, sigma s.
struct KvDiffusionBlur {
  float s, f, sigma;
};
KvDiffusionBlur diffusionBlur(int fullWidth, int fullHeight, int decimation, float softness);
