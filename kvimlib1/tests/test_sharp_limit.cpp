// CSharpLimit: the pass-through cases, the band against a direct
// computation of the local extremes, the pull at a given overshoot, the
// median switch, aliasing, and the refusals.

#include "kvdeblurcv/SharpLimit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "deblur_fixture.h"

using namespace deblur_test;

namespace {

// Quantised copy: round(v·255), saturated.
cv::Mat quant(const cv::Mat& v) {
  cv::Mat q;
  v.convertTo(q, CV_8UC1, 255.0);
  return q;
}

// The (2·r + 1) square extreme of q clipped to the plane, applied to the
// interior only (the 1-pixel frame keeps q): r passes of the 3 × 3 rank
// filter with a fixed frame, computed directly.
cv::Mat stackedExtreme(const cv::Mat& q, int passes, bool maximum) {
  cv::Mat cur = q.clone();
  for (int p = 0; p < passes; ++p) {
    cv::Mat next = cur.clone();
    for (int y = 1; y < q.rows - 1; ++y)
      for (int x = 1; x < q.cols - 1; ++x) {
        uchar best = cur.at<uchar>(y, x);
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i)
            best = maximum ? std::max(best, cur.at<uchar>(y + j, x + i)) : std::min(best, cur.at<uchar>(y + j, x + i));
        next.at<uchar>(y, x) = best;
      }
    cur = next;
  }
  return cur;
}

// The cross median of q: 5 points (reach 1) or 9 points (reach 2), the frame
// of that reach copied.
cv::Mat crossMedian(const cv::Mat& q, int reach) {
  cv::Mat m = q.clone();
  for (int y = reach; y < q.rows - reach; ++y)
    for (int x = reach; x < q.cols - reach; ++x) {
      std::vector<uchar> v{q.at<uchar>(y, x)};
      for (int d = 1; d <= reach; ++d)
        for (const cv::Point o : {cv::Point(d, 0), cv::Point(-d, 0), cv::Point(0, d), cv::Point(0, -d)})
          v.push_back(q.at<uchar>(y + o.y, x + o.x));
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      m.at<uchar>(y, x) = v[v.size() / 2];
    }
  return m;
}

void configure(CSharpLimit& l, cv::Size size, int blurIter, int refIter, float overshoot, float upper = 1.f,
               float lower = 1.f) {
  l.m_imSize = size;
  l.m_blurIter = blurIter;
  l.m_refIter = refIter;
  l.m_overshoot = overshoot;
  l.m_upperGain = upper;
  l.m_lowerGain = lower;
}

// A sharpened plane with overshoots beside its reference.
void pair(int n, cv::Mat& ref, cv::Mat& blur) {
  cv::Mat p = photoPlane("fruits.jpg", n);
  ref = p.empty() ? syntheticPicture(n) : p;
  cv::Mat soft;
  cv::GaussianBlur(ref, soft, cv::Size(0, 0), 1.5);
  blur = ref + 1.5 * (ref - soft);  // an unsharp mask with halos beyond 0..1
}

// The limiter's result by the stated rule, from directly computed bands.
cv::Mat expectedLimit(const cv::Mat& ref, const cv::Mat& blur, int blurIter, int refIter, float overshoot,
                      float upperGain, float lowerGain) {
  const cv::Mat med = crossMedian(quant(blur), refIter < 2 ? 1 : 2);
  const cv::Mat bMax = stackedExtreme(med, blurIter, true), bMin = stackedExtreme(med, blurIter, false);
  const cv::Mat rMax = stackedExtreme(quant(ref), refIter, true), rMin = stackedExtreme(quant(ref), refIter, false);
  cv::Mat out(blur.size(), CV_32FC1);
  const float c = 1.f / 255.f;
  for (int y = 0; y < blur.rows; ++y)
    for (int x = 0; x < blur.cols; ++x) {
      const float up = std::max(rMax.at<uchar>(y, x) * c, bMax.at<uchar>(y, x) * c);
      const float lo = std::min(rMin.at<uchar>(y, x) * c, bMin.at<uchar>(y, x) * c);
      float v = blur.at<float>(y, x);
      if (lo > v)
        v = lo + (v - lo) * overshoot;
      else if (v > up)
        v = up + (v - up) * overshoot;
      out.at<float>(y, x) = std::max(lo * lowerGain, std::min(up * upperGain, v));
    }
  return out;
}

