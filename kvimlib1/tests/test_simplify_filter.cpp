// The simplify filter: quantisation and pass schedule of Simplify against a
// brute-force reference, the toggle mapping against its stated steps, the
// bright and dark bands of the second pass, the edge maps by kind, failures
// carried out of the per-plane loops, and the stages of the simplify effect
// on a photograph tile.

#include "kvenhlib/SimplifyFilter.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "area_opening_reference.h"
#include "kvenhlib/HlsLightSatFilter.h"
#include "kvutils/kvbaseColor.h"
#include "platform/ipp_core.h"

namespace {

using Bytes = std::vector<uint8_t>;
const float kFromBytes = (float)(1.0 / 255.5);

// ---- fixtures -------------------------------------------------------------------

// Blocks and specks of many sizes and levels: structures of area 1 to 9 on a
// coarse background, so each pass threshold changes something.
Bytes blobs(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[(size_t)y * w + x] = (uint8_t)(60 + 40 * ((x / 6 + y / 5) % 3));
  for (int k = 0; k < 40; ++k) {
    const int bw = 1 + (int)(rng() % 3), bh = 1 + (int)(rng() % 3);
    const int x0 = (int)(rng() % (w - bw)), y0 = (int)(rng() % (h - bh));
    const uint8_t v = (uint8_t)(rng() % 256);
    for (int y = y0; y < y0 + bh; ++y)
      for (int x = x0; x < x0 + bw; ++x) b[(size_t)y * w + x] = v;
  }
  return b;
}

std::unique_ptr<GIMG<float>> planeOf(const std::vector<float>& v, int w, int h) {
  auto p = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y) std::copy(&v[(size_t)y * w], &v[(size_t)y * w] + w, p->row(y));
  return p;
}
std::vector<float> valuesOf(const GIMG<float>& p) {
  std::vector<float> v((size_t)p.width * p.height);
  for (int y = 0; y < p.height; ++y) std::copy(p.row(y), p.row(y) + p.width, &v[(size_t)y * p.width]);
  return v;
}
std::vector<float> fromBytes(const Bytes& b) {
  std::vector<float> v(b.size());
  for (size_t i = 0; i < b.size(); ++i) v[i] = (float)b[i] / 255.5f;
  return v;
}
// What Simplify writes for a byte result.
std::vector<float> backToFloat(const Bytes& b) {
  std::vector<float> v(b.size());
  for (size_t i = 0; i < b.size(); ++i) v[i] = (float)b[i] * kFromBytes;
  return v;
}

void loadBytes(GIMG<unsigned char>& img, const Bytes& b) {
  for (int y = 0; y < img.height; ++y) std::copy(&b[(size_t)y * img.width], &b[(size_t)y * img.width] + img.width, img.row(y));
}
Bytes bytesOf(const GIMG<unsigned char>& img) {
  Bytes b((size_t)img.width * img.height);
  for (int y = 0; y < img.height; ++y) std::copy(img.row(y), img.row(y) + img.width, &b[(size_t)y * img.width]);
  return b;
}

struct Planes {
  std::unique_ptr<GIMG<float>> p[3];
  GIMG<float>* ptr[3];
  Planes(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c, int w, int h) {
    p[0] = planeOf(a, w, h);
    p[1] = planeOf(b, w, h);
    p[2] = planeOf(c, w, h);
    for (int i = 0; i < 3; ++i) ptr[i] = p[i].get();
  }
};

// ---- references -----------------------------------------------------------------

Bytes inverted(const Bytes& b) {
  Bytes r(b.size());
  for (size_t i = 0; i < b.size(); ++i) r[i] = (uint8_t)(255 - b[i]);
  return r;
}

Bytes openCloseRef(Bytes b, int w, int h, const std::vector<int>& passes) {
  for (int n : passes) {
    b = referenceAreaOpening(b, w, h, (uint32_t)n);
    b = inverted(referenceAreaOpening(inverted(b), w, h, (uint32_t)n));
  }
  return b;
}

