// HLS lightness and saturation filter: the neutral settings only round-trip,
// the lightness line, the saturation curve's knots and skips, grey images,
// a negative exponent, and hue kept on a photograph.

#include "kvenhlib/HlsLightSatFilter.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kvutils/kvbaseColor.h"

namespace {

struct Planes {
  int w, h;
  std::unique_ptr<GIMG<float>> p[3];
  GIMG<float>* ptr[3];
  Planes(int w_, int h_) : w(w_), h(h_) {
    for (int i = 0; i < 3; ++i) {
      p[i] = std::make_unique<GIMG<float>>(w, h);
      ptr[i] = p[i].get();
    }
  }
  float& at(int c, int x, int y) { return p[c]->row(y)[x]; }
  std::vector<float> values() const {
    std::vector<float> v;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y) v.insert(v.end(), p[c]->row(y), p[c]->row(y) + w);
    return v;
  }
  // Copies another set's pixels (same size).
  void copyFrom(const Planes& o) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y) std::copy(o.p[c]->row(y), o.p[c]->row(y) + w, p[c]->row(y));
  }
};

Planes randomRgb(int w, int h, unsigned seed) {
  Planes pl(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pl.at(c, x, y) = d(rng);
  return pl;
}

TEST(HlsLightSatFilter, NeutralSettingsOnlyRoundTrip) {
  Planes pl = randomRgb(17, 11, 1);
  const std::vector<float> before = pl.values();
  EXPECT_EQ(HlsLightSatFilter().apply(pl.ptr, 1.f, 0.f, 1.f, 1.f), 1);
  const std::vector<float> after = pl.values();
  for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(after[i], before[i], 2e-6) << i;
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(pl.p[c]->guardIntact());
}

TEST(HlsLightSatFilter, ExponentWithinTenThousandthOfOneGivesNoCurve) {
  Planes a = randomRgb(9, 7, 2), b = randomRgb(9, 7, 2);
  HlsLightSatFilter().apply(a.ptr, 1.2f, 0.05f, 0.7f, 1.f);
  HlsLightSatFilter().apply(b.ptr, 1.2f, 0.05f, 0.7f, 1.00005f);
  EXPECT_EQ(a.values(), b.values());
  Planes c = randomRgb(9, 7, 2);
  HlsLightSatFilter().apply(c.ptr, 1.2f, 0.05f, 0.7f, 1.0002f);
  EXPECT_NE(a.values(), c.values());
}

// Grey pixels (S = 0) keep hue and saturation 0, so the line
// L = (L − 0.5) × contrast + 0.5 + offset shows directly in R = G = B,
// limited to 0..1; contrast 0 gives a flat level.
TEST(HlsLightSatFilter, LightnessLineOnGreyImages) {
  struct Case {
    float contrast, offset, gain, gamma;
  };
  const Case cases[] = {{1.f, 0.f, 2.f, 0.5f}, {2.f, 0.1f, 1.f, 1.f}, {0.5f, -0.2f, 3.f, 2.f}, {0.f, 0.1f, 1.f, 1.f},
                        {0.f, -0.3f, 1.f, 0.7f}};
  const int w = 11, h = 2;
  for (const Case& c : cases) {
    Planes pl(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch) pl.at(ch, x, y) = x / 10.f;
    HlsLightSatFilter().apply(pl.ptr, c.contrast, c.offset, c.gain, c.gamma);
    for (int x = 0; x < w; ++x) {
      const float want = std::min(1.f, std::max(0.f, (x / 10.f - 0.5f) * c.contrast + 0.5f + c.offset));
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(pl.at(ch, x, 1), want, 2e-6) << c.contrast << " " << x;
    }
  }
}

// satGamma 0.5 with a largest saturation of 0.5: knots span [0, 0.5], and a
// saturation of 0.125 (a knot) maps to 0.5 × √0.25 = 0.25; the largest stays.
TEST(HlsLightSatFilter, SaturationCurveThroughTheKnots) {
  const int w = 6, h = 1;
  Planes pl(w, h);
  const float sats[w] = {0.125f, 0.5f, 0.3f, 0.0f, 0.0625f, 0.2f};
  for (int x = 0; x < w; ++x) {
    pl.at(0, x, 0) = x / 6.f;  // hue
    pl.at(1, x, 0) = 0.4f;
    pl.at(2, x, 0) = sats[x];
  }
  kvP3HLSToRGB32f(pl.ptr);
  HlsLightSatFilter().apply(pl.ptr, 1.f, 0.f, 1.f, 0.5f);
  kvP3RGBToHLS32f(pl.ptr);
  EXPECT_NEAR(pl.at(2, 0, 0), 0.25f, 1e-4);
  EXPECT_NEAR(pl.at(2, 1, 0), 0.5f, 1e-4);
  EXPECT_NEAR(pl.at(2, 3, 0), 0.0f, 1e-4);
  EXPECT_NEAR(pl.at(2, 4, 0), 0.5f * std::sqrt(0.125f), 1e-4);  // knot 1
  EXPECT_NEAR(pl.at(2, 2, 0), 0.5f * std::sqrt(0.6f), 0.01);      // between knots
  for (int x = 0; x < w; ++x) EXPECT_NEAR(pl.at(1, x, 0), 0.4f, 1e-4) << "lightness kept";
}

// The curve's top is min(1, max S) after the gain: a gain that pushes S
// beyond 1 leaves the values above 1 to the clamp of the back conversion.
TEST(HlsLightSatFilter, GainThenCurveUpToOne) {
  Planes pl(3, 1);
  const float sats[3] = {0.25f, 0.4f, 0.8f};
  for (int x = 0; x < 3; ++x) {
    pl.at(0, x, 0) = 0.6f;
    pl.at(1, x, 0) = 0.5f;
    pl.at(2, x, 0) = sats[x];
  }
  kvP3HLSToRGB32f(pl.ptr);
  HlsLightSatFilter().apply(pl.ptr, 1.f, 0.f, 2.f, 2.f);
  kvP3RGBToHLS32f(pl.ptr);
  EXPECT_NEAR(pl.at(2, 0, 0), 0.25f, 1e-4);  // 0.5 is knot 4 of [0, 1]: 1 × 0.5² = 0.25
  EXPECT_NEAR(pl.at(2, 1, 0), 0.64f, 0.01);  // 0.8 → about 0.8²
  EXPECT_NEAR(pl.at(2, 2, 0), 1.0f, 1e-4);   // 1.6: above the top, then clamped
}

TEST(HlsLightSatFilter, NegativeExponentIsTakenAsZero) {
  Planes a = randomRgb(8, 5, 6), b = randomRgb(8, 5, 6);
  HlsLightSatFilter().apply(a.ptr, 1.f, 0.f, 1.f, -1.5f);
  HlsLightSatFilter().apply(b.ptr, 1.f, 0.f, 1.f, 0.f);
  const std::vector<float> va = a.values();
  for (float v : va) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(va, b.values());
}

// On a photograph, a stronger saturation and lightness contrast change the
// colours but never the hue (away from the clamped extremes).
TEST(HlsLightSatFilter, PhotographKeepsHue) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) GTEST_SKIP() << "no sample photograph at " << path;
  const int w = 96, h = 64;
  bgr = bgr(cv::Rect(200, 180, w, h)).clone();
  Planes pl(w, h), hls(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) pl.at(c, x, y) = bgr.at<cv::Vec3b>(y, x)[2 - c] / 255.f;
  hls.copyFrom(pl);
  kvP3RGBToHLS32f(hls.ptr);
  HlsLightSatFilter().apply(pl.ptr, 1.1f, 0.0f, 1.3f, 0.8f);
  Planes out(w, h);
  out.copyFrom(pl);
  kvP3RGBToHLS32f(out.ptr);
  int checked = 0, moreSaturated = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float l = out.at(1, x, y), s = out.at(2, x, y);
      if (hls.at(2, x, y) < 0.1f || l < 0.05f || l > 0.95f || s > 0.99f) continue;
      float dh = std::fabs(out.at(0, x, y) - hls.at(0, x, y));
      dh = std::min(dh, 1.f - dh);
      EXPECT_LT(dh, 2e-3) << x << "," << y;
      ++checked;
      moreSaturated += s > hls.at(2, x, y);
    }
  EXPECT_GT(checked, w * h / 4);
  EXPECT_GT(moreSaturated, checked * 9 / 10);
}

}  // namespace
