// Wavelet chroma denoiser: defaults, the level-factor table, set-up codes,
// size errors, the per-level gain rules read back from the bands, the
// four-image overload, the same planes on any thread count and the chroma
// of a noisy photograph.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "dtcwt_fixture.h"
#include "kvenhlib/DTCWT2dDenoise.h"

using namespace dtcwt_test;

namespace {

// One level and orientation of a transform: the complex coefficients and
// their magnitudes, flattened.
struct Coeffs {
  std::vector<float> re, im, mag;
};

Coeffs coeffsOf(CDTDWT2d& t, int level, int orientation) {
  Coeffs c;
  GIMG<float>* re = t.subband(level, orientation, true);
  GIMG<float>* im = t.subband(level, orientation, false);
  GIMG<float> m(re->roiWidth, re->roiHeight);
  t.magnitude(level, orientation, false, m);
  for (int y = 0; y < re->roiHeight; ++y)
    for (int x = 0; x < re->roiWidth; ++x) {
      c.re.push_back(re->roiRow(y)[x]);
      c.im.push_back(im->roiRow(y)[x]);
      c.mag.push_back(m.roiRow(y)[x]);
    }
  return c;
}

// The gain each coefficient got: after / before, from whichever part is
// larger (NaN where both parts are tiny).
std::vector<double> gainsOf(const Coeffs& before, const Coeffs& after) {
  std::vector<double> g(before.re.size());
  for (size_t i = 0; i < g.size(); ++i) {
    const bool useRe = std::fabs(before.re[i]) >= std::fabs(before.im[i]);
    const double b = useRe ? before.re[i] : before.im[i], a = useRe ? after.re[i] : after.im[i];
    g[i] = std::fabs(b) > 1e-3 ? a / b : NAN;
  }
  return g;
}

double clampCap(double v, double cap) { return std::min(std::max(v, 0.0), cap); }

struct Tile {
  GIMG<float> y, c1, c2;
  Tile(int w, int h, unsigned seed) : y(w, h), c1(w, h), c2(w, h) {
    fillUniform(y, seed, 0.0f, 1.0f);
    fillUniform(c1, seed + 1, -0.5f, 0.5f);
    fillUniform(c2, seed + 2, -0.5f, 0.5f);
  }
};

int setupThrown(CDTDWT2dDnCbCr& dn, int w, int h, int levels, bool four) {
  try {
    return dn.setup(w, h, levels, four);
  } catch (int e) {
    return 1000 + e;
  }
}

}  // namespace

TEST(DTCWT2dDnCbCr, Defaults) {
  CDTDWT2dDnCbCr dn;
  EXPECT_TRUE(dn.m_fourInputs);
  EXPECT_EQ(dn.m_width, 0);
  EXPECT_EQ(dn.m_chromaSlope, 2.5f);
  EXPECT_EQ(dn.m_lumaSlope, 2.5f);
  const float caps[8] = {1.3f, 1.1f, 1.05f, 1, 1, 1, 1, 1};
  const bool luma[8] = {true, true, false, false, false, false, false, false};
  const bool own[8] = {false, true, true, true, true, true, true, true};
  for (int l = 0; l < 8; ++l) {
    EXPECT_EQ(dn.m_cap[l], caps[l]) << l;
    EXPECT_EQ(dn.m_useLuma[l], luma[l]) << l;
    EXPECT_EQ(dn.m_useOwn[l], own[l]) << l;
  }
  for (auto& t : dn.m_transform) EXPECT_FALSE(t);
}

TEST(DTCWT2dDnCbCr, LevelFactors) {
  const float row0[6] = {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f};
  const float row14[6] = {0.0256f, 0.1815f, 0.5643f, 0.8514f, 0.9613f, 1.0060f};
  const float row19[6] = {0.0090f, 0.0835f, 0.3981f, 0.7606f, 0.9312f, 0.9965f};
  const float half45[6] = {(0.5558f + 0.3610f) / 2, (0.7981f + 0.6889f) / 2, (0.9377f + 0.9007f) / 2,
                           (0.9852f + 0.9747f) / 2, (1.0017f + 0.9985f) / 2, (1.0192f + 1.0181f) / 2};
  struct Case {
    float v;
    const float* expect;
    float tol;
  } cases[] = {{0.05f, row0, 0}, {0.1f, row0, 0},    {-3.0f, row0, 0},  {NAN, row0, 0},      {1.5f, row14, 1e-6f},
               {1.99f, row19, 0}, {5.0f, row19, 0}, {0.55f, half45, 1e-6f}};
  for (const Case& c : cases) {
    float out[6];
    EXPECT_EQ(CDTDWT2dDnCbCr::levelFactors(c.v, out), 1);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], c.expect[k], c.tol) << c.v << " level " << k;
  }
  float out[6];
  CDTDWT2dDnCbCr::levelFactors(0.55f, out);
  EXPECT_NEAR(out[0], 0.4584f, 1e-6f);
}

