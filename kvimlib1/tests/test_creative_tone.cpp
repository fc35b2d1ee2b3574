// The creative tone effects: brightness-contrast, the luma and chroma
// adjustment and the adaptive exposure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

class CreativeTone : public CreativeTest {
 protected:
  Rec out_{emptyRecord()};
};

// A smooth colour ramp with a dark left edge: red across, green down, blue
// their mix, all within 2000..30000.
Rec colourRamp(int w, int h) {
  return makeRecord(w, h, 3, [&](int x, int y, int k) {
    const int r = 2000 + 28000 * x / (w - 1), g = 2000 + 28000 * y / (h - 1);
    return k == 0 ? r : k == 1 ? g : (r + g) / 2;
  });
}

int maxAbsDiff(const KVPImage* a, const KVPImage* b) {
  int m = 0;
  for (int k = 0; k < a->numPlane; ++k) {
    cv::Mat d;
    cv::absdiff(planeOf(a, k), planeOf(b, k), d);
    double v = 0;
    cv::minMaxLoc(d, nullptr, &v);
    m = std::max(m, (int)v);
  }
  return m;
}

std::vector<cv::Mat> hlsOf(const KVPImage* img) {
  std::vector<cv::Mat> planes;
  for (int k = 0; k < 3; ++k) planes.push_back(planeOf(img, k).clone());
  convertColorSpace(planes, planes, true, KV_CC_RGB2HLS);
  return planes;
}

}  // namespace

// ---- brightness-contrast ------------------------------------------------------

TEST_F(CreativeTone, BrightnessContrastCases) {
  Rec in = makeRecord(400, 380, 3, [](int x, int y, int k) { return (x * 97 + y * 31 + k * 5000) % 32768; });
  const struct {
    const char* name;
    float gain, offset;
    std::function<int(int)> want;  // of the input sample; -1: any
    int calls;                     // progress callbacks; -1: more than one
  } cases[] = {
      // Neutral: the copy and the closing done() alone, no tile reported.
      {"neutral", 1.0f, 0.0f, [](int v) { return v; }, 1},
      {"neutral at the bounds", 1.00001f, -0.00001f, [](int v) { return v; }, 1},
      {"gain 2 saturates", 2.0f, 0.0f, [](int v) { return std::min(2 * v, 32767); }, -1},
      {"offset -0.5 goes below 0", 1.0f, -0.5f, [](int v) { return v - 16384; }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StopAt cb;
    KVProgress rec = cb.record();
    ASSERT_EQ(kvBrightnessContrast(&rec, in.get(), out_.get(), c.gain, c.offset), 1) << getErrMsg();
    if (c.calls > 0) {
      EXPECT_EQ(cb.calls, c.calls);
    } else {
      // 400 x 380 gives 2 x 2 tiles per plane, 12 in all.
      EXPECT_EQ(cb.calls, 1 + 12 + 1);
    }
    EXPECT_EQ(rec.current, 1000);
    int worst = 0;
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 380; y += 7)
        for (int x = 0; x < 400; x += 3)
          worst = std::max(worst, std::abs(planeOf(out_.get(), k).at<short>(y, x) -
                                           c.want(planeOf(in.get(), k).at<short>(y, x))));
    EXPECT_LE(worst, 1);
  }
  // A NaN gain is not neutral: it runs (and writes what the tiles make of it).
  ASSERT_EQ(kvBrightnessContrast(nullptr, in.get(), out_.get(), NAN, 0.0f), 1);
  EXPECT_FALSE(sameImage(in.get(), out_.get()));
}

