// The creative warps: the geometric distortions, the motion blur, the
// fish-eye distortion and the split prism.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "kvimlib.h"
#include "effecta/splitPrism.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

// googletest builds a new fixture object for each TEST_F, so a test starts with its own empty out_
// and no result carries over from another test.
class CreativeWarp : public CreativeTest {
 protected:
  // Within a test the calls share this output, so a check has to come before the next call
  // overwrites it. It starts with width 0, which the refusal checks rely on.
  Rec out_{emptyRecord()};
};

// Smoothed noise, a photograph-like texture, on `planes` planes.
Rec textured(int w, int h, int planes = 3) {
  // The fixed seed and the local generator make the texture repeatable: two calls with the same
  // size and plane count give the same samples.
  cv::RNG rng(11);
  // The upper bound is exclusive, so samples run from 2000 to 29999 and fit a signed 16-bit plane.
  // The generator is captured by reference so that it advances from sample to sample.
  Rec r = makeRecord(w, h, planes, [&](int, int, int) { return rng.uniform(2000, 30000); });
  // Blurs in place through planeOf's view of the record. Size(0, 0) lets OpenCV derive the kernel
  // from sigma 1, and averaging keeps the samples inside their range.
  for (int k = 0; k < planes; ++k) cv::GaussianBlur(planeOf(r.get(), k), planeOf(r.get(), k), cv::Size(0, 0), 1.0);
  return r;
}

// A substring search over the whole message buffer, so text left by an earlier call would match
// too. The refusal loops clear the buffer before each call for that reason.
bool ringHas(const std::string& text) { return std::string(getErrMsg()).find(text) != std::string::npos; }

}  // namespace

// ---- geometric distortions, motion blur, fish-eye ---------------------------------

TEST_F(CreativeWarp, NeutralSettingsCopy) {
  Rec in = textured(60, 40);
  // The geometric cases need both magnifications at 1 besides a = b = 0. The fish-eye case copies
  // although its amount is 0.7, because type 0 alone makes it neutral.
  const struct {
    const char* name;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"radial model, a = b = 0", [](KVPImage* i, KVPImage* o) { return kvGeomDistortion(nullptr, i, o, 0, 25, 18, 0, 0, 1, 1); }},
      {"decentering model, a = b = 0",
       [](KVPImage* i, KVPImage* o) { return kvGeomDistortion(nullptr, i, o, 2, 25, 18, 0, 0, 1, 1); }},
      {"motion amount 0, type 0", [](KVPImage* i, KVPImage* o) { return kvMotionBlur(nullptr, i, o, 0, 0, 30, 20, 45); }},
      {"motion amount 0, type 4", [](KVPImage* i, KVPImage* o) { return kvMotionBlur(nullptr, i, o, 4, 0, 30, 20, 45); }},
      {"fish-eye type 0", [](KVPImage* i, KVPImage* o) { return kvFishEyeDistortion(nullptr, i, o, 0, 0.7f, 30, 20); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.run(in.get(), out_.get()), 1) << getErrMsg();
    EXPECT_TRUE(sameImage(in.get(), out_.get()));
  }
}

TEST_F(CreativeWarp, GeomDistortionModels) {
  Rec in = textured(60, 40);
  Rec other = emptyRecord();
  const struct {
    // These are two model numbers expected to act alike, not the coefficients a and b. 0 and 1
    // pick one model; 2, 7 and -3 pick the other.
    int a, b;
  } same[] = {{0, 1}, {2, 7}, {2, -3}};
  for (const auto& m : same) {
    SCOPED_TRACE(std::to_string(m.a) + " and " + std::to_string(m.b));
    ASSERT_EQ(kvGeomDistortion(nullptr, in.get(), out_.get(), m.a, 25, 18, 0.4f, -0.2f, 1.1f, 0.9f), 1);
    ASSERT_EQ(kvGeomDistortion(nullptr, in.get(), other.get(), m.b, 25, 18, 0.4f, -0.2f, 1.1f, 0.9f), 1);
    EXPECT_TRUE(sameImage(out_.get(), other.get()));
    // Two plain copies would also equal each other, so this shows that the model really moved
    // pixels.
    EXPECT_FALSE(sameImage(in.get(), out_.get()));
  }
  // The loop left a model 2 result in out_, so model 0 has to run again before the two models are
  // compared.
  ASSERT_EQ(kvGeomDistortion(nullptr, in.get(), out_.get(), 0, 25, 18, 0.4f, -0.2f, 1.1f, 0.9f), 1);
  ASSERT_EQ(kvGeomDistortion(nullptr, in.get(), other.get(), 2, 25, 18, 0.4f, -0.2f, 1.1f, 0.9f), 1);
  EXPECT_FALSE(sameImage(out_.get(), other.get())) << "the two models differ";

  // A centre on the left edge with a, b >= 0: R is 1, so r is the distance
  // in pixels. On the centre's row the source of column x is (0.5 + 0.5 x) x.
  Rec ramp = makeRecord(40, 9, 3, [](int x, int, int) { return 100 * x; });
  ASSERT_EQ(kvGeomDistortion(nullptr, ramp.get(), out_.get(), 0, 0, 4, 0.5f, 0.0f, 1, 1), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) {
    // Row 4 is the centre's row. Column 2 reads (0.5 + 0.5 x 2) x 2 = 3, hence 300; column 4 reads
    // 2.5 x 4 = 10, hence 1000. Whole source columns allow exact comparison.
    EXPECT_EQ(planeOf(out_.get(), k).at<short>(4, 2), 300);
    EXPECT_EQ(planeOf(out_.get(), k).at<short>(4, 4), 1000);
    // Column 10 would read (0.5 + 5) x 10 = 55, past the last column, 39.
    EXPECT_EQ(planeOf(out_.get(), k).at<short>(4, 10), 100 * 10) << "a source beyond the plane keeps the input";
  }
}

