#pragma once
// The diffusion glow and its blur size (kept apart so its numbers can be
// checked), shared by the exported effect and the creative one.

#include <vector>

#include <opencv2/core.hpp>

#include "kvutils/kvlibutils.h"

// s = trunc(√(W·H)) · softness / 50 / decimation pixels of the plane (the
// product in 64 bits, the rest in single precision). Above 3 the blur runs
// on the plane shrunk by f = 3 / s with sigma s·f; otherwise f = 1, sigma s.
struct KvDiffusionBlur {
  float s, f, sigma;
};
KvDiffusionBlur diffusionBlur(int fullWidth, int fullHeight, int decimation, float softness);

// The glow of planes 0..2 into out (planes of sharp's size): each sharp
// plane reduced by blur.f (bilinear), bent by (v / 32767)^exponent[k],
// blurred with blur.sigma, bent back, enlarged into out[k] and mixed with
// the sharp plane, which weighs `weight` / 255. One progress step per
// plane; 0 as soon as the callback asks to stop, else 1. sharp must not
// share memory with out.
int diffusionGlowPlanes(const std::vector<cv::Mat>& sharp, std::vector<cv::Mat>& out, const KvDiffusionBlur& blur,
                        const float exponent[3], uchar weight, CProgMsg& progress);