TEST_F(CreativeTone, BrightnessContrastAnyPlaneCountAndAnEightBitInput) {
  Rec one = makeRecord(40, 30, 1, [](int x, int, int) { return 1000 * (x % 8); });
  Rec four = makeRecord(40, 30, 4, [](int x, int y, int k) { return 100 * (x + y) + k; });
  for (KVPImage* in : {one.get(), four.get()}) {
    Rec out = emptyRecord(in->numPlane);
    ASSERT_EQ(kvBrightnessContrast(nullptr, in, out.get(), 1.5f, 0.1f), 1) << getErrMsg();
    for (int k = 0; k < in->numPlane; ++k) {
      const int v = planeOf(in, k).at<short>(20, 13);
      EXPECT_NEAR(planeOf(out.get(), k).at<short>(20, 13), v * 1.5 + 3276.7, 1.0) << in->numPlane << " " << k;
    }
  }
  Rec grey8(kvKVPImageCreate(IMTYPE_8U, 8, 8, 3));
  EXPECT_EQ(kvBrightnessContrast(nullptr, grey8.get(), out_.get(), 2.0f, 0.0f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvBrightnessContrastkvBrightnessContrast - in_p->type != 16STIME END"),
            std::string::npos)
      << getErrMsg();
}

// The entries with the full cancellation exit: 0, the TIME END line, the
// flag clear, the record at its span end, and the next call runs.
TEST_F(CreativeTone, CancelAtTheFirstTileTakesTheFullExit) {
  Rec in = colourRamp(64, 48);
  const struct {
    const char* name;
    std::function<int(KVProgress*)> run;
  } cases[] = {
      {"kvBrightnessContrast", [&](KVProgress* p) { return kvBrightnessContrast(p, in.get(), out_.get(), 1.2f, 0); }},
      {"kvAdjustment",
       [&](KVProgress* p) { return kvAdjustment(p, in.get(), out_.get(), 1, 1.2f, 0, 0, 0, 0, 0, 0, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    StopAt cb;
    cb.stopAt = 2;  // set() is the first call, the first tile's progress the second
    KVProgress rec = cb.record();
    EXPECT_EQ(c.run(&rec), 0);
    EXPECT_EQ(cb.calls, 3) << "done() is called after the stop";
    EXPECT_TRUE(cb.busyWhileRunning);
    EXPECT_EQ(kvBusyFlag.load(), 0);
    EXPECT_EQ(rec.current, 1000);
    EXPECT_NE(std::string(getErrMsg()).find("TIME END: "), std::string::npos) << getErrMsg();
    EXPECT_EQ(c.run(nullptr), 1);
  }
}

// ---- adjustment ---------------------------------------------------------------

TEST_F(CreativeTone, AdjustmentLumaSteps) {
  Rec grey = photoRecord(96, 64, 1);
  ASSERT_TRUE(grey) << "the sample photograph cannot be read";
  Rec out2 = emptyRecord(1);
  // One plane: the chroma arguments are not read.
  ASSERT_EQ(kvAdjustment(nullptr, grey.get(), out_.get(), 0, 0.3f, 0.2f, 0, 0, 0, 0, 0, 0, 0), 1) << getErrMsg();
  ASSERT_EQ(kvAdjustment(nullptr, grey.get(), out2.get(), 0, 0.3f, 0.2f, 0, 0, 0.9f, -0.5f, 1.0f, 0.7f, 0.3f), 1);
  EXPECT_TRUE(sameImage(out_.get(), out2.get()));
  EXPECT_GT(cv::mean(planeOf(out_.get(), 0))[0], cv::mean(planeOf(grey.get(), 0))[0] + 1000) << "brighter midtones";

  const struct {
    const char* name;
    int linear;
    float brightness, contrast, shadows;
    int maxDiff;  // against the input
  } unchanged[] = {
      // Shadows alone do not start the curve; the tiles only round.
      {"curve: shadows alone", 0, 0, 0, 0.5f, 1},
      {"linear: neutral", 1, 1.0f, 0, 0.5f, 1},
  };
  for (const auto& c : unchanged) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kvAdjustment(nullptr, grey.get(), out_.get(), c.linear, c.brightness, c.contrast, c.shadows, 0, 0, 0, 0,
                           0, 0),
              1);
    EXPECT_LE(maxAbsDiff(grey.get(), out_.get()), c.maxDiff);
  }
  // Linear: the same gain and offset as brightness-contrast.
  ASSERT_EQ(kvAdjustment(nullptr, grey.get(), out_.get(), 1, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(kvBrightnessContrast(nullptr, grey.get(), out2.get(), 0.5f, 0.25f), 1);
  EXPECT_LE(maxAbsDiff(out_.get(), out2.get()), 1);
}

TEST_F(CreativeTone, AdjustmentColour) {
  Rec in = photoRecord(96, 64, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  // Neutral: not a copy (the tiles pass through YCbCr and polar chroma), but
  // within what the conversion pair itself loses: its four-digit constants
  // are inverse to within 2.3e-4 of full scale (7.5 units).
  ASSERT_EQ(kvAdjustment(nullptr, in.get(), out_.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1) << getErrMsg();
  EXPECT_GT(maxAbsDiff(in.get(), out_.get()), 0);
  EXPECT_LE(maxAbsDiff(in.get(), out_.get()), 8);

  // Saturation -1 leaves only the luma: the three planes agree.
  ASSERT_EQ(kvAdjustment(nullptr, in.get(), out_.get(), 0, 0, 0, 0, 0, -1.0f, 0, 0, 0, 0), 1);
  cv::Mat rg, gb;
  cv::absdiff(planeOf(out_.get(), 0), planeOf(out_.get(), 1), rg);
  cv::absdiff(planeOf(out_.get(), 1), planeOf(out_.get(), 2), gb);
  double worst = 0, worst2 = 0;
  cv::minMaxLoc(rg, nullptr, &worst);
  cv::minMaxLoc(gb, nullptr, &worst2);
  EXPECT_LE(std::max(worst, worst2), 2.0);

  // A tint towards red (angle 0.5 pi puts the cast on Cr).
  ASSERT_EQ(kvAdjustment(nullptr, in.get(), out_.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0.2f, 0.5f), 1);
  EXPECT_GT(cv::mean(planeOf(out_.get(), 0))[0], cv::mean(planeOf(in.get(), 0))[0] + 2000);
  EXPECT_LT(cv::mean(planeOf(out_.get(), 1))[0], cv::mean(planeOf(in.get(), 1))[0]);
}

TEST_F(CreativeTone, AdjustmentRefusals) {
  Rec two = makeRecord(16, 16, 2, [](int, int, int) { return 100; });
  Rec four = makeRecord(16, 16, 4, [](int, int, int) { return 100; });
  Rec grey8(kvKVPImageCreate(IMTYPE_8U, 16, 16, 3));
  const struct {
    KVPImage *in, *out;
    const char* text;
  } cases[] = {
      {two.get(), out_.get(), "CBlockProcKVP::init - in_p->numPlane != out_p->numPlane || in_p->numPlane != 1"},
      {four.get(), out_.get(), "CBlockProcKVP::init - in_p->numPlane != out_p->numPlane || in_p->numPlane != 1"},
      {two.get(), nullptr, "kvAdjustment - in_p->type != out_p->type"},
      {nullptr, out_.get(), "kvAdjustment - in_p->type != out_p->type"},
      {grey8.get(), out_.get(), "kvAdjustment - in_p->type != 16S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    clearErrMsg();
    EXPECT_EQ(kvAdjustment(nullptr, c.in, c.out, 0, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0), -6);
    EXPECT_NE(std::string(getErrMsg()).find(std::string(c.text) + "TIME END: "), std::string::npos) << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

// ---- adaptive exposure --------------------------------------------------------

TEST_F(CreativeTone, AdaptiveExposureShortFormIsTheLongFormWithItsFixedSettings) {
  Rec in = photoRecord(96, 64, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  Rec longOut = emptyRecord();
  ASSERT_EQ(kvAdaptiveExposure(nullptr, in.get(), out_.get(), 0.6f, 4, 1, 0, 0.02f, 0.02f, 0.3f), 1) << getErrMsg();
  ASSERT_EQ(kvAdaptiveExposure(nullptr, in.get(), longOut.get(), 0.6f, 4, 1, 0, 0.02f, 0.02f, 0.3f, 0, 0, 10.0f, 1.0f,
                               1.0f),
            1)
      << getErrMsg();
  EXPECT_TRUE(sameImage(out_.get(), longOut.get()));
  EXPECT_GT(maxAbsDiff(in.get(), out_.get()), 1000) << "the exposure changed the image";
  // Another count changes the result: the long form passes it on.
  ASSERT_EQ(kvAdaptiveExposure(nullptr, in.get(), longOut.get(), 0.6f, 4, 1, 0, 0.02f, 0.02f, 0.3f, 1, 0.5f, 4.0f,
                               1.0f, 1.0f),
            1);
  EXPECT_FALSE(sameImage(out_.get(), longOut.get()));
}

TEST_F(CreativeTone, AdaptiveExposureSaturation) {
  // A pale photograph, so a doubled saturation stays in range.
  Rec in = photoRecord(96, 64, 3);
  ASSERT_TRUE(in) << "the sample photograph cannot be read";
  for (int k = 0; k < 3; ++k) planeOf(in.get(), k).convertTo(planeOf(in.get(), k), CV_16S, 0.5, 8000);
  Rec base = emptyRecord();
  ASSERT_EQ(kvAdaptiveExposure(nullptr, in.get(), base.get(), 0.4f, 3, 1, 0, 0.02f, 0.02f, 0.0f), 1) << getErrMsg();
  const cv::Mat s0 = hlsOf(base.get())[2];
  const struct {
    float amount;
    double ratio;  // k / 64
  } cases[] = {{0.005f, 1.0}, {1.0f, 128 / 64.0}, {-1.0f, 32 / 64.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    ASSERT_EQ(kvAdaptiveExposure(nullptr, in.get(), out_.get(), 0.4f, 3, 1, 0, 0.02f, 0.02f, c.amount), 1);
    if (c.ratio == 1.0) {
      EXPECT_TRUE(sameImage(base.get(), out_.get()));
      continue;
    }
    const cv::Mat s = hlsOf(out_.get())[2];
    std::vector<double> ratios;
    for (int y = 0; y < s.rows; ++y)
      for (int x = 0; x < s.cols; ++x)
        if (s0.at<short>(y, x) > 3000) ratios.push_back((double)s.at<short>(y, x) / s0.at<short>(y, x));
    ASSERT_GT(ratios.size(), 500u);
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 2], c.ratio, 0.03);
  }
}

TEST_F(CreativeTone, AdaptiveExposureOnePlaneIgnoresTheSaturation) {
  Rec grey = photoRecord(96, 64, 1);
  ASSERT_TRUE(grey) << "the sample photograph cannot be read";
  Rec out2 = emptyRecord(1);
  ASSERT_EQ(kvAdaptiveExposure(nullptr, grey.get(), out_.get(), 0.6f, 4, 1, 0, 0.02f, 0.02f, 0.5f), 1) << getErrMsg();
  ASSERT_EQ(kvAdaptiveExposure(nullptr, grey.get(), out2.get(), 0.6f, 4, 1, 0, 0.02f, 0.02f, 0.0f), 1);
  EXPECT_TRUE(sameImage(out_.get(), out2.get()));
  EXPECT_GT(maxAbsDiff(grey.get(), out_.get()), 1000);
}

TEST_F(CreativeTone, AdaptiveExposureBlockSize) {
  const KVROI full{1, 0, 0, 4000, 3000}, preview{2, 0, 0, 4000, 3000};
  const struct {
    KVROI roi;
    float regions;
    int block;
  } cases[] = {
      {full, 10, 350},      // trunc(3501 / 10)
      {preview, 10, 175},   // trunc(3501 / 2 / 10)
      {full, 1000, 4},      // 3.501: the floor
      {full, 0, 4},         // no regions
      {full, -3, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvAdaptiveExposureBlock(c.roi, c.regions), c.block) << c.roi.dec << " " << c.regions;
}

TEST_F(CreativeTone, AdaptiveExposureCancelAndRefusals) {
  Rec in = colourRamp(40, 30);
  StopAt cb;
  cb.stopAt = 2;  // the progress after the local contrast
  KVProgress rec = cb.record();
  EXPECT_EQ(kvAdaptiveExposure(&rec, in.get(), out_.get(), 0.5f, 3, 1, 0, 0.02f, 0.02f, 0.2f), 0);
  EXPECT_EQ(cb.calls, 2) << "the short exit calls no done()";
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_EQ(rec.current, 1000);
  EXPECT_EQ(std::string(getErrMsg()).find("TIME END"), std::string::npos) << getErrMsg();

  Rec two = makeRecord(8, 8, 2, [](int, int, int) { return 100; });
  Rec four = makeRecord(8, 8, 4, [](int, int, int) { return 100; });
  out_.reset(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  for (KVPImage* bad : {two.get(), four.get()}) {
    clearErrMsg();
    EXPECT_EQ(kvAdaptiveExposure(nullptr, bad, out_.get(), 0.5f, 3, 1, 0, 0.02f, 0.02f, 0.2f), -6);
    EXPECT_EQ(std::string(getErrMsg()).rfind("kvAdaptiveExposurekvAdaptiveExposure TERR -(char*): in_p->numPlane != 1 "
                                             "&& in_p->numPlane != 3\nTIME END: ",
                                             0),
              0u)
        << getErrMsg();
    EXPECT_EQ(out_->width, 0) << "refused before the clone";
  }
  clearErrMsg();
  EXPECT_EQ(kvAdaptiveExposure(nullptr, in.get(), nullptr, 0.5f, 3, 1, 0, 0.02f, 0.02f, 0.2f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("TERR -(char*): in_p->type != out_p->type\n"), std::string::npos);
}

// ---- hue-selective HSV adjustment ----------------------------------------------

namespace {
// Left half a saturated green, right half a saturated blue, both at
// value 24000 over a floor of 4000.
Rec greenAndBlue(int w, int h) {
  return makeRecord(w, h, 3, [&](int x, int, int k) {
    const bool green = x < w / 2;
    return (green ? k == 1 : k == 2) ? 24000 : 4000;
  });
}
constexpr float kGreenHue = 32767.0f / 3.0f;

// The largest change of any plane inside the columns [x0, x1).
int maxChange(const KVPImage* a, const KVPImage* b, int x0, int x1) {
  int m = 0;
  for (int k = 0; k < 3; ++k) {
    cv::Mat d;
    cv::absdiff(planeOf(a, k).colRange(x0, x1), planeOf(b, k).colRange(x0, x1), d);
    double v = 0;
    cv::minMaxLoc(d, nullptr, &v);
    m = std::max(m, (int)v);
  }
  return m;
}
}  // namespace

TEST_F(CreativeTone, HLSAdjustChangesOnlyTheSelectedHue) {
  Rec in = greenAndBlue(96, 40);
  const struct {
    const char* name;
    float lightness, saturation, rotation;
    int result;
    bool changes;  // the green half changes
    int most;      // the largest change anywhere
  } cases[] = {
      {"neutral, rotation 1.5", 0.005f, -0.01f, 1.5f, 1, false, 0},
      {"neutral, rotation 359", 0.0f, 0.0f, 359.0f, 1, false, 0},
      // 2.5 degrees of a 20000 span of green, at most 2.5 / 60 of it, also
      // where the mask is partial.
      {"rotation 2.5 runs", 0.0f, 0.0f, 2.5f, 1, true, 900},
      {"value", 0.4f, 0.0f, 0.0f, 1, true, 32767},
      {"saturation", 0.0f, -0.5f, 0.0f, 1, true, 32767},
      {"hue 90", 0.0f, 0.0f, 90.0f, 1, true, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvHLSColorSpaceAdjust(nullptr, in.get(), out_.get(), kGreenHue, 1500.0f, c.lightness, c.saturation,
                                    c.rotation),
              c.result)
        << getErrMsg();
    if (!c.changes) {
      EXPECT_TRUE(sameImage(in.get(), out_.get()));
      continue;
    }
    // The blue half, beyond the smoothed mask's reach across the boundary,
    // keeps its colour within the HSV round trip.
    EXPECT_LE(maxChange(in.get(), out_.get(), 68, 96), 2);
    EXPECT_GT(maxChange(in.get(), out_.get(), 4, 30), 300);
    EXPECT_LE(maxChange(in.get(), out_.get(), 0, 96), c.most);
  }
}

TEST_F(CreativeTone, HLSAdjustMaskScale) {
  // Pure green at full value is a full selection, mask 255: the saturation
  // step takes the whole amount (S 1 -> 0.5, R and B rise to half of G).
  Rec in = makeRecord(32, 32, 3, [](int, int, int k) { return k == 1 ? 32767 : 0; });
  ASSERT_EQ(kvHLSColorSpaceAdjust(nullptr, in.get(), out_.get(), kGreenHue, 2000.0f, 0.0f, -1.0f, 0.0f), 1);
  EXPECT_NEAR(planeOf(out_.get(), 0).at<short>(16, 16), 16384, 3);
  EXPECT_NEAR(planeOf(out_.get(), 1).at<short>(16, 16), 32767, 1);

  // Green at V = 16000: selection 16000 >> 7 = 125, V8 = 125, mask 125 x 125
  // / 255 = 61; the value step reads 61 x 128 of 32767 of the amount.
  Rec dim = makeRecord(32, 32, 3, [](int, int, int k) { return k == 1 ? 16000 : 0; });
  ASSERT_EQ(kvHLSColorSpaceAdjust(nullptr, dim.get(), out_.get(), kGreenHue, 2000.0f, 0.5f, 0.0f, 0.0f), 1);
  EXPECT_NEAR(planeOf(out_.get(), 1).at<short>(16, 16), 16000 * (1.0 + 0.5 * 61 * 128 / 32767.0), 40);
  EXPECT_NEAR(planeOf(out_.get(), 0).at<short>(16, 16), 0, 3);
}

TEST_F(CreativeTone, HLSAdjustRefusals) {
  Rec one = makeRecord(1, 1, 3, [](int, int, int) { return 1000; });
  Rec wide = makeRecord(9, 1, 3, [](int, int, int) { return 1000; });
  Rec grey = makeRecord(8, 8, 1, [](int, int, int) { return 1000; });
  Rec four = makeRecord(8, 8, 4, [](int, int, int) { return 1000; });
  const struct {
    KVPImage *in, *out;
    const char* text;
  } cases[] = {
      {one.get(), out_.get(), "in_p->width < 2 || in_p->height < 2"},
      {wide.get(), out_.get(), "in_p->width < 2 || in_p->height < 2"},
      {grey.get(), out_.get(), "in_p->numPlane != 3"},
      {four.get(), out_.get(), "in_p->numPlane != 3"},
      {one.get(), nullptr, "in_p->type != out_p->type"},
  };
  for (const auto& c : cases) {
    clearErrMsg();
    EXPECT_EQ(kvHLSColorSpaceAdjust(nullptr, c.in, c.out, kGreenHue, 1500.0f, 0.5f, 0.5f, 0.0f), -6);
    EXPECT_EQ(std::string(getErrMsg()).rfind(std::string("kvHLSColorSpaceAdjustkvHLSColorSpaceAdjust TERR -(char*): ") +
                                                 c.text + "\nTIME END: ",
                                             0),
              0u)
        << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}