TEST(SharpLimit, CopiesWhenUnsetOrAtFullOvershoot) {
  // A fresh limiter copies any input, whatever its type and size.
  for (const cv::Mat& in : {cv::Mat(3, 4, CV_16SC1, cv::Scalar(-7)), cv::Mat(9, 2, CV_32FC3, cv::Scalar(2, 3, 4)),
                            randomPlane(30, 20, 1, -1, 2)}) {
    CSharpLimit l;
    cv::Mat out;
    l.Proc(cv::Mat(), in, out);
    EXPECT_EQ(out.type(), in.type());
    EXPECT_EQ(cv::norm(out, in, cv::NORM_INF), 0.0);
  }
  cv::Mat ref, blur;
  pair(40, ref, blur);
  for (const float overshoot : {0.99f, 1.5f}) {
    CSharpLimit l;
    configure(l, ref.size(), 1, 1, overshoot);
    cv::Mat out;
    l.Proc(ref, blur, out);
    EXPECT_EQ(maxAbsDiff(out, blur), 0.0) << overshoot;
  }
  CSharpLimit l;
  configure(l, ref.size(), 1, 1, 0.98f);
  cv::Mat out;
  l.Proc(ref, blur, out);
  EXPECT_GT(maxAbsDiff(out, blur), 0.05);
}

TEST(SharpLimit, MatchesTheBandRuleAcrossSettings) {
  cv::Mat ref, blur;
  pair(48, ref, blur);
  const struct { int blurIter, refIter; float overshoot, upper, lower; } cases[] = {
      {1, 1, 0.f, 1.f, 1.f}, {1, 1, 0.5f, 1.f, 1.f}, {2, 3, 0.25f, 1.f, 1.f},
      {0, 2, 0.3f, 0.9f, 1.1f},  // 5 × 5 median; bounds that cross: the lower wins
      {3, 0, 0.f, 1.05f, 0.95f}, {-1, 1, 0.7f, 1.f, 1.f}};
  for (const auto& c : cases) {
    CSharpLimit l;
    configure(l, ref.size(), c.blurIter, c.refIter, c.overshoot, c.upper, c.lower);
    cv::Mat out;
    l.Proc(ref, blur, out);
    const cv::Mat want = expectedLimit(ref, blur, c.blurIter, c.refIter, c.overshoot, c.upper, c.lower);
    EXPECT_EQ(maxAbsDiff(out, want), 0.0) << c.blurIter << " " << c.refIter << " " << c.overshoot;
    EXPECT_EQ(cv::norm(l.m_median, crossMedian(quant(blur), c.refIter < 2 ? 1 : 2), cv::NORM_INF), 0.0);
  }
}

TEST(SharpLimit, ZeroOvershootKeepsEveryPixelInTheBandAndHalfPullsHalfWay) {
  cv::Mat ref, blur;
  pair(40, ref, blur);
  CSharpLimit l;
    configure(l, ref.size(), 1, 1, 0.f);
  cv::Mat out;
  l.Proc(ref, blur, out);
  const cv::Mat med = crossMedian(quant(blur), 1);
  int outside = 0;
  for (int y = 1; y < 39; ++y)
    for (int x = 1; x < 39; ++x) {
      int lo = 255, hi = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          const int r = quant(ref).at<uchar>(y + j, x + i), m = med.at<uchar>(y + j, x + i);
          lo = std::min({lo, r, m});
          hi = std::max({hi, r, m});
        }
      const float v = out.at<float>(y, x);
      outside += v < lo / 255.f - 1e-7f || v > hi / 255.f + 1e-7f;
    }
  EXPECT_EQ(outside, 0);

  // One pixel far below a flat neighbourhood at 0.5: overshoot 0.5 moves it
  // half-way to the band; the median removes it from the blurred band.
  cv::Mat flat(9, 9, CV_32FC1, cv::Scalar(0.5)), dip = flat.clone();
  dip.at<float>(4, 4) = 0.1f;
  CSharpLimit half;
    configure(half, flat.size(), 1, 1, 0.5f, 1.f, 0.f);
  cv::Mat o;
  half.Proc(flat, dip, o);
  const float lower = 128 / 255.f;  // 0.5·255 = 127.5 rounds to 128
  EXPECT_FLOAT_EQ(o.at<float>(4, 4), lower + (0.1f - lower) * 0.5f);
  EXPECT_NEAR(o.at<float>(2, 2), 0.5f, 1.f / 255);
}

