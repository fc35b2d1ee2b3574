// The tone effects: posterize of a grey image, the two-tone tint and the
// four-colour gradient map of a colour image.

#include "src/effectb_tone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// x to the nearest integer (halves to even), saturated to 16 bits.
inline short nearest16(double x) { return cv::saturate_cast<short>(std::nearbyint(x)); }

// Maps 0..360 degrees onto 0..32767: 180 gives 16383.5, which rounds to the even 16384. 360 gives
// 32767 and is not folded back to 0.
inline short hueValue(double degrees) { return nearest16(degrees / 360.0 * 32767.0); }

void checkColourInput(const KVPImage* in, const char* planesText) {
  if (in->type != IMTYPE_16S) throw "in_p->type != 16S";
  if (in->numPlane < 3) throw planesText;
}

}  // namespace

// Takes the direct difference unless going through 0/360 is shorter: for 350 and 10, d is 340, so
// n becomes 20 with step +1. A tie at 180 keeps the direct way. Equal hues, and also 0 with 360,
// give n = 0.
KvHuePath twoToneHuePath(int hue1, int hue2) {
  const int d = (int)std::fabs((float)hue1 - (float)hue2);
  if (d > 360 - d) return KvHuePath{360 - d, hue1 < hue2 ? -1 : 1};
  return KvHuePath{d, hue1 < hue2 ? 1 : -1};
}

void twoToneHueCurve(int hue1, int hue2, const KvHuePath& path, double mid, std::vector<short>& levels,
                     std::vector<short>& hues) {
  const int n = path.n, h = n / 2;
  levels.assign(n + 1, 0);
  hues.assign(n + 1, 0);
  for (int i = 0; i < n; ++i) {
    levels[i] = i < h ? nearest16(2.0 * i * mid / n) : nearest16((2.0 * i - 2.0 * h) * mid / n + mid);
    int a = hue1 + i * path.step;
    // One correction is enough because hue1 lies in 0..360 and n is at most 180. 361 becomes 1,
    // while 360 itself stays.
    if (a > 360) a -= 360;
    if (a < 0) a += 360;
    hues[i] = hueValue(a);
  }
  // Set outside the loop so that the curve ends at full tone exactly on hue2, whatever the steps
  // before rounded to.
  levels[n] = 32767;
  hues[n] = hueValue(hue2);
}

// a, b and the angle between them form a triangle; v is twice its area, and dividing by the side
// opposite the angle gives the height. Two saturations of 1 at 90 degrees give 1 / sqrt(2), about
// 0.707.
float twoToneMiddleSaturation(float a, float b, int n) {
  const float theta = (float)n / 180.0f * (float)CV_PI;
  const float v = a * b * std::sin(theta);
  if (v > 0) return v / std::sqrt(a * a + b * b - 2.0f * a * b * std::cos(theta));
  // Equal hues take the stronger tint; otherwise a zero saturation gives half the sum. At 180
  // degrees the sine of the float pi is slightly negative, so opposite tints also land here and
  // meet at grey, 0.
  if (n == 0) return std::max(a, b);
  if (n < 180) return (a + b) * 0.5f;
  return 0.0f;
}

KV_EXPORT int kvgPosterize(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const PosterizeParams* params) {
  static constexpr KvEffectSpec spec{"kvgPosterize", "!in_p || !out_p", (int)sizeof(PosterizeParams), 1, 0,
                                     nullptr, " kvgPosterize"};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S || i->numPlane != 1) throw "in_p->type != IMTYPE_16S || in_p->numPlane != 1";
      },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 1);
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        posterizePlane(ip[0], op[0], params->levelCount, params->smoothness, in->origImInfo.dec);
        return 1;
      });
}

KV_EXPORT int kvcTwoTone(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const TwoToneParams* params) {
  static constexpr KvEffectSpec spec{"kvcTwoTone", "!in_p || !out_p ", (int)sizeof(TwoToneParams), 3, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) { checkColourInput(i, "kvcTwoTone - in_p->numPlane < 3"); },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 0);
        const TwoToneParams& p = *params;
        // The negated test also catches a NaN strength. The output then stays the copy made above,
        // and the hues are not checked.
        if (!((double)p.strength > 0.01)) return 1;
        if (p.hue1 < 0 || p.hue1 > 360 || p.hue2 < 0 || p.hue2 > 360)
          throw "kvcTwoTone - hue1 or hue2 outside 0..360";
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const bool inPlace = in == out;
        // 1. The lightness, from a copy of the input's planes.
        std::vector<cv::Mat> luv = {ip[0].clone(), ip[1].clone(), ip[2].clone()};
        // Works on clones because in may be the same image as out, and the steps below overwrite
        // out's planes before the lightness is used.
        convertColorSpace(luv, luv, true, KV_CC_RGB2LUV);
        const cv::Mat lightness = luv[0];
        // 2. HSV into the output.
        convertColorSpace(ip, op, inPlace, KV_CC_RGB2HSV);
        // Keeps the value below 32767, the last level of both curves, so no pixel falls on their
        // end point.
        cv::min(op[2], cv::Scalar(32766), op[2]);
        // 3.-5. The hue along the tones.
        const KvHuePath path = twoToneHuePath(p.hue1, p.hue2);
        const double mid = 32767.0 * (0.25 * (double)p.balance + 0.5);
        // With no steps the curve would consist of its end point alone, so the single hue is set
        // directly.
        if (path.n == 0) {
          op[0].setTo(hueValue(p.hue1));
        } else {
          std::vector<short> levels, hues;
          twoToneHueCurve(p.hue1, p.hue2, path, mid, levels, hues);
          applyCurveMapping(op[2], op[0], levels, hues, KV_MAP_STEP);
        }
        // 6. The saturation: the shadow tint, the middle one, the highlight tint.
        const float a = p.strength * p.saturation1, b = p.strength * p.saturation2;
        const float m = twoToneMiddleSaturation(a, b, path.n);
        const std::vector<short> satLevels = {0, nearest16(mid), 32767};
        const std::vector<short> sats = {nearest16(32767.0 * a), nearest16(32767.0 * m), nearest16(32767.0 * b)};
        applyCurveMapping(op[2], op[1], satLevels, sats, KV_MAP_LINEAR);
        // 7. Back to RGB with the input's lightness.
        convertColorSpace(op, op, true, KV_CC_HSV2RGB);
        convertColorSpace(op, op, true, KV_CC_RGB2LUV);
        lightness.copyTo(op[0]);
        convertColorSpace(op, op, true, KV_CC_LUV2RGB);
        return 1;
      });
}

KV_EXPORT int kvcQuadTone(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                          const QuadToneParams* params) {
  static constexpr KvEffectSpec spec{"kvcQuadTone", "!in_p || !out_p ", (int)sizeof(QuadToneParams), 3, 0,
                                     nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) { checkColourInput(i, "kvcQuadTone - in_p->numPlane < 3"); },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 0);
        // The record holds four colours; without one the output stays the copy.
        const int n = std::min(params->numOfColors, 4);
        // A count of 0 or less is reported as success, not as an error.
        if (n < 1) return 1;
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        quadToneMap(ip, op, params->cHue, params->cSat, params->cVal, params->cPos, n);
        return 1;
      });
}
