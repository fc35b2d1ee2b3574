/*
 * Recolours float planes in place: an operation samples its curve at 32 knots, then passes the
 * plane to apply, which clamps it and runs the IPP cubic look-up. The two knot arrays belong to
 * the object and are overwritten by the next operation, so one object cannot serve two threads at
 * once. The chroma operations first convert to a form with separate hue and saturation, share
 * saturationCurve for the latter, and convert back.
 */
#include "kvenhlib/ToneCurve.h"

#include <cmath>
#include <cstdlib>

#include "kvutils/kvbaseColor.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_lut.h"
#include "platform/ipp_signal.h"

namespace {
// The shared gamma rule: 1 / (1 + 2g) above 0.01, 1 − g below −0.01, else none.
bool gammaExponent(float g, double* e) {
  // Both branches tend to 1 as g nears 0: g = 0.5 gives 0.5 and g = -0.5 gives 1.5. On false *e
  // keeps its old value.
  if (g > 0.01f) {
    *e = 1.0 / (1.0 + 2.0 * g);
    return true;
  }
  if (g < -0.01f) {
    *e = 1.0 - g;
    return true;
  }
  return false;
}

IppiSize roi(const GIMG<float>& p) { return IppiSize{p.roiWidth, p.roiHeight}; }

void fill(GIMG<float>& p, float v) { p.status = ippiSet_32f_C1R(v, p.data, p.pitch, roi(p)); }

void evenLevels(float* levels, float from, float span) {
  float x = from;
  const float step = span / 31.0f;
  for (int i = 0; i < 32; ++i, x += step) levels[i] = x;
}
}  // namespace

ToneCurve::ToneCurve()
    : values(static_cast<float*>(std::malloc(32 * sizeof(float)))),
      levels(static_cast<float*>(std::malloc(32 * sizeof(float)))) {
  // One allocation may have succeeded, and no destructor runs after a constructor throws, so both
  // are freed here; free accepts null.
  if (!values || !levels) {
    std::free(values);
    std::free(levels);
    throw 102;
  }
}

ToneCurve::~ToneCurve() {
  std::free(values);
  std::free(levels);
}

void ToneCurve::apply(GIMG<float>& plane, float lo, float hi) {
  const IppiSize sz = roi(plane);
  ippiThreshold_LT_32f_C1IR(plane.data, plane.pitch, sz, lo);
  ippiThreshold_GT_32f_C1IR(plane.data, plane.pitch, sz, hi);
  plane.status = ippiLUT_Cubic_32f_C1IR(plane.data, plane.pitch, sz, values, levels, count - 1);
}

void ToneCurve::applyContrast(GIMG<float>& plane, float mid, float contrast, float shadows, float highlights) {
  if (std::fabs(mid) < 0.001f && std::fabs(contrast) < 0.001f && std::fabs(shadows) < 0.001f &&
      std::fabs(highlights) < 0.001f)
    return;
  if (contrast < -0.99f) return fill(plane, 0.5f);
  evenLevels(levels, -1.0f, 3.0f);
  // The middle knee (c0, c1) slides along c0 + c1 = 1; mid = 0.2 puts it at (0.41, 0.59), which
  // brightens the midtones.
  const double c0 = 0.5 - 0.45 * mid, c1 = 0.5 + 0.45 * mid;
  // The 0.01 margins keep x0 below c0 and x1 above it, so neither slope in the loop divides by
  // zero.
  const double x0 = std::min(-0.25 * shadows, c0 - 0.01), y0 = std::min(0.25 * shadows, c1 - 0.01);
  const double x1 = std::max(1 - 0.25 * highlights, c0 + 0.01), y1 = std::max(1 + 0.25 * highlights, c1 + 0.01);
  double e = 0;
  const bool curve = contrast > 0.01f ? (e = 1.0 / (1.0 + 3.0 * contrast), true)
                                      : (contrast < -0.01f ? (e = 1.0 - 3.0 * contrast, true) : false);
  for (int i = 0; i < 32; ++i) {
    const double x = levels[i];
    double y = x >= c0 ? c1 + (x - c0) * (y1 - c1) / (x1 - c0) : y0 + (x - x0) * (c1 - y0) / (c0 - x0);
    if (curve) {
      // The power acts on the distance from 0.5, mirrored so that pow gets no negative base. With
      // contrast 0.5 the exponent is 0.4 and y = 0.6 becomes about 0.76.
      y = y >= 0.5 ? 0.5 + 0.5 * std::pow((float)(2 * (y - 0.5)), (float)e)
                   : 0.5 - 0.5 * std::pow((float)(2 * (0.5 - y)), (float)e);
    }
    values[i] = (float)y;
  }
  apply(plane, -0.9999f, 1.9999f);
}

