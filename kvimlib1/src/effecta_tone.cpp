// Creative effects: brightness-contrast, the luma and chroma adjustment, the
// adaptive exposure and the hue-selective HSV adjustment.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvbasecv/kvenhcvColor.h"
#include "kvbasecv/kvenhcvFilterRuns.h"
#include "kvbasecv/kvenhcvResize.h"
#include "kvbwlib/bw.h"
#include "kvenhlib/ToneCurve.h"
#include "platform/ipp_types.h"
#include "src/BlockProcKVP.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// Brightness, tone, exposure and hue adjustments for 16-bit images. The four image operations run
// as callbacks under kvRunCreative: they reject unsuitable records by throwing a text, set up the
// output through KVPImClone, then change the output and return 1, or 0 where a progress poll asks
// to stop. The linear and curve adjustments go through float tiles from a block processor. The
// exposure and hue adjustments work on whole planes, which are taken to HLS or HSV in place and
// must be converted back to RGB as the last step.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Gain 1 and offset 0 within 0.00001, bounds included (NaN is not neutral).
bool neutralLinear(float gain, float offset) {
  return within(gain, 0.99999f, 1.00001f) && within(offset, -0.00001f, 0.00001f);
}

// tile = tile x gain, then + offset, without clamping between.
void linearTile(cv::Mat& tile, float gain, float offset) {
  // Rows are fetched one by one because a tile may be a view whose rows are not contiguous. With
  // gain 1.5 and offset -0.3 a sample of 0.8 becomes 1.2 and then 0.9; a clamp in between would
  // have given 0.7.
  for (int y = 0; y < tile.rows; ++y) {
    float* p = tile.ptr<float>(y);
    for (int x = 0; x < tile.cols; ++x) {
      const float scaled = p[x] * gain;
      p[x] = scaled + offset;
    }
  }
}

}  // namespace

int kvBrightnessContrast(KVProgress* progress, KVPImage* in, KVPImage* out, float gain, float offset) {
  static constexpr KvCreativeSpec spec{"kvBrightnessContrast", KvHandlerSet::Record, true, KvCancelExit::Full};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvBrightnessContrast - !in_p || !out_p";
    if (in->type != IMTYPE_16S) throw "kvBrightnessContrast - in_p->type != 16S";
    KVPImClone(in, out, 0);
    // The test follows the clone, so neutral settings still give the caller a filled output.
    if (neutralLinear(gain, offset)) return 1;

    std::vector<cv::Mat> src, dst;
    wrapPlanesAsMats(in, src);
    wrapPlanesAsMats(out, dst);
    for (int p = 0; p < in->numPlane; ++p) {
      CBlockProcP1 bp;
      bp.init(src[p], dst[p], 256, 256, true, 7, 3, 0);
      // The tile count is known only after init, so the span is set once, on the first plane, and
      // counts on the other planes being tiled alike: 4 x 3 tiles in 3 planes make 36 steps.
      if (p == 0) run.progress.set(1.0f, bp.m_tilesX * bp.m_tilesY * in->numPlane);
      while (cv::Mat* tile = bp.getABlock()) {
        linearTile(*tile, gain, offset);
        // The tile is handed back before the progress poll, so a stop does not drop a tile already
        // worked.
        bp.doneABlock();
        if (run.progress.progress() == 0) return 0;
      }
    }
    return 1;
  });
}

int kvAdjustment(KVProgress* progress, KVPImage* in, KVPImage* out, int linearMode, float brightness, float contrast,
                 float shadows, float highlights, float saturation, float saturationCurve, float hue,
                 float tintAmount, float tintHue) {
  static constexpr KvCreativeSpec spec{"kvAdjustment", KvHandlerSet::Record, true, KvCancelExit::Full};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvAdjustment - in_p->type != out_p->type";
    if (in->type != IMTYPE_16S) throw "kvAdjustment - in_p->type != 16S";
    KVPImClone(in, out, 1);
    // With any plane count other than 3, only the first plane is adjusted and the saturation, hue
    // and tint settings have no effect.
    const bool colour = in->numPlane == 3;

    CBlockProcKVP bp;
    bp.init(in, nullptr, out, 512, 512, true, 6, 2, 0);
    ToneCurve luma, chroma;
    // The curve runs unless both of its main controls are 0; shadows and
    // highlights alone do not start it.
    const bool curve = !(within(brightness, -0.00001f, 0.00001f) && within(contrast, -0.00001f, 0.00001f));
    // In linear mode brightness is the gain and contrast the offset, so neutral is 1 and 0, not 0
    // and 0 as for the curve. Both at 0 skip the curve but would turn the luma to 0 here.
    const bool linear = !neutralLinear(brightness, contrast);
    run.progress.set(1.0f, bp.tileCount());
    while (bp.getABlock()) {
      // After this the first block is luma and the other two are chroma. A single-plane image
      // skips the conversion, and its own values take the place of luma below.
      if (colour) kvMatRGBToYCbCr32f(bp.m_block, true);
      if (linearMode != 0) {
        if (linear) linearTile(bp.m_block[0], brightness, contrast);
      } else if (curve) {
        // Nothing is copied back afterwards: the curve reaches the tile through this view of its
        // memory.
        GIMG<float> y = kvFloatView(bp.m_block[0]);
        luma.applyContrast(y, brightness, contrast, shadows, highlights);
      }
      if (colour) {
        GIMG<float> cb = kvFloatView(bp.m_block[1]), cr = kvFloatView(bp.m_block[2]);
        chroma.applyChroma(cb, cr, saturation, saturationCurve, hue, tintAmount, tintHue);
        // Luma and chroma must both be finished before this, since the blocks hold RGB again from
        // here on.
        kvMatYCbCrToRGB32f(bp.m_block, true);
      }
      bp.doneABlock();
      if (run.progress.progress() == 0) return 0;
    }
    return 1;
  });
}

