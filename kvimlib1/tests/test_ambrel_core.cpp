// The main effect's core stage: set-up values, branches, blend, cancel,
// failures and the run through the exported effect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "kvenhlib/ExposureDetailModule.h"
#include "kvimlib.h"
#include "src/ambrelCore.h"
#include "src/effectb.h"

namespace {
// Three random 16-bit planes with ranges 4000..20000, 7000..23000 and 10000..26000. No sample is
// negative, so a clamp at 0 leaves them as they are unless a test plants a negative one.
struct Planes {
  std::vector<cv::Mat> p;
  Planes(int w, int h, unsigned seed = 1) : p(3) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 3; ++k) {
      p[k].create(h, w, CV_16SC1);
      cv::randu(p[k], 4000 + 3000 * k, 20000 + 3000 * k);
    }
  }
  // Copying a cv::Mat shares its pixels, so a plain copy of this struct would follow later writes.
  // The 1 x 1 planes made first are replaced by the deep copies.
  Planes clone() const {
    Planes c(1, 1);
    for (int k = 0; k < 3; ++k) c.p[k] = p[k].clone();
    return c;
  }
};

// The arguments the tests vary, with defaults that switch the noise stage off (suppression 0).
// run() fills in the remaining arguments of ambrelCore with fixed values.
struct Call {
  float suppression = 0, amount = 0;
  int useDenoise = 0, decimation = 1;
  float noise[6] = {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f};
  float adaptExp = 0.3f, sharpen = 1.0f, brightness = 0.5f;
  int run(KVProgress* prog, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out) const {
    return ambrelCore(prog, in, out, 0, adaptExp, 400, 0.3f, brightness, 0.95f, 0.05f, 0.0f, 16, 1.0f, 1.0f, sharpen,
                      0.0f,
                      400, 1.0f, 1.0f, 0.0f, noise, suppression, amount, useDenoise, decimation);
  }
};

// Scripted stand-in for the full denoiser.
struct DenoiseDouble {
  // The state is static because the stage is installed as a plain function pointer, which cannot
  // carry an object. SetUp resets calls and result before each test of the fixture.
  static inline int calls = 0;
  static inline int result = 1;
  static inline float lastChroma = 0;
  static inline int lastMedian = -1;
  static int run(KVProgress*, std::vector<cv::Mat>&, const float*, float, float, int median, float chroma, float,
                 float, int, const int*, const int*) {
    ++calls;
    lastChroma = chroma;
    lastMedian = median;
    // The planes are left untouched, so a test sees only which branch ran and how the return code
    // is handled.
    return result;
  }
};

// Puts the double in place of the full denoiser through the reference that denoiseStage() returns.
// The saved pointer has to go back, because the export tests further down need the real stage.
class AmbrelCore : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ambrel::denoiseStage();
    ambrel::denoiseStage() = &DenoiseDouble::run;
    DenoiseDouble::calls = 0;
    DenoiseDouble::result = 1;
  }
  void TearDown() override { ambrel::denoiseStage() = saved_; }
  ambrel::DenoiseFn saved_ = nullptr;
};

// Progress callback that counts down the integer behind user and returns 0, stop, once it reaches
// 0. With 2 the first call continues and the second stops; with 1 the first call already stops.
int stopAfter(int, int, void* user) {
  int* left = static_cast<int*>(user);
  return --*left > 0 ? 1 : 0;
}
}  // namespace