void ToneCurve::applyGainGamma(GIMG<float>& plane, float gamma, float gain, float pivot, float low, float high,
                               float boost) {
  if (gain < -0.99f) return fill(plane, 0.0f);
  if (std::fabs(gamma) < 0.001f && std::fabs(gain) < 0.001f) return;
  const double f = gain > 0 ? boost * gain + 1.0 : gain + 1.0;
  evenLevels(levels, low, high - low);
  // q is the fixed point of the power curve, which f then scales. With f = 1, pivot 1 and gamma
  // 0.5, x = 0.25 becomes 0.5. A zero q skips the curve, as x / q would divide by zero.
  const double q = f * pivot;
  double e = 0;
  const bool curve = gammaExponent(gamma, &e) && q != 0;
  for (int i = 0; i < 32; ++i) {
    const double x = levels[i];
    double y = x;
    if (curve) y = x >= 0 ? q * std::pow(x / q, e) : -q * std::pow(-x / q, e);
    values[i] = (float)(f * y);
  }
  apply(plane, low, high);
}

void ToneCurve::saturationCurve(GIMG<float>& m, float saturation, float satGamma) {
  if (std::fabs(saturation) <= 0.001f && std::fabs(satGamma) <= 0.001f) return;
  if (saturation < -0.99f) return fill(m, 0.0f);
  const double f = saturation > 0 ? 2.0 * saturation + 1.0 : saturation + 1.0;
  for (int i = 0; i < 32; ++i) levels[i] = (float)i * 1.2f / 31.0f;
  double e = 0;
  const bool curve = gammaExponent(satGamma, &e);
  for (int i = 0; i < 32; ++i) {
    const double x = levels[i];
    // f is at least about 0.01 here, as lower saturation was filled with 0 above. For f = 2 and e
    // = 0.5, x = 0.5 gives 2, against 1 on the straight line.
    values[i] = (float)(curve ? f * (f * std::pow(x / f, e)) : f * x);
  }
  apply(m, 0.0f, 1.2f);
}

void ToneCurve::applyChroma(GIMG<float>& cb, GIMG<float>& cr, float saturation, float satGamma, float hue,
                            float tint, float tintHue) {
  const int w = cb.width, h = cb.height;
  GIMG<float> mag(w, h), ang(w, h);
  for (int y = 0; y < h; ++y) ippsCartToPolar_32f(cb.row(y), cr.row(y), mag.row(y), ang.row(y), w);
  saturationCurve(mag, saturation, satGamma);
  if (std::fabs(hue) > 0.001f) {
    const float shift = 0.785f * hue;
    const float pi = 3.14159265f;
    for (int y = 0; y < h; ++y) {
      float* a = ang.row(y);
      for (int x = 0; x < w; ++x) {
        a[x] += shift;
        // ippsCartToPolar yields angles within ±pi, so a single turn back is enough for shifts up
        // to 2·pi.
        if (shift <= 0 && a[x] < -pi) a[x] += 2 * pi;
        if (shift > 0 && a[x] > pi) a[x] -= 2 * pi;
      }
    }
  }
  for (int y = 0; y < h; ++y) ippsPolarToCart_32f(mag.row(y), ang.row(y), cb.row(y), cr.row(y), w);
  // The tint is a constant offset added after the rotation, so hue does not turn it; tint = 0.2
  // with tintHue = 0.5 adds about 0 to cb and 0.1 to cr.
  if (tint > 0.001f) {
    const float m = 0.5f * tint, a = 3.1415925f * tintHue;
    const float dx = m * std::cos(a), dy = m * std::sin(a);
    ippiAddC_32f_C1IR(dx, cb.data, cb.pitch, IppiSize{w, h});
    ippiAddC_32f_C1IR(dy, cr.data, cr.pitch, IppiSize{w, h});
  }
}