// One 3×3 step on the interior, then the frame replicated from the interior.
Bytes stepRef(const Bytes& a, int w, int h, bool dilate) {
  Bytes in = a;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      int v = a[(size_t)y * w + x];
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          const int s = a[(size_t)(y + j) * w + x + i];
          v = dilate ? std::max(v, s) : std::min(v, s);
        }
      in[(size_t)y * w + x] = (uint8_t)v;
    }
  Bytes out(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[(size_t)y * w + x] = in[(size_t)std::clamp(y, 1, h - 2) * w + std::clamp(x, 1, w - 2)];
  return out;
}

Bytes toggleStep(const Bytes& a, const Bytes& e, const Bytes& d) {
  Bytes r(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const int x = std::max(0, e[i] - a[i]), y = std::max(0, a[i] - d[i]);
    r[i] = x > y ? d[i] : e[i];
  }
  return r;
}

Bytes toggleRef(const Bytes& a, int w, int h, int n, float f) {
  Bytes e = a, d = a;
  for (int k = 0; k < n; ++k) {
    e = stepRef(e, w, h, true);
    d = stepRef(d, w, h, false);
  }
  Bytes r = toggleStep(a, e, d);
  if (f > 0.06f) {
    const Bytes t = r;
    e = stepRef(e, w, h, true);
    d = stepRef(d, w, h, false);
    const Bytes r2 = toggleStep(r, e, d);
    const int alpha = (int)(255.0f * f);
    for (size_t i = 0; i < r.size(); ++i) r[i] = (uint8_t)((2 * ((255 - alpha) * t[i] + alpha * r2[i]) + 255) / 510);
  }
  return r;
}

// ---- Simplify ---------------------------------------------------------------------

TEST(SimplifyFilter, ConstructorSettings) {
  SimplifyFilter f;
  EXPECT_EQ(f.scaleFactor, 2.0);
  EXPECT_EQ(f.passCount, 3);
}

TEST(SimplifyFilter, SmallRadiusAndAreaOnlyQuantise) {
  const int w = 13, h = 9;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0.f, 1.f);
  std::vector<float> v((size_t)w * h);
  for (auto& x : v) x = d(rng);
  v[0] = 1.0f;
  v[1] = 0.0f;
  for (float radius : {0.0f, 0.01f})
    for (int area : {0, 1, 4}) {
      Planes pl(v, v, v, w, h);
      SimplifyFilter f;
      EXPECT_EQ(f.Simplify(pl.ptr, radius, area), 0);
      for (int i = 0; i < 3; ++i) {
        const std::vector<float> got = valuesOf(*pl.p[i]);
        for (size_t k = 0; k < v.size(); ++k) {
          const float q = std::min(255.f, std::nearbyint(v[k] * 255.5f));
          ASSERT_EQ(got[k], q * kFromBytes) << radius << " " << area << " " << k;
        }
      }
      EXPECT_EQ(valuesOf(*pl.p[0])[0], 255.f * kFromBytes) << "1.0 becomes 255 / 255.5";
    }
}

// Areas of the passes: area / 4, / 2, / 1 while above 1, each rounded by
// trunc(s + 0.49). A schedule with ordinary rounding or without the early
// stop gives another image on this fixture.
TEST(SimplifyFilter, PassAreasFollowTheSchedule) {
  const int w = 24, h = 20;
  Bytes b0((size_t)w * h);  // noise: alternating filters of other schedules differ on it
  std::mt19937 rng(32);
  for (auto& v : b0) v = (uint8_t)(rng() % 256);
  const Bytes b1 = blobs(w, h, 2), b2 = blobs(w, h, 3);
  struct Case {
    int area;
    std::vector<int> passes, wrong;
  };
  const Case cases[] = {{8, {2, 4, 8}, {4, 8}}, {4, {}, {2, 4}}, {5, {2, 5}, {3, 5}}, {2, {}, {2}}, {40, {10, 20, 40}, {20, 40}}};
  for (const Case& c : cases) {
    Planes pl(fromBytes(b0), fromBytes(b1), fromBytes(b2), w, h);
    SimplifyFilter f;
    EXPECT_EQ(f.Simplify(pl.ptr, 0.0f, c.area), 0);
    const Bytes* in[3] = {&b0, &b1, &b2};
    for (int i = 0; i < 3; ++i) {
      const Bytes want = openCloseRef(*in[i], w, h, c.passes);
      EXPECT_EQ(valuesOf(*pl.p[i]), backToFloat(want)) << "area " << c.area << " plane " << i;
      if (i == 0) {
        EXPECT_NE(want, openCloseRef(*in[i], w, h, c.wrong)) << "fixture does not tell " << c.area;
      }
    }
  }
}

