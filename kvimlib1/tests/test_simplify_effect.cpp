// The simplify effect: its tile geometry and preview edge modes, white and
// black, the neutral settings, the edge-line modes of the core, in-place
// runs, refusals and a stop between tiles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

class SimplifyEffect : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

// Settings under which only the lightness/saturation step runs.
SimplifyParams neutral() {
  SimplifyParams p{};
  p.contrast = 1.0f;
  p.saturation = 1.0f;
  p.saturationExponent = 1.0f;
  return p;
}

Rec photoOrSkip(int w, int h, int planes = 3) {
  Rec r = photoRecord(w, h, planes);
  return r;
}

int maxDiff(const KVPImage* a, const KVPImage* b) {
  double m = 0;
  for (int k = 0; k < a->numPlane; ++k) m = std::max(m, cv::norm(planeOf(a, k), planeOf(b, k), cv::NORM_INF));
  return (int)m;
}

}  // namespace

TEST(SimplifyTiles, GeometryFromAspectAndEdgeArea) {
  const struct {
    int width, height;
    float edgeArea;
    KvSimplifyTiles tiles;
  } cases[] = {
      {2000, 2000, 0.f, {1280, 1280, 128, 33}},     // square; 20/1280 raised to 0.1
      {1000, 2000, 0.f, {640, 1280, 64, 17}},       // twice as high as wide
      {500, 2000, 0.f, {640, 1280, 64, 17}},        // taller still: kept at 2
      {2000, 1000, 0.f, {1280, 640, 64, 17}},       // twice as wide
      {4000, 500, 0.f, {1280, 640, 64, 17}},        // wider still
      {6000, 4000, 0.f, {1280, 853, 85, 22}},       // 3:2
      {2000, 2000, 100.f, {1280, 1280, 140, 36}},   // (120 + 20) / 1280
      {2000, 2000, 1.0e6f, {1280, 1280, 512, 129}}, // capped at 0.4
  };
  for (const auto& c : cases) {
    const KvSimplifyTiles t = simplifyTiles(c.width, c.height, c.edgeArea);
    EXPECT_EQ(t.width, c.tiles.width) << c.width << "x" << c.height << " area " << c.edgeArea;
    EXPECT_EQ(t.height, c.tiles.height) << c.width << "x" << c.height << " area " << c.edgeArea;
    EXPECT_EQ(t.overlap, c.tiles.overlap) << c.width << "x" << c.height << " area " << c.edgeArea;
    EXPECT_EQ(t.border, c.tiles.border) << c.width << "x" << c.height << " area " << c.edgeArea;
  }
}