TEST_F(CreativeWarp, MotionBlurAndFishEyeWarp) {
  Rec in = textured(60, 40);
  ASSERT_EQ(kvMotionBlur(nullptr, in.get(), out_.get(), 3, 30, 30, 20, 0), 1) << getErrMsg();
  // Type 3 at angle 0: a horizontal line (7 pixels: 30 / 200 of sqrt(60 x
  // 40)) through each pixel; columns mix, a uniform row stays as it is.
  EXPECT_FALSE(sameImage(in.get(), out_.get()));
  // Neighbouring rows differ by 500, so vertical mixing would show, while averaging equal samples
  // along a row gives back the same value.
  Rec rows = makeRecord(60, 40, 3, [](int, int y, int) { return 500 * y; });
  ASSERT_EQ(kvMotionBlur(nullptr, rows.get(), out_.get(), 3, 30, 30, 20, 0), 1);
  EXPECT_TRUE(sameImage(rows.get(), out_.get()));

  // The amount and centre are those of the neutral fish-eye case; only the type goes from 0 to 1.
  ASSERT_EQ(kvFishEyeDistortion(nullptr, in.get(), out_.get(), 1, 0.7f, 30, 20), 1) << getErrMsg();
  EXPECT_FALSE(sameImage(in.get(), out_.get()));
}