TEST(SimplifyFilter, SimplifyRunsTheToggleMappingFirst) {
  const int w = 16, h = 12;
  const Bytes b = blobs(w, h, 9);
  Planes pl(fromBytes(b), fromBytes(b), fromBytes(b), w, h);
  SimplifyFilter f;
  f.Simplify(pl.ptr, 1.5f, 8);
  const Bytes want = openCloseRef(toggleRef(b, w, h, 1, 0.5f), w, h, {2, 4, 8});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(valuesOf(*pl.p[i]), backToFloat(want));
}

// ---- toggle mapping -----------------------------------------------------------------

TEST(SimplifyFilter, ToggleMappingRadii) {
  const int w = 70, h = 6;
  Bytes quad((size_t)w * h), random((size_t)w * h);
  std::mt19937 rng(12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      quad[(size_t)y * w + x] = (uint8_t)(x * x / 20 + y);
      random[(size_t)y * w + x] = (uint8_t)(rng() % 256);
    }
  struct Case {
    float radius;
    int n;
    float f;
  };
  const Case cases[] = {{0.05f, 0, 0.f}, {0.005f, 0, 0.f}, {-3.f, 0, 0.f}, {0.5f, 0, 0.5f},
                        {1.0f, 1, 0.f},  {2.25f, 2, 0.25f}, {40.f, 32, 0.f}};
  for (const Bytes* src : {&quad, &random})
    for (const Case& c : cases) {
      GIMG<unsigned char> img(w, h);
      loadBytes(img, *src);
      SimplifyFilter f;
      EXPECT_EQ(f.toggleMapping(&img, c.radius), 1);
      EXPECT_EQ(bytesOf(img), toggleRef(*src, w, h, c.n, c.f)) << c.radius;
      EXPECT_TRUE(img.guardIntact());
    }
  // The fixture tells the cap and the blend weight 127 apart.
  EXPECT_NE(toggleRef(quad, w, h, 32, 0.f), toggleRef(quad, w, h, 33, 0.f));
  EXPECT_EQ(toggleRef(quad, w, h, 0, 0.05f), quad);
}

TEST(SimplifyFilter, ToggleTiesGoToTheDilation) {
  // The middle pixel of 0, 5, 10 lies midway between its extremes.
  const int w = 5, h = 3;
  const Bytes row = {0, 0, 5, 10, 10};
  Bytes b;
  for (int y = 0; y < h; ++y) b.insert(b.end(), row.begin(), row.end());
  GIMG<unsigned char> img(w, h);
  loadBytes(img, b);
  SimplifyFilter().toggleMapping(&img, 1.0f);
  EXPECT_EQ(img.row(1)[2], 10);
  EXPECT_EQ(img.row(1)[1], 0);  // nearer to its erosion (0) than its dilation (5)
}

// ---- second pass ------------------------------------------------------------------

// A luminance of 100 with, away from each other: a bright 3×3 square (+50), a
// dark 2×2 pit (−30), a bright single pixel (below the small area) and a
// bright 6×6 block (above the large area).
struct BandFixture {
  static const int w = 24, h = 16;
  Bytes b;
  BandFixture() : b((size_t)w * h, 100) {
    box(2, 2, 3, 3, 150);
    box(10, 3, 2, 2, 70);
    box(15, 2, 1, 1, 200);
    box(2, 8, 6, 6, 180);
  }
  void box(int x0, int y0, int bw, int bh, uint8_t v) {
    for (int y = y0; y < y0 + bh; ++y)
      for (int x = x0; x < x0 + bw; ++x) b[(size_t)y * w + x] = v;
  }
  static bool in(int x, int y, int x0, int y0, int bw, int bh) { return x >= x0 && x < x0 + bw && y >= y0 && y < y0 + bh; }
};

