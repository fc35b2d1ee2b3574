// The edge-burn-and-vignette effect: its strict thresholds, the small mask
// kept in the state (its size, reuse across previews, redrawing for a new
// record, a new mask for a new full-size image), the stages against their
// parts, the stop and the refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "effecta/aperture.h"
#include "effecta/bokeh.h"
#include "kvbasecv/kvenhcvResize.h"
#include "kvbwlib/bw.h"
#include "src/effectb_vignette.h"

namespace {

VignetteParams vignette(float strength, float size = 0.8f) {
  VignetteParams p;
  std::memset(&p, 0, sizeof p);
  p.vignettePosX = 0.5f;
  p.vignettePosY = 0.5f;
  p.vignetteStrength = strength;
  p.vignetteSize = size;
  p.vignetteRoundness = 0.2f;
  p.vignetteFreeParam1 = 0.05f;
  return p;
}

const VignetteMaskData& maskData(void* slot) {
  return *static_cast<const VignetteMaskData*>(static_cast<EffectState*>(slot)->data((int)sizeof(VignetteParams)));
}

// An input region of the full-size image W x H at decimation d from (x, y).
Rec region(int w, int h, int d, int x, int y, int fullW, int fullH) {
  Rec in = makeRecord(w, h, 3, [](int px, int py, int k) { return 8000 + 37 * px + 19 * py + 1000 * k; });
  in->origImInfo = KVROI{d, x, y, fullW, fullH};
  return in;
}

class VignetteEffect : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST_F(VignetteEffect, StrictThresholdsLeaveTheCopy) {
  Rec in = region(100, 60, 1, 0, 0, 100, 60);
  struct Case {
    const char* name;
    VignetteParams p;
  };
  VignetteParams none = vignette(0.0f);
  VignetteParams edge = vignette(0.01f);  // the vignette test is strict
  VignetteParams topOff = vignette(0.0f);
  topOff.sizeTop = 0.5f;  // a size without strength
  topOff.strengthLeft = 0.6f;  // a strength without size
  const Case cases[] = {{"all zero", none}, {"strength 0.01", edge}, {"no active side", topOff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rec out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, in.get(), out.get(), &c.p), 1) << getErrMsg();
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(in.get(), k))) << k;
  }
  Rec out = emptyRecord();
  SlotGuard slot;
  const VignetteParams just = vignette(0.011f);
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, in.get(), out.get(), &just), 1);
  EXPECT_FALSE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
}

TEST_F(VignetteEffect, StagesAreTheScaledMaskAddedAndTheBurnSubtracted) {
  // A preview at decimation 2 of a 400 x 240 image, from (60, 40).
  Rec in = region(120, 80, 2, 60, 40, 400, 240), out = emptyRecord();
  SlotGuard slot;
  VignetteParams p = vignette(-0.7f);
  p.strengthTop = 0.4f;
  p.sizeTop = 0.3f;
  p.transitionTop = 0.2f;
  p.strengthRight = -0.3f;
  p.sizeRight = 0.2f;
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  // The same by the parts: mask 82 x 50, V scaled by 1/2/0.2 = 2.5.
  cv::Mat mask(50, 82, CV_16SC1);
  drawSuperEllipse2(mask, 82 * 0.5f, 50 * 0.5f, 0, 0, 82, 50, 1, p.vignetteSize, 8 * p.vignetteRoundness + 1, 0.5f,
                    p.vignetteFreeParam1, p.vignetteStrength);
  cv::Mat v(80, 120, CV_16SC1, cv::Scalar(0)), g(80, 120, CV_16SC1);
  resizeMatIPP(mask, v, 2.5, 2.5, -60 * 0.2 * 2.5, -40 * 0.2 * 2.5, 4);
  const float strength[4] = {0, 0.4f, -0.3f, 0}, size[4] = {0, 0.3f, 0.2f, 0}, transition[4] = {0, 0.2f, 0, 0};
  burnEdgeGradient(g, strength, size, transition, 2, 60, 40, 240, 400);
  for (int k = 0; k < 3; ++k) {
    cv::Mat want = planeOf(in.get(), k).clone();
    doVignetteBetter(want, v, want);
    burnEdge(want, want, g);
    cv::max(want, 0, want);  // the output stays in the planes' range
    EXPECT_TRUE(samePlane(planeOf(out.get(), k), want)) << k;
  }
  EXPECT_LT(planeOf(out.get(), 0).at<short>(0, 0), planeOf(in.get(), 0).at<short>(0, 0));
  // Darkened past black: black, never a negative sample.
  const VignetteParams deep = vignette(-1.0f, 0.2f);
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, in.get(), out.get(), &deep), 1);
  double lo = 0;
  cv::minMaxLoc(planeOf(out.get(), 2), &lo);
  EXPECT_EQ(lo, 0.0);
}

