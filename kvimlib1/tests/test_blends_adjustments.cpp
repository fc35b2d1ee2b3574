// Plane blends and tone adjustments: their formulas at the ties and ends,
// the two result conversions (round and saturate, or clamp and truncate),
// in-place use, planes that are views into larger buffers, and the chroma
// tint.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"

namespace {

// A one-row plane of the given samples, as a view into a larger buffer (so
// its row step differs from the others').
cv::Mat row16(const std::vector<int>& v, int pad = 3) {
  // The view starts pad columns into the second row, so -99 samples surround it. It shares the
  // buffer's reference count, which keeps the memory alive after buf goes out of scope.
  cv::Mat buf(2, (int)v.size() + pad, CV_16SC1, cv::Scalar(-99));
  cv::Mat r = buf(cv::Rect(pad, 1, (int)v.size(), 1));
  for (size_t i = 0; i < v.size(); ++i) r.at<short>(0, (int)i) = (short)v[i];
  return r;
}

std::vector<int> values(const cv::Mat& m) {
  std::vector<int> v;
  for (int x = 0; x < m.cols; ++x) v.push_back(m.at<short>(0, x));
  return v;
}

}  // namespace

// Both blends weight their first argument, maskBlend by mask / 255 and constantBlend by the
// opacity, and give the second argument the rest. maskBlend writes over its second argument,
// constantBlend into its third. Opacity 0.25 over 1000 and 2000 gives 250 + 1500 = 1750; opacity 2
// weights the second input by -1, so 100 and 50 give 200 - 50 = 150.
TEST(PlaneBlends, MaskAndConstantBlendCases) {
  const struct {
    const char* name;
    std::function<std::vector<int>()> run;
    std::vector<int> want;
  } cases[] = {
      {"mask 255 gives the top",
       [] {
         cv::Mat b = row16({5, 6, 32767});
         maskBlend(row16({100, -7, 0}), b, cv::Mat(1, 3, CV_8UC1, cv::Scalar(255)));
         return values(b);
       },
       {100, -7, 0}},
      {"mask 0 keeps the base",
       [] {
         cv::Mat b = row16({5, 6, 32767});
         maskBlend(row16({100, -7, 0}), b, cv::Mat(1, 3, CV_8UC1, cv::Scalar(0)));
         return values(b);
       },
       {5, 6, 32767}},
      {"mask 128 over 0 and 32767",  // 32767 · 127 / 255 = 16319.25
       [] {
         cv::Mat b = row16({32767});
         maskBlend(row16({0}), b, cv::Mat(1, 1, CV_8UC1, cv::Scalar(128)));
         return values(b);
       },
       {16319}},
      {"opacity 1 and 0",
       [] {
         cv::Mat o1 = row16({0, 0}), o0 = row16({0, 0});
         constantBlend(row16({11, 22}), row16({33, 44}), o1, 1.0f);
         constantBlend(row16({11, 22}), row16({33, 44}), o0, 0.0f);
         std::vector<int> v = values(o1), w = values(o0);
         v.insert(v.end(), w.begin(), w.end());
         return v;
       },
       {11, 22, 33, 44}},
      {"opacity 0.5 ties to even",  // 1.5 → 2, 2.5 → 2
       [] {
         cv::Mat o = row16({0, 0});
         constantBlend(row16({1, 2}), row16({2, 3}), o, 0.5f);
         return values(o);
       },
       {2, 2}},
      {"extrapolation saturates",
       [] {
         cv::Mat o = row16({0, 0, 0});
         constantBlend(row16({30000, -20000, 100}), row16({0, 0, 50}), o, 2.0f);  // 60000, -40000, 150
         return values(o);
       },
       {32767, -32768, 150}},
      {"written over its first input",
       [] {
         cv::Mat a = row16({1000, 2000});
         constantBlend(a, row16({2000, 1000}), a, 0.25f);
         return values(a);
       },
       {1750, 1250}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.want) << c.name;
}

// AWAB scales the distance from 16384 by 1 + p1 above it and by 1 + p2 below it: with p1 = 1,
// 20000 lies 3616 above and becomes 16384 + 7232 = 23616. BRCR scales the distance from mid-range
// by 1 + p2 and adds p1 × 32767: at contrast -1 the input drops out, and brightness 0.25 leaves
// mid-range + 8191.75, truncated to 24575. Both limit the result to 0..32767, so -5 becomes 0 even
// with neutral settings.
TEST(PlaneAdjustments, GainBrightnessAndContrastCases) {
  const std::vector<int> ramp = {-5, 0, 1, 10000, 16383, 16384, 16385, 20000, 24576, 32767};
  const struct {
    const char* name;
    bool awab;
    float p1, p2;
    std::vector<int> in, want;
  } cases[] = {
      {"AWAB gains 0", true, 0, 0, ramp, {0, 0, 1, 10000, 16383, 16384, 16385, 20000, 24576, 32767}},
      {"AWAB upper 1", true, 1, 0, {16384, 20000, 24576, 30000}, {16384, 23616, 32767, 32767}},
      {"AWAB lower -0.5, mid-grey its own", true, 0, -0.5f, {0, 8192, 16384}, {8192, 12288, 16384}},
      {"AWAB mid-grey whatever the gains", true, 3, -2, {16384}, {16384}},
      {"BRCR identity", false, 0, 0, ramp, {0, 0, 1, 10000, 16383, 16384, 16385, 20000, 24576, 32767}},
      {"BRCR contrast -1 flattens", false, 0.25f, -1, {0, 32767}, {24575, 24575}},
      {"BRCR contrast -1, clamped", false, 0.75f, -1, {0, 32767}, {32767, 32767}},
      {"BRCR brightness 0.5", false, 0.5f, 0, {0, 20000}, {16383, 32767}},  // 16383.5 truncated
      {"BRCR darker, steeper", false, -0.75f, 0.5f, {0, 32767}, {0, 16383}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat src = row16(c.in, 1);
    // Pads of 1 and 5 give source and destination different row steps. inPlace has to be a deep
    // copy: a plain copy would share src's samples.
    cv::Mat dst = row16(std::vector<int>(c.in.size(), 1), 5), inPlace = src.clone();
    if (c.awab) {
      adjustAWAB(src, dst, c.p1, c.p2);
      adjustAWAB(inPlace, inPlace, c.p1, c.p2);
    } else {
      adjustBRCR(src, dst, c.p1, c.p2);
      adjustBRCR(inPlace, inPlace, c.p1, c.p2);
    }
    EXPECT_EQ(values(dst), c.want);
    EXPECT_EQ(values(inPlace), c.want);
  }
}

TEST(PlaneAdjustments, PlanesSmallerThanTheBoundsAreRefused) {
  const cv::Mat big(4, 6, CV_16SC1, cv::Scalar(1)), mask(4, 5, CV_8UC1, cv::Scalar(9));
  cv::Mat small(4, 5, CV_16SC1, cv::Scalar(7)), base = big.clone();
  EXPECT_THROW(adjustBRCR(big, small, 0, 0), const char*);
  EXPECT_THROW(adjustAWAB(big, small, 0, 0), const char*);
  EXPECT_THROW(constantBlend(big, small, base, 0.5f), const char*);
  EXPECT_THROW(maskBlend(big, base, mask), const char*);
  // The refusal has to come before the first write: a constantBlend that had started would have
  // left (1 + 7) / 2 = 4 in base.
  EXPECT_EQ(cv::countNonZero(small != 7), 0);
  EXPECT_EQ(cv::countNonZero(base != 1), 0);
  // A larger destination is fine: the source sets the bounds.
  cv::Mat wide(5, 8, CV_16SC1, cv::Scalar(3));
  adjustBRCR(small, wide, 0, 0);
  EXPECT_EQ(wide.at<short>(0, 0), 7);
  EXPECT_EQ(wide.at<short>(4, 7), 3);
}

// The angle counts in half turns: plane 1 moves by -8192 × amount × cos(angle × π), plane 2 by
// 8192 × amount × sin(angle × π), and plane 0 stays as it is. Amount 0.5 at angle 0.25 gives 4096
// × 0.7071 = 2896 each way.
TEST(PlaneAdjustments, ChromaTintByAngleAndAmount) {
  const struct {
    float amount, angle;
    int d1, d2;  // expected change of planes 1 and 2
  } cases[] = {{1, 0, -8192, 0}, {1, 0.5f, 0, 8192}, {1, 1, 8192, 0}, {1, 2, -8192, 0}, {0.5f, 0.25f, -2896, 2896}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    std::vector<cv::Mat> planes = {cv::Mat(2, 3, CV_16SC1, cv::Scalar(500)), cv::Mat(2, 3, CV_16SC1, cv::Scalar(16384)),
                                   cv::Mat(2, 3, CV_16SC1, cv::Scalar(16384))};
    tintChromaPlanes(planes, c.amount, c.angle);
    EXPECT_EQ(planes[0].at<short>(1, 2), 500);
    EXPECT_EQ(planes[1].at<short>(1, 2), 16384 + c.d1);
    EXPECT_EQ(planes[2].at<short>(1, 2), 16384 + c.d2);
  }
  std::vector<cv::Mat> sat = {cv::Mat(1, 1, CV_16SC1, cv::Scalar(0)), cv::Mat(1, 1, CV_16SC1, cv::Scalar(-30000)),
                              cv::Mat(1, 1, CV_16SC1, cv::Scalar(30000))};
  // -30000 - 11585 and 30000 + 11585 both leave the 16-bit range; without saturation they would
  // wrap round to the opposite sign.
  tintChromaPlanes(sat, 2, 0.25f);  // shifts of 11585
  EXPECT_EQ(sat[1].at<short>(0, 0), -32768);
  EXPECT_EQ(sat[2].at<short>(0, 0), 32767);
  // Both elements are headers on one unset buffer; only their count matters here, as two planes
  // are too few and the call throws.
  std::vector<cv::Mat> two(2, cv::Mat(1, 1, CV_16SC1));
  EXPECT_THROW(tintChromaPlanes(two, 1, 0), const char*);
}