TEST_F(CreativeWarp, RefusalsAndPlanes) {
  Rec grey = textured(20, 10, 1), four = textured(20, 10, 4), in = textured(20, 10);
  const struct {
    const char* name;
    // The lambdas capture the records by reference, so the records are declared first and outlive
    // the table.
    std::function<int()> run;
    const char* text;
  } cases[] = {
      {"geometric, one plane", [&] { return kvGeomDistortion(nullptr, grey.get(), out_.get(), 0, 5, 5, 0, 0, 1, 1); },
       "kvGeomDistortion - in_p->numPlane < 3"},
      {"geometric, magnification 0",
       [&] { return kvGeomDistortion(nullptr, in.get(), out_.get(), 0, 5, 5, 0, 0, 0, 1); },
       "kvGeomDistortion - a magnification of 0"},
      {"geometric, null output", [&] { return kvGeomDistortion(nullptr, in.get(), nullptr, 0, 5, 5, 0, 0, 1, 1); },
       "kvGeomDistortion - in_p->type != out_p->type"},
      {"motion type 5", [&] { return kvMotionBlur(nullptr, in.get(), out_.get(), 5, 10, 5, 5, 0); },
       "kvMotionBlur - type < 0 || type > 4"},
      {"motion type -1", [&] { return kvMotionBlur(nullptr, in.get(), out_.get(), -1, 10, 5, 5, 0); },
       "kvMotionBlur - type < 0 || type > 4"},
      {"motion, one plane", [&] { return kvMotionBlur(nullptr, grey.get(), out_.get(), 3, 10, 5, 5, 0); },
       "kvMotionBlur - in_p->numPlane < 3"},
      {"fish-eye, one plane", [&] { return kvFishEyeDistortion(nullptr, grey.get(), out_.get(), 1, 0.5f, 5, 5); },
       "kvFishEyeDistortion - in_p->numPlane < 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    EXPECT_EQ(c.run(), -6);
    EXPECT_TRUE(ringHas(std::string(c.text) + "TIME END: ")) << getErrMsg();
    // This holds only while no call in the test has succeeded, so the accepted four-plane run has
    // to come after the loop.
    EXPECT_EQ(out_->width, 0) << "refused before the clone";
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
  // A fourth plane is copied into the output.
  ASSERT_EQ(kvMotionBlur(nullptr, four.get(), out_.get(), 4, 20, 5, 5, 30), 1) << getErrMsg();
  // Stops the test here if the clone did not take over the plane count, since the next line reads
  // plane 3.
  ASSERT_EQ(out_->numPlane, 4);
  EXPECT_TRUE(samePlane(planeOf(out_.get(), 3), planeOf(four.get(), 3)));
}

TEST_F(CreativeWarp, CancelAfterTheFirstPlane) {
  Rec in = textured(40, 30);
  StopAt cb;
  cb.stopAt = 2;  // set(), then the step after plane 0
  KVProgress rec = cb.record();
  // a = b = 0 with magnification 1 is the neutral copy, so the plane finished before the stop can
  // be compared with the input exactly.
  EXPECT_EQ(kvGeomDistortion(&rec, in.get(), out_.get(), 0, 20, 15, 0.0f, 0.0f, 1, 1), 0);
  EXPECT_EQ(cb.calls, 2) << "the short exit calls no done()";
  EXPECT_TRUE(samePlane(planeOf(out_.get(), 0), planeOf(in.get(), 0))) << "plane 0 written";
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_FALSE(ringHas("TIME END"));
  EXPECT_EQ(rec.current, 1000);
}

// ---- split prism -------------------------------------------------------------------

namespace {
// kvSplitPrism accepts only an 8-bit mask plane of the input's size. Its contents need no reset:
// the tests reuse one record over several calls.
Rec maskWork(int w, int h) { return Rec(kvKVPImageCreate(IMTYPE_8U, w, h, 1)); }
}  // namespace

TEST_F(CreativeWarp, SplitPrismFacets) {
  // kvSplitPrism takes the centre row first: 45, 60 is the middle of this 120 x 90 image.
  // kvGeomDistortion and splitPrismLayout take the column first.
  Rec in = textured(120, 90), work = maskWork(120, 90);
  // No facets: zeros.
  ASSERT_EQ(kvSplitPrism(nullptr, in.get(), out_.get(), work.get(), 45, 60, 0.1f, 0, 0, 1, 0), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), k)), 0);

  // One facet on a ring of 0.1 x 90 = 9 pixels, straight below the centre
  // (the shorter side is below 100: the grid is the image): the input
  // moved down by 9 rows.
  ASSERT_EQ(kvSplitPrism(nullptr, in.get(), out_.get(), work.get(), 45, 60, 0.1f, 1, 0, 1, 0), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) {
    cv::Mat d;
    // Output rows 9 to 89 are set against input rows 0 to 80, 81 rows each. Output rows 0 to 8
    // have no source row and stay zero.
    cv::absdiff(planeOf(out_.get(), k).rowRange(9, 90), planeOf(in.get(), k).rowRange(0, 81), d);
    double worst = 0;
    cv::minMaxLoc(d, nullptr, &worst);
    EXPECT_LE(worst, 1) << k;
    EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), k).rowRange(0, 9)), 0);
  }

  // Three facets on a line 27 columns apart: the middle one sits on the
  // centre, so about it (feather 0: sigma 1) the output is the input.
  ASSERT_EQ(kvSplitPrism(nullptr, in.get(), out_.get(), work.get(), 45, 60, 0.3f, 3, 20.0f, 0, 1), 1);
  for (int k = 0; k < 3; ++k) {
    // Columns 55 to 64 and rows 40 to 49 lie within about 7 pixels of the centre, while the
    // neighbouring facets are 27 away.
    const cv::Rect around(55, 40, 10, 10);
    EXPECT_TRUE(samePlane(planeOf(out_.get(), k)(around), planeOf(in.get(), k)(around))) << k;
  }
  // The angle is truncated: 45.9 is 45.
  Rec at45 = emptyRecord();
  ASSERT_EQ(kvSplitPrism(nullptr, in.get(), at45.get(), work.get(), 45, 60, 0.3f, 4, 45.0f, 1, 1), 1);
  ASSERT_EQ(kvSplitPrism(nullptr, in.get(), out_.get(), work.get(), 45, 60, 0.3f, 4, 45.9f, 1, 1), 1);
  EXPECT_TRUE(sameImage(at45.get(), out_.get()));
}