TEST(SimplifyFilter, SecondPassBandsBetweenTheTwoAreas) {
  BandFixture fx;
  const int w = fx.w, h = fx.h;
  const float gain = 255.5f;
  for (float threshold : {0.0f, 0.01f, -1.0f}) {  // no shaping
    auto lum = planeOf(fromBytes(fx.b), w, h);
    SimplifyFilter f;
    EXPECT_EQ(f.secondPass(lum.get(), 2, threshold, 20, gain, 1.0f), 0);
    const std::vector<float> got = valuesOf(*lum);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float want = 0;
        if (BandFixture::in(x, y, 2, 2, 3, 3)) want = 50;
        if (BandFixture::in(x, y, 10, 3, 2, 2)) want = -30;
        EXPECT_FLOAT_EQ(got[(size_t)y * w + x], want) << threshold << " " << x << "," << y;
      }
  }
  // Without a small opening (area 0) the single pixel joins the bright band.
  auto lum = planeOf(fromBytes(fx.b), w, h);
  SimplifyFilter().secondPass(lum.get(), 0, 0.0f, 20, gain, 1.0f);
  EXPECT_FLOAT_EQ(valuesOf(*lum)[(size_t)2 * w + 15], 100.f);
}

TEST(SimplifyFilter, SecondPassWithSmallAtLeastLargeIsZero) {
  BandFixture fx;
  for (int small : {20, 21}) {
    auto lum = planeOf(fromBytes(fx.b), fx.w, fx.h);
    EXPECT_EQ(SimplifyFilter().secondPass(lum.get(), small, 0.5f, 20, 1.0f, 2.0f), 0);
    for (float v : valuesOf(*lum)) ASSERT_EQ(v, 0.0f);
  }
}

// Threshold 1: bands are lowered by 128 and multiplied by k / 16 with
// k = 255 (not 160000 wrapped to 8 bits): a band of 129 becomes 16.
TEST(SimplifyFilter, SecondPassThresholdOneGivesKOf255) {
  const int w = 12, h = 10;
  Bytes b((size_t)w * h, 20);
  for (int y = 3; y < 6; ++y)
    for (int x = 4; x < 7; ++x) b[(size_t)y * w + x] = 149;  // +129 over 9 pixels
  b[(size_t)8 * w + 1] = 0;
  for (float threshold : {1.0f, 3.0f}) {  // capped at 1
    auto lum = planeOf(fromBytes(b), w, h);
    SimplifyFilter().secondPass(lum.get(), 2, threshold, 30, 255.5f, 1.0f);
    const std::vector<float> got = valuesOf(*lum);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_FLOAT_EQ(got[(size_t)y * w + x], (y >= 3 && y < 6 && x >= 4 && x < 7) ? 16.f : 0.f) << x << "," << y;
  }
  // Threshold 0.5: (50 − 64 → 0) removes the +50 square of the band fixture.
  BandFixture fx;
  auto lum = planeOf(fromBytes(fx.b), fx.w, fx.h);
  SimplifyFilter().secondPass(lum.get(), 2, 0.5f, 20, 255.5f, 1.0f);
  for (float v : valuesOf(*lum)) ASSERT_EQ(v, 0.0f);
}

