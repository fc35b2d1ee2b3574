// Colour temperature: the fitted model, the gains and their limits, the tiled
// correction and its stop, the temperature effect with its cache and
// refusals; the tiled HSV colour median, the sideways row rotation and the
// channel medians of an 8-bit colour matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"
#include "platform/ipp_color.h"
#include "platform/ipp_filter.h"
#include "src/effectb_colour.h"

namespace {

std::vector<cv::Mat> planesOf(const KVPImage* img) {
  std::vector<cv::Mat> p;
  for (int k = 0; k < img->numPlane; ++k) p.push_back(planeOf(img, k));
  return p;
}

std::vector<cv::Mat> clonePlanes(const std::vector<cv::Mat>& in) {
  std::vector<cv::Mat> out;
  for (const cv::Mat& m : in) out.push_back(m.clone());
  return out;
}

int maxDiff(const cv::Mat& a, const cv::Mat& b) {
  double m = 0;
  cv::Mat d;
  cv::absdiff(a, b, d);
  cv::minMaxLoc(d, nullptr, &m);
  return (int)m;
}

class TemperatureEffect : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

TEST(ColourTemperature, ModelTableToFourDecimals) {
  const struct {
    float kelvin, r, g, b;
  } table[] = {{2000, 2.5205f, 0.6468f, 0.0209f},  {3000, 1.7709f, 0.8446f, 0.2718f},
               {5000, 1.2137f, 0.9604f, 0.7624f},  {6500, 1.0435f, 0.9837f, 1.0350f},
               {10000, 0.8719f, 0.9948f, 1.4306f}, {12000, 0.8268f, 0.9941f, 1.5666f}};
  for (const auto& t : table) {
    float rgb[3];
    colorTemperatureModel(t.kelvin, rgb);
    EXPECT_NEAR(rgb[0], t.r, 5e-5) << t.kelvin;
    EXPECT_NEAR(rgb[1], t.g, 5e-5) << t.kelvin;
    EXPECT_NEAR(rgb[2], t.b, 5e-5) << t.kelvin;
  }
}

TEST(ColourTemperature, GainsAndTheirLimits) {
  auto gains = [](float first, float second) {
    std::vector<float> g(3);
    colorTemperatureGains(first, second, g.data());
    return g;
  };
  auto model = [](float kelvin) {
    std::vector<float> m(3);
    colorTemperatureModel(kelvin, m.data());
    return m;
  };
  EXPECT_EQ(gains(6500, 6500), std::vector<float>({1, 1, 1}));
  const std::vector<float> warm = gains(6500, 3000);
  EXPECT_NEAR(warm[0], 0.589, 5e-4);
  EXPECT_NEAR(warm[1], 1.165, 5e-4);
  EXPECT_NEAR(warm[2], 3.808, 5e-4);
  // A first temperature of 0 is a neutral light.
  const std::vector<float> m4000 = model(4000), neutral = gains(0, 4000);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(neutral[c], 1.0f / m4000[c]);
  // The second temperature is limited to 1000..12000; so is a first one
  // outside 1000..15000 (other than 0), and 15000 itself keeps 12000.
  EXPECT_EQ(gains(6500, 500), gains(6500, 1000));
  EXPECT_EQ(gains(6500, 20000), gains(6500, 12000));
  EXPECT_EQ(gains(700, 5000), gains(1000, 5000));
  EXPECT_EQ(gains(15000, 5000), gains(12000, 5000));
  EXPECT_EQ(gains(-300, 5000), gains(1000, 5000));
}

TEST(ColourTemperature, TiledCorrectionScalesEachPlane) {
  Rec photo = photoRecord(300, 200, 3);
  ASSERT_TRUE(photo);
  const std::vector<cv::Mat> in = planesOf(photo.get());
  // Equal temperatures: only the walker's round trip through float (its
  // seams between tile rows truncate) touches the values.
  std::vector<cv::Mat> out = clonePlanes(in);
  for (cv::Mat& m : out) m.setTo(0);
  ASSERT_EQ(color_temperature_correction(in, out, 6500, 6500, nullptr), 1);
  for (int k = 0; k < 3; ++k) EXPECT_LE(maxDiff(out[k], in[k]), 1) << k;
  // 6500 to 3000: each plane by its gain, saturated at the top.
  float g[3];
  colorTemperatureGains(6500, 3000, g);
  ASSERT_EQ(color_temperature_correction(in, out, 6500, 3000, nullptr), 1);
  for (int k = 0; k < 3; ++k) {
    cv::Mat want;
    in[k].convertTo(want, CV_32F, g[k]);
    cv::Mat got;
    out[k].convertTo(got, CV_32F);
    cv::Mat capped = cv::min(want, 32767.0);
    cv::Mat d = cv::abs(got - capped);
    double worst = 0;
    cv::minMaxLoc(d, nullptr, &worst);
    EXPECT_LE(worst, 1.5) << k;  // rounding, and truncation at the seams
  }
  double top = 0;
  cv::minMaxLoc(out[2], nullptr, &top);
  EXPECT_EQ(top, 32767.0);  // blue above 32767 / 3.8 saturates
}

TEST(ColourTemperature, StopLeavesTheTilesNotReached) {
  Rec photo = photoRecord(300, 200, 3);
  ASSERT_TRUE(photo);
  const std::vector<cv::Mat> in = planesOf(photo.get());
  // 300 x 200 in tiles of 128: three across (the last one aligned to the
  // right edge), two down (at rows 0 and 72). Stopping at the report after
  // the third tile leaves the rows above the second row of tiles written
  // and the rows below the first one untouched.
  std::vector<cv::Mat> out(3);
  for (cv::Mat& m : out) m = cv::Mat(200, 300, CV_16SC1, cv::Scalar(-5));
  StopAt stop;
  stop.stopAt = 4;  // the span's opening call, then one per tile
  KVProgress prog = stop.record();
  EXPECT_EQ(color_temperature_correction(in, out, 6500, 4000, &prog), 0);
  EXPECT_EQ(stop.calls, 5);  // and the completing call
  EXPECT_EQ(prog.current, 1000);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cv::countNonZero(out[k].rowRange(0, 72) == -5), 0) << k;
    EXPECT_EQ(cv::countNonZero(out[k].rowRange(128, 200) != -5), 0) << k;
  }
}

