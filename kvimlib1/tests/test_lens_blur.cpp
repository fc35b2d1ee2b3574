// The lens blur: its level list, the cases with nothing to blur, one
// uniform layer against a direct convolution, highlights boosted into bright
// apertures, the layer blend by the map, the foreground pass, and stops.

#include "effecta/bokeh.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "kvbasecv/kvenhcvResize.h"

namespace {

// A disc aperture of S rows (0..32767).
cv::Mat disc(int S) {
  cv::Mat a = cv::Mat::zeros(S, S, CV_16SC1);
  cv::circle(a, cv::Point(S / 2, S / 2), S / 2, cv::Scalar(32767), cv::FILLED);
  return a;
}

std::vector<cv::Mat> planes(int w, int h, short v) {
  return {cv::Mat(h, w, CV_16SC1, cv::Scalar(v)), cv::Mat(h, w, CV_16SC1, cv::Scalar(v)),
          cv::Mat(h, w, CV_16SC1, cv::Scalar(v))};
}

std::vector<cv::Mat> photoPlanes(int w, int h) {
  std::vector<cv::Mat> p(3);
  cv::RNG rng(5);
  for (int k = 0; k < 3; ++k) {
    p[k].create(h, w, CV_16SC1);
    rng.fill(p[k], cv::RNG::UNIFORM, 2000, 30000);
    cv::GaussianBlur(p[k], p[k], cv::Size(0, 0), 1.5);
  }
  return p;
}

std::vector<cv::Mat> clones(const std::vector<cv::Mat>& v) {
  std::vector<cv::Mat> c;
  for (const cv::Mat& m : v) c.push_back(m.clone());
  return c;
}

bool same(const cv::Mat& a, const cv::Mat& b) { return a.size() == b.size() && cv::countNonZero(a != b) == 0; }

struct Progress {
  int stopAt = 0, calls = 0;
  static int call(int, int, void* u) {
    Progress* p = static_cast<Progress*>(u);
    return ++p->calls == p->stopAt ? 0 : 1;
  }
};

// A span over a record that reports to p (CProgMsg opened as the callers do).
struct Span {
  KVProgress rec;
  CProgMsg pm;
  explicit Span(Progress* p) : rec{1000, 1000, &Progress::call, p, 0}, pm(&rec) {
    pm.start = 0;
    pm.end = 1000;
  }
};

}  // namespace

TEST(LensBlurLevels, ListsFromTheMap) {
  cv::Mat ramp(4, 256, CV_8UC1);
  for (int x = 0; x < 256; ++x) ramp.col(x).setTo(x);
  const struct {
    const char* name;
    cv::Mat map;
    int S;
    double scale;
    bool foreground;
    std::vector<unsigned char> levels;
  } cases[] = {
      {"uniform: one layer", cv::Mat(4, 4, CV_8UC1, cv::Scalar(200)), 33, 1.0, false, {200, 200}},
      {"close values: two layers", (cv::Mat_<uchar>(1, 2) << 250, 220), 33, 1.0, false, {250, 220, 220}},
      {"ramp", ramp, 33, 1.0, false, {214, 152, 107, 76, 54, 38, 27, 19, 13, 9, 9}},
      {"ramp, foreground: radius 2 and reversed", ramp, 33, 1.0, true, {19, 27, 38, 54, 76, 107, 152, 214, 19}},
      {"all zero", cv::Mat::zeros(4, 4, CV_8UC1), 33, 1.0, false, {}},
      {"reach below 0.8", ramp, 33, 0.024, false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bokehLevels(c.map, c.S, c.scale, c.foreground), c.levels) << c.name;
}

TEST(LensBlur, NothingToBlurLeavesThePlanes) {
  const std::vector<cv::Mat> start = photoPlanes(40, 30);
  const std::vector<cv::Mat> ap{disc(21), disc(21), disc(21)};
  const struct {
    cv::Mat map;
    double scale;
  } cases[] = {{cv::Mat::zeros(30, 40, CV_8UC1), 1.0}, {cv::Mat(30, 40, CV_8UC1, cv::Scalar(255)), 0.03}};
  for (const auto& c : cases) {
    std::vector<cv::Mat> p = clones(start);
    Progress pr;
    Span span(&pr);
    EXPECT_EQ(runBokeh(p, ap, c.map, c.scale, 1.0f, 0.5f, span.pm), 1);
    EXPECT_EQ(runBokehForeground(p, ap, c.map, (float)c.scale, 1.0f, 0.5f, span.pm), 1);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(p[k], start[k]));
    EXPECT_EQ(pr.calls, 0);
  }
}