// The signed gamma reshapes magnitudes up to min(max |L|, 1) and keeps signs;
// a negative gamma is taken as 0 instead of giving an infinite knot.
TEST(SimplifyFilter, SecondPassSignedGamma) {
  BandFixture fx;
  const int w = fx.w, h = fx.h;
  const float gain = 255.5f / 50.f;  // bright band 1.0, dark band −0.6
  auto at = [&](const std::vector<float>& v, int x, int y) { return v[(size_t)y * w + x]; };
  {
    auto lum = planeOf(fromBytes(fx.b), w, h);
    SimplifyFilter().secondPass(lum.get(), 2, 0.0f, 20, gain, 0.5f);
    const std::vector<float> got = valuesOf(*lum);
    EXPECT_NEAR(at(got, 3, 3), 1.0f, 1e-6);  // at the top knot: unchanged
    EXPECT_NEAR(at(got, 10, 3), -std::sqrt(0.6f), 0.01);
    EXPECT_EQ(at(got, 20, 12), 0.0f);
  }
  {
    auto lum = planeOf(fromBytes(fx.b), w, h);
    SimplifyFilter().secondPass(lum.get(), 2, 0.0f, 20, gain, 1.00005f);  // within 0.0001 of 1: no curve
    EXPECT_NEAR(at(valuesOf(*lum), 10, 3), -0.6f, 1e-6);
  }
  {
    auto lum = planeOf(fromBytes(fx.b), w, h);
    SimplifyFilter().secondPass(lum.get(), 2, 0.0f, 20, gain, -2.0f);
    const std::vector<float> got = valuesOf(*lum);
    for (float v : got) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(at(got, 10, 3), -1.0f, 1e-6);  // gamma 0 lifts every magnitude to the top
  }
}

// ---- Edge -------------------------------------------------------------------------

