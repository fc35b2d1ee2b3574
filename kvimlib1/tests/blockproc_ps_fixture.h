#pragma once
// Helpers for the host-layout and planar tile processor tests: seeded random
// images, a thrown-int catcher and the rows that a walk blends vertically.

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace psfix {

// Random image of the given type; 16-bit samples span the whole 0..65535.
inline cv::Mat randomImage(int rows, int cols, int type, uint64_t seed, double lo = 0, double hi = -1) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  if (hi < lo) hi = CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536;
  rng.fill(m, cv::RNG::UNIFORM, lo, hi);
  return m;
}

// The int a call throws, or -1 when it throws nothing.
inline int thrownInt(const std::function<void()>& f) {
  try {
    f();
  } catch (int e) {
    return e;
  }
  return -1;
}

// The text a call throws, or "(nothing thrown)".
inline std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* t) {
    return t;
  }
  return "(nothing thrown)";
}

// Marks the rows a band blends with the band above: m_y .. m_doneY − 1 at
// the first tile of each band.
template <class P>
void markVerticalOverlap(const P& p, std::vector<bool>& rows) {
  for (int y = p.m_y; y < p.m_doneY; ++y) rows[y] = true;
}

// Largest |a − b| over all samples and, separately, over the rows not marked.
struct Diff {
  double all = 0, unmarked = 0;
};
inline Diff compare(const cv::Mat& a, const cv::Mat& b, const std::vector<bool>& marked) {
  Diff d;
  for (int y = 0; y < a.rows; ++y) {
    cv::Mat ra, rb;
    a.row(y).convertTo(ra, CV_32S);
    b.row(y).convertTo(rb, CV_32S);
    const double m = cv::norm(ra, rb, cv::NORM_INF);
    d.all = std::max(d.all, m);
    if (!marked[y]) d.unmarked = std::max(d.unmarked, m);
  }
  return d;
}

}  // namespace psfix