TEST(LensBlur, UniformMapBlursTheWholePlaneWithTheScaledAperture) {
  // Map 255, S 21, scale 0.5: radius 2 * 255 * 0.5 * 10 / 255 = 10 pixels,
  // one layer at full resolution, no hole filling.
  const std::vector<cv::Mat> start = photoPlanes(96, 80);
  std::vector<cv::Mat> p = clones(start);
  const cv::Mat ap = disc(21);
  const cv::Mat map(80, 96, CV_8UC1, cv::Scalar(255));
  Progress pr;
  Span span(&pr);
  ASSERT_EQ(runBokeh(p, {ap, ap, ap}, map, 0.5, 0.0f, 1.0f, span.pm), 1);
  EXPECT_EQ(pr.calls, 1 + 3);  // the span's opening call, one step per plane
  // The same as a direct convolution with the normalised scaled aperture,
  // away from the edges.
  cv::Mat k;
  resizeFilterKernel(ap, k, 1.0f);
  cv::Mat kf;
  k.convertTo(kf, CV_32F, 1.0 / cv::sum(k)[0]);
  const cv::Rect inner(16, 16, 96 - 32, 80 - 32);
  for (int c = 0; c < 3; ++c) {
    cv::Mat src, want;
    start[c].convertTo(src, CV_32F);
    cv::filter2D(src, want, CV_32F, kf, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::Mat got;
    p[c].convertTo(got, CV_32F);
    EXPECT_LE(cv::norm(got(inner), want(inner), cv::NORM_INF), 2.0) << "plane " << c;
  }
}

TEST(LensBlur, BoostedHighlightBecomesABrighterAperture) {
  auto render = [](float boost) {
    std::vector<cv::Mat> p = planes(96, 96, 2000);
    for (cv::Mat& m : p) m.at<short>(48, 48) = 32767;
    const cv::Mat ap = disc(21), map(96, 96, CV_8UC1, cv::Scalar(255));
    Progress pr;
    Span span(&pr);
    EXPECT_EQ(runBokeh(p, {ap, ap, ap}, map, 0.5, boost, 0.5f, span.pm), 1);
    return p[1];
  };
  const cv::Mat plain = render(0.0f), boosted = render(1.0f);
  // Inside the disc of radius 10 about the highlight both are lifted, the
  // boosted one far more; outside it the background stays.
  for (const cv::Point at : {cv::Point(48, 48), cv::Point(54, 48), cv::Point(48, 41)}) {
    EXPECT_GT(plain.at<short>(at), 2000) << at;
    EXPECT_GT(boosted.at<short>(at), plain.at<short>(at) + 1000) << at;
  }
  for (const cv::Point at : {cv::Point(62, 48), cv::Point(48, 34), cv::Point(60, 60)})
    EXPECT_NEAR(boosted.at<short>(at), 2000, 2) << at;
}

TEST(LensBlur, SharpPixelsKeepTheirValuesAndDoNotBleedIntoTheBlur) {
  // Left half sharp (map 0) and bright, right half blurred (map 255) and
  // dark: the left takes the last layer, whose radius (27 of 255: 1.06
  // pixels) only touches its last columns (and, through the tiles' tapered
  // borders, the image's outer pixels), and the blurred right half near the
  // border takes the hole-filled dark values instead of the bright ones.
  std::vector<cv::Mat> p = planes(128, 64, 4000);
  for (cv::Mat& m : p) m(cv::Rect(0, 0, 64, 64)).setTo(30000);
  const std::vector<cv::Mat> start = clones(p);
  cv::Mat map = cv::Mat::zeros(64, 128, CV_8UC1);
  map(cv::Rect(64, 0, 64, 64)).setTo(255);
  const cv::Mat ap = disc(21);
  Progress pr;
  Span span(&pr);
  ASSERT_EQ(runBokeh(p, {ap, ap, ap}, map, 0.5, 0.0f, 1.0f, span.pm), 1);
  const cv::Rect sharp(8, 8, 54, 48);
  EXPECT_TRUE(same(p[0](sharp), start[0](sharp)));
  EXPECT_LT(p[0].at<short>(32, 63), 30000);
  for (int x = 66; x < 128; x += 4) EXPECT_NEAR(p[0].at<short>(32, x), 4000, 40) << x;
}

TEST(LensBlur, LargeRadiusWorksAtReducedResolution) {
  // Radius 2 * 255 * 2 * 10 / 255 = 40 pixels: the layer is blurred at a
  // quarter of the size and enlarged back; a flat plane stays flat.
  std::vector<cv::Mat> p = planes(160, 120, 12000);
  const cv::Mat ap = disc(21), map(120, 160, CV_8UC1, cv::Scalar(255));
  Progress pr;
  Span span(&pr);
  ASSERT_EQ(runBokeh(p, {ap, ap, ap}, map, 2.0, 0.0f, 1.0f, span.pm), 1);
  double lo, hi;
  cv::minMaxLoc(p[2], &lo, &hi);
  EXPECT_GE(lo, 11990);
  EXPECT_LE(hi, 12010);
}

TEST(LensBlur, StopAtTheFirstStepLeavesThePlanes) {
  const std::vector<cv::Mat> start = photoPlanes(64, 48);
  cv::Mat map(48, 64, CV_8UC1);
  for (int x = 0; x < 64; ++x) map.col(x).setTo(x * 4);
  const cv::Mat ap = disc(21);
  for (const bool foreground : {false, true}) {
    std::vector<cv::Mat> p = clones(start);
    Progress pr;
    pr.stopAt = 2;  // the opening call's answer is not read; the first step stops
    Span span(&pr);
    const int rc = foreground ? runBokehForeground(p, {ap, ap, ap}, map, 1.0f, 0.0f, 1.0f, span.pm)
                              : runBokeh(p, {ap, ap, ap}, map, 1.0, 0.0f, 1.0f, span.pm);
    EXPECT_EQ(rc, 0) << foreground;
    EXPECT_EQ(pr.calls, 2);
    if (!foreground) {
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(p[k], start[k])) << k;
    }
  }
}

