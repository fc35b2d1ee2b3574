// The colour-selective adjustment of a grey image: six membership masks by
// hue, built once per context at half size from the colour image the grey
// was made from, move each grey value toward white or black by the
// strengths of the hue ranges in use.

#include "src/selective_if.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "kvbasecv/kvenhcvResize.h"
#include "kvbwlib/bw.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_color.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_lut.h"
#include "platform/ipp_stats.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// Brightens or darkens a grey image according to the hue its pixels had in the colour image it
// came from. If the state holds no masks yet, six half-size ones are built from the origin image
// and stay there until the state is destroyed. Each call then clones the input to the output,
// picks the ranges whose strength is not near zero, resamples their masks onto the input's grid
// and runs the row function over plane 0 in parallel. The centres below are multiples of 256 / 6,
// rounded, on a hue circle of 256 steps.
const int kRangeCentres[kColorSelectiveRanges] = {0, 43, 85, 128, 171, 213};

IppiSize sizeOf(const cv::Mat& m) { return IppiSize{m.cols, m.rows}; }

// Each pointer is nulled once freed, so a second release does nothing and haveMasks sees the set
// as missing.
void releaseMasks(ColorSelectiveMasks& m) {
  for (cv::Mat*& mask : m.masks) {
    delete mask;
    mask = nullptr;
  }
}

void destroyState(EffectState* state) {
  // The size passed here must match the spec.recordSize the effect body passes, or the two would
  // look for the masks in different places.
  releaseMasks(*static_cast<ColorSelectiveMasks*>(state->data((int)sizeof(ColorSelectiveParams))));
}

