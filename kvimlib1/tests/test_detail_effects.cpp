// The tiled detail enhancement and the two detail effects: the spatial step,
// smoothing against boosting on a photograph, flat tiles, the region size,
// stopping through the progress callback, the side-by-side tiles against
// one tile at a time, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "kvbasecv/BlockProcP1.h"
#include "kvbwlib/bw.h"
#include "kvenhlib/BilateralFilter.h"

namespace {

// Mean absolute difference between a plane and its 5 × 5 Gaussian blur: how
// much fine detail it holds.
double detailEnergy(const cv::Mat& plane) {
  cv::Mat f, blurred;
  plane.convertTo(f, CV_32F);
  cv::GaussianBlur(f, blurred, cv::Size(5, 5), 0);
  return cv::mean(cv::abs(f - blurred))[0];
}

DetailParams detail(float l1, float l2 = 0) { return DetailParams{l1, l2}; }

class DetailEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST(DetailEnhance, SpatialStep) {
  const struct {
    int decimation, size, step;
  } cases[] = {{1, 999, 5}, {1, 1000, 5}, {1, 2000, 10}, {1, 2500, 10}, {2, 500, 3}, {2, 2000, 6}, {6, 0, 3}};
  for (const auto& c : cases) EXPECT_EQ(detailSpatialStep(c.decimation, c.size), c.step) << c.decimation << "," << c.size;
  try {
    detailSpatialStep(0, 1000);
    ADD_FAILURE() << "decimation 0 accepted";
  } catch (const char* text) {
    EXPECT_STREQ(text, "detailEnhance - decimation < 1");
  }
}

TEST(DetailEnhance, FlatPlanesStayFlatInBothBranches) {
  for (float level : {0.0f, -1.0f, 0.5f}) {
    cv::Mat plane(90, 120, CV_16SC1, cv::Scalar(12000));
    EXPECT_EQ(detailEnhanceGray(plane, plane, level, 0, 1, 120, nullptr), KV_DETAIL_DONE);
    EXPECT_EQ(cv::countNonZero(plane != 12000), 0) << level;
  }
}

TEST(DetailEnhance, SmoothsAtZeroAndBoostsAboveOnAPhotograph) {
  Rec photo = photoRecord(200, 150, 1);
  ASSERT_TRUE(photo);
  const cv::Mat in = planeOf(photo.get(), 0);
  auto run = [&](float l1, float l2) {
    cv::Mat out = in.clone();
    EXPECT_EQ(detailEnhanceGray(in, out, l1, l2, 1, 200, nullptr), KV_DETAIL_DONE);
    return out;
  };
  const cv::Mat smooth = run(0, 0), tiny = run(0.0001f, 0), half = run(0.5f, 0);
  const double e = detailEnergy(in);
  EXPECT_LT(detailEnergy(smooth), 0.8 * e);
  // The branches do not meet at 0: the smallest positive level already adds
  // a whole detail layer.
  EXPECT_GT(detailEnergy(tiny), 1.6 * e);
  EXPECT_GT(detailEnergy(half), detailEnergy(tiny));
  // Level 2 changes nothing.
  EXPECT_TRUE(samePlane(run(0.5f, 7.0f), half));
  // Boosted = input + 1.5 × (input − smoothed base), within rounding, and
  // kept inside the 15-bit range.
  cv::Mat in32, base32, want;
  in.convertTo(in32, CV_32F);
  smooth.convertTo(base32, CV_32F);
  want = in32 + 1.5f * (in32 - base32);
  cv::Mat clamped = cv::min(cv::max(want, 0.0f), 32767.0f), got;
  half.convertTo(got, CV_32F);
  double worst = 0;
  cv::minMaxLoc(cv::abs(got - clamped), nullptr, &worst);
  EXPECT_LE(worst, 2.0);
  double lo = 0, hi = 0;
  cv::minMaxLoc(half, &lo, &hi);
  EXPECT_GE(lo, 0.0);
  EXPECT_LE(hi, 32767.0);
}

TEST(DetailEnhance, StopLeavesTheRestAndTheBusyFlagAlone) {
  // 64 × 600: one tile across, two down; the first band is written when
  // the first tile is done.
  Rec photo = photoRecord(64, 600, 1);
  ASSERT_TRUE(photo);
  const cv::Mat in = planeOf(photo.get(), 0);
  cv::Mat out = in.clone();
  StopAt stop;
  stop.stopAt = 2;  // the span's opening call, then the first tile's report
  KVProgress prog{1000, 5000, StopAt::call, &stop, 100};
  clearErrMsg();  // the ring holds what earlier calls logged
  kvBusyFlag = 1;  // as the calling effect's frame left it
  EXPECT_EQ(detailEnhanceGray(in, out, 0.5f, 0, 1, 600, &prog), KV_DETAIL_STOPPED);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  EXPECT_EQ(ringCount("TIME END"), 0);
  EXPECT_EQ(prog.current, 1100);
  EXPECT_EQ(stop.calls, 3);  // the completing report
  EXPECT_FALSE(samePlane(out.rowRange(0, 400), in.rowRange(0, 400)));
  EXPECT_TRUE(samePlane(out.rowRange(496, 600), in.rowRange(496, 600)));
  kvBusyFlag = 0;
}

TEST_F(DetailEffects, StoppedEffectReturnsZeroAndRecomputesNextTime) {
  Rec in = photoRecord(64, 600, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  in->origImInfo = KVROI{1, 0, 0, 64, 600};
  const DetailParams p = detail(0.5f);
  SlotGuard slot;
  StopAt stop;
  stop.stopAt = 2;
  KVProgress prog{1000, 5000, StopAt::call, &stop, 0};
  EXPECT_EQ(kvcDetails(slot.ptr(), &prog, in.get(), out.get(), &p), 0);
  EXPECT_TRUE(stop.busyWhileRunning);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_EQ(ringCount("TIME END"), 1) << getErrMsg();
  EXPECT_EQ(prog.current, 1000);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(samePlane(planeOf(out.get(), k).rowRange(496, 600), planeOf(in.get(), k).rowRange(496, 600))) << k;
    if (k > 0) {
      EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(in.get(), k))) << k;
    }
  }
  // The same call again computes in full: the interrupted output is not
  // handed back.
  stop = StopAt{};
  prog.current = 0;
  ASSERT_EQ(kvcDetails(slot.ptr(), &prog, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  for (int k = 0; k < 3; ++k)
    EXPECT_FALSE(samePlane(planeOf(out.get(), k).rowRange(496, 600), planeOf(in.get(), k).rowRange(496, 600))) << k;
  // And then the cache stands.
  ASSERT_EQ(kvcDetails(slot.ptr(), &prog, in.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
}

TEST_F(DetailEffects, GreyEffectWorksOnPlaneZeroAndAlwaysRecomputes) {
  Rec in = photoRecord(80, 60, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  in->origImInfo = KVROI{1, 0, 0, 80, 60};
  const DetailParams p = detail(0.5f, 0.25f);
  SlotGuard slot;
  ASSERT_EQ(kvgDetails(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  ASSERT_EQ(out->numPlane, 3);
  EXPECT_FALSE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1), planeOf(in.get(), 1)));
  EXPECT_TRUE(samePlane(planeOf(out.get(), 2), planeOf(in.get(), 2)));
  const cv::Mat first = planeOf(out.get(), 0).clone();
  planeOf(out.get(), 0).setTo(0);
  ASSERT_EQ(kvgDetails(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 0), first));
}

// The size argument is the integer root of the full-resolution region's
// area, the product taken in 64 bits; the region alone sets it.
TEST_F(DetailEffects, RegionSizeSetsTheSpatialStep) {
  Rec in = photoRecord(120, 90, 1);
  ASSERT_TRUE(in);
  const struct {
    int decimation, width, height, size;
  } cases[] = {{1, 1000, 1000, 1000}, {1, 2000, 500, 1000}, {1, 2000, 2000, 2000}, {1, 50000, 50000, 50000},
               {2, 3000, 3000, 3000}};
  const DetailParams p = detail(0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    in->origImInfo = KVROI{c.decimation, 0, 0, c.width, c.height};
    Rec out = emptyRecord(1);
    ASSERT_EQ(kvgDetails(nullptr, nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    cv::Mat want = planeOf(in.get(), 0).clone();
    detailEnhanceGray(want, want, 0.5f, 0, c.decimation, c.size, nullptr);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 0), want));
  }
}

TEST_F(DetailEffects, RefusalsNameTheirCheck) {
  const struct {
    const char* name;
    bool colour;
    int type, planes, decimation;
    const char* line;
  } cases[] = {
      {"colour, one plane", true, IMTYPE_16S, 1, 1, "kvcDetails TERR -(char*): kvcDetails - in_p->numPlane < 3\n"},
      {"colour, 8-bit", true, IMTYPE_8U, 3, 1, "kvcDetails TERR -(char*): kvcDetails - in_p->type != 16S\n"},
      {"colour, decimation 0", true, IMTYPE_16S, 3, 0,
       "kvcDetails TERR -(char*): kvcDetails - in_p->origImInfo.dec < 1\n"},
      {"grey, no planes", false, IMTYPE_16S, 0, 1, "kvgDetails TERR -(char*): kvgDetails - in_p->numPlane < 1\n"},
      {"grey, 8-bit", false, IMTYPE_8U, 1, 1, "kvgDetails TERR -(char*): kvgDetails - in_p->type != 16S\n"},
      {"grey, decimation -2", false, IMTYPE_16S, 1, -2,
       "kvgDetails TERR -(char*): kvgDetails - in_p->origImInfo.dec < 1\n"},
  };
  const DetailParams p = detail(0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    Rec in(kvKVPImageCreate(c.type, 16, 8, c.planes)), out = emptyRecord();
    in->origImInfo.dec = c.decimation;
    SlotGuard slot;
    const int rc = c.colour ? kvcDetails(slot.ptr(), nullptr, in.get(), out.get(), &p)
                            : kvgDetails(slot.ptr(), nullptr, in.get(), out.get(), &p);
    EXPECT_EQ(rc, -6);
    EXPECT_EQ(ringCount(c.line), 1) << getErrMsg();
    EXPECT_EQ(slot.slot, nullptr);
    EXPECT_EQ(out->width, 0);
  }
  clearErrMsg();
  Rec out = emptyRecord();
  EXPECT_EQ(kvgDetails(nullptr, nullptr, nullptr, out.get(), &p), -6);
  EXPECT_EQ(ringCount("kvgDetails TERR -(char*): !in_p || !out_p \n"), 1);
}

namespace {

// The tiled enhancement of one plane in its plain form: one tile at a time
// on one filter, each written back before the next is loaded. Stops after
// `tiles` tiles (all when negative), as a stop through the callback does.
cv::Mat enhanceOneTileAtATime(const cv::Mat& in, float level1, int step, int tiles = -1) {
  cv::Mat out = in.clone();
  const cv::Mat source = in.clone();
  CBlockProcP1 bp;
  bp.init(source, out, 512, 512, false, 8, 8, 1);
  BilateralFilter bf;
  bf.setup(512, 512, 0.0f, 1.0f, step, 0.1f, 0);
  cv::Mat copy;
  for (int done = 0; tiles < 0 || done < tiles; ++done) {
    cv::Mat* t = bp.getABlock();
    if (!t) break;
    t->copyTo(copy);
    GIMG<float> tile(t->cols, t->rows, t->ptr<float>(), (int)t->step);
    EXPECT_EQ(bf.filter(tile, tile, 0.0f), 0);
    if (level1 > 0)
      for (int y = 0; y < t->rows; ++y)
        for (int x = 0; x < t->cols; ++x) {
          const float c = copy.at<float>(y, x), b = t->at<float>(y, x);
          const float v = (float)((double)(c - b) * (double)(1.0f + level1)) + c;
          t->at<float>(y, x) = std::min(std::max(v, 0.0f), 1.0f);
        }
    bp.doneABlock();
  }
  return out;
}

}  // namespace

// Tiles filtered side by side and written back in the walk's order give the
// plain form's result: a pixel, sizes off the tile grid, a view into a wider
// plane, several rows of tiles, both branches; a stop leaves what the plain
// form leaves after as many tiles.
TEST(DetailEnhance, SideBySideTilesMatchTheOneAtATimeForm) {
  const struct {
    int rows, cols;
    float level;
  } cases[] = {{1, 1, 0.6f}, {5, 3, 0.0f}, {37, 1001, 0.6f}, {700, 1300, 0.0f}, {1100, 530, 0.6f}};
  cv::RNG rng(17);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    cv::Mat wide(c.rows + 6, c.cols + 6, CV_16SC1);
    rng.fill(wide, cv::RNG::UNIFORM, 0, 32768);
    cv::GaussianBlur(wide, wide, cv::Size(5, 5), 0);
    const cv::Mat in = wide(cv::Rect(3, 3, c.cols, c.rows)).clone();
    cv::Mat view = wide(cv::Rect(3, 3, c.cols, c.rows));  // the plane to enhance, in place
    const cv::Mat frame = wide.clone();
    const int size = (int)std::sqrt((double)c.rows * c.cols);
    const cv::Mat want = enhanceOneTileAtATime(in, c.level, detailSpatialStep(1, size));
    EXPECT_EQ(detailEnhanceGray(in, view, c.level, 0, 1, size, nullptr), KV_DETAIL_DONE);
    EXPECT_TRUE(samePlane(view, want));
    cv::Mat outside = wide != frame;
    outside(cv::Rect(3, 3, c.cols, c.rows)).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0);
  }
  // 1100 × 1300: three rows of three tiles; stopped after the fifth.
  cv::Mat in(1100, 1300, CV_16SC1);
  rng.fill(in, cv::RNG::UNIFORM, 0, 32768);
  cv::GaussianBlur(in, in, cv::Size(5, 5), 0);
  for (const int tiles : {1, 5}) {
    SCOPED_TRACE(tiles);
    cv::Mat out = in.clone();
    StopAt stop;
    stop.stopAt = tiles + 1;  // the span's opening call, then one report per tile
    KVProgress prog{1000, 5000, StopAt::call, &stop, 0};
    EXPECT_EQ(detailEnhanceGray(in, out, 0.6f, 0, 1, 1196, &prog), KV_DETAIL_STOPPED);
    EXPECT_TRUE(samePlane(out, enhanceOneTileAtATime(in, 0.6f, detailSpatialStep(1, 1196), tiles)));
  }
}