TEST(SimplifyTiles, PreviewsRaiseOnlyTheLargeKernelModes) {
  const int cases[][3] = {
      // mode, decimation, mode used
      {0, 1, 0}, {2, 1, 2},       {0, 2, 1},       {2, 2, 3},       {4, 2, 5}, {6, 2, 7},
      {1, 2, 1}, {3, 2, 3},       {1002, 2, 1002}, {1004, 4, 1004}, {8, 2, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(simplifyEdgeMode(c[0], c[1]), c[2]) << c[0] << " at " << c[1];
}

TEST_F(SimplifyEffect, BrightnessBeyondTheLimitsGivesWhiteOrBlack) {
  Rec in = photoOrSkip(96, 64);
  if (!in) GTEST_SKIP() << "no sample photograph";
  const struct {
    float brightness;
    short value;
  } cases[] = {{1.0f, 32767}, {-1.0f, 0}};
  for (const auto& c : cases) {
    SimplifyParams p = neutral();
    p.simplifyStrength = 0.8f;
    p.simplifySize = 0.5f;
    p.brightness = c.brightness;
    Rec out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(kvRGBSimplify(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    for (int k = 0; k < 3; ++k) {
      double lo, hi;
      cv::minMaxLoc(planeOf(out.get(), k), &lo, &hi);
      EXPECT_EQ(lo, c.value) << c.brightness << " plane " << k;
      EXPECT_EQ(hi, c.value) << c.brightness << " plane " << k;
    }
  }
}

TEST_F(SimplifyEffect, NeutralSettingsKeepTheImage) {
  Rec in = photoOrSkip(96, 64);
  if (!in) GTEST_SKIP() << "no sample photograph";
  const SimplifyParams p = neutral();
  Rec out = emptyRecord();
  SlotGuard slot;
  ASSERT_EQ(kvRGBSimplify(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_LE(maxDiff(in.get(), out.get()), 2);  // the HLS round trip's rounding
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
}

// The core's edge stage on a flat tile with one dark square: multiplying
// darkens the outline, adding lightens it; a common layer marks every
// plane where any plane has an edge.
TEST(SimplifyCore, EdgeLinesDarkenOrLightenPerPlaneOrCommon) {
  const int w = 64, h = 64;
  auto tile = [&](int c) {
    auto g = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) g->row(y)[x] = c == 0 && x >= 20 && x < 44 && y >= 20 && y < 44 ? 0.1f : 0.5f;
    return g;
  };
  const struct {
    const char* name;
    int mode;
    bool lighter;
    bool othersMarked;  // planes 1 and 2 carry the line of plane 0
  } cases[] = {{"own, multiply", 1, false, false},
               {"own, add", 1001, true, false},
               {"common, multiply", 5, false, true},
               {"common, add", 1005, true, true}};
  for (const auto& c : cases) {
    std::unique_ptr<GIMG<float>> t[3] = {tile(0), tile(1), tile(2)};
    GIMG<float>* planes[3] = {t[0].get(), t[1].get(), t[2].get()};
    ASSERT_EQ(simplifyRGBMain(planes, 0, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, c.mode, 1.f, 1.f, 4.f,
                              1.f, 1.f),
              1);
    // (20, 32) lies on the square's left edge in plane 0; (5, 5) is flat.
    const float edge0 = planes[0]->row(32)[20], flat0 = planes[0]->row(5)[5];
    const float edge1 = planes[1]->row(32)[20], flat1 = planes[1]->row(5)[5];
    EXPECT_NEAR(flat0, 0.5f, 0.01f) << c.name;
    if (c.lighter)
      EXPECT_GT(edge0, 0.1f + 0.05f) << c.name;
    else
      EXPECT_LT(edge0, 0.1f - 0.01f) << c.name;
    if (c.othersMarked)
      EXPECT_GT(std::fabs(edge1 - flat1), 0.05f) << c.name;
    else
      EXPECT_NEAR(edge1, flat1, 0.01f) << c.name;
  }
}

TEST_F(SimplifyEffect, InPlaceMatchesASeparateOutputAndCaches) {
  Rec in = photoOrSkip(96, 64);
  if (!in) GTEST_SKIP() << "no sample photograph";
  SimplifyParams p = neutral();
  p.simplifyStrength = 0.6f;
  p.simplifySize = 0.5f;
  p.saturation = 1.3f;
  Rec out = emptyRecord();
  SlotGuard a;
  ASSERT_EQ(kvRGBSimplify(a.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  void* planes[3] = {in->plane[0], in->plane[1], in->plane[2]};
  SlotGuard b;
  ASSERT_EQ(kvRGBSimplify(b.ptr(), nullptr, in.get(), in.get(), &p), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(in->plane[k], planes[k]) << "reshaped";
  EXPECT_EQ(maxDiff(in.get(), out.get()), 0);
  // The same call again stands on the cache.
  ASSERT_EQ(kvRGBSimplify(a.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  in->memFlags &= ~KV_MEM_CHANGED;
  ASSERT_EQ(kvRGBSimplify(a.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_FALSE(out->memFlags & KV_MEM_CHANGED);
}

TEST_F(SimplifyEffect, RefusesOtherImagesWithTheirTexts) {
  const SimplifyParams p = neutral();
  Rec grey = makeRecord(16, 16, 1, [](int, int, int) { return 100; });
  Rec bytes(kvKVPImageCreate(IMTYPE_8U, 16, 16, 3));
  Rec out = emptyRecord();
  const struct {
    KVPImage* in;
    KVPImage* out;
    const char* text;
  } cases[] = {{grey.get(), out.get(), "in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
               {bytes.get(), out.get(), "in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
               {nullptr, out.get(), "!in_p || !out_p "},
               {grey.get(), nullptr, "!in_p || !out_p "}};
  for (const auto& c : cases) {
    clearErrMsg();
    SlotGuard slot;
    EXPECT_EQ(kvRGBSimplify(slot.ptr(), nullptr, c.in, c.out, &p), -6) << c.text;
    EXPECT_EQ(ringCount(std::string("kvRGBSimplify TERR -(char*): ") + c.text + "\n"), 1) << getErrMsg();
  }
}

TEST_F(SimplifyEffect, StopAfterTheFirstTileGivesZeroAndComputesAgain) {
  // 2000 pixels across make two tiles of 1280 (a side shorter than 1.5
  // tiles would be one tile).
  Rec in = makeRecord(2000, 40, 3, [](int x, int y, int k) { return (x * 13 + y * 7 + k * 1000) % 32768; });
  const SimplifyParams p = neutral();
  Rec out = emptyRecord();
  SlotGuard slot;
  StopAt stop;
  stop.stopAt = 2;  // the span's opening call, then the first tile's report
  KVProgress rec = stop.record();
  EXPECT_EQ(kvRGBSimplify(slot.ptr(), &rec, in.get(), out.get(), &p), 0);
  EXPECT_EQ(stop.calls, 2);
  EXPECT_FALSE(out->memFlags & KV_MEM_CHANGED);
  // The interrupted output is not handed back from the cache.
  EXPECT_EQ(kvRGBSimplify(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
  EXPECT_LE(maxDiff(in.get(), out.get()), 2);
}