void ToneCurve::applyBlackGamma(GIMG<float>& plane, float a, float b, float c, float d) {
  if (std::fabs(a) <= 0.001f && std::fabs(b) <= 0.001f) return;
  if (b <= -0.99f) return fill(plane, 0.5f);
  const double t = (double)c * a;
  const double e = a >= 0 ? 1.0 / (1.0 + t) : 1.0 - t;
  const double s = (double)d * b;
  if (b >= 0) {
    for (int i = 0; i < 32; ++i) {
      levels[i] = 1.12f * (float)i / 31.0f;
      const double x = levels[i];
      // Stretches s..1 - s onto 0..1; with s = 0.1, x = 0.9 gives 1. Below s the base would be
      // negative, so a straight line takes over, with slope 10 for e = 0.5.
      values[i] = (float)(x >= s ? std::pow((x - s) / (1 - 2 * s), e) : (x - s) * (std::pow(0.01, e) / 0.01));
    }
  } else {
    const double sp = -s;
    for (int i = 0; i < 32; ++i) {
      levels[i] = 1.1f * (float)i / 31.0f;
      // The reverse case squeezes 0..1 into sp..1 - sp: with sp = 0.1, 0 becomes 0.1 and 1 becomes
      // 0.9.
      values[i] = (float)(std::pow((double)levels[i], e) * (1 - 2 * sp) + sp);
    }
  }
  apply(plane, 1e-9f, 1.1f);
}

void ToneCurve::applyShadowHighlight(GIMG<float>& plane, float shadows, float highlights) {
  if (std::fabs(shadows) <= 0.001f && std::fabs(highlights) <= 0.001f) return;
  for (int i = 0; i < 32; ++i) {
    // The step is 3.1 / 31 = 0.1, so the 31 knots that apply uses end at 2.0, the upper clamp
    // below.
    levels[i] = -1.0f + 3.1f * (float)i / 31.0f;
    const double x = levels[i];
    double y = x;
    // Both bends have a base of 1 at their threshold and so meet the identity line there.
    // Highlights 0.5 turns 1.2 into about 0.95; shadows 0.5 turns 0 into about 0.13.
    if (x > 0.75 && std::fabs(highlights) > 0.001f)
      y = std::pow(x - 0.75 + 1, 1.0 / (1.0 + 2.0 * highlights)) - 0.25;
    else if (x < 0.25 && std::fabs(shadows) > 0.001f)
      y = 1.25 - std::pow(1.25 - x, 1.0 / (1.0 + 2.0 * shadows));
    values[i] = (float)y;
  }
  apply(plane, -1.0f, 2.0f);
  const IppiSize sz = roi(plane);
  // This clamp follows the curve so that overshoot such as 1.2 can first be pulled back into
  // range.
  ippiThreshold_LT_32f_C1IR(plane.data, plane.pitch, sz, 0.0f);
  ippiThreshold_GT_32f_C1IR(plane.data, plane.pitch, sz, 1.0f);
}

void ToneCurve::applyChromaHls(GIMG<float>* planes[3], float saturation, float satGamma, float hue) {
  kvP3RGBToHLS32f(planes);
  saturationCurve(*planes[2], saturation, satGamma);
  if (std::fabs(hue) > 0.001f) {
    GIMG<float>& hp = *planes[0];
    for (int y = 0; y < hp.roiHeight; ++y) {
      float* r = hp.roiRow(y);
      for (int x = 0; x < hp.roiWidth; ++x) {
        // Hue is a fraction of a turn here: 0.9 with hue = 0.4 becomes 1.1 and wraps to 0.1.
        r[x] += 0.5f * hue;
        if (r[x] < 0) r[x] += 1.0f;
        if (r[x] > 1) r[x] -= 1.0f;
      }
    }
  }
  kvP3HLSToRGB32f(planes);
}
