// Colour-space conversions of three 16-bit planes: the codes and their
// refusals, the 15-bit encodings, one piece or strips of 16 rows, round
// trips, the fixed conversions and the HSV-to-lightness modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"
#include "platform/ipp_color.h"

namespace {

using Planes = std::vector<cv::Mat>;

Planes planesOf(int rows, int cols, const std::function<int(int, int, int)>& f) {
  Planes p(3);
  for (int k = 0; k < 3; ++k) {
    p[k].create(rows, cols, CV_16SC1);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) p[k].at<short>(y, x) = (short)f(x, y, k);
  }
  return p;
}

Planes pixel(int r, int g, int b) {
  const int v[3] = {r, g, b};
  return planesOf(1, 1, [&](int, int, int k) { return v[k]; });
}

Planes clone(const Planes& p) { return {p[0].clone(), p[1].clone(), p[2].clone()}; }

bool same(const Planes& a, const Planes& b) {
  for (int k = 0; k < 3; ++k)
    if (!samePlane(a[k], b[k])) return false;
  return true;
}

int maxDiff(const Planes& a, const Planes& b) {
  double worst = 0;
  for (int k = 0; k < 3; ++k) worst = std::max(worst, cv::norm(a[k], b[k], cv::NORM_INF));
  return (int)worst;
}

Planes photoPlanes(int w, int h) {
  Rec img = photoRecord(w, h, 3);
  Planes p(3);
  for (int k = 0; k < 3; ++k) p[k] = planeOf(img.get(), k).clone();
  return p;
}

Planes converted(const Planes& in, int code) {
  Planes src = clone(in), out;
  convertColorSpace(src, out, false, code);
  return out;
}

// A primitive that notes the regions it is handed and copies nothing.
std::vector<std::pair<int, int>> g_regions;
IppStatus noteRegion(const Ipp16u*, int, Ipp16u*, int, IppiSize roi) {
  g_regions.emplace_back(roi.width, roi.height);
  return 0;
}

}  // namespace

TEST(ColorSpace, UnknownCodesThrowBeforeTouchingAPlane) {
  for (int code : {0, 3, 8, 11, -1}) {
    Planes in = pixel(100, 200, 300), out = pixel(7, 7, 7);
    try {
      convertColorSpace(in, out, false, code);
      ADD_FAILURE() << "code " << code << " accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, "wrong cc type");
    }
    EXPECT_TRUE(same(out, pixel(7, 7, 7))) << code;
    EXPECT_TRUE(same(in, pixel(100, 200, 300))) << code;
  }
}

TEST(ColorSpace, EncodingsOfWhiteRedAndTheTwinCodes) {
  const Planes white = converted(pixel(32767, 32767, 32767), KV_CC_RGB2HSV);
  EXPECT_EQ(white[1].at<short>(0, 0), 0);
  EXPECT_EQ(white[2].at<short>(0, 0), 32767);  // 65534 halved
  const Planes red = converted(pixel(32767, 0, 0), KV_CC_RGB2HSV);
  EXPECT_EQ(red[0].at<short>(0, 0), 0);
  EXPECT_EQ(red[1].at<short>(0, 0), 32767);  // 65535 halved, to even, saturated
  const Planes photo = photoPlanes(40, 30);
  EXPECT_TRUE(same(converted(photo, KV_CC_RGB2LUV), converted(photo, KV_CC_RGB2LUV_ALT)));
  const Planes luv = converted(photo, KV_CC_RGB2LUV);
  EXPECT_TRUE(same(converted(luv, KV_CC_LUV2RGB), converted(luv, KV_CC_LUV2RGB_ALT)));
}

// Each pass rounds twice (× 2 in, halved out). HSV and HLS come back within
// 2 codes; LUV within 4, as its lightness keeps only 100/32767 per code and
// a bright tone's channels move by about 2 codes per lightness code.
TEST(ColorSpace, RoundTrips) {
  const Planes photo = photoPlanes(96, 64);
  const struct {
    int there, back, tolerance;
  } pairs[] = {{KV_CC_RGB2HSV, KV_CC_HSV2RGB, 2}, {KV_CC_RGB2HLS, KV_CC_HLS2RGB, 2}, {KV_CC_RGB2LUV, KV_CC_LUV2RGB, 4}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.there);
    Planes inPlace = clone(photo);
    convertColorSpace(inPlace, inPlace, true, p.there);
    EXPECT_TRUE(same(inPlace, converted(photo, p.there)));
    convertColorSpace(inPlace, inPlace, true, p.back);
    EXPECT_LE(maxDiff(inPlace, photo), p.tolerance);
  }
}