int kvAdaptiveExposureBlock(const KVROI& full, float regions) {
  // Written as a negation so that NaN also lands here. The result 4 is the same minimum that
  // exposureRegionSize keeps. For a 4000 x 3000 image at decimation 2, 10 regions give 3501 / 2 /
  // 10, truncated to 175.
  if (!(regions > 0)) return 4;
  return exposureRegionSize(full.width, full.height, full.dec, regions);
}

namespace {

// The settings of the local-contrast operation that the short form fixes.
struct LocalContrastStage1 {
  int force;
  float amount;
  // Kept as a float but cut to a whole number when passed on, so 10.9 counts as 10.
  float count;
  float scaleA, scaleB;
};

int adaptiveExposure(KVProgress* progress, KVPImage* in, KVPImage* out, float adaptExp, float regions,
                     float lcContrast, float lcBrightness, float lcHighlight, float lcShadow, float saturationAmount,
                     const LocalContrastStage1& stage1) {
  static constexpr KvCreativeSpec spec{"kvAdaptiveExposure", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "in_p->type != out_p->type";
    if (in->type != IMTYPE_16S) throw "in_p->type != 16S";
    // The planes are worked as grey or as an RGB triple; the block size
    // divides by the decimation.
    if (in->numPlane != 1 && in->numPlane != 3) throw "in_p->numPlane != 1 && in_p->numPlane != 3";
    if (in->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
    KVPImClone(in, out, 0);
    std::vector<cv::Mat> src, dst;
    wrapPlanesAsMats(in, src);
    wrapPlanesAsMats(out, dst);
    // Two steps: one after the local contrast, one after the saturation.
    run.progress.set(1.0f, 2);

    const bool colour = in->numPlane == 3;
    cv::Mat light;
    if (colour) {
      // The conversion reads and writes the output planes, so it depends on the clone having
      // filled them. Lightness is then plane 1 and saturation plane 2; hue in plane 0 is not
      // changed before the way back.
      convertColorSpace(dst, dst, true, KV_CC_RGB2HLS);
      // The lightness is worked as a separate float copy in which 32767 is 1.0; plane 1 itself
      // stays as it was until the copy is written back.
      dst[1].convertTo(light, CV_32F, 1.0 / 32767.0);
    } else {
      src[0].convertTo(light, CV_32F, 1.0 / 32767.0);
    }

    float a = 0, b = 0;
    // An adaptExp of 0.1 gives strengths of about 0.18 and 0.02.
    exposureStrengths(adaptExp, &a, &b);
    // The size comes from the full image's dimensions and the decimation, not from the planes at
    // hand, so a reduced preview gets regions in the same proportion to the picture.
    const int block = kvAdaptiveExposureBlock(in->origImInfo, regions);
    kvLocalContrast32f(light, stage1.force, a, b, block, lcContrast, lcBrightness, lcHighlight, lcShadow,
                       stage1.amount, (int)stage1.count, stage1.scaleA, stage1.scaleB);
    if (run.progress.progress() == 0) return 0;

    if (colour) scalePlaneMasked(dst[2], cv::Mat(), saturationAmount, true);
    if (run.progress.progress() == 0) return 0;

    // The conversion rounds and saturates: 1.2 is stored as 32767, not wrapped round. It must come
    // before the return to RGB, which reads this plane.
    light.convertTo(dst[colour ? 1 : 0], CV_16S, 32767.0);
    if (colour) convertColorSpace(dst, dst, true, KV_CC_HLS2RGB);
    return 1;
  });
}

}  // namespace

int kvAdaptiveExposure(KVProgress* progress, KVPImage* in, KVPImage* out, float adaptExp, float regions,
                       float lcContrast, float lcBrightness, float lcHighlight, float lcShadow,
                       float saturationAmount) {
  return adaptiveExposure(progress, in, out, adaptExp, regions, lcContrast, lcBrightness, lcHighlight, lcShadow,
                          saturationAmount, LocalContrastStage1{0, 0.0f, 10.0f, 1.0f, 1.0f});
}

