// Curve mapping of 16-bit and float planes: the three mapping types, the
// last-level rule (on the source, or in place on the mapped values), the
// pass-through below the first level and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbwlib/bw.h"

namespace {

struct Mapped {
  std::vector<int> separate;
  std::vector<int> inPlace;
};

// Maps `in` four ways: on a short row (the primitive over the plane) and
// spread over a 256 × 256 window of a larger plane (the 16-bit table path),
// each into a separate destination and in place. The two paths of each kind
// must agree pixel for pixel, and the pixels around the window stay as they
// were.
Mapped mapFourWays(const std::vector<short>& levels, const std::vector<short>& values, int type,
                   const std::vector<short>& in) {
  const int n = (int)in.size();
  cv::Mat row(1, n, CV_16SC1), rowOut(1, n, CV_16SC1, cv::Scalar(-7));
  for (int i = 0; i < n; ++i) row.at<short>(0, i) = in[i];
  cv::Mat rowInPlace = row.clone();
  EXPECT_EQ(applyCurveMapping(row, rowOut, levels, values, type), 0);
  EXPECT_EQ(applyCurveMapping(rowInPlace, rowInPlace, levels, values, type), 0);

  cv::Mat bigIn(260, 270, CV_16SC1, cv::Scalar(-5)), bigOut(260, 270, CV_16SC1, cv::Scalar(-6));
  const cv::Rect window(7, 2, 256, 256);
  cv::Mat src = bigIn(window), dst = bigOut(window);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) src.at<short>(y, x) = in[(y * 256 + x) % n];
  cv::Mat bigInPlace = bigIn.clone();
  cv::Mat srcInPlace = bigInPlace(window);
  EXPECT_EQ(applyCurveMapping(src, dst, levels, values, type), 0);
  EXPECT_EQ(applyCurveMapping(srcInPlace, srcInPlace, levels, values, type), 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int i = (y * 256 + x) % n;
      if (dst.at<short>(y, x) != rowOut.at<short>(0, i) || srcInPlace.at<short>(y, x) != rowInPlace.at<short>(0, i)) {
        ADD_FAILURE() << "table path differs at input " << in[i];
        return {};
      }
    }
  cv::Mat outside(bigOut.size(), CV_8UC1, cv::Scalar(255));
  outside(window).setTo(0);
  EXPECT_EQ(cv::countNonZero((bigOut != -6) & outside), 0);
  EXPECT_EQ(cv::countNonZero((bigInPlace != -5) & outside), 0);

  Mapped m;
  for (int i = 0; i < n; ++i) {
    m.separate.push_back(rowOut.at<short>(0, i));
    m.inPlace.push_back(rowInPlace.at<short>(0, i));
  }
  return m;
}

std::vector<short> everyValueFrom(int lo, int hi, int stride) {
  std::vector<short> v;
  for (int i = lo; i <= hi; i += stride) v.push_back((short)i);
  return v;
}

}  // namespace