// A vertical step from 0 to 200 between columns 9 and 10 in every plane.
std::vector<float> stepPlane(int w, int h) {
  std::vector<float> v((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[(size_t)y * w + x] = x >= 10 ? 200.f / 255.f : 0.f;
  return v;
}

std::vector<int> edgeColumns(const GIMG<float>& p, int y) {
  std::vector<int> cols;
  for (int x = 0; x < p.width; ++x)
    if (p.row(y)[x] > 0.f) cols.push_back(x);
  return cols;
}

TEST(SimplifyFilter, EdgeBelowStrengthLeavesThePlanes) {
  const int w = 20, h = 8;
  const std::vector<float> v = stepPlane(w, h);
  Planes pl(v, v, v, w, h);
  EXPECT_EQ(SimplifyFilter().Edge(pl.ptr, 2, 5.f, 0.0005f, 3, 5.f, 2.f), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(valuesOf(*pl.p[i]), v);
}

// Kinds 1 and 3 use 3×3 masks (gradient on 2 columns), others 5×5 (4
// columns); kinds 2 and 3 keep only Canny's thin edge.
TEST(SimplifyFilter, EdgeKindsChooseMaskAndCanny) {
  const int w = 20, h = 8;
  const std::vector<float> v = stepPlane(w, h);
  struct Case {
    int kind;
    std::vector<int> columns;
  };
  const Case cases[] = {{0, {8, 9, 10, 11}}, {1, {9, 10}}, {2, {9}}, {3, {9}}, {-1, {8, 9, 10, 11}}, {7, {9}}};
  for (const Case& c : cases) {
    Planes pl(v, v, v, w, h);
    EXPECT_EQ(SimplifyFilter().Edge(pl.ptr, c.kind, 0.f, 1.0f, 0, 0.f, 0.f), 0);
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < h; ++y) {
        std::vector<int> cols = edgeColumns(*pl.p[i], y);
        if (c.kind > 1) {
          ASSERT_EQ(cols.size(), 1u) << c.kind << " row " << y;  // thinned: one of the two equal columns
          EXPECT_TRUE(cols[0] == 9 || cols[0] == 10) << c.kind;
        } else {
          EXPECT_EQ(cols, c.columns) << c.kind << " row " << y;
        }
        for (float x : valuesOf(*pl.p[i])) ASSERT_TRUE(x >= 0.f && x <= 1.f);
      }
  }
}

// Stretch of the non-Canny kinds: (|gx| + |gy|) / 2^K, minus the threshold,
// × trunc(min(255, 32 · strength · f)) / 32; Canny kinds scale the magnitude
// by trunc(min(255, 32 · strength)) / 2^(K+5) and keep it on edges (× 255/256).
TEST(SimplifyFilter, EdgeMagnitudes) {
  const int w = 20, h = 8;
  const std::vector<float> v = stepPlane(w, h);
  auto run = [&](int kind, float strength, int thr) {
    Planes pl(v, v, v, w, h);
    SimplifyFilter().Edge(pl.ptr, kind, 0.f, strength, thr, 0.f, 0.f);
    return pl.p[0]->row(4)[9] * 255.f;
  };
  // Kind 1: 3×3 gradient 800 → 200; f = 200 / (200 − 50) → gain 42 at strength 1.
  EXPECT_NEAR(run(1, 1.0f, 50), std::nearbyint((200 - 50) * 42 / 32.0), 1e-3);
  // Threshold 0: f just below 1 gives gain 31 at strength 1.
  EXPECT_NEAR(run(1, 1.0f, 0), std::nearbyint(200 * 31 / 32.0), 1e-3);
  // Kind 3 (Canny, 3×3): (800 × 32) / 2^7 = 200, then × 255 / 256 → 199.
  EXPECT_NEAR(run(3, 1.0f, 10), 199.f, 1e-3);
  EXPECT_NEAR(run(3, 0.5f, 10), 100.f, 1e-3);  // 100 × 255 / 256 = 99.6
  // Threshold above the magnitude: no stretch, nothing left.
  EXPECT_EQ(run(1, 1.0f, 250), 0.f);
}

// Post-area removes small gradient specks (non-Canny only); spread thickens
// lines by the Gaussian structuring element (neighbour −100 for spread 1).
TEST(SimplifyFilter, EdgeCleanUpAndSpread) {
  const int w = 20, h = 8;
  std::vector<float> v = stepPlane(w, h);
  v[(size_t)1 * w + 3] = 30.f / 255.f;  // a speck with a small gradient ring
  {
    Planes pl(v, v, v, w, h);
    SimplifyFilter().Edge(pl.ptr, 1, 0.f, 1.0f, 0, 12.f, 0.f);
    for (int y = 0; y < h; ++y) EXPECT_EQ(edgeColumns(*pl.p[0], y), (std::vector<int>{9, 10})) << y;
  }
  {
    Planes pl(v, v, v, w, h);
    SimplifyFilter().Edge(pl.ptr, 1, 0.f, 1.0f, 0, 0.f, 0.f);
    EXPECT_GT(pl.p[0]->row(1)[3] + pl.p[0]->row(0)[3], 0.f) << "the speck is there without the post-area";
  }
  const std::vector<float> s = stepPlane(w, h);
  Planes thin(s, s, s, w, h), thick(s, s, s, w, h);
  SimplifyFilter().Edge(thin.ptr, 3, 0.f, 1.0f, 10, 0.f, 0.f);
  SimplifyFilter().Edge(thick.ptr, 3, 0.f, 1.0f, 10, 0.f, 1.0f);
  for (int y = 0; y < h; ++y) {
    const float* t = thin.p[1]->row(y);
    const float* k = thick.p[1]->row(y);
    const int c = t[9] > 0.f ? 9 : 10;
    const float line = t[c] * 255.f;
    EXPECT_NEAR(k[c] * 255.f, line, 1e-3);
    EXPECT_NEAR(k[c - 1] * 255.f, line - 100.f, 1e-3);
    EXPECT_NEAR(k[c + 1] * 255.f, line - 100.f, 1e-3);
    EXPECT_EQ(k[c - 2], 0.f);
  }
}

// ---- failures out of the per-plane loops -------------------------------------------

TEST(SimplifyFilter, FailuresAreRethrownAfterThePlaneLoop) {
  const int w = 24, h = 20;
  const Bytes b = blobs(w, h, 5);
  const std::vector<float> v = fromBytes(b);
  auto thrown = [](auto&& f) {
    try {
      f();
    } catch (int e) {
      return e;
    }
    return 0;
  };
  {  // Every allocation fails: all planes throw 102 on their threads, one code comes out.
    Planes pl(v, v, v, w, h);
    kvPlatformFailNextAllocs(1000000);
    const int e = thrown([&] { SimplifyFilter().Simplify(pl.ptr, 0.f, 8); });
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(e, 102);
  }
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  {  // Plane 0's first area opening cannot allocate: 109; the later planes are skipped.
    Planes pl(v, v, v, w, h);
    kvPlatformFailNextAllocs(1, 2);  // after the two byte images of plane 0
    const int e = thrown([&] { SimplifyFilter().Simplify(pl.ptr, 0.f, 8); });
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(e, 109);
    EXPECT_NE(valuesOf(*pl.p[0]), v) << "plane 0 was already scaled";
    EXPECT_EQ(valuesOf(*pl.p[1]), v);
    EXPECT_EQ(valuesOf(*pl.p[2]), v);
  }
  {  // Edge's filter buffer: after two byte and two gradient images.
    Planes pl(v, v, v, w, h);
    kvPlatformFailNextAllocs(1, 4);
    const int e = thrown([&] { SimplifyFilter().Edge(pl.ptr, 2, 0.f, 1.f, 3, 0.f, 0.f); });
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(e, 108);
  }
  {  // Edge's structuring element.
    Planes pl(v, v, v, w, h);
    kvPlatformFailNextAllocs(1, 5);
    const int e = thrown([&] { SimplifyFilter().Edge(pl.ptr, 2, 0.f, 1.f, 3, 0.f, 2.f); });
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(e, 108);
  }
  omp_set_num_threads(saved);
  Planes pl(v, v, v, w, h);
  EXPECT_EQ(SimplifyFilter().Simplify(pl.ptr, 0.f, 8), 0);
}

// ---- the simplify effect's stages on a photograph tile -------------------------------

double totalVariation(const GIMG<float>& p) {
  double tv = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 1; x < p.width; ++x) tv += std::fabs(p.row(y)[x] - p.row(y)[x - 1]);
  return tv;
}

TEST(SimplifyFilter, SimplifyEffectStagesOnAPhotographTile) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) GTEST_SKIP() << "no sample photograph at " << path;
  const int w = 160, h = 120;
  bgr = bgr(cv::Rect(150, 100, w, h)).clone();
  std::vector<float> ch[3];
  for (int c = 0; c < 3; ++c) ch[c].resize((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) ch[c][(size_t)y * w + x] = p[2 - c] / 255.f;
    }
  Planes tile(ch[0], ch[1], ch[2], w, h);
  Planes edges(ch[0], ch[1], ch[2], w, h);  // copies taken before anything changes
  GIMG<float> luma(w, h);
  kvP3RGBToLuma32f(tile.ptr, &luma);
  const double tvBefore = totalVariation(*tile.p[1]);

  SimplifyFilter().Simplify(tile.ptr, 1.5f, 60);
  EXPECT_EQ(HlsLightSatFilter().apply(tile.ptr, 1.1f, 0.02f, 1.2f, 0.8f), 1);
  SimplifyFilter().secondPass(&luma, 4, 0.1f, 200, 0.5f, 1.2f);
  SimplifyFilter().Edge(edges.ptr, 1, 4.f, 1.0f, 8, 6.f, 1.0f);

  int edgePixels = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float& p = tile.p[c]->row(y)[x];
        p += luma.row(y)[x];
        const float e = edges.p[c]->row(y)[x];
        ASSERT_TRUE(std::isfinite(p) && e >= 0.f && e <= 1.f);
        edgePixels += e > 0.05f;
        p *= 1.f - e;
      }
  EXPECT_LT(totalVariation(*tile.p[1]), 2.0 * tvBefore);
  EXPECT_GT(edgePixels, 3 * w * h / 100);
  EXPECT_LT(edgePixels, 3 * w * h / 2);
  // The flattening itself: the simplified green plane varies much less.
  Planes flat(ch[0], ch[1], ch[2], w, h);
  SimplifyFilter().Simplify(flat.ptr, 1.5f, 60);
  EXPECT_LT(totalVariation(*flat.p[1]), 0.6 * tvBefore);
}

}  // namespace