// Stretches the three 8-bit planes to the full range unless they reach
// near black and near white already.
void stretchContrast(std::vector<cv::Mat>& planes) {
  // One minimum and one maximum serve all three planes, so the channels shift and scale together;
  // stretching each by itself would change the hues.
  Ipp8u lo = 255, hi = 0;
  for (const cv::Mat& p : planes) {
    Ipp8u a = 0, b = 0;
    ippiMinMax_8u_C1R(p.ptr<Ipp8u>(), (int)p.step, sizeOf(p), &a, &b);
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
  if (lo < 2 && hi > 253) return;
  // The gain is fixed-point with 7 fraction bits (32640 = 255 · 128) and must fit a byte. A span
  // of 200 gives 163, so 200 becomes 255; a span of 100 is held at 255, a gain just under 2, so
  // 100 becomes 199.
  const int s = (int)std::min(32640.0f / (float)(hi - lo), 255.0f);
  for (cv::Mat& p : planes) {
    ippiSubC_8u_C1IRSfs(lo, p.ptr<Ipp8u>(), (int)p.step, sizeOf(p), 0);
    ippiMulC_8u_C1IRSfs((Ipp8u)s, p.ptr<Ipp8u>(), (int)p.step, sizeOf(p), 7);
  }
}

// Cleans a mask: a 3 x 3 median, then the bilateral filter.
void clean(cv::Mat& mask, int size, float rangeSigma, float spatialSigma) {
  cv::medianBlur(mask, mask, 3);
  bilateralFilterIpp(mask, mask, size, rangeSigma, spatialSigma, cv::BORDER_REPLICATE);
}

// The six masks of the colour image `o` at half size, 8 progress steps.
void buildMasks(const KVPImage* o, ColorSelectiveMasks& out, CProgMsg& pm) {
  pm.set(1.0f, 8);
  std::vector<cv::Mat> planes, half(3);
  wrapPlanesAsMats(o, planes);
  for (int k = 0; k < 3; ++k) {
    cv::Mat h16;
    resizeMatIPP(planes[(size_t)k], h16, 0.5, 0.5, 0.0, 0.0, 8);
    // Brings 0..32767 down to 0..255; 32767 / 128 rounds to 256 and saturates to 255, and negative
    // samples become 0.
    h16.convertTo(half[(size_t)k], CV_8U, 1.0 / 128.0);
  }
  stretchContrast(half);
  cv::Mat rgb, filtered;
  cv::merge(half, rgb);
  // The median reads two pixels around each target, so it runs only on the inner rectangle. The
  // clone supplies the unfiltered two-pixel border, and the whole picture when a side has 4 pixels
  // or fewer.
  filtered = rgb.clone();
  if (rgb.cols > 4 && rgb.rows > 4) {
    const cv::Rect inner(2, 2, rgb.cols - 4, rgb.rows - 4);
    const cv::Mat s = rgb(inner);
    cv::Mat d = filtered(inner);
    ippiFilterMedianColor_8u_C3R(s.ptr<Ipp8u>(), (int)s.step, d.ptr<Ipp8u>(), (int)d.step, sizeOf(s), ippMskSize5x5);
  }
  cv::Mat hls(filtered.size(), CV_8UC3);
  ippiRGBToHLS_8u_C3R(filtered.ptr<Ipp8u>(), (int)filtered.step, hls.ptr<Ipp8u>(), (int)hls.step, sizeOf(filtered));
  std::vector<cv::Mat> hlsPlanes;
  cv::split(hls, hlsPlanes);
  const cv::Mat &hue = hlsPlanes[0], &light = hlsPlanes[1], &sat = hlsPlanes[2];

  // The colour weight: 0 near black, near white and for weak saturation.
  cv::Mat weight(hue.size(), CV_8UC1);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < weight.rows; ++y) {
    const uchar* l = light.ptr<uchar>(y);
    const uchar* s = sat.ptr<uchar>(y);
    uchar* w = weight.ptr<uchar>(y);
    for (int x = 0; x < weight.cols; ++x) {
      // Lightness 2 or below and 253 or above gives 0, the middle about 250. With lightness 128
      // and saturation 18 the weight is 250 · 0.03921 · 10 = 98; from saturation 34 on it is full.
      const float tone = std::max(0.0f, 251.0f - std::fabs(2.0f * l[x] - 255.0f));
      w[x] = cv::saturate_cast<uchar>(tone * 0.03921f * std::max(0.0f, (float)s[x] - 8.0f));
    }
  }
  clean(weight, 15, 80.0f, 6.0f);
  pm.progress();

  for (int i = 0; i < kColorSelectiveRanges; ++i) {
    Ipp8u table[256];
#pragma omp parallel for schedule(static)
    for (int h = 0; h < 256; ++h) {
      const int c = kRangeCentres[i];
      // Distance around the hue circle, the shortest of the three ways: hue 250 lies 6 from the
      // red centre 0, not 250.
      const int d = std::min({std::abs(h - c), std::abs(h - c + 256), std::abs(h - c - 256)});
      // A bell curve of width 28 that peaks at 255. At distance 43, the next centre, it still
      // gives 78, so neighbouring ranges overlap and colours between them belong to both.
      table[h] = (Ipp8u)std::trunc(255.3 * (double)std::exp(-(float)(d * d) / (2.0f * 28.0f * 28.0f)));
    }
    // The mask is stored in the set before it is filled, so that MaskBuild can free it if a later
    // step throws.
    cv::Mat* mask = new cv::Mat(hue.size(), CV_8UC1);
    out.masks[i] = mask;
    ippiLUTPalette_8u_C1R(hue.ptr<Ipp8u>(), (int)hue.step, mask->ptr<Ipp8u>(), (int)mask->step, sizeOf(hue), table, 8);
    // Multiplies by the colour weight in place and divides by 256, so a full hue match at full
    // weight ends at 254.
    ippiMul_8u_C1IRSfs(weight.ptr<Ipp8u>(), (int)weight.step, mask->ptr<Ipp8u>(), (int)mask->step, sizeOf(hue), 8);
    clean(*mask, 17, 50.0f, 7.0f);
    pm.progress();
  }
}

bool haveMasks(const ColorSelectiveMasks& m) {
  for (const cv::Mat* mask : m.masks)
    if (!mask) return false;
  return true;
}

// Frees the masks a failed build left half made.
class MaskBuild {
 public:
  explicit MaskBuild(ColorSelectiveMasks& m) : masks_(&m) {}
  void keep() { masks_ = nullptr; }
  // Runs when buildMasks throws as well; only a build that reached keep() leaves its masks in the
  // state.
  ~MaskBuild() {
    if (masks_) releaseMasks(*masks_);
  }

 private:
  ColorSelectiveMasks* masks_;
};

// The strength is the setting's size divided by 255, so that mask · strength never exceeds the
// setting itself; its sign survives only in the target.
struct ActiveRange {
  cv::Mat mask;  // on the input's pixel grid
  float strength;
  float target;
};

}  // namespace