TEST(CurveMapping, SixteenBitCases) {
  const struct {
    const char* name;
    std::vector<short> levels, values;
    int type;
    std::vector<short> in;
    std::vector<int> separate, inPlace;
  } cases[] = {
      // Inversion; the last level takes the last value. In place 0 maps to
      // 32767, the last level, and so takes the last value too.
      {"invert", {0, 32767}, {32767, 0}, KV_MAP_LINEAR, {0, 16384, 32767, 1}, {32767, 16383, 0, 32766},
       {0, 16383, 0, 32766}},
      // Step: below 16384 → 0, from 16384 up → 32767.
      {"step", {0, 16384, 32767}, {0, 32767, 32767}, KV_MAP_STEP, {0, 16383, 16384, 32766, 32767},
       {0, 0, 32767, 32767, 32767}, {0, 0, 32767, 32767, 32767}},
      // A value on the last level takes the last value, not its segment's.
      {"last level", {0, 100, 200}, {0, 1000, 5}, KV_MAP_LINEAR, {199, 200, 201}, {15, 5, 5}, {15, 5, 5}},
      // Below the first level values pass through, in every type.
      {"below first, step", {1000, 2000, 3000, 4000}, {0, 5, 10, 15}, KV_MAP_STEP, {0, 999, -5, -32768, 1000},
       {0, 999, -5, -32768, 0}, {0, 999, -5, -32768, 0}},
      {"below first, linear", {1000, 2000, 3000, 4000}, {0, 5, 10, 15}, KV_MAP_LINEAR, {0, 999, 1500},
       {0, 999, 2}, {0, 999, 2}},
      {"below first, cubic", {1000, 2000, 3000, 4000}, {0, 5, 10, 15}, KV_MAP_CUBIC, {0, 999, 1600, 4000},
       {0, 999, 3, 15}, {0, 999, 3, 15}},
      // In place the mapped 32767 reaches the last level and becomes 20000.
      {"in place tests mapped values", {0, 10000, 32767}, {0, 32767, 20000}, KV_MAP_LINEAR, {10000, 5000},
       {32767, 16384}, {20000, 16384}},
      {"in place, step", {0, 10000, 32767}, {0, 32767, 20000}, KV_MAP_STEP, {10000, 9999, 32767},
       {32767, 0, 20000}, {20000, 0, 20000}},
      {"in place, cubic", {0, 10000, 32767}, {0, 32767, 20000}, KV_MAP_CUBIC, {10000, 32767}, {32767, 20000},
       {20000, 20000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mapped m = mapFourWays(c.levels, c.values, c.type, c.in);
    EXPECT_EQ(m.separate, c.separate);
    EXPECT_EQ(m.inPlace, c.inPlace);
  }
}

TEST(CurveMapping, CubicWithThreePointsIsTheLinearResult) {
  const std::vector<short> levels = {0, 12000, 32767}, values = {500, 30000, 9000};
  const std::vector<short> in = everyValueFrom(0, 32767, 37);
  const Mapped cubic = mapFourWays(levels, values, KV_MAP_CUBIC, in);
  const Mapped linear = mapFourWays(levels, values, KV_MAP_LINEAR, in);
  EXPECT_EQ(cubic.separate, linear.separate);
  EXPECT_EQ(cubic.inPlace, linear.inPlace);
  // With four points the cubic bends away from the straight segments.
  const std::vector<short> l4 = {0, 8000, 20000, 32767}, v4 = {0, 16000, 18000, 32767};
  EXPECT_NE(mapFourWays(l4, v4, KV_MAP_CUBIC, in).separate, mapFourWays(l4, v4, KV_MAP_LINEAR, in).separate);
}

TEST(CurveMapping, RefusalsLeaveTheDestinationUntouched) {
  cv::Mat src(4, 5, CV_16SC1, cv::Scalar(300)), dst(4, 5, CV_16SC1, cv::Scalar(-9));
  const std::vector<short> levels = {0, 32767}, values = {32767, 0};
  for (int type : {3, -1}) {
    try {
      applyCurveMapping(src, dst, levels, values, type);
      ADD_FAILURE() << "type " << type << " was accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, "wrong mapping type");
    }
  }
  // One point, or none: nothing is written (the last-level rule included).
  for (const std::vector<short>& one : {std::vector<short>{100}, std::vector<short>{}}) {
    EXPECT_EQ(applyCurveMapping(src, dst, one, one, KV_MAP_LINEAR), 0);
    cv::Mat inPlace = src.clone();
    EXPECT_EQ(applyCurveMapping(inPlace, inPlace, one, one, KV_MAP_STEP), 0);
    EXPECT_EQ(cv::countNonZero(inPlace != 300), 0);
  }
  // Fewer values than levels, or a destination of another shape or type.
  EXPECT_THROW(applyCurveMapping(src, dst, levels, std::vector<short>{1}, KV_MAP_LINEAR), const char*);
  cv::Mat small(3, 5, CV_16SC1, cv::Scalar(-9)), wide(4, 5, CV_32FC1, cv::Scalar(-9));
  EXPECT_THROW(applyCurveMapping(src, small, levels, values, KV_MAP_LINEAR), const char*);
  EXPECT_THROW(applyCurveMapping(wide, wide, levels, values, KV_MAP_LINEAR), const char*);
  EXPECT_EQ(cv::countNonZero(dst != -9), 0);
  EXPECT_EQ(cv::countNonZero(small != -9), 0);
}

TEST(CurveMapping, FloatTwinLeavesTheTopUnmapped) {
  const std::vector<float> levels = {0.0f, 0.5f, 1.0f}, values = {1.0f, 0.0f, 0.25f};
  const std::vector<float> in = {-0.5f, 0.0f, 0.25f, 0.75f, 1.0f, 1.5f};
  const std::vector<float> want = {-0.5f, 1.0f, 0.5f, 0.125f, 1.0f, 1.5f};
  const struct {
    int type;
    std::vector<float> want;
  } cases[] = {{KV_MAP_LINEAR, want}, {KV_MAP_CUBIC, want}, {KV_MAP_STEP, {-0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.5f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    cv::Mat src(1, (int)in.size(), CV_32FC1, const_cast<float*>(in.data())), dst(src.size(), CV_32FC1);
    cv::Mat inPlace = src.clone();
    EXPECT_EQ(applyCurveMapping32f(src, dst, levels, values, c.type), 0);
    EXPECT_EQ(applyCurveMapping32f(inPlace, inPlace, levels, values, c.type), 0);
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_FLOAT_EQ(dst.at<float>(0, (int)i), c.want[i]) << i;
      EXPECT_FLOAT_EQ(inPlace.at<float>(0, (int)i), c.want[i]) << i;
    }
  }
  cv::Mat src(2, 2, CV_32FC1, cv::Scalar(0.3)), dst(2, 2, CV_32FC1, cv::Scalar(7));
  EXPECT_EQ(applyCurveMapping32f(src, dst, {0.2f}, {0.9f}, KV_MAP_LINEAR), 0);
  EXPECT_EQ(cv::countNonZero(dst != 7), 0);
  EXPECT_THROW(applyCurveMapping32f(src, dst, levels, values, 5), const char*);
  EXPECT_EQ(cv::countNonZero(dst != 7), 0);
}