TEST(AmbrelSetup, DerivedValues) {
  EXPECT_FLOAT_EQ(ambrel::sharpenSigma(1.0f, 1.0f), 0.7f);
  EXPECT_FLOAT_EQ(ambrel::sharpenSigma(0.0f, 1.0f), 2.2f);
  EXPECT_FLOAT_EQ(ambrel::sharpenSigma(0.0f, 0.5f), 1.2f);
  EXPECT_FLOAT_EQ(ambrel::equalizeStrength(0), 0.0f);
  EXPECT_FLOAT_EQ(ambrel::equalizeDetail(0), 0.0f);
  // exp(-20) is about 2e-9, too small to move a float near 1, so the expected value is in effect
  // 1.
  EXPECT_FLOAT_EQ(ambrel::equalizeStrength(1), 1.0f - std::exp(-20.0f));
  EXPECT_FLOAT_EQ(ambrel::equalizeDetail(1), 1.0f);
  EXPECT_FLOAT_EQ(ambrel::equalizeDetail(2), 1.0f);
  // 10 * 0.5 = 5 is raised to 6, while 200 here and 15 in the module set-up below stay as
  // computed: small regions meet a lower limit, they are not rounded to even numbers.
  EXPECT_EQ(ambrel::regionSize(10, 0.5f), 6);
  EXPECT_EQ(ambrel::regionSize(400, 0.5f), 200);
  const float noise[6] = {0, 0.02f, 0.0f, 0.1f, 0.0f, 0.9f};
  const ambrel::ScaledNoise n = ambrel::scaleNoise(noise, 1.0f);
  // An input of 0 does not give a level of 0: it becomes 0.0015 at index 0 and 0.0025 at index 2.
  // At the other end 0.9 comes down to 0.7.
  EXPECT_FLOAT_EQ(n.level[0], 0.0015f);
  EXPECT_FLOAT_EQ(n.level[1], 0.05f);
  EXPECT_FLOAT_EQ(n.level[2], 0.0025f);
  EXPECT_FLOAT_EQ(n.level[5], 0.7f);
  EXPECT_FLOAT_EQ(n.A, 0.5994f * (0.0015f + 0.15f + 0.0015f));
  // A is 0.5994 * 0.153, about 0.0917, so 8 * A + 0.5 is about 1.23, cut to 1, and rA is 9.
  EXPECT_EQ(n.rA, 8 + (int)(8.0 * n.A + 0.5));
  ExposureDetailModule m;
  ambrel::setupModule(m, 0.5f, 1, 1.0f, 10, 0.3f, 0.5f, 0.9f, 0.1f, 0.2f, 40, 0.8f, 1.2f, 1.0f, 0.4f, 30, 1.5f, 0.9f,
                      0.1f);
  EXPECT_EQ(m.baseFirstSource, 1);
  // The region sizes passed in are scaled by 0.5: 10 gives 5 and is raised to 6, 40 gives 20, and
  // 30 gives 15 for the saturation part.
  EXPECT_EQ(m.localContrast.lheCell, 6);
  EXPECT_EQ(m.localContrast.detailCell, 20);
  EXPECT_EQ(m.saturation.lheCell, 15);
  EXPECT_FLOAT_EQ(m.saturation.unused0, 0.02f);
  EXPECT_EQ(m.saturation.detailCell, 10);
  EXPECT_FLOAT_EQ(m.saturation.highCut, 0.1f);
  EXPECT_FLOAT_EQ(m.saturation.detailGain, 0.0f);
  EXPECT_FLOAT_EQ(m.saturation.satExponent, 0.9f);
}

// The full denoiser runs only when suppression is above 0, useDenoise is set and decimation is 1.
// The calls below turn these on one after the other and read the double's call counter.
TEST_F(AmbrelCore, BranchesOfTheNoiseStage) {
  Planes in(64, 48), out(64, 48);
  in.p[0].at<int16_t>(3, 3) = -100;
  Call c;
  ASSERT_EQ(c.run(nullptr, in.p, out.p), 1);  // suppression 0: clamp only
  EXPECT_EQ(DenoiseDouble::calls, 0);
  c.suppression = 0.5f;
  c.useDenoise = 1;
  c.decimation = 2;
  ASSERT_EQ(c.run(nullptr, in.p, out.p), 1);  // preview: the tiled pass
  EXPECT_EQ(DenoiseDouble::calls, 0);
  c.decimation = 1;
  ASSERT_EQ(c.run(nullptr, in.p, out.p), 1);
  EXPECT_EQ(DenoiseDouble::calls, 1);
  EXPECT_FLOAT_EQ(DenoiseDouble::lastChroma, 0.004f);
  EXPECT_EQ(DenoiseDouble::lastMedian, 1);
  // Both a cancel (0) and an error (-600) from the denoiser must come back unchanged and end the
  // run before the output is written.
  for (int rc : {0, -600}) {
    DenoiseDouble::result = rc;
    // A deep copy of the previous result, taken before the run that must not alter it.
    Planes untouched = out.clone();
    EXPECT_EQ(c.run(nullptr, in.p, out.p), rc);
    EXPECT_EQ(cv::norm(out.p[1], untouched.p[1], cv::NORM_INF), 0.0);  // no detail stage
  }
}