void colorSelectiveAdjustRow(const short* in, short* out, int width, const uchar* const* masks, const float* strength,
                             const float* target, int ranges) {
  for (int x = 0; x < width; ++x) {
    const float v = in[x];
    float a = 0.0f, s = 0.0f;
    for (int j = 0; j < ranges; ++j) {
      const float w = (float)masks[j][x] * strength[j];
      if (!(w > 0.01f)) continue;
      const float lin = (1.0f - w) * v + w * target[j];
      // The pull is bounded so that dark tones are not lifted too far: with w = 0.5, v = 1000
      // gives min(1500, 16883) = 1500, while v = 30000 gives min(45000, 31383) = 31383. Black
      // stays black. Toward 0 the division wins for positive v, so 30000 falls to 20000.
      const float r = target[j] > 0 ? std::min((1.0f + w) * v, lin) : std::max(v / (1.0f + w), lin);
      a += r * w;
      s += w;
    }
    const float result = (double)s > 0.0001 ? a / s : v;
    // The cap must come before the cast, since a weight above 1 can carry the result past the
    // range of a short.
    out[x] = (short)std::trunc(std::min(result, 32767.0f));
  }
}

KV_EXPORT int kvgColorSelectiveAdjust(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                      const ColorSelectiveParams* params) {
  static constexpr KvEffectSpec spec{"kvgColorSelectiveAdjust", "!in_p || !out_p ", (int)sizeof(ColorSelectiveParams),
                                     1, sizeof(ColorSelectiveMasks), &destroyState};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "in_p->type != 16S";
        if (i->origImInfo.dec < 1) throw "kvgColorSelectiveAdjust - in_p->origImInfo.dec < 1";  // it divides
      },
      [&](KvEffectRun& run) -> int {
        ColorSelectiveMasks& masks = *static_cast<ColorSelectiveMasks*>(run.state->data(spec.recordSize));
        if (!haveMasks(masks)) {
          // The masks come from the colour image the grey was made from.
          const KVPImage* o = in->origImage;
          if (!o || o->type != IMTYPE_16S || o->numPlane < 3)
            throw "kvgColorSelectiveAdjust - the origin image is not a 16-bit colour image";
          releaseMasks(masks);
          MaskBuild build(masks);
          buildMasks(o, masks, run.progress);
          build.keep();
        }
        // The full copy also provides the result when no range is in use, and it fills any planes
        // beyond the first, which the loop below leaves alone.
        KVPImClone(in, out, 0);
        const KVROI& r = in->origImInfo;
        const float values[kColorSelectiveRanges] = {params->red,  params->yellow, params->green,
                                                     params->cyan, params->blue,   params->magenta};
        std::vector<ActiveRange> active;
        for (int i = 0; i < kColorSelectiveRanges; ++i) {
          const float p = values[i];
          if (!((double)p < -0.015 || (double)p > 0.015)) continue;
          ActiveRange a{cv::Mat(in->height, in->width, CV_8UC1, cv::Scalar(0)), std::fabs(p) / 255.0f,
                        p > 0 ? 32767.0f : 0.0f};
          const double f = 2.0 / r.dec;
          // The masks have half the origin's resolution and the input 1 / dec of it, hence 2 /
          // dec. With dec 4 and x 100, origin column 300 is mask column 150 and lands on 150 · 0.5
          // - 25 = 50, the same as (300 - 100) / 4.
          resizeMatIPP(*masks.masks[i], a.mask, f, f, -(double)r.x / r.dec, -(double)r.y / r.dec, 4);
          active.push_back(std::move(a));
        }
        if (active.empty()) return 1;
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const int n = (int)active.size();
        float strength[kColorSelectiveRanges], target[kColorSelectiveRanges];
        for (int j = 0; j < n; ++j) strength[j] = active[(size_t)j].strength, target[j] = active[(size_t)j].target;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < in->height; ++y) {
          const uchar* rows[kColorSelectiveRanges];
          for (int j = 0; j < n; ++j) rows[j] = active[(size_t)j].mask.ptr<uchar>(y);
          colorSelectiveAdjustRow(ip[0].ptr<short>(y), op[0].ptr<short>(y), in->width, rows, strength, target, n);
        }
        return 1;
      });
}
