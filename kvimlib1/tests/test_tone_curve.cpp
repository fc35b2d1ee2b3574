// The 32-knot tone curve.

#include <gtest/gtest.h>

#include <cmath>

#include "kvenhlib/ToneCurve.h"

namespace {
void fill(GIMG<float>& p, float v) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.row(y)[x] = v;
}
}  // namespace

TEST(ToneCurve, ContrastTable) {
  ToneCurve tc;
  GIMG<float> p(4, 1);
  // One sample lies below the kink, one on it, one above it and one past 1, so both segments and
  // the extension are tried: 0.1 should give about 0.264, 0.6 about 0.848 and 1.5 about 1.190.
  const float in[4] = {0.1f, 0.275f, 0.6f, 1.5f};
  for (int i = 0; i < 4; ++i) p.row(0)[i] = in[i];
  tc.applyContrast(p, 0.5f, 0, 0, 0);
  // Two segments (0, 0)-(0.275, 0.725)-(1, 1), extended linearly.
  auto expect = [](double x) { return x >= 0.275 ? 0.725 + (x - 0.275) * 0.275 / 0.725 : x * 0.725 / 0.275; };
  // Cubic through the knots: exact away from the kink at 0.275, close at it.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.row(0)[i], expect(in[i]), in[i] == 0.275f ? 0.03 : 3e-3) << in[i];

  fill(p, 0.3f);
  tc.applyContrast(p, 0, -1.0f, 0, 0);
  EXPECT_EQ(p.row(0)[2], 0.5f);
  fill(p, 0.3f);
  // Amounts this small must leave the sample bit for bit as it was, hence the exact comparison.
  tc.applyContrast(p, 0.0005f, 0.0005f, 0.0005f, 0.0005f);
  EXPECT_EQ(p.row(0)[1], 0.3f);
}

TEST(ToneCurve, GainGammaTable) {
  ToneCurve tc;
  GIMG<float> p(3, 1);
  fill(p, 0.1f);
  tc.applyGainGamma(p, 0, -1.0f, 0.18f, -0.5f, 0.5f, 3.0f);
  EXPECT_EQ(p.row(0)[0], 0.0f);
  p.row(0)[0] = 0.1f;
  p.row(0)[1] = -0.08f;
  p.row(0)[2] = 0.3f;
  tc.applyGainGamma(p, 0, 0.5f, 0.18f, -0.5f, 0.5f, 3.0f);  // f = 3·0.5 + 1 = 2.5
  EXPECT_NEAR(p.row(0)[0], 0.25f, 1e-4);
  EXPECT_NEAR(p.row(0)[1], -0.2f, 1e-4);
  // 0.3 × 2.5 = 0.75, but values at or beyond levels[30] pass unchanged.
  EXPECT_NEAR(p.row(0)[2], 0.75f, 1e-4);
}

TEST(ToneCurve, LastKnotPassesUnchanged) {
  ToneCurve tc;
  GIMG<float> p(1, 1);
  p.row(0)[0] = 0.5f;
  tc.applyContrast(p, 0.5f, 0, 0, 0);  // fills the knots
  // The knots exist only after the call above; the second call repeats its amounts so that
  // levels[30] still holds when the sample is looked up.
  p.row(0)[0] = tc.levels[30];
  tc.applyContrast(p, 0.5f, 0, 0, 0);
  EXPECT_EQ(p.row(0)[0], tc.levels[30]);
}

TEST(ToneCurve, ChromaSaturationHueAndTint) {
  ToneCurve tc;
  GIMG<float> cb(4, 2), cr(4, 2);
  fill(cb, 0.2f);
  fill(cr, -0.1f);
  tc.applyChroma(cb, cr, -1.0f, 0, 0, 0, 0);
  EXPECT_NEAR(cb.row(1)[1], 0.0f, 1e-6);
  EXPECT_NEAR(cr.row(1)[1], 0.0f, 1e-6);
  fill(cb, 0.2f);
  fill(cr, -0.1f);
  tc.applyChroma(cb, cr, -1.0f, 0, 0, 0.4f, 0.5f);  // colour removed, then tinted
  // The expected tint has length 0.2 at a quarter turn, so cb ends near 0 and cr near 0.2.
  EXPECT_NEAR(cb.row(0)[0], 0.2f * std::cos(3.1415925f * 0.5f), 1e-5);
  EXPECT_NEAR(cr.row(0)[0], 0.2f * std::sin(3.1415925f * 0.5f), 1e-5);
  fill(cb, 0.3f);
  fill(cr, 0.0f);
  tc.applyChroma(cb, cr, 0, 0, 4.0f, 0, 0);  // rotate by 3.14: wraps once
  // atan2 answers within -pi to pi and its sign may flip near the half turn, so only the size of
  // the angle is compared.
  const float a = std::atan2(cr.row(0)[0], cb.row(0)[0]);
  EXPECT_NEAR(std::fabs(a), 3.14f, 1e-3);
  EXPECT_NEAR(std::hypot(cb.row(0)[0], cr.row(0)[0]), 0.3f, 1e-5);
}