// useDenoise stays 0 here, so the noise is removed by the tiled pass and the double is not
// involved.
TEST_F(AmbrelCore, BlendPutsBackTheRemovedNoise) {
  // With a neutral detail stage the output is the denoised image (amount 0)
  // or the denoised image plus everything removed, i.e. the input (amount 1).
  Planes in(80, 60), none(80, 60), all(80, 60);
  Call c;
  c.adaptExp = 0;
  c.brightness = 0;
  c.suppression = 0.8f;
  c.amount = 0;
  ASSERT_EQ(c.run(nullptr, in.p, none.p), 1);
  c.amount = 1;
  ASSERT_EQ(c.run(nullptr, in.p, all.p), 1);
  for (int k = 0; k < 3; ++k) {
    // A few units are allowed for rounding on the way through the stages and back to 16 bits.
    EXPECT_LE(cv::norm(all.p[k], in.p[k], cv::NORM_INF), 3.0) << k;
    // The mean change per pixel must exceed 100. Without this check a pass that removed nothing
    // would also satisfy the comparison with the input above.
    EXPECT_GT(cv::norm(none.p[k], in.p[k], cv::NORM_L1) / (80 * 60), 100.0) << k;
  }
  // In place equals out of place.
  Planes inPlace = in.clone();
  // The amount is still 1, so the removed noise has to be added back although the input and output
  // are the same planes; the result must match the separate run exactly.
  ASSERT_EQ(c.run(nullptr, inPlace.p, inPlace.p), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::norm(inPlace.p[k], all.p[k], cv::NORM_INF), 0.0) << k;
}

TEST_F(AmbrelCore, CancelKeepsEarlierTilesAndEndsAtTheSpanEnd) {
  // 5200 x 64 gives one row of several detail tiles; stop after the first.
  // (The tile processor writes a row of tiles out when the row is complete,
  // so nothing of the unfinished row reaches the output.)
  Planes in(5200, 64), out(5200, 64);
  // The input has no negative sample, so -1 marks places that were not written.
  for (auto& m : out.p) m.setTo(-1);
  int left = 2;  // the span's opening call, then one tile
  // The fields are range 1000, total 100000, the callback, its user data and the current position
  // 500. Even after a stop the bar must end at 500 + 1000 = 1500.
  KVProgress prog{1000, 100000, stopAfter, &left, 500};
  Call c;
  EXPECT_EQ(c.run(&prog, in.p, out.p), 0);
  EXPECT_EQ(prog.current, 1500);
  EXPECT_EQ(out.p[0].at<int16_t>(60, 5190), -1);  // the last tile was not run
}

// An integer thrown inside the stage is returned as that number minus 1000: 102 gives -898 and 103
// gives -897. Anything else thrown gives -1000. The lambdas capture nothing, so they convert to
// the stage's function pointer, and TearDown removes them.
TEST_F(AmbrelCore, FailuresBecomeCodes) {
  Planes in(32, 32), out(32, 32);
  Call c;
  c.suppression = 0.5f;
  c.useDenoise = 1;
  ambrel::denoiseStage() = [](KVProgress*, std::vector<cv::Mat>&, const float*, float, float, int, float, float,
                              float, int, const int*, const int*) -> int { throw 102; };
  KVProgress prog{100, 1000, nullptr, nullptr, 7};
  EXPECT_EQ(c.run(&prog, in.p, out.p), -898);
  // A failure also moves the bar to the end of its span: 7 + 100.
  EXPECT_EQ(prog.current, 107);
  ambrel::denoiseStage() = [](KVProgress*, std::vector<cv::Mat>&, const float*, float, float, int, float, float,
                              float, int, const int*, const int*) -> int { throw 103; };
  // Without a progress record the exception must be turned into a code just the same.
  EXPECT_EQ(c.run(nullptr, in.p, out.p), -897);
  ambrel::denoiseStage() = [](KVProgress*, std::vector<cv::Mat>&, const float*, float, float, int, float, float,
                              float, int, const int*, const int*) -> int { throw "text"; };
  EXPECT_EQ(c.run(nullptr, in.p, out.p), -1000);
}