TEST(DTCWT2dDnCbCr, SetupCodes) {
  CDTDWT2dDnCbCr dn;
  ASSERT_EQ(dn.setup(64, 48, 3, false), 0);
  EXPECT_FALSE(dn.m_fourInputs);
  EXPECT_FALSE(dn.m_transform[0]);
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(dn.m_transform[i]) << i;
  EXPECT_EQ(dn.m_levels, 3);

  // Outside four-input mode every set-up rebuilds: a fresh input is zero.
  dn.m_transform[1]->input().row(0)[0] = 5.0f;
  EXPECT_EQ(dn.setup(64, 48, 3, false), 0);
  EXPECT_EQ(dn.m_transform[1]->input().row(0)[0], 0.0f);
  // In four-input mode the same values keep the transforms.
  ASSERT_EQ(dn.setup(64, 48, 3, true), 0);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(dn.m_transform[i]) << i;
  CDTDWT2d* first = dn.m_transform[0].get();
  dn.m_transform[1]->input().row(0)[0] = 5.0f;
  EXPECT_EQ(dn.setup(64, 48, 3, false), 0);
  EXPECT_EQ(dn.m_transform[0].get(), first);
  EXPECT_EQ(dn.m_transform[1]->input().row(0)[0], 5.0f);
  EXPECT_TRUE(dn.m_fourInputs);

  // Six levels at most (the factor table has six columns).
  EXPECT_EQ(dn.setup(64, 64, 6, false), 0);
  EXPECT_EQ(dn.setup(256, 256, 7, false), 12);
  EXPECT_EQ(dn.m_width, 0);
  EXPECT_EQ(dn.m_levels, 0);
  for (auto& t : dn.m_transform) EXPECT_FALSE(t);
  Tile tile(64, 48, 1);
  EXPECT_EQ(dn.denoiseC(tile.y, tile.c1, tile.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);

  // The transform's exceptions pass and leave the object unset.
  EXPECT_EQ(setupThrown(dn, 64, 48, -1, false), 1005);
  EXPECT_EQ(dn.m_width, 0);
  for (auto& t : dn.m_transform) EXPECT_FALSE(t);
  kvPlatformFailNextAllocs(2);
  EXPECT_EQ(setupThrown(dn, 64, 48, 3, false), 1102);
  kvPlatformFailNextAllocs(0);
  for (auto& t : dn.m_transform) EXPECT_FALSE(t);
}

TEST(DTCWT2dDnCbCr, WrongSizesGive4AndTouchNothing) {
  CDTDWT2dDnCbCr dn;
  Tile good(64, 48, 2);
  EXPECT_EQ(dn.denoiseC(good.y, good.c1, good.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);  // nothing set up
  ASSERT_EQ(dn.setup(64, 48, 3, false), 0);
  GIMG<float> wide(65, 48), short1(64, 47);
  fillUniform(wide, 3);
  fillUniform(short1, 4);
  GIMG<float> keep1(64, 48), keep2(64, 48);
  copyInto(good.c1, keep1);
  copyInto(good.c2, keep2);
  struct Case {
    const char* name;
    GIMG<float>*y, *c1, *c2;
  } cases[] = {{"luma", &wide, &good.c1, &good.c2}, {"chroma 2", &good.y, &good.c1, &short1}};
  for (const Case& c : cases) {
    EXPECT_EQ(dn.denoiseC(*c.y, *c.c1, *c.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4) << c.name;
    EXPECT_EQ(maxAbsDiff(good.c1, keep1), 0.0) << c.name;
    EXPECT_EQ(maxAbsDiff(good.c2, keep2), 0.0) << c.name;
  }
  GIMG<float> wrongC1(64, 47);
  fillUniform(wrongC1, 5);
  EXPECT_EQ(dn.denoiseC(good.y, wrongC1, good.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);
  EXPECT_EQ(maxAbsDiff(good.c2, keep2), 0.0);
  // The four-image overload needs four-input mode.
  EXPECT_EQ(dn.denoiseC(good.y, good.y, good.c1, good.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);
  EXPECT_EQ(maxAbsDiff(good.c1, keep1), 0.0);
}

// A temporary that cannot be had inside the orientation region is thrown
// after it; the chroma planes are untouched and the object stays usable.
TEST(DTCWT2dDnCbCr, FailedTemporaryIsThrownAfterTheRegion) {
  Tile tile(64, 48, 40);
  GIMG<float> keep1(64, 48), keep2(64, 48);
  copyInto(tile.c1, keep1);
  copyInto(tile.c2, keep2);
  CDTDWT2dDnCbCr dn;
  ASSERT_EQ(dn.setup(64, 48, 3, false), 0);
  kvPlatformFailNextAllocs(64);
  int code = 0;
  try {
    dn.denoiseC(tile.y, tile.c1, tile.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f);
  } catch (int e) {
    code = e;
  }
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(code, 102);
  EXPECT_EQ(maxAbsDiff(tile.c1, keep1), 0.0);
  EXPECT_EQ(maxAbsDiff(tile.c2, keep2), 0.0);
  EXPECT_EQ(dn.denoiseC(tile.y, tile.c1, tile.c2, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 0);
}

// With the defaults and 3 levels: level 0 scales both chroma planes by the
// luma gain, level 1 by the larger of luma and own gain, level 2 by the own
// gain, each clamped to the level's cap. The gains are read back from the
// bands the inverse leaves behind.
TEST(DTCWT2dDnCbCr, GainRulesPerLevel) {
  const int w = 128, h = 96;
  Tile tile(w, h, 10);
  CDTDWT2d refY({w, h}, 3), ref1({w, h}, 3), ref2({w, h}, 3);
  analyse(refY, tile.y);
  analyse(ref1, tile.c1);
  analyse(ref2, tile.c2);

  CDTDWT2dDnCbCr dn;
  ASSERT_EQ(dn.setup(w, h, 3, false), 0);
  const float noise1 = 0.3f, noise2 = 0.5f, lumaThreshold = 0.4f, level = 0.1f;  // factors of row 0
  ASSERT_EQ(dn.denoiseC(tile.y, tile.c1, tile.c2, noise1, noise2, level, lumaThreshold, level), 0);
  remixDetail(*dn.m_transform[2]);
  remixDetail(*dn.m_transform[3]);

  float F[6];
  CDTDWT2dDnCbCr::levelFactors(level, F);
  int checked[3] = {0, 0, 0}, atZero = 0, atOne = 0, atCap[3] = {0, 0, 0};
  for (int l = 0; l < 3; ++l) {
    const double tY = lumaThreshold / CDTDWT2d::kGain[l] * F[l];
    const double t[2] = {noise1 / CDTDWT2d::kGain[l] * F[l], noise2 / CDTDWT2d::kGain[l] * F[l]};
    const double cap = dn.m_cap[l];
    for (int o = 0; o < 6; ++o) {
      const Coeffs y = coeffsOf(refY, l, o);
      const Coeffs before[2] = {coeffsOf(ref1, l, o), coeffsOf(ref2, l, o)};
      for (int c = 0; c < 2; ++c) {
        const std::vector<double> g = gainsOf(before[c], coeffsOf(*dn.m_transform[2 + c], l, o));
        for (size_t i = 0; i < g.size(); ++i) {
          if (std::isnan(g[i])) continue;
          const double lumaGain = (y.mag[i] - tY) / (2.5 * tY);
          const double ownGain = (before[c].mag[i] - t[c]) / (2.5 * t[c]);
          const double expect = l == 0 ? clampCap(lumaGain, cap)
                                : l == 1 ? clampCap(std::max(lumaGain, ownGain), cap)
                                         : clampCap(ownGain, cap);
          ASSERT_NEAR(g[i], expect, 1e-3) << "level " << l << " orientation " << o << " chroma " << c + 1;
          ++checked[l];
          if (expect == cap) ++atCap[l];
          if (l == 2) {  // own mode: 0 at t, 1 at 3.5 t
            const double r = before[c].mag[i] / t[c];
            if (r <= 1.0) atZero += std::fabs(g[i]) < 1e-4;
            if (std::fabs(r - 3.5) < 0.1) {
              EXPECT_NEAR(g[i], 1.0, 0.045);
              ++atOne;
            }
          }
        }
      }
    }
  }
  for (int l = 0; l < 3; ++l) {
    EXPECT_GT(checked[l], 100) << l;
    EXPECT_GT(atCap[l], 0) << l;  // every cap is reached
  }
  EXPECT_GT(atZero, 50);
  EXPECT_GT(atOne, 3);
}

// noise1 = 0 makes the own gain huge, so in the own and mixed levels every
// coefficient of chroma 1 gets exactly the level's cap.
TEST(DTCWT2dDnCbCr, ZeroChromaNoiseGivesTheCap) {
  const int w = 64, h = 64;
  Tile tile(w, h, 20);
  CDTDWT2d ref1({w, h}, 3);
  analyse(ref1, tile.c1);
  CDTDWT2dDnCbCr dn;
  ASSERT_EQ(dn.setup(w, h, 3, false), 0);
  ASSERT_EQ(dn.denoiseC(tile.y, tile.c1, tile.c2, 0.0f, 0.2f, 0.5f, 0.2f, 0.5f), 0);
  remixDetail(*dn.m_transform[2]);
  for (int l = 1; l < 3; ++l)
    for (int o = 0; o < 6; ++o) {
      const std::vector<double> g = gainsOf(coeffsOf(ref1, l, o), coeffsOf(*dn.m_transform[2], l, o));
      for (double v : g) {
        if (std::isnan(v)) continue;
        ASSERT_NEAR(v, dn.m_cap[l], 1e-4) << l << " " << o;
      }
    }
}

TEST(DTCWT2dDnCbCr, FourImageOverload) {
  const int w = 64, h = 48;
  Tile tile(w, h, 30);
  GIMG<float> keep1(w, h), keep2(w, h);
  copyInto(tile.c1, keep1);
  copyInto(tile.c2, keep2);
  CDTDWT2dDnCbCr dn;
  ASSERT_EQ(dn.setup(w, h, 3, true), 0);
  GIMG<float> wrong(w, h + 1);
  EXPECT_EQ(dn.denoiseC(wrong, tile.y, tile.c1, tile.c2, 1, 1, 0.5f, 0, 0.5f), 4);

  // Equal guides and no guide threshold: the guide gain is 1 everywhere and
  // wins against a hopeless own gain, so the chroma comes back unchanged.
  ASSERT_EQ(dn.denoiseC(tile.y, tile.y, tile.c1, tile.c2, 100.0f, 100.0f, 0.5f, 0.0f, 0.5f), 0);
  EXPECT_LT(maxAbsDiff(tile.c1, keep1), 1e-4);
  EXPECT_LT(maxAbsDiff(tile.c2, keep2), 1e-4);

  // A guide threshold beyond every magnitude and the same hopeless own gain
  // remove every detail coefficient: only the lowpass bands remain.
  ASSERT_EQ(dn.denoiseC(tile.y, tile.y, tile.c1, tile.c2, 100.0f, 100.0f, 0.5f, 1000.0f, 0.5f), 0);
  for (CDTDWT2d* t : {dn.m_transform[2].get(), dn.m_transform[3].get()}) {
    remixDetail(*t);
    double worst = 0;
    for (int l = 0; l < 3; ++l)
      for (int o = 0; o < 6; ++o) {
        const Coeffs c = coeffsOf(*t, l, o);
        for (float v : c.mag) worst = std::max(worst, (double)v);
      }
    EXPECT_EQ(worst, 0.0);
  }
  EXPECT_GT(maxAbsDiff(tile.c1, keep1), 0.1);
}

// Noisy chroma of a photograph, clean luma: the denoised chroma is closer
// to the clean one.
TEST(DTCWT2dDnCbCr, DenoisesTheChromaOfANoisyPhotograph) {
  const int n = 256;
  cv::Mat photo = photoCrop("baboon.jpg", 128, 128, n, n);
  if (photo.empty()) GTEST_SKIP() << "no sample photograph in " << kPhotoDir;
  cv::Mat ycc;
  photo.convertTo(ycc, CV_32FC3, 1.0 / 255);
  cv::cvtColor(ycc, ycc, cv::COLOR_BGR2YCrCb);
  cv::Mat ch[3];
  cv::split(ycc, ch);
  GIMG<float> y(n, n), cb(n, n), cr(n, n), cbNoisy(n, n), crNoisy(n, n);
  matToPlane(ch[0], y);
  matToPlane(ch[2] - 0.5f, cb);
  matToPlane(ch[1] - 0.5f, cr);
  const float sigma = 0.04f;
  copyInto(cb, cbNoisy);
  copyInto(cr, crNoisy);
  addGaussian(cbNoisy, 17, sigma);
  addGaussian(crNoisy, 18, sigma);
  const double before = rmsDiff(cbNoisy, cb) + rmsDiff(crNoisy, cr);

  CDTDWT2dDnCbCr dn;
  ASSERT_EQ(dn.setup(n, n, 3, false), 0);
  const float noise = 2 * sigma;  // about the mean noise magnitude times kGain
  // A luma threshold above the texture of the fur keeps the luma-guided
  // fine level from passing (and amplifying) the noise there.
  ASSERT_EQ(dn.denoiseC(y, cbNoisy, crNoisy, noise, noise, 0.1f, 0.1f, 0.1f), 0);
  const double after = rmsDiff(cbNoisy, cb) + rmsDiff(crNoisy, cr);
  EXPECT_LT(after, 0.6 * before) << before << " -> " << after;
}

// The transforms' steps, levels and orientations are spread over the team:
// one to four threads give the same planes to the bit, for a fresh
// denoiser and for one whose team grows and shrinks between calls, with
// three and with four inputs.
TEST(DTCWT2dDnCbCr, SameResultOnAnyThreadCount) {
  const int w = 232, h = 200;
  const int saved = omp_get_max_threads();
  for (bool four : {false, true}) {
    SCOPED_TRACE(four ? "four inputs" : "three inputs");
    Tile source(w, h, 60);
    GIMG<float> guide(w, h);
    fillUniform(guide, 64, 0.2f, 1.0f);
    auto run = [&](CDTDWT2dDnCbCr& dn, int threads, GIMG<float>& c1, GIMG<float>& c2) {
      omp_set_num_threads(threads);
      copyInto(source.c1, c1);
      copyInto(source.c2, c2);
      const int rc = four ? dn.denoiseC(guide, source.y, c1, c2, 0.1f, 0.08f, 0.5f, 0.1f, 0.5f)
                          : dn.denoiseC(source.y, c1, c2, 0.1f, 0.08f, 0.5f, 0.1f, 0.5f);
      omp_set_num_threads(saved);
      return rc;
    };
    CDTDWT2dDnCbCr one, reused;
    ASSERT_EQ(one.setup(w, h, 3, four), 0);
    ASSERT_EQ(reused.setup(w, h, 3, four), 0);
    GIMG<float> want1(w, h), want2(w, h), got1(w, h), got2(w, h);
    ASSERT_EQ(run(one, 1, want1, want2), 0);
    EXPECT_GT(maxAbsDiff(want1, source.c1), 0.01);  // it did denoise
    for (int threads : {4, 2, 3, 1, 4}) {
      CDTDWT2dDnCbCr fresh;
      ASSERT_EQ(fresh.setup(w, h, 3, four), 0);
      ASSERT_EQ(run(fresh, threads, got1, got2), 0);
      EXPECT_EQ(maxAbsDiff(got1, want1), 0.0) << threads << " threads";
      EXPECT_EQ(maxAbsDiff(got2, want2), 0.0) << threads << " threads";
      ASSERT_EQ(run(reused, threads, got1, got2), 0);
      EXPECT_EQ(maxAbsDiff(got1, want1), 0.0) << threads << " threads, reused";
      EXPECT_EQ(maxAbsDiff(got2, want2), 0.0) << threads << " threads, reused";
    }
  }
}
