// Luma, YCbCr twists (float planes, float and 16-bit matrices) and HLS.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "kvbasecv/kvenhcvColor.h"
#include "kvutils/kvbaseColor.h"

namespace {

// Three 16-bit matrices as views inside larger ones (a frame of 1 pixel set
// to a marker), every pixel holding the given sample triple.
struct Planes16 {
  // Each entry of m is a header onto whole[k], so writes through m land in the larger matrix.
  // Keeping whole beside it is what lets frameIntact look at the pixels around the view.
  cv::Mat whole[3];
  std::vector<cv::Mat> m;
  static constexpr short kMark = 1234;
  Planes16(int w, int h, const short v[3]) {
    for (int k = 0; k < 3; ++k) {
      // The constructor takes rows first, and the extra 2 leaves one marked pixel on every side.
      // For 5 x 3 the whole is 7 x 5, so a view row holds 10 bytes while the step is 14; code that
      // treats the rows as continuous would write into the frame.
      whole[k] = cv::Mat(h + 2, w + 2, CV_16SC1, cv::Scalar(kMark));
      m.push_back(whole[k](cv::Rect(1, 1, w, h)));
      m[k].setTo(v[k]);
    }
  }
  // Takes the bounds from m[k], so m must still hold the three original views. Once a test
  // replaces or drops one, the bounds no longer describe whole[k].
  bool frameIntact() const {
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < whole[k].rows; ++y)
        for (int x = 0; x < whole[k].cols; ++x) {
          // The view starts at offset 1, so its last row and column are rows and cols themselves:
          // for 5 x 3, x runs 1 to 5 and y runs 1 to 3.
          const bool inside = y >= 1 && y <= m[k].rows && x >= 1 && x <= m[k].cols;
          if (!inside && whole[k].at<short>(y, x) != kMark) return false;
        }
    return true;
  }
  // The comparison gives a mask that is nonzero where a pixel differs, so a count of zero means
  // the whole view holds v[k].
  bool allAre(const short v[3]) const {
    for (int k = 0; k < 3; ++k)
      if (cv::countNonZero(m[k] != v[k]) != 0) return false;
    return true;
  }
};

// forward picks the function and plain is passed on as its second argument. in and out list one
// sample per matrix, in matrix order.
struct Twist16Case {
  const char* name;
  bool forward, plain;
  short in[3], out[3];
};

// Results are cut, not rounded: red gives 32767 x 0.299 = 9797.3, stored as 9797. White in the
// plain form leaves 3 in both chroma matrices, so neutral input is not exactly zero there. The
// last row feeds the chroma of offset black back in and expects zeros.
const Twist16Case kTwist16Cases[] = {
    {"white, plain", true, true, {32767, 32767, 32767}, {32767, 3, 3}},
    {"black, plain", true, true, {0, 0, 0}, {0, 0, 0}},
    {"white, offset", true, false, {32767, 32767, 32767}, {32767, 20045, 17604}},
    {"black, offset", true, false, {0, 0, 0}, {0, 20045, 17604}},
    {"red keeps negative chroma", true, true, {32767, 0, 0}, {9797, -4279, 12218}},
    {"inverse clamps below 0", false, true, {0, 0, -1000}, {0, 957, 0}},
    {"inverse clamps above 32767", false, true, {32767, 0, 10000}, {32767, 23191, 32767}},
    {"inverse of offset black", false, false, {0, 20045, 17604}, {0, 0, 0}},
};

TEST(YCbCr16S, TableOfPixels) {
  for (const Twist16Case& c : kTwist16Cases) {
    SCOPED_TRACE(c.name);
    // The twists work in place, so each case needs fresh matrices.
    Planes16 p(5, 3, c.in);
    if (c.forward)
      RGB2YCbCr16S(p.m, c.plain);
    else
      YCbCr2RGB16S(p.m, c.plain);
    // allAre answers only yes or no; the first pixel of each matrix is printed to show what came
    // out instead.
    EXPECT_TRUE(p.allAre(c.out)) << p.m[0].at<short>(0, 0) << ", " << p.m[1].at<short>(0, 0) << ", "
                                 << p.m[2].at<short>(0, 0);
    EXPECT_TRUE(p.frameIntact());
  }
}

