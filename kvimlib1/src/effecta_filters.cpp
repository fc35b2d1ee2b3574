// Creative effects: diffusion, vignette, grain, colour filtering and the
// dehaze hue turn of three-plane 16-bit images.

#include <vector>

#include <opencv2/core.hpp>

#include "effecta/bokeh.h"
#include "kvbwlib/bw.h"
#include "src/effecta.h"
#include "src/effectb_diffusion.h"

namespace effecta {

namespace {

// The planes every entry here indexes: three 16-bit ones.
void checkColourImage(const KVPImage* in, const char* text) {
  if (in->type != IMTYPE_16S || in->numPlane != 3) throw text;
}

// An 8-bit mask whose plane 0 covers the image.
void checkMask(const KVPImage* mask, const KVPImage* in, const char* text) {
  if (!mask || mask->type != IMTYPE_8U || mask->numPlane < 1 || !mask->plane[0] || mask->width < in->width ||
      mask->height < in->height)
    throw text;
}

std::vector<cv::Mat> planesOf(KVPImage* img) {
  std::vector<cv::Mat> planes;
  wrapPlanesAsMats(img, planes);
  return planes;
}

// The planes of in as the work reads them: copies when out is in.
std::vector<cv::Mat> inputPlanesKept(const KVPImage* in, const KVPImage* out) {
  std::vector<cv::Mat> planes;
  for (int k = 0; k < 3; ++k) planes.push_back(kvInputPlaneKept(in, out, k));
  return planes;
}

}  // namespace

int kvDiffusion(KVProgress* progress, KVPImage* in, KVPImage* out, float size, const float* balance, float,
                float amount) {
  static constexpr KvCreativeSpec spec{"kvDiffusion", KvHandlerSet::Record, false};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvDiffusion - in_p->type != out_p->type";
    checkColourImage(in, "kvDiffusion - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    if (!balance) throw "kvDiffusion - !balance";
    if (size < 0.01f || amount < 0.01f) {
      KVPImClone(in, out, 0);
      return 1;
    }
    const std::vector<cv::Mat> sharp = inputPlanesKept(in, out);
    KVPImClone(in, out, 1);
    std::vector<cv::Mat> planes = planesOf(out);
    // The blur follows the full image's size alone, at any decimation.
    const KVROI& full = in->origImInfo;
    const KvDiffusionBlur blur = diffusionBlur(full.width, full.height, 1, size);
    float exponent[3];
    for (int k = 0; k < 3; ++k) exponent[k] = 0.75f / (balance[k] + 0.5f);
    run.progress.set(1.0f, 3);
    return diffusionGlowPlanes(sharp, planes, blur, exponent, cv::saturate_cast<uchar>((1.0f - amount) * 255.0f),
                               run.progress);
  });
}

int kvVignette(KVProgress* progress, KVPImage* in, KVPImage* mask, KVPImage* out, float strength) {
  static constexpr KvCreativeSpec spec{"kvVignette", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvVignette - in_p->type != out_p->type";
    checkColourImage(in, "kvVignette - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    checkMask(mask, in, "kvVignette - !mask_p || mask_p->type != IMTYPE_8U || mask smaller than in_p");
    KVPImClone(in, out, 1);
    std::vector<cv::Mat> outPlanes = planesOf(out);
    // Pixel by pixel, so an in-place call reads each sample before writing it.
    applyVignetteMask16s(planesOf(in), planesOf(mask)[0], outPlanes, strength);
    // The darkening can reach below black; samples of an image stay 0..32767.
    for (cv::Mat& p : outPlanes) cv::max(p, cv::Scalar(0), p);
    return 1;
  });
}

int kvAddGrain(KVProgress* progress, KVPImage* in, KVPImage* out, int, float amount, float grainSize) {
  static constexpr KvCreativeSpec spec{" kvAddGrain", KvHandlerSet::Grain};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvAddGrain - in_p->type != out_p->type";
    checkColourImage(in, "kvAddGrain - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    // The grain size is divided by it.
    if (in->origImInfo.dec < 1) throw "kvAddGrain - in_p->origImInfo.dec < 1";
    KVPImClone(in, out, 0);
    if (amount <= 0.01f) return 1;
    // The tiler reads the input while it writes the output: an in-place call
    // reads a copy.
    const std::vector<cv::Mat> source = inputPlanesKept(in, out);
    std::vector<cv::Mat> outPlanes = planesOf(out);
    addTiledGrain16s(source, outPlanes, 0, amount, grainSize / (float)in->origImInfo.dec);
    return 1;
  });
}

int kvColorFiltering(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* mask, const float* gain,
                     const float* level) {
  static constexpr KvCreativeSpec spec{"kvColorFiltering", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvColorFiltering - in_p->type != out_p->type";
    checkColourImage(in, "kvColorFiltering - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    if (mask) checkMask(mask, in, "kvColorFiltering - mask_p->type != IMTYPE_8U || mask smaller than in_p");
    if (!gain || !level) throw "kvColorFiltering - !gain || !level";
    KVPImClone(in, out, 1);
    const std::vector<cv::Mat> inPlanes = planesOf(in);
    std::vector<cv::Mat> outPlanes = planesOf(out);
    const cv::Mat weight = mask ? planesOf(mask)[0] : cv::Mat(outPlanes[0].size(), CV_8UC1, cv::Scalar(255));
    run.progress.set(1.0f, 3);
    for (size_t c = 0; c < 3; ++c) {
      colorFilterBlend16s(inPlanes[c], outPlanes[c], weight, gain[c], level[c]);
      if (run.progress.progress() == 0) return 0;
    }
    return 1;
  });
}

int kvDehaze(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* mask) {
  static constexpr KvCreativeSpec spec{"kvDehaze", KvHandlerSet::Record};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    // The mask is required though nothing reads it.
    if (!in || !out || !mask) throw "kvDehaze - !in_p || !out_p || !mask_p";
    checkColourImage(in, "kvDehaze - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    KVPImClone(in, out, 0);
    std::vector<cv::Mat> planes = planesOf(out);
    convertColorSpace(planes, planes, true, KV_CC_RGB2HSV);
    rotateHue(planes[0], cv::Mat(), 30.0f, true);
    convertColorSpace(planes, planes, true, KV_CC_HSV2RGB);
    return 1;
  });
}

}  // namespace effecta