TEST_F(CreativeWarp, SplitPrismWorkGrid) {
  const struct {
    int w, h;
    // The shorter side over 100, or 1 below that size. Both sides are divided by it and truncated:
    // 400 x 300 gives 3, then 400 / 3 = 133 and 300 / 3 = 100.
    float scale;
    int gw, gh;
  } grids[] = {
      {150, 99, 1.0f, 150, 99},    // below 100: the image's own grid
      {200, 107, 1.07f, 186, 99},  // 107 / 1.07f is 99.99999
      {400, 300, 3.0f, 133, 100},
  };
  for (const auto& g : grids) {
    const PrismLayout l = splitPrismLayout(g.w, g.h, cv::Point2d(g.w / 2, g.h / 2), 0.2f, 1.0f, 3, 0, 0);
    EXPECT_FLOAT_EQ(l.scale, g.scale) << g.w << " x " << g.h;
    EXPECT_EQ(l.labels.size(), cv::Size(g.gw, g.gh)) << g.w << " x " << g.h;
  }
  // A large image with feather 0: the work feather is raised to 1 (sigma 3);
  // feather 10 of a 200-pixel spacing is 200 pixels, 10 on the grid.
  EXPECT_EQ(splitPrismLayout(3000, 2000, cv::Point2d(1500, 1000), 0.1f, 0.0f, 2, 0, 0).softness, 1);
  // The scale here is 2000 / 100 = 20, so 200 pixels become 200 / 20 = 10, above the minimum of 1.
  EXPECT_EQ(splitPrismLayout(3000, 2000, cv::Point2d(1500, 1000), 0.1f, 10.0f, 2, 0, 0).softness, 10);
}

TEST_F(CreativeWarp, SplitPrismStepsCancelAndRefusals) {
  Rec in = textured(60, 40), work = maskWork(60, 40);
  StopAt all;
  KVProgress rec = all.record();
  ASSERT_EQ(kvSplitPrism(&rec, in.get(), out_.get(), work.get(), 20, 30, 0.2f, 4, 0, 1, 0), 1);
  EXPECT_EQ(all.calls, 1 + 3 * 4 + 1) << "set(), 3 x count steps, done()";
  StopAt cb;
  // Call 1 is set(), calls 2 to 5 are the four facets of plane 0, and call 6 is the first of plane
  // 1. The count staying at 6 shows that done() is not called after a stop.
  cb.stopAt = 6;  // plane 1, facet 0
  KVProgress stop = cb.record();
  EXPECT_EQ(kvSplitPrism(&stop, in.get(), out_.get(), work.get(), 20, 30, 0.2f, 4, 0, 1, 0), 0);
  EXPECT_EQ(cb.calls, 6);
  EXPECT_EQ(kvBusyFlag.load(), 0);

  Rec wrongSize = maskWork(60, 39), grey = textured(60, 40, 1);
  // Matches the input's size and has one plane, so only the sample type can cause the refusal.
  Rec sixteen = makeRecord(60, 40, 1, [](int, int, int) { return 0; });
  const struct {
    const char* name;
    KVPImage *in, *mask;
    int count;
    const char* text;
  } cases[] = {
      {"count 300", in.get(), work.get(), 300, "kvSplitPrism - count > 256"},
      {"no mask record", in.get(), nullptr, 3, "kvSplitPrism - mask_p not an 8-bit plane of in_p's size"},
      {"a mask record of another size", in.get(), wrongSize.get(), 3,
       "kvSplitPrism - mask_p not an 8-bit plane of in_p's size"},
      {"a 16-bit mask record", in.get(), sixteen.get(), 3, "kvSplitPrism - mask_p not an 8-bit plane of in_p's size"},
      {"one plane", grey.get(), work.get(), 3, "kvSplitPrism - in_p->numPlane < 3"},
      {"a negative count", in.get(), work.get(), -2, "KV Error Code-u"},
  };
  // The runs above gave out_ a size; an empty record is needed again for the width check to show
  // that nothing was cloned.
  out_.reset(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    EXPECT_EQ(kvSplitPrism(nullptr, c.in, out_.get(), c.mask, 20, 30, 0.2f, c.count, 0, 1, 0), -6);
    // The name comes twice in most of these messages, once as the entry's prefix and once in the
    // text. The negative count carries only the prefix, before a general error code.
    EXPECT_TRUE(ringHas(std::string("kvSplitPrism") + c.text + "TIME END: ")) << getErrMsg();
    EXPECT_EQ(out_->width, 0);
  }
}
