// Wavelet luma denoiser: set-up codes and reuse, the two gain rules against
// a reference pipeline on the transform, neutral settings, size errors,
// failures inside the orientation region, and a noisy photograph.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "dtcwt_fixture.h"
#include "kvenhlib/DTCWT2dDenoise.h"

using namespace dtcwt_test;

namespace {

// Returned and thrown codes share one int: a returned 4 stays 4, a thrown 5 comes back as 1005 and
// a thrown 102 as 1102, so a single comparison tells both the code and the way it arrived.
int setupThrown(CDTDWT2dDenoise& dn, int w, int h, int levels) {
  try {
    return dn.setup(w, h, levels);
  } catch (int e) {
    return 1000 + e;
  }
}

// The image through a transform of its own, every detail coefficient scaled
// by gain(re² + im²) computed in double.
void referenceShrink(GIMG<float>& img, int levels, const std::function<double(double)>& gain) {
  // The transform has to be built with the denoiser's size and level count; with fewer levels some
  // bands would go unshrunk and the two results could not agree.
  CDTDWT2d t({img.roiWidth, img.roiHeight}, levels);
  analyse(t, img);
  for (int l = 0; l < levels; ++l)
    for (int o = 0; o < 6; ++o) {
      GIMG<float>* re = t.subband(l, o, true);
      GIMG<float>* im = t.subband(l, o, false);
      for (int y = 0; y < re->roiHeight; ++y)
        for (int x = 0; x < re->roiWidth; ++x) {
          float& a = re->roiRow(y)[x];
          float& b = im->roiRow(y)[x];
          // a and b are references into the bands, so g is worked out from both before either is
          // overwritten. One g for both parts shrinks the magnitude and keeps the phase.
          const double g = gain((double)a * a + (double)b * b);
          a = (float)(a * g);
          b = (float)(b * g);
        }
    }
  // The bands are not read again after this, so there is no need to have them restored.
  t.inverse(false);
  t.input().store(img.data, img.pitch, {img.roiWidth, img.roiHeight});
}

}  // namespace

TEST(DTCWT2dDenoise, SetupCodesAndReuse) {
  CDTDWT2dDenoise dn;
  GIMG<float> img(100, 60);
  fillUniform(img, 1);
  EXPECT_EQ(dn.denoise(img, 0.1f, 0.2f), 4);  // nothing set up
  EXPECT_EQ(dn.Smooth(img, 0.1f), 4);

  ASSERT_EQ(dn.setup(100, 60, 2), 0);
  // Kept only to compare addresses after the next set-up.
  CDTDWT2d* first = dn.m_transform.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dn.setup(100, 60, 2), 0);
  EXPECT_EQ(dn.m_transform.get(), first);  // same values keep the object
  // Only the level count differs from the set-up before, and that alone must replace the
  // transform.
  EXPECT_EQ(dn.setup(100, 60, 3), 0);
  EXPECT_EQ(dn.m_levels, 3);
  EXPECT_EQ(dn.m_transform->levels(), 3);

  // The transform's exceptions pass and leave the object unset.
  EXPECT_EQ(setupThrown(dn, 100, 60, 8), 1005);
  // The 3-level transform that worked until now is gone as well: a failed set-up does not fall
  // back on the previous one, so denoise answers 4 again.
  EXPECT_EQ(dn.m_transform.get(), nullptr);
  EXPECT_EQ(dn.m_width, 0);
  EXPECT_EQ(dn.denoise(img, 0.1f, 0.2f), 4);
  kvPlatformFailNextAllocs(2);
  EXPECT_EQ(setupThrown(dn, 100, 60, 2), 1102);
  // Clears any failures still pending, so that the set-up at the end can allocate.
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(dn.m_transform.get(), nullptr);
  EXPECT_EQ(dn.setup(100, 60, 2), 0);
}