TEST(AmbrelColour, ForwardThenInverseIsTheIdentity) {
  for (bool plain : {true, false}) {
    std::vector<cv::Mat> p(3);
    for (auto& m : p) {
      m.create(8, 9, CV_32FC1);
      cv::randu(m, 0.0f, 1.0f);
    }
    // The conversions work in place, so the originals are cloned for the comparison.
    std::vector<cv::Mat> ref = {p[0].clone(), p[1].clone(), p[2].clone()};
    // Both directions must be given the same flag, as each of its values selects a matching pair
    // of transforms.
    matPlanesRGBToYCbCr(p, plain);
    matPlanesYCbCrToRGB(p, plain);
    for (int k = 0; k < 3; ++k) EXPECT_LT(cv::norm(p[k], ref[k], cv::NORM_INF), 1e-3) << plain;
  }
}

TEST(AmbrelNoiseBlock, WeakStrengthsLeaveTheTileAndNoiseIsReduced) {
  std::vector<cv::Mat> tile(3);
  for (auto& m : tile) {
    m.create(64, 64, CV_32FC1);
    cv::randn(m, 0.5, 0.05);
  }
  std::vector<cv::Mat> ref = {tile[0].clone(), tile[1].clone(), tile[2].clone()};
  // With strengths this small the tile must stay exactly as it was, not merely close to it.
  ambrelNoiseBlock(tile, 0.001f, 8, 0.0005f, 10);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::norm(tile[k], ref[k], cv::NORM_INF), 0.0);
  ambrelNoiseBlock(tile, 0.05f, 8, 0.05f, 10);
  cv::Scalar m0, s0, m1, s1;
  cv::meanStdDev(ref[1], m0, s0);
  cv::meanStdDev(tile[1], m1, s1);
  // The second call must bring the standard deviation of plane 1, about 0.05 at first, below half.
  EXPECT_LT(s1[0], s0[0] / 2);
}

TEST(AmbrelExport, RendersThroughTheStageWithProgressAndCancel) {
  cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/baboon.jpg");
  // A flat picture stands in when the sample photograph is not installed, so the test still runs.
  if (photo.empty()) photo = cv::Mat(300, 300, CV_8UC3, cv::Scalar(60, 120, 200));
  cv::resize(photo, photo, cv::Size(320, 240));
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, 320, 240, 3);
  // Created with size 0 x 0; the effect gives it the input's size, which the headers over its
  // planes below rely on.
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  std::vector<cv::Mat> bgr;
  cv::split(photo, bgr);
  for (int k = 0; k < 3; ++k) {
    // A header over the record's own memory, with its pitch as row step. Size and type match what
    // convertTo produces, so it writes straight into the record instead of allocating a new
    // buffer.
    cv::Mat plane(240, 320, CV_16SC1, in->plane[k], in->pitch);
    // OpenCV loads blue first, and 2 - k puts red into plane 0. The factor 128 takes 255 to 32640,
    // just inside the 16-bit range.
    bgr[2 - k].convertTo(plane, CV_16S, 128.0);
  }
  Amb50Params p{};
  p.adaptExp = 0.5f;
  p.regions = 64;
  p.contrast = 0.3f;
  p.brightness = 0.5f;
  p.highlight = 0.95f;
  p.shadow = 0.05f;
  p.threshold = 0.1f;
  p.radius = 16;
  p.boost = 1;
  p.strength = 1.3f;
  p.sharpen = 1;
  p.satRegions = 64;
  p.saturation = 1.2f;
  p.satBoost = 1;
  p.suppression = 0.3f;
  void* slot = nullptr;
  // Enough calls that the callback does not stop the first render.
  int calls = 100;
  KVProgress prog{1000, 100000, stopAfter, &calls, 0};
  clearErrMsg();
  ASSERT_EQ(kvAmbrelAmb50(&slot, &prog, in, out, &p), 1);
  EXPECT_EQ(prog.current, 1000);
  cv::Mat o(240, 320, CV_16SC1, out->plane[1], out->pitch), i(240, 320, CV_16SC1, in->plane[1], in->pitch);
  EXPECT_GT(cv::norm(o, i, cv::NORM_L1) / (320 * 240), 50.0);  // the image changed
  // Cancel: 0, and the identical call recomputes.
  calls = 1;
  // A changed parameter, so that the call has to render and cannot be answered from the cache
  // before the callback gets to stop it.
  p.hue = 0.1f;
  EXPECT_EQ(kvAmbrelAmb50(&slot, &prog, in, out, &p), 0);
  calls = 100;
  ASSERT_EQ(kvAmbrelAmb50(&slot, &prog, in, out, &p), 1);
  // The cancelled run must not have left a result in the slot that this identical call would take
  // for finished.
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
  effectStateFree(static_cast<EffectState*>(slot));
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}