// Forward then inverse over a colour ramp: both forms come back within a few
// units (truncation and the four-digit matrices).
TEST(YCbCr16S, RoundTripOverARamp) {
  for (bool plain : {true, false}) {
    std::vector<cv::Mat> m(3);
    for (int k = 0; k < 3; ++k) m[k].create(16, 32, CV_16SC1);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        // The ramps stay inside 0..32767, so the casts lose nothing: 31 x 1057 = 32767, 15 x 2184
        // = 32760, and the third falls from 32767 to 32767 - 31000 = 1767.
        m[0].at<short>(y, x) = (short)(x * 1057);
        m[1].at<short>(y, x) = (short)(y * 2184);
        m[2].at<short>(y, x) = (short)(32767 - x * 1000);
      }
    // Copying a cv::Mat shares its pixels. Without clone the in-place twists would change orig
    // too, and the difference below would be zero whatever they did.
    std::vector<cv::Mat> orig = {m[0].clone(), m[1].clone(), m[2].clone()};
    RGB2YCbCr16S(m, plain);
    YCbCr2RGB16S(m, plain);
    for (int k = 0; k < 3; ++k) {
      cv::Mat d;
      cv::absdiff(m[k], orig[k], d);
      double worst;
      cv::minMaxLoc(d, nullptr, &worst);
      EXPECT_LE(worst, 8) << "plain " << plain << " plane " << k;
    }
  }
}

// Wrong inputs are refused with the function's text before any pixel changes.
TEST(YCbCr16S, RefusesBeforeWriting) {
  const short v[3] = {100, 200, 300};
  // type matters only where a matrix is replaced, so the rows with breakPlane 1 and -1 do not use
  // it. In the first row the other two matrices differ from rgb[0] as well, yet the text about
  // rgb[0] is expected, which fixes the order of the checks.
  struct Bad {
    const char* name;
    int breakPlane;  // -1: drop the third matrix
    int type;
    const char* fwdText;
    const char* invText;
  } cases[] = {
      {"first of another type", 0, CV_16UC1, "RGB2YCbCr16S - rgb[0].type() != CV_16SC1",
       "YCbCr2RGB16S - yuv[0].type() != CV_16SC1"},
      {"third of another type", 2, CV_32FC1, "RGB2YCbCr16S - rgb[1..2] type or size != rgb[0]",
       "YCbCr2RGB16S - yuv[1..2] type or size != yuv[0]"},
      {"second smaller", 1, CV_16SC1, "RGB2YCbCr16S - rgb[1..2] type or size != rgb[0]",
       "YCbCr2RGB16S - yuv[1..2] type or size != yuv[0]"},
      {"two matrices", -1, 0, "RGB2YCbCr16S - rgb.size() < 3", "YCbCr2RGB16S - yuv.size() < 3"},
  };
  for (const Bad& b : cases)
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(b.name) + (forward ? " forward" : " inverse"));
      Planes16 p(4, 3, v);
      // Three kinds of damage: one matrix missing, the second cut from 4 x 3 to 3 x 3 with its
      // type kept, or one swapped for a matrix of the right size and another type.
      if (b.breakPlane < 0)
        p.m.pop_back();
      else if (b.breakPlane == 1)
        p.m[1] = p.m[1](cv::Rect(0, 0, 3, 3));
      else
        p.m[b.breakPlane] = cv::Mat(3, 4, b.type, cv::Scalar(7));
      // Stays empty if nothing is thrown, so a call that accepts the bad input fails the text
      // comparison as well.
      std::string what;
      try {
        if (forward)
          RGB2YCbCr16S(p.m, true);
        else
          YCbCr2RGB16S(p.m, true);
      } catch (const char* text) {
        what = text;
      }
      EXPECT_EQ(what, forward ? b.fwdText : b.invText);
      // Looks through whole because p.m was altered above. The original pixels still live there,
      // also those of a plane that was swapped out or dropped.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::countNonZero(p.whole[k](cv::Rect(1, 1, 4, 3)) != v[k]), 0) << k;
    }
}

// ---- float planes --------------------------------------------------------------------

void fill(GIMG<float>& g, float v) {
  // Runs over the full width and height, not the region of interest, so the luma test can mark
  // pixels outside the output region with it.
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) g.row(y)[x] = v;
}

