// Mask adjustment: spread, tone and feather of an 8-bit mask.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "src/effecta.h"

using effecta::kvMaskAdjust;

namespace {

// The header wraps the image's own memory and row pitch without copying, so writes reach the image
// itself. It must not outlive the record or a call that gives the record new planes.
cv::Mat plane0(const KVPImage* r) { return cv::Mat(r->height, r->width, CV_8UC1, r->plane[0], (size_t)r->pitch); }

// A full-size mask: a bright disc on black.
Rec discMask(int w, int h) {
  // The disc's radius is a quarter of the shorter side: 75 about (200, 150) for a 400 x 300 mask.
  // Its value of 230 stays below 255, so a stage that brightens it would show instead of being
  // lost in saturation.
  Rec r(kvKVPImageCreate(IMTYPE_8U, w, h, 1));
  plane0(r.get()).setTo(0);
  cv::circle(plane0(r.get()), cv::Point(w / 2, h / 2), std::min(w, h) / 4, cv::Scalar(230), cv::FILLED);
  return r;
}

// The int behind user must live as long as the progress record. Returning 1 lets the work go on.
int countCalls(int, int, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}

class MaskAdjust : public CreativeTest {
 protected:
  // Starts at 0 x 0, so a successful call has to size it, and a width still 0 after a failed one
  // shows that nothing was written. Tests that call more than once reuse it, so an earlier result
  // has to be cloned to survive.
  Rec out_{kvKVPImageCreate(IMTYPE_8U, 0, 0, 1)};
};

}  // namespace