TEST(ColorSpace, WholeImageOrStripsOfSixteenRows) {
  const struct {
    int rows, cols;
    std::vector<std::pair<int, int>> regions;  // (width, height) of each primitive call
  } cases[] = {
      {1024, 1024, {{1024, 1024}}},
      {3, 2000, {{2000, 3}}},
      {40, 1025, {{1025, 16}, {1025, 16}, {1025, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Planes in = planesOf(c.rows, c.cols, [](int, int, int) { return 5; }), out;
    g_regions.clear();
    convertColorSpaceIpp(in, out, false, noteRegion);
    EXPECT_EQ(g_regions, c.regions);
    // The primitive converted nothing: the planes come back as they went.
    EXPECT_TRUE(same(out, in));
  }
  // 1025 rows: 64 strips of 16 and one of 1, equal to converting the same
  // pixels in two pieces small enough to go whole.
  Planes tall = planesOf(1025, 10, [](int x, int y, int k) { return (x * 3001 + y * 17 + k * 9000) % 32768; });
  g_regions.clear();
  Planes discard;
  convertColorSpaceIpp(tall, discard, false, noteRegion);
  EXPECT_EQ(g_regions.size(), 65u);
  EXPECT_EQ(g_regions.back(), std::make_pair(10, 1));
  const Planes strips = converted(tall, KV_CC_RGB2HSV);
  for (const cv::Range r : {cv::Range(0, 500), cv::Range(500, 1025)}) {
    Planes part = {tall[0].rowRange(r).clone(), tall[1].rowRange(r).clone(), tall[2].rowRange(r).clone()};
    const Planes whole = converted(part, KV_CC_RGB2HSV);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(whole[k], strips[k].rowRange(r))) << k;
  }
}

TEST(ColorSpace, FixedConversions) {
  const Planes photo = photoPlanes(60, 40);
  {  // Grey into all three planes.
    Planes g = clone(photo);
    convertPlanesRGBToGray(g);
    const int r = photo[0].at<short>(5, 7), gr = photo[1].at<short>(5, 7), b = photo[2].at<short>(5, 7);
    EXPECT_NEAR(g[0].at<short>(5, 7), 0.299 * r + 0.587 * gr + 0.114 * b, 1);
    EXPECT_TRUE(samePlane(g[0], g[1]));
    EXPECT_TRUE(samePlane(g[0], g[2]));
  }
  {  // Lab: white is L 100; a and b of a grey sit at the middle.
    Planes lab = pixel(32767, 32767, 32767);
    convertPlanesRGBToLab(lab);
    EXPECT_EQ(lab[0].at<short>(0, 0), 32767);
    EXPECT_NEAR(lab[1].at<short>(0, 0), 16384, 4);
    EXPECT_NEAR(lab[2].at<short>(0, 0), 16384, 4);
  }
  {  // YUV there and back within the 8-bit steps.
    Planes yuv = clone(photo);
    convertPlanesRGBToYUV(yuv);
    convertPlanesYUVToRGB(yuv);
    EXPECT_LE(maxDiff(yuv, photo), 3 * 128);
  }
  {  // The twist on float planes of one row step.
    Planes f(3);
    for (int k = 0; k < 3; ++k) f[k] = cv::Mat(4, 5, CV_32FC1, cv::Scalar(k + 1));
    const float t[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 10}, {0, 0, 2, 0}};
    EXPECT_EQ(colorTwistPlanes(f, t), 1);
    EXPECT_EQ(f[0].at<float>(3, 4), 2.f);
    EXPECT_EQ(f[1].at<float>(3, 4), 11.f);
    EXPECT_EQ(f[2].at<float>(3, 4), 6.f);
    cv::Mat wide(4, 8, CV_32FC1);
    f[1] = wide(cv::Rect(0, 0, 5, 4));
    EXPECT_THROW(colorTwistPlanes(f, t), const char*);
  }
}

TEST(ColorSpace, HsvToHueSaturationAndALightness) {
  // HSV planes of a photograph, V at 32767 in one pixel.
  Planes hsv = converted(photoPlanes(48, 32), KV_CC_RGB2HSV);
  hsv[2].at<short>(0, 0) = 32767;
  const Planes rgb = converted(hsv, KV_CC_HSV2RGB);
  const struct {
    int mode;
    std::function<cv::Mat()> lightness;  // the expected plane 2, before the cap
    int tolerance;
  } cases[] = {
      {0, [&] { Planes g = clone(rgb); convertPlanesRGBToGray(g); return g[0]; }, 0},
      {1, [&] { return converted(rgb, KV_CC_RGB2HLS)[1]; }, 0},
      {2, [&] { return hsv[2].clone(); }, 0},
      {3, [&] { Planes l = clone(rgb); convertPlanesRGBToLab(l); return l[0]; }, 0},
      {4, [&] { return converted(rgb, KV_CC_RGB2LUV)[0]; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Planes in = clone(hsv), out;
    ASSERT_EQ(convertColorSpaceMats(in, out, {0.3f, 0.6f, 0.1f}, c.mode), 0);
    cv::Mat want = c.lightness();
    cv::min(want, cv::Scalar(32766), want);
    EXPECT_LE(cv::norm(out[2], want, cv::NORM_INF), c.tolerance);
    EXPECT_TRUE(samePlane(out[0], hsv[0]));
    if (c.mode == 1) {
      // The HLS saturation in plane 1; the input left holding H, L, S.
      const Planes hls = converted(rgb, KV_CC_RGB2HLS);
      EXPECT_TRUE(samePlane(out[1], hls[2]));
      EXPECT_TRUE(same(in, hls));
    } else {
      EXPECT_TRUE(samePlane(out[1], hsv[1]));
      EXPECT_TRUE(same(in, hsv));
    }
    double top = 0;
    cv::minMaxLoc(out[2], nullptr, &top);
    EXPECT_LE(top, 32766.0);
  }
  Planes out = pixel(1, 2, 3), in = clone(hsv);
  EXPECT_THROW(convertColorSpaceMats(in, out, {}, 5), const char*);
  EXPECT_TRUE(same(out, pixel(1, 2, 3)));
  EXPECT_TRUE(same(in, hsv));
}

// The set conversions against the plain form of their rule, piece by piece
// with OpenCV's saturating conversions (× 2 to 16 bits unsigned, merged,
// converted, split, halved): a pixel, rows off the vector width, views into
// wider planes with negative and top samples, a strip set large enough to
// run on all threads, in place and into other planes.
TEST(ColorSpace, PiecesMatchThePlainForm) {
  const auto plain = [](const Planes& in, KvColorPrimitive primitive) {
    Planes out(3);
    for (int k = 0; k < 3; ++k) out[k].create(in[0].size(), CV_16SC1);
    const int rows = std::max(in[0].rows, in[0].cols) <= 1024 ? std::max(in[0].rows, 1) : 16;
    for (int r0 = 0; r0 < in[0].rows; r0 += rows) {
      const cv::Range r(r0, std::min(in[0].rows, r0 + rows));
      std::vector<cv::Mat> t(3);
      for (int k = 0; k < 3; ++k) in[k].rowRange(r).convertTo(t[k], CV_16U, 2.0);
      cv::Mat mixed, converted;
      cv::merge(t, mixed);
      mixed.copyTo(converted);
      primitive(mixed.ptr<Ipp16u>(), (int)mixed.step, converted.ptr<Ipp16u>(), (int)converted.step,
                IppiSize{mixed.cols, mixed.rows});
      cv::split(converted, t);
      for (int k = 0; k < 3; ++k) {
        cv::Mat dst = out[k].rowRange(r);
        t[k].convertTo(dst, CV_16SC1, 0.5);
      }
    }
    return out;
  };
  const struct {
    int rows, cols;
  } sizes[] = {{1, 1}, {3, 7}, {5, 33}, {40, 1025}, {70, 1100}};
  const struct {
    int code;
    KvColorPrimitive primitive;
  } codes[] = {{KV_CC_RGB2HSV, ippiRGBToHSV_16u_C3R}, {KV_CC_HSV2RGB, ippiHSVToRGB_16u_C3R},
               {KV_CC_RGB2HLS, ippiRGBToHLS_16u_C3R}, {KV_CC_HLS2RGB, ippiHLSToRGB_16u_C3R},
               {KV_CC_RGB2LUV, ippiRGBToLUV_16u_C3R}, {KV_CC_LUV2RGB, ippiLUVToRGB_16u_C3R}};
  for (const auto& s : sizes) {
    // Views two pixels in from the edges of wider planes; samples over the
    // whole 16-bit range (negatives go in as 0).
    Planes in(3);
    cv::RNG rng(s.rows * 7919 + s.cols);
    for (int k = 0; k < 3; ++k) {
      cv::Mat wide(s.rows + 4, s.cols + 4, CV_16SC1);
      rng.fill(wide, cv::RNG::UNIFORM, -2000, 32768);
      in[k] = wide(cv::Rect(2, 2, s.cols, s.rows));
    }
    in[0].at<short>(0, 0) = 32767;
    for (const auto& c : codes) {
      SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols) + ", code " + std::to_string(c.code));
      const Planes want = plain(in, c.primitive);
      Planes src = clone(in), out;
      convertColorSpace(src, out, false, c.code);
      EXPECT_TRUE(same(out, want));
      EXPECT_TRUE(same(src, in));
      Planes wide(3), views(3);  // in place in views, the frame around them untouched
      for (int k = 0; k < 3; ++k) {
        wide[k] = cv::Mat(s.rows + 4, s.cols + 4, CV_16SC1, cv::Scalar(-5));
        views[k] = wide[k](cv::Rect(2, 2, s.cols, s.rows));
        in[k].copyTo(views[k]);
      }
      convertColorSpace(views, views, true, c.code);
      EXPECT_TRUE(same(views, want));
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(cv::countNonZero(wide[k] == -5), (int)wide[k].total() - s.rows * s.cols) << k;
    }
  }
}

// Grey and Lab take the same × 2 and halving steps.
TEST(ColorSpace, GreyAndLabMatchThePlainForm) {
  Planes in(3);
  cv::RNG rng(3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat wide(36, 1031, CV_16SC1);
    rng.fill(wide, cv::RNG::UNIFORM, -100, 32768);
    in[k] = wide(cv::Rect(1, 1, 1029, 34));
  }
  {
    Planes g = clone(in);
    convertPlanesRGBToGray(g);
    std::vector<cv::Mat> t(3);
    for (int k = 0; k < 3; ++k) in[k].convertTo(t[k], CV_16U, 2.0);
    cv::Mat mixed, grey(in[0].size(), CV_16UC1), want;
    cv::merge(t, mixed);
    ippiRGBToGray_16u_C3C1R(mixed.ptr<Ipp16u>(), (int)mixed.step, grey.ptr<Ipp16u>(), (int)grey.step,
                            IppiSize{mixed.cols, mixed.rows});
    grey.convertTo(want, CV_16SC1, 0.5);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(g[k], want)) << k;
  }
  {
    Planes lab = clone(in);
    convertPlanesRGBToLab(lab);
    std::vector<cv::Mat> t(3);
    for (int k = 0; k < 3; ++k) in[2 - k].convertTo(t[k], CV_8U, 1.0 / 128);
    cv::Mat bgr, mixed(in[0].size(), CV_16UC3);
    cv::merge(t, bgr);
    ippiBGRToLab_8u16u_C3R(bgr.ptr<Ipp8u>(), (int)bgr.step, mixed.ptr<Ipp16u>(), (int)mixed.step,
                           IppiSize{bgr.cols, bgr.rows});
    cv::split(mixed, t);
    for (int k = 0; k < 3; ++k) {
      cv::Mat want;
      t[k].convertTo(want, CV_16SC1, 0.5);
      EXPECT_TRUE(samePlane(lab[k], want)) << k;
    }
  }
}