TEST(SharpLimit, OutMayBeEitherInput) {
  cv::Mat ref, blur;
  pair(32, ref, blur);
  CSharpLimit l;
    configure(l, ref.size(), 1, 2, 0.2f);
  cv::Mat want;
  l.Proc(ref, blur, want);
  cv::Mat r = ref.clone(), b = blur.clone();
  l.Proc(r, blur, r);
  l.Proc(ref, b, b);
  EXPECT_EQ(maxAbsDiff(r, want), 0.0);
  EXPECT_EQ(maxAbsDiff(b, want), 0.0);
}

TEST(SharpLimit, RefusalsLeaveOutUntouched) {
  const cv::Mat ok = randomPlane(10, 12, 3);
  const struct { cv::Size size; int refIter; cv::Mat ref, blur, out; const char* text; } cases[] = {
      {{12, 10}, 1, ok, cv::Mat(10, 12, CV_16SC1, cv::Scalar(0)), cv::Mat(), "CSharpLimit::Proc - imBlur.type() != 32FC1"},
      {{12, 11}, 1, ok, ok, cv::Mat(), "CSharpLimit::Proc - imBlur.size() != m_imSize"},
      {{2, 8}, 1, randomPlane(8, 2, 4), randomPlane(8, 2, 4), cv::Mat(), "CSharpLimit::Proc - imBlur smaller than 3 x 3"},
      {{4, 4}, 2, randomPlane(4, 4, 5), randomPlane(4, 4, 5), cv::Mat(), "CSharpLimit::Proc - imBlur smaller than 5 x 5"},
      {{12, 10}, 1, randomPlane(9, 12, 6), ok, cv::Mat(), "CSharpLimit::Proc - imRef is not a 32FC1 plane of imBlur's size"},
      {{12, 10}, 1, cv::Mat(10, 12, CV_8UC1, cv::Scalar(1)), ok, cv::Mat(),
       "CSharpLimit::Proc - imRef is not a 32FC1 plane of imBlur's size"},
      {{12, 10}, 1, ok, ok, cv::Mat(5, 5, CV_32FC1, cv::Scalar(4)),
       "CSharpLimit::Proc - out is not empty nor a 32FC1 plane of imBlur's size"},
  };
  for (const auto& c : cases) {
    CSharpLimit l;
    configure(l, c.size, 1, c.refIter, 0.f);
    cv::Mat out = c.out.clone();
    EXPECT_EQ(thrownText([&] { l.Proc(c.ref, c.blur, out); }), c.text);
    EXPECT_EQ(out.size(), c.out.size());
    if (!out.empty()) {
      EXPECT_EQ(out.at<float>(0, 0), 4.f);
    }
  }
  // 3 × 3 and, with the larger median, 5 × 5 are the smallest planes served.
  for (int refIter : {1, 2}) {
    const int n = refIter < 2 ? 3 : 5;
    CSharpLimit l;
    configure(l, {n, n}, 1, refIter, 0.f);
    cv::Mat out;
    l.Proc(randomPlane(n, n, 8), randomPlane(n, n, 9), out);
    EXPECT_EQ(out.size(), cv::Size(n, n));
  }
}

}  // namespace