// Neutral parameters give the copy without running a stage or reporting the
// span's end (clips beyond 0..255 count as 0 and 255).
TEST_F(MaskAdjust, NeutralParametersGiveTheCopy) {
  Rec in = discMask(80, 60);
  for (const auto& clips : {std::make_pair(0, 255), std::make_pair(-5, 300)}) {
    int calls = 0;
    KVProgress prog{1000, 1000, countCalls, &calls, 0};
    ASSERT_EQ(kvMaskAdjust(&prog, in.get(), out_.get(), 0, 0.5f, 0, 1, 0, clips.first, clips.second), 1)
        << getErrMsg();
    EXPECT_EQ(cv::norm(plane0(in.get()), plane0(out_.get()), cv::NORM_INF), 0.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(prog.current, 1000);
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

TEST_F(MaskAdjust, ChecksInTheirOrder) {
  Rec in = discMask(40, 30);
  Rec grey16(kvKVPImageCreate(IMTYPE_16S, 40, 30, 1));
  // The clips, vignette and vStrength cases also break a later check, which pins the order:
  // vignette 2 is out of range in the clips case, yet the clips text is expected.
  const struct {
    const char* what;
    KVPImage* mask;
    float vignette, vStrength, feather;
    int clipLow, clipHigh;
    const char* text;
  } cases[] = {
      {"null", nullptr, 0, 0, 0, 0, 255, "kvMaskAdjust: !maskIn_p || !maskOut_p"},
      {"16-bit", grey16.get(), 0, 0, 0, 0, 255,
       "kvMaskAdjust - maskIn_p->type!=IMTYPE_G8BU  || maskIn_p->numPlane!= 1"},
      {"clips", in.get(), 2, 0, 0, 200, 100, "kvMaskAdjust - clipLow > clipHigh"},
      {"vignette", in.get(), 1.2f, 2, 0, 0, 255, "kvMaskAdjust - vignette<0 || vignette>1"},
      {"vStrength", in.get(), 0, -0.1f, 31, 0, 255, "kvMaskAdjust - vStrength<0 || vStrength>1"},
      {"feather", in.get(), 0, 0, 31, 0, 255, "kvMaskAdjust - feather<0 || feather>30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, text left by the previous case could satisfy or spoil the prefix test.
    clearErrMsg();
    EXPECT_EQ(kvMaskAdjust(nullptr, c.mask, out_.get(), c.vignette, c.vStrength, c.feather, 1, 0, c.clipLow,
                           c.clipHigh),
              -6);
    // rfind with position 0 matches only at the start of the text. The function's name is expected
    // twice, and whatever follows "TIME END: " is left open.
    EXPECT_EQ(std::string(getErrMsg()).rfind(std::string("kvMaskAdjust") + c.text + "TIME END: ", 0), 0u)
        << getErrMsg();
    EXPECT_EQ(out_->width, 0) << "a failed check leaves the output untouched";
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

TEST_F(MaskAdjust, ToneStageTruncatesInsideTheClips) {
  Rec in(kvKVPImageCreate(IMTYPE_8U, 4, 1, 1));
  // The gain turns about 128 and the offset is added after: (100 - 128) x 2 + 128 = 72. Fractions
  // are dropped, so 255 at gain 0.5 gives 191.5 and then 191, and 235 + 10 = 245 is held at the
  // high clip of 240.
  const struct {
    float gain;
    int offset, clipLow, clipHigh;
    uchar from[4], to[4];
  } cases[] = {
      {2.0f, 0, 0, 255, {200, 100, 128, 0}, {255, 72, 128, 0}},
      {1.0f, 10, 0, 240, {250, 0, 128, 235}, {240, 10, 138, 240}},
      {0.5f, 0, 50, 255, {0, 255, 129, 131}, {64, 191, 128, 129}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    for (int x = 0; x < 4; ++x) plane0(in.get()).at<uchar>(0, x) = c.from[x];
    ASSERT_EQ(kvMaskAdjust(nullptr, in.get(), out_.get(), 0, 0, 0, c.gain, c.offset, c.clipLow, c.clipHigh), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(plane0(out_.get()).at<uchar>(0, x), c.to[x]) << x;
  }
}

TEST_F(MaskAdjust, SpreadRadiusAndPlan) {
  const float full = effecta::kvMaskSpreadRadius(KVROI{1, 0, 0, 4000, 3000}, 0.1f);
  EXPECT_FLOAT_EQ(full, 175.0f);
  // The first ROI field is the reduction, so the same spread on a preview reduced by 4 has a
  // radius of 43.75.
  EXPECT_FLOAT_EQ(effecta::kvMaskSpreadRadius(KVROI{4, 0, 0, 4000, 3000}, 0.1f), full / 4);
  const effecta::KvMaskSpreadPlan two = effecta::kvMaskSpreadPlanFor(full, 4000, 3000);
  EXPECT_EQ(two.passes, 2);
  EXPECT_FLOAT_EQ(two.scale, 0.1f);
  EXPECT_EQ(two.width, 400);
  EXPECT_EQ(two.height, 300);
  // Squared radii add over successive blurs, so each of the two passes takes 175 / sqrt(2) =
  // 123.74 full-size pixels, or 12.37 at scale 0.1.
  EXPECT_NEAR(two.passRadius * two.scale, 12.37, 0.01);
  const effecta::KvMaskSpreadPlan one = effecta::kvMaskSpreadPlanFor(20.0f, 1000, 750);
  EXPECT_EQ(one.passes, 1);
  EXPECT_FLOAT_EQ(one.scale, 0.2f);
  EXPECT_EQ(one.width, 200);
  EXPECT_EQ(one.height, 150);
  EXPECT_NEAR(one.passRadius * one.scale, 4.0, 1e-5);
  EXPECT_EQ(effecta::kvMaskSpreadPlanFor(400.0f, 4, 3).width, 1) << "never an empty reduced image";
}

// The spread grows the mask with a halo; with vStrength below 1 it only
// adds, with 1 it is the stretched blur alone, at 0.1 or less it is off.
TEST_F(MaskAdjust, SpreadAddsAHalo) {
  Rec in = discMask(400, 300);
  const cv::Mat src = plane0(in.get());
  // Twenty pixels below the disc's edge. Point takes x first, while the at<uchar>(150, 273)
  // further down takes the row first.
  const cv::Point centre(200, 150), outside(200, 150 + 75 + 20);
  ASSERT_EQ(kvMaskAdjust(nullptr, in.get(), out_.get(), 0.1f, 0.6f, 0, 1, 0, 0, 255), 1) << getErrMsg();
  // Taken only after the call, because out_ began at 0 x 0 and an earlier header would cover no
  // pixels.
  cv::Mat out = plane0(out_.get());
  EXPECT_EQ(cv::countNonZero(out < src), 0) << "only adds";
  EXPECT_GT(out.at<uchar>(outside), 0) << "halo beyond the disc";
  EXPECT_EQ(out.at<uchar>(centre), 230);

  ASSERT_EQ(kvMaskAdjust(nullptr, in.get(), out_.get(), 0.1f, 1.0f, 0, 1, 0, 0, 255), 1) << getErrMsg();
  out = plane0(out_.get());
  // Column 273 is two pixels inside the edge at 275, where the blur mixes in black. At full
  // strength the source no longer holds the value up.
  EXPECT_LT(out.at<uchar>(150, 200 + 73), 230) << "inside near the edge drops";
  EXPECT_GT(out.at<uchar>(outside), 0);

  ASSERT_EQ(kvMaskAdjust(nullptr, in.get(), out_.get(), 1.0f, 0.05f, 0, 1, 0, 0, 255), 1) << getErrMsg();
  EXPECT_EQ(cv::norm(plane0(out_.get()), src, cv::NORM_INF), 0.0) << "vStrength 0.05: no spread";
}

TEST_F(MaskAdjust, FlatMasks) {
  Rec zeros(kvKVPImageCreate(IMTYPE_8U, 200, 100, 1));
  plane0(zeros.get()).setTo(0);
  // Radius 0.02 x 150 = 3: a plain blur of nothing.
  ASSERT_EQ(kvMaskAdjust(nullptr, zeros.get(), out_.get(), 0.02f, 0.5f, 0, 1, 0, 0, 255), 1) << getErrMsg();
  EXPECT_EQ(cv::countNonZero(plane0(out_.get())), 0);
  clearErrMsg();
  // The larger spread goes through the contrast stretch, which refuses a mask whose maximum is
  // below 0.5, while the small radius above succeeds on the same black mask.
  EXPECT_EQ(kvMaskAdjust(nullptr, zeros.get(), out_.get(), 0.2f, 0.5f, 0, 1, 0, 0, 255), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvMaskAdjust - maxV<0.5TIME END: "), std::string::npos) << getErrMsg();

  // One value everywhere has no contrast to stretch: the blurred image is
  // maxV x vStrength.
  Rec flat(kvKVPImageCreate(IMTYPE_8U, 200, 100, 1));
  plane0(flat.get()).setTo(200);
  // At vStrength 0.5 the blurred image is 200 x 0.5 = 100, but below 1 the spread only adds, so
  // the source's 200 stands. At 1 the blurred image alone gives 200.
  for (const auto& c : {std::make_pair(1.0f, 200), std::make_pair(0.5f, 200)}) {
    ASSERT_EQ(kvMaskAdjust(nullptr, flat.get(), out_.get(), 0.5f, c.first, 0, 1, 0, 0, 255), 1) << getErrMsg();
    double lo = 0, hi = 0;
    cv::minMaxLoc(plane0(out_.get()), &lo, &hi);
    EXPECT_EQ(lo, c.second);
    EXPECT_EQ(hi, c.second);
  }
}

// The feather softens the edge by its sigma in full-size pixels, also where
// it runs on a reduced image (above a sigma of 4); a preview reduced by 4
// feathers by a quarter of the sigma, so it matches the reduced full-size
// result.
TEST_F(MaskAdjust, FeatherFollowsTheDecimation) {
  Rec full = discMask(800, 600);
  ASSERT_EQ(kvMaskAdjust(nullptr, full.get(), out_.get(), 0, 0, 12, 1, 0, 0, 255), 1) << getErrMsg();
  // Cloned because the preview call below writes into the same out_.
  cv::Mat fullOut = plane0(out_.get()).clone();
  EXPECT_GT(fullOut.at<uchar>(300, 400 + 150 + 8), 0);
  EXPECT_LT(fullOut.at<uchar>(300, 400 + 150 - 8), 230);

  Rec preview(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
  const KVROI quarter{4, 0, 0, 800, 600};
  // The feather passed below is still 12, so the reduction has to come from the record this copy
  // fills. A preview made by a plain resize would not carry it. The sigma becomes 12 / 4 = 3,
  // under the limit of 4, so the preview is blurred at its own size while the full mask is not.
  ASSERT_EQ(kvKVPImageROIcopy(full.get(), &quarter, preview.get()), 1);
  ASSERT_EQ(kvMaskAdjust(nullptr, preview.get(), out_.get(), 0, 0, 12, 1, 0, 0, 255), 1) << getErrMsg();
  cv::Mat reducedFull;
  cv::resize(fullOut, reducedFull, cv::Size(200, 150), 0, 0, cv::INTER_AREA);
  cv::Mat diff;
  cv::absdiff(plane0(out_.get()), reducedFull, diff);
  EXPECT_LT(cv::mean(diff)[0], 2.0);

  // The reduced run blurs like a direct blur of the same sigma.
  cv::Mat direct;
  cv::GaussianBlur(plane0(full.get()), direct, cv::Size(0, 0), 12, 12, cv::BORDER_REFLECT_101);
  cv::absdiff(fullOut, direct, diff);
  EXPECT_LT(cv::mean(diff)[0], 1.0);
}

TEST_F(MaskAdjust, InPlaceKeepsTheInputForTheMaximum) {
  Rec in = discMask(400, 300);
  // The call overwrites its own input, so the only-adds check needs a copy made beforehand.
  const cv::Mat before = plane0(in.get()).clone();
  ASSERT_EQ(kvMaskAdjust(nullptr, in.get(), in.get(), 0.1f, 0.6f, 0, 1, 0, 0, 255), 1) << getErrMsg();
  EXPECT_EQ(cv::countNonZero(plane0(in.get()) < before), 0);
  EXPECT_EQ(plane0(in.get()).at<uchar>(150, 200), 230);
}