TEST(DTCWT2dDenoise, WrongSizeGives4AndLeavesTheImage) {
  CDTDWT2dDenoise dn;
  ASSERT_EQ(dn.setup(64, 40, 2), 0);
  // One column too many, one row too few, one column too few, and the sides swapped. 40x64 has as
  // many pixels as 64x40, so comparing areas would not be enough.
  struct Case {
    int w, h;
  } cases[] = {{65, 40}, {64, 39}, {63, 40}, {40, 64}};
  for (const Case& c : cases) {
    GIMG<float> img(c.w, c.h), keep(c.w, c.h);
    fillUniform(img, 2);
    copyInto(img, keep);
    EXPECT_EQ(dn.denoise(img, 0.5f, 1.0f), 4) << c.w << "x" << c.h;
    EXPECT_EQ(dn.Smooth(img, 0.5f), 4);
    EXPECT_EQ(maxAbsDiff(img, keep), 0.0);
  }
}

TEST(DTCWT2dDenoise, NeutralSettingsLeaveTheImage) {
  GIMG<float> img(100, 60), work(100, 60);
  fillUniform(img, 3);
  CDTDWT2dDenoise dn;
  ASSERT_EQ(dn.setup(100, 60, 2), 0);
  copyInto(img, work);
  EXPECT_EQ(dn.denoise(work, 0.0f, 0.0f), 0);
  // With zero thresholds the gain is 1 or as good as 1, but the image still goes through forward
  // and inverse. It comes back only up to single-precision rounding, hence a tolerance and not
  // equality.
  EXPECT_LT(maxAbsDiff(img, work), 2e-6);
  copyInto(img, work);
  EXPECT_EQ(dn.Smooth(work, 0.0f), 0);
  EXPECT_LT(maxAbsDiff(img, work), 2e-6);
}

// Each rule on every level and orientation, against the same shrinkage
// applied coefficient by coefficient through a separate transform.
TEST(DTCWT2dDenoise, GainRulesMatchAReferenceShrinkage) {
  // With t = 0.3 the ramp runs over squared magnitudes from 0.09 to 0.36, so m = 0.225 gets (0.225
  // - 0.09) / 0.27 = 0.5. Power subtraction gives 0.5 at m = 0.18.
  const float t = 0.3f;
  struct Case {
    const char* name;
    // run calls the denoiser; gain is the same rule written for the squared magnitude m, not the
    // magnitude, which is why the thresholds appear squared in it.
    std::function<int(CDTDWT2dDenoise&, GIMG<float>&)> run;
    std::function<double(double)> gain;
  } cases[] = {
      {"ramp t1 < t2", [&](CDTDWT2dDenoise& d, GIMG<float>& i) { return d.denoise(i, t, 2 * t); },
       [&](double m) { return std::min(std::max((m - t * t) / (4 * t * t - t * t), 0.0), 1.0); }},
      {"t1 = t2: hard threshold", [&](CDTDWT2dDenoise& d, GIMG<float>& i) { return d.denoise(i, t, t); },
       [&](double m) { return m > (double)(t * t) ? 1.0 : 0.0; }},
      {"t1 > t2: hard threshold at t1", [&](CDTDWT2dDenoise& d, GIMG<float>& i) { return d.denoise(i, t, t / 2); },
       [&](double m) { return m > (double)(t * t) ? 1.0 : 0.0; }},
      {"power subtraction", [&](CDTDWT2dDenoise& d, GIMG<float>& i) { return d.Smooth(i, t); },
       [&](double m) { return std::max(m - t * t, 0.0) / (m + 1e-14); }},
  };
  GIMG<float> img(96, 64), work(96, 64), expect(96, 64);
  fillUniform(img, 4, -0.5f, 0.5f);
  CDTDWT2dDenoise dn;
  ASSERT_EQ(dn.setup(96, 64, 3), 0);
  for (const Case& c : cases) {
    // Both paths work in place, so each case starts again from the untouched image.
    copyInto(img, work);
    copyInto(img, expect);
    ASSERT_EQ(c.run(dn, work), 0) << c.name;
    referenceShrink(expect, 3, c.gain);
    EXPECT_LT(maxAbsDiff(work, expect), 1e-4) << c.name;
    EXPECT_GT(maxAbsDiff(work, img), 0.01) << c.name;  // it did shrink something
  }
}

