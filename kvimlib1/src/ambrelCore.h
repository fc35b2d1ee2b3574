#pragma once
// Pixel pipeline of the main adaptive-exposure effect: reads the three input
// planes, writes the three output planes. 1 done, 0 cancelled through the
// progress record, negative for a caught failure (n - 1000 for a thrown
// integer n, -1000 otherwise).

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"
#include "kvutils/IMG.h"

int ambrelCore(KVProgress* progress, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int mode, float adaptExp,
               float regions, float contrast, float brightness, float highlight, float shadow, float threshold,
               float radius, float boost, float strength, float sharpen, float adaptSat, float satRegions,
               float saturation, float satBoost, float hue, const float* noise, float suppression, float amount,
               int useDenoise, int decimation);

// ---- parts of the stage, exposed for its callers and tests ----------------

class ExposureDetailModule;

namespace ambrel {
// Noise levels scaled by the suppression, and the light pass' strengths.
struct ScaledNoise {
  float level[6];
  float A, B;  // luma and chroma strengths
  int rA, rB;  // their bilateral spatial steps
};
ScaledNoise scaleNoise(const float* noise, float suppression);
float sharpenSigma(float sharpen, float s);
float equalizeStrength(float adaptExp);
float equalizeDetail(float adaptExp);
int regionSize(float size, float s);  // max(6, trunc(size × s))

// Fills the module from the effect's record values at scale s.
void setupModule(ExposureDetailModule& m, float s, int mode, float adaptExp, float regions, float contrast,
                 float brightness, float highlight, float shadow, float threshold, float radius, float boost,
                 float strength, float sharpen, float adaptSat, float satRegions, float saturation, float satBoost,
                 float hue);

// The full denoiser the stage calls at full resolution (DenoiseDn4); tests
// replace it. Null makes the stage use the light tiled pass.
using DenoiseFn = int (*)(KVProgress*, std::vector<cv::Mat>&, const float*, float, float, int, float, float, float,
                          int, const int*, const int*);
DenoiseFn& denoiseStage();
}  // namespace ambrel

// Light noise pass of one tile: three float planes R, G, B in [0, 1], in place.
int ambrelNoiseBlock(std::vector<cv::Mat>& tile, float A, int rA, float B, int rB);
int ambrelNoiseBlockAlt(IMG3<float>& image, float A, int rA, float B, int rB);
int ambrelModuleRun(IMG3<float>& image, int decimation, int mode, float adaptExp, float regions, float contrast,
                    float brightness, float highlight, float shadow, float threshold, float radius, float boost,
                    float strength, float sharpen, float adaptSat, float satRegions, float saturation,
                    float satBoost, float hue);
// In-place conversions of three float matrix planes (stride of plane 0).
int matPlanesRGBToYCbCr(std::vector<cv::Mat>& planes, bool plain);
int matPlanesYCbCrToRGB(std::vector<cv::Mat>& planes, bool plain);
