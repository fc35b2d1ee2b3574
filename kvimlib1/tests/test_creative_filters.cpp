// The creative diffusion, vignette, grain, colour-filter and dehaze effects.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "src/effecta.h"
#include "src/effectb_diffusion.h"

using namespace effecta;

namespace {

// A smooth colour image with some detail: a diagonal ramp per plane and a
// bright square.
Rec colourImage(int w, int h) {
  // Plane 0 stays below 30000, while planes 1 and 2 pass it near the far corner and wrap to low
  // values, which adds a hard edge. The square's 31000 lies above anything the ramp can give.
  return makeRecord(w, h, 3, [&](int x, int y, int k) {
    const int v = (x * 20000 / w + y * 9000 / h + k * 3000) % 30000;
    return (x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2) ? 31000 : v;
  });
}

Rec byteMask(int w, int h, int value) {
  Rec m(kvKVPImageCreate(IMTYPE_8U, w, h, 1));
  planeOf8(m.get()).setTo(value);
  return m;
}

// The largest absolute difference in one plane. cv::norm raises an error when the sizes differ, so
// both records must have the same width and height.
double maxDiff(const KVPImage* a, const KVPImage* b, int k) {
  return cv::norm(planeOf(a, k), planeOf(b, k), cv::NORM_INF);
}

// Exact equality of the first three planes, with no tolerance for rounding.
bool samePlanes(const KVPImage* a, const KVPImage* b) {
  for (int k = 0; k < 3; ++k)
    if (maxDiff(a, b, k) != 0) return false;
  return true;
}

// Returning 1 lets the effect go on. The user pointer must be an int that outlives the call.
int countCalls(int, int, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}
// Returning 0 asks the effect to stop at its first report.
int stopNow(int, int, void*) { return 0; }

const float kBalance[3] = {0.25f, 0.25f, 0.25f};
const float kOnes[3] = {1, 1, 1}, kZeros[3] = {0, 0, 0};

class CreativeFilters : public CreativeTest {
 protected:
  // Each test gets its own input and an empty output, so a test may change either without
  // affecting the others.
  Rec in_ = colourImage(96, 64);
  Rec out_{kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)};
};

}  // namespace