TEST(ColourMedian, TiledHSVMedianMatchesTheWholeImageMedian) {
  // Larger than one 512 tile, so seams between tiles are crossed.
  Rec photo = photoRecord(700, 560, 3);
  ASSERT_TRUE(photo);
  std::vector<cv::Mat> hsv = clonePlanes(planesOf(photo.get())), out;
  convertColorSpaceIpp(hsv, hsv, true, ippiRGBToHSV_16u_C3R);
  const std::vector<cv::Mat> hsvBefore = clonePlanes(hsv);
  // Reference: the RGB the median sees, scaled as the tiles are, the whole
  // image padded by 2 and filtered at once.
  std::vector<cv::Mat> rgb = clonePlanes(hsv), f(3);
  convertColorSpaceIpp(rgb, rgb, true, ippiHSVToRGB_16u_C3R);
  for (int k = 0; k < 3; ++k) {
    f[k].create(rgb[k].size(), CV_32F);
    for (int y = 0; y < f[k].rows; ++y)
      for (int x = 0; x < f[k].cols; ++x) f[k].at<float>(y, x) = (float)rgb[k].at<short>(y, x) * (1.0f / 32767.0f);
  }
  cv::Mat colour, padded;
  cv::merge(f, colour);
  cv::Mat filtered(colour.size(), CV_32FC3);
  cv::copyMakeBorder(colour, padded, 2, 2, 2, 2, cv::BORDER_REPLICATE);
  const cv::Mat src = padded(cv::Rect(2, 2, colour.cols, colour.rows));
  ASSERT_EQ(ippiFilterMedianColor_32f_C3R(src.ptr<Ipp32f>(), (int)src.step, filtered.ptr<Ipp32f>(),
                                          (int)filtered.step, IppiSize{colour.cols, colour.rows}, ippMskSize5x5),
            ippStsNoErr);
  cv::split(filtered, f);

  ASSERT_EQ(colorMedianFilterHSV(hsv, out), 0);
  ASSERT_EQ(out.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_LE(maxDiff(hsv[k], hsvBefore[k]), 2) << "input restored, plane " << k;
  convertColorSpaceIpp(out, out, true, ippiHSVToRGB_16u_C3R);
  // The tiles' borders are tapered (seam mode 1), so pixels within reach of
  // the image's edges and of the tile seams may pick another colour; the
  // rest is the whole-image median, to within the HSV round trip and the
  // seams' blend of equal values.
  const cv::Rect inner(3, 3, 700 - 6, 560 - 6);
  for (int k = 0; k < 3; ++k) {
    cv::Mat want, d;
    f[k].convertTo(want, CV_16S, 32767);
    cv::absdiff(out[k], want, d);
    EXPECT_LT(cv::countNonZero(d(inner) > 4), (int)(0.0005 * inner.area())) << k;
  }
}

TEST(ColourMedian, FlatColourComesBack) {
  std::vector<cv::Mat> rgb = {cv::Mat(40, 50, CV_16SC1, cv::Scalar(24000)), cv::Mat(40, 50, CV_16SC1, cv::Scalar(9000)),
                              cv::Mat(40, 50, CV_16SC1, cv::Scalar(15000))};
  std::vector<cv::Mat> hsv = clonePlanes(rgb), out;
  convertColorSpaceIpp(hsv, hsv, true, ippiRGBToHSV_16u_C3R);
  ASSERT_EQ(colorMedianFilterHSV(hsv, out), 0);
  for (int k = 0; k < 3; ++k) EXPECT_LE(maxDiff(out[k], hsv[k]), 1) << k;
}

TEST(CircularShift, RotatesRowsByTheFraction) {
  cv::Mat row(2, 8, CV_16SC1);
  for (int x = 0; x < 8; ++x) row.at<short>(0, x) = row.at<short>(1, x) = (short)x;
  const cv::Mat original = row.clone();
  for (float f : {0.0f, 1.5f, 1.0f, 0.1f}) {  // n = 0, 12, 8 (a full turn), 0
    cv::Mat m = original.clone();
    EXPECT_EQ(circularShiftMat(m, f), 1);
    EXPECT_TRUE(samePlane(m, original)) << f;
  }
  cv::Mat m = original.clone();
  circularShiftMat(m, 0.25f);
  const short want[8] = {6, 7, 0, 1, 2, 3, 4, 5};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(m.at<short>(y, x), want[x]);
}

TEST(ChannelMedians, UpperMiddleValueForEvenCounts) {
  const struct {
    std::vector<uchar> channel0;
    float median;
  } cases[] = {{{10, 20}, 20}, {{10, 20, 30}, 20}, {{30, 10, 20, 40}, 30}, {{7}, 7}};
  for (const auto& c : cases) {
    cv::Mat m((int)c.channel0.size(), 1, CV_8UC3, cv::Scalar(0, 255, 5));
    for (int i = 0; i < m.rows; ++i) m.at<cv::Vec3b>(i)[0] = c.channel0[(size_t)i];
    float med[3] = {-1, -1, -1};
    EXPECT_EQ(channelMedians8u(m, med), 1);
    EXPECT_EQ(med[0], c.median);
    EXPECT_EQ(med[1], 255);
    EXPECT_EQ(med[2], 5);
  }
  float med[3] = {-1, -1, -1};
  EXPECT_EQ(channelMedians8u(cv::Mat(0, 0, CV_8UC3), med), 1);
  EXPECT_EQ(med[0], -1);  // nothing counted, nothing written
  EXPECT_THROW(channelMedians8u(cv::Mat(2, 2, CV_8UC1), med), const char*);
}

TEST_F(TemperatureEffect, CorrectsCachesAndRecomputesOnAnyRecordChange) {
  Rec in = photoRecord(160, 120, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  TemperatureParams p{0.0f, 4500.0f};
  ASSERT_EQ(kvcTemperature(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  std::vector<cv::Mat> want = clonePlanes(planesOf(in.get()));
  ASSERT_EQ(color_temperature_correction(planesOf(in.get()), want, 6500, 4500, nullptr), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), want[k])) << k;
  // The same call reuses the output.
  planeOf(out.get(), 0).at<short>(0, 0) = -1;
  ASSERT_EQ(kvcTemperature(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_EQ(planeOf(out.get(), 0).at<short>(0, 0), -1);
  // Field 0 is not read, but a change of it computes again, to the same output.
  p.temperature = 3.0f;
  ASSERT_EQ(kvcTemperature(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), want[k])) << k;
}

TEST_F(TemperatureEffect, AStopReturnsZeroAndTheNextCallComputes) {
  Rec in = photoRecord(300, 200, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  const TemperatureParams p{0.0f, 9000.0f};
  StopAt stop;
  stop.stopAt = 3;
  KVProgress prog = stop.record();
  EXPECT_EQ(kvcTemperature(slot.ptr(), &prog, in.get(), out.get(), &p), 0);
  EXPECT_TRUE(stop.busyWhileRunning);
  EXPECT_EQ(kvBusyFlag.load(), 0);
  stop.stopAt = 0;
  prog.current = 0;
  ASSERT_EQ(kvcTemperature(slot.ptr(), &prog, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  std::vector<cv::Mat> want = clonePlanes(planesOf(in.get()));
  color_temperature_correction(planesOf(in.get()), want, 6500, 9000, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), want[k])) << k;
}

TEST_F(TemperatureEffect, RefusesOtherTypesAndTooFewPlanes) {
  const TemperatureParams p{0.0f, 5000.0f};
  const struct {
    int type, planes;
    const char* text;
  } cases[] = {{IMTYPE_8U, 3, "kvcTemperature TERR -(char*): kvcTemperature - in_p->type != 16S"},
               {IMTYPE_16S, 2, "kvcTemperature TERR -(char*): kvcTemperature - in_p->numPlane < 3"},
               {IMTYPE_16S, 1, "kvcTemperature TERR -(char*): kvcTemperature - in_p->numPlane < 3"}};
  for (const auto& c : cases) {
    clearErrMsg();
    Rec in(kvKVPImageCreate(c.type, 20, 10, c.planes)), out = emptyRecord();
    SlotGuard slot;
    EXPECT_EQ(kvcTemperature(slot.ptr(), nullptr, in.get(), out.get(), &p), -6);
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
  clearErrMsg();
  Rec out = emptyRecord();
  EXPECT_EQ(kvcTemperature(nullptr, nullptr, nullptr, out.get(), &p), -6);
  EXPECT_EQ(ringCount("kvcTemperature TERR -(char*): !in_p || !out_p \n"), 1) << getErrMsg();
}
