// Masks and their application: the vignette offsets of 8- and 16-bit masks,
// darkening and colour-filter blends, the linear and natural mask
// generators with their progress and stop, and the tiled grain.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_record_fixture.h"
#include "effecta/bokeh.h"

namespace {

cv::Mat plane16(int rows, int cols, short v) { return cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)); }

std::vector<cv::Mat> threePlanes(int rows, int cols, short v) {
  return {plane16(rows, cols, v), plane16(rows, cols, v), plane16(rows, cols, v)};
}

}  // namespace

TEST(VignetteOffset, EightAndSixteenBitMasks) {
  const struct {
    int maskType;
    int mask, in, out;
  } cases[] = {{CV_8UC1, 128, 12345, 12345}, {CV_8UC1, 0, 32767, 127},   {CV_8UC1, 255, 100, 32485},
               {CV_8UC1, 0, 100, -32540},    {CV_16SC1, 0, 777, 777},    {CV_16SC1, 32767, 100, 32767},
               {CV_16SC1, -2000, 1500, -500}, {CV_16SC1, -32768, -10, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const cv::Mat in = plane16(6, 8, (short)c.in), mask(7, 9, c.maskType, cv::Scalar(c.mask));
    cv::Mat out = plane16(6, 8, 1);
    doVignetteBetter(in, mask, out);
    EXPECT_EQ(cv::countNonZero(out != c.out), 0);
    cv::Mat inPlace = in.clone();
    doVignetteBetter(inPlace, mask, inPlace);
    EXPECT_EQ(cv::countNonZero(inPlace != c.out), 0);
  }
  const cv::Mat in = plane16(4, 4, 10);
  cv::Mat out = plane16(4, 4, 3);
  try {
    doVignetteBetter(in, cv::Mat(4, 4, CV_32FC1, cv::Scalar(0)), out);
    ADD_FAILURE() << "a float mask accepted";
  } catch (const char* text) {
    EXPECT_STREQ(text, "doVignetteBetter - wrong mask type");
  }
  EXPECT_EQ(cv::countNonZero(out != 3), 0);
  EXPECT_THROW(doVignetteBetter(in, cv::Mat(3, 4, CV_16SC1, cv::Scalar(0)), out), const char*);
}

TEST(MaskBlends, DarkeningAndColourFilter) {
  // Strength 0 or a mask of 0 copies; a full mask at 0.5 takes 32767.5 off.
  const std::vector<cv::Mat> in = {plane16(5, 6, 32767), plane16(5, 6, 100), plane16(5, 6, 20000)};
  for (const auto& c : {std::make_pair(0, 0.7f), std::make_pair(255, 0.0f)}) {
    std::vector<cv::Mat> out = threePlanes(5, 6, 1);
    applyVignetteMask16s(in, cv::Mat(5, 6, CV_8UC1, cv::Scalar(c.first)), out, c.second);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(out[k], in[k])) << k;
  }
  std::vector<cv::Mat> out = threePlanes(5, 6, 1);
  applyVignetteMask16s(in, cv::Mat(5, 6, CV_8UC1, cv::Scalar(255)), out, 0.5f);
  EXPECT_EQ(out[0].at<short>(0, 0), 0);        // −0.5 to even
  EXPECT_EQ(out[1].at<short>(0, 0), -32668);   // −32667.5 to even
  EXPECT_EQ(out[2].at<short>(0, 0), -12768);   // −12767.5 to even

  cv::Mat p = plane16(4, 5, 9000), o = plane16(4, 5, 0);
  cv::Mat mask(4, 5, CV_8UC1, cv::Scalar(0));
  mask.at<uchar>(1, 1) = 255;
  mask.at<uchar>(2, 2) = 51;  // m = 0.2
  EXPECT_EQ(colorFilterBlend16s(p, o, mask, 1.0f, 0.0f), 0);
  EXPECT_TRUE(samePlane(o, p));
  colorFilterBlend16s(p, o, mask, 0.0f, 1.0f);
  EXPECT_EQ(o.at<short>(0, 0), 9000);
  EXPECT_EQ(o.at<short>(1, 1), 32767);
  EXPECT_EQ(o.at<short>(2, 2), 13753);  // 9000·0.8 + 0.2·32767
}

TEST(GradientMask, RampAlongTheDirection) {
  CProgMsg pm;  // no record: no progress
  cv::Mat m(50, 100, CV_8UC1, cv::Scalar(7));
  genLinearGradientMask(pm, m, 0, cv::Point2d(0, 0), cv::Point2d(10, 0), 0);
  for (int y : {0, 25, 49}) {
    EXPECT_EQ(m.at<uchar>(y, 0), 0);
    EXPECT_EQ(m.at<uchar>(y, 50), 128);
    EXPECT_EQ(m.at<uchar>(y, 99), 252);
  }
  genLinearGradientMask(pm, m, 0, cv::Point2d(99, 0), cv::Point2d(0, 0), 0);
  EXPECT_EQ(m.at<uchar>(10, 0), 255);
  EXPECT_EQ(m.at<uchar>(10, 99), 0);
  // A vertical direction: rows rise from A's row.
  genLinearGradientMask(pm, m, 0, cv::Point2d(0, 10), cv::Point2d(0, 40), 0);
  EXPECT_EQ(m.at<uchar>(5, 30), 0);
  EXPECT_EQ(m.at<uchar>(10, 30), 0);
  EXPECT_EQ(m.at<uchar>(49, 30), 249);  // 255 at the far corner, row 50
  EXPECT_GT(m.at<uchar>(30, 30), m.at<uchar>(20, 30));
}