// Each entry's null text, and the planes, types and masks it cannot work
// on, refused before the output is written.
TEST_F(CreativeFilters, RefuseMissingAndUnsuitableRecords) {
  Rec one(kvKVPImageCreate(IMTYPE_16S, 96, 64, 1)), bytes(kvKVPImageCreate(IMTYPE_8U, 96, 64, 3));
  // One column short is enough to be refused, as a mask has to cover the whole image.
  Rec mask = byteMask(96, 64, 255), smallMask = byteMask(95, 64, 255);
  Rec wideMask(kvKVPImageCreate(IMTYPE_16S, 96, 64, 1));
  using Run = std::function<int(KVPImage*, KVPImage*)>;
  // The effects take different arguments, so each is wrapped to the same input and output pair and
  // one loop can run them all. The settings are large enough to ask for real work.
  const Run diffusion = [](KVPImage* i, KVPImage* o) { return kvDiffusion(nullptr, i, o, 0.5f, kBalance, 0, 0.5f); };
  const Run grain = [](KVPImage* i, KVPImage* o) { return kvAddGrain(nullptr, i, o, 0, 0.5f, 1.0f); };
  // The mask pointer is captured by value, as the returned function runs long after this parameter
  // is gone.
  const auto vignette = [](KVPImage* m) {
    return Run([m](KVPImage* i, KVPImage* o) { return kvVignette(nullptr, i, m, o, 0.5f); });
  };
  const auto filter = [](KVPImage* m) {
    return Run([m](KVPImage* i, KVPImage* o) { return kvColorFiltering(nullptr, i, o, m, kOnes, kZeros); });
  };
  // In the rows with a null input the text speaks of differing types, since that one check covers
  // missing records too.
  const struct {
    const char* what;
    Run run;
    KVPImage* in;
    const char* text;
  } cases[] = {
      {"diffusion null", diffusion, nullptr, "kvDiffusion - in_p->type != out_p->type"},
      {"diffusion one plane", diffusion, one.get(), "kvDiffusion - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
      {"vignette null", vignette(mask.get()), nullptr, "kvVignettekvVignette - in_p->type != out_p->type"},
      {"vignette bytes", vignette(mask.get()), bytes.get(),
       "kvVignettekvVignette - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
      {"vignette no mask", vignette(nullptr), in_.get(),
       "kvVignettekvVignette - !mask_p || mask_p->type != IMTYPE_8U || mask smaller than in_p"},
      {"vignette small mask", vignette(smallMask.get()), in_.get(),
       "kvVignettekvVignette - !mask_p || mask_p->type != IMTYPE_8U || mask smaller than in_p"},
      {"grain null", grain, nullptr, " kvAddGrainkvAddGrain - in_p->type != out_p->type"},
      {"grain one plane", grain, one.get(), " kvAddGrainkvAddGrain - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
      {"filter null", filter(nullptr), nullptr, "kvColorFilteringkvColorFiltering - in_p->type != out_p->type"},
      {"filter 16-bit mask", filter(wideMask.get()), in_.get(),
       "kvColorFilteringkvColorFiltering - mask_p->type != IMTYPE_8U || mask smaller than in_p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new 0 x 0 record for each case; its width stays 0 only if the refusal comes before the
    // output is allocated.
    Rec fresh(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    clearErrMsg();
    EXPECT_EQ(c.run(c.in, fresh.get()), -6);
    EXPECT_EQ(std::string(getErrMsg()).rfind(std::string(c.text) + "TIME END: ", 0), 0u) << getErrMsg();
    EXPECT_EQ(fresh->width, 0) << "untouched";
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

TEST_F(CreativeFilters, DiffusionGeometry) {
  // sqrt(4000 · 3000) = 3464.1, and 3464.1 / 50 · 0.1 = 6.928 is the blur wanted at full size.
  // Reducing the plane by 3 / 6.928 = 0.433 lets a sigma of 3 do the same work on fewer pixels.
  const KvDiffusionBlur blur = diffusionBlur(4000, 3000, 1, 0.1f);
  EXPECT_NEAR(blur.s, 6.928f, 1e-3);
  EXPECT_NEAR(blur.f, 0.433f, 1e-3);
  EXPECT_FLOAT_EQ(blur.sigma, 3.0f);
}

// Small sizes or amounts give the copy; amount 1 gives the blur alone, and
// 0.5 mixes the input in at 128 / 255; balance 0.25 bends nothing, so the
// blur is a plain Gaussian one.
TEST_F(CreativeFilters, DiffusionCopiesBlursAndMixes) {
  // One pair has a tiny size and the other a tiny amount, so each is shown to give the copy by
  // itself.
  for (const auto& sa : {std::make_pair(0.005f, 0.5f), std::make_pair(0.5f, 0.005f)}) {
    ASSERT_EQ(kvDiffusion(nullptr, in_.get(), out_.get(), sa.first, kBalance, 0, sa.second), 1) << getErrMsg();
    EXPECT_TRUE(samePlanes(in_.get(), out_.get()));
  }
  // sqrt(96 x 64) = 78, so size 1 gives sigma 1.56 on the full plane.
  Rec blurred(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)), mixed(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  // Amount 1 keeps none of the input, so this record can be compared with OpenCV's blur and then
  // serve as the second term of the mix.
  ASSERT_EQ(kvDiffusion(nullptr, in_.get(), blurred.get(), 1.0f, kBalance, 0, 1.0f), 1) << getErrMsg();
  ASSERT_EQ(kvDiffusion(nullptr, in_.get(), mixed.get(), 1.0f, kBalance, 0, 0.5f), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) {
    cv::Mat plain;
    // A size of (0, 0) lets OpenCV take the kernel's extent from sigma. One step of difference is
    // allowed for rounding.
    cv::GaussianBlur(planeOf(in_.get(), k), plain, cv::Size(0, 0), 78.0 / 50, 78.0 / 50, cv::BORDER_REFLECT_101);
    EXPECT_LE(cv::norm(plain, planeOf(blurred.get(), k), cv::NORM_INF), 1.0) << k;
    const cv::Mat a = planeOf(in_.get(), k), b = planeOf(blurred.get(), k), m = planeOf(mixed.get(), k);
    // Samples a 10 x 20 grid in each plane. The match is exact: the input weighs 128 and the blur
    // 127 of 255, and the sum is rounded.
    for (int y = 0; y < a.rows; y += 7)
      for (int x = 0; x < a.cols; x += 5)
        ASSERT_EQ(m.at<short>(y, x), cvRound((a.at<short>(y, x) * 128.0f + b.at<short>(y, x) * 127.0f) * (1.0f / 255.0f)));
  }
  const float bright[3] = {1.0f, 1.0f, 1.0f};
  // The size and amount are those of the pure blur above, so any difference comes from the balance
  // alone.
  ASSERT_EQ(kvDiffusion(nullptr, in_.get(), mixed.get(), 1.0f, bright, 0, 1.0f), 1);
  EXPECT_GT(maxDiff(blurred.get(), mixed.get(), 0), 100.0) << "another balance bends the planes";
}

// An unguarded step: the flag stays as found; a stop ends it with 0 and
// neither the span's end call nor the TIME END line.
TEST_F(CreativeFilters, DiffusionLeavesTheFlagAndStops) {
  // Set before the call: an effect that tested the flag would refuse here, and one that released
  // it would leave 0.
  kvBusyFlag = 1;
  ASSERT_EQ(kvDiffusion(nullptr, in_.get(), out_.get(), 1.0f, kBalance, 0, 0.7f), 1) << getErrMsg();
  EXPECT_EQ(kvBusyFlag.load(), 1);
  kvBusyFlag = 0;
  clearErrMsg();
  KVProgress stop{1000, 1000, stopNow, this, 0};
  EXPECT_EQ(kvDiffusion(&stop, in_.get(), out_.get(), 1.0f, kBalance, 0, 0.7f), 0);
  EXPECT_EQ(stop.current, 1000);
  EXPECT_EQ(std::string(getErrMsg()).find("TIME END"), std::string::npos) << getErrMsg();
  // Run again to the end, because the stopped call may have left the output incomplete and the
  // comparison below needs a finished one.
  ASSERT_EQ(kvDiffusion(nullptr, in_.get(), out_.get(), 1.0f, kBalance, 0, 0.7f), 1);
  int calls = 0;
  KVProgress counted{1000, 1000, countCalls, &calls, 0};
  // colourImage has no random part, so this equals in_ and the result in place must match the
  // earlier one exactly.
  Rec io = colourImage(96, 64);
  ASSERT_EQ(kvDiffusion(&counted, io.get(), io.get(), 1.0f, kBalance, 0, 0.7f), 1);
  EXPECT_EQ(calls, 1 + 3 + 1) << "set, a step per plane, done";
  EXPECT_TRUE(samePlanes(io.get(), out_.get())) << "in place, as into a second record";
}

TEST_F(CreativeFilters, VignetteDarkensByTheMask) {
  // Three bands across: columns 0 to 47 full, 48 to 89 untouched at 0, and 90 to 95 at 51, which
  // is 255 / 5.
  Rec mask = byteMask(96, 64, 0);
  planeOf8(mask.get())(cv::Rect(0, 0, 48, 64)).setTo(255);
  planeOf8(mask.get())(cv::Rect(90, 0, 6, 64)).setTo(51);  // a fifth
  ASSERT_EQ(kvVignette(nullptr, in_.get(), mask.get(), out_.get(), 0.5f), 1) << getErrMsg();
  // On the 16-bit scale 65535: a fifth of the mask at half strength takes
  // 6553.5 off.
  const short v = planeOf(in_.get(), 1).at<short>(10, 93);
  // Makes sure the pixel does not reach 0, or the difference would be smaller than 6553.5. Here it
  // is 19375 + 1406 + 3000 = 23781, so about 17227 remains.
  ASSERT_GT(v, 6554);
  EXPECT_NEAR(planeOf(out_.get(), 1).at<short>(10, 93), v - 6553.5, 0.6);
  for (int k = 0; k < 3; ++k) {
    // Half of 65535 is 32767.5, more than the largest 16-bit sample, so every value ends at the
    // lower limit 0.
    EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), k)(cv::Rect(0, 0, 48, 64))), 0) << "0.5 x 255 takes all to 0";
    // Where the mask is 0 the samples must come through exactly, without a rounding step.
    EXPECT_EQ(cv::norm(planeOf(out_.get(), k)(cv::Rect(48, 0, 42, 64)), planeOf(in_.get(), k)(cv::Rect(48, 0, 42, 64)),
                       cv::NORM_INF),
              0.0);
  }
}

TEST_F(CreativeFilters, GrainIsRepeatableAndColourless) {
  Rec second(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(kvAddGrain(nullptr, in_.get(), out_.get(), 0, 0.01f, 2.0f), 1);
  EXPECT_TRUE(samePlanes(in_.get(), out_.get())) << "amount 0.01: the copy";
  ASSERT_EQ(kvAddGrain(nullptr, in_.get(), out_.get(), 0, 0.6f, 2.0f), 1) << getErrMsg();
  ASSERT_EQ(kvAddGrain(nullptr, in_.get(), second.get(), 0, 0.6f, 2.0f), 1);
  EXPECT_TRUE(samePlanes(out_.get(), second.get())) << "the same grain on every call";
  // Shows that there is grain at all; two untouched copies would also be equal to each other.
  EXPECT_GT(maxDiff(in_.get(), out_.get(), 0), 500.0);
  // The same noise in each plane: the change is equal where nothing clips.
  cv::Mat d0, d2;
  // The difference is taken in 32 bits, since two 16-bit samples can lie further apart than a
  // 16-bit result can hold.
  cv::subtract(planeOf(out_.get(), 0), planeOf(in_.get(), 0), d0, cv::noArray(), CV_32S);
  cv::subtract(planeOf(out_.get(), 2), planeOf(in_.get(), 2), d2, cv::noArray(), CV_32S);
  // One step is allowed because each plane rounds its own sum of sample and noise.
  EXPECT_LE(cv::norm(d0(cv::Rect(0, 0, 20, 20)), d2(cv::Rect(0, 0, 20, 20)), cv::NORM_INF), 1.0);
}

// The noise tile is blurred only above a grain size of 0.6 at the record's
// decimation: unblurred, neighbouring pixels differ about as much as
// independent draws (by sqrt(2) of the deviation).
TEST_F(CreativeFilters, GrainBlurStartsAboveSizeZeroPointSix) {
  // A flat mid-range grey: whatever varies in the output is the grain, with equal room above and
  // below before clipping.
  Rec grey = makeRecord(200, 200, 3, [](int, int, int) { return 16384; });
  // The size that counts is size / dec: 1.2 / 2 = 0.6 stays unblurred, while 1.4 / 2 = 0.7 is
  // blurred, the same as at full size.
  const struct {
    float size;
    int dec;
    bool blurred;
  } cases[] = {{0.6f, 1, false}, {0.7f, 1, true}, {1.2f, 2, false}, {1.4f, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Only the stated decimation changes; the record itself stays 200 x 200, so all cases measure
    // the same number of pixels.
    grey->origImInfo = KVROI{c.dec, 0, 0, 200 * c.dec, 200 * c.dec};
    ASSERT_EQ(kvAddGrain(nullptr, grey.get(), out_.get(), 0, 1.0f, c.size), 1) << getErrMsg();
    cv::Mat g, dx;
    planeOf(out_.get(), 1).convertTo(g, CV_32F);
    cv::Mat inner = g(cv::Rect(20, 20, 160, 160));
    // Subtracts each pixel from its right-hand neighbour. For a correlation r between neighbours
    // the deviation of this difference is sqrt(2 · (1 - r)) times that of the grain.
    cv::subtract(inner.colRange(1, inner.cols), inner.colRange(0, inner.cols - 1), dx);
    cv::Scalar mean, sd, dmean, dsd;
    cv::meanStdDev(inner, mean, sd);
    cv::meanStdDev(dx, dmean, dsd);
    // Independent neighbours give about 1.41. A ratio below 0.9 needs a correlation above about
    // 0.6, which the blur brings.
    const double ratio = dsd[0] / sd[0];
    if (c.blurred)
      EXPECT_LT(ratio, 0.9);
    else
      EXPECT_NEAR(ratio, std::sqrt(2.0), 0.15);
  }
}

// A grain size whose overlap (2n + 4, n = trunc(4s + 0.5)) reaches the
// inner tile is refused by the tiler: its text and -6.
TEST_F(CreativeFilters, GrainTooLargeForTheTile) {
  clearErrMsg();
  // Size 16 gives n = 64 and an overlap of 132. The 15.5 tried afterwards gives n = 62 and 128,
  // which still fits, so the limit is held from both sides.
  EXPECT_EQ(kvAddGrain(nullptr, in_.get(), out_.get(), 0, 0.5f, 16.0f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("CBlockProcP1::init - overlap >= blockW - 2*border"), std::string::npos)
      << getErrMsg();
  EXPECT_EQ(kvAddGrain(nullptr, in_.get(), out_.get(), 0, 0.5f, 15.5f), 1) << getErrMsg();
}

TEST_F(CreativeFilters, ColourFilterGainLevelAndMask) {
  int calls = 0;
  KVProgress prog{1000, 1000, countCalls, &calls, 0};
  ASSERT_EQ(kvColorFiltering(&prog, in_.get(), out_.get(), nullptr, kOnes, kZeros), 1) << getErrMsg();
  EXPECT_TRUE(samePlanes(in_.get(), out_.get())) << "gain 1, level 0: the input";
  EXPECT_EQ(calls, 1 + 3 + 1);
  // Gain 0 removes the image and level 1 adds full scale, so each sample must be 32767.
  ASSERT_EQ(kvColorFiltering(nullptr, in_.get(), out_.get(), nullptr, kZeros, kOnes), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), k) != 32767), 0) << "white";
  Rec mask = byteMask(96, 64, 0);
  planeOf8(mask.get())(cv::Rect(0, 0, 10, 64)).setTo(255);
  // The level is a fraction of 32767, so 0.1 adds 3276.7, while gain 0.5 halves plane 0. Plane 1
  // keeps its values even under the mask.
  const float gain[3] = {0.5f, 1.0f, 1.0f}, level[3] = {0.0f, 0.0f, 0.1f};
  ASSERT_EQ(kvColorFiltering(nullptr, in_.get(), out_.get(), mask.get(), gain, level), 1);
  const cv::Rect unmasked(10, 0, 86, 64);
  // Outside the mask all planes must be exactly the input, whatever the gain and level.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(cv::norm(planeOf(out_.get(), k)(unmasked), planeOf(in_.get(), k)(unmasked), cv::NORM_INF), 0.0);
  // Column 5 lies under the full mask. The input is 1041 + 703 = 1744 there, so 872 is expected;
  // plane 2 holds 7744 and becomes 11021.
  EXPECT_EQ(planeOf(out_.get(), 0).at<short>(5, 5), cvRound(planeOf(in_.get(), 0).at<short>(5, 5) * 0.5f));
  EXPECT_EQ(planeOf(out_.get(), 2).at<short>(5, 5), cvRound(planeOf(in_.get(), 2).at<short>(5, 5) + 3276.7f));

  KVProgress stop{1000, 1000, stopNow, this, 0};
  EXPECT_EQ(kvColorFiltering(&stop, in_.get(), out_.get(), nullptr, kOnes, kZeros), 0);
  // A stopped run has to give up the flag, or the next guarded effect would find it taken.
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

namespace {
// The hue of a pixel in degrees, through the library's own RGB -> HSV.
double hueDegrees(const KVPImage* rgb, int x, int y) {
  std::vector<cv::Mat> planes;
  // Cloned because the conversion writes its result over the same planes; without the copy the
  // caller's record would be turned into HSV.
  for (int k = 0; k < 3; ++k) planes.push_back(planeOf(rgb, k).clone());
  convertColorSpace(planes, planes, true, KV_CC_RGB2HSV);
  // The hue comes back as a 16-bit sample in which 32767 stands for the full circle of 360
  // degrees.
  return planes[0].at<short>(y, x) * 360.0 / 32767.0;
}
}  // namespace

// A fixed turn of every hue by 330 degrees (30 back): red goes towards
// magenta, a second run turns 60 back in all, grey stays grey.
TEST_F(CreativeFilters, DehazeTurnsTheHue) {
  // The mask must be present, as its absence is refused below, yet with zeros everywhere the full
  // turn is still made.
  Rec mask = byteMask(8, 4, 0);
  // Columns 0 to 3 are pure red, hue 0, and columns 4 to 7 are grey, which has no hue to turn.
  Rec img = makeRecord(8, 4, 3, [](int x, int, int k) {
    if (x < 4) return k == 0 ? 32767 : 0;  // red
    return 12000;                          // grey
  });
  Rec once(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)), twice(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(kvDehaze(nullptr, img.get(), once.get(), mask.get()), 1) << getErrMsg();
  EXPECT_NEAR(hueDegrees(once.get(), 1, 1), 330.0, 0.2);
  EXPECT_NEAR(planeOf(once.get(), 0).at<short>(1, 1), 32767, 2);
  EXPECT_NEAR(planeOf(once.get(), 1).at<short>(1, 1), 0, 2);
  // At 330 degrees red stays full, green is 0 and blue has risen by 30 / 60 of the way, half of
  // 32767.
  EXPECT_NEAR(planeOf(once.get(), 2).at<short>(1, 1), 16384, 8) << "half way from red to magenta";
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(planeOf(once.get(), k).at<short>(2, 6), 12000, 2) << "grey";
  // Fed with the first result, so the turn adds up: 360 - 30 - 30 = 300.
  ASSERT_EQ(kvDehaze(nullptr, once.get(), twice.get(), mask.get()), 1) << getErrMsg();
  EXPECT_NEAR(hueDegrees(twice.get(), 1, 1), 300.0, 0.3) << "60 degrees back";

  const struct {
    const char* what;
    KVPImage *in, *mask;
    const char* text;
  } refused[] = {
      {"no mask", img.get(), nullptr, "kvDehazekvDehaze - !in_p || !out_p || !mask_p"},
      {"no input", nullptr, mask.get(), "kvDehazekvDehaze - !in_p || !out_p || !mask_p"},
      {"one plane", mask.get(), mask.get(), "kvDehazekvDehaze - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    Rec fresh(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    clearErrMsg();
    EXPECT_EQ(kvDehaze(nullptr, c.in, fresh.get(), c.mask), -6);
    // The log was cleared just before, so the refusal must be the first text in it and run
    // straight into the end line.
    EXPECT_EQ(std::string(getErrMsg()).rfind(std::string(c.text) + "TIME END: ", 0), 0u) << getErrMsg();
    EXPECT_EQ(fresh->width, 0) << "untouched";
  }
}
