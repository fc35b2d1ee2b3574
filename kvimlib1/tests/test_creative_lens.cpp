// The creative lens effects: the aperture images, the lens blur by a blur
// map, the depth-of-field blur and the depth map turned into a blur map.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "effecta/bokeh.h"
#include "kvimlib.h"
#include "src/effecta.h"

using namespace effecta;

namespace {

class CreativeLens : public CreativeTest {
 protected:
  // One output serves all cases of a test, so a later call meets the size and pixels left by the
  // one before. GoogleTest builds a new fixture for each test, so nothing passes between tests.
  Rec out_{emptyRecord()};
};

Rec map8(int w, int h, const std::function<int(int, int)>& f) { return makeMask(w, h, f); }
// A header over the record's memory, not a copy. It is valid only while the record keeps that
// plane, and writing through it changes the record.
cv::Mat plane8(const KVPImage* m) { return cv::Mat(m->height, m->width, CV_8UC1, m->plane[0], (size_t)m->pitch); }

// These headers share pixels with the image, which suits inputs that are only read, such as the
// apertures.
std::vector<cv::Mat> planesOf(const KVPImage* img) {
  std::vector<cv::Mat> p;
  for (int k = 0; k < img->numPlane; ++k) p.push_back(planeOf(img, k));
  return p;
}
// Deep copies, for the expected results: the layer blurs work in place on the planes they are
// given, and sharing would alter the input before it is compared.
std::vector<cv::Mat> clonesOf(const KVPImage* img) {
  std::vector<cv::Mat> p;
  for (int k = 0; k < img->numPlane; ++k) p.push_back(planeOf(img, k).clone());
  return p;
}

bool samePlanes(const KVPImage* a, const std::vector<cv::Mat>& b) {
  // The loop follows the plane count of a, so b must hold at least that many planes.
  for (int k = 0; k < a->numPlane; ++k)
    if (!samePlane(planeOf(a, k), b[(size_t)k])) return false;
  return true;
}

// A 9-pixel aperture with a hexagonal opening.
Rec hexAperture() {
  Rec a(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  // EXPECT is used because the ASSERT macros return without a value, which a function returning a
  // Rec does not allow.
  EXPECT_EQ(kvLensAperture(nullptr, a.get(), 9, 6, 0.0f, 0.0f, 0.0f, 0.0f), 1) << getErrMsg();
  return a;
}

// Noise smoothed into a photograph-like texture with bright spots.
Rec textured(int w, int h, int d = 1) {
  // The fixed seed gives the same texture on every run, so the exact comparisons are repeatable.
  cv::RNG rng(7);
  // The upper bound of uniform is exclusive for integers, so samples lie between 2000 and 29999,
  // within the range of a signed 16-bit plane.
  Rec r = makeRecord(w, h, 3, [&](int, int, int) { return rng.uniform(2000, 30000); });
  for (int k = 0; k < 3; ++k) cv::GaussianBlur(planeOf(r.get(), k), planeOf(r.get(), k), cv::Size(0, 0), 1.0);
  // Only the recorded decimation changes and the pixels keep their size. The effects read this
  // number to scale radii given for the full-size image.
  r->origImInfo.dec = d;
  return r;
}

bool ringStartsWith(const std::string& prefix) { return std::string(getErrMsg()).rfind(prefix, 0) == 0; }

}  // namespace

// ---- apertures -------------------------------------------------------------------

TEST_F(CreativeLens, LensApertureShapes) {
  Rec a(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(kvLensAperture(nullptr, a.get(), 41, 6, 0.3f, 10.0f, 0.0f, 0.0f), 1) << getErrMsg();
  ASSERT_EQ(a->width, 41);
  ASSERT_EQ(a->height, 41);
  ASSERT_EQ(a->numPlane, 3);
  EXPECT_TRUE(samePlane(planeOf(a.get(), 0), planeOf(a.get(), 1))) << "fringe 0: identical planes";
  EXPECT_TRUE(samePlane(planeOf(a.get(), 1), planeOf(a.get(), 2)));
  double hi = 0;
  cv::minMaxLoc(planeOf(a.get(), 1), nullptr, &hi);
  // 255 x 128 = 32640, which still fits a signed 16-bit sample. The tolerance of 128 is one 8-bit
  // level.
  EXPECT_NEAR(hi, 255 * 128, 128) << "the 8-bit opening times 128";

  // A fringe spreads the planes: plane 0 smaller, plane 2 larger.
  ASSERT_EQ(kvLensAperture(nullptr, a.get(), 41, 6, 0.3f, 10.0f, 0.0f, 0.5f), 1);
  // The number of non-zero samples stands in for the size of the opening in each plane.
  const int n0 = cv::countNonZero(planeOf(a.get(), 0)), n1 = cv::countNonZero(planeOf(a.get(), 1)),
            n2 = cv::countNonZero(planeOf(a.get(), 2));
  EXPECT_LT(n0, n1);
  EXPECT_LT(n1, n2);

  // Blades 0: the same disc whatever the curvature and rotation.
  ASSERT_EQ(kvLensAperture(nullptr, a.get(), 41, 0, 0.0f, 0.0f, 0.0f, 0.0f), 1);
  // The clone is needed because the loop writes each new aperture into the same record. A plain
  // header could end up comparing the new plane with itself.
  const cv::Mat disc = planeOf(a.get(), 1).clone();
  for (const cv::Vec2f& cr : {cv::Vec2f(0.7f, 0.0f), cv::Vec2f(-0.4f, 33.0f), cv::Vec2f(1.0f, 90.0f)}) {
    ASSERT_EQ(kvLensAperture(nullptr, a.get(), 41, 0, cr[0], cr[1], 0.0f, 0.0f), 1);
    EXPECT_TRUE(samePlane(planeOf(a.get(), 1), disc)) << cr;
  }
  // Radius 0.8 x 20 at the half-size plane: about pi 16^2 non-zero samples.
  EXPECT_NEAR(cv::countNonZero(disc), CV_PI * 16 * 16, 120);
  cv::Mat flipped;
  // Flip code -1 mirrors both axes, a half turn. With 41 samples a side, the centre falls exactly
  // on sample (20, 20).
  cv::flip(disc, flipped, -1);
  EXPECT_TRUE(samePlane(flipped, disc)) << "a disc about the centre";
}

TEST_F(CreativeLens, LensApertureRefusals) {
  Rec a(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  for (int size : {0, -3}) {
    clearErrMsg();
    EXPECT_EQ(kvLensAperture(nullptr, a.get(), size, 6, 0.0f, 0.0f, 0.0f, 0.0f), -6);
    // After the re-allocation's own lines.
    EXPECT_TRUE(ringStartsWith("kvLensAperture")) << getErrMsg();
    // The text is searched for inside the log because the failed re-allocation writes lines of its
    // own between the entry's name and this message.
    EXPECT_NE(std::string(getErrMsg())
                  .find("kvLensAperture - 0>=kvKVPImageReAlloc(aperture_p, IMTYPE_16S, size,size,3)TIME END: "),
              std::string::npos)
        << getErrMsg();
  }
  clearErrMsg();
  EXPECT_EQ(kvLensAperture(nullptr, nullptr, 9, 6, 0.0f, 0.0f, 0.0f, 0.0f), -6);
  // The null check comes before any allocation, so nothing separates the two parts: the entry logs
  // its name and the message repeats it.
  EXPECT_TRUE(ringStartsWith("kvLensAperturekvLensAperture - !aperture_pTIME END: ")) << getErrMsg();
  EXPECT_EQ(kvBusyFlag.load(), 0);
}

TEST_F(CreativeLens, ModifierApertureKeepsTheRecordAndScalesByFourFifths) {
  Rec a(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(kvLensAperture(nullptr, a.get(), 41, 0, 0.0f, 0.0f, 0.0f, 0.0f), 1);
  // The opening's area: its samples above half the top value.
  const int before = cv::countNonZero(planeOf(a.get(), 1) > 16320);
  ASSERT_EQ(kvModifierAperture(nullptr, a.get(), 30.0f, 0.0f, 0.0f), 1) << getErrMsg();
  EXPECT_EQ(a->width, 41);
  EXPECT_EQ(a->height, 41);
  EXPECT_EQ(a->numPlane, 3);
  EXPECT_EQ(a->type, IMTYPE_16S);
  // Fringe 0: every plane scaled by 0.8 about the centre, the area by 0.64.
  for (int k = 0; k < 3; ++k) {
    const cv::Mat p = planeOf(a.get(), k);
    // Scaling both sides by 0.8 multiplies the area by 0.8 x 0.8 = 0.64.
    EXPECT_NEAR(cv::countNonZero(p > 16320), 0.64 * before, 0.05 * before) << k;
    EXPECT_GT(p.at<short>(20, 20), 30000) << "the opening stays about the centre";
    // Column 2 lies 18 samples from the centre. The disc had a radius of about 16 and is now about
    // 12.8, so this sample must be empty.
    EXPECT_EQ(p.at<short>(20, 2), 0);
  }
  // Two planes with the right type, so only the plane count can cause the refusal.
  Rec two(kvKVPImageCreate(IMTYPE_16S, 9, 9, 2));
  clearErrMsg();
  EXPECT_EQ(kvModifierAperture(nullptr, two.get(), 0.0f, 0.0f, 0.0f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvModifierAperture - aperture_p->type != 16S || aperture_p->numPlane < 3"),
            std::string::npos);
}


// ---- lens blur -------------------------------------------------------------------

TEST_F(CreativeLens, LensBlurCopiesWhereNothingIsBlurred) {
  Rec in = textured(48, 40), ap = hexAperture();
  // Inversion turns 255 into 255 - 255 = 0, so the full map doubles as a second way to ask for no
  // blur.
  Rec zeros = map8(48, 40, [](int, int) { return 0; }), full = map8(48, 40, [](int, int) { return 255; });
  const struct {
    const char* name;
    KVPImage* map;
    // The limit uses the rows of the aperture, here 9: 0.8 / 9 is about 0.089, so a radius of 0.08
    // falls under it and the full map blurs nothing.
    float radius;
    int invert;
  } cases[] = {
      {"an all-zero map", zeros.get(), 3.0f, 0},
      {"an all-255 map inverted", full.get(), 3.0f, 1},
      {"a radius under 0.8 / rows", full.get(), 0.08f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvLensBlur(nullptr, in.get(), out_.get(), c.map, ap.get(), c.radius, 0, 1, c.invert), 1) << getErrMsg();
    EXPECT_TRUE(sameImage(in.get(), out_.get()));
  }
}

TEST_F(CreativeLens, LensBlurIsTheLayerBlurOfTheScaledRadiusAndSmoothedMap) {
  Rec ap = hexAperture();
  const std::vector<cv::Mat> apertures = planesOf(ap.get());
  for (int d : {1, 2, 4}) {
    SCOPED_TRACE(d);
    Rec in = textured(64, 48, d);
    // The hard step from 0 to 200 at column 32 makes the map smoothing visible. A constant map
    // would give the same result with or without it.
    Rec map = map8(64, 48, [](int x, int) { return x < 32 ? 0 : 200; });
    ASSERT_EQ(kvLensBlur(nullptr, in.get(), out_.get(), map.get(), ap.get(), 4.0f, 0.5f, 0.9f, 0), 1) << getErrMsg();
    // The same layer blur on the planes directly, the radius over the
    // decimation and the map smoothed by sigma 1.5 / d only where that is
    // above 0.7.
    std::vector<cv::Mat> want = clonesOf(in.get());
    // The clone keeps the smoothing below from writing back into the map record.
    cv::Mat m = plane8(map.get()).clone();
    // The sigmas are 1.5, 0.75 and 0.375 for decimations 1, 2 and 4. The last is under 0.7, so the
    // map is used as it is.
    if (d < 4) cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5 / d, 1.5 / d, cv::BORDER_REFLECT_101);
    CProgMsg none;
    // The blur replaces the contents of want, with radii 4, 2 and 1 for the three decimations. The
    // progress object has no record behind it.
    ASSERT_EQ(runBokeh(want, apertures, m, 4.0 / d, 0.5f, 0.9f, none), 1);
    EXPECT_TRUE(samePlanes(out_.get(), want));
    // Without this check, an entry and a layer blur that both did nothing would pass the
    // comparison above.
    EXPECT_FALSE(sameImage(in.get(), out_.get()));
  }
}

TEST_F(CreativeLens, LensBlurRefusals) {
  Rec in = textured(32, 24), ap = hexAperture();
  // The small map is a single column short, which pins the size check to the exact image width.
  Rec map = map8(32, 24, [](int, int) { return 128; }), small = map8(31, 24, [](int, int) { return 128; });
  Rec map16 = makeRecord(32, 24, 1, [](int, int, int) { return 128; });
  Rec ap2(kvKVPImageCreate(IMTYPE_16S, 9, 9, 2));
  // A single-plane image passes the type, map and aperture checks, so it reaches the plane count
  // test that comes after them.
  Rec grey = makeRecord(32, 24, 1, [](int x, int, int) { return 1000 * x; });
  const struct {
    const char* name;
    KVPImage *in, *out, *map, *aperture;
    const char* text;
  } cases[] = {
      {"null output", in.get(), nullptr, map.get(), ap.get(), "kvLensBlur - in_p->type != out_p->type"},
      {"a map narrower than the image", in.get(), out_.get(), small.get(), ap.get(),
       "kvLensBlur - blur map not 8-bit or smaller than in_p"},
      {"a 16-bit map", in.get(), out_.get(), map16.get(), ap.get(),
       "kvLensBlur - blur map not 8-bit or smaller than in_p"},
      {"no map", in.get(), out_.get(), nullptr, ap.get(), "kvLensBlur - blur map not 8-bit or smaller than in_p"},
      {"two aperture planes", in.get(), out_.get(), map.get(), ap2.get(),
       "kvLensBlur - aperture_p not 16S, square, with a plane per image plane"},
      {"one image plane", grey.get(), out_.get(), map.get(), ap.get(), "kvLensBlur - in_p->numPlane != 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearErrMsg();
    EXPECT_EQ(kvLensBlur(nullptr, c.in, c.out, c.map, c.aperture, 4.0f, 0, 1, 0), -6);
    // The prefix includes the space and newline of the logged name. A null output is reported with
    // the text for a type mismatch, so that case expects that text.
    EXPECT_TRUE(ringStartsWith(std::string("kvLensblur \n") + c.text + "TIME END: ")) << getErrMsg();
    EXPECT_EQ(kvBusyFlag.load(), 0);
  }
}

TEST_F(CreativeLens, DepthOfFieldFocusSelectsThePasses) {
  Rec in = textured(64, 48), ap = hexAperture();
  const std::vector<cv::Mat> apertures = planesOf(ap.get());
  // Depths run from 0 to 252 in steps of 4, so a focus of 128 has samples on both sides and both
  // passes have work to do.
  Rec depth = map8(64, 48, [](int x, int) { return x * 4; });
  const struct {
    const char* name;
    // At 0 or 255 one side of the focus has no depths left, so the pass for that side is skipped.
    int focus;
    bool far, near;
  } cases[] = {
      {"focus 255: the near pass alone", 255, false, true},
      {"focus 300 is 255", 300, false, true},
      {"focus 0: the far pass alone", 0, true, false},
      {"focus -5 is 0", -5, true, false},
      {"focus 128: both", 128, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kvLensBlurDOF(nullptr, in.get(), out_.get(), depth.get(), ap.get(), c.focus, 40.0f, 3.0f, 5.0f, 0, 1),
              1)
        << getErrMsg();
    std::vector<cv::Mat> want = clonesOf(in.get());
    // The same clamp the entry is expected to apply: 300 must act exactly like 255 and -5 like 0.
    const float f = (float)std::clamp(c.focus, 0, 255);
    cv::Mat m(48, 64, CV_8UC1);
    CProgMsg none;
    // The far pass must come first, because the near pass then blurs its result. Swapping the two
    // blocks would give other planes when the focus is 128.
    if (c.far) {
      // The last argument selects the side of the focus: 1 builds the far map here and 0 the near
      // map below.
      depthMapToBlurMap(plane8(depth.get()), m, f, 40.0f, 1);
      cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5, 1.5, cv::BORDER_REFLECT_101);
      // The far pass takes the 5.0 that the call gives after the near radius of 3.0.
      ASSERT_EQ(runBokeh(want, apertures, m, 5.0, 0, 1, none), 1);
    }
    if (c.near) {
      depthMapToBlurMap(plane8(depth.get()), m, f, 40.0f, 0);
      cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5, 1.5, cv::BORDER_REFLECT_101);
      ASSERT_EQ(runBokehForeground(want, apertures, m, 3.0f, 0, 1, none), 1);
    }
    EXPECT_TRUE(samePlanes(out_.get(), want));
  }
}

TEST_F(CreativeLens, DepthOfFieldStopInTheFarPassEndsTheCall) {
  Rec in = textured(64, 48), ap = hexAperture();
  Rec depth = map8(64, 48, [](int x, int) { return x * 4; });
  StopAt cb;
  cb.stopAt = 2;  // the far pass's first step, after its set()
  KVProgress rec = cb.record();
  EXPECT_EQ(kvLensBlurDOF(&rec, in.get(), out_.get(), depth.get(), ap.get(), 128, 40.0f, 3.0f, 5.0f, 0, 1), 0);
  // Then only the closing done(): the near pass never opens its steps.
  EXPECT_EQ(cb.calls, 3);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  EXPECT_EQ(rec.current, 1000);
  // TIME END after a stop shows that this entry uses the full cancellation exit. The short one
  // leaves it out.
  EXPECT_NE(std::string(getErrMsg()).find("TIME END: "), std::string::npos);

  // One row short of the image, so the height is checked as well as the width.
  Rec small = map8(64, 47, [](int, int) { return 0; });
  clearErrMsg();
  EXPECT_EQ(kvLensBlurDOF(nullptr, in.get(), out_.get(), small.get(), ap.get(), 128, 40.0f, 3.0f, 5.0f, 0, 1), -6);
  EXPECT_TRUE(ringStartsWith("kvLensBlurDOFkvLensBlurDOF - depth map not 8-bit or smaller than in_pTIME END: "))
      << getErrMsg();
}

// ---- depth map to blur map ---------------------------------------------------------

TEST_F(CreativeLens, DepthMapToBlurMapFeather) {
  // The values reach 79 x 3 + 59 = 296 before the modulo, so the ramp wraps and leaves sharp edges
  // for the feather to soften.
  Rec depth = map8(80, 60, [](int x, int y) { return (x * 3 + y) % 256; });
  Rec out(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
  cv::Mat bare(60, 80, CV_8UC1);
  // The unfeathered map is built once and serves as the reference for every case. It depends on
  // the depths, focus and range, not on the decimation.
  depthMapToBlurMap(plane8(depth.get()), bare, 100.0f, 30.0f, 2);
  const struct {
    float feather;
    int dec;
    double sigma;  // 0: the bare table
  } cases[] = {{0.0f, 1, 0}, {0.9f, 1, 0}, {2.0f, 1, 2.0}, {8.0f, 4, 2.0}, {3.0f, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feather);
    depth->origImInfo.dec = c.dec;
    ASSERT_EQ(kvDepthMapToBlurMap(nullptr, depth.get(), out.get(), 100, 30.0f, c.feather), 1) << getErrMsg();
    ASSERT_EQ(out->type, IMTYPE_8U);
    cv::Mat want = bare.clone();
    if (c.sigma > 0) cv::GaussianBlur(bare, want, cv::Size(0, 0), c.sigma, c.sigma, cv::BORDER_REFLECT_101);
    EXPECT_TRUE(samePlane(plane8(out.get()), want));
  }
  // Above 4 pixels it is softened at a reduced size and enlarged back.
  depth->origImInfo.dec = 1;
  ASSERT_EQ(kvDepthMapToBlurMap(nullptr, depth.get(), out.get(), 100, 30.0f, 20.0f), 1);
  ASSERT_EQ(plane8(out.get()).size(), cv::Size(80, 60));
  cv::Mat dx;
  cv::Sobel(plane8(out.get()), dx, CV_32F, 1, 0);
  cv::Mat bareDx;
  cv::Sobel(bare, bareDx, CV_32F, 1, 0);
  // The L1 norm of the horizontal Sobel response adds up all absolute slopes. The exact pixels
  // depend on the resizing, so only the drop below a quarter is required.
  EXPECT_LT(cv::norm(dx, cv::NORM_L1), cv::norm(bareDx, cv::NORM_L1) / 4) << "much smoother";
}

TEST_F(CreativeLens, DepthMapToBlurMapRefusals) {
  Rec depth = map8(8, 8, [](int, int) { return 10; });
  Rec depth16 = makeRecord(8, 8, 1, [](int, int, int) { return 10; });
  // The type is right here and only the plane count is wrong, yet the text is the same as for the
  // 16-bit map because one check covers both.
  Rec colour(kvKVPImageCreate(IMTYPE_8U, 8, 8, 3));
  Rec out(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
  const char* kType = "kvDepthMapToBlurMap - maskIn_p->type!=IMTYPE_G8BU  || maskIn_p->numPlane!= 1";
  const struct {
    KVPImage *in, *out;
    float feather;
    const char* text;
  } cases[] = {
      {depth.get(), out.get(), 31.0f, "kvDepthMapToBlurMap - feather<0 || feather>30"},
      {depth.get(), out.get(), -1.0f, "kvDepthMapToBlurMap - feather<0 || feather>30"},
      {depth16.get(), out.get(), 0.0f, kType},
      {colour.get(), out.get(), 0.0f, kType},
      {depth.get(), nullptr, 0.0f, "kvDepthMapToBlurMap: !maskIn_p || !maskOut_p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    clearErrMsg();
    EXPECT_EQ(kvDepthMapToBlurMap(nullptr, c.in, c.out, 100, 30.0f, c.feather), -6);
    EXPECT_TRUE(ringStartsWith(std::string("kvDepthMapToBlurMap") + c.text + "TIME END: ")) << getErrMsg();
  }
  // One check after the loop is enough: the cases share this record, so a clone in any of those
  // that pass it would have left a width behind.
  EXPECT_EQ(out->width, 0) << "refused before the clone";
}

// ---- chromatic aberration ------------------------------------------------------------

TEST_F(CreativeLens, ChromaticAberrationScalesThePlanesAboutTheCentre) {
  // Each plane is constant, so resizing leaves its value alone and only the covered area changes.
  Rec in = makeRecord(100, 80, 3, [](int, int, int k) { return 10000 + 1000 * k; });
  // Strength 0: every plane at 0.8 of its size, framed by zeros: 80 x 64
  // placed 10 columns and 8 rows in.
  ASSERT_EQ(kvChromaticAberration(nullptr, in.get(), out_.get(), 0.0f), 1) << getErrMsg();
  for (int k = 0; k < 3; ++k) {
    const cv::Mat p = planeOf(out_.get(), k);
    EXPECT_EQ(cv::countNonZero(p), 80 * 64) << k;
    // The total of 80 x 64 non-zero samples together with this check proves that everything
    // outside the rectangle is zero. The offsets are (100 - 80) / 2 = 10 and (80 - 64) / 2 = 8.
    EXPECT_EQ(cv::countNonZero(p(cv::Rect(10, 8, 80, 64)) != 10000 + 1000 * k), 0) << k;
  }
  // Strength 2: plane 2 enlarged by 1.2 and cropped about the centre (no
  // zeros), plane 0 reduced to 0.4.
  ASSERT_EQ(kvChromaticAberration(nullptr, in.get(), out_.get(), 2.0f), 1);
  // Enlarged to 120 x 96, the plane covers the whole 100 x 80 frame, so every sample is non-zero.
  EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), 2)), 100 * 80);
  // A factor of 0.4 leaves 40 x 32 samples inside the zero border.
  EXPECT_EQ(cv::countNonZero(planeOf(out_.get(), 0)), 40 * 32);
  // In place: each plane scaled from its own content.
  Rec copy = makeRecord(100, 80, 3, [](int, int, int k) { return 10000 + 1000 * k; });
  // Input and output are the same record. Clearing or overwriting a plane before it had been read
  // would show up as a difference below.
  ASSERT_EQ(kvChromaticAberration(nullptr, copy.get(), copy.get(), 2.0f), 1) << getErrMsg();
  // out_ still holds the strength 2 result from the separate-output call, so this comparison must
  // come before out_ is used again.
  EXPECT_TRUE(sameImage(copy.get(), out_.get()));

  Rec grey = makeRecord(10, 10, 1, [](int, int, int) { return 100; });
  clearErrMsg();
  EXPECT_EQ(kvChromaticAberration(nullptr, grey.get(), out_.get(), 0.0f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvChromaticAberration - in_p->numPlane < 3"), std::string::npos);
  clearErrMsg();
  // The null output is caught by the type comparison, so the expected text names the types.
  EXPECT_EQ(kvChromaticAberration(nullptr, in.get(), nullptr, 0.0f), -6);
  EXPECT_NE(std::string(getErrMsg()).find("kvChromaticAberration - in_p->type != out_p->type"), std::string::npos);
}