// With t1 = t2 the single-precision ramp has no width left; a coefficient
// exactly at the threshold must still get a finite gain.
TEST(DTCWT2dDenoise, CoefficientExactlyAtAnEqualThresholdStaysFinite) {
  GIMG<float> img(64, 64);
  fillUniform(img, 5);
  CDTDWT2d t({64, 64}, 2);
  analyse(t, img);
  // A threshold whose single-precision square is some coefficient's m.
  float thr = 0;
  GIMG<float>* re = t.subband(0, 0, true);
  GIMG<float>* im = t.subband(0, 0, false);
  for (int x = 0; x < re->roiWidth && thr == 0; ++x) {
    const float a = re->roiRow(3)[x], b = im->roiRow(3)[x];
    const float m = a * a + b * b;
    // Skipping small m keeps the threshold at about 0.1 or more, where the coefficient is well
    // above rounding noise.
    if (m < 0.01f) continue;
    // The rounded root need not square back to m, so c and the three floats just below it are
    // tried until one does.
    float c = std::sqrt(m);
    for (int step = 0; step < 4 && thr == 0; ++step, c = std::nextafter(c, 0.0f))
      if (c * c == m) thr = c;
  }
  // thr is still 0 if no coefficient qualified; the test would then pass without ever meeting the
  // exact hit.
  ASSERT_GT(thr, 0.1f);
  CDTDWT2dDenoise dn;
  ASSERT_EQ(dn.setup(64, 64, 2), 0);
  ASSERT_EQ(dn.denoise(img, thr, thr), 0);
  // A gain of 0/0 would be NaN, and the inverse would spread it into the image.
  EXPECT_TRUE(allFinite(img));
}

TEST(DTCWT2dDenoise, FailedTemporaryIsThrownAfterTheRegion) {
  GIMG<float> img(64, 48), keep(64, 48);
  fillUniform(img, 6);
  copyInto(img, keep);
  CDTDWT2dDenoise dn;
  ASSERT_EQ(dn.setup(64, 48, 2), 0);
  // Armed after the set-up, so the failure falls inside denoise and not in building the transform.
  kvPlatformFailNextAllocs(64);
  int code = 0;
  try {
    dn.denoise(img, 0.1f, 0.3f);
  } catch (int e) {
    code = e;
  }
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(code, 102);
  // The image may be written only once the shrinkage has succeeded; a throw must not leave it half
  // done.
  EXPECT_EQ(maxAbsDiff(img, keep), 0.0);
  // The object stays usable.
  EXPECT_EQ(dn.denoise(img, 0.0f, 0.0f), 0);
  EXPECT_LT(maxAbsDiff(img, keep), 2e-6);
}

TEST(DTCWT2dDenoise, DenoisesANoisyPhotograph) {
  cv::Mat photo = photoCrop("fruits.jpg", 128, 112, 256, 256);
  if (photo.empty()) GTEST_SKIP() << "no sample photograph in " << kPhotoDir;
  cv::Mat grey;
  cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
  const int n = 256;
  const float sigma = 0.06f;
  GIMG<float> clean(n, n), noisy(n, n), work(n, n);
  matToPlane(grey, clean, 1.0f / 255);
  copyInto(clean, noisy);
  addGaussian(noisy, 17, sigma);
  const double before = rmsDiff(noisy, clean);

  CDTDWT2dDenoise dn;
  ASSERT_EQ(dn.setup(n, n, 2), 0);
  // Each rule gets its own copy of the same noisy image, so the two errors compare with the same
  // baseline. The ramp runs from 0.06 to 0.18 here, and Smooth subtracts at 0.12.
  copyInto(noisy, work);
  ASSERT_EQ(dn.denoise(work, sigma, 3 * sigma), 0);
  const double ramp = rmsDiff(work, clean);
  copyInto(noisy, work);
  ASSERT_EQ(dn.Smooth(work, 2 * sigma), 0);
  const double smooth = rmsDiff(work, clean);
  // At least a quarter of the rms error has to go.
  EXPECT_LT(ramp, 0.75 * before) << before << " -> " << ramp;
  EXPECT_LT(smooth, 0.75 * before) << before << " -> " << smooth;
}