// At full resolution with the denoiser on, the noise step is the full
// denoiser: its progress reaches the effect's callback (2, then 1002 at its
// first check), a stop there cancels the effect, and the result differs
// from the light tiled pass.
TEST(AmbrelExport, FullResolutionNoiseStepRunsTheFullDenoiser) {
  const int w = 160, h = 120;
  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, w, h, 3);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  cv::RNG rng(4);
  for (int k = 0; k < 3; ++k) {
    cv::Mat plane(h, w, CV_16SC1, in->plane[k], in->pitch), n(h, w, CV_16SC1);
    plane.setTo(9000 + 3000 * k);
    // A step of 8000 at mid-width gives two flat halves. The highest level, 15000 + 8000, and the
    // lowest, 9000, both lie at least ten standard deviations of the noise inside 0..32767.
    plane.colRange(w / 2, w) += 8000;
    rng.fill(n, cv::RNG::NORMAL, 0, 900);
    plane += n;
  }
  // Records each position reported to the callback. A stopAt of 0 lets the render finish; n makes
  // the n-th call, and later ones, ask for a stop.
  struct Seen {
    std::vector<int> currents;
    int stopAt = 0;
    static int cb(int current, int, void* user) {
      Seen* s = static_cast<Seen*>(user);
      s->currents.push_back(current);
      return s->stopAt && (int)s->currents.size() >= s->stopAt ? 0 : 1;
    }
  };
  Amb50Params p{};
  p.regions = 64;
  p.brightness = 0.5f;
  p.highlight = 0.95f;
  p.shadow = 0.05f;
  p.radius = 16;
  p.boost = 1;
  p.satRegions = 64;
  p.saturation = 1;
  p.satBoost = 1;
  p.suppression = 0.8f;
  p.useDenoise = 1;
  KVProgress prog{};
  // Each render starts with an empty slot, so no result is reused between runs, and with a new
  // progress record at position 500. prog lives outside the lambda so the tests can read it
  // afterwards.
  auto render = [&](int useDenoise, Seen& seen) {
    p.useDenoise = useDenoise;
    void* slot = nullptr;
    prog = KVProgress{1000, 100000, &Seen::cb, &seen, 500};
    const int rc = kvAmbrelAmb50(&slot, &prog, in, out, &p);
    effectStateFree(static_cast<EffectState*>(slot));
    return rc;
  };
  Seen full, light, stop;
  ASSERT_EQ(render(1, full), 1);
  // The call advanced the caller's bar by exactly its range and left the
  // range as it was, though the denoiser divided its own share inside.
  EXPECT_EQ(prog.current, 1500);
  EXPECT_EQ(prog.range, 1000);
  // Cloned because the light render below writes to the same output record.
  const cv::Mat denoised = cv::Mat(h, w, CV_16SC1, out->plane[1], out->pitch).clone();
  EXPECT_NE(std::find(full.currents.begin(), full.currents.end(), 1002), full.currents.end());
  ASSERT_EQ(render(0, light), 1);
  EXPECT_EQ(std::find(light.currents.begin(), light.currents.end(), 1002), light.currents.end());
  const cv::Mat lightOut(h, w, CV_16SC1, out->plane[1], out->pitch);
  EXPECT_GT(cv::norm(denoised, lightOut, cv::NORM_L1) / (w * h), 5.0);
  // The full denoiser at least halves the noise of a flat area.
  cv::Scalar m, sdIn, sdFull;
  // Columns 10 to 59 lie wholly in the left half, clear of the step at column 80 and of the
  // borders, so the deviation measured is noise alone.
  cv::meanStdDev(cv::Mat(h, w, CV_16SC1, in->plane[1], in->pitch)(cv::Rect(10, 10, 50, 100)), m, sdIn);
  cv::meanStdDev(denoised(cv::Rect(10, 10, 50, 100)), m, sdFull);
  EXPECT_LT(sdFull[0], sdIn[0] / 2);
  stop.stopAt = 2;  // the denoiser's first check
  EXPECT_EQ(render(1, stop), 0);
  // A cancelled render leaves the bar and its range just as a finished one does.
  EXPECT_EQ(prog.current, 1500);
  EXPECT_EQ(prog.range, 1000);
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}
