// Creative effects: the black-and-white tone steps (split toning, tone
// mapping, posterize).

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"
#include "src/effecta.h"

namespace effecta {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds halves to even and caps at the 16-bit limits. Callers apply std::round first, so a half
// goes away from zero (2.5 gives 3, not 2).
short clamp16(double v) { return cv::saturate_cast<short>(v); }

// The CIE L*u*v* lightness of a working image, which passes through RGB and
// back in place on the way (changed only by rounding).
cv::Mat lightnessOf(std::vector<cv::Mat>& planes) {
  convertColorSpace(planes, planes, true, KV_CC_HSV2RGB);
  convertColorSpace(planes, planes, true, KV_CC_RGB2LUV);
  // A copy is needed, as the next conversion overwrites planes[0] in place.
  cv::Mat light = planes[0].clone();
  convertColorSpace(planes, planes, true, KV_CC_LUV2RGB);
  convertColorSpace(planes, planes, true, KV_CC_RGB2HSV);
  return light;
}

// Swaps in the given lightness while keeping the planes' own u and v, then returns to HSV, so hue,
// saturation and value can all shift.
void setLightness(std::vector<cv::Mat>& planes, const cv::Mat& light) {
  convertColorSpace(planes, planes, true, KV_CC_HSV2RGB);
  convertColorSpace(planes, planes, true, KV_CC_RGB2LUV);
  light.copyTo(planes[0]);
  convertColorSpace(planes, planes, true, KV_CC_LUV2RGB);
  convertColorSpace(planes, planes, true, KV_CC_RGB2HSV);
}

}  // namespace

// Takes the shorter way round the 360-degree circle. Hues 30 and 330 differ by 300, so the path is
// 60 steps with direction -1, through 0. A difference of exactly 180 does not wrap.
KvToneHuePath kvToneHuePath(int shadowHue, int highlightHue) {
  const int d = std::abs(shadowHue - highlightHue);
  if (d <= 360 - d) return {d, shadowHue < highlightHue ? 1 : -1};
  return {360 - d, shadowHue < highlightHue ? -1 : 1};
}

// Gives one point per degree of the path: the first half of the steps spreads over 0..mid, the
// rest over mid..32767. From 30 to 330, step 30 sits at mid with hue 0 and step 31 wraps from -1
// to 359. Equal hues would leave a single point, so the caller handles them itself.
void kvToneHueCurve(int shadowHue, int highlightHue, double mid, std::vector<short>& levels,
                    std::vector<short>& values) {
  const KvToneHuePath path = kvToneHuePath(shadowHue, highlightHue);
  const int n = path.steps, half = n / 2;
  levels.assign((size_t)n + 1, 0);
  values.assign((size_t)n + 1, 0);
  for (int i = 0; i < n; ++i) {
    levels[i] = i < half ? clamp16(std::round(2.0 * i * mid / n))
                         : clamp16(std::round(mid + (2.0 * i - 2.0 * half) * (32767.0 - mid) / n));
    double h = shadowHue + (double)i * path.direction;
    if (h > 360) h -= 360;
    if (h < 0) h += 360;
    values[i] = clamp16(std::round(h / 360.0 * 32767.0));
  }
  // The end point is set directly because the loop's formula overshoots 32767 at i = n when n is
  // odd.
  levels[n] = 32767;
  values[n] = clamp16(std::round(highlightHue / 360.0 * 32767.0));
}

// Treats the tones as polar points (saturation, hue angle) and returns the distance from grey to
// the line through them: twice the triangle's area over its third side. For 0.5 and 0.5 at 60
// degrees that is 0.2165 / 0.5 = 0.433. With one amount at 0 there is no triangle, and below 180
// degrees the mean is used.
float kvToneMiddleSaturation(float a, float b, int steps) {
  const double theta = steps * kPi / 180.0;
  const double c = (double)a * b * std::sin(theta);
  if (c > 0) return (float)(c / std::sqrt((double)a * a + (double)b * b - 2.0 * a * b * std::cos(theta)));
  if (steps == 0) return std::max(a, b);
  return steps < 180 ? (a + b) * 0.5f : 0.0f;
}

int kvBWToneAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, float strength, int shadowHue,
                   float shadowAmount, int highlightHue, float highlightAmount, float balance) {
  static constexpr KvCreativeSpec spec{"kvBWToneAdjust", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);
    if (strength <= 0.01f) return 1;

    // Taken before any toning, so that setLightness can restore it at the end.
    const cv::Mat light = lightnessOf(src);
    // Keeps src[2] below 32767, the last level of the saturation curve that reads it.
    cv::min(src[2], cv::Scalar(32766), src[2]);

    // Hue: a stepped curve of the value from the shadow hue through the
    // ramp's middle at the mid level to the highlight hue.
    const double mid = 32767.0 * (0.5 + 0.25 * balance);
    const KvToneHuePath path = kvToneHuePath(shadowHue, highlightHue);
    if (path.steps == 0) {
      dst[0].setTo(cv::Scalar(clamp16(std::round(shadowHue * 32767.0 / 360.0))));
    } else {
      std::vector<short> levels, values;
      kvToneHueCurve(shadowHue, highlightHue, mid, levels, values);
      applyCurveMapping(dst[2], dst[0], levels, values, KV_MAP_STEP);
    }

    // Saturation: straight lines through the two tones and the middle, where
    // the line between the tones passes closest to grey.
    const float a = shadowAmount * strength, b = highlightAmount * strength;
    const float m = kvToneMiddleSaturation(a, b, path.steps);
    // With balance 0, mid is 16383.5 and the middle level 16384; a balance of -1 or 1 moves mid to
    // a quarter or three quarters of the range.
    const std::vector<short> levels = {0, clamp16(std::round(mid)), 32767};
    const std::vector<short> values = {clamp16(std::round(a * 32767.0)), clamp16(std::round(m * 32767.0)),
                                       clamp16(std::round(b * 32767.0))};
    applyCurveMapping(src[2], dst[1], levels, values, KV_MAP_LINEAR);

    // The new hue and saturation alter the lightness, so the earlier one is put back last.
    setLightness(dst, light);
    return 1;
  });
}

int kvBWToneMapping(KVProgress* progress, KVPImage* in, KVPImage* out, const float* hues, const float* saturations,
                    const float* values, const float* positions, int count) {
  static constexpr KvCreativeSpec spec{"kvBWToneMapping", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    // Checked before the clone; the caller must supply arrays that suit count.
    if (!hues || !saturations || !values || !positions || count < 1)
      throw "!hue_p || !sat_p || !val_p || !pos_p || count < 1";
    std::vector<cv::Mat> src, dst;
    kvCloneNamedBWStep(in, out, src, dst);
    toneMapPlanes(src, dst, hues, saturations, values, positions, count);
    return 1;
  });
}

int kvBWPosterize(KVProgress* progress, KVPImage* in, KVPImage* out, int bands, float smoothing) {
  static constexpr KvCreativeSpec spec{"kvBWPosterize", KvHandlerSet::Effect};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    kvCheckNamedBWStep(in, out);
    // The bands divide the value range.
    if (bands < 1) throw "bands < 1";
    std::vector<cv::Mat> src, dst;
    // Only the value plane is posterized, so the output's hue and saturation stay as this clone
    // leaves them.
    kvCloneNamedBWStep(in, out, src, dst);
    // Here the top band includes white (the grey posterize keeps it white).
    posterizePlane(src[2], dst[2], bands, smoothing, in->origImInfo.dec, true);
    return 1;
  });
}

}  // namespace effecta