TEST(LensBlur, ForegroundSpreadsNearObjectsOverTheBackground) {
  // A bright square in front (map 255) on a dark sharp background (map 0):
  // its blurred copy spreads past its edge through the feathered alpha.
  std::vector<cv::Mat> p = planes(128, 128, 3000);
  for (cv::Mat& m : p) m(cv::Rect(48, 48, 32, 32)).setTo(30000);
  cv::Mat map = cv::Mat::zeros(128, 128, CV_8UC1);
  map(cv::Rect(48, 48, 32, 32)).setTo(255);
  const cv::Mat ap = disc(21);
  Progress pr;
  Span span(&pr);
  ASSERT_EQ(runBokehForeground(p, {ap, ap, ap}, map, 0.5f, 0.0f, 1.0f, span.pm), 1);
  EXPECT_GT(p[0].at<short>(64, 44), 3000 + 1000);  // 4 pixels outside the square
  EXPECT_NEAR(p[0].at<short>(10, 10), 3000, 2);  // far away
  EXPECT_LT(p[0].at<short>(64, 49), 30000);  // the square's edge is softened
}

TEST(LensBlur, RefusesPlanesAndAperturesItCannotUse) {
  std::vector<cv::Mat> p = planes(16, 16, 0);
  const cv::Mat map(16, 16, CV_8UC1, cv::Scalar(255));
  Progress pr;
  Span span(&pr);
  const cv::Mat a = disc(21);
  std::vector<cv::Mat> two(p.begin(), p.begin() + 2);
  EXPECT_THROW(runBokeh(two, {a, a, a}, map, 1.0, 0, 1, span.pm), const char*);
  EXPECT_THROW(runBokeh(p, {a, a, cv::Mat(21, 20, CV_16SC1)}, map, 1.0, 0, 1, span.pm), const char*);
  EXPECT_THROW(runBokeh(p, {a, a, a}, cv::Mat(8, 8, CV_8UC1), 1.0, 0, 1, span.pm), const char*);
  EXPECT_THROW(runBokehForeground(p, {a, a, a}, cv::Mat(16, 16, CV_16SC1), 1.0f, 0, 1, span.pm), const char*);
}