int kvAdaptiveExposure(KVProgress* progress, KVPImage* in, KVPImage* out, float adaptExp, float regions,
                       float lcContrast, float lcBrightness, float lcHighlight, float lcShadow,
                       float saturationAmount, int lcForce, float lcStage1Amount, float lcCount, float lcScaleA,
                       float lcScaleB) {
  return adaptiveExposure(progress, in, out, adaptExp, regions, lcContrast, lcBrightness, lcHighlight, lcShadow,
                          saturationAmount, LocalContrastStage1{lcForce, lcStage1Amount, lcCount, lcScaleA, lcScaleB});
}

namespace {

// The hue mask of the half-size planes (R, G, B), 8-bit: the selection
// >> 7, weighted by V / 128, median-cleaned and smoothed edge-aware.
cv::Mat halfSizeHueMask(const std::vector<cv::Mat>& src, float hueCentre, float hueWidth) {
  std::vector<cv::Mat> half(3);
  for (int k = 0; k < 3; ++k) {
    // Halving drops an odd row or column, so 101 columns give 50, and a side of 1 would give an
    // empty plane.
    half[(size_t)k].create(src[(size_t)k].rows / 2, src[(size_t)k].cols / 2, CV_16SC1);
    resizeMatIPP(src[(size_t)k], half[(size_t)k], 0.5, 0.5, 0, 0, IPPI_INTER_SUPER | IPPI_SMOOTH_EDGE);
  }
  // Only the small copies are converted, so the caller's planes stay RGB.
  convertColorSpace(half, half, true, KV_CC_RGB2HSV);
  cv::Mat selection;
  selectMask(half, selection, hueCentre, hueWidth, true);
  // Both 16-bit planes >> 7 into 0..255, then mask x V8 / 255.
  cv::Mat mask(selection.size(), CV_8UC1), value8(selection.size(), CV_8UC1);
  for (int y = 0; y < mask.rows; ++y) {
    const short *s = selection.ptr<short>(y), *v = half[2].ptr<short>(y);
    uchar *m = mask.ptr<uchar>(y), *m8 = value8.ptr<uchar>(y);
    for (int x = 0; x < mask.cols; ++x) {
      // The shift maps 32767 to 255, and the clamp turns a negative sample into 0 where the cast
      // alone would wrap it.
      m[x] = (uchar)std::clamp(s[x] >> 7, 0, 255);
      m8[x] = (uchar)std::clamp(v[x] >> 7, 0, 255);
    }
  }
  // Dark pixels thus get little weight however well their hue matches: a selection of 200 at a
  // value of 128 becomes 100.
  cv::multiply(mask, value8, mask, 1.0 / 255.0);
  cv::Mat mask16;
  mask.convertTo(mask16, CV_16S);
  medianFilterPlane(mask16, mask16, 3);
  mask16.convertTo(mask, CV_8U);
  bilateralFilterIpp(mask, mask, 0, 50.0f, 5.0f, cv::BORDER_REPLICATE);
  return mask;
}

}  // namespace

int kvHLSColorSpaceAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, float hueCentre, float hueWidth,
                          float lightness, float saturationAmount, float hueRotation) {
  static constexpr KvCreativeSpec spec{"kvHLSColorSpaceAdjust", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "in_p->type != out_p->type";
    if (in->type != IMTYPE_16S) throw "in_p->type != 16S";
    if (in->numPlane != 3) throw "in_p->numPlane != 3";
    // The mask is built at half size, which needs a pixel in each direction.
    if (in->width < 2 || in->height < 2) throw "in_p->width < 2 || in_p->height < 2";
    KVPImClone(in, out, 0);
    // All three must be neutral to skip the work; a rotation of 1 beside a lightness of 0.5 is
    // still passed on. Every rotation up to 2 counts as none, negative ones included.
    if (within(lightness, -0.01f, 0.01f) && within(saturationAmount, -0.01f, 0.01f) &&
        (hueRotation <= 2.0f || hueRotation >= 359.0f))
      return 1;
    std::vector<cv::Mat> src, dst;
    wrapPlanesAsMats(in, src);
    wrapPlanesAsMats(out, dst);
    // In place the input planes are the output's: the mask is read first.
    const cv::Mat half = halfSizeHueMask(src, hueCentre, hueWidth);
    cv::Mat mask, weight;
    // The target is the output's own size, not twice the half size, which would fall a pixel short
    // on an odd side.
    cv::resize(half, mask, dst[0].size(), 0, 0, cv::INTER_LANCZOS4);
    // The lightness step takes a 16-bit weight: 255 becomes 32640, which still fits a short. The
    // other two steps use the 8-bit mask.
    mask.convertTo(weight, CV_16S, 128.0);

    // From here plane 0 is hue, 1 saturation and 2 value, so the lightness setting acts on V.
    convertColorSpace(dst, dst, true, KV_CC_RGB2HSV);
    adjustHLSMasked(dst[2], weight, lightness, false);
    scalePlaneMasked(dst[1], mask, saturationAmount, false);
    rotateHue(dst[0], mask, hueRotation, false);
    convertColorSpace(dst, dst, true, KV_CC_HSV2RGB);
    return 1;
  });
}

}  // namespace effecta
