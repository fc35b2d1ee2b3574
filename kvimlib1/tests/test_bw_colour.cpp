// The black-and-white steps chosen by the photograph's colours: six hue
// ranges, the coloured filter and the colour brought back in a mask.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

constexpr int W = 64, H = 16;

// A grey working image: hue 0, saturation 0, value v.
Rec greyWorking(int v) { return makeRecord(W, H, 3, [v](int, int, int k) { return k == 2 ? v : 0; }); }

// The photograph's working image: four bands of 16 columns with these hues,
// fully saturated and bright.
Rec bandedReference(int h0, int h1, int h2, int h3) {
  return makeRecord(W, H, 3, [=](int x, int, int k) {
    if (k > 0) return 32767;
    const int hues[4] = {h0, h1, h2, h3};
    return hues[x / 16];
  });
}

Rec byteMask(int w, int h, int value) {
  Rec m(kvKVPImageCreate(IMTYPE_8U, w, h, 1));
  planeOf8(m.get()).setTo(value);
  return m;
}

bool samePlanes(const KVPImage* a, const KVPImage* b) {
  for (int k = 0; k < 3; ++k)
    if (cv::norm(planeOf(a, k), planeOf(b, k), cv::NORM_INF) != 0) return false;
  return true;
}

short valueAt(const KVPImage* r, int x) { return planeOf(r, 2).at<short>(H / 2, x); }

int stopAll(int, int, void*) { return 0; }

const float kNoAmounts[6] = {0, 0, 0, 0, 0, 0};
const float kCentres[6] = {0, 5461, 10922, 16383, 21844, 27305};
const float kWidths[6] = {1500, 1500, 1500, 1500, 1500, 1500};

class BWColour : public CreativeTest {
 protected:
  Rec in_ = greyWorking(16000);
  Rec ref_ = bandedReference(200, 32600, 16000, 8000);
  Rec out_{kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)};
};

}  // namespace