TEST_F(VignetteEffect, TheMaskIsAFifthOfTheFullSizeKeptAcrossPreviews) {
  SlotGuard slot;
  const VignetteParams p = vignette(0.5f);
  Rec full = region(1000, 600, 1, 0, 0, 1000, 600), out = emptyRecord();
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, full.get(), out.get(), &p), 1) << getErrMsg();
  const cv::Mat* made = maskData(slot.slot).mask;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->size(), cv::Size(202, 122));
  const cv::Mat first = made->clone();
  // A preview at decimation 4 of the same image scales the same mask by 1.25.
  Rec preview = region(250, 150, 4, 0, 0, 1000, 600);
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, preview.get(), out.get(), &p), 1);
  EXPECT_EQ(maskData(slot.slot).mask, made);
  EXPECT_TRUE(samePlane(*made, first));
  // A record that differs only in a value the effect does not read computes
  // again with a redrawn, equal mask and an equal output.
  const cv::Mat before = planeOf(out.get(), 1).clone();
  VignetteParams other = p;
  other.vignetteFreeParam3 = 9.0f;
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, preview.get(), out.get(), &other), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(*maskData(slot.slot).mask, first));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1), before));
  EXPECT_EQ(std::memcmp(&maskData(slot.slot).drawnWith, &other, sizeof other), 0);
  EXPECT_EQ(vignetteMaskSize(5, 3), cv::Size(4, 4));
  EXPECT_EQ(vignetteMaskSize(100, 100), cv::Size(22, 22));
}

TEST_F(VignetteEffect, ANewFullSizeImageGetsAFreshMaskThatCoversIt) {
  const VignetteParams p = vignette(-0.9f, 0.5f);
  SlotGuard slot;
  Rec small = region(200, 120, 1, 0, 0, 200, 120), out = emptyRecord();
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, small.get(), out.get(), &p), 1);
  Rec large = region(300, 200, 1, 0, 0, 300, 200);
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, large.get(), out.get(), &p), 1);
  EXPECT_EQ(maskData(slot.slot).mask->size(), cv::Size(62, 42));
  // The same as a fresh slot would give: the far corner is vignetted too.
  Rec fresh = emptyRecord();
  SlotGuard other;
  ASSERT_EQ(kvbBurnEdgeAndVignette(other.ptr(), nullptr, large.get(), fresh.get(), &p), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(fresh.get(), k))) << k;
  EXPECT_LT(planeOf(out.get(), 0).at<short>(199, 299), planeOf(large.get(), 0).at<short>(199, 299) - 10000);
}

TEST_F(VignetteEffect, EachRecordInTurnGivesTheMaskAFreshDrawingGives) {
  // One slot through records that change the strength alone (the shape's
  // step kept), the shape alone, or both; beyond 1 the strength is 1.
  Rec in = region(240, 150, 2, 0, 0, 480, 300);
  SlotGuard slot;
  VignetteParams moved = vignette(-0.6f);
  moved.vignettePosX = 0.3f;
  VignetteParams rounder = moved;
  rounder.vignetteRoundness = 0.7f;
  rounder.vignetteFreeParam1 = 0.2f;
  rounder.vignetteStrength = 1.5f;
  const VignetteParams records[] = {vignette(-0.4f), vignette(-0.6f), vignette(0.8f, 0.5f), vignette(0.3f, 0.5f),
                                    moved, rounder, vignette(-0.4f)};
  for (const VignetteParams& p : records) {
    SCOPED_TRACE(testing::Message() << "strength " << p.vignetteStrength << ", size " << p.vignetteSize
                                    << ", x " << p.vignettePosX << ", roundness " << p.vignetteRoundness);
    Rec out = emptyRecord();
    ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    cv::Mat want(62, 98, CV_16SC1);
    drawSuperEllipse2(want, 98 * p.vignettePosX, 62 * p.vignettePosY, 0, 0, 98, 62, 1, p.vignetteSize,
                      8 * p.vignetteRoundness + 1, 0.5f, p.vignetteFreeParam1, p.vignetteStrength);
    EXPECT_TRUE(samePlane(*maskData(slot.slot).mask, want));
    Rec fresh = emptyRecord();
    SlotGuard other;
    ASSERT_EQ(kvbBurnEdgeAndVignette(other.ptr(), nullptr, in.get(), fresh.get(), &p), 1);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(fresh.get(), k))) << k;
  }
}

TEST_F(VignetteEffect, AStopAfterPlaneZeroThenAComputingCall) {
  Rec in = region(160, 100, 1, 0, 0, 160, 100), out = emptyRecord();
  SlotGuard slot;
  const VignetteParams p = vignette(-0.6f);
  StopAt stop;
  stop.stopAt = 2;  // the report after plane 0
  KVProgress prog = stop.record();
  EXPECT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), &prog, in.get(), out.get(), &p), 0);
  EXPECT_FALSE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1), planeOf(in.get(), 1)));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 2), planeOf(in.get(), 2)));
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  stop.stopAt = 0;
  prog.current = 0;
  ASSERT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), &prog, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_FALSE(samePlane(planeOf(out.get(), 2), planeOf(in.get(), 2)));
}

TEST_F(VignetteEffect, Refusals) {
  const VignetteParams p = vignette(0.5f);
  const struct {
    const char* name;
    int type, dec;
    const char* text;
  } cases[] = {{"8-bit", IMTYPE_8U, 1, "kvbBurnEdgeAndVignette TERR -(char*): in_p->type != 16S\n"},
               {"decimation 0", IMTYPE_16S, 0,
                "kvbBurnEdgeAndVignette TERR -(char*): kvbBurnEdgeAndVignette - in_p->origImInfo.dec < 1\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    Rec in(kvKVPImageCreate(c.type, 20, 10, 3)), out = emptyRecord();
    in->origImInfo.dec = c.dec;
    SlotGuard slot;
    EXPECT_EQ(kvbBurnEdgeAndVignette(slot.ptr(), nullptr, in.get(), out.get(), &p), -6);
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
}