TEST(NaturalMask, ModesSizeZeroAndStopBetweenRows) {
  StopAt stop;
  KVProgress prog = stop.record();
  // Size 0 clears the mask and reports nothing.
  {
    CProgMsg pm(&prog);
    cv::Mat m(20, 30, CV_8UC1, cv::Scalar(9));
    genNaturalMask(pm, m, 0, cv::Point2d(15, 10), 0.5f, 0, 0.0f, 1);
    EXPECT_EQ(cv::countNonZero(m), 0);
    EXPECT_EQ(stop.calls, 0);
  }
  // Mode 0: 255 at an integer centre, falling off outward.
  {
    CProgMsg pm(&prog);
    cv::Mat m(40, 60, CV_8UC1, cv::Scalar(9));
    genNaturalMask(pm, m, 0, cv::Point2d(30, 20), 0.2f, 0, 1.0f, 1.0f);
    EXPECT_EQ(m.at<uchar>(20, 30), 255);
    EXPECT_LT(m.at<uchar>(0, 0), m.at<uchar>(20, 20));
    EXPECT_EQ(stop.calls, 41);  // the opening call and one per row
  }
  // Mode 1: a band along the horizontal line through the centre.
  {
    CProgMsg pm;
    cv::Mat m(40, 60, CV_8UC1, cv::Scalar(9));
    genNaturalMask(pm, m, 1, cv::Point2d(30, 20), 0.1f, 0, 0.2f, 0);
    for (int x : {0, 30, 59}) EXPECT_EQ(m.at<uchar>(20, x), 255);
    EXPECT_LT(m.at<uchar>(0, 30), 20);
  }
  // Modes 2 and 3 write floats: 0.5 on the line's far side, the band's peak M.
  {
    CProgMsg pm;
    cv::Mat ramp(40, 60, CV_32FC1, cv::Scalar(9)), band(40, 60, CV_32FC1, cv::Scalar(9));
    genNaturalMask(pm, ramp, 2, cv::Point2d(30, 20), 2.0f, 0, 1.0f, 0);
    genNaturalMask(pm, band, 3, cv::Point2d(30, 20), 2.0f, 0, 1.0f, 0);
    EXPECT_FLOAT_EQ(ramp.at<float>(30, 10), 0.5f);  // below the line: t < 0
    EXPECT_GT(ramp.at<float>(10, 10), 0.5f);
    EXPECT_FLOAT_EQ(band.at<float>(20, 10), 20.0f);  // M = 20, t = 0
    cv::Mat bytes(40, 60, CV_8UC1);
    EXPECT_THROW(genNaturalMask(pm, bytes, 2, cv::Point2d(30, 20), 2.0f, 0, 1.0f, 0), const char*);
    cv::Mat untouched(4, 4, CV_8UC1, cv::Scalar(9));
    genNaturalMask(pm, untouched, 7, cv::Point2d(2, 2), 1, 0, 1, 1);
    EXPECT_EQ(cv::countNonZero(untouched != 9), 0);
  }
  // A stop after the third row leaves the rows below as they were.
  {
    StopAt early;
    early.stopAt = 4;
    KVProgress p2 = early.record();
    CProgMsg pm(&p2);
    cv::Mat m(20, 30, CV_8UC1, cv::Scalar(9));
    genNaturalMask(pm, m, 0, cv::Point2d(15, 10), 0.2f, 0, 5.0f, 5.0f);  // 255 everywhere
    EXPECT_EQ(cv::countNonZero(m.rowRange(0, 3) != 255), 0);
    EXPECT_EQ(cv::countNonZero(m.rowRange(3, 20) != 9), 0);
    EXPECT_EQ(p2.current, 1000);  // the span completed
  }
}

TEST(TiledGrain, RepeatableColourlessAndNothingAtAmountZero) {
  Rec photo = photoRecord(300, 280, 3);
  ASSERT_TRUE(photo);
  std::vector<cv::Mat> in = {planeOf(photo.get(), 1).clone(), planeOf(photo.get(), 1).clone(),
                             planeOf(photo.get(), 1).clone()};
  std::vector<cv::Mat> a = threePlanes(280, 300, 0), b = threePlanes(280, 300, 0), zero = threePlanes(280, 300, 0);
  addTiledGrain16s(in, a, 0, 0.8f, 1.2f);
  addTiledGrain16s(in, b, 0, 0.8f, 1.2f);
  addTiledGrain16s(in, zero, 0, 0.0f, 1.2f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(samePlane(a[k], b[k])) << k;
    EXPECT_TRUE(samePlane(a[k], a[0])) << k;  // the same noise in every plane
    cv::Mat d;
    cv::absdiff(zero[k], in[k], d);
    double worst = 0;
    cv::minMaxLoc(d, nullptr, &worst);
    EXPECT_LE(worst, 1.0) << k;  // the tile walker's round trip
  }
  cv::Mat diff;
  cv::absdiff(a[0], in[0], diff);
  EXPECT_GT(cv::mean(diff)[0], 100.0);
  // A plane smaller than one tile.
  std::vector<cv::Mat> small = threePlanes(40, 50, 16000), sout = threePlanes(40, 50, 0);
  addTiledGrain16s(small, sout, 0, 0.5f, 0.3f);
  EXPECT_GT(cv::countNonZero(sout[0] != 16000), 1000);
}