// p holds the addresses of the struct's own members, so a copy would still point into the object
// it came from. The tests therefore build each one in place.
struct FloatPlanes {
  GIMG<float> a, b, c;
  GIMG<float>* p[3];
  FloatPlanes(int w, int h, float r, float g, float bl) : a(w, h), b(w, h), c(w, h), p{&a, &b, &c} {
    fill(a, r);
    fill(b, g);
    fill(c, bl);
  }
  float at(int k, int x = 0, int y = 0) const { return p[k]->row(y)[x]; }
};

// The plain pair is inverse to four digits only: red comes back as about
// (1.00005, -0.00002, 0.00006), every pixel of the plane alike.
TEST(YCbCr32f, PlainRoundTripOfRed) {
  // With g and b at zero, the forward results are just the factors applied to r. Pixel (6, 2),
  // read after the inverse, is the last of the 7 x 3 plane.
  FloatPlanes f(7, 3, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(kvP3RGBToYCbCr32f(f.p, true), 1);
  EXPECT_NEAR(f.at(0), 0.299f, 1e-7);
  EXPECT_NEAR(f.at(1), -0.1306f, 1e-7);
  EXPECT_NEAR(f.at(2), 0.3729f, 1e-7);
  EXPECT_EQ(kvP3YCbCrToRGB32f(f.p, true), 1);
  // The tolerance is smaller than the deviations themselves (0.0000243 at the least), so an exact
  // inverse would fail here: the rounded matrices are part of what is pinned.
  EXPECT_NEAR(f.at(0, 6, 2), 1.000052f, 2e-6);
  EXPECT_NEAR(f.at(1, 6, 2), -0.0000243f, 2e-6);
  EXPECT_NEAR(f.at(2, 6, 2), 0.0000566f, 2e-6);
}

TEST(YCbCr32f, OffsetFormShiftsChromaAndReturns) {
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {0.2f, 0.7f, 0.4f}, {0, 0, 1}};
  for (const auto& col : colours) {
    FloatPlanes f(3, 2, col[0], col[1], col[2]);
    kvP3RGBToYCbCr32f(f.p, false);
    // Black has no chroma of its own, so a value above zero there comes from the offset alone.
    EXPECT_GT(f.at(1), 0.0f);  // chroma lands in positive values
    EXPECT_GT(f.at(2), 0.0f);
    kvP3YCbCrToRGB32f(f.p, false);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.at(k, 2, 1), col[k], 2e-4) << k;
  }
}

// The matrix forms run the same twist as the plane forms over the first
// matrix's size and row step, inside views of larger matrices.
TEST(YCbCr32f, MatrixFormsMatchThePlaneForms) {
  cv::Mat whole[3], planes[3];
  FloatPlanes f(5, 4, 0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    // The 5 x 4 view covers columns 2 to 6 and rows 1 to 4 of a 9 x 6 matrix, so its row step is
    // longer than its rows. The samples lie between 0 and 0.47, far from the marker -7.
    whole[k] = cv::Mat(6, 9, CV_32FC1, cv::Scalar(-7.0f));
    planes[k] = whole[k](cv::Rect(2, 1, 5, 4));
    // The chained assignment stores a float in the matrix and then that same float in the plane,
    // so both sides start bit for bit equal, as the exact comparisons below require.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) f.p[k]->row(y)[x] = planes[k].at<float>(y, x) = 0.1f * k + 0.03f * x + 0.05f * y;
  }
  // Nothing is refilled between the two passes: the second starts from the round-trip result of
  // the first, which is the same on both sides.
  for (bool plain : {true, false}) {
    // The matrix forms report success as 0, while the plane forms tested above return 1.
    EXPECT_EQ(kvMatRGBToYCbCr32f(planes, plain), 0);
    kvP3RGBToYCbCr32f(f.p, plain);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(planes[k].at<float>(y, x), f.p[k]->row(y)[x]);
    EXPECT_EQ(kvMatYCbCrToRGB32f(planes, plain), 0);
    kvP3YCbCrToRGB32f(f.p, plain);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(planes[k].at<float>(y, x), f.p[k]->row(y)[x]);
  }
  for (int k = 0; k < 3; ++k) {
    cv::Mat frame = whole[k].clone();  // only the view may differ from -7
    frame(cv::Rect(2, 1, 5, 4)).setTo(-7.0f);
    EXPECT_EQ(cv::countNonZero(frame != -7.0f), 0);
  }
}

