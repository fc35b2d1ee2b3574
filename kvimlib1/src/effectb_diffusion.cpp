// The diffusion effect: each plane blurred in a power-curve domain (on a
// shrunken copy for large blurs) and mixed back with the sharp plane.

#include "src/effectb_diffusion.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effecta/splitPrism.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

KvDiffusionBlur diffusionBlur(int fullWidth, int fullHeight, int decimation, float softness) {
  // The floor at zero keeps the square root from returning NaN for a negative product.
  const int64_t area = std::max<int64_t>(0, (int64_t)fullHeight * fullWidth);
  const float root = (float)(int64_t)std::sqrt((double)area);
  // A region of 6000 x 4000 has root 4898; with softness 1 and decimation 4, s is about 24.5.
  // Dividing by the decimation makes the blur cover the same part of the picture at each scale.
  const float s = root * softness / 50.0f / (float)decimation;
  if (s > 3.0f) {
    // For s 24.5 the plane shrinks to about 0.12 of its size and sigma comes to 3, bar rounding,
    // so a larger softness doesn't need a larger kernel.
    const float f = 3.0f / s;
    return KvDiffusionBlur{s, f, s * f};
  }
  return KvDiffusionBlur{s, 1.0f, s};
}

int diffusionGlowPlanes(const std::vector<cv::Mat>& sharp, std::vector<cv::Mat>& out, const KvDiffusionBlur& blur,
                        const float exponent[3], uchar weight, CProgMsg& progress) {
  const cv::Mat alpha(sharp[0].size(), CV_8UC1, cv::Scalar(weight));
  cv::Mat m;
  for (size_t k = 0; k < 3; ++k) {
    // A real copy is needed even without shrinking, because m is changed in place and the sharp
    // plane is still wanted for the blend.
    if (blur.f == 1.0f)
      sharp[k].copyTo(m);
    else
      cv::resize(sharp[k], m, cv::Size(), blur.f, blur.f, cv::INTER_LINEAR);
    diffusionCorrection16s(m, m, exponent[k]);
    // With an empty size OpenCV derives the kernel from sigma, which therefore has to be above
    // zero.
    cv::GaussianBlur(m, m, cv::Size(0, 0), blur.sigma, blur.sigma, cv::BORDER_REFLECT_101);
    diffusionCorrection16s(m, m, 1.0f / exponent[k]);
    // The target already has this size, and with the same type OpenCV writes into its existing
    // memory, so the result lands in the output record's plane.
    cv::resize(m, out[k], out[k].size(), 0, 0, cv::INTER_LINEAR);
    diffusionAlphaBlend16s(sharp[k], out[k], alpha);
    if (progress.progress() == 0) return 0;
  }
  return 1;
}

KV_EXPORT int kvcDiffusion(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const DiffusionParams* params) {
  static constexpr KvEffectSpec spec{"kvcDiffusion", "!in_p || !out_p ", (int)sizeof(DiffusionParams), 3, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "in_p->type != 16S";
        // Planes 0, 1 and 2 are read.
        if (i->numPlane < 3) throw "kvcDiffusion - in_p->numPlane < 3";
        if (i->origImInfo.dec < 1) throw "kvcDiffusion - in_p->origImInfo.dec < 1";  // it divides the blur
      },
      [&](KvEffectRun& run) -> int {
        const DiffusionParams& p = *params;
        // Either setting below 0.01 makes the effect a plain copy, and no progress step is
        // counted.
        if (p.softness < 0.01f || p.diffusionLevel < 0.01f) {
          KVPImClone(in, out, 0);
          return 1;
        }
        // The sharp planes, copied when the input is also the output.
        std::vector<cv::Mat> sharp, op;
        wrapPlanesAsMats(in, sharp);
        if (in == out)
          for (cv::Mat& m : sharp) m = m.clone();
        // Nothing below relies on pixels in the output's planes 0 to 2, as the enlarging step
        // overwrites them completely.
        KVPImClone(in, out, 1);
        wrapPlanesAsMats(out, op);
        const KVROI& r = in->origImInfo;
        const KvDiffusionBlur blur = diffusionBlur(r.width, r.height, r.dec, p.softness);
        float exponent[3];
        // Light level 0.5 gives exponent 0.75, level 0 gives 1.5 and level 1 gives 0.5. The level
        // must stay above -0.5 for the divisor to be positive.
        for (int k = 0; k < 3; ++k) exponent[k] = (float)(0.75 / ((double)p.lightLevel[k] - 0.5 + 1.0));
        run.progress.set(1.0f, 3);
        // Level 0.25 gives 0.75 * 255 = 191.25, so the sharp plane weighs 191. The cast rounds and
        // saturates, so a level above 1 gives weight 0, which is the glow alone.
        return diffusionGlowPlanes(sharp, op, blur, exponent,
                                   cv::saturate_cast<uchar>((1.0f - p.diffusionLevel) * 255.0f), run.progress);
      });
}