// The shared checks, then the records each step reads: missing, of another
// form or smaller than the input, refused before the output is written.
TEST_F(BWColour, RefuseMissingAndUnsuitableRecords) {
  Rec onePlane(kvKVPImageCreate(IMTYPE_16S, W, H, 1)), smallRef = makeRecord(W - 1, H, 3, [](int, int, int) { return 0; });
  Rec mask = byteMask(W, H, 0), smallMask = byteMask(W, H - 1, 0), mask16(kvKVPImageCreate(IMTYPE_16S, W, H, 1));
  using Run = std::function<int(KVPImage*, KVPImage*)>;  // input, the record the step reads
  const Run six = [&](KVPImage* i, KVPImage* r) {
    return kvBW6ColorChannelAdjust(nullptr, i, out_.get(), r, 0, kNoAmounts, kCentres, kWidths);
  };
  const Run filter = [&](KVPImage* i, KVPImage* r) { return kvBWColorFilter(nullptr, i, out_.get(), r, 0, 0.5f); };
  const auto scMask = [&](KVPImage* m) {
    return Run([&, m](KVPImage* i, KVPImage* c) { return kvBWSCAdjust(nullptr, i, out_.get(), m, c, false); });
  };
  const std::string refText = "!ref_p || ref_p->type != 16S || ref_p->numPlane != 3 || ref_p smaller than in_p";
  const std::string colourText =
      "!color_p || color_p->type != 16S || color_p->numPlane != 3 || color_p smaller than in_p";
  const std::string maskText = "!mask_p || mask_p->type != 8U || mask_p->numPlane != 1";
  const struct {
    const char* name;
    Run run;
    KVPImage *in, *record;
    std::string text;
  } cases[] = {
      {"kvBW6ColorChannelAdjust", six, nullptr, ref_.get(), "in_p->type != out_p->type"},
      {"kvBW6ColorChannelAdjust", six, onePlane.get(), ref_.get(), "in_p->numPlane != 3"},
      {"kvBW6ColorChannelAdjust", six, in_.get(), nullptr, refText},
      {"kvBW6ColorChannelAdjust", six, in_.get(), smallRef.get(), refText},
      {"kvBW6ColorChannelAdjust", six, in_.get(), onePlane.get(), refText},
      {"kvBWColorFilter", filter, nullptr, ref_.get(), "in_p->type != out_p->type"},
      {"kvBWColorFilter", filter, in_.get(), nullptr, refText},
      {"kvBWColorFilter", filter, in_.get(), smallRef.get(), refText},
      {"kvBWSCAdjust", scMask(mask.get()), nullptr, ref_.get(), "in_p->type != out_p->type"},
      {"kvBWSCAdjust", scMask(mask.get()), in_.get(), nullptr, colourText},
      {"kvBWSCAdjust", scMask(mask.get()), in_.get(), smallRef.get(), colourText},
      {"kvBWSCAdjust", scMask(nullptr), in_.get(), ref_.get(), maskText},
      {"kvBWSCAdjust", scMask(mask16.get()), in_.get(), ref_.get(), maskText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    clearErrMsg();
    EXPECT_EQ(c.run(c.in, c.record), -6);
    EXPECT_EQ(std::string(getErrMsg()).rfind(std::string(c.name) + c.name + " TERR -(char*): " + c.text + "\nTIME END: ", 0),
              0u)
        << getErrMsg();
    EXPECT_EQ(out_->width, 0) << "untouched";
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  // A mask that does not cover the image: the region copy fails after the
  // clone, and its failure is not taken for a result.
  clearErrMsg();
  EXPECT_EQ(kvBWSCAdjust(nullptr, in_.get(), out_.get(), smallMask.get(), ref_.get(), false), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvBWSCAdjust TERR -(char*): 1 != kvKVPImageROIcopy(mask_p, &roi, &maskROI)"),
            std::string::npos)
      << getErrMsg();
}

TEST_F(BWColour, SixRangesSkipSmallAmountsAndWrapRound) {
  const float small[6] = {0.01f, -0.01f, 0.005f, -0.002f, 0, 0.01f};
  ASSERT_EQ(kvBW6ColorChannelAdjust(nullptr, in_.get(), out_.get(), ref_.get(), 0, small, kCentres, kWidths), 1)
      << getErrMsg();
  EXPECT_TRUE(samePlanes(in_.get(), out_.get())) << "amounts within 0.01: the copy";

  // A range centred just below the top of the hue scale takes the hues just
  // above 0 (the short way round) as well as its own, and leaves the others.
  const float amounts[6] = {0.8f, 0, 0, 0, 0, 0}, centres[6] = {32700, 0, 0, 0, 0, 0};
  ASSERT_EQ(kvBW6ColorChannelAdjust(nullptr, in_.get(), out_.get(), ref_.get(), 0, amounts, centres, kWidths), 1);
  EXPECT_GT(valueAt(out_.get(), 8), 16000 * 1.7) << "hue 200";
  EXPECT_GT(valueAt(out_.get(), 24), 16000 * 1.7) << "hue 32600";
  EXPECT_EQ(valueAt(out_.get(), 40), 16000) << "hue 16000";
  EXPECT_EQ(valueAt(out_.get(), 56), 16000) << "hue 8000";
  EXPECT_TRUE(cv::norm(planeOf(in_.get(), 0), planeOf(out_.get(), 0), cv::NORM_INF) == 0) << "hue kept";

  // Darkening, and the fifth argument read nowhere.
  const float darker[6] = {0, 0, 0, -0.5f, 0, 0};
  Rec other(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(kvBW6ColorChannelAdjust(nullptr, in_.get(), out_.get(), ref_.get(), 0, darker, kCentres, kWidths), 1);
  ASSERT_EQ(kvBW6ColorChannelAdjust(nullptr, in_.get(), other.get(), ref_.get(), -12345, darker, kCentres, kWidths), 1);
  // Hue 16000 lies 383 from the centre 16383: selected by exp(-383² / (2 x 1500²)).
  EXPECT_NEAR(valueAt(out_.get(), 40), 16000 / (1 + 0.5 * std::exp(-383.0 * 383 / (2.0 * 1500 * 1500))), 30);
  EXPECT_EQ(valueAt(out_.get(), 8), 16000) << "hue 200 is far from it";
  EXPECT_TRUE(samePlanes(out_.get(), other.get()));
}

TEST_F(BWColour, ColourFilterLightensItsHueAndDarkensTheOpposite) {
  for (float s : {0.01f, 0.0f, -0.5f}) {
    ASSERT_EQ(kvBWColorFilter(nullptr, in_.get(), out_.get(), ref_.get(), 0, s), 1) << getErrMsg();
    EXPECT_TRUE(samePlanes(in_.get(), out_.get())) << s;
  }
  ASSERT_EQ(kvBWColorFilter(nullptr, in_.get(), out_.get(), ref_.get(), 0, 0.5f), 1) << getErrMsg();
  EXPECT_GT(valueAt(out_.get(), 8), 16000 * 1.4) << "red";
  EXPECT_LT(valueAt(out_.get(), 40), 16000 / 1.4) << "cyan";
}

TEST_F(BWColour, ColourBackInsideTheMask) {
  // The photograph's colour record: hue 5000, saturation 20000, value 30000.
  Rec colour = makeRecord(W, H, 3, [](int, int, int k) { return k == 0 ? 5000 : k == 1 ? 20000 : 30000; });
  Rec zeros = byteMask(W, H, 0);
  ASSERT_EQ(kvBWSCAdjust(nullptr, in_.get(), out_.get(), zeros.get(), colour.get(), false), 1) << getErrMsg();
  EXPECT_TRUE(samePlanes(in_.get(), out_.get())) << "an empty mask: the copy";

  int calls = 0;
  KVProgress stop{100, 100, stopAll, &calls, 0};
  ASSERT_EQ(kvBWSCAdjust(&stop, in_.get(), out_.get(), zeros.get(), colour.get(), true), 1) << "no cancel";
  EXPECT_EQ(stop.current, 100);
  EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), 2) != 30000), 0) << "the colour's value";
  EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), 1) != cvRound(32640.0 * 20000 / 32767)), 0) << "32640 / 32767 of it";
  EXPECT_TRUE(cv::norm(planeOf(in_.get(), 0), planeOf(out_.get(), 0), cv::NORM_INF) == 0) << "hue kept";

  // A half-scale preview of the right half of a full-size image: the mask's
  // part under it, reduced. The full mask is set on its left half only.
  Rec full = byteMask(4 * W, 2 * H, 0);
  planeOf8(full.get())(cv::Rect(0, 0, 2 * W + W / 2, 2 * H)).setTo(255);
  in_->origImInfo = KVROI{2, 2 * W, 0, 4 * W, 2 * H};
  ASSERT_EQ(kvBWSCAdjust(nullptr, in_.get(), out_.get(), full.get(), colour.get(), false), 1) << getErrMsg();
  EXPECT_EQ(valueAt(out_.get(), 4), 30000) << "under the set part";
  EXPECT_EQ(valueAt(out_.get(), W - 4), 16000) << "under the clear part";
  EXPECT_EQ(planeOf(out_.get(), 1).at<short>(2, W - 4), 0);
}

// The colour steps are never cancelled: a callback that asks to stop does
// not change the result.
TEST_F(BWColour, AStopRequestIsNotACancel) {
  const float amounts[6] = {0.5f, 0, 0, 0, 0, 0};
  KVProgress stop{100, 100, stopAll, nullptr, 0};
  EXPECT_EQ(kvBW6ColorChannelAdjust(&stop, in_.get(), out_.get(), ref_.get(), 0, amounts, kCentres, kWidths), 1);
  EXPECT_EQ(kvBWColorFilter(&stop, in_.get(), out_.get(), ref_.get(), 0, 0.5f), 1);
  EXPECT_EQ(kvBusyFlag.load(), 0);
}