// Luma over out's region only, summed as (0.299 r + 0.587 g) + 0.114 b.
TEST(Luma32f, WeightedSumOverTheOutputRegion) {
  FloatPlanes f(6, 4, 0, 0, 0);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) f.p[k]->row(y)[x] = 0.1f * (k + 1) + 0.07f * x - 0.02f * y;
  for (bool arrayForm : {false, true}) {
    GIMG<float> out(6, 4);
    fill(out, -1.0f);
    // The region is 4 x 3 inside 6 x 4, so columns 4 and 5 and row 3 must keep the -1 written
    // before.
    out.roiWidth = 4;
    out.roiHeight = 3;
    if (arrayForm)
      kvP3RGBToLuma32f(f.p, &out);
    else
      kvP3RGBToLuma32f(f.p[0], f.p[1], f.p[2], &out);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        float want = -1.0f;
        if (x < 4 && y < 3) {
          // Summed in separate float steps, because ASSERT_EQ is exact and another order of
          // additions could round differently.
          want = f.at(0, x, y) * 0.299f;
          want += f.at(1, x, y) * 0.587f;
          want += f.at(2, x, y) * 0.114f;
        }
        ASSERT_EQ(out.row(y)[x], want) << x << "," << y;
      }
  }
}

// ---- HLS -------------------------------------------------------------------------------

TEST(HLS32f, GreyHasNoHueNorSaturation) {
  // Grey has max equal to min, where the standard hue formula divides by zero. At 0 and 1 the
  // usual saturation divisor, max + min or 2 - max - min, is zero too.
  for (float v : {0.0f, 0.25f, 1.0f}) {
    FloatPlanes f(4, 3, v, v, v);
    EXPECT_EQ(kvP3RGBToHLS32f(f.p), 1);
    EXPECT_FLOAT_EQ(f.at(0, 3, 2), 0.0f);
    EXPECT_FLOAT_EQ(f.at(1, 3, 2), v);
    EXPECT_FLOAT_EQ(f.at(2, 3, 2), 0.0f);
  }
}

TEST(HLS32f, RoundTripOfColours) {
  // The largest channel is red, green, red and blue in turn, so the usual hue branches are all
  // taken.
  const float colours[][3] = {{1, 0, 0}, {0.2f, 0.7f, 0.4f}, {0.9f, 0.85f, 0.1f}, {0.3f, 0.1f, 0.6f}};
  for (const auto& col : colours) {
    FloatPlanes f(3, 2, col[0], col[1], col[2]);
    kvP3RGBToHLS32f(f.p);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(f.at(k), 0.0f);
      EXPECT_LT(f.at(k), 1.0001f);
    }
    kvP3HLSToRGB32f(f.p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.at(k, 2, 1), col[k], 1e-5) << k;
  }
}

// Values outside 0..1 are limited first: hue 1.2 acts as 1 (a full turn, red),
// saturation 1.5 as 1, lightness -0.3 as 0.
TEST(HLS32f, InverseLimitsToTheUnitRange) {
  // Input and limited input go through the same function and must agree exactly. That shows the
  // limiting but not the colour, so the red pixel at the end is checked against absolute values.
  struct Case {
    float in[3], limited[3];
  } cases[] = {
      {{1.2f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f}},
      {{0.5f, 0.5f, 1.5f}, {0.5f, 0.5f, 1.0f}},
      {{0.3f, -0.3f, 0.8f}, {0.3f, 0.0f, 0.8f}},
  };
  for (const Case& c : cases) {
    FloatPlanes f(2, 2, c.in[0], c.in[1], c.in[2]);
    FloatPlanes g(2, 2, c.limited[0], c.limited[1], c.limited[2]);
    kvP3HLSToRGB32f(f.p);
    kvP3HLSToRGB32f(g.p);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.at(k, 1, 1), g.at(k, 1, 1)) << k;
  }
  FloatPlanes red(1, 1, 1.2f, 0.5f, 1.0f);
  kvP3HLSToRGB32f(red.p);
  EXPECT_NEAR(red.at(0), 1.0f, 1e-6);
  EXPECT_NEAR(red.at(1), 0.0f, 1e-6);
  EXPECT_NEAR(red.at(2), 0.0f, 1e-6);
}

}  // namespace
